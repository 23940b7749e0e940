/*
 * Finds applications by reading /proc and desktop entries directly. An identifier is first looked
 * up as a desktop entry, whose Exec line gives the program name; processes are then matched by
 * executable name against either that program or the identifier itself. Name lookup, the running
 * check and quitting all build on this one search, while the installed check uses the entry or
 * PATH and needs no process. No state is kept between calls, so each call reads the file system
 * afresh and its answer may be outdated as soon as it returns.
 */
#include "ZNTString.h"
#include "ZNTWorkspace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long quitting waits for the applications to end, and how often it looks.
constexpr int QuitWaitMs = 10000;
constexpr int QuitPollMs = 200;

struct DesktopEntry {
    QString id;
    QString path;
    QHash<QString, QString> keys; // of the [Desktop Entry] group, unlocalised keys only
};

// Makes both spellings of an id equal: "org.gnome.Calculator.desktop" loses its last 8 characters
// and becomes "org.gnome.Calculator". The bare ".desktop" becomes empty, which findDesktopEntry
// refuses.
QString desktopId(const QString &bundleIdentifier)
{
    QString id = bundleIdentifier;
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

bool parseDesktopEntry(const QString &path, DesktopEntry *entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    // Entries are small; a runaway file is cut rather than read whole.
    const QByteArray content = file.read(1 << 20);
    for (const QByteArray &rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for desktop actions, have Name and Exec keys of their
            // own; without this switch they could be mistaken for the application's.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Only the first "=" separates, so "Exec=app --mode=1" keeps "app --mode=1" as its value.
        // A line that starts with "=" has no key and is dropped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Localised keys such as "Name[de]" are left out, and the first of several equal keys
        // wins.
        if (!key.contains(QLatin1Char('[')) && !entry->keys.contains(key))
            entry->keys.insert(key, line.mid(eq + 1).trimmed());
    }
    entry->path = path;
    // An entry without a Type counts as an application; links and directories are turned down.
    return entry->keys.value(QStringLiteral("Type"), QStringLiteral("Application")) == QLatin1String("Application");
}

// A desktop entry id maps to a file below applications/ in which "-" may stand for "/".
bool findDesktopEntry(const QString &bundleIdentifier, DesktopEntry *entry)
{
    const QString id = desktopId(bundleIdentifier);
    // The id becomes part of a path below, so one like "../x" is refused before any path is built.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return false;
    QStringList candidates { id + QStringLiteral(".desktop") };
    // Each candidate turns a single dash into a slash: "a-b-c" gives "a-b-c", "a/b-c" and "a-b/c",
    // but not "a/b/c". The plain file name is tried first.
    for (int dash = id.indexOf(QLatin1Char('-')); dash > 0; dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
        QString nested = id;
        nested[dash] = QLatin1Char('/');
        candidates.append(nested + QStringLiteral(".desktop"));
    }
    for (const QString &folder : ZNTWorkspace::applicationFolders()) {
        for (const QString &candidate : candidates) {
            const QString path = folder + QLatin1Char('/') + candidate;
            if (QFileInfo(path).isFile()) {
                entry->id = id;
                // The first file found decides, even if it cannot be parsed or is no application.
                // An entry in an earlier folder thus hides one with the same id in a later folder.
                return parseDesktopEntry(path, entry);
            }
        }
    }
    return false;
}

// The program of an Exec line: its first word, quotes removed.
QString execProgram(const QString &exec)
{
    QString program;
    bool quoted = false;
    // For example, "/opt/My App/run" in quotes followed by %U gives /opt/My App/run: the space
    // inside the quotes is kept and the one after them ends the word. A backslash escapes the next
    // character only inside quotes. Leading spaces are skipped because the program is still empty.
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('\\') && quoted && i + 1 < exec.size()) {
            program.append(exec.at(++i));
        } else if (c.isSpace() && !quoted) {
            if (!program.isEmpty())
                break;
        } else {
            program.append(c);
        }
    }
    return program;
}

