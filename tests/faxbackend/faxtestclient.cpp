// A client of the job user's agent for the fax tests, run as that user: it starts the agent
// through the bridge when none runs, optionally logs it in to the phone system, answers
// the agent's calls and prints what it hears as lines on standard output:
//   ready                           bound (and, with --login, logged in)
//   faxTransferFinished STATUS JOB  the agent's report of a finished fax job
// It ends when standard input closes.
//
//   faxtestclient [--login HOST PORT USER]   (the password is the first line of stdin)
#include "Invoke.h"
#include "RYVAgentBridge.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int PollIntervalMs = 100;
constexpr int StartLimitMs = 30000;

void say(const QByteArray &line)
{
    fputs(line.constData(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

} // namespace

class FaxTestClient : public QObject {
    Q_OBJECT
public:
    QString host, user, password;
    int port = 0;
    bool login = false;

    Q_INVOKABLE bool ping() const { return true; }
    Q_INVOKABLE bool autoConnect() { return login && startLogin(); }
    Q_INVOKABLE void faxTransferFinished(const QVariant &status, const QVariant &jobId)
    {
        say("faxTransferFinished " + status.toString().toUtf8() + ' ' + jobId.toString().toUtf8());
    }
    Q_INVOKABLE void agentIsReady() { }

    bool startLogin()
    {
        QObject *server = RYVAgentBridge::rypServer();
        if (!server)
            return false;
        return ipc::call(
            server, "loginOnHost", { host, port, false, false, user, password, QVariant::fromValue<QObject *>(this) })
            .toBool();
    }

    void bindAndLogIn()
    {
        if (!RYVAgentBridge::isRYVAgentRunning())
            RYVAgentBridge::startRYVAgent();
        auto *poll = new QTimer(this);
        poll->setInterval(PollIntervalMs);
        bool loginSent = false;
        auto *limit = new QTimer(this);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, qApp, [] {
            say("error: the agent did not become ready");
            QCoreApplication::exit(1);
        });
        limit->start(StartLimitMs);
        connect(poll, &QTimer::timeout, this, [this, poll, limit, loginSent]() mutable {
            try {
                if (!RYVAgentBridge::isRYVAgentRunning() || !RYVAgentBridge::connectToRYVAgent())
                    return;
                if (!login) {
                    poll->stop();
                    limit->stop();
                    say("ready");
                    return;
                }
                QObject *server = RYVAgentBridge::rypServer();
                if (!loginSent)
                    loginSent = startLogin();
                if (server && ipc::call(server, "connectionState").toUInt() == RYPConnectionStateEstablished) {
                    poll->stop();
                    limit->stop();
                    // As the application does: without it the phone system sends no notifications.
                    const QVariant services = ipc::call(RYVAgentBridge::rypClient(), "providedServices");
                    ipc::call(server, "setProvidedServices", { services, QVariant::fromValue<QObject *>(this) });
                    say("ready");
                }
            } catch (const std::exception &e) {
                say(QByteArray("error: ") + e.what());
            }
        });
        poll->start();
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    FaxTestClient client;
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--login")) {
        client.login = true;
        client.host = args.at(2);
        client.port = args.at(3).toInt();
        client.user = args.at(4);
        char line[256] = {};
        if (!fgets(line, sizeof line, stdin))
            return 2;
        client.password = QString::fromUtf8(line).trimmed();
    } else if (args.size() != 1) {
        fprintf(stderr, "usage: faxtestclient [--login HOST PORT USER]\n");
        return 2;
    }
    RYVAgentBridge::setDelegate(&client);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    client.bindAndLogIn();
    const int code = app.exec();
    RYVAgentBridge::setDelegate(nullptr);
    RYVAgentBridge::disconnectFromRYVAgent();
    return code;
}

#include "faxtestclient.moc"
