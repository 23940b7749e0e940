/*
 * Connects this process to the agent, starts and stops it, and forwards calls to it. All functions
 * share one BridgeState, and the agent's proxy is obtained on demand: a valid one is reused,
 * otherwise a new connection is made. News of the agent arrives as broadcasts or through the
 * connection's death signal and is passed first to the delegate, then to the NotificationCenter.
 * Launching subscribes to the readiness broadcast before the agent starts, and a timer created on
 * connecting pings the other open connections.
 */
#include "RYVAgentBridge.h"

#include "Broadcast.h"
#include "Connection.h"
#include "Invoke.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "Proxy.h"
#include "SOASLLogger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

#ifndef ORVANTI_INSTALL_BIN_DIR
#define ORVANTI_INSTALL_BIN_DIR ""
#endif

namespace {

const QString AgentIsReady = QString::fromLatin1(ipc::Broadcast::AgentIsReady);
const QString AgentShutDown = QString::fromLatin1(ipc::Broadcast::AgentShutDown);
const QString AgentDied = QStringLiteral("RYVAgentDied");

// Carries the bridge's subscriptions and timer; lives on the main thread for the process's life.
struct BridgeState {
    // Serves as receiver of the subscriptions and as parent of the timer and the connection.
    QObject context;
    // The guarded pointers turn null when their object is destroyed, so the state never keeps any
    // of them alive.
    QPointer<QObject> delegate;
    QPointer<QObject> ryvProxy;
    QPointer<ipc::Connection> ryvConnection;
    QMetaObject::Connection deathWatch;
    QTimer *watchDog = nullptr;
    QString agentBundle;
    // A negative value means not determined yet; watchDogInterval() fills it in on first use.
    int watchDogInterval = -1;
    QMutex watchDogLock;
};

BridgeState &state()
{
    // Never deleted, so late callbacks during process exit do not meet a destroyed state.
    static BridgeState *s = new BridgeState;
    return *s;
}

SOASLLogger *log() { return SOASLLogger::shared(); }

// Calls an optional delegate operation; a delegate is local, but a broken one must not take
// the bridge down with it.
QVariant callDelegate(const char *method)
{
    QObject *delegate = state().delegate;
    // Without a delegate, or when it lacks the method, the result is an invalid QVariant, which
    // callers see as an empty string or can ignore.
    if (!delegate || !ipc::respondsTo(delegate, method))
        return QVariant();
    try {
        return ipc::call(delegate, method);
    } catch (const std::exception &e) {
        log()->error("RYVAgentBridge: %s failed: %@", method, e.what());
        return QVariant();
    }
}

QString currentUserName()
{
    // The delegate's answer decides whose agent socket is used; the name from Paths applies only
    // when it gives none.
    const QString fromDelegate = callDelegate("userName").toString();
    return fromDelegate.isEmpty() ? Paths::userName() : fromDelegate;
}

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    // Folders usually carry the executable bit too, hence the additional test for a file.
    return info.isFile() && info.isExecutable();
}

} // namespace

void RYVAgentBridge::setDelegate(QObject *delegate)
{
    BridgeState &s = state();
    s.delegate = delegate;
    // For the rest of the process's life: every agent shutdown in the session concerns us.
    ipc::Broadcast::instance()->subscribe(AgentShutDown, &s.context, [] { _RYVAgentTerminated(); });
}

QObject *RYVAgentBridge::delegate() { return state().delegate; }

