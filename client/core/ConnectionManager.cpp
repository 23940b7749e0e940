#include "ConnectionManager.h"

#include "Invoke.h"
#include "KVFaxCall.h"
#include "KVKeychain.h"
#include "KVPhoneCall.h"
#include "KVReachability.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPerson.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <KContacts/Addressee>

namespace {

SOASLLogger *logger() { return SOASLLogger::shared(); }

const QString ConnectionResetService = QStringLiteral("ryp.v21.client.connection.reset");
const QString CallStateService = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString FaxStateService = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");

// Call-state names to their order in a call's life.
const QHash<QString, int> &callStateTransformer()
{
    static const QHash<QString, int> table { { QStringLiteral("REQUESTED"), 0 }, { QStringLiteral("PROCEEDING"), 1 },
        { QStringLiteral("INCOMING"), 2 }, { QStringLiteral("RINGBACK"), 3 }, { QStringLiteral("RINGING"), 4 },
        { QStringLiteral("CONNECTED"), 5 }, { QStringLiteral("HANGUP"), 6 } };
    return table;
}

const QStringList FailedFaxStates { QStringLiteral("NOFILE"), QStringLiteral("NOANSWER"), QStringLiteral("BUSY"),
    QStringLiteral("NOFAX"), QStringLiteral("FAILED") };

QVariant object(QObject *o) { return QVariant::fromValue<QObject *>(o); }

int envInterval(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A call-state value that must be text; numbers are accepted as their decimal form.
bool textValue(const QVariant &value, QString *out)
{
    if (!value.isValid() || value.isNull()) {
        *out = QString();
        return true;
    }
    switch (value.userType()) {
    case QMetaType::QString:
        *out = value.toString();
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *out = value.toString();
        return true;
    default:
        return false;
    }
}

// The panels' images (SVG, with the call windows' resources); null where those are not linked.
// Rendered once: every call shows the same direction and placeholder images.
QImage namedImage(const QString &name)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QImage(QStringLiteral(":/images/%1.svg").arg(name)));
    return it.value();
}

} // namespace

ConnectionManager::ConnectionManager(KVHUDFactory panels, QObject *parent)
    : QObject(parent)
    , m_panels(std::move(panels))
    , m_telephoneNumbering(ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode())
    , m_reconnectIntervalMs(envInterval("ORVANTI_RECONNECT_MS", ReconnectIntervalMs))
{
}

ConnectionManager::~ConnectionManager()
{
    if (RYVAgentBridge::delegate() == this)
        RYVAgentBridge::setDelegate(nullptr);
    for (KVHUDController *panel : qAsConst(m_HUDControllers)) {
        panel->setDelegate(nullptr);
        panel->close();
        panel->deleteLater();
    }
}

void ConnectionManager::start()
{
    replaceReachability();
    RYVAgentBridge::setDelegate(this);
    Settings &settings = Settings::client();
    if (RYVAgentBridge::isRYVAgentRunning()) {
        connectToAgent();
        if (settings.value(QStringLiteral("AutoLogin")).toBool()
            && !settings.value(QStringLiteral("SplashScreen")).toBool())
            login();
    } else {
        RYVAgentBridge::startRYVAgent();
    }
}

void ConnectionManager::replaceReachability()
{
    const QString host = Settings::client().value(QStringLiteral("ServerName")).toString();
    if (m_reachability && m_reachability->host() == host)
        return;
    delete m_reachability;
    m_reachability = new KVReachability(host, this);
}

bool ConnectionManager::isReconnectTimerRunning() const { return m_reconnectTimer && m_reconnectTimer->isActive(); }