QString execName(const DesktopEntry &entry)
{
    QString program = execProgram(entry.keys.value(QStringLiteral("Exec")));
    if (program.isEmpty())
        program = entry.keys.value(QStringLiteral("TryExec"));
    // Only the file name is kept, since processes are compared by name and Exec may hold either a
    // full path or a bare command.
    return QFileInfo(program).fileName();
}

QString readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/").arg(pid) + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.read(4096)) : QString();
}

bool isZombie(qint64 pid)
{
    // "pid (comm) S ...": the state follows the last ")" since comm may contain any text.
    const QString stat = readProcFile(pid, "stat");
    const int close = stat.lastIndexOf(QLatin1Char(')'));
    // In "12 (a) b) S 1" the last ")" is followed by a space and then the state, hence the offset
    // of 2. A missing or short text also counts as a zombie, so a process that ends while it is
    // being examined is treated as gone.
    return close < 0 || close + 2 >= stat.size() || stat.at(close + 2) == QLatin1Char('Z')
        || stat.at(close + 2) == QLatin1Char('X');
}

// The executable's file name, or the kernel's command name when the link is unreadable.
QString executableName(qint64 pid, QString *path = nullptr)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (exe.isEmpty())
        return readProcFile(pid, "comm").trimmed();
    // A replaced executable reads "<path> (deleted)".
    const QString clean = exe.endsWith(QLatin1String(" (deleted)")) ? exe.chopped(10) : exe;
    if (path)
        *path = clean;
    return QFileInfo(clean).fileName();
}

bool matches(
    const ZNTWorkspace::RunningApplication &app, const QString &bundleIdentifier, const QString &desktopExecName)
{
    // The comparison is exact and case-sensitive. An empty program name means that no usable entry
    // was found and must not take part.
    return app.executableName == bundleIdentifier
        || (!desktopExecName.isEmpty() && app.executableName == desktopExecName);
}

void pause(int ms)
{
    // Keep the caller's events flowing when it has an event loop on this thread.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The nested loop lets other slots run during the wait, so code called from here may be
        // re-entered; callers should hold their own copies of what they need afterwards.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ulong(ms));
    }
}

} // namespace

namespace ZNTWorkspace {

QStringList applicationFolders()
{
    QStringList folders;
    QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // A relative path is ignored in both variables. The user's folder comes first, which gives its
    // entries precedence in findDesktopEntry.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(QDir::cleanPath(dataHome) + QStringLiteral("/applications"));
    QString dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    }
    // Cleaning the paths first lets "/usr/share/" and "/usr/share" count as the same folder; the
    // earlier position is kept.
    folders.removeDuplicates();
    return folders;
}

QList<RunningApplication> runningApplications()
{
    QList<RunningApplication> apps;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Skips the entries of /proc that are not processes, whose names are not numbers.
        if (!ok || pid <= 0)
            continue;
        // The keyword "struct" is required because a function of the same name hides the type. A
        // failing call usually means that the process ended after the listing was made.
        struct stat st;
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0 || st.st_uid != me)
            continue;
        if (isZombie(pid))
            continue;
        RunningApplication app;
        app.pid = pid;
        app.executableName = executableName(pid, &app.executablePath);
        if (!app.executableName.isEmpty())
            apps.append(app);
    }
    return apps;
}

QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier)
{
    QList<RunningApplication> found;
    if (bundleIdentifier.isEmpty())
        return found;
    DesktopEntry entry;
    // Resolved once, before the loop, so the desktop files are not searched again for each
    // process.
    const QString desktopExec = findDesktopEntry(bundleIdentifier, &entry) ? execName(entry) : QString();
    for (const RunningApplication &app : runningApplications()) {
        if (matches(app, bundleIdentifier, desktopExec))
            found.append(app);
    }
    return found;
}

