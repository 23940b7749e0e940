#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class KVCallScript;
class KVScriptCommands;
class KVScriptWatchdog;

// What one run needs, built on the main thread from the call record.
struct KVScriptRun {
    QString from;
    QVariantMap given;
    int timeLimitMs = 0;
    qint64 postedNs = 0; // monotonic, when the state change was handed over

    static qint64 monotonicNs(); // the clock of postedNs
};

// The run thread's side of the event scripts: the compiled-script cache and the runs. Lives
// on the host's run thread; everything here runs there, one run after the other in the order
// the state changes arrived.
class KVScriptRunner : public QObject {
    Q_OBJECT
public:
    static constexpr const char *HandlerName = "RYPCommunicationCallService";

    KVScriptRunner(KVScriptCommands *commands, KVScriptWatchdog *watchdog);
    ~KVScriptRunner() override;

    void run(const KVScriptRun &run);

Q_SIGNALS:
    // After each run: when it was handed over and when the last handler returned (monotonic ns).
    void runFinished(qint64 postedNs, qint64 finishedNs);

private:
    // The script files, listing a folder again only when its own modification time changed
    // (a file added, removed or renamed); most runs then only look at the folders' times.
    QStringList installedScripts();

    struct Listing {
        qint64 modifiedNs = -1; // -1: the folder does not exist
        qint64 listedNs = 0; // wall clock, when it was listed
        QStringList scripts;
    };
    QHash<QString, Listing> m_listings;

    struct Entry {
        std::shared_ptr<KVCallScript> script;
        qint64 modifiedNs; // the file's modification time when it was loaded
    };

    KVScriptCommands *m_commands;
    KVScriptWatchdog *m_watchdog;
    QHash<QString, Entry> m_compiledCallScripts;
};