QString ConnectionManager::uuid() const { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString ConnectionManager::accountName() const
{
    return Settings::client().value(QStringLiteral("UserName")).toString();
}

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

void ConnectionManager::connectToAgent()
{
    if (!RYVAgentBridge::isRYVAgentRunning())
        return;
    RYVAgentBridge::connectToRYVAgent();
    m_server = RYVAgentBridge::rypServer();
    m_client = RYVAgentBridge::rypClient();
    if (!m_server || !m_client) {
        logger()->error("%s the agent gave no service containers", Q_FUNC_INFO);
        return;
    }
    registerReceivers();
    m_connectedToAgent = true;
    Q_EMIT connectedToAgentChanged();
}

void ConnectionManager::registerReceivers()
{
    const QList<QPair<QString, QByteArray>> receivers { { ConnectionResetService, "connectionReset" },
        { CallStateService, "receivedCallState" }, { FaxStateService, "receivedFaxState" } };
    for (const auto &receiver : receivers) {
        auto *invocation = new RYVAgentInvocation(this, receiver.second, this);
        try {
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
    removeReceivers();
    m_server = nullptr;
    m_client = nullptr;
    RYVAgentBridge::disconnectFromRYVAgent();
    RYVAgentBridge::stopRYVAgent();
}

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
    QString message;
    switch (result.status) {
    case KVKeychain::Status::Ok:
        break;
    case KVKeychain::Status::NotFound:
        message = KVLocalizedString(
            QStringLiteral("WrongIdentificationEvent"), QStringLiteral("No password is stored for the account %1."));
        message = message.contains(QLatin1String("%1")) ? message.arg(user) : message;
        break;
    case KVKeychain::Status::Error:
        message = KVLocalizedString(
            QStringLiteral("KeychainError"), QStringLiteral("The password could not be read from the keychain (%1)."));
        message = message.contains(QLatin1String("%1")) ? message.arg(result.code) : message;
        logger()->error("passwordForUser: keychain %@", result.errorText);
        break;
    }
    return message;
}
} // namespace

QString ConnectionManager::passwordForUser(const QString &)
{
    QMutexLocker locker(&KVKeychain::lock());
    const QString user = accountName();
    if (user.isEmpty())
        return QLatin1String("");
    const KVKeychain::Result result = KVKeychain::readPassword(user);
    const QString message = passwordProblem(result, user);
    if (message.isEmpty()) {
        setLoginProblem(QString());
        return result.password;
    }
    logger()->error("%s: %@", Q_FUNC_INFO, message);
    setLoginProblem(message);
    showErrorMessage(message);
    return QString();
}

void ConnectionManager::login()
{
    if (m_connectionState != KVConnectionNone || m_loginStarting)
        return;
    replaceReachability();
    if (m_reachability && !m_reachability->isReachable()) {
        logger()->debug("%s host %@ not reachable", Q_FUNC_INFO, m_reachability->host());
        reconnect();
        return;
    }
    Settings &settings = Settings::client();
    const QString user = settings.value(QStringLiteral("UserName")).toString();
    const QString host = settings.value(QStringLiteral("ServerName")).toString();
    int port = settings.value(QStringLiteral("ServerPort")).toInt();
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
    m_loginStarting = true;
    const quint64 attempt = ++m_loginAttempt;
    KVKeychain::readPasswordAsync(
        user, this, [this, attempt, host, port, secure, user](const KVKeychain::Result &result) {
            if (attempt != m_loginAttempt)
                return;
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
            setConnectionState(KVConnectionConnecting);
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

void ConnectionManager::logout()
{
    if (m_connectionState != KVConnectionConnected)
        return;
    request("logoutWithDelegate", { object(this), false });
}

void ConnectionManager::reconnect()
{
    logger()->debug("%s", Q_FUNC_INFO);
    delete m_reconnectTimer;
    m_reconnectTimer = new QTimer(this);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        logger()->debug("%s reconnectFired", Q_FUNC_INFO);
        login();
    });
    m_reconnectTimer->start(m_reconnectIntervalMs);
}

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
        setConnectionState(KVConnectionNone);
        // The logout that ends an error episode was announced by the episode's message.
        if (!m_errorReceived && isEventActive(QStringLiteral("ConnectionDisconnectEvent")))
            showEventMessage(QStringLiteral("ConnectionDisconnectEvent"), QStringLiteral("icon-meldung-getrennt"));
        break;
    case RYPConnectionStateLoggingIn:
        setConnectionState(KVConnectionConnecting);
        break;
    case RYPConnectionStateEstablished: {
        m_errorReceived = false;
        delete m_reconnectTimer;
        m_reconnectTimer = nullptr;
        setLoginProblem(QString());
        setConnectionState(KVConnectionConnected);
        try {
            const QVariant services = m_client ? ipc::call(m_client, "providedServices") : QVariant();
            if (!services.toList().isEmpty() && m_server)
                ipc::call(m_server, "setProvidedServices", { services, object(this) });
        } catch (const ipc::RemoteError &e) {
            logger()->error("%s Exception: %@", Q_FUNC_INFO, QString::fromLocal8Bit(e.what()));
        }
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
        setConnectionState(KVConnectionNone);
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
    if (!m_errorReceived && m_connectionState != KVConnectionNone && m_connectionState != KVConnectionDisconnecting) {
        // A login that never got through lost nothing: say that the phone system was not reached.
        const bool neverConnected
            = m_connectionState == KVConnectionConnecting && textKey == QLatin1String("ConnectionNetworkError");
        const QString text = neverConnected ? KVLocalizedString(QStringLiteral("ConnectionNotReached"),
                                 QStringLiteral("The phone system could not be reached. Trying again…"))
                                            : KVLocalizedString(textKey, textKey);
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
        m_errorReceived = true;
    }
    Q_UNUSED(operation);
}

void ConnectionManager::rypServerConnectionErrorReceived(QObject *, int error)
{
    logger()->error("%s: Error: %d state: %d", Q_FUNC_INFO, error, m_connectionState);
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
    if (m_connectionState != KVConnectionConnected || !m_server) {
        if (sent)
            sent(false);
        return;
    }
    ipc::callAsync(m_server, method, args, [method, sent](const QVariant &result, const ipc::RemoteError *error) {
        if (error)
            logger()->error("%s Exception: %@", method, QString::fromLocal8Bit(error->what()));
        if (sent)
            sent(!error && result.toBool());
    });
}

void ConnectionManager::request(const char *method, QVariantList args) { send(method, args, {}); }

void ConnectionManager::getPhoneIds() { request("getPhoneIdsWithDelegate", { object(this) }); }
void ConnectionManager::getCallIds() { request("getCallIdsWithDelegate", { object(this) }); }
void ConnectionManager::getCallState(const QString &callId) { request("getCallState", { callId, object(this) }); }
void ConnectionManager::hangupCall(const QString &callId) { request("hangupCall", { callId, object(this) }); }
void ConnectionManager::getFaxState(const QString &faxId) { request("getFaxState", { faxId, object(this) }); }

void ConnectionManager::placeCall(const QString &number) { Q_EMIT callBackRequested(number); }

QString ConnectionManager::sendFaxTo(
    const QString &number, const QString &pdfPath, QObject *requester, std::function<void(bool sent)> sent)
{
    const QFileInfo info(pdfPath);
    if (!info.isFile() || !info.isReadable()) {
        logger()->error("Error getting file attributes %@", pdfPath);
        if (sent)
            sent(false);
        return QString();
    }
    auto *fax = KVFaxCall::faxCallWithId(uuid(), this);
    fax->faxFileSize = QString::number(info.size());
    fax->faxFile = info.absoluteFilePath();
    fax->faxFileName = info.fileName();
    fax->faxNumber = number;
    fax->digestName = QStringLiteral("SHA");
    fax->requester = requester;
    m_faxCalls.append(fax);
    Q_EMIT faxCallsChanged();
    const QPointer<KVFaxCall> record(fax);
    const QString faxId = fax->faxId;
    send("sendFax", { number, faxId, QLatin1String(""), fax->faxFileName, object(this) },
        [this, record, sent](bool wentOut) {
            if (!wentOut && record) {
                // Nothing will ever finish this fax: forget it rather than keep a record for ever.
                m_faxCalls.removeAll(record.data());
                record->deleteLater();
                Q_EMIT faxCallsChanged();
            }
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
    if (state.userType() != QMetaType::QVariantMap) {
        logger()->error("%s not a call state: %@", Q_FUNC_INFO, state);
        return;
    }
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
    const QString id = faxId.toString();
    if (id.isEmpty())
        return;
    KVFaxCall *match = nullptr;
    int matches = 0;
    for (KVFaxCall *fax : qAsConst(m_faxCalls)) {
        if (fax->faxId == id) {
            match = fax;
            ++matches;
        }
    }
    if (matches != 1)
        return;
    if (match->requester && ipc::respondsTo(match->requester, "rypServerFaxReceivedSendFax")) {
        try {
            ipc::call(match->requester, "rypServerFaxReceivedSendFax", { object(service), id });
        } catch (const ipc::RemoteError &e) {
            logger()->error("%s Exception: %@", Q_FUNC_INFO, QString::fromLocal8Bit(e.what()));
        }
    }
    if (!m_faxCalls.contains(match))
        return;
    if (!RYVAgentBridge::sendFaxFile(match->faxFile, id, match->digestName))
        logger()->error("%s the agent refused the upload of %@", Q_FUNC_INFO, match->faxFile);
}

void ConnectionManager::faxTransferFinished(const QVariant &status, const QVariant &jobId)
{
    logger()->debug("%s status %@(%d) id %@(%d)", Q_FUNC_INFO, status, status.toInt(), jobId, jobId.toInt());
    switch (status.toInt()) {
    case 0:
        if (isEventActive(QStringLiteral("FaxSuccessfulEvent")))
            showEventMessage(QStringLiteral("FaxSuccessfulEvent"), QStringLiteral("icon-meldung-fax-ok"));
        break;
    case 1:
        if (isEventActive(QStringLiteral("FaxUnsuccessfulEvent")))
            showEventMessage(QStringLiteral("FaxUnsuccessfulEvent"), QStringLiteral("icon-meldung-fehler"));
        break;
    default:
        break;
    }
}

void ConnectionManager::receivedFaxState(const QVariant &payload)
{
    logger()->debug("%s faxState: %@", Q_FUNC_INFO, payload);
    if (payload.userType() != QMetaType::QVariantMap)
        return;
    const QVariantMap state = payload.toMap();
    Q_EMIT faxStateReceived(state);
    const QString id = state.value(QStringLiteral("id")).toString();
    KVFaxCall *match = nullptr;
    int matches = 0;
    for (KVFaxCall *fax : qAsConst(m_faxCalls)) {
        if (fax->faxId == id) {
            match = fax;
            ++matches;
        }
    }
    if (matches != 1)
        return;
    const QString faxState = state.value(QStringLiteral("state")).toString();
    match->faxState = faxState;
    if (faxState == QLatin1String("SENT")) {
        showEventMessage(
            QStringLiteral("FaxSuccessfulEvent"), QStringLiteral("icon-meldung-fax-ok"), QString(), {}, false);
    } else if (FailedFaxStates.contains(faxState)) {
        showEventMessage(
            QStringLiteral("FaxUnsuccessfulEvent"), QStringLiteral("icon-meldung-fehler"), QString(), {}, false);
    } else {
        return;
    }
    match->finished = true;
    m_faxCalls.removeAll(match);
    match->deleteLater();
    Q_EMIT faxCallsChanged();
}

// --- call states ---------------------------------------------------------------------------

void ConnectionManager::receivedCallState(const QVariant &state)
{
    logger()->debug("%s CallState: %@", Q_FUNC_INFO, state);
    if (state.userType() != QMetaType::QVariantMap) {
        logger()->error("%s not a call state: %@", Q_FUNC_INFO, state);
        return;
    }
    handleCallState(state.toMap());
    // The lists refresh after every finished call, and calls end by notification.
    Q_EMIT phoneStateChanged(state.toMap());
}

void ConnectionManager::handleCallState(const QVariantMap &d)
{
    QString callId, stateName, timestampText;
    if (!textValue(d.value(QStringLiteral("id")), &callId) || callId.isEmpty()
        || !textValue(d.value(QStringLiteral("state")), &stateName)) {
        logger()->error("%s call state without a usable id or state: %@", Q_FUNC_INFO, d);
        return;
    }
    stateName = stateName.toUpper();
    const auto known = callStateTransformer().constFind(stateName);
    if (known == callStateTransformer().constEnd()) {
        logger()->error("%s unknown call state %@ for %@", Q_FUNC_INFO, stateName, callId);
        return;
    }
    QString callerNumber, callerName, calledNumber, calledName;
    if (!textValue(d.value(QStringLiteral("callerNumber")), &callerNumber)
        || !textValue(d.value(QStringLiteral("callerName")), &callerName)
        || !textValue(d.value(QStringLiteral("calledNumber")), &calledNumber)
        || !textValue(d.value(QStringLiteral("calledName")), &calledName)) {
        logger()->error("%s call state with values of the wrong type: %@", Q_FUNC_INFO, d);
        return;
    }
    QDateTime timestamp = d.value(QStringLiteral("timestamp")).toDateTime();
    if (!timestamp.isValid())
        timestamp = QDateTime::currentDateTime();

    KVPhoneCall *call = nullptr;
    for (KVPhoneCall *c : qAsConst(m_callStates)) {
        if (c->callId() == callId)
            call = c;
    }
    const bool isNew = !call;
    if (isNew) {
        call = KVPhoneCall::phoneCallWithId(callId, this);
        m_callStates.append(call);
        Q_EMIT callStatesChanged();
    }
    auto copyFields = [&] {
        call->setCallState(stateName);
        call->setTimestamp(timestamp);
        call->setCallerNumber(callerNumber.isNull() ? QLatin1String("") : callerNumber);
        call->setCallerName(callerName.isNull() ? QLatin1String("") : callerName);
        call->setCalledNumber(calledNumber.isNull() ? QLatin1String("") : calledNumber);
        call->setCalledName(calledName.isNull() ? QLatin1String("") : calledName);
    };
    // The first state of a call names its direction: the other party gets a placeholder
    // name and picture, a panel opens and the lookup looks for the real ones.
    auto startCall = [&](bool incoming) {
        copyFields();
        const QString unknownCaller = KVLocalizedString(QStringLiteral("UnknownCaller"), QStringLiteral("Unknown"));
        if (incoming && call->callerName().isEmpty())
            call->setCallerName(unknownCaller);
        if (!incoming && call->calledName().isEmpty())
            call->setCalledName(unknownCaller);
        call->setDirectionImage(
            namedImage(incoming ? QStringLiteral("icon-eingehend") : QStringLiteral("icon-ausgehend")));
        call->setUserImage(namedImage(QStringLiteral("UnknownCaller")));
        const QString event = incoming ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        call->setTitle(event);
        call->setIncoming(incoming);
        call->setRinging(true);
        if (isEventActive(event)) {
            startLookup(call, call->remoteNumber());
            openMonitor(call, false);
        }
    };
    switch (known.value()) {
    case 1: // PROCEEDING
    case 3: // RINGBACK
        if (isNew)
            startCall(false);
        break;
    case 2: // INCOMING
        if (isNew)
            startCall(true);
        break;
    case 4: // RINGING
        call->setCallState(stateName);
        break;
    case 5: { // CONNECTED
        const QString event
            = call->incoming() ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        if (shouldEventClose(event)) {
            if (KVHUDController *panel = m_HUDControllers.value(callId))
                panel->setShouldFadeWindow(true);
        }
        call->setCallState(stateName);
        call->setCallCount(0);
        break;
    }
    case 6: { // HANGUP
        call->setRinging(false);
        QString event;
        if (call->incoming() && call->callState() != QLatin1String("CONNECTED")) {
            call->setTitle(QStringLiteral("MissedCall"));
            event = QStringLiteral("MissedIncomingCallEvent");
        } else {
            event = call->incoming() ? QStringLiteral("IncomingCallEvent") : QStringLiteral("OutgoingCallEvent");
        }
        if (shouldEventClose(event)) {
            if (KVHUDController *panel = m_HUDControllers.value(callId))
                panel->setShouldFadeWindow(true);
        }
        call->setCallState(stateName);
        break;
    }
    default: // REQUESTED
        break;
    }
    Q_EMIT callStateHandled(call);
}

void ConnectionManager::startLookup(KVPhoneCall *call, const QString &number)
{
    if (number.isEmpty() || !m_telephoneNumbering)
        return;
    if (m_telephoneNumbering->startLookupForNumber(number, this, call, ZNTTelephoneNumbering::AddressBookLookup))
        ++m_pendingLookups[call];
}

void ConnectionManager::lookupCaller(KVPhoneCall *call)
{
    if (call && m_callStates.contains(call))
        startLookup(call, call->remoteNumber());
}

void ConnectionManager::numberLookupFoundResult(const QVariantMap &result, void *context)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, result, context] { numberLookupFoundResult(result, context); }, Qt::BlockingQueuedConnection);
        return;
    }
    auto *call = static_cast<KVPhoneCall *>(context);
    if (!m_pendingLookups.contains(call))
        return; // not a record of ours
    if (result.isEmpty())
        logger()->error("%s empty lookup result", Q_FUNC_INFO);
    else
        applyLookupResult(result, call);
    if (--m_pendingLookups[call] <= 0) {
        m_pendingLookups.remove(call);
        if (m_released.remove(call))
            call->deleteLater();
    }
}

