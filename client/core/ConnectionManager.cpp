/*
 * Looks after the client's connection to the agent: it finds or launches the agent, logs in to the
 * phone system through it and tries again after a loss. Requests leave through send() with this
 * object as the delegate; answers and notifications come back as calls to the methods here, which
 * pass call states to m_calls and fax states to m_faxes. m_connectionState decides what may run:
 * login() needs it idle, requests need it connected. m_errorReceived joins the several reports of
 * one failure into one message and one reconnect, until a login succeeds.
 */
#include "ConnectionManager.h"

#include "Invoke.h"
#include "KVCallStates.h"
#include "KVFaxCall.h"
#include "KVFaxTracker.h"
#include "KVKeychain.h"
#include "KVLocalizedString.h"
#include "KVPanelController.h"
#include "KVPhoneCall.h"
#include "KVReachability.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTCallerLookup.h"
#include "ZNTPerson.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <KContacts/Addressee>

#include <utility>

namespace {

SOASLLogger *logger() { return SOASLLogger::shared(); }

// Used both to register the receivers and to remove them, so the two sides must go on sharing
// these constants.
const QString ConnectionResetService = QStringLiteral("ryp.v21.client.connection.reset");
const QString CallStateService = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString FaxStateService = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");

// Wraps the pointer as a plain QObject, whatever its class, so that all arguments carry the same
// variant type.
QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }

// Takes the variable if it holds a positive number: "500" gives 500, while "abc", "0", "-5" and an
// unset variable give the fallback. A timer interval of 0 would fire without pause.
int envInterval(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

ConnectionManager::ConnectionManager(KVHUDFactory panels, QObject *parent)
    : QObject(parent)
    , m_telephoneNumbering(ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode())
    , m_callerLookup(std::make_unique<ZNTCallerLookup>(m_telephoneNumbering.get()))
    , m_panelController(new KVPanelController(std::move(panels), this))
    , m_calls(new KVCallStates(m_panelController, m_callerLookup.get(), this))
    , m_faxes(new KVFaxTracker(m_panelController, this))
    , m_reconnectIntervalMs(envInterval("ORVANTI_RECONNECT_MS", ReconnectIntervalMs))
{
    // The trackers' signals are passed on as signals of this class, so listeners need not know
    // m_calls, m_faxes or the panel controller.
    connect(m_calls, &KVCallStates::callStateHandled, this, &ConnectionManager::callStateHandled);
    connect(m_calls, &KVCallStates::callsChanged, this, &ConnectionManager::callStatesChanged);
    connect(m_faxes, &KVFaxTracker::faxesChanged, this, &ConnectionManager::faxCallsChanged);
    connect(m_panelController, &KVPanelController::callBackRequested, this, &ConnectionManager::callBackRequested);
    connect(m_panelController, &KVPanelController::hangupRequested, this,
        qOverload<const QString &>(&ConnectionManager::hangupCall));
}

ConnectionManager::~ConnectionManager()
{
    // Cleared only if it is still this object; another manager may have become the delegate since.
    if (RYVAgentBridge::delegate() == this)
        RYVAgentBridge::setDelegate(nullptr);
    // The panels go first: closing them releases the call records they show.
    delete m_panelController;
}

// Two ways lead to the login. A running agent is bound at once; otherwise the agent is launched
// and agentIsReady() does the same work later. With SplashScreen set, neither of them logs in by
// itself.
void ConnectionManager::start()
{
    replaceReachability();
    // The keyring is asked while the agent starts, so that the automatic login need not wait
    // for it once the agent is there.
    if (Settings::client().value(QStringLiteral("AutoLogin")).toBool())
        prefetchPassword();
    // Set before the launch, so that the agent's announcement finds its receiver.
    RYVAgentBridge::setDelegate(this);
    Settings &settings = Settings::client();
    if (RYVAgentBridge::isRYVAgentRunning()) {
        connectToAgent();
        if (settings.value(QStringLiteral("AutoLogin")).toBool()
            && !settings.value(QStringLiteral("SplashScreen")).toBool())
            login();
    } else {
        RYVAgentBridge::launchRYVAgent();
    }
}

// Keeps the present watcher while the host is the same and replaces it when the setting has
// changed. login() calls this too, so an edited server name takes effect with the next attempt.
void ConnectionManager::replaceReachability()
{
    const QString host = Settings::client().value(QStringLiteral("ServerName")).toString();
    if (m_reachability && m_reachability->host() == host)
        return;
    delete m_reachability;
    m_reachability = new KVReachability(host, this);
}

bool ConnectionManager::isReconnectTimerRunning() const { return m_reconnectTimer && m_reconnectTimer->isActive(); }

// Makes a new identifier on each call, in upper case and without braces; nothing is stored, so
// callers have to keep the value if they need it again.
QString ConnectionManager::uuid() const { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString ConnectionManager::accountName() const
{
    return Settings::client().value(QStringLiteral("UserName")).toString();
}

// Stores the state before the signal, so that slots asking back see the new one. A repeated report
// of the same state emits nothing.
void ConnectionManager::setConnectionState(uint state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    Q_EMIT connectionStateChanged(state);
}

void ConnectionManager::setLoginProblem(const QString &problem)
{
    if (m_loginProblem == problem)
        return;
    m_loginProblem = problem;
    Q_EMIT loginProblemChanged();
}

// --- agent binding ---------------------------------------------------------------------

// Called once an agent is known to run (found at start, or it announced itself): the socket
// answers or not, no scan of the processes needed.
void ConnectionManager::connectToAgent()
{
    RYVAgentBridge::connectToRYVAgent();
    m_server = RYVAgentBridge::rypServer();
    m_client = RYVAgentBridge::rypClient();
    // Both containers are needed: m_server carries the requests and m_client the registrations.
    // Without them the manager does not report itself as connected.
    if (!m_server || !m_client) {
        logger()->error("%s the agent gave no service containers", Q_FUNC_INFO);
        return;
    }
    // Receivers come before the signal, so that whoever reacts to it can count on registration
    // having been tried.
    registerReceivers();
    m_connectedToAgent = true;
    Q_EMIT connectedToAgentChanged();
}

void ConnectionManager::registerReceivers()
{
    // Pairs a service with the method that receives its payload. The methods are given by name as
    // text, so renaming one of them requires a change here that the compiler will not ask for.
    const QList<QPair<QString, QByteArray>> receivers { { ConnectionResetService, "connectionReset" },
        { CallStateService, "receivedCallState" }, { FaxStateService, "receivedFaxState" } };
    for (const auto &receiver : receivers) {
        auto *invocation = new RYVAgentInvocation(this, receiver.second, this);
        try {
            // An invocation is kept only if the agent accepted it; a refusal and an exception both
            // reach the delete below. A failure does not keep the remaining services from being
            // registered.
            if (ipc::call(m_client, "registerInvocation", { object(invocation), receiver.first }).toBool()) {
                m_invocations.append(invocation);
                continue;
            }
            logger()->error("%s cannot register for %@", Q_FUNC_INFO, receiver.first);
        } catch (const ipc::RemoteError &e) {
            logger()->error("%s Exception: %@", Q_FUNC_INFO, QString::fromLocal8Bit(e.what()));
        }
        delete invocation;
    }
}

// Tells the agent first and deletes the invocations afterwards, so that they exist while it may
// still call them. An exception for one service is logged and the next one follows; without
// m_client just the local part is done.
void ConnectionManager::removeReceivers()
{
    for (const QString &service : { ConnectionResetService, CallStateService, FaxStateService }) {
        try {
            if (m_client)
                ipc::call(m_client, "removeInvocationForTarget", { object(this), service });
        } catch (const ipc::RemoteError &e) {
            logger()->debug("%s Exception: %@", Q_FUNC_INFO, QString::fromLocal8Bit(e.what()));
        }
    }
    qDeleteAll(m_invocations);
    m_invocations.clear();
}

void ConnectionManager::disconnectFromAgent()
{
    // The agent's end that follows is ours, not a loss to recover from.
    m_releasedAgent = true;
    m_connectedToAgent = false;
    Q_EMIT connectedToAgentChanged();
    // Needs m_client, and so has to come before the pointers are cleared.
    removeReceivers();
    m_server = nullptr;
    m_client = nullptr;
    RYVAgentBridge::disconnectFromRYVAgent();
    RYVAgentBridge::stopRYVAgent();
}

// Second half of start() for an agent that had to be launched first.
void ConnectionManager::agentIsReady()
{
    connectToAgent();
    Settings &settings = Settings::client();
    if (settings.value(QStringLiteral("AutoLogin")).toBool()
        && !settings.value(QStringLiteral("SplashScreen")).toBool())
        login();
}

void ConnectionManager::agentTerminated()
{
    logger()->debug("%s", Q_FUNC_INFO);
    // After disconnectFromAgent() the end of the agent is expected and is not reported as a loss.
    if (m_releasedAgent)
        return;
    Q_EMIT agentLost();
}

void ConnectionManager::agentDied()
{
    logger()->debug("%s", Q_FUNC_INFO);
    if (m_releasedAgent)
        return;
    Q_EMIT agentLost();
}

// --- login and logout --------------------------------------------------------------------

namespace {
// Why a password could not be had, in words; empty when it could.
QString passwordProblem(const KVKeychain::Result &result, const QString &user)
{
    // Stays empty for Status::Ok, which login() takes as permission to go on.
    QString message;
    switch (result.status) {
    case KVKeychain::Status::Ok:
        break;
    case KVKeychain::Status::NotFound:
        message = KVLocalizedString(
            QStringLiteral("WrongIdentificationEvent"), QStringLiteral("No password is stored for the account %1."));
        // A translation may lack the placeholder, and arg() would then warn and add nothing. With
        // it, the account user1 gives "No password is stored for the account user1."
        message = message.contains(QLatin1String("%1")) ? message.arg(user) : message;
        break;
    case KVKeychain::Status::Error:
        message = KVLocalizedString(
            QStringLiteral("KeychainError"), QStringLiteral("The password could not be read from the keychain (%1)."));
        message = message.contains(QLatin1String("%1")) ? message.arg(result.code) : message;
        // The keychain's own text goes to the log; the user sees the code.
        logger()->error("login: keychain %@", result.errorText);
        break;
    }
    return message;
}
} // namespace

// Checks what can be checked at once, fetches the password, which may take time, and then sends
// the request. The outcome is not known on return: it arrives through
// rypServerConnectionConnectionStateChanged(). Calls during a running attempt or an existing
// connection do nothing, so the reconnect timer may call this freely.
void ConnectionManager::login()
{
    if (m_connectionState != KVConnectionNone || m_loginStarting)
        return;
    replaceReachability();
    // An unreachable host is no error to show. The timer set by reconnect() comes back here until
    // the host can be reached.
    if (m_reachability && !m_reachability->isReachable()) {
        logger()->debug("%s host %@ not reachable", Q_FUNC_INFO, m_reachability->host());
        reconnect();
        return;
    }
    Settings &settings = Settings::client();
    const QString user = settings.value(QStringLiteral("UserName")).toString();
    const QString host = settings.value(QStringLiteral("ServerName")).toString();
    int port = settings.value(QStringLiteral("ServerPort")).toInt();
    // toInt() gives 0 for an unset and for an unreadable port alike; both mean the default.
    if (port == 0)
        port = DefaultServerPort;
    const bool secure = settings.value(QStringLiteral("SecureConnection")).toBool();
    if (user.isEmpty() || host.isEmpty()) {
        setLoginProblem(KVLocalizedString(
            QStringLiteral("MissingAccount"), QStringLiteral("Enter server and user name in the preferences.")));
        return;
    }
    if (!m_server) {
        logger()->debug("%s not bound to the agent", Q_FUNC_INFO);
        return;
    }
    // Covers the time until the password is there, in which m_connectionState is still
    // KVConnectionNone and would let a second login through.
    m_loginStarting = true;
    // The callback compares this number with the latest one and drops an answer that belongs to an
    // earlier attempt.
    const quint64 attempt = ++m_loginAttempt;
    withPassword(user, [this, attempt, host, port, secure, user](const KVKeychain::Result &result) {
        if (attempt != m_loginAttempt)
            return;
        // Reset before the checks below, so that whichever way the callback ends, a later login
        // can start.
        m_loginStarting = false;
        // A keychain that refused has told the user; sending an empty password instead
        // would only earn a second, misleading refusal from the phone system.
        const QString problem = passwordProblem(result, user);
        if (!problem.isEmpty()) {
            logger()->error("login: %@", problem);
            setLoginProblem(problem);
            showErrorMessage(problem);
            Q_EMIT loginFailed(problem);
            return;
        }
        setLoginProblem(QString());
        // Another login (or a report of the agent) may have come while the keyring answered.
        if (m_connectionState != KVConnectionNone || !m_server)
            return;
        // Set before the request goes out, so that the agent's reports meet a manager that is
        // already connecting.
        setConnectionState(KVConnectionConnecting);
        // The reply tells whether the request was taken, not whether the login succeeded. It can
        // come after this object is gone, hence the QPointer.
        ipc::callAsync(m_server, "loginOnHost", { host, port, secure, false, user, result.password, object(this) },
            [self = QPointer<ConnectionManager>(this)](const QVariant &sent, const ipc::RemoteError *error) {
                if (!self)
                    return;
                if (error)
                    logger()->error("login Exception: %@", QString::fromLocal8Bit(error->what()));
                // Not left "connecting" for ever: the menu could never log in again.
                if ((error || !sent.toBool()) && self->m_connectionState == KVConnectionConnecting)
                    self->setConnectionState(KVConnectionNone);
            });
    });
}

// Does nothing without an account or while a read is running. The user is remembered with the
// result, so that withPassword() does not hand one account's password to another after a change of
// the setting.
void ConnectionManager::prefetchPassword()
{
    const QString user = accountName();
    if (user.isEmpty() || m_prefetching)
        return;
    m_prefetching = true;
    m_prefetchedUser = user;
    m_prefetched.reset();
    KVKeychain::readPasswordAsync(user, this, [this](const KVKeychain::Result &result) {
        m_prefetching = false;
        m_prefetched = result;
        // exchange() empties the slot before the callback runs, so the callback is used once even
        // if it leads to another login.
        if (auto waiting = std::exchange(m_afterPrefetch, nullptr))
            usePrefetched(waiting);
    });
}

// Requires a value in m_prefetched. The result is copied and the member reset before the call,
// since the callback may start something that asks for a password again.
void ConnectionManager::usePrefetched(const std::function<void(const KVKeychain::Result &)> &use)
{
    // Used once: a later login reads the keyring again (the password may have changed).
    const KVKeychain::Result result = *m_prefetched;
    m_prefetched.reset();
    use(result);
}

// Three cases: a prefetch for this user still runs, and the callback waits for it; its result is
// there, and the callback runs before this returns; or the keyring is asked now. Callers must
// therefore be ready for an immediate as well as a late answer.
void ConnectionManager::withPassword(const QString &user, std::function<void(const KVKeychain::Result &)> use)
{
    // There is room for one waiting callback, which is enough as long as m_loginStarting keeps a
    // second login() from getting this far.
    if (user == m_prefetchedUser && m_prefetching) {
        m_afterPrefetch = std::move(use);
        return;
    }
    if (user == m_prefetchedUser && m_prefetched) {
        usePrefetched(use);
        return;
    }
    KVKeychain::readPasswordAsync(user, this, std::move(use));
}

// Asks the agent to log out; the state changes when its reports come in. While still connecting
// this does nothing.
void ConnectionManager::logout()
{
    if (m_connectionState != KVConnectionConnected)
        return;
    request("logoutWithDelegate", { object(this), false });
}

void ConnectionManager::reconnect()
{
    logger()->debug("%s", Q_FUNC_INFO);
    // A new call starts the full interval again instead of adding a second timer: with 10 s, calls
    // at 0 s and 4 s give the first attempt at 14 s.
    delete m_reconnectTimer;
    m_reconnectTimer = new QTimer(this);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        logger()->debug("%s reconnectFired", Q_FUNC_INFO);
        login();
    });
    // Not a single shot. It goes on firing until a login succeeds and deletes the timer, while
    // login() ignores the ticks that come during an attempt.
    m_reconnectTimer->start(m_reconnectIntervalMs);
}