QString RYVAgentBridge::agentBundle()
{
    BridgeState &s = state();
    // Only a successful search is remembered. After a failure the next call looks again, so an
    // agent installed later is found.
    if (!s.agentBundle.isEmpty())
        return s.agentBundle;
    const QString name = QString::fromLatin1(AgentProcessName);
    // An explicit program (tests, unusual installs) wins over the search.
    const QString explicitPath = qEnvironmentVariable("ORVANTI_AGENT_PATH");
    if (!explicitPath.isEmpty()) {
        // A bad explicit path ends the search instead of silently falling back to another agent.
        if (!isExecutable(explicitPath))
            return QString();
        s.agentBundle = QFileInfo(explicitPath).absoluteFilePath();
        return s.agentBundle;
    }
    QStringList folders;
    // applicationDirPath() needs an application object. The program's own folder is tried before
    // the build and install folders.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << qEnvironmentVariable("ORVANTI_BUILD_BIN") << QString::fromUtf8(ORVANTI_INSTALL_BIN_DIR);
    for (const QString &folder : qAsConst(folders)) {
        if (folder.isEmpty())
            continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutable(candidate)) {
            // Stored as an absolute path, so a later change of the working directory does not
            // matter.
            s.agentBundle = QFileInfo(candidate).absoluteFilePath();
            return s.agentBundle;
        }
    }
    return QString();
}

bool RYVAgentBridge::isRYVAgentInstalled() { return !agentBundle().isEmpty(); }

bool RYVAgentBridge::isRYVAgentRunning() { return processRunning(::geteuid(), Paths::runtimeFolder()); }

bool RYVAgentBridge::isRYVAgentRunningForName(const QString &userName)
{
    if (userName.isEmpty())
        return false;
    const QByteArray name = userName.toUtf8();
    struct passwd pwd;
    struct passwd *result = nullptr;
    QByteArray buffer(16384, Qt::Uninitialized);
    // getpwnam_r returns 0 for an unknown user as well and then leaves result null, so both must
    // be tested. The strings of pwd point into buffer; only the numeric id is used afterwards.
    if (::getpwnam_r(name.constData(), &pwd, buffer.data(), size_t(buffer.size()), &result) != 0 || !result)
        return false;
    return processRunning(pwd.pw_uid, QString());
}

bool RYVAgentBridge::startRYVAgent()
{
    // With an agent already running no readiness subscription is made, so this call leads to no
    // agentIsReady report.
    if (isRYVAgentRunning())
        return true;
    return launchRYVAgent();
}

bool RYVAgentBridge::launchRYVAgent()
{
    const QString path = agentBundle();
    log()->notice("%s %@", Q_FUNC_INFO, path);
    // Armed before the launch so that a quick agent cannot announce itself unheard.
    ipc::Broadcast::instance()->subscribe(AgentIsReady, &state().context, [] { _RYVAgentIsReady(); });
    if (!path.isEmpty())
        launchDetached(path);
    return true;
}

bool RYVAgentBridge::startRYVAgentForName(const QString &userName)
{
    if (isRYVAgentRunningForName(userName))
        return true;
    // Subscribed before the knock for the same reason as in startRYVAgent; undone on failure.
    ipc::Broadcast::instance()->subscribe(AgentIsReady, &state().context, [] { _RYVAgentIsReady(); });
    if (knockAtLaunchSocket(Paths::launchSocketPath(userName)))
        return true;
    ipc::Broadcast::instance()->unsubscribe(AgentIsReady, &state().context);
    return false;
}

// Only sends the broadcast; it neither waits for the agent to exit nor closes the connection.
void RYVAgentBridge::stopRYVAgent() { ipc::Broadcast::post(AgentShutDown); }

bool RYVAgentBridge::connectToRYVAgent()
{
    BridgeState &s = state();
    // The proxy comes first, so a failed attempt leaves no new timer behind. Repeated calls keep
    // the existing timer.
    if (!ryvProxy())
        return false;
    if (!s.watchDog) {
        s.watchDog = new QTimer(&s.context);
        s.watchDog->setInterval(watchDogInterval());
        QObject::connect(s.watchDog, &QTimer::timeout, &s.context, [] { watchDogFired(); });
        s.watchDog->start();
    }
    return true;
}

void RYVAgentBridge::disconnectFromRYVAgent()
{
    BridgeState &s = state();
    if (s.watchDog) {
        s.watchDog->stop();
        delete s.watchDog;
        s.watchDog = nullptr;
    }
    s.ryvProxy = nullptr;
    // The watch ends before the connection is invalidated, so closing it ourselves is not reported
    // as the agent's death.
    QObject::disconnect(s.deathWatch);
    if (s.ryvConnection) {
        s.ryvConnection->invalidate();
        // Deletion waits for the event loop, so code of the connection that is still on the call
        // stack can finish.
        s.ryvConnection->deleteLater();
    }
    s.ryvConnection = nullptr;
}

