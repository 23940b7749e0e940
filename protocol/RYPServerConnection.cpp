/*
 * Runs the login session on top of the XMPP stream as a state machine driven by transport events.
 * loginOnHost opens the stream, the connect event leads to authentication, the authenticate event
 * sends the login request, and its positive answer makes the session established and starts
 * probing. State changes go through setConnectionState, which also schedules the automatic
 * reconnect, and are then announced with notifyState, which sends whatever state is current, so
 * the state has to be set first. Answers, errors and time-outs are matched to their pending
 * request by id, and a failed one moves the session back.
 */
#include "RYPServerConnection.h"

#include "Invoke.h"
#include "RYPError.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QNetworkInterface>
#include <QTimer>

#include <utility>

namespace {
const QString ClientResource = QStringLiteral("TALIMORE_MacClient");

// These values travel with the pending request and reach the delegate as plain numbers in the
// time-out message, so renumbering them changes what receivers see.
enum RequestType : unsigned { LoginRequest = 1, ProbeRequest = 2, LogoutRequest = 3, ProvidedServicesRequest = 4 };

// Holds the replaceable address source. The reference lets the setter assign to it, and an empty
// function tests false, so setting an empty one brings back the lookup over the real interfaces.
std::function<QString()> &hardwareAddressProvider()
{
    static std::function<QString()> provider;
    return provider;
}

// Socket error numbers that mean "the network", not the server or the protocol.
bool isNetworkErrorNumber(qint64 code) { return code >= 38 && code <= 61; }
} // namespace

RYPServerConnection::RYPServerConnection(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

RYPServerConnection::~RYPServerConnection() { stopProbeTimer(); }

QString RYPServerConnection::providedService() const { return RYPServerConnectionService; }

QString RYPServerConnection::primaryHardwareAddress()
{
    if (hardwareAddressProvider())
        return hardwareAddressProvider()();
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Ethernet first, then any other interface with a six-byte address.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass skips everything but Ethernet; the second looks at all interfaces except
        // loopback again, so a wireless address is used only when no Ethernet one qualifies.
        for (const QNetworkInterface &iface : interfaces) {
            if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
                continue;
            if (pass == 0 && iface.type() != QNetworkInterface::Ethernet)
                continue;
            const QString address = iface.hardwareAddress().toLower();
            // Six bytes written as two digits each with five separators make 17 characters.
            // Shorter or longer hardware addresses and the all-zero one are passed over.
            if (address.size() == 17 && address != QLatin1String("00:00:00:00:00:00"))
                return address;
        }
    }
    return QString();
}

void RYPServerConnection::setHardwareAddressProvider(std::function<QString()> provider)
{
    hardwareAddressProvider() = std::move(provider);
}

QString RYPServerConnection::clientResource()
{
    // The address tells several machines of one user apart. Without one the bare constant is used,
    // so the resource is never empty.
    const QString address = primaryHardwareAddress();
    return address.isEmpty() ? ClientResource : ClientResource + QLatin1Char('-') + address;
}

// Decides for loginOnHost whether a caller joins a running login, and for notifyState whether the
// watchers are still needed.
bool RYPServerConnection::isLoginUnderWay() const
{
    switch (m_connectionState) {
    case RYPConnectionStateDisconnected: {
        // The stream is being opened or authenticated; the login request follows.
        const int link = xmppConnection() ? xmppConnection()->connectionState() : XMPPLinkDisconnected;
        return link == XMPPLinkConnected || link == XMPPLinkAuthenticating;
    }
    case RYPConnectionStateAuthenticated: // the login request goes out as the handler gets on
    case RYPConnectionStateLoggingIn:
        return true;
    default:
        return false;
    }
}

bool RYPServerConnection::isReconnectScheduled() const { return m_reconnectTimer && m_reconnectTimer->isActive(); }