bool isAppRunningWithBundleIdentifier(const QString &bundleIdentifier)
{
    return !runningApplicationsWithBundleIdentifier(bundleIdentifier).isEmpty();
}

QString nameForRunningApplicationWithBundleIdentifier(const QString &bundleIdentifier)
{
    const QList<RunningApplication> apps = runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (apps.isEmpty())
        return QString();
    DesktopEntry entry;
    if (findDesktopEntry(bundleIdentifier, &entry)) {
        const QString name = entry.keys.value(QStringLiteral("Name"));
        if (!name.isEmpty())
            return name;
    }
    return apps.first().executableName;
}

bool quitAppWithBundleIdentifier(const QString &bundleIdentifier)
{
    const qint64 self = ::getpid();
    QList<RunningApplication> apps = runningApplicationsWithBundleIdentifier(bundleIdentifier);
    // Must come before any signal is sent. If the caller was the only match, the list is now empty
    // and the result is false.
    apps.erase(std::remove_if(apps.begin(), apps.end(), [self](const RunningApplication &a) { return a.pid == self; }),
        apps.end());
    if (apps.isEmpty())
        return false;
    for (const RunningApplication &app : apps)
        ::kill(pid_t(app.pid), SIGTERM);
    // The deadline is tested after each scan, so the processes are looked at once more after it
    // expires. Only those signalled above are watched; instances started later do not count.
    const QDeadlineTimer deadline(QuitWaitMs);
    for (;;) {
        bool anyLeft = false;
        for (const RunningApplication &app : apps) {
            // The same pid still running the same program (not a recycled pid).
            if (::kill(pid_t(app.pid), 0) == 0 && !isZombie(app.pid) && executableName(app.pid) == app.executableName) {
                anyLeft = true;
                break;
            }
        }
        if (!anyLeft)
            return true;
        if (deadline.hasExpired())
            return false;
        pause(QuitPollMs);
    }
}

bool isAppInstalledWithBundleIdentifier(
    const QString &bundleIdentifier, const QString &minVersion, const QString &maxVersion)
{
    if (bundleIdentifier.isEmpty())
        return false;
    DesktopEntry entry;
    const bool hasEntry = findDesktopEntry(bundleIdentifier, &entry);
    if (!hasEntry) {
        // A name with a slash would be taken as a path rather than searched for on PATH.
        const bool onPath = !bundleIdentifier.contains(QLatin1Char('/'))
            && !QStandardPaths::findExecutable(bundleIdentifier).isEmpty();
        if (!onPath)
            return false;
    }
    if (minVersion.isNull() && maxVersion.isNull())
        return true;

    QStringList versions; // short version first, then the entry's own version
    for (auto it = entry.keys.cbegin(); it != entry.keys.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("X-")) && it.key().endsWith(QLatin1String("-Version")))
            versions.prepend(it.value());
    }
    if (entry.keys.contains(QStringLiteral("X-AppVersion")))
        versions.prepend(entry.keys.value(QStringLiteral("X-AppVersion")));
    if (entry.keys.contains(QStringLiteral("Version")))
        versions.append(entry.keys.value(QStringLiteral("Version")));
    // One version within both limits is enough, so the order of the list does not affect the
    // result. Limits are inclusive: with "1.2" and "1.9" (1.02 and 1.09), version "1.5" (1.05)
    // passes and "1.10" (1.10) does not. With no non-empty version the answer is false.
    for (const QString &version : qAsConst(versions)) {
        if (version.isEmpty())
            continue;
        const float value = ZNTString::versionNumberValue(version);
        if ((minVersion.isNull() || value >= ZNTString::versionNumberValue(minVersion))
            && (maxVersion.isNull() || value <= ZNTString::versionNumberValue(maxVersion)))
            return true;
    }
    return false;
}

bool hideAppWithBundleIdentifier(const QString &bundleIdentifier)
{
    Q_UNUSED(bundleIdentifier);
    return false;
}

} // namespace ZNTWorkspace
