/*
 * Connects one user's agent process with the sending of a fax. The constructor makes this object
 * the bridge's delegate and binds to the agent, at once or when agentIsReady() arrives.
 * sendFaxTo() announces a fax under a fresh id; the answer to it starts the upload, and later
 * states come in through receivedFaxState(). m_faxId and m_accepted tie these separate callbacks
 * together: they decide which answers, errors and time-outs concern the current fax. Results leave
 * through postState() as notifications.
 */
#include "KVConnection.h"

#include "Invoke.h"
#include "KVFaxJob.h"
#include "KVLogMessage.h"
#include "NotificationCenter.h"
#include "RYPError.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "SOASLLogger.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <exception>

KVConnection::KVConnection(const QString &userName, QObject *parent)
    : QObject(parent)
    , m_name(userName)
    , m_invocation(new RYVAgentInvocation(this, "receivedFaxState", this))
{
    // Set before the agent is looked for or started, because the start reports back to the
    // delegate.
    RYVAgentBridge::setDelegate(this);
    if (RYVAgentBridge::isRYVAgentRunningForName(m_name))
        connectToAgent();
    else
        RYVAgentBridge::startRYVAgentForName(m_name); // agentIsReady() follows
}

KVConnection::~KVConnection()
{
    // Another object may have become the delegate meanwhile; its registration must not be cleared.
    if (RYVAgentBridge::delegate() == this)
        RYVAgentBridge::setDelegate(nullptr);
}