// Leaving the established state is what arms the reconnect, and only if a login has succeeded
// since the flag was last cleared. Clearing it here gives one timer run for each successful login,
// so a first login that fails is not repeated. Both checks need the old state, which is why the
// new one is stored last.
void RYPServerConnection::setConnectionState(uint state)
{
    if (state == m_connectionState)
        return;
    if (m_autoReconnect && m_shouldReconnect && m_connectionState == RYPConnectionStateEstablished) {
        m_shouldReconnect = false;
        if (!m_reconnectTimer) {
            m_reconnectTimer = new QTimer(this);
            m_reconnectTimer->setSingleShot(true);
            connect(m_reconnectTimer, &QTimer::timeout, this, &RYPServerConnection::reconnectTimerFired);
        }
        m_reconnectTimer->start(m_reconnectDelayMs);
    }
    // Probing only makes sense for an established login.
    if (m_connectionState == RYPConnectionStateEstablished)
        stopProbeTimer();
    m_connectionState = state;
}

bool RYPServerConnection::loginOnHost(const QString &host, int port, bool secure, bool autoReconnect,
    const QString &username, const QString &password, QObject *delegate)
{
    SOASLLogger *log = SOASLLogger::shared();
    if (host.isEmpty() || username.isEmpty() || password.isEmpty() || !xmppConnection()) {
        log->debug("%s host %@ username %@ password %s connection %@ delegate %@", Q_FUNC_INFO, host, username,
            password.isEmpty() ? "missing" : "given", xmppConnection(), delegate);
        return false;
    }
    log->debug("%s state; %d", Q_FUNC_INFO, m_connectionState);
    if (isLoginUnderWay()) {
        // A second request would open a second session, or restart the stream being opened.
        // The caller hears the login under way as its caller does, after this answer with the
        // current state once there is one to tell (a stream being opened is not "disconnected").
        log->debug("%s login under way; no second request", Q_FUNC_INFO);
        // If the first caller is gone, the new one takes its place and receiverOf sends it the
        // pending login answer. Otherwise it is added as a watcher, once; a null delegate is not
        // added.
        if (!m_loginDelegate || !ipc::isValid(m_loginDelegate))
            m_loginDelegate = delegate;
        else if (delegate && delegate != m_loginDelegate && !m_loginWatchers.contains(delegate))
            m_loginWatchers.append(delegate);
        // The caller may be destroyed before the timer fires, hence the QPointer. The state is
        // read when the timer fires: if the login has finished by then, notifyState has already
        // told the caller and nothing is sent here.
        QPointer<QObject> target(delegate);
        QTimer::singleShot(EstablishedNoticeDelayMs, this, [this, target] {
            if (m_connectionState == RYPConnectionStateAuthenticated
                || m_connectionState == RYPConnectionStateLoggingIn)
                notifyState(target);
        });
        return true;
    }
    switch (m_connectionState) {
    case RYPConnectionStateDisconnected: {
        log->debug("Entering method %s", Q_FUNC_INFO);
        // These values outlive the call: authenticate needs the user and password once the stream
        // is up, and reconnectTimerFired reuses the port, the secure flag and the credentials.
        m_xmppHost = host;
        m_xmppPort = quint16(port);
        m_userName = username;
        m_password = password;
        m_secure = secure;
        m_autoReconnect = autoReconnect;
        // A login asked for by a caller is not a reconnect, so its answer does not announce the
        // stored services again.
        m_reconnecting = false;
        m_loginDelegate = delegate;
        const XMPPJID to = XMPPJID::jidWithUser(RYPServerEndpointUser, host, RYPServerEndpointResource);
        if (to.isValid())
            xmppConnection()->setTo(to);
        // authenticate reads the resource back from this address, so it is set before the stream
        // is opened.
        const XMPPJID from = XMPPJID::jidWithUser(username, host, clientResource());
        if (from.isValid())
            xmppConnection()->setFrom(from);
        return xmppConnection()->connectOnPort(m_xmppPort, m_secure, this);
    }
    // fallBack leaves this state when the stream is still authenticated, so the login request
    // alone is enough and no new stream is opened.
    case RYPConnectionStateLoggedOut:
        sendLogin();
        return true;
    // The session already exists and nothing is sent to the server; the caller is told so after
    // the delay, when it already has the return value.
    case RYPConnectionStateEstablished: {
        QPointer<QObject> target(delegate);
        QTimer::singleShot(EstablishedNoticeDelayMs, this, [this, target] { sendEstablished(target); });
        return true;
    }
    // While logging out, for example, a new login is refused.
    default:
        return false;
    }
}

