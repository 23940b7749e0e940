/*
 * Runs the agent from start-up to exit and carries messages between the phone system and the
 * clients on the user's socket. Start-up builds logger, settings, containers and socket in that
 * order, then announces the agent and starts the watchdog. Messages to several clients go through
 * forEachClient, which keeps one client's exception from the others. A fax upload is a chain of
 * answers held together by m_currentFax: the slot answer opens the digest stream, each block
 * answer sends another block, and the answer to the last one asks for the finish. Failures after
 * the announcement end in endFaxTransfer.
 */
#include "RYVAgentAppDelegate.h"

#include "Broadcast.h"
#include "Connection.h"
#include "Invoke.h"
#include "KVFaxDocument.h"
#include "KVFaxTransfer.h"
#include "Paths.h"
#include "Proxy.h"
#include "RYPFramework.h"
#include "SOASLLogger.h"
#include "Server.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QTimer>

namespace {

// A variable that is unset, not a number, zero or negative gives the fallback: "500" yields 500,
// "0" and "abc" yield the fallback. No timer or time-out set from here can therefore become 0.
int intervalFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Stored as a plain QObject pointer whatever the object's own class is, so the receiving side has
// a single pointer type to expect.
QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }

} // namespace

RYVAgentAppDelegate::RYVAgentAppDelegate(QObject *parent)
    : QObject(parent)
{
}

// The order matters: the socket closes while the logger its handlers write to still exists, and
// the logger lets go of the log file's descriptor before the file is deleted. The shared logger is
// cleared only if it is still this one, as m_logger is destroyed right after this body.
RYVAgentAppDelegate::~RYVAgentAppDelegate()
{
    if (m_connection)
        m_connection->close();
    delete m_rypServer; // owns the client container
    if (m_logFileHandle && m_logger)
        m_logger->removeMirrorFileDescriptor(m_logFileHandle->handle());
    delete m_logFileHandle;
    if (m_logger && SOASLLogger::shared() == m_logger.get())
        SOASLLogger::setShared(nullptr);
}

void RYVAgentAppDelegate::applicationDidFinishLaunching()
{
    // Echo to standard error, connect at once, refuse remote filter changes.
    m_logger = std::make_unique<SOASLLogger>(QString::fromLatin1(LogFacility), 7);
    m_logger->setFilterLevel(SOASLLogger::Notice);
    SOASLLogger::setShared(m_logger.get());
    m_logger->notice("Starting %@ %@ (%@)", QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
        QStringLiteral(ORVANTI_AGENT_BUILD));

    m_settings = std::make_unique<Settings>(QStringLiteral("agent"));
    m_settings->registerDefaults({ { QString::fromLatin1(DebugEnabledKey), false } });
    // Applied before the containers are created, so that with debug logging on, their set-up
    // already reaches the log file.
    applyDebugLogging(m_settings->value(QString::fromLatin1(DebugEnabledKey)).toBool());

    m_rypServer = new RYPServer(this);
    m_rypServer->xmppConnection()->setResponseTimeout(
        intervalFromEnvironment("ORVANTI_AGENT_RESPONSE_TIMEOUT_MS", XMPPResponseTimeoutMs));
    m_rypServer->addServerClass<RYPServerConnection>();
    m_rypServer->addServerClass<RYPServerCall>();
    m_rypServer->addServerClass<RYPServerFax>();
    m_rypServer->addServerClass<RYPFileTransferAgent>();
    m_rypServer->addServerClass<RYPServerCallList>();
    m_rypServer->addServerClass<RYPServerFaxList>();
    m_rypServer->addServerClass<RYPServerVoicemailList>();
    m_rypServer->addServerClass<RYPServerRedirect>();
    m_rypClient = m_rypServer->createRypClient();
    m_rypClient->addClientClass<RYPClientConnection>();
    m_rypClient->addClientClass<RYPClientCall>();
    m_rypClient->addClientClass<RYPClientFax>();

    // Set before the socket listens, so no client connection can exist that was made with other
    // defaults.
    const int ipcTimeout = intervalFromEnvironment("ORVANTI_AGENT_IPC_TIMEOUT_MS", ConnectionTimeoutMs);
    ipc::Connection::setDefaultTimeouts(ipcTimeout, ipcTimeout);
    if (!setUpServer()) {
        // Without its socket no client can reach the agent, and the bridge would start
        // another one in vain: better gone, with the reason on standard error and in the log.
        m_logger->error("RYVAgent cannot run without its socket; exiting");
        // This takes effect because main runs this method from the event loop; before exec() it
        // would do nothing. The return also skips the ready notice and the watchdog.
        QCoreApplication::exit(ExitNoSocket);
        return;
    }

    ipc::Broadcast *broadcast = ipc::Broadcast::instance();
    broadcast->subscribe(QString::fromLatin1(ipc::Broadcast::AgentShutDown), this, [this] {
        m_logger->notice("Shutting down on %s", ipc::Broadcast::AgentShutDown);
        ipc::Broadcast::post(QString::fromLatin1(ipc::Broadcast::AgentIsTerminated));
        // A moment for the bus to carry the notice before the process ends.
        QTimer::singleShot(100, QCoreApplication::instance(), &QCoreApplication::quit);
    });
    // Posted only now that the socket listens and the shutdown subscription stands: a client that
    // reacts at once can already connect.
    ipc::Broadcast::post(QString::fromLatin1(ipc::Broadcast::AgentIsReady));

    m_watchDog = new QTimer(this);
    m_watchDog->setInterval(intervalFromEnvironment("ORVANTI_AGENT_WATCHDOG_MS", WatchDogIntervalMs));
    connect(m_watchDog, &QTimer::timeout, this, &RYVAgentAppDelegate::watchDogFired);
    m_watchDog->start();
}