void ConnectionManager::applyLookupResult(const QVariantMap &result, KVPhoneCall *call)
{
    const QVariantList matches = result.value(QStringLiteral("addressBookMatchesArray")).toList();
    if (!matches.isEmpty()) {
        const auto person = matches.first().value<KContacts::Addressee>();
        const bool hasName = !person.givenName().isEmpty() || !person.familyName().isEmpty();
        const QString name = hasName ? ZNTPerson::fullNameStartingFirst(person) : ZNTPerson::displayName(person);
        if (!name.isEmpty()) {
            if (call->incoming())
                call->setCallerName(name);
            else
                call->setCalledName(name);
        }
        if (!person.organization().isEmpty())
            call->setCompany(person.organization());
        if (!person.uid().isEmpty())
            call->setAddressBookUID(person.uid());
    }
    const QImage image = QImage::fromData(result.value(QStringLiteral("imageData")).toByteArray());
    if (!image.isNull())
        call->setUserImage(image);
    call->setTitle(call->title());
}

// --- panels and messages ---------------------------------------------------------------

QVariantMap ConnectionManager::eventSetting(const QString &eventName) const
{
    QVariantMap found;
    const QVariantList events = Settings::client().value(QStringLiteral("Events")).toList();
    for (const QVariant &entry : events) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("EventName")).toString() == eventName)
            found = map;
    }
    return found;
}

