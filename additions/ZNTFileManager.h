#pragma once

#include <QString>
#include <QStringList>

// File-manager helpers of the additions library. Paths are local file paths; nothing here
// follows or creates anything it is not asked to.
namespace ZNTFileManager {

// Folder domains, most specific first.
enum Domain : int {
    UserDomain = -32763,
    LocalDomain = -32764,
    NetworkDomain = -32765,
    SystemDomain = -32766,
};

// Folder types as four-character codes (see ZNTString::fourCharCodeValue).
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}
constexpr quint32 LibraryFolderType = fourCharCode("dlib");
constexpr quint32 LogsFolderType = fourCharCode("logs");
constexpr quint32 ApplicationSupportFolderType = fourCharCode("asup");
constexpr quint32 PreferencesFolderType = fourCharCode("pref");
constexpr quint32 CachesFolderType = fourCharCode("cach");
constexpr quint32 TemporaryFolderType = fourCharCode("temp");
constexpr quint32 CurrentUserFolderType = fourCharCode("cusr");
constexpr quint32 PrinterDescriptionFolderType = fourCharCode("ppdf");

// The path of a standard folder in a domain, without creating it; a null string when the
// domain has no such folder. On Linux: the user domain follows the XDG folders (library
// and application support = $XDG_DATA_HOME, logs = the programs' log folder, preferences
// = $XDG_CONFIG_HOME, caches = $XDG_CACHE_HOME), the local domain is below /usr/local and
// /var, the system domain below /usr and /var, and the network domain has none.
QString pathToFolder(quint32 folderType, int domain);
// The library folders of the user, local, network and system domains, in that order,
// leaving out domains without one and folders that do not exist.
QStringList libraryPaths();

// True if a directory exists at `path` (a link to one counts); if nothing exists there,
// creates it after making sure, recursively, that its parent is a directory, and answers
// whether that worked. False if something else exists there.
bool checkDirectoryAtPath(const QString &path);
// A path for people to read: the home folder shown as "~", an item on a removable volume
// (/media/<user>/<volume>, /run/media/<user>/<volume>) starting with the volume's name.
QString displayPathWithPath(const QString &path);
// Symbolic links stand for alias files: for an existing link, the absolute path of its
// final target (when that exists); any other path unchanged.
QString pathResolvingAliasses(const QString &path);
// True if the item exists and neither it nor any of its parents is hidden: a name that
// starts with "." or that is listed in its folder's ".hidden" file.
bool componentVisibleAtPath(const QString &path);
// Exchanges two existing items in place (atomically where the file system supports it).
bool swapPath(const QString &path, const QString &otherPath);
// The fallback of swapPath: three renames through a temporary name beside `path`, undone
// when a later step fails. Both items must be on one file system.
bool swapPathByRenaming(const QString &path, const QString &otherPath);

} // namespace ZNTFileManager
