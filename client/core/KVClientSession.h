#pragma once

#include "ConnectionManager.h"
#include "KVHUDController.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The application's life around its connection manager, without any window: settings
// defaults, the current manager and its replacement when the agent is lost, the debug
// switch, and the orderly end (log out first, then stop the agent). The tray application
// wraps it; tests drive it headless.
//
// Thread: main thread.
class KVClientSession : public QObject {
    Q_OBJECT
public:
    static constexpr int QuitDelayMs = 100;
    static constexpr const char *DebugLogFileName = "RYVClientDebugLog.txt";
    static const QString AgentLostText; // "Die Verbindung zu RYVAgent wurde unterbrochen"

    explicit KVClientSession(KVHUDFactory panels = {}, QObject *parent = nullptr);
    ~KVClientSession() override;

    // Registers the settings' defaults from the "defaults" resource; stored "Events" that
    // predate "MissedIncomingCallEvent" are dropped so the default list applies.
    static void setupUserDefaults();

    // Creates the first manager (binds to or starts the agent) and follows "KVRestartAgent".
    void start();
    ConnectionManager *connectionManager() const { return m_manager; }

    bool reconnectReceived() const { return m_reconnectReceived; }
    bool shouldTerminate() const { return m_shouldTerminate; }
    bool uninstall() const { return m_uninstall; }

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

Q_SIGNALS:
    void managerReplaced(ConnectionManager *manager);
    void connectionStateChanged(uint state);
    // A second loss of the agent before a login: the user must be told (modal alert).
    void alertRequested(const QString &text);
    void quitRequested();
    void uninstallRequested();

private:
    void createManager();
    void observeState(uint state);

    const KVHUDFactory m_panels;
    QPointer<ConnectionManager> m_manager;
    bool m_reconnectReceived = false;
    bool m_shouldTerminate = false;
    bool m_uninstall = false;
    int m_debugFd = -1;
    bool m_started = false;
};