// True says that a login was tried, not that it succeeded.
bool ConnectionManager::autoConnect()
{
    logger()->debug("Entering method %s", Q_FUNC_INFO);
    if (!Settings::client().value(QStringLiteral("AutoLogin")).toBool())
        return false;
    login();
    return true;
}

// --- connection reports ------------------------------------------------------------------

void ConnectionManager::rypServerConnectionConnectionStateChanged(QObject *, uint state)
{
    logger()->debug("%s state %d", Q_FUNC_INFO, state);
    switch (state) {
    case RYPConnectionStateDisconnected:
        // A session that ends without our logout is an error episode of its own.
        if (m_connectionState == KVConnectionConnected)
            handleError(Q_FUNC_INFO, QStringLiteral("ConnectionNetworkError"), false);
        // After handleError(), which ignores reports in the state KVConnectionNone and whose
        // logout() needs the connected state.
        setConnectionState(KVConnectionNone);
        break;
    case RYPConnectionStateAuthenticated:
        // The stream is up and the login request on its way: still connecting, unless a
        // session we had ended.
        if (m_connectionState == KVConnectionConnected) {
            handleError(Q_FUNC_INFO, QStringLiteral("ConnectionNetworkError"), false);
            setConnectionState(KVConnectionNone);
        } else {
            setConnectionState(KVConnectionConnecting);
        }
        break;
    case RYPConnectionStateLoggedOut:
        // The message below is the one for a logout that was wanted, as far as the settings allow
        // it.
        setConnectionState(KVConnectionNone);
        // The logout that ends an error episode was announced by the episode's message.
        if (!m_errorReceived && isEventActive(QStringLiteral("ConnectionDisconnectEvent")))
            showEventMessage(QStringLiteral("ConnectionDisconnectEvent"), QStringLiteral("icon-meldung-getrennt"));
        break;
    case RYPConnectionStateLoggingIn:
        setConnectionState(KVConnectionConnecting);
        break;
    case RYPConnectionStateEstablished: {
        // A successful login ends the error episode: the next failure is shown again and the
        // retries stop.
        m_errorReceived = false;
        delete m_reconnectTimer;
        m_reconnectTimer = nullptr;
        setLoginProblem(QString());
        setConnectionState(KVConnectionConnected);
        // Passes the services the client offers on to the server side. An empty list is not sent,
        // and a failure is just logged, leaving the connection in place.
        try {
            const QVariant services = m_client ? ipc::call(m_client, "providedServices") : QVariant();
            if (!services.toList().isEmpty() && m_server)
                ipc::call(m_server, "setProvidedServices", { services, object(this) });
        } catch (const ipc::RemoteError &e) {
            logger()->error("%s Exception: %@", Q_FUNC_INFO, QString::fromLocal8Bit(e.what()));
        }
        // Works only after the state was set to connected above, since send() drops requests in
        // other states.
        request("getPhoneIdsWithDelegate", { object(this) });
        if (isEventActive(QStringLiteral("ConnectionConnectEvent")))
            showEventMessage(QStringLiteral("ConnectionConnectEvent"), QStringLiteral("icon-meldung-verbunden"));
        break;
    }
    case RYPConnectionStateLoggingOut:
        logger()->debug("Disconnecting");
        setConnectionState(KVConnectionDisconnecting);
        break;
    case RYPConnectionStateAuthenticationFailed:
        logger()->debug("Authentication Error");
        // No reconnect() here: the same password would be refused again.
        setConnectionState(KVConnectionNone);
        // The setting governs the panel message alone; loginFailed() is emitted either way.
        if (isEventActive(QStringLiteral("WrongIdentificationEvent")))
            showEventMessage(QStringLiteral("WrongIdentificationEvent"), QStringLiteral("icon-meldung-fehler"),
                QString(), { accountName() });
        {
            QString text = KVLocalizedString(QStringLiteral("WrongIdentificationEvent"),
                QStringLiteral("The phone system refused the login of %1."));
            Q_EMIT loginFailed(text.contains(QLatin1String("%1")) ? text.arg(accountName()) : text);
        }
        break;
    default:
        logger()->debug("%s unknown state %d", Q_FUNC_INFO, state);
        break;
    }
}

