#pragma once

#include "KVRequests.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

class KVPhoneCall;
class KVScriptCommands;
class KVScriptRunner;
class KVScriptWatchdog;

// The event scripts: on every call-state change the handler RYPCommunicationCallService(from,
// given) of every script in the MonitorScripts folders runs with the call's data.
//
// notifyCommunicationCallScripts() takes what the scripts see from the call record on the
// main thread and returns at once; the scripts run on the host's one run thread, one run per
// state change, in the order the changes arrived, so a script sees a call's states in order
// and never two runs at once. Each script gets its time limit (setting "ScriptTimeLimit", in
// seconds) per top level and per handler call. The scripts' `client` commands are carried out
// on the main thread through commands(); the main thread never waits for the run thread.
class KVEventScriptHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char *TimeLimitSetting = "ScriptTimeLimit";
    static constexpr int DefaultTimeLimitSeconds = 10;

    // requests: the session the scripts' commands ask; not owned.
    explicit KVEventScriptHost(KVRequests *requests, QObject *parent = nullptr);
    ~KVEventScriptHost() override;

    KVScriptCommands *commands() const { return m_commands; }

    // The script files: every file ending in ".js" of every existing MonitorScripts folder,
    // the user's folder first, by name within a folder; also those the user cannot read, so
    // that the run says "error reading script at ..." instead of passing them over.
    static QStringList monitorScriptsInstalled();
    // The script files of one folder, by name (none when it does not exist).
    static QStringList scriptsInFolder(const QString &folder);

    // The handler's arguments for a call: the other party's number, and the record with
    // "connected" (0 ringing, 1 ringing and connected, 2 ended), "incoming" and
    // "RYPConnectionState" (the call's script form restricted to the ten keys scripts know).
    static QString fromNumber(const KVPhoneCall *call);
    static QVariantMap given(const KVPhoneCall *call);

    // Called by the manager after a call state was applied to its record (connectionState:
    // the manager's connection state then, written to the debug log).
    void notifyCommunicationCallScripts(KVPhoneCall *call, uint connectionState = 0);

Q_SIGNALS:
    // After each run (monotonic ns): when the state change came in, when the last handler returned.
    void runFinished(qint64 postedNs, qint64 finishedNs);

private:
    int timeLimitMs() const;

    KVScriptCommands *m_commands;
    std::unique_ptr<KVScriptWatchdog> m_watchdog;
    QThread m_thread;
    KVScriptRunner *m_runner;
};
