/*
 * Lets local processes steer the simulator through a local socket, with one JSON object per line
 * as request and one per line as answer. The constructor wires up incoming connections, and
 * listen() then claims the path. Connections from another user are dropped; for the others serve()
 * cuts the input into lines, and execute() passes each command to the service, or answers from the
 * model's dump or the stored status.
 */
#include "SimControlServer.h"

#include "Paths.h"
#include "SimModel.h"
#include "SimService.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// A request line longer than this closes the connection: commands are short.
constexpr int kMaxLine = 64 * 1024;
// How long listen() waits to learn whether another simulator owns the path.
constexpr int kProbeTimeoutMs = 500;

// Asks the kernel for the peer's user id, so nothing the client sends can influence it. A failed
// query counts as a different user.
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred cred { };
    socklen_t len = sizeof cred;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}
} // namespace

SimControlServer::SimControlServer(SimService *service, SimModel *model, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_model(model)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // Connected before the user check, so that a socket aborted there is also deleted.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsSameUser(socket)) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString SimControlServer::defaultPath() { return Paths::runtimeFolder() + QStringLiteral("/talimore-sim.ctl"); }

// error must not be null, as it is written without a check.
bool SimControlServer::listen(const QString &path, QString *error)
{
    // A socket file outlives a process that crashed and would make listen() fail. Only a
    // connection attempt tells a leftover from a running simulator, so the probe has to come
    // before the removal, which would otherwise take the path from a live one.
    if (QFile::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeTimeoutMs)) {
            *error = QStringLiteral("%1 is in use by another simulator").arg(path);
            return false;
        }
        QLocalServer::removeServer(path); // left behind by a simulator that died
    }
    // Has to precede listen(), because the option takes effect when the socket is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_path = path;
    return true;
}

// Handles all complete lines that have arrived; an unfinished one stays buffered until the next
// readyRead.
void SimControlServer::serve(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        // The limit leaves room for 65,536 bytes plus the newline. A longer line comes back
        // without its newline, which is how the next check recognises it.
        const QByteArray line = socket->readLine(kMaxLine + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        QJsonObject answer;
        // Also true for text that fails to parse, which yields a null document. The client gets an
        // error answer and the connection stays open.
        if (!doc.isObject()) {
            answer = QJsonObject { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("expected one JSON object per line") } };
        } else {
            answer = execute(doc.object());
        }
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    }
    // What is left here has no newline yet. Past the limit it can't become an acceptable line, so
    // the connection is closed instead of buffering more.
    if (socket->bytesAvailable() > kMaxLine)
        socket->abort();
}

// Each branch sets ok and may fill error; the end of the function adds them to the answer. Ids are
// inserted whether or not the command worked, so a client has to look at "ok" first.
QJsonObject SimControlServer::execute(const QJsonObject &request)
{
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    // A missing key or a value that isn't a string, such as a number, gives an empty string.
    auto arg = [&request](const char *key) { return request.value(QLatin1String(key)).toString(); };
    QString error;
    QJsonObject answer;
    bool ok = false;
    if (cmd == QLatin1String("ring")) {
        QString callId;
        SimService::Ring ring;
        ring.from = arg("from");
        ring.withheld = request.value(QStringLiteral("withheld")).toBool();
        ring.name = arg("name");
        // Without an outcome in the request, the one preset in Ring stays in force.
        if (!arg("outcome").isEmpty())
            ring.outcome = arg("outcome");
        ring.leaveVoicemail = request.value(QStringLiteral("voicemail")).toBool();
        ok = m_service->ring(arg("user"), ring, &callId, &error);
        answer.insert(QStringLiteral("call"), callId);
    } else if (cmd == QLatin1String("answer")) {
        ok = m_service->answerCall(arg("call"), &error);
    } else if (cmd == QLatin1String("hangup")) {
        ok = m_service->hangupCall(arg("call"), &error);
    } else if (cmd == QLatin1String("voicemail")) {
        QString id;
        ok = m_service->addVoicemail(arg("user"), arg("from"), arg("mailbox"), &id, &error);
        answer.insert(QStringLiteral("id"), id);
    } else if (cmd == QLatin1String("fax")) {
        QString id;
        ok = m_service->addFax(arg("user"), arg("from"), &id, &error);
        answer.insert(QStringLiteral("id"), id);
    } else if (cmd == QLatin1String("reset")) {
        ok = m_service->resetConnection(arg("user"), arg("jid"), &error);
    } else if (cmd == QLatin1String("fail")) {
        ok = m_service->failNext(arg("method"), arg("kind"), &error);
    } else if (cmd == QLatin1String("fail-download")) {
        // A missing or non-integer count means 1.
        ok = m_service->failNextDownloads(request.value(QStringLiteral("count")).toInt(1), &error);
    } else if (cmd == QLatin1String("fax-outcome")) {
        ok = m_service->setNextFaxOutcome(arg("state"), &error);
    } else if (cmd == QLatin1String("dump")) {
        QJsonObject users = m_model->dump().value(QStringLiteral("users")).toObject();
        const QString user = arg("user");
        if (!user.isEmpty()) {
            if (!users.contains(user)) {
                error = QStringLiteral("no user \"%1\"").arg(user);
            } else {
                QJsonObject state = users.value(user).toObject();
                // "only": one part of the user's state, for a poller that wants no more.
                const QString only = arg("only");
                // A name the state doesn't have gives an empty object, still with ok true, because
                // inserting an undefined value adds no key.
                if (!only.isEmpty())
                    state = QJsonObject { { only, state.value(only) } };
                users = QJsonObject { { user, state } };
                ok = true;
            }
        } else {
            ok = true;
        }
        answer.insert(QStringLiteral("users"), users);
    } else if (cmd == QLatin1String("status")) {
        // Replaces the whole answer, so it must come before "ok" is inserted below.
        answer = m_status;
        ok = true;
    } else {
        error = QStringLiteral("unknown command \"%1\"").arg(cmd);
    }
    answer.insert(QStringLiteral("ok"), ok);
    if (!ok)
        answer.insert(QStringLiteral("error"), error);
    return answer;
}