void ConnectionManager::handleError(const char *operation, const QString &textKey, bool viaShowErrorMessage)
{
    // The first report of an episode shows a message, logs out and starts the retries; those that
    // follow find m_errorReceived set and do nothing. For instance, an error while connecting
    // gives "could not be reached", then a logout() without effect and a reconnect(). In the state
    // KVConnectionNone there is nothing to lose, so the report is ignored.
    if (!m_errorReceived && m_connectionState != KVConnectionNone && m_connectionState != KVConnectionDisconnecting) {
        // A login that never got through lost nothing: say that the phone system was not reached.
        const bool neverConnected
            = m_connectionState == KVConnectionConnecting && textKey == QLatin1String("ConnectionNetworkError");
        const QString text = neverConnected ? KVLocalizedString(QStringLiteral("ConnectionNotReached"),
                                 QStringLiteral("The phone system could not be reached. Trying again…"))
                                            : KVLocalizedString(textKey, textKey);
        // This way skips the ErrorEvent check made in the other branch.
        if (viaShowErrorMessage)
            showErrorMessage(text);
        else if (isEventActive(QStringLiteral("ErrorEvent")))
            openMessage({ { QStringLiteral("message"), text },
                            { QStringLiteral("titel"), KVLocalizedString(QStringLiteral("MessageTitel")) },
                            { QStringLiteral("image"), QStringLiteral("icon-meldung-fehler") } },
                shouldEventClose(QStringLiteral("ErrorEvent")));
        // Marked before the logout: its request runs a nested event loop in which the same
        // episode's next report may already arrive.
        m_errorReceived = true;
        logout();
        reconnect();
    } else if (!m_errorReceived && m_connectionState == KVConnectionDisconnecting) {
        // An error during our own logout needs neither a message nor a retry. Marking it also
        // keeps the disconnect message from appearing when the logout is reported.
        m_errorReceived = true;
    }
    Q_UNUSED(operation);
}

