#include "Paths.h"
#include "ZNTFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool existsNoFollow(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QString xdgCacheHome()
{
    const QString value = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(Paths::homeFolder() + QStringLiteral("/.cache"));
}

// Where the desktop shows removable volumes; the volume's folder name is its name.
QStringList volumeRoots()
{
    const QString user = Paths::userName();
    return { QStringLiteral("/run/media/") + user + QLatin1Char('/'),
        QStringLiteral("/media/") + user + QLatin1Char('/'), QStringLiteral("/media/") };
}

bool listedInHiddenFile(const QString &folder, const QString &name)
{
    QFile hidden(folder + QStringLiteral("/.hidden"));
    if (!hidden.open(QIODevice::ReadOnly))
        return false;
    // A list of names, one per line; folders are small, so the file is too.
    const QByteArray wanted = QFile::encodeName(name);
    for (const QByteArray &line : hidden.read(1 << 20).split('\n')) {
        if (line == wanted)
            return true;
    }
    return false;
}

bool renameNoFollow(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

namespace ZNTFileManager {

QString pathToFolder(quint32 folderType, int domain)
{
    const QString dataHome = QFileInfo(Paths::applicationSupportFolder()).path();
    const QString configHome = QFileInfo(Paths::settingsFolder()).path();
    switch (domain) {
    case UserDomain:
        switch (folderType) {
        case LibraryFolderType:
        case ApplicationSupportFolderType:
            return dataHome;
        case LogsFolderType:
            return Paths::logsFolder();
        case PreferencesFolderType:
            return configHome;
        case CachesFolderType:
            return xdgCacheHome();
        case TemporaryFolderType:
            return QDir::tempPath();
        case CurrentUserFolderType:
            return Paths::homeFolder();
        }
        break;
    case LocalDomain:
    case SystemDomain: {
        const QString share = domain == LocalDomain ? QStringLiteral("/usr/local/share") : QStringLiteral("/usr/share");
        switch (folderType) {
        case LibraryFolderType:
        case ApplicationSupportFolderType:
            return share;
        case LogsFolderType:
            return QStringLiteral("/var/log");
        case PreferencesFolderType:
            return QStringLiteral("/etc/xdg");
        case CachesFolderType:
            return QStringLiteral("/var/cache");
        case PrinterDescriptionFolderType:
            return share + QStringLiteral("/ppd");
        }
        break;
    }
    default:
        break;
    }
    return QString();
}

QStringList libraryPaths()
{
    QStringList paths;
    for (int domain : { UserDomain, LocalDomain, NetworkDomain, SystemDomain }) {
        const QString path = pathToFolder(LibraryFolderType, domain);
        if (!path.isEmpty() && QFileInfo(path).isDir())
            paths.append(path);
    }
    return paths;
}

bool checkDirectoryAtPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (info.isDir())
        return true;
    if (existsNoFollow(clean))
        return false; // a file, or a link to nothing
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : clean.left(slash);
    // Parents shorter than two characters ("/", ".") are taken as present.
    if (parent.size() >= 2 && !checkDirectoryAtPath(parent))
        return false;
    return QDir().mkdir(clean) || QFileInfo(clean).isDir();
}

QString displayPathWithPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    const QString clean = absoluteClean(path);
    if (existsNoFollow(clean)) {
        for (const QString &root : volumeRoots()) {
            if (clean.startsWith(root) && clean.size() > root.size())
                return clean.mid(root.size());
        }
    }
    const QString home = QDir::cleanPath(Paths::homeFolder());
    if (home != QLatin1String("/")) {
        if (clean == home)
            return QStringLiteral("~");
        if (clean.startsWith(home + QLatin1Char('/')))
            return QLatin1Char('~') + clean.mid(home.size());
    }
    return clean;
}

QString pathResolvingAliasses(const QString &path)
{
    if (!QFileInfo(path).isSymLink())
        return path;
    // Follow the chain one link at a time; a loop or a missing target leaves the path alone.
    QString current = absoluteClean(path);
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo link(current);
        if (!link.isSymLink())
            return link.exists() ? current : path;
        current = QDir::cleanPath(link.symLinkTarget());
        if (current.isEmpty())
            return path;
    }
    return path;
}

bool componentVisibleAtPath(const QString &path)
{
    if (!existsNoFollow(path))
        return false;
    const QString clean = absoluteClean(path);
    QString folder = QStringLiteral("/");
    for (const QString &name : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name.startsWith(QLatin1Char('.')) || listedInHiddenFile(folder, name))
            return false;
        folder = folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
    }
    return true;
}

bool swapPath(const QString &path, const QString &otherPath)
{
    if (!existsNoFollow(path) || !existsNoFollow(otherPath))
        return false;
    if (absoluteClean(path) == absoluteClean(otherPath))
        return true;
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(otherPath).constData(),
            RENAME_EXCHANGE)
        == 0)
        return true;
    // Only a file system (or kernel) without exchange support gets the fallback.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
#endif
    return swapPathByRenaming(path, otherPath);
}

bool swapPathByRenaming(const QString &path, const QString &otherPath)
{
    if (!existsNoFollow(path) || !existsNoFollow(otherPath))
        return false;
    if (absoluteClean(path) == absoluteClean(otherPath))
        return true;
    const QFileInfo info(absoluteClean(path));
    QString parking;
    do {
        parking = info.path() + QStringLiteral("/.") + info.fileName()
            + QStringLiteral(".swap-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    } while (existsNoFollow(parking));

    if (!renameNoFollow(path, parking))
        return false;
    if (!renameNoFollow(otherPath, path)) {
        renameNoFollow(parking, path);
        return false;
    }
    if (!renameNoFollow(parking, otherPath)) {
        renameNoFollow(path, otherPath);
        renameNoFollow(parking, path);
        return false;
    }
    return true;
}

} // namespace ZNTFileManager
