#pragma once

#include <QString>

// What a version before 0.2 left under its former names, taken over at the client's start
// before the list store or the event scripts open anything there. Each step does something
// only while the former name is still there, so it happens once.
// - The application-support folder "$XDG_DATA_HOME/Orvanti Client for Mac" (list store,
//   MonitorScripts, fetched files) is moved to $XDG_DATA_HOME/orvanti and the store file inside
//   renamed, with SQLite's companion files (-wal, -shm, -journal) that hold part of its data. A
//   user's files are never deleted: where the new name holds something already, both are left as
//   they are and the clash is logged (each time, until the user has settled it).
// - The autostart entry "orvanti-client.desktop" is renamed to ours with its content, so that the
//   user's choice (on, or Hidden) stays; where ours exists too, ours counts and the former goes.
// The former launch job's units are retired by KVInstallation::setupLaunchd, which runs
// systemctl and so waits on the start-up checks' thread, not here.
//
// Thread: any; files only, no event loop. Logs through SOASLLogger::shared().
namespace KVMigration {

constexpr const char *FormerStoreFileName = "Orvanti Client for Mac.sql";
constexpr const char *FormerAutostartEntry = "orvanti-client.desktop";

// `storeFileName`: the name the list store's file has now, in the application-support folder.
void takeOverFormerFiles(const QString &storeFileName);

} // namespace KVMigration