void ConnectionManager::rypServerConnectionErrorReceived(QObject *, int error)
{
    logger()->error("%s: Error: %d state: %d", Q_FUNC_INFO, error, m_connectionState);
    // Only the network text can become "could not be reached" in handleError(); other codes keep
    // the generic text even while connecting.
    handleError(Q_FUNC_INFO,
        error == 2 ? QStringLiteral("ConnectionNetworkError") : QStringLiteral("ConnectionGenericError"), false);
}

void ConnectionManager::rypServerServiceResponseTimedOut(QObject *, qint64 requestType)
{
    logger()->error("%s callType %d", Q_FUNC_INFO, requestType);
    handleError(Q_FUNC_INFO, QStringLiteral("ConnectionNetworkError"), true);
}

void ConnectionManager::rypServerServiceReceivedError(QObject *, const QVariant &error)
{
    logger()->error("%s %@", Q_FUNC_INFO, error);
    handleError(Q_FUNC_INFO, QStringLiteral("ConnectionNetworkError"), true);
}

void ConnectionManager::connectionReset(const QVariant &)
{
    logger()->debug("%s", Q_FUNC_INFO);
    // Unlike handleError() this does not look at the connection state: a reset outside an error
    // episode leads to a reconnect even when idle. The flag is set with the message switched off,
    // too.
    if (m_errorReceived)
        return;
    if (isEventActive(QStringLiteral("ErrorEvent")))
        showErrorMessage(KVLocalizedString(QStringLiteral("ConnectionNetworkError")));
    m_errorReceived = true;
    logout();
    reconnect();
}