// m_connection is set only once listen() has succeeded. Until then it stays null, which
// clientRoots, watchDogFired and the destructor check for.
bool RYVAgentAppDelegate::setUpServer()
{
    const QString serverName = QStringLiteral("com.orvanti.pro.RYV.") + Paths::userName();
    const QString path = Paths::agentSocketPath(Paths::userName());
    auto *server = new ipc::Server(this, this);
    // The socket is private to the user (0600) and peers of other users are refused: the
    // agent holds a logged-in phone-system session.
    if (!server->listen(path)) {
        m_logger->error("%s No Port: %@ (%@)", Q_FUNC_INFO, serverName, server->errorString());
        m_logger->error("Could not create connection for %@", serverName);
        delete server;
        return false;
    }
    m_connection = server;
    connect(server, &ipc::Server::newConnection, this,
        [this](ipc::Connection *c) { m_logger->debug("%s %@", "connectionDidInitialize", c->key()); });
    // Only the key is kept, since the connection may be gone when the watchdog reads the list. The
    // registrations stay until that pass, up to 30 s with the default interval.
    connect(server, &ipc::Server::connectionDied, this, [this](ipc::Connection *c) {
        m_logger->debug("%s %@", "connectionDidDie", c->key());
        m_goneClients.append(c->key());
    });
    m_logger->debug("Connection(%@) created for %@", path, serverName);
    return true;
}

QObject *RYVAgentAppDelegate::rypServer() const { return m_rypServer; }

QObject *RYVAgentAppDelegate::rypClient() const { return m_rypClient; }

// Connections without a root proxy are left out, so callers need no null check. Before the socket
// is up the list is empty.
QList<QObject *> RYVAgentAppDelegate::clientRoots() const
{
    QList<QObject *> roots;
    if (!m_connection)
        return roots;
    for (ipc::Connection *c : m_connection->connections()) {
        if (ipc::Proxy *root = c->rootProxy())
            roots.append(root);
    }
    return roots;
}

// The list of roots is taken once, so a client that connects during the loop is not visited. An
// exception counts like the answer false: the next client gets its turn.
void RYVAgentAppDelegate::forEachClient(const char *caller, bool logExceptions, const std::function<bool(QObject *)> &f)
{
    for (QObject *client : clientRoots()) {
        try {
            if (f(client))
                return;
        } catch (const std::exception &e) {
            if (logExceptions)
                m_logger->error("%s Exception gefangen %@", caller, e.what());
        }
    }
}

void RYVAgentAppDelegate::tellClients(const char *caller, const char *method, const QVariantList &args)
{
    // One-way: a client that hangs must not hold up the others or the agent. A client without
    // the operation refuses it on its side.
    forEachClient(caller, true, [&](QObject *client) {
        ipc::callOneWay(client, method, args);
        // False keeps forEachClient going, so one client's call does not end the round.
        return false;
    });
}

