#pragma once

#include <QList>
#include <QString>

// Workspace helpers of the additions library: running and installed applications.
//
// On Linux an application's bundle identifier is either its executable's file name
// ("firefox-esr") or its desktop entry id ("org.gnome.Calculator", ".desktop" optional).
// Running applications are this user's processes found in /proc (zombies excluded);
// installed ones have a desktop entry in the XDG data folders or an executable on PATH.
// Nothing here runs a shell or builds script text from names.
namespace ZNTWorkspace {

struct RunningApplication {
    qint64 pid = 0;
    QString executableName; // file name of /proc/<pid>/exe, or the kernel's command name
    QString executablePath; // empty when the kernel does not tell
};

// This user's running processes, the calling process included.
QList<RunningApplication> runningApplications();
// Running processes that carry the identifier.
QList<RunningApplication> runningApplicationsWithBundleIdentifier(const QString &bundleIdentifier);

bool isAppRunningWithBundleIdentifier(const QString &bundleIdentifier);
// The desktop entry's name when the identifier names one, else the executable's name, of
// the first running application with that identifier; a null string when none runs.
QString nameForRunningApplicationWithBundleIdentifier(const QString &bundleIdentifier);
// Asks every running application with the identifier to quit (SIGTERM), then checks every
// 0.2 s for up to 10 s. True once none runs; false if none ran or one still runs. The
// calling process itself is never signalled.
bool quitAppWithBundleIdentifier(const QString &bundleIdentifier);
// False when not installed; true when installed and neither limit is given; otherwise
// whether the version (the entry's X-...-Version key, failing that its Version key) lies
// within the limits by versionNumberValue. A null limit is no limit. An application
// without a version does not satisfy a limit.
bool isAppInstalledWithBundleIdentifier(
    const QString &bundleIdentifier, const QString &minVersion = QString(), const QString &maxVersion = QString());
// Hiding another program's windows needs window-system support that is not available
// here: always false, nothing is done.
bool hideAppWithBundleIdentifier(const QString &bundleIdentifier);

// Test and tool hook: where desktop entries are looked for ($XDG_DATA_HOME and
// $XDG_DATA_DIRS, each with "/applications").
QStringList applicationFolders();

} // namespace ZNTWorkspace