// --- forwarding ----------------------------------------------------------------------------

void ConnectionManager::send(const char *method, const QVariantList &args, std::function<void(bool sent)> sent)
{
    // Without a connection the callback gets false before send() returns; otherwise it runs later,
    // when the agent has replied. Callers have to cope with both.
    if (m_connectionState != KVConnectionConnected || !m_server) {
        if (sent)
            sent(false);
        return;
    }
    // The method name is captured as a bare pointer for the log, so it must outlive the call, as
    // the string literals used here do.
    ipc::callAsync(m_server, method, args, [method, sent](const QVariant &result, const ipc::RemoteError *error) {
        if (error)
            logger()->error("%s Exception: %@", method, QString::fromLocal8Bit(error->what()));
        // True needs both a call without an exception and a true reply from the agent.
        if (sent)
            sent(!error && result.toBool());
    });
}

// For requests whose sender does not wait: failures are logged at most, and without a connection
// the request is silently dropped.
void ConnectionManager::request(const char *method, QVariantList args) { send(method, args, {}); }

// These pass this object as the delegate; the answers arrive separately in the methods under
// "answers" below.
void ConnectionManager::getPhoneIds() { request("getPhoneIdsWithDelegate", { object(this) }); }
void ConnectionManager::getCallIds() { request("getCallIdsWithDelegate", { object(this) }); }
void ConnectionManager::getCallState(const QString &callId) { request("getCallState", { callId, object(this) }); }
void ConnectionManager::hangupCall(const QString &callId) { request("hangupCall", { callId, object(this) }); }
void ConnectionManager::getFaxState(const QString &faxId) { request("getFaxState", { faxId, object(this) }); }