// Asks the clients in turn and stops at the first that accepts. Unlike tellClients it waits for
// each answer, because the answer decides whether the next client is asked. A client that throws
// or has no autoConnect counts as a refusal, and with no clients the result is false.
bool RYVAgentAppDelegate::connectToRPCServer()
{
    m_logger->debug("Entering method %s", Q_FUNC_INFO);
    bool accepted = false;
    forEachClient(Q_FUNC_INFO, true, [&](QObject *client) {
        accepted = ipc::respondsTo(client, "autoConnect") && ipc::call(client, "autoConnect").toBool();
        return accepted;
    });
    return accepted;
}

void RYVAgentAppDelegate::postFaxStatus(const QVariant &status, const QVariant &jobId)
{
    m_logger->debug("Entering method %s", Q_FUNC_INFO);
    tellClients(Q_FUNC_INFO, "faxTransferFinished", { status, jobId });
}

// A running upload is ended first, then the time-out is passed on for whatever service it was. For
// a stalled fax the clients thus get two messages: the error with the fax id, then the time-out.
void RYVAgentAppDelegate::rypServerServiceResponseTimedOut(QObject *service, qint64 type)
{
    m_logger->debug("%s calltype: %d", Q_FUNC_INFO, type);
    if (isCurrentTransferService(service))
        endFaxTransfer("no answer in time");
    tellClients(Q_FUNC_INFO, "rypServerServiceResponseTimedOut", { object(service), type });
}

// Clients hear of the error only through endFaxTransfer, when it belongs to the running upload. In
// other cases it is just logged here.
void RYVAgentAppDelegate::rypServerServiceReceivedError(QObject *service, const QVariant &error)
{
    m_logger->debug("%s error: %@", Q_FUNC_INFO, error);
    if (isCurrentTransferService(service))
        endFaxTransfer("error answer", error.toMap());
}

void RYVAgentAppDelegate::rypServerConnectionErrorReceived(QObject *connection, int error)
{
    m_logger->debug("%s error: %d", Q_FUNC_INFO, error);
    forEachClient(Q_FUNC_INFO, false, [&](QObject *client) {
        if (ipc::isValid(client))
            ipc::callOneWay(client, "rypServerConnectionErrorReceived", { object(connection), error });
        return false;
    });
}

// A hanging client is found one tick after its ping: with the default interval, a ping sent at 30
// s and still open at 60 s drops the client at 60 s. The ticks are linked by connection keys, not
// pointers, as a connection may be gone in between.
void RYVAgentAppDelegate::watchDogFired()
{
    m_logger->debug("Entering method %s", Q_FUNC_INFO);
    const QList<ipc::Connection *> connections
        = m_connection ? m_connection->connections() : QList<ipc::Connection *>();
    m_logger->debug("We have %d connections", connections.size());

    // The pings of the last tick that are still unanswered: those clients hang.
    const QSet<QString> unanswered = m_unansweredPings;
    // Emptied before the new pings enter their keys, so that a key found at the next tick stands
    // for a ping of this one.
    m_unansweredPings.clear();
    for (ipc::Connection *c : connections) {
        if (unanswered.contains(c->key())) {
            m_logger->error("%s client %@ did not answer ping in time", Q_FUNC_INFO, c->key());
            dropClient(c);
        }
    }
    // Pings go out without waiting; the answers come back while the agent goes on working.
    QPointer<RYVAgentAppDelegate> self(this);
    for (ipc::Connection *c : connections) {
        // The list was taken before the loop above dropped its clients; isValid() keeps those from
        // being pinged again.
        ipc::Proxy *root = c->isValid() ? c->rootProxy() : nullptr;
        if (!root)
            continue;
        const QString key = c->key();
        // The answer can come after the agent or the connection is gone, hence the guarded
        // pointers. The key is copied as well, because it is enough to remove the registrations
        // without the connection.
        QPointer<ipc::Connection> connection(c);
        // Noted before the call, so that an answer arriving at once finds its key. Added
        // afterwards, the key would stay behind and drop a healthy client at the next tick.
        m_unansweredPings.insert(key);
        try {
            ipc::callAsync(
                root, "ping", {}, [self, key, connection](const QVariant &answer, const ipc::RemoteError *e) {
                    if (!self)
                        return;
                    // Any answer clears the mark, even an error, since the client is not hanging.
                    // Its content then decides: true keeps the client, false or an error other
                    // than an unknown method drops it.
                    self->m_unansweredPings.remove(key);
                    // A client without ping is never removed.
                    if ((!e && answer.toBool()) || (e && e->kind() == ipc::RemoteError::Kind::UnknownMethod))
                        return;
                    if (e)
                        self->m_logger->error(
                            "%s Exception gefangen %@", "RYVAgentAppDelegate::watchDogFired", e->what());
                    if (connection)
                        self->dropClient(connection);
                    else
                        self->removeRegistrations(key);
                });
        } catch (const std::exception &e) {
            // The client is dropped right here, so its key must not wait for the next tick.
            m_unansweredPings.remove(key);
            m_logger->error("%s Exception gefangen %@", Q_FUNC_INFO, e.what());
            dropClient(c);
        }
    }
    // A connection that died is gone as well; whatever it registered would only fail.
    QStringList gone = m_goneClients;
    // Cleared before the removals start, so a connection that dies meanwhile is kept for the next
    // pass instead of being wiped unseen.
    m_goneClients.clear();
    gone.removeDuplicates();
    for (const QString &key : qAsConst(gone))
        removeRegistrations(key);
}