bool ConnectionManager::isEventActive(const QString &eventName) const
{
    return eventSetting(eventName).value(QStringLiteral("ShowEvent")).toBool();
}

bool ConnectionManager::shouldEventClose(const QString &eventName) const
{
    return eventSetting(eventName).value(QStringLiteral("AutomaticCloseEvent")).toBool();
}

void ConnectionManager::showEventMessage(const QString &eventName, const QString &image, const QString &textKey,
    const QStringList &arguments, bool consultShowEvent)
{
    if (consultShowEvent && !isEventActive(eventName))
        return;
    const QString key = textKey.isEmpty() ? eventName : textKey;
    QString text = KVLocalizedString(key, key);
    for (const QString &argument : arguments) {
        if (text.contains(QLatin1String("%1")))
            text = text.arg(argument);
    }
    openMessage({ { QStringLiteral("message"), text },
                    { QStringLiteral("titel"), KVLocalizedString(QStringLiteral("MessageTitel")) },
                    { QStringLiteral("image"), image } },
        shouldEventClose(eventName));
}

void ConnectionManager::showErrorMessage(const QString &text)
{
    if (!isEventActive(QStringLiteral("ErrorEvent")))
        return;
    openMessage({ { QStringLiteral("message"), text },
                    { QStringLiteral("titel"), KVLocalizedString(QStringLiteral("MessageTitel")) },
                    { QStringLiteral("image"), QStringLiteral("icon-meldung-fehler") } },
        shouldEventClose(QStringLiteral("ErrorEvent")));
}

