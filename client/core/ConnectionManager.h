#pragma once

#include "KVHUDController.h"
#include "KVKeychain.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class KVCallStates;
class KVFaxCall;
class KVFaxTracker;
class KVPanelController;
class KVPhoneCall;
class KVReachability;
class QTimer;
class RYVAgentInvocation;
class ZNTCallerLookup;
class ZNTTelephoneNumbering;

// The client's one gateway to the phone system: binds to the user's agent through the
// bridge, logs in with the account settings and the keychain's password, keeps the
// connection state that the status menu and windows observe, recovers from errors with a
// reconnect timer, and forwards every request of windows and scripts to the agent's server
// container. Call states, faxes and panels it hands to KVCallStates, KVFaxTracker and
// KVPanelController.
//
// It is the bridge's delegate and the root object this process offers the agent, so the
// agent calls its invokables (ping, autoConnect, faxTransferFinished, error reports) and
// its requests' answers (rypServer…Received…). Forwarding operations have the names and
// parameters of the agent's server container and answer whether the request was sent.
//
// Features never hold it: they ask the session (KVClientSession), which owns the manager and
// replaces it when the agent is lost. Requests go out with ipc::callAsync; the agent's own
// calls into the client (answers, reports) may run a nested event loop, as the protocol needs.
//
// Thread: main thread only.
class ConnectionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(QVariantList phoneIDs READ phoneIDs NOTIFY phoneIDsChanged)
    Q_PROPERTY(bool connectedToAgent READ connectedToAgent NOTIFY connectedToAgentChanged)
    // Why a login cannot start (missing account, keychain refused), empty otherwise.
    Q_PROPERTY(QString loginProblem READ loginProblem NOTIFY loginProblemChanged)

public:
    enum State : uint {
        KVConnectionNone = 0,
        KVConnectionConnecting = 1,
        KVConnectionConnected = 2,
        KVConnectionDisconnecting = 3,
    };
    Q_ENUM(State)

    // The server connection's states as the agent reports them.
    enum ServerState : uint {
        RYPConnectionStateDisconnected = 0,
        RYPConnectionStateAuthenticated = 1,
        RYPConnectionStateLoggedOut = 2,
        RYPConnectionStateLoggingIn = 3,
        RYPConnectionStateEstablished = 4,
        RYPConnectionStateLoggingOut = 5,
        RYPConnectionStateAuthenticationFailed = 6,
    };

    static constexpr int DefaultServerPort = 5222;
    static constexpr int ReconnectIntervalMs = 30 * 1000;
    static constexpr const char *UniqueId = "123456"; // the manager's id for scripts

    // panels: makes the call and message panels; may be empty (no panels are shown).
    explicit ConnectionManager(KVHUDFactory panels = {}, QObject *parent = nullptr);
    ~ConnectionManager() override;

    // The first steps of creation that talk to the agent (bind or start it); separate from
    // the constructor so that the owner can observe the manager first.
    void start();

    uint connectionState() const { return m_connectionState; }
    QVariantList phoneIDs() const { return m_phoneIDs; }
    bool connectedToAgent() const { return m_connectedToAgent; }
    bool errorReceived() const { return m_errorReceived; }
    bool isReconnectTimerRunning() const;
    QString loginProblem() const { return m_loginProblem; }
    ZNTTelephoneNumbering *telephoneNumbering() const { return m_telephoneNumbering.get(); }
    // Caller lookups with this numbering (address books first, then online directories).
    ZNTCallerLookup *callerLookup() const { return m_callerLookup.get(); }
    QList<KVPhoneCall *> callStates() const;
    QList<KVFaxCall *> faxCalls() const;
    QHash<QString, KVHUDController *> HUDControllers() const;
    KVPanelController *panelController() const { return m_panelController; }
    QObject *server() const { return m_server; }
    QObject *client() const { return m_client; }

    // Tests shorten the fixed interval (ORVANTI_RECONNECT_MS too).
    void setReconnectInterval(int ms) { m_reconnectIntervalMs = ms; }

    Q_INVOKABLE void connectToAgent();
    Q_INVOKABLE void disconnectFromAgent();
    // Starts a login: reads the password from the keyring without waiting, then asks the agent.
    // Does nothing while one is starting or under way.
    Q_INVOKABLE void login();
    bool isLoginStarting() const { return m_loginStarting; }
    Q_INVOKABLE void logout();
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE bool autoConnect();
    // Sends `method` with `args` to the agent's server container without waiting; `sent` hears
    // whether it went out (false when not logged in, not bound, or the agent refused it).
    void send(const char *method, const QVariantList &args, std::function<void(bool sent)> sent);
    void setPhoneIDs(const QVariantList &phoneIds);
    Q_INVOKABLE QString uuid() const;

    // Bridge delegate and agent-facing operations.
    Q_INVOKABLE bool ping() { return true; }
    // The "UserName" setting: the phone-system account (not the login the bridge names sockets after).
    QString accountName() const;
    Q_INVOKABLE void agentIsReady();
    Q_INVOKABLE void agentTerminated();
    Q_INVOKABLE void agentDied();
    Q_INVOKABLE void faxTransferFinished(const QVariant &status, const QVariant &jobId);

    // Events and messages.
    bool isEventActive(const QString &eventName) const;
    bool shouldEventClose(const QString &eventName) const;
    void openMessage(const QVariantMap &message, bool shouldFade);
    Q_INVOKABLE void showErrorMessage(const QString &text);
    // A message for an event: its localised text (or that of textKey), title and image.
    void showEventMessage(const QString &eventName, const QString &image, const QString &textKey = QString(),
        const QStringList &arguments = {}, bool consultShowEvent = true);

    // Requests whose answers come back to the manager.
    Q_INVOKABLE void getPhoneIds();
    Q_INVOKABLE void getCallIds();
    Q_INVOKABLE void getCallState(const QString &callId);
    Q_INVOKABLE void hangupCall(const QString &callId);
    Q_INVOKABLE void getFaxState(const QString &faxId);
    // The panels' "Call Back": the session places the call (logging in first when needed).
    Q_INVOKABLE void placeCall(const QString &number);
    // Answers the new fax's id; empty when the file cannot be read. Only while connected; `sent`
    // hears whether the request went out. The requester (not owned) hears
    // rypServerFaxReceivedSendFax(service, faxId) once the phone system accepted it.
    QString sendFaxTo(const QString &number, const QString &pdfPath, QObject *requester = nullptr,
        std::function<void(bool sent)> sent = {});

    // Answers of the manager's own requests (called by the agent).
    Q_INVOKABLE void rypServerCallReceivedPhoneIds(QObject *service, const QVariant &phoneIds);
    Q_INVOKABLE void rypServerCallReceivedCallIds(QObject *service, const QVariant &callIds);
    Q_INVOKABLE void rypServerCallReceivedCallState(QObject *service, const QVariant &state);
    Q_INVOKABLE void rypServerCallReceivedPlaceCall(QObject *service, const QVariant &callId);
    Q_INVOKABLE void rypServerCallReceivedHangupCall(QObject *service, const QVariant &result);
    Q_INVOKABLE void rypServerFaxReceivedFaxState(QObject *service, const QVariant &state);
    Q_INVOKABLE void rypServerFaxReceivedSendFax(QObject *service, const QVariant &faxId);

    // Connection and service reports.
    Q_INVOKABLE void rypServerConnectionConnectionStateChanged(QObject *connection, uint state);
    Q_INVOKABLE void rypServerConnectionErrorReceived(QObject *connection, int error);
    Q_INVOKABLE void rypServerServiceResponseTimedOut(QObject *service, qint64 requestType);
    Q_INVOKABLE void rypServerServiceReceivedError(QObject *service, const QVariant &error);

    // Notification receivers.
    Q_INVOKABLE void connectionReset(const QVariant &payload);
    Q_INVOKABLE void receivedCallState(const QVariant &state);
    Q_INVOKABLE void receivedFaxState(const QVariant &state);
    void handleCallState(const QVariantMap &state);

    // Panels ask for a new lookup of their call (after adding a card).
    void lookupCaller(KVPhoneCall *call);

