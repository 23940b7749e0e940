#include "KVScriptRunner.h"

#include "KVCallScript.h"
#include "KVEventScriptHost.h"

#include <QFileInfo>
#include <QSet>

#include <SOASLLogger.h>
#include <ctime>

namespace {
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

KVScriptRunner::KVScriptRunner(KVScriptCommands *commands, KVScriptWatchdog *watchdog)
    : m_commands(commands)
    , m_watchdog(watchdog)
{
}

KVScriptRunner::~KVScriptRunner() = default;

void KVScriptRunner::run(const KVScriptRun &run)
{
    SOASLLogger *log = SOASLLogger::shared();
    const QString handlerName = QLatin1String(HandlerName);
    const QStringList paths = KVEventScriptHost::monitorScriptsInstalled();
    QSet<QString> notSeen(m_compiledCallScripts.keyBegin(), m_compiledCallScripts.keyEnd());

    for (const QString &path : paths) {
        notSeen.remove(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        std::shared_ptr<KVCallScript> script;
        const auto cached = m_compiledCallScripts.constFind(path);
        if (cached != m_compiledCallScripts.constEnd() && modified <= cached->modified) {
            script = cached->script;
        } else {
            KVCallScript::Load status;
            std::unique_ptr<KVCallScript> loaded
                = KVCallScript::load(path, m_commands, m_watchdog, run.timeLimitMs, &status);
            if (status == KVCallScript::Load::Unreadable)
                log->notice("error reading script at %@", path);
            // A script that failed or lacks the handler is not cached: it is tried again next time.
            if (!loaded || !loaded->respondsToSubroutine(handlerName))
                continue;
            const bool changed = cached != m_compiledCallScripts.constEnd();
            log->debug(changed ? "Compiling changed script: %@" : "Compiling new script: %@", path);
            script = std::move(loaded);
            m_compiledCallScripts.insert(path, { script, modified });
        }
        script->callHandler(handlerName, run.from, run.given, m_watchdog, run.timeLimitMs);
    }

    if (!notSeen.isEmpty()) {
        QStringList removed(notSeen.begin(), notSeen.end());
        removed.sort();
        log->debug("removing scripts %@", removed);
        for (const QString &path : qAsConst(removed))
            m_compiledCallScripts.remove(path);
    }
    Q_EMIT runFinished(run.postedNs, monotonicNs());
}