void ConnectionManager::openMessage(const QVariantMap &message, bool shouldFade)
{
    logger()->info("%s %@", Q_FUNC_INFO, message.value(QStringLiteral("message")));
    if (!m_panels)
        return;
    KVHUDController *panel = m_panels(QLatin1String(KVHUDController::MessageLayout));
    if (!panel)
        return;
    const QString id = uuid();
    m_HUDControllers.insert(id, panel);
    panel->setDelegate(this);
    panel->setWindowId(id);
    panel->setMessage(message);
    panel->showWindow();
    if (shouldFade)
        panel->setShouldFadeWindow(true);
}

void ConnectionManager::openMonitor(KVPhoneCall *call, bool shouldFade)
{
    if (!m_panels)
        return;
    const QString id = call->callId();
    KVHUDController *panel = m_HUDControllers.value(id);
    quint64 previousCount = 0;
    if (!panel) {
        for (auto it = m_HUDControllers.begin(); it != m_HUDControllers.end(); ++it) {
            KVPhoneCall *shown = it.value()->phoneCall();
            if (shown && shown != call && shown->remoteNumber() == call->remoteNumber()) {
                panel = it.value();
                previousCount = shown->callCount();
                m_HUDControllers.erase(it);
                m_HUDControllers.insert(id, panel);
                releaseCall(shown);
                break;
            }
        }
    } else if (panel->phoneCall()) {
        previousCount = panel->phoneCall()->callCount();
    }
    if (!panel) {
        panel = m_panels(QLatin1String(KVHUDController::MonitorLayout));
        if (!panel)
            return;
        m_HUDControllers.insert(id, panel);
    }
    call->setCallCount(previousCount + 1);
    panel->setDelegate(this);
    panel->setWindowId(id);
    panel->setPhoneCall(call);
    panel->showWindow();
    if (shouldFade)
        panel->setShouldFadeWindow(true);
}

void ConnectionManager::releaseCall(KVPhoneCall *call)
{
    if (!m_callStates.removeAll(call))
        return;
    Q_EMIT callStatesChanged();
    // A lookup still working on the record keeps it until its result is handled.
    if (m_pendingLookups.contains(call))
        m_released.insert(call);
    else
        call->deleteLater();
}

void ConnectionManager::windowClosed(const QString &windowId)
{
    QTimer::singleShot(WindowRemovalDelayMs, this, [this, windowId] { removeWindow(windowId); });
}

void ConnectionManager::removeWindow(const QString &windowId)
{
    if (KVHUDController *panel = m_HUDControllers.take(windowId)) {
        panel->setDelegate(nullptr);
        if (panel->isVisible())
            panel->close();
        panel->deleteLater();
    }
    const QList<KVPhoneCall *> calls = m_callStates;
    for (KVPhoneCall *call : calls) {
        if (call->callId() == windowId)
            releaseCall(call);
    }
}