QObject *RYVAgentBridge::ryvProxy()
{
    BridgeState &s = state();
    if (s.ryvProxy && ipc::isValid(s.ryvProxy))
        return s.ryvProxy;
    s.ryvProxy = nullptr;

    // The user name is asked for each new connection, so a changed name takes effect only once the
    // current proxy is no longer valid.
    const QString path = Paths::agentSocketPath(currentUserName());
    ipc::Connection *connection = ipc::Connection::connectToServer(path, s.delegate);
    if (!connection)
        return nullptr;
    // A connection kept from a dead agent is replaced by the fresh one.
    QObject::disconnect(s.deathWatch);
    // The comparison protects the connection in case connectToServer returns the one already held.
    if (s.ryvConnection && s.ryvConnection != connection) {
        s.ryvConnection->invalidate();
        s.ryvConnection->deleteLater();
    }
    // Stays null until the root proxy is there. A death during setup therefore does not match in
    // the handler below and is handled as a failed connect instead of a lost agent.
    s.ryvConnection = nullptr;
    connection->setParent(&s.context);
    // The handler compares its own connection with the current one, so the end of a replaced
    // connection is not taken for the loss of the present agent.
    s.deathWatch = QObject::connect(connection, &ipc::Connection::died, &s.context, [connection] {
        if (state().ryvConnection == connection)
            connectionDidDie();
    });
    try {
        connection->setRootObject(s.delegate);
        // The limits can only get shorter: a timeout already below ConnectionTimeoutMs is kept.
        connection->setRequestTimeout(qMin(connection->requestTimeout(), ConnectionTimeoutMs));
        connection->setReplyTimeout(qMin(connection->replyTimeout(), ConnectionTimeoutMs));
        ipc::Proxy *root = connection->rootProxy();
        // Validity is tested again because the connection may have ended while the root proxy was
        // fetched.
        if (!root || !connection->isValid()) {
            log()->error("<ERROR> something went horribly wrong.");
            QObject::disconnect(s.deathWatch);
            connection->deleteLater();
            return nullptr;
        }
        // Both are stored only after everything has succeeded, so callers never get a
        // half-prepared connection from here.
        s.ryvProxy = root;
        s.ryvConnection = connection;
        return root;
    } catch (const std::exception &e) {
        log()->error("RYVAgentBridge: exception while sending notification: %@", e.what());
        QObject::disconnect(s.deathWatch);
        connection->deleteLater();
        s.ryvProxy = nullptr;
        return nullptr;
    }
}

ipc::Connection *RYVAgentBridge::ryvConnection() { return state().ryvConnection; }

bool RYVAgentBridge::isWaitingForReadiness()
{
    // True from a start request until the readiness broadcast has been handled.
    return ipc::Broadcast::instance()->isSubscribed(AgentIsReady, &state().context);
}

bool RYVAgentBridge::isWatchDogRunning() { return state().watchDog != nullptr; }

namespace {

// Connects if needed, so its callers need not call connectToRYVAgent first. No connection and a
// remote error both give an invalid QVariant, which becomes false or a null pointer in the
// wrappers; false can thus also mean that the agent was not reached. Exceptions of other types
// pass through.
QVariant forward(const char *method, const QVariantList &args = {})
{
    QObject *proxy = RYVAgentBridge::ryvProxy();
    if (!proxy)
        return QVariant();
    try {
        return ipc::call(proxy, method, args);
    } catch (const ipc::RemoteError &e) {
        log()->error("RYVAgentBridge: %s: %@", method, e.what());
        return QVariant();
    }
}

} // namespace

QObject *RYVAgentBridge::rypServer() { return forward("rypServer").value<QObject *>(); }

QObject *RYVAgentBridge::rypClient() { return forward("rypClient").value<QObject *>(); }

bool RYVAgentBridge::sendFaxFile(const QString &path, const QString &faxId, const QString &digestName)
{
    return forward("sendFaxFile", { path, faxId, digestName }).toBool();
}