// An established session asks the server to log out and closes the stream when the answer, an
// error or a time-out arrives. A forced logout, or one without an established session, closes the
// stream at once without asking. In the remaining states an unforced logout returns false.
bool RYPServerConnection::logoutWithDelegate(QObject *delegate, bool force)
{
    SOASLLogger *log = SOASLLogger::shared();
    log->debug("Entering method %s", Q_FUNC_INFO);
    if (!delegate) {
        log->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    // This has to come before the state changes below, or leaving the established state would
    // schedule a reconnect right after a wanted logout.
    m_shouldReconnect = false;
    m_reconnecting = false;
    bool result = false;
    if (force || m_connectionState == RYPConnectionStateAuthenticated
        || m_connectionState == RYPConnectionStateLoggedOut) {
        setConnectionState(RYPConnectionStateLoggedOut);
        stopProbeTimer();
        notifyState(m_loginDelegate);
        // The disconnect event that follows moves the state on from logged out to disconnected.
        if (xmppConnection())
            xmppConnection()->disconnectWithDelegate(this);
        result = true;
    } else if (m_connectionState == RYPConnectionStateEstablished) {
        setConnectionState(RYPConnectionStateLoggingOut);
        notifyState(m_loginDelegate);
        result = callServerMethod(RYPLogoutMethod, QVariant(), delegate, LogoutRequest);
        if (!result)
            closeDown(m_loginDelegate); // never stay "logging out" without a request on its way
    }
    log->debug("Exiting method %s", Q_FUNC_INFO);
    return result;
}

bool RYPServerConnection::probeWithDelegate(QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPProbeMethod, QVariant(), delegate, ProbeRequest);
}

bool RYPServerConnection::setProvidedServices(const QVariant &providedServices, QObject *delegate)
{
    if (!providedServices.isValid() || !providedServices.canConvert<QVariantList>() || !delegate) {
        SOASLLogger::shared()->debug(
            "%s providedServices %@ or delegate %@ is nil", Q_FUNC_INFO, providedServices, delegate);
        return false;
    }
    // Kept for the logins that follow a reconnect, which nobody else would announce them for.
    m_providedServices = providedServices.toList();
    // The inner QVariant makes the whole list a single parameter: two services give one parameter
    // holding a list of two, not two parameters.
    return callServerMethod(
        RYPSetProvidedServicesMethod, QVariantList { QVariant(m_providedServices) }, delegate, ProvidedServicesRequest);
}

// If the request cannot be sent, no answer will ever move the state on, so the session falls back
// at once.
void RYPServerConnection::sendLogin()
{
    if (!callServerMethod(RYPLoginMethod, QVariant(), m_loginDelegate, LoginRequest))
        fallBack(m_loginDelegate);
}

void RYPServerConnection::sendEstablished(QObject *delegate)
{
    RYP_TELL(delegate, "rypServerConnectionConnectionStateChanged",
        (QVariantList { self(), uint(RYPConnectionStateEstablished) }));
}

void RYPServerConnection::startProbeTimer()
{
    // Removes a timer from an earlier login, so there is at most one.
    stopProbeTimer();
    m_probeTimer = new QTimer(this);
    connect(m_probeTimer, &QTimer::timeout, this, &RYPServerConnection::probeTimerFired);
    m_probeTimer->start(m_probeIntervalMs);
}

