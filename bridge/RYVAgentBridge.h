#pragma once

// The vocabulary's record keys and values, re-exported for programs that talk to the agent
// without linking the protocol library.
#include "RYPVocabulary.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace ipc {
class Connection;
}

// How a local program finds, starts, stops and connects to the user's agent RYVAgent, and
// hears when it becomes ready, shuts down or dies. Class-level operations only; the state
// (one connection, one delegate, one watchdog) is process-wide.
//
// The delegate (not owned) becomes this process's root object on the agent connection, so
// the agent can call it back (ping, autoConnect, faxTransferFinished, ...). It may offer,
// as Q_INVOKABLEs: QString userName(), void agentIsReady(), void agentTerminated(),
// void agentDied(). Local notifications "RYVAgentIsReady", "RYVAgentShutDown" and
// "RYVAgentDied" go through NotificationCenter::defaultCenter().
//
// Thread: main thread only. Blocking calls (the forwarding operations) serve incoming
// calls while they wait and time out after the connection's reply time-out.
class RYVAgentBridge {
public:
    static constexpr const char *AgentProcessName = "RYVAgent";
    static constexpr const char *AgentBundleIdentifier = "com.orvanti.pro.RYVAgent";
    static constexpr int WatchDogIntervalMs = 30 * 1000;
    static constexpr int ConnectionTimeoutMs = 60 * 1000;

    static void setDelegate(QObject *delegate);
    static QObject *delegate();

    // The agent executable: $ORVANTI_AGENT_PATH when set, else next to the running program,
    // else in $ORVANTI_BUILD_BIN (a build tree), else in the folder programs are installed to.
    // Found once and kept; empty when not found (searched again next time).
    static QString agentBundle();
    static bool isRYVAgentInstalled();
    // An agent of this user runs in this login session (same runtime folder, so the same
    // socket); zombies do not count.
    static bool isRYVAgentRunning();
    // A process whose kernel command name is exactly "RYVAgent" runs with the effective uid
    // of that account. False for an unknown account.
    static bool isRYVAgentRunningForName(const QString &userName);
    // Launches the agent detached unless one runs and arms a one-shot wait for its readiness.
    // True even when the launch fails (the launch is not awaited).
    static bool startRYVAgent();
    // The same for a caller that has just found no agent running.
    static bool launchRYVAgent();
    // Knocks at the user's on-demand launch socket so the user's client starts its agent.
    static bool startRYVAgentForName(const QString &userName);
    // Broadcasts "RYVAgentShutDown" to the session.
    static void stopRYVAgent();

    static bool connectToRYVAgent();
    static void disconnectFromRYVAgent();

    // The agent's root object, connecting on demand; null when the agent cannot be reached.
    static QObject *ryvProxy();
    static ipc::Connection *ryvConnection();
    static bool isWatchDogRunning();
    // A start request is waiting for the agent's "RYVAgentIsReady".
    static bool isWaitingForReadiness();
    static QObject *rypServer();
    static QObject *rypClient();
    static bool sendFaxFile(const QString &path, const QString &faxId, const QString &digestName);
    static bool connectToRPCServer();
    static void postFaxStatus(const QVariant &status, const QVariant &jobId);
    static void setDebugLogging(bool enabled);

    // One watchdog pass over the other connections of this process.
    static void watchDogFired();
    // The watchdog interval in ms; ORVANTI_BRIDGE_WATCHDOG_MS sets it for tests.
    static int watchDogInterval();
    static void setWatchDogInterval(int ms);

    // Handlers of the broadcasts and of the agent connection's death.
    static void _RYVAgentIsReady();
    static void _RYVAgentTerminated();
    static void connectionDidDie();

    // The platform part: process list and launching (RYVAgentBridge_linux.cpp).
    static bool processRunning(uint uid, const QString &runtimeFolder);
    static bool launchDetached(const QString &program);
    static bool knockAtLaunchSocket(const QString &path);
};