// The key is read while the connection is still valid. If invalidate() reports the death through
// connectionDied, the key lands in m_goneClients; it is taken out again because the registrations
// are removed here and not at the next pass.
void RYVAgentAppDelegate::dropClient(ipc::Connection *connection)
{
    const QString key = connection->key();
    connection->invalidate();
    m_goneClients.removeAll(key);
    removeRegistrations(key);
}

void RYVAgentAppDelegate::removeRegistrations(const QString &key)
{
    m_logger->debug("%s removing registrations of %@", Q_FUNC_INFO, key);
    if (m_rypClient)
        m_rypClient->removeInvocationsForConnection(key);
}

void RYVAgentAppDelegate::setDebugLogging(bool enabled)
{
    // What counts is the open log, not the stored flag: a log that could not be opened is
    // tried again.
    if (isDebugLogOpen() == enabled) {
        m_logger->notice("Debug to log is already %s", enabled ? "on" : "off");
        return;
    }
    applyDebugLogging(enabled);
}

void RYVAgentAppDelegate::applyDebugLogging(bool enabled)
{
    // "DebugEnabled" says that a debug log is written: stored once the file is open.
    auto store = [this](bool value) {
        m_settings->setValue(QString::fromLatin1(DebugEnabledKey), value);
        m_settings->sync();
    };
    if (enabled) {
        // A log that is already open is kept, so switching on twice neither opens a second file
        // nor mirrors each line twice.
        if (!m_logFileHandle) {
            const QString folder = Paths::logsFolder();
            QDir().mkpath(folder);
            auto *file = new QFile(folder + QLatin1Char('/') + QLatin1String(DebugLogFileName));
            // The log holds phone numbers and names: readable by the user only.
            if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
                m_logger->error("%s cannot open %@: %@", Q_FUNC_INFO, file->fileName(), file->errorString());
                delete file;
                // The stored flag goes back to off, and m_logFileHandle stays null, so a later
                // setDebugLogging(true) tries to open the file again.
                store(false);
                return;
            }
            file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QDateTime now = QDateTime::currentDateTime();
            const QLocale locale = QLocale::system();
            const QString stamp = locale.toString(now.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ')
                + locale.toString(now.time(), QLocale::ShortFormat);
            file->write(QStringLiteral("--- Log started at %1 ---\n").arg(stamp).toUtf8());
            // The logger gets the bare descriptor and knows nothing of QFile's buffer. Without the
            // flush the start line could end up behind the first mirrored entries.
            file->flush();
            m_logFileHandle = file;
            m_logger->addMirrorFileDescriptor(file->handle());
        }
        store(true);
        m_logger->setFilterLevel(SOASLLogger::Debug);
        m_logger->notice("Debug to log is on");
    } else {
        store(false);
        m_logger->setFilterLevel(SOASLLogger::Notice);
        if (m_logFileHandle) {
            // The logger must let go before the file closes: the system may give the same
            // descriptor number to the next file or socket, and log lines would then go there.
            m_logger->removeMirrorFileDescriptor(m_logFileHandle->handle());
            m_logFileHandle->close();
            delete m_logFileHandle;
            m_logFileHandle = nullptr;
        }
        m_logger->notice("Debug to log is off");
    }
}

// Looks up a made-up file name, "x.pdf" for "pdf", so only the name counts and no file is read. A
// null extension is a caller's mistake and stops a debug build; an empty one gives a null string.
QString RYVAgentAppDelegate::mimeTypeForExtension(const QString &extension)
{
    Q_ASSERT_X(!extension.isNull(), Q_FUNC_INFO, "Extension cannot be nil");
    if (extension.isEmpty())
        return QString();
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (types.isEmpty())
        return QString();
    const QString name = types.first().name();
    return name.isEmpty() ? QStringLiteral("application/pdf") : name;
}