void RYPServerConnection::stopProbeTimer()
{
    // Deleting null does nothing and the pointer is reset, so this can be called repeatedly, as
    // closeDown does after setConnectionState may already have stopped the timer.
    delete m_probeTimer;
    m_probeTimer = nullptr;
}

void RYPServerConnection::probeTimerFired()
{
    // A request still waiting will show by its answer or time-out whether the server responds, so
    // a probe is sent only when none is pending. Its outcome goes to the service's own delegate.
    if (pendingCount() == 0)
        probeWithDelegate(delegate());
    else
        SOASLLogger::shared()->debug("pendigRequests: %@", pendingRequests());
}

// The state is examined afresh because a login or logout may have happened during the delay. A
// lost stream is opened again and passes through authentication to the login; with the stream
// still up only the login is sent. In other states nothing happens. m_reconnecting tells the login
// answer to announce the services again.
void RYPServerConnection::reconnectTimerFired()
{
    SOASLLogger *log = SOASLLogger::shared();
    log->debug("Entering method %s", Q_FUNC_INFO);
    if (m_connectionState == RYPConnectionStateDisconnected && xmppConnection()) {
        log->debug("%s connectOnPort", Q_FUNC_INFO);
        m_reconnecting = true;
        xmppConnection()->connectOnPort(m_xmppPort, m_secure, this);
    } else if (m_connectionState == RYPConnectionStateLoggedOut) {
        m_reconnecting = true;
        sendLogin();
    }
    log->debug("Exiting method %s", Q_FUNC_INFO);
}

void RYPServerConnection::authenticate()
{
    if (xmppConnection())
        xmppConnection()->authenticateUser(m_userName, m_password, xmppConnection()->from().resource(), this);
}

void RYPServerConnection::notifyState(QObject *delegate)
{
    RYP_TELL(delegate, "rypServerConnectionConnectionStateChanged", (QVariantList { self(), m_connectionState }));
    // Those who asked for the login while it was under way hear it to its end.
    const QList<QPointer<QObject>> watchers = m_loginWatchers;
    // Looping over a copy keeps the loop intact if a receiver's reaction changes m_loginWatchers.
    // Destroyed watchers read as null, and the one equal to the delegate has just been told.
    for (const QPointer<QObject> &watcher : watchers) {
        if (watcher && watcher != delegate)
            RYP_TELL(
                watcher, "rypServerConnectionConnectionStateChanged", (QVariantList { self(), m_connectionState }));
    }
    // Once the login has succeeded or failed, the watchers get no further state changes.
    if (!isLoginUnderWay())
        m_loginWatchers.clear();
}

// Takes the session back to the point from which a login can start again: logged out if the stream
// is still authenticated, so that only the login request is needed, otherwise disconnected.
void RYPServerConnection::fallBack(QObject *delegate)
{
    const bool linkUp = xmppConnection() && xmppConnection()->connectionState() == XMPPLinkAuthenticated;
    setConnectionState(linkUp ? RYPConnectionStateLoggedOut : RYPConnectionStateDisconnected);
    notifyState(delegate);
}

void RYPServerConnection::closeDown(QObject *delegate)
{
    // Once disconnected, the event handler has already announced it and there is no stream left to
    // close.
    if (m_connectionState == RYPConnectionStateDisconnected)
        return;
    setConnectionState(RYPConnectionStateLoggedOut);
    stopProbeTimer();
    notifyState(delegate);
    if (xmppConnection())
        xmppConnection()->disconnectWithDelegate(this);
}

// Goes to the service's own delegate, whereas tellError answers the object that made the request.
void RYPServerConnection::reportError(int error)
{
    RYP_TELL(delegate(), "rypServerConnectionErrorReceived", (QVariantList { self(), error }));
}

void RYPServerConnection::tellError(const QVariantMap &params, QObject *delegate)
{
    RYP_TELL(delegate, "rypServerServiceReceivedError",
        (QVariantList { self(), serverError(params.value(RpcErrorCodeKey), params) }));
}

