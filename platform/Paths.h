#pragma once

#include <QString>
#include <QStringList>

// The one place that maps the system's folders onto Linux (XDG) folders.
// Every folder follows the XDG environment variables at the time of the call, so tests
// point them at temporary folders. Nothing here creates a folder.
class Paths {
public:
    // The application id: it names the desktop entry, the client's D-Bus name, its user units and
    // its autostart entry; "orvanti" names every folder of ours.
    static constexpr const char *ApplicationId = "com.orvanti.Client";

    static QString homeFolder();
    // $XDG_STATE_HOME/orvanti: the user's logs folder (debug log files).
    static QString logsFolder();
    // $XDG_DATA_HOME/orvanti: the application-support folder.
    static QString applicationSupportFolder();
    // $XDG_DATA_HOME/Orvanti Client for Mac: where versions before 0.2 kept the
    // application-support folder (moved to the one above at the client's start).
    static QString formerApplicationSupportFolder();
    // The event scripts' folders, the user's first: "MonitorScripts" in the application-support
    // folder, then in "orvanti" below each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
    // in that order. Existing or not.
    static QStringList monitorScriptsFolders();
    // $XDG_CACHE_HOME/orvanti: files the client can fetch again (rows dragged out of the lists).
    static QString cacheFolder();
    // $XDG_CONFIG_HOME/orvanti: where the programs' settings live.
    static QString settingsFolder();
    // $XDG_CONFIG_HOME/systemd/user: the user's on-demand jobs.
    static QString userUnitsFolder();
    // $XDG_CONFIG_HOME/autostart: login items.
    static QString autostartFolder();
    // $XDG_DATA_HOME/contacts: root of the vCard address books.
    static QString contactsFolder();
    // $XDG_RUNTIME_DIR, or /var/tmp when the session has none.
    static QString runtimeFolder();
    // $XDG_RUNTIME_DIR/orvanti: the sockets; /var/tmp itself when the session has no runtime
    // folder (a folder of ours there would be one user's, in everybody's way).
    static QString socketFolder();
    // /var/cache/<queue> for the fax backend; ORVANTI_CACHE_ROOT replaces /var/cache in tests.
    static QString faxCacheFolder(const QString &queue);
    // /usr/share/ppd/orvanti, where the fax printer's PPD is installed.
    static QString ppdFolder();

    // The login name of the running user (from the password database, not the environment).
    static QString userName();

    // The agent's socket for a user: "com.orvanti.pro.RYV.<user>" in the socket folder.
    static QString agentSocketPath(const QString &user);
    // The client's on-demand launch socket: "com.orvanti.Client.<user>.socket" in the socket folder.
    static QString launchSocketPath(const QString &user);

private:
    static QString xdgFolder(const char *variable, const char *fallbackBelowHome);
};