Q_SIGNALS:
    void connectionStateChanged(uint state);
    void phoneIDsChanged();
    void connectedToAgentChanged();
    void loginProblemChanged();
    // After every call state (the event scripts run on it).
    void callStateHandled(KVPhoneCall *call);
    void faxStateReceived(const QVariantMap &state);
    void callStatesChanged();
    void faxCallsChanged();
    // "KVRestartAgent": the agent ended or died without our release; the session replaces
    // this manager.
    void agentLost();
    // "CMPhoneStateChanged": a call state arrived (the lists refresh after finished calls).
    void phoneStateChanged(const QVariantMap &state);
    // The phone system refused the login (wrong password): waiting requests fail with `text`.
    void loginFailed(const QString &text);
    // A panel's "Call Back".
    void callBackRequested(const QString &number);

private:
    void setConnectionState(uint state);
    // The password of the account, read without waiting; a read begun by prefetchPassword is
    // used (once) rather than asking the keyring again.
    void withPassword(const QString &user, std::function<void(const KVKeychain::Result &)> use);
    void prefetchPassword();
    void usePrefetched(const std::function<void(const KVKeychain::Result &)> &use);
    void setLoginProblem(const QString &problem);
    void handleError(const char *operation, const QString &textKey, bool viaShowErrorMessage);
    void request(const char *method, QVariantList args);
    void registerReceivers();
    void removeReceivers();
    void replaceReachability();

    uint m_connectionState = KVConnectionNone;
    QPointer<QObject> m_server;
    QPointer<QObject> m_client;
    QVariantList m_phoneIDs;
    std::unique_ptr<ZNTTelephoneNumbering> m_telephoneNumbering;
    // Destroyed before the numbering: it waits for running lookups, which use the rules.
    std::unique_ptr<ZNTCallerLookup> m_callerLookup;
    KVPanelController *const m_panelController;
    KVCallStates *const m_calls;
    KVFaxTracker *const m_faxes;
    bool m_errorReceived = false;
    QTimer *m_reconnectTimer = nullptr;
    bool m_connectedToAgent = false;
    bool m_releasedAgent = false;
    KVReachability *m_reachability = nullptr;
    QList<RYVAgentInvocation *> m_invocations;
    QString m_loginProblem;
    int m_reconnectIntervalMs = ReconnectIntervalMs;
    bool m_loginStarting = false; // the password is being read
    bool m_prefetching = false;
    QString m_prefetchedUser;
    std::optional<KVKeychain::Result> m_prefetched;
    std::function<void(const KVKeychain::Result &)> m_afterPrefetch;
    quint64 m_loginAttempt = 0;
};