QObject *RYPServerConnection::receiverOf(const PendingRequest &request) const
{
    // The login's caller may have changed while its request was out (a second login).
    return request.type == LoginRequest ? m_loginDelegate.data() : request.delegate.data();
}

void RYPServerConnection::xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params)
{
    SOASLLogger *log = SOASLLogger::shared();
    log->debug("%s sender: %@ event: %d param %@", Q_FUNC_INFO, sender, event, params);
    switch (event) {
    case xmppStreamDidConnectEvent:
        authenticate();
        break;
    case xmppStreamDidAuthenticateEvent:
        setConnectionState(RYPConnectionStateAuthenticated);
        notifyState(m_loginDelegate);
        sendLogin();
        // sendLogin may already have fallen back to logged out or disconnected; setting the
        // logging-in state regardless would leave the session waiting for an answer to a request
        // that was not sent.
        if (m_connectionState == RYPConnectionStateAuthenticated) {
            setConnectionState(RYPConnectionStateLoggingIn);
            notifyState(m_loginDelegate);
        }
        break;
    case xmppStreamDidDisconnectEvent:
        // No answer comes on a closed stream; the time-outs of its requests must not knock
        // down a login made on the next one.
        dropPendingRequests();
        // For an established session this is the call that arms the reconnect timer, unless a
        // logout has cleared the flag before.
        setConnectionState(RYPConnectionStateDisconnected);
        stopProbeTimer();
        notifyState(m_loginDelegate);
        break;
    case xmppStreamDidNotAuthenticateEvent:
        log->error("%s xmppStreamDidNotAuthenticateEvent", Q_FUNC_INFO);
        // The state left here is not the established one, so rejected credentials do not start a
        // reconnect.
        setConnectionState(RYPConnectionStateAuthenticationFailed);
        notifyState(m_loginDelegate);
        if (xmppConnection())
            xmppConnection()->disconnectWithDelegate(this);
        break;
    case xmppStreamDidReceiveIQEvent:
        // In XMPP an IQ of type set is a request from the other side, not an answer to one of
        // ours.
        if (params.value(RpcTypeKey).toString() != QLatin1String("set"))
            handleConnectionAnswer(params);
        break;
    case xmppStreamDidReceiveErrorEvent:
        handleStreamError(params);
        break;
    case xmppStreamDidNotResponseEvent:
        handleXmppStreamDidNotResponse(params);
        break;
    default:
        break;
    }
}

void RYPServerConnection::handleConnectionAnswer(const QVariantMap &params)
{
    PendingRequest pending;
    // The container forwards events to every service, so answers to other services' requests
    // arrive here too; an id not pending here is ignored.
    if (!takePendingRequest(params.value(RpcIdKey).toString(), &pending))
        return;
    QObject *delegate = receiverOf(pending);
    if (params.value(RpcTypeKey).toString() == QLatin1String("result")) {
        // A fault carries a struct, which reads as NO.
        const bool yes = params.value(RpcResultKey).toBool();
        switch (pending.type) {
        case LoginRequest:
            if (yes) {
                setConnectionState(RYPConnectionStateEstablished);
                // From now on a lost session may schedule one reconnect. The reconnecting flag is
                // read and cleared in one step below, even when no services are stored, so a later
                // login does not inherit it.
                m_shouldReconnect = true;
                notifyState(delegate);
                startProbeTimer();
                // The phone system forgot the services with the lost session; the client that
                // announced them may be long gone, so the agent announces them again.
                if (std::exchange(m_reconnecting, false) && !m_providedServices.isEmpty() && this->delegate())
                    setProvidedServices(m_providedServices, this->delegate());
            } else {
                SOASLLogger::shared()->debug("pendingLogin NO");
                fallBack(delegate);
            }
            break;
        // A negative answer still proves the stream works, so it is only reported and the session
        // stays established; an error answer, handled below, makes it fall back.
        case ProbeRequest:
            if (!yes)
                reportError(RYPConnectionErrorNetwork);
            break;
        // The stream is closed whatever the server answered to the logout.
        case LogoutRequest:
            closeDown(delegate);
            break;
        case ProvidedServicesRequest:
            if (!yes)
                fallBack(delegate);
            break;
        case 0:
            SOASLLogger::shared()->debug("Huh");
            break;
        default:
            break;
        }
        return;
    }
    // The answer is an error. The session state is corrected first, so the receiver hears the new
    // state before the error itself.
    switch (pending.type) {
    case LoginRequest:
    case ProbeRequest:
    case ProvidedServicesRequest:
        fallBack(delegate);
        break;
    case LogoutRequest:
        closeDown(delegate);
        break;
    default:
        break;
    }
    tellError(params, delegate);
}

