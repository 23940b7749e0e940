/*
 * Turns a call-state change on the main thread into a run on a single script thread. The call's
 * data is copied into a KVScriptRun before anything is queued, so the script thread does not touch
 * the call record. The runner lives on that thread and gets its runs through the thread's event
 * queue, which keeps them in order. Shutdown depends on sequence: interrupt the running script,
 * end the event loop, then wait for the thread.
 */
#include "KVEventScriptHost.h"

#include "KVPhoneCall.h"
#include "KVScriptCommands.h"
#include "KVScriptRunner.h"
#include "KVScriptWatchdog.h"
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString ConnectedKey = QStringLiteral("connected");
const QString IncomingKey = QStringLiteral("incoming");
const QString ConnectionStateKey = QStringLiteral("RYPConnectionState");
const QString ConnectedState = QStringLiteral("CONNECTED");

enum Connected : int { RingingNotConnected = 0, RingingConnected = 1, Ended = 2 };
} // namespace

KVEventScriptHost::KVEventScriptHost(KVRequests *requests, QObject *parent)
    : QObject(parent)
    , m_commands(new KVScriptCommands(requests, this))
    , m_watchdog(std::make_unique<KVScriptWatchdog>())
    , m_runner(new KVScriptRunner(m_commands, m_watchdog.get()))
{
    m_thread.setObjectName(QStringLiteral("EventScripts"));
    // Qt moves only objects without a parent, so the runner gets none and is deleted through the
    // finished signal instead.
    m_runner->moveToThread(&m_thread);
    // The engines are made on the run thread and must go there too.
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    connect(m_runner, &KVScriptRunner::runFinished, this, &KVEventScriptHost::runFinished);
    m_thread.start();
}

KVEventScriptHost::~KVEventScriptHost()
{
    // A script still running (or waiting for a command) is stopped; runs not started are dropped.
    m_watchdog->interruptNow();
    m_thread.quit();
    // The runner's deferred delete is carried out as the thread finishes, so after this wait the
    // watchdog it points to can go. Destroying a QThread that still runs would abort the program.
    m_thread.wait();
}

QStringList KVEventScriptHost::scriptsInFolder(const QString &folder)
{
    QStringList scripts;
    // The letter case of the ending counts: "popup.js" is listed, "popup.JS" is not.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        { QStringLiteral("*.js") }, QDir::Files | QDir::CaseSensitive | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries)
        scripts << entry.absoluteFilePath();
    return scripts;
}

QStringList KVEventScriptHost::monitorScriptsInstalled()
{
    QStringList scripts;
    for (const QString &folder : Paths::monitorScriptsFolders())
        scripts += scriptsInFolder(folder);
    return scripts;
}

QString KVEventScriptHost::fromNumber(const KVPhoneCall *call)
{
    return call->incoming() ? call->callerNumber() : call->calledNumber();
}

QVariantMap KVEventScriptHost::given(const KVPhoneCall *call)
{
    static const QStringList scriptKeys { KVPhoneCallCallIdKey, KVPhoneCallCallStateKey, KVPhoneCallTimestampKey,
        KVPhoneCallCallerNumberKey, KVPhoneCallCallerNameKey, KVPhoneCallCalledNumberKey, KVPhoneCallCalledNameKey,
        KVPhoneCallCompanyKey, KVPhoneCallIncomingKey, KVPhoneCallRingingKey };
    const QVariantMap full = call->dictionaryRepresentation();
    QVariantMap state;
    for (const QString &key : scriptKeys) {
        // A key the record lacks stays absent instead of becoming an empty entry.
        const auto it = full.constFind(key);
        if (it != full.constEnd())
            state.insert(key, it.value());
    }
    // From the record itself: the state dictionary ends early when a name is absent, and that
    // must not make a ringing call look ended.
    const int connected = !call->ringing()    ? Ended
        : call->callState() == ConnectedState ? RingingConnected
                                              : RingingNotConnected;
    // ringing() decides first: once it is false, "connected" is 2 whatever the state text says.
    // While it is true, the state "CONNECTED" gives 1 and any other state 0.
    return { { ConnectedKey, connected }, { IncomingKey, call->incoming() }, { ConnectionStateKey, state } };
}

int KVEventScriptHost::timeLimitMs() const
{
    bool ok = false;
    // A setting of 2.5 gives 2500 ms. A missing, non-numeric, zero or negative one gives the
    // default of 10000 ms. The cap of one day, 86400000 ms, keeps the conversion to int from
    // overflowing.
    const double seconds = Settings::client().value(QLatin1String(TimeLimitSetting)).toDouble(&ok);
    return ok && seconds > 0 ? int(qMin(seconds, 24.0 * 3600) * 1000) : DefaultTimeLimitSeconds * 1000;
}

void KVEventScriptHost::notifyCommunicationCallScripts(KVPhoneCall *call, uint connectionState)
{
    if (!call)
        return;
    // Taken now, by value: the record may have moved on to its next state by the time the run
    // starts.
    KVScriptRun run { fromNumber(call), given(call), timeLimitMs(), KVScriptRun::monotonicNs() };
    SOASLLogger::shared()->debug(
        "%s %@ %@ (connection state %@)", Q_FUNC_INFO, call->callId(), call->callState(), connectionState);
    KVScriptRunner *runner = m_runner;
    // With the runner as context the lambda executes on its thread, and is dropped if the runner
    // is deleted first. The local pointer avoids capturing the host.
    QMetaObject::invokeMethod(
        runner, [runner, run] { runner->run(run); }, Qt::QueuedConnection);
}