// Fax upload: announce, then one block at a time as each answer arrives, then finish.

bool RYVAgentAppDelegate::sendFaxFile(const QString &path, const QString &faxId, const QString &digestName)
{
    m_logger->debug("%s %@ %@ %@", Q_FUNC_INFO, path, faxId, digestName);
    if (path.isEmpty() || faxId.isEmpty() || m_currentFax)
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        m_logger->error("%s cannot read %@", Q_FUNC_INFO, path);
        return false;
    }
    if (const QString problem = KVFaxDocument::problem(path); !problem.isEmpty()) {
        m_logger->error("%s %@", Q_FUNC_INFO, problem);
        return false;
    }
    auto fax = KVFaxTransfer::faxTransferWithId(faxId);
    fax->faxFileSize = QString::number(info.size());
    // The file is opened only when the slot id arrives, so the path must not depend on the working
    // directory at that time.
    fax->faxFile = info.absoluteFilePath();
    fax->faxFileName = info.fileName();
    fax->digestName = digestName.isEmpty() ? KVDigestTypeSHA : digestName;
    // Set before the announcement is sent, so that its answer finds the transfer. From here on a
    // second sendFaxFile is refused.
    m_currentFax = std::move(fax);
    KVFaxTransfer *f = m_currentFax.get();
    const bool sent = m_rypServer->initializeTransfer(
        f->faxId, f->faxFileName, mimeTypeForExtension(QStringLiteral("pdf")), f->faxFileSize, f->digestName, this);
    if (!sent) {
        // Nothing will ever answer an announcement that was not sent.
        m_logger->error("%s announcement for %@ not sent", Q_FUNC_INFO, faxId);
        // Reset without endFaxTransfer: the caller learns of it from the result, and no error goes
        // out to the clients.
        m_currentFax.reset();
        return false;
    }
    return true;
}

// An empty slotID means that the announcement is still unanswered. A repeated answer finds it
// filled and is ignored, so the blocks cannot be started twice.
void RYVAgentAppDelegate::rypFileTransferAgentReceivedInitializeTransfer(QObject *, const QVariant &slotId)
{
    m_logger->debug("%s slotId: %@", Q_FUNC_INFO, slotId);
    if (!m_currentFax || !m_currentFax->slotID.isEmpty())
        return;
    if (isFault(slotId)) {
        endFaxTransfer("announcement refused",
            RYPMakeError(
                RYPServerErrorDomain, slotId.toMap().value(QStringLiteral("faultCode")).toLongLong(), slotId.toMap()));
        return;
    }
    // Only a string counts as a slot id. A number or a boolean is not converted; it ends the
    // upload like a missing id.
    const QString slot = slotId.userType() == QMetaType::QString ? slotId.toString() : QString();
    if (slot.isEmpty()) {
        endFaxTransfer("no slot id", RYPMakeError(RYPServerErrorDomain, 0));
        return;
    }
    KVFaxTransfer *f = m_currentFax.get();
    f->slotID = slot;
    f->digestStream = KVDigestStream::initWithFileAtPath(f->faxFile, f->digestName);
    if (!f->digestStream || !f->digestStream->open()) {
        endFaxTransfer("document cannot be read", RYPMakeError(RYPServerErrorDomain, 0));
        return;
    }
    sendNextBlock();
}

// Each answer sends one block, so no block leaves before the one ahead of it is answered. For 9000
// bytes the slot answer sends block 0, the answers to 0 and 1 send blocks 1 and 2, and the answer
// to block 2 finds finished set and asks for the finish.
void RYVAgentAppDelegate::rypFileTransferAgentReceivedSendBlock(QObject *, const QVariant &result)
{
    m_logger->debug("%s result: %@", Q_FUNC_INFO, result);
    if (!m_currentFax || !m_currentFax->digestStream)
        return;
    if (isFault(result)) {
        endFaxTransfer("block refused",
            RYPMakeError(
                RYPServerErrorDomain, result.toMap().value(QStringLiteral("faultCode")).toLongLong(), result.toMap()));
        return;
    }
    KVFaxTransfer *f = m_currentFax.get();
    if (!f->finished) {
        sendNextBlock();
        return;
    }
    // The digest is fetched while the stream still exists. Dropping the stream then marks the next
    // step: a late block answer is ignored by the check above, and the finish answer is accepted.
    const QByteArray digest = f->digestStream->fileDigest();
    f->digestStream->close();
    f->digestStream.reset();
    if (!m_rypServer->finishTransfer(f->slotID, digest, this))
        endFaxTransfer("finish request not sent", RYPMakeError(RYPServerErrorDomain, 0));
}