void RYPServerConnection::handleStreamError(const QVariantMap &params)
{
    SOASLLogger::shared()->error("%s xmppStreamDidReceiveErrorEvent %@", Q_FUNC_INFO, params);
    int number = RYPConnectionErrorGeneric;
    const QVariant result = params.value(RpcResultKey);
    if (result.userType() == QMetaType::QVariantMap) {
        const QVariantMap error = result.toMap();
        // Codes from 38 to 61 inclusive count as network errors: 61 is reported as network, 62
        // stays generic.
        if (error.contains(RYPErrorCodeKey) && isNetworkErrorNumber(error.value(RYPErrorCodeKey).toLongLong()))
            number = RYPConnectionErrorNetwork;
    }
    PendingRequest pending;
    // A stream error need not belong to a request. Only with the id of a pending one does it
    // change the session state here; without it the error is just reported below.
    if (params.contains(RpcIdKey) && takePendingRequest(params.value(RpcIdKey).toString(), &pending)) {
        switch (pending.type) {
        case LoginRequest:
        case ProbeRequest:
        case ProvidedServicesRequest:
            fallBack(receiverOf(pending));
            break;
        case LogoutRequest:
            closeDown(pending.delegate);
            break;
        case 0:
            SOASLLogger::shared()->debug("Huh");
            break;
        default:
            break;
        }
    }
    reportError(number);
}

// A missing answer ends the session like an error does. For example, an unanswered probe on a
// stream still authenticated moves an established session to logged out; with automatic reconnect
// on, that arms the timer, which then sends just the login again.
void RYPServerConnection::handleXmppStreamDidNotResponse(const QVariantMap &params)
{
    SOASLLogger *log = SOASLLogger::shared();
    log->debug("Entering method %s", Q_FUNC_INFO);
    PendingRequest pending;
    if (!takePendingRequest(params.value(RpcIdKey).toString(), &pending)) {
        log->debug("Exiting method %s", Q_FUNC_INFO);
        return;
    }
    log->debug("pendingRequestType %d", pending.type);
    QObject *delegate = receiverOf(pending);
    const int linkState = xmppConnection() ? xmppConnection()->connectionState() : 0;
    switch (pending.type) {
    case LoginRequest:
    case ProbeRequest:
    case ProvidedServicesRequest:
        setConnectionState(
            linkState == XMPPLinkAuthenticated ? RYPConnectionStateLoggedOut : RYPConnectionStateDisconnected);
        notifyState(delegate);
        break;
    case LogoutRequest:
        // If the stream has closed meanwhile, the logout has reached its goal and only the
        // time-out is reported.
        if (m_connectionState != RYPConnectionStateDisconnected) {
            setConnectionState(RYPConnectionStateLoggedOut);
            stopProbeTimer();
            notifyState(delegate);
            if (xmppConnection())
                xmppConnection()->disconnectWithDelegate(this);
        }
        break;
    default:
        break;
    }
    // Sent after the state change, with the request number, such as 2 for a probe, so the receiver
    // can tell which request went unanswered.
    RYP_TELL(delegate, "rypServerServiceResponseTimedOut", (QVariantList { self(), qint64(pending.type) }));
    log->debug("Exiting method %s", Q_FUNC_INFO);
}
