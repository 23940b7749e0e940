#pragma once

#include "ConnectionManager.h"
#include "KVHUDController.h"
#include "KVRequests.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// The one long-lived object the client's features hold: the application's life around its
// connection manager, without any window. It owns the current manager and replaces it when
// the agent is lost (nothing else keeps a manager), answers the features' typed requests, and
// carries the connection's and the calls' states as its own signals.
//
// A request made while not logged in waits in the session's queue: one login is started (at
// once, or as soon as the agent is bound), the request goes out when the login completes, and
// it is answered with an error in words when the login cannot start, is refused, or does not
// complete within the "RequestWaitSeconds" setting. Nothing here waits in a nested event loop.
//
// Thread: main thread.
class KVClientSession : public KVRequests {
    Q_OBJECT
public:
    static constexpr int QuitDelayMs = 100;
    static constexpr int DefaultRequestWaitSeconds = 60;
    static constexpr const char *DebugLogFileName = "RYVClientDebugLog.txt";

    explicit KVClientSession(KVHUDFactory panels = {}, QObject *parent = nullptr);
    ~KVClientSession() override;

    // "The connection to the agent was lost", in the user's language.
    static QString agentLostText();

    // Registers the settings' defaults from the "defaults" resource; stored "Events" that
    // predate "MissedIncomingCallEvent" are dropped so the default list applies.
    static void setupUserDefaults();

    // Creates the first manager (binds to or starts the agent).
    void start();
    // The current manager; replaced when the agent is lost. For the application's wiring and
    // tests only: features ask the session.
    ConnectionManager *connectionManager() const { return m_manager; }

    bool reconnectReceived() const { return m_reconnectReceived; }
    bool shouldTerminate() const { return m_shouldTerminate; }
    bool uninstall() const { return m_uninstall; }
    QString loginProblem() const { return m_manager ? m_manager->loginProblem() : QString(); }
    int pendingRequestCount() const { return m_pending.size(); }

    // Logs in now, or as soon as the agent is bound; a login under way is not repeated.
    void login();
    void logout();
    // The status menu's switch: log in when disconnected, otherwise log out.
    void toggleConnection();

    // The user quits: log out first when connected; quitRequested follows once the
    // connection is down.
    void terminate();
    // The user removes the application: log out first; uninstallRequested follows.
    void deinstall();
    // The application ends: release the agent (it shuts down).
    void shutdown();
    // Debug log on or off, for this program and the agent.
    void setupDebug(bool enabled);
    static QString debugLogPath();

    void restartAgent();

    // KVRequests
    uint connectionState() const override;
    QVariantList phoneIds() const override;
    void placeCall(const QString &number, const QString &phoneId, KVAnswerHandler done) override;
    void hangupCall(const QString &callId, KVAnswerHandler done) override;
    void requestCallState(const QString &callId, KVAnswerHandler done) override;
    void requestPhoneIds(KVAnswerHandler done) override;
    void requestCallIds(KVAnswerHandler done) override;
    void fetchList(KVServerList list, const KVListQuery &query, KVAnswerHandler done) override;
    void deleteListEntry(KVServerList list, const QString &entryId, KVAnswerHandler done) override;
    void moveListEntry(
        KVServerList list, const QString &entryId, const QString &destinationFolder, KVAnswerHandler done) override;
    void fetchFileUrl(KVServerList list, const QString &entryId, KVAnswerHandler done) override;
    void readRedirects(KVAnswerHandler done) override;
    void writeRedirects(const QByteArray &plist, KVAnswerHandler done) override;
    void sendFax(const QString &number, const QString &pdfPath, KVAnswerHandler done) override;
    void requestFaxState(const QString &faxId, KVAnswerHandler done) override;
    void showErrorMessage(const QString &text) override;

Q_SIGNALS:
    void managerReplaced(ConnectionManager *manager);
    // After every call state the manager handled (the event scripts run on it).
    void callStateHandled(KVPhoneCall *call);
    void loginProblemChanged();
    // A second loss of the agent before a login: the user must be told (modal alert).
    void alertRequested(const QString &text);
    void quitRequested();
    void uninstallRequested();

private:
    struct Pending {
        std::function<void()> send;
        KVAnswerHandler done;
    };

    void createManager();
    void observeState(uint state);
    // Runs `send` now when logged in, otherwise once the login completes; `done` hears why not.
    void whenConnected(std::function<void()> send, KVAnswerHandler done);
    void flushPending();
    void failPending(const QString &text);
    // Sends one request to the agent's server container with a delegate of its own.
    void sendRequest(const char *operation, const QVariantList &args, KVAnswerHandler done);
    int requestWaitMs() const;

    const KVHUDFactory m_panels;
    QPointer<ConnectionManager> m_manager;
    QList<Pending> m_pending;
    QTimer m_pendingTimer;
    bool m_loginWanted = false;
    bool m_reconnectReceived = false;
    bool m_shouldTerminate = false;
    bool m_uninstall = false;
    int m_debugFd = -1;
    bool m_started = false;
};