// A filled slotID without a stream is the state the last block's answer leaves behind; in any
// other state the answer is ignored.
void RYVAgentAppDelegate::rypFileTransferAgentReceivedFinishTransfer(QObject *, const QVariant &result)
{
    m_logger->debug("%s result: %@", Q_FUNC_INFO, result);
    if (!m_currentFax || m_currentFax->digestStream || m_currentFax->slotID.isEmpty())
        return;
    // A refused finish leaves the phone system without a document: the clients must hear it.
    if (isFault(result)) {
        endFaxTransfer("finish refused",
            RYPMakeError(
                RYPServerErrorDomain, result.toMap().value(QStringLiteral("faultCode")).toLongLong(), result.toMap()));
        return;
    }
    // Success is silent here: no message goes to the clients, and isUploadingFax() turns false.
    m_currentFax.reset();
}

bool RYVAgentAppDelegate::sendNextBlock()
{
    KVFaxTransfer *f = m_currentFax.get();
    QByteArray block, digest;
    const qint64 read = f->digestStream->read(block, KVFaxTransfer::BlockLength, digest);
    if (read < 0) {
        endFaxTransfer("document cannot be read", RYPMakeError(RYPServerErrorDomain, 0));
        return false;
    }
    // A short read marks the end. 9000 bytes go as 4000, 4000 and 1000; 8000 bytes go as two full
    // blocks and an empty third one, since only a read below BlockLength sets the flag.
    if (read < KVFaxTransfer::BlockLength)
        f->finished = true;
    if (!m_rypServer->sendBlock(f->slotID, qint64(f->blockNumber), block, digest, this)) {
        // This deletes the transfer, so f must not be used afterwards. The block number advances
        // only after a successful send.
        endFaxTransfer("block not sent", RYPMakeError(RYPServerErrorDomain, 0));
        return false;
    }
    ++f->blockNumber;
    return true;
}

// Without a running upload nothing happens, so a failure reported twice is told once.
void RYVAgentAppDelegate::endFaxTransfer(const char *why, const QVariantMap &error)
{
    if (!m_currentFax)
        return;
    const QString faxId = m_currentFax->faxId;
    m_logger->error("%s fax %@ ended: %s", Q_FUNC_INFO, faxId, why);
    if (m_currentFax->digestStream)
        m_currentFax->digestStream->close();
    // Cleared before the clients are told, so one that reacts with a new fax is not refused
    // because of this one. The fax id was copied above for that reason.
    m_currentFax.reset();
    // Every end is told with the fax id, so that the client waiting for this fax stops
    // waiting (a time-out is also passed on as such by the caller).
    QVariantMap told = error.isEmpty() ? RYPMakeError(RYPServerErrorDomain, 0) : error;
    // Entries already in the user information are kept; only the fax id and the reason are set or
    // overwritten.
    QVariantMap userInfo = told.value(RYPErrorUserInfoKey).toMap();
    userInfo.insert(FaxIdErrorKey, faxId);
    userInfo.insert(QStringLiteral("reason"), QString::fromLatin1(why));
    told.insert(RYPErrorUserInfoKey, userInfo);
    // The file-transfer service is stored under the empty name.
    QObject *service = m_rypServer ? m_rypServer->serviceNamed(QString(QLatin1String(""))) : nullptr;
    tellClients(Q_FUNC_INFO, "rypServerServiceReceivedError", { object(service), told });
}

// Matches by the service's class, not by request: while an upload runs, any RYPFileTransferAgent
// counts as its service. For other services the cast gives null, so their failures leave the
// upload alone.
bool RYVAgentAppDelegate::isCurrentTransferService(QObject *service) const
{
    return m_currentFax && service && qobject_cast<RYPFileTransferAgent *>(service);
}

// A refusal is known by its shape, a map with a faultCode entry; a slot id string or a boolean is
// none. The callers read the code with toLongLong(), which gives 0 for text that is not a number.
bool RYVAgentAppDelegate::isFault(const QVariant &answer)
{
    return answer.userType() == QMetaType::QVariantMap && answer.toMap().contains(QStringLiteral("faultCode"));
}