// Sends nothing itself. It emits the signal that a panel's call-back request emits as well, so
// both take the same way from there.
void ConnectionManager::placeCall(const QString &number) { Q_EMIT callBackRequested(number); }

QString ConnectionManager::sendFaxTo(
    const QString &number, const QString &pdfPath, QObject *requester, std::function<void(bool sent)> sent)
{
    // Creates the record that tracks the fax before anything is sent. Without one the callback
    // gets false and the returned id is empty.
    KVFaxCall *fax = m_faxes->startFax(number, pdfPath, requester);
    if (!fax) {
        if (sent)
            sent(false);
        return QString();
    }
    // The record can be deleted before the reply comes, so the callback holds it weakly.
    const QPointer<KVFaxCall> record(fax);
    // Copied before send(), which without a connection runs the callback at once and makes the
    // tracker forget the record. The id is returned in that case too; the callback tells whether
    // the fax went out.
    const QString faxId = fax->faxId;
    send("sendFax", { number, faxId, QLatin1String(""), fax->faxFileName, object(this) },
        [this, record, sent](bool wentOut) {
            if (!wentOut && record)
                m_faxes->forget(record.data());
            if (sent)
                sent(wentOut);
        });
    return faxId;
}

void ConnectionManager::setPhoneIDs(const QVariantList &phoneIds)
{
    m_phoneIDs = phoneIds;
    Q_EMIT phoneIDsChanged();
}

// --- answers -------------------------------------------------------------------------------

void ConnectionManager::rypServerCallReceivedPhoneIds(QObject *, const QVariant &phoneIds)
{
    logger()->debug("%s %@", Q_FUNC_INFO, phoneIds);
    setPhoneIDs(phoneIds.toList());
}

void ConnectionManager::rypServerCallReceivedCallIds(QObject *, const QVariant &callIds)
{
    logger()->debug("%s %@", Q_FUNC_INFO, callIds);
}

