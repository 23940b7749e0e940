#include "KVScriptRunner.h"

#include "KVCallScript.h"
#include "KVEventScriptHost.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <ctime>
#include <sys/stat.h>

namespace {
// The modification time in ns since the epoch (-1 when it cannot be read), without the
// local-time conversion QFileInfo::lastModified() makes on every call.
qint64 modificationNs(const QString &path, bool *isFolder = nullptr)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    if (isFolder)
        *isFolder = S_ISDIR(info.st_mode);
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

qint64 wallClockNs()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr qint64 ListingSettleNs = 2000000000; // 2 s
} // namespace

qint64 KVScriptRun::monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

KVScriptRunner::KVScriptRunner(KVScriptCommands *commands, KVScriptWatchdog *watchdog)
    : m_commands(commands)
    , m_watchdog(watchdog)
{
}

KVScriptRunner::~KVScriptRunner() = default;

QStringList KVScriptRunner::installedScripts()
{
    QStringList scripts;
    for (const QString &folder : Paths::monitorScriptsFolders()) {
        struct stat info { };
        const bool exists = ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        const qint64 modifiedNs = exists ? qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec : -1;
        Listing &listing = m_listings[folder];
        // File times advance in clock ticks of several ms: a file added in the same tick as
        // the listing leaves the folder's time unchanged, so a listing made within the settle
        // time of the folder's last change is not trusted.
        if (listing.modifiedNs != modifiedNs || !exists || listing.listedNs - modifiedNs < ListingSettleNs) {
            listing.modifiedNs = modifiedNs;
            listing.listedNs = wallClockNs();
            listing.scripts = exists ? KVEventScriptHost::scriptsInFolder(folder) : QStringList();
        }
        scripts += listing.scripts;
    }
    return scripts;
}

void KVScriptRunner::run(const KVScriptRun &run)
{
    SOASLLogger *log = SOASLLogger::shared();
    const QString handlerName = QLatin1String(HandlerName);
    const QStringList paths = installedScripts();
    QSet<QString> notSeen(m_compiledCallScripts.keyBegin(), m_compiledCallScripts.keyEnd());

    for (const QString &path : paths) {
        notSeen.remove(path);
        const qint64 modified = modificationNs(path);
        std::shared_ptr<KVCallScript> script;
        const auto cached = m_compiledCallScripts.constFind(path);
        if (cached != m_compiledCallScripts.constEnd() && modified <= cached->modifiedNs) {
            script = cached->script;
        } else {
            KVCallScript::Load status;
            std::unique_ptr<KVCallScript> loaded
                = KVCallScript::load(path, m_commands, m_watchdog, run.timeLimitMs, &status);
            if (status == KVCallScript::Load::Unreadable)
                log->error("error reading script at %@", path);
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
    Q_EMIT runFinished(run.postedNs, KVScriptRun::monotonicNs());
}