// Called from the constructor and again from agentIsReady(), so it first checks that the agent is
// really running. Failures are logged and not passed on to the caller.
void KVConnection::connectToAgent()
{
    if (!RYVAgentBridge::isRYVAgentRunningForName(m_name))
        return;
    const bool connected = RYVAgentBridge::connectToRYVAgent();
    SOASLLogger::shared()->debug("connected: %s", connected ? "Ja" : "Nein");
    if (!connected)
        return;
    try {
        m_server = RYVAgentBridge::rypServer();
        m_client = RYVAgentBridge::rypClient();
        if (!m_server || !m_client)
            return;
        ipc::call(
            m_client, "registerInvocation", { QVariant::fromValue<QObject *>(m_invocation), FaxStateServiceName });
        // Only a disconnected server is told to connect; a connection that exists or is being set
        // up is left alone.
        if (serverConnectionState() == RYPConnectionStateDisconnected)
            RYVAgentBridge::connectToRPCServer();
    } catch (const std::exception &e) {
        SOASLLogger::shared()->debug("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
    }
}

void KVConnection::disconnectFromAgent()
{
    // The destructor of this local object ends the agent connection on every way out, including an
    // exception from the remote call below.
    struct Disconnect {
        ~Disconnect() { RYVAgentBridge::disconnectFromRYVAgent(); }
    } alwaysDisconnect;
    if (m_client)
        ipc::call(m_client, "removeInvocationForTarget", { QVariant::fromValue<QObject *>(this), FaxStateServiceName });
    m_server = nullptr;
    m_client = nullptr;
}

// Without a server object the answer is Disconnected rather than an error. Otherwise this is a
// call to the agent that may throw, so callers need to catch.
uint KVConnection::serverConnectionState()
{
    if (!m_server)
        return RYPConnectionStateDisconnected;
    return ipc::call(m_server, "connectionState").toUInt();
}

// Returns at once if the connection is already established. Otherwise it runs a nested event loop,
// so callbacks such as agentIsReady() still arrive and can bind the server during the wait;
// callers must expect other code of the program to run meanwhile.
bool KVConnection::waitUntilConnect(int seconds)
{
    try {
        if (serverConnectionState() == RYPConnectionStateEstablished)
            return true;
        // Zero or a negative number of seconds means waiting without limit.
        const QDeadlineTimer deadline
            = seconds > 0 ? QDeadlineTimer(qint64(seconds) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(ConnectPollIntervalMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // The deadline is looked at only on a timer tick, so the wait can last up to about one
            // poll interval longer than asked.
            if (deadline.hasExpired() || (m_server && serverConnectionState() == RYPConnectionStateEstablished))
                loop.quit();
        });
        poll.start();
        loop.exec();
        // The loop also ends on expiry, so the state is asked once more to tell success from a
        // time-out.
        return serverConnectionState() == RYPConnectionStateEstablished;
    } catch (const std::exception &e) {
        SOASLLogger::shared()->debug("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        return false;
    }
}

QString KVConnection::uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void KVConnection::sendFaxTo(const QString &number, const QString &title, const QString &filePath)
{
    if (number.isEmpty())
        return;
    const QString cleaned = KVFaxJob::cleanedNumber(number);
    // Set before the request goes out: the callbacks match answers against this id, and the file
    // path is needed only once the fax is accepted.
    m_faxId = uuid();
    m_filePath = filePath;
    m_accepted = false;
    try {
        if (!m_server)
            throw std::runtime_error("no server container");
        // The agent uploads one fax at a time: announced now, this one would never get its
        // document to the phone system.
        if (ipc::call(RYVAgentBridge::ryvProxy(), "isUploadingFax").toBool()) {
            LogMessage("ERROR", "Another fax is being uploaded - try again later.");
            postState(KVFaxJob::FaxFailed);
            return;
        }
        ipc::call(
            m_server, "sendFax", { cleaned, m_faxId, QStringLiteral(""), title, QVariant::fromValue<QObject *>(this) });
    } catch (const std::exception &e) {
        SOASLLogger::shared()->debug("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
    }
}

void KVConnection::agentIsReady() { connectToAgent(); }

void KVConnection::agentTerminated()
{
    // The loss is reported only if there was something to lose, a bound agent or a fax that was
    // started.
    if (isBound() || !m_faxId.isEmpty())
        Q_EMIT agentLost();
}

void KVConnection::agentDied()
{
    if (isBound() || !m_faxId.isEmpty())
        Q_EMIT agentLost();
}

void KVConnection::rypServerFaxReceivedSendFax(QObject *, const QVariant &answer)
{
    SOASLLogger::shared()->debug("%s faxId: %@", Q_FUNC_INFO, answer);
    // An accepted fax is answered with its id as a string. Any other type, such as a plain false,
    // becomes an empty id and is handled as a refusal below.
    const QString faxId = answer.userType() == QMetaType::QString ? answer.toString() : QString();
    // Ignores answers when no fax was started, when this one is already accepted, or when the id
    // belongs to a different fax.
    if (m_faxId.isEmpty() || m_accepted || (!faxId.isEmpty() && faxId != m_faxId))
        return;
    if (faxId.isEmpty()) {
        // Only our own request is answered here: NO, a fault or no id is a refusal, after
        // which no fax state will ever come.
        SOASLLogger::shared()->error("%s fax %@ refused: %@", Q_FUNC_INFO, m_faxId, answer);
        LogMessage("ERROR", "The phone system refused the fax.");
        postState(KVFaxJob::FaxFailed);
        return;
    }
    // Set before the upload starts. From here on a repeated answer or a time-out no longer counts,
    // and an error counts only if it names this fax.
    m_accepted = true;
    bool started = false;
    try {
        started = RYVAgentBridge::sendFaxFile(m_filePath, faxId, KVDigestTypeSHA);
    } catch (const std::exception &e) {
        SOASLLogger::shared()->debug("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
    }
    // Without an upload the phone system never reports an end; the job must not wait forever.
    if (!started) {
        SOASLLogger::shared()->error("%s upload of %@ refused", Q_FUNC_INFO, m_filePath);
        postState(KVFaxJob::FaxFailed);
    }
}

// Only logged; the states that reach the job come through receivedFaxState().
void KVConnection::rypServerFaxReceivedFaxState(QObject *, const QVariant &faxState)
{
    SOASLLogger::shared()->debug("%s faxState: %@", Q_FUNC_INFO, faxState);
}

void KVConnection::rypServerServiceReceivedError(QObject *, const QVariant &error)
{
    SOASLLogger::shared()->error("%s error: %@", Q_FUNC_INFO, error);
    // Only the announcement is our own request; the agent passes on others' troubles too,
    // among them the end of an upload, which names its fax.
    const QString failedFax
        = error.toMap().value(RYPErrorUserInfoKey).toMap().value(QStringLiteral("faxId")).toString();
    // Before acceptance any error fails the fax. Afterwards the id in the error must match: with
    // fax A accepted, an error naming fax B or no fax at all changes nothing, since a missing
    // entry reads as an empty string.
    if (!m_faxId.isEmpty() && (!m_accepted || failedFax == m_faxId)) {
        if (m_accepted)
            LogMessage("ERROR", "Upload of the fax document failed.");
        postState(KVFaxJob::FaxFailed);
    }
}

void KVConnection::rypServerServiceResponseTimedOut(QObject *, qint64 requestType)
{
    SOASLLogger::shared()->error("%s calltype: %d", Q_FUNC_INFO, requestType);
    // After acceptance a time-out concerns some other request, so the fax goes on.
    if (!m_faxId.isEmpty() && !m_accepted)
        postState(KVFaxJob::FaxFailed);
}

void KVConnection::receivedFaxState(const QVariant &faxState)
{
    SOASLLogger::shared()->debug("%s faxState: %@", Q_FUNC_INFO, faxState);
    const QVariantMap state = faxState.toMap();
    // States of other faxes arrive here too and are dropped by their id.
    if (m_faxId.isEmpty() || state.value(KVFaxStateIdKey).toString() != m_faxId)
        return;
    postState(KVFaxJob::faxStateNumber(state.value(KVFaxStateStateKey).toString()));
}

// The one way results leave this class: states reported by the phone system and failures found
// here use the same notification, so a receiver handles both alike.
void KVConnection::postState(int state)
{
    NotificationCenter::defaultCenter()->post(
        QString::fromLatin1(FaxNotification), nullptr, { { QString::fromLatin1(ReceivedStateKey), state } });
}