void ConnectionManager::rypServerCallReceivedCallState(QObject *, const QVariant &state)
{
    logger()->debug("%s %@", Q_FUNC_INFO, state);
    // The payload comes from another process as a variant, so its type is checked; toMap() would
    // turn anything else into an empty map that looks like a state.
    if (state.userType() != QMetaType::QVariantMap) {
        logger()->error("%s not a call state: %@", Q_FUNC_INFO, state);
        return;
    }
    // The records are updated before the signal, so that its listeners find the new state in
    // callStates().
    handleCallState(state.toMap());
    Q_EMIT phoneStateChanged(state.toMap());
}

void ConnectionManager::rypServerCallReceivedPlaceCall(QObject *, const QVariant &callId)
{
    logger()->debug("%s %@", Q_FUNC_INFO, callId);
}

void ConnectionManager::rypServerCallReceivedHangupCall(QObject *, const QVariant &result)
{
    logger()->debug("%s %@", Q_FUNC_INFO, result);
}

void ConnectionManager::rypServerFaxReceivedFaxState(QObject *, const QVariant &state)
{
    logger()->debug("%s %@", Q_FUNC_INFO, state);
}

void ConnectionManager::rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId)
{
    logger()->debug("%s %@", Q_FUNC_INFO, faxId);
    // Leads the agent's answer to sendFax to the tracker, which holds the records made by
    // startFax().
    m_faxes->faxAccepted(service, faxId);
}

void ConnectionManager::faxTransferFinished(const QVariant &status, const QVariant &jobId)
{
    m_faxes->transferFinished(status, jobId);
}

void ConnectionManager::receivedFaxState(const QVariant &payload)
{
    logger()->debug("%s faxState: %@", Q_FUNC_INFO, payload);
    if (payload.userType() != QMetaType::QVariantMap)
        return;
    // Here the signal goes first: listeners get the payload before the tracker has dealt with it,
    // the reverse of the order for call states.
    Q_EMIT faxStateReceived(payload.toMap());
    m_faxes->faxStateReceived(payload.toMap());
}

// --- call states ---------------------------------------------------------------------------

void ConnectionManager::receivedCallState(const QVariant &state)
{
    logger()->debug("%s CallState: %@", Q_FUNC_INFO, state);
    if (state.userType() != QMetaType::QVariantMap) {
        logger()->error("%s not a call state: %@", Q_FUNC_INFO, state);
        return;
    }
    // Notifications and the answers to getCallState() take the same path from here, so a state has
    // the same effect however it arrived.
    handleCallState(state.toMap());
    // The lists refresh after every finished call, and calls end by notification.
    Q_EMIT phoneStateChanged(state.toMap());
}

void ConnectionManager::handleCallState(const QVariantMap &state) { m_calls->handleCallState(state); }

void ConnectionManager::lookupCaller(KVPhoneCall *call) { m_calls->lookupCaller(call); }

// --- panels and messages ---------------------------------------------------------------

QList<KVPhoneCall *> ConnectionManager::callStates() const { return m_calls->calls(); }
QList<KVFaxCall *> ConnectionManager::faxCalls() const { return m_faxes->faxes(); }
QHash<QString, KVHUDController *> ConnectionManager::HUDControllers() const { return m_panelController->panels(); }

// This and the methods below leave the decision to the panel controller, so that messages from
// here and from the trackers follow the same rules.
bool ConnectionManager::isEventActive(const QString &eventName) const
{
    return m_panelController->isEventActive(eventName);
}

bool ConnectionManager::shouldEventClose(const QString &eventName) const
{
    return m_panelController->shouldEventClose(eventName);
}

void ConnectionManager::showEventMessage(const QString &eventName, const QString &image, const QString &textKey,
    const QStringList &arguments, bool consultShowEvent)
{
    m_panelController->showEventMessage(eventName, image, textKey, arguments, consultShowEvent);
}

void ConnectionManager::showErrorMessage(const QString &text) { m_panelController->showErrorMessage(text); }

void ConnectionManager::openMessage(const QVariantMap &message, bool shouldFade)
{
    m_panelController->openMessage(message, shouldFade);
}
