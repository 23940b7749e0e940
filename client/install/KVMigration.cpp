/*
 * Takes over what an earlier install left under its former names. takeOverFormerFiles runs three
 * steps in a fixed order: the folder, the store inside it, then the autostart entry. The steps
 * share no variables, only the state of the disk: each looks there first and returns when its
 * former name is absent. The caller gets no result; failures and clashes go to the log.
 */
#include "KVMigration.h"

#include "KVLoginItems.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace KVMigration {

namespace {

    SOASLLogger *log() { return SOASLLogger::shared(); }

    // exists() follows a symbolic link and is false for a dangling one, so the link itself is
    // asked about too: it still occupies the name.
    bool present(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    // rename(2): one step, so a file is never half here and half there.
    bool renamePath(const QString &from, const QString &to)
    {
        // rename() silently replaces an existing file at the target, so callers check the new name
        // first. It also fails between file systems, which is logged like other errors.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return true;
        log()->error("Could not move %@ to %@: %s", from, to, std::strerror(errno));
        return false;
    }

    // An empty folder at the new name (made by hand, or left by a removal) is no clash.
    bool freeForMove(const QString &path)
    {
        if (!present(path))
            return true;
        const QFileInfo info(path);
        // Hidden and system entries count, so a folder holding only a dot file is kept. On success
        // the empty folder is already gone: the check itself clears the name.
        return info.isDir() && !info.isSymLink()
            && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
            && QDir().rmdir(path);
    }

    void moveApplicationSupport()
    {
        const QString former = Paths::formerApplicationSupportFolder();
        const QString current = Paths::applicationSupportFolder();
        if (!present(former))
            return;
        if (!freeForMove(current)) {
            log()->error("Both %@ (of an older version) and %@ exist: the older one is left as it is; "
                         "move what you need from it yourself",
                former, current);
            return;
        }
        if (renamePath(former, current))
            log()->notice("Moved %@ to %@", former, current);
    }

    void renameStore(const QString &storeFileName)
    {
        const QString folder = Paths::applicationSupportFolder() + QLatin1Char('/');
        const QString former = folder + QLatin1String(FormerStoreFileName);
        const QString current = folder + storeFileName;
        if (!present(former) || former == current)
            return;
        // SQLite keeps committed data in the write-ahead log until a checkpoint: the files go together.
        const QStringList suffixes { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
            QStringLiteral("-journal") };
        // All four names are checked before the first rename, since a clash found halfway would
        // leave the set split.
        for (const QString &suffix : suffixes) {
            if (present(current + suffix)) {
                log()->error("Both %@ (of an older version) and %@ exist: the older one is left as it is", former,
                    current + suffix);
                return;
            }
        }
        QStringList moved;
        for (const QString &suffix : suffixes) {
            if (!present(former + suffix))
                continue;
            if (!renamePath(former + suffix, current + suffix)) {
                // Undo: if the main file and -wal have moved and -shm fails, both are given their
                // former names again, to keep the database with its log.
                for (const QString &done : moved)
                    renamePath(current + done, former + done);
                return;
            }
            moved << suffix;
        }
        log()->notice("Renamed the list store %@ to %@", former, current);
    }

    void renameAutostartEntry()
    {
        const QString former = Paths::autostartFolder() + QLatin1Char('/') + QLatin1String(FormerAutostartEntry);
        const QString current = KVLoginItems::entryPath();
        if (!present(former))
            return;
        if (present(current)) {
            // Both ours: the one of this version counts, the former would start the program twice.
            if (QFile::remove(former))
                log()->notice("Removed the older autostart entry %@; %@ counts", former, current);
            else
                log()->error("Could not remove the older autostart entry %@", former);
            return;
        }
        if (renamePath(former, current))
            log()->notice("Renamed the autostart entry %@ to %@", former, current);
    }

} // namespace

void takeOverFormerFiles(const QString &storeFileName)
{
    // The folder goes first because renameStore looks for the former store under the current
    // folder.
    moveApplicationSupport();
    renameStore(storeFileName);
    renameAutostartEntry();
}

} // namespace KVMigration
