#pragma once

#include "Paths.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class SOASLLogger;
class Settings;
class QThread;
class ZNTFirstRunInstaller;
class ZNTTaskWrapper;

// The user's share of the installation, checked at every start and undone on removal:
// - the launch job: a systemd user socket on the start socket that the fax backend knocks
//   at (through the agent bridge) and the service that starts this program, as unit files
//   in $XDG_CONFIG_HOME/systemd/user, enabled with `systemctl --user`;
// - the fax queue "Orvanti_Fax" of the printing system, printing into the fax backend.
// Every external command runs through the task wrapper, directly (no shell), within its
// time limit. Every step logs and goes on; where no user service manager runs, the unit
// files are still written and the next start with one enables them.
//
// Thread: any one thread with an event loop (the waits run it); the client runs the start-up
// checks on a thread of their own, so that their waits do not interleave with its calls to
// the agent, and the removal on another. connectTolaunchd and removalInput: main thread. The
// settings are the client's, through a QSettings object of this thread.
class KVInstallation : public QObject {
    Q_OBJECT
public:
    static constexpr const char *JobName = Paths::ApplicationId;
    // The launch job's name in versions before 0.2: its units are retired where ours are set up.
    static constexpr const char *FormerJobName = "com.orvanti.pro.Orvanti-Client-for-Mac";
    static constexpr const char *SocketName = "StartSocket";
    static constexpr const char *QueueName = "Orvanti_Fax";
    static constexpr const char *QueueDescription = "Orvanti Fax";
    static constexpr const char *DeviceScheme = "orvantifax://";
    static constexpr const char *DeviceURI = "orvantifax://OrvantiFax";
    static constexpr const char *PPDDateKey = "PPDModificationDate";
    static constexpr double ServiceManagerTimeLimit = 5; // seconds, each systemctl call
    static constexpr double QueueListTimeLimit = 10; // lpstat -a
    static constexpr double QueueQueryTimeLimit = 5; // lpstat -v
    static constexpr double QueueAdminTimeLimit = 30; // lpadmin (may ask the scheduler for a while)

    // The programs and files used; tests replace them with recording wrappers and fixtures.
    struct Tools {
        QString systemctl = QStringLiteral("/usr/bin/systemctl");
        QString env = QStringLiteral("/usr/bin/env"); // runs lpstat with LC_ALL=C, no shell
        QString lpstat = QStringLiteral("/usr/bin/lpstat");
        QString lpadmin = QStringLiteral("/usr/sbin/lpadmin");
        QString ppdFile; // empty: the installed PPD
        QString program; // empty: this program's executable
        QString computerName; // empty: the host name (the queue's location)
    };

    explicit KVInstallation(QObject *parent = nullptr);
    explicit KVInstallation(Tools tools, QObject *parent = nullptr);
    ~KVInstallation() override;

    static QString socketUnitPath();
    static QString serviceUnitPath();
    static QString installedPPDPath();

    // Writes or updates the unit files and enables the socket. Units that already start this
    // program and are enabled are left alone; a moved program is rewritten into the service
    // unit, everything else of the user's units kept. The units of the former job name go
    // first (disabled and deleted, as shutdownLaunchd does), once: then they are gone.
    void setupLaunchd();
    // Disables the socket and deletes the unit files and the start socket (also those of the
    // former job name).
    void shutdownLaunchd();
    // Takes every connection pending on the start socket handed over by the service manager
    // (LISTEN_FDS), so that it does not start the program again for a knock this run has seen.
    // The descriptors are taken over at the first call and kept for the calls that follow.
    // Answers how many were taken; -1 when the service manager handed over no socket.
    static int connectTolaunchd();
    // Takes the handed-over descriptors out of reach of the programs this one starts (close on
    // exec, variables removed). Called before anything is started; connectTolaunchd does it too.
    static void takeOverHandedSockets();

    // Finds the fax queue (in any letter case), creates or updates it as needed.
    void setupPrinter();
    // Deletes the fax queue.
    void removePrinter();

    // The user's removal: launch job, queue, the first-run installer's share, our data, log and
    // settings files, the keychain item. Runs at most once per process; false on later calls.
    // Main thread; waits for every step.
    bool performUninstall(ZNTFirstRunInstaller *installer);
    // The same as the client runs it, without waiting on the main thread: what it needs of the
    // shared settings is read here, the steps that wait for commands run on a thread of their
    // own (the returned one, a child of `context`: its owner waits for it before it goes), and
    // the keychain item, whose jobs belong to the main thread, is deleted afterwards. `done`
    // hears performUninstall's answer from the event loop, unless `context` is gone by then.
    static QThread *performUninstallInBackground(
        Tools tools, std::shared_ptr<ZNTFirstRunInstaller> installer, QObject *context, std::function<void(bool)> done);
    static bool uninstalled();

    // The command that an administrator runs to create the queue, shown where we may not.
    QString createQueueCommand() const;

Q_SIGNALS:
    // lpadmin refused or failed; emitted once per process, with the command to run.
    void printerAdministrationFailed(const QString &command);

private:
    struct Result {
        bool started = false;
        bool finished = false;
        int status = -1;
        QByteArray output;
        QByteArray errors;
    };
    Result run(const QString &program, const QStringList &arguments, double seconds);
    Result systemctl(const QStringList &arguments);
    Result lpstat(const QStringList &arguments, double seconds);
    QString program() const;
    QString ppdFile() const;
    QStringList createQueueArguments() const;
    // The fax queue's name as the scheduler knows it; `listed` false when the listing failed.
    QString findQueue(bool *listed, bool logListing);
    // Disables the job's socket and deletes its unit files, link and start socket; false when
    // there were none.
    bool removeLaunchJob(const QString &jobName);
    enum class Device { Ours, Other };
    Device checkDevice(const QString &queue);
    bool lpadmin(const QStringList &arguments);
    void storePPDDate();
    // What the removal needs of the client's shared settings, read (and written out) on the
    // thread that owns them.
    struct RemovalInput {
        QString user; // whose keychain item goes
        QString clientSettingsFile;
    };
    static RemovalInput removalInput();
    // Everything but the keychain item; false when the removal already ran.
    bool removeAllButKeychainItem(ZNTFirstRunInstaller *installer, const RemovalInput &input);
    void removeOwnFiles(const QString &clientSettingsFile);
    static SOASLLogger *log();

    const Tools m_tools;
    const std::unique_ptr<Settings> m_settings;
    bool m_adminFailureReported = false;
};