bool RYVAgentBridge::connectToRPCServer() { return forward("connectToRPCServer").toBool(); }

void RYVAgentBridge::postFaxStatus(const QVariant &status, const QVariant &jobId)
{
    QObject *proxy = ryvProxy();
    if (!proxy)
        return;
    try {
        // Sent one way, without waiting for an answer, which is why this does not go through
        // forward().
        ipc::callOneWay(proxy, "postFaxStatus", { status, jobId });
    } catch (const ipc::RemoteError &e) {
        log()->error("RYVAgentBridge: postFaxStatus: %@", e.what());
    }
}

void RYVAgentBridge::setDebugLogging(bool enabled) { forward("setDebugLogging", { enabled }); }

void RYVAgentBridge::watchDogFired()
{
    BridgeState &s = state();
    // A pass can re-enter through the nested loop of a ping; the second one just skips.
    if (!s.watchDogLock.tryLock())
        return;
    const QList<ipc::Connection *> connections = ipc::Connection::all();
    for (ipc::Connection *connection : connections) {
        // The ping can run a nested event loop in which the connection may be deleted; the guard
        // then turns null and is tested before invalidating.
        QPointer<ipc::Connection> guard(connection);
        // The bridge's own connection is left out, as its end is reported through the death watch.
        if (connection == s.ryvConnection || !connection->isValid())
            continue;
        try {
            QObject *root = connection->rootProxy();
            // A peer that does not offer ping is left alone. An answer of false and an exception,
            // such as a failed call, both end the connection.
            if (root && ipc::respondsTo(root, "ping") && !ipc::call(root, "ping").toBool() && guard)
                guard->invalidate();
        } catch (const std::exception &) {
            if (guard)
                guard->invalidate();
        }
    }
    s.watchDogLock.unlock();
}

int RYVAgentBridge::watchDogInterval()
{
    BridgeState &s = state();
    if (s.watchDogInterval < 0) {
        bool ok = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("ORVANTI_BRIDGE_WATCHDOG_MS", &ok);
        // The variable counts only as a positive number: 250 gives 250 ms, while 0, -5 or "abc"
        // give WatchDogIntervalMs. The result is kept, so later changes to the environment have no
        // effect.
        s.watchDogInterval = ok && fromEnvironment > 0 ? fromEnvironment : WatchDogIntervalMs;
    }
    return s.watchDogInterval;
}

void RYVAgentBridge::setWatchDogInterval(int ms)
{
    BridgeState &s = state();
    // Zero or less restores the default. The value replaces one from the environment, and a
    // running timer takes it over at once.
    s.watchDogInterval = ms > 0 ? ms : WatchDogIntervalMs;
    if (s.watchDog)
        s.watchDog->setInterval(s.watchDogInterval);
}

void RYVAgentBridge::_RYVAgentIsReady()
{
    // Readiness is reported once per start request.
    ipc::Broadcast::instance()->unsubscribe(AgentIsReady, &state().context);
    // The subscription is gone by now, so a delegate that requests another start from this
    // callback gets a new one that stays in place.
    callDelegate("agentIsReady");
    NotificationCenter::defaultCenter()->post(AgentIsReady);
}

namespace {

void agentGone(const char *delegateMethod, const QString &notification)
{
    BridgeState &s = state();
    // Ends the death watch; the connection and the watchdog stay until disconnectFromRYVAgent.
    QObject::disconnect(s.deathWatch);
    // Cleared before the callbacks, so a delegate that asks for the proxy triggers a new
    // connection attempt instead of receiving the old one. As the death watch has ended too, an
    // announced shutdown followed by the loss of the socket is not reported a second time as a
    // death.
    s.ryvProxy = nullptr;
    callDelegate(delegateMethod);
    NotificationCenter::defaultCenter()->post(notification);
}

} // namespace

void RYVAgentBridge::_RYVAgentTerminated() { agentGone("agentTerminated", AgentShutDown); }

// Reached when the connection ends without the shutdown broadcast having been handled first.
void RYVAgentBridge::connectionDidDie() { agentGone("agentDied", AgentDied); }
