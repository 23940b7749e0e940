/*
 * Works out the per-user and system folders from the environment, with fixed fallbacks. Most
 * per-user folders go through xdgFolder, which falls back to homeFolder; the socket paths are
 * built on the session's runtime folder instead. Paths are computed afresh on each call and
 * nothing here creates them, so callers make a folder themselves where they need it.
 */
#include "Paths.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

QString Paths::homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    // The entry lies in static storage that a later getpwuid call may overwrite, so the text is
    // copied out at once.
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::rootPath();
}

// With HOME=/home/ann and XDG_CACHE_HOME unset or set to "cache", ".cache" gives /home/ann/.cache;
// set to /data/c/, the variable gives /data/c.
QString Paths::xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    // Relative values are invalid by the XDG rules and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

QString Paths::logsFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/orvanti"); }

QString Paths::cacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/orvanti"); }

QString Paths::applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/orvanti");
}

QString Paths::formerApplicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Orvanti Client for Mac");
}

// Lists the user's own folder first, then the system ones in the order of XDG_DATA_DIRS, so a
// caller that takes the first match prefers the user's. Existence is not checked.
QStringList Paths::monitorScriptsFolders()
{
    const QString name = QStringLiteral("/MonitorScripts");
    QStringList folders { applicationSupportFolder() + name };
    QString dirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue; // relative entries are invalid by the XDG rules
        const QString folder = QDir::cleanPath(dir) + QStringLiteral("/orvanti") + name;
        // A data folder may be named twice, or be the user's own; the first position is kept, so
        // no folder is listed twice.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QString Paths::settingsFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/orvanti"); }

QString Paths::userUnitsFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/systemd/user"); }

QString Paths::autostartFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart"); }

QString Paths::contactsFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/contacts"); }

namespace {
constexpr char SharedTemporaryFolder[] = "/var/tmp";

// $XDG_RUNTIME_DIR where the session has a usable one, else empty.
QString sessionRuntimeFolder()
{
    const QString value = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    // The folder must exist as well, since a variable can outlast its session; otherwise the
    // callers fall back to the shared temporary folder.
    if (!value.isEmpty() && QDir::isAbsolutePath(value) && QDir(value).exists())
        return QDir::cleanPath(value);
    return QString();
}
} // namespace

QString Paths::runtimeFolder()
{
    const QString runtime = sessionRuntimeFolder();
    return runtime.isEmpty() ? QLatin1String(SharedTemporaryFolder) : runtime;
}

// Only the session's folder gets an "orvanti" level, as in /run/user/1000/orvanti. In the
// fallback, sockets lie directly in /var/tmp, which is why their file names carry the user name.
QString Paths::socketFolder()
{
    const QString runtime = sessionRuntimeFolder();
    return runtime.isEmpty() ? QLatin1String(SharedTemporaryFolder) : runtime + QStringLiteral("/orvanti");
}

QString Paths::faxCacheFolder(const QString &queue)
{
    QString root = QString::fromLocal8Bit(qgetenv("ORVANTI_CACHE_ROOT"));
    // A relative override is ignored like an empty one, so the result does not depend on the
    // working directory.
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        root = QStringLiteral("/var/cache");
    return QDir::cleanPath(root) + QLatin1Char('/') + queue;
}

QString Paths::ppdFolder() { return QStringLiteral("/usr/share/ppd/orvanti"); }

QString Paths::userName()
{
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // Without a passwd entry the number stands in, such as "1000", so names built from it still
    // differ between users.
    return QString::number(getuid());
}

QString Paths::agentSocketPath(const QString &user)
{
    return socketFolder() + QStringLiteral("/com.orvanti.pro.RYV.") + user;
}

QString Paths::launchSocketPath(const QString &user)
{
    // Both places are filled by one arg() call, so a "%1" inside the user name would not be
    // replaced in turn.
    return socketFolder() + QStringLiteral("/%1.%2.socket").arg(QLatin1String(ApplicationId), user);
}
