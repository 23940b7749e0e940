/*
 * Sets up and removes the user's share of the installation: a systemd user socket with its
 * service, and the fax print queue. Both set-up paths compare what is there with what is wanted,
 * return early on a match and otherwise rewrite it through systemctl or lpadmin. Each external
 * command passes through one runner with a time limit, and a failed command is mostly logged and
 * passed over. Removal runs the same areas backwards behind a process-wide flag, then deletes
 * files and last the keychain item. The sockets handed over at start are process-wide state too,
 * read once from the environment before child programs can inherit them.
 */
#include "KVInstallation.h"

#include "KVKeychain.h"
#include "KVUnitFile.h"
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTFirstRunInstaller.h"
#include "ZNTTaskWrapper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The unit templates live in this static library's resources.
static void initInstallResources() { Q_INIT_RESOURCE(install); }

namespace {

const QString SocketSection = QStringLiteral("Socket");
const QString ServiceSection = QStringLiteral("Service");
const QString ListenStream = QStringLiteral("ListenStream");
const QString ExecStart = QStringLiteral("ExecStart");
constexpr int FirstHandedDescriptor = 3; // SD_LISTEN_FDS_START

QString socketUnitName(const QString &job = QLatin1String(KVInstallation::JobName))
{
    return job + QStringLiteral(".socket");
}
QString serviceUnitName(const QString &job = QLatin1String(KVInstallation::JobName))
{
    return job + QStringLiteral(".service");
}
QString unitPath(const QString &unitName) { return Paths::userUnitsFolder() + QLatin1Char('/') + unitName; }
// The symlink whose presence counts as "enabled": setupLaunchd tests it instead of asking
// systemctl, and makes it by hand when enabling fails.
QString enabledLinkPath(const QString &job = QLatin1String(KVInstallation::JobName))
{
    return Paths::userUnitsFolder() + QStringLiteral("/sockets.target.wants/") + socketUnitName(job);
}

// The path systemd derives from a ListenStream= value of ours (specifiers as we write them).
QString unescapedPath(const QString &value)
{
    // Undoes only doubled percent signs: "/run/a%%b" becomes "/run/a%b". Another specifier, such
    // as %t, stays as literal text.
    QString out = value;
    return out.replace(QLatin1String("%%"), QLatin1String("%"));
}

// The cast shows a negative status as its bit pattern: -1, the status of a command that never ran,
// prints as ffffffff.
QString hex(int value) { return QString::number(uint(value), 16); }

// One argument as a POSIX shell reads it, for a command line shown to a person.
QString shellQuoted(const QString &argument)
{
    // The pattern needs at least one character, so an empty argument falls through and comes out
    // as '' instead of vanishing from the command line.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@+-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString quoted = argument;
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The start socket's descriptors, taken over from the environment once per process.
struct HandedSockets {
    // Guards the single read of the environment; checkIn removes the variables, so a second read
    // would find nothing.
    bool checked = false;
    bool answered = false; // the service manager started us through the socket
    // An errno value. It goes with answered = true, which lets connectTolaunchd tell a failed
    // hand-over (logged) from an ordinary start (silent).
    int error = 0;
    // Runs parallel to names: both are appended together, so names.at(i) belongs to
    // descriptors.at(i).
    QList<int> descriptors;
    QStringList names;
};

// One instance for the whole process. Its fields have no lock, so the calls that use it belong on
// one thread.
HandedSockets &handedSockets()
{
    static HandedSockets sockets;
    return sockets;
}

// Copies the three variables and unsets them before the first check can return, so they are gone
// from the environment whatever the outcome.
void checkIn(HandedSockets &sockets)
{
    sockets.checked = true;
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    const QByteArray names = qgetenv("LISTEN_FDNAMES");
    // Not passed on: the agent and scripts that we start must not take them for theirs.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    if (pid.isEmpty() || count.isEmpty())
        return;
    bool ok = false;
    const qint64 listenPid = pid.toLongLong(&ok);
    // Only a readable pid of another process ends here. An unreadable one, such as "abc", gives 0
    // with ok false and goes on to be reported as EINVAL.
    if (ok && listenPid != qint64(::getpid()))
        return; // handed to another process
    sockets.answered = true;
    // Reuses ok for the count, so the test below recognises an unreadable pid by listenPid being
    // 0.
    const int n = count.toInt(&ok);
    if (!ok || n < 0 || listenPid <= 0) {
        sockets.error = EINVAL;
        return;
    }
    const QStringList nameList = QString::fromUtf8(names).split(QLatin1Char(':'));
    for (int i = 0; i < n; ++i) {
        // Descriptors follow one another without gaps: a count of 2 means 3 and 4.
        const int fd = FirstHandedDescriptor + i;
        // Fails with EBADF when the descriptor is not open, so a count that is too high ends here.
        // Descriptors already listed stay, but the error keeps connectTolaunchd from using them.
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
            sockets.error = errno;
            return;
        }
        sockets.descriptors << fd;
        // Splitting an empty string still yields one empty entry, hence the separate test on
        // names. A descriptor without a name of its own becomes "unknown" and never matches
        // SocketName.
        sockets.names << (!names.isEmpty() && i < nameList.size() ? nameList.at(i) : QStringLiteral("unknown"));
    }
}

} // namespace

KVInstallation::KVInstallation(QObject *parent)
    : KVInstallation(Tools(), parent)
{
}

KVInstallation::KVInstallation(Tools tools, QObject *parent)
    : QObject(parent)
    , m_tools(std::move(tools))
    , m_settings(std::make_unique<Settings>(QStringLiteral("client")))
{
    // Resources in a static library are not registered by themselves. The macro must not be used
    // inside a namespace, which is why its wrapper stands at file scope.
    initInstallResources();
}

KVInstallation::~KVInstallation() = default;

SOASLLogger *KVInstallation::log() { return SOASLLogger::shared(); }

QString KVInstallation::socketUnitPath() { return unitPath(socketUnitName()); }
QString KVInstallation::serviceUnitPath() { return unitPath(serviceUnitName()); }
QString KVInstallation::installedPPDPath() { return Paths::ppdFolder() + QStringLiteral("/OrvantiFax.ppd.gz"); }

QString KVInstallation::program() const
{
    return m_tools.program.isEmpty() ? QCoreApplication::applicationFilePath() : m_tools.program;
}

QString KVInstallation::ppdFile() const { return m_tools.ppdFile.isEmpty() ? installedPPDPath() : m_tools.ppdFile; }

// A command that could not be started returns the defaults, finished = false and status = -1, so
// callers need to test only those two.
KVInstallation::Result KVInstallation::run(const QString &path, const QStringList &arguments, double seconds)
{
    Result result;
    std::unique_ptr<ZNTTaskWrapper> task = ZNTTaskWrapper::wrapperWithLaunchPath(path, arguments, true);
    if (!task)
        return result; // logged by the wrapper
    result.started = true;
    result.finished = task->waitUntilTermination(seconds);
    if (!result.finished) {
        log()->error("%@ %@ did not end within %@ s, stopped", path, arguments.join(QLatin1Char(' ')), seconds);
        // Status and output are still collected after a time-out, but finished stays false and
        // callers treat the command as failed whatever the status says.
        task->stopTask();
    }
    result.status = task->terminationStatus();
    result.output = task->standardOutData();
    result.errors = task->standardErrData();
    return result;
}

KVInstallation::Result KVInstallation::systemctl(const QStringList &arguments)
{
    return run(m_tools.systemctl, QStringList { QStringLiteral("--user") } + arguments, ServiceManagerTimeLimit);
}

KVInstallation::Result KVInstallation::lpstat(const QStringList &arguments, double seconds)
{
    // Its output is translated; parsed here, so in the C locale.
    return run(m_tools.env, QStringList { QStringLiteral("LC_ALL=C"), m_tools.lpstat } + arguments, seconds);
}

// Loads the present units, decides between keeping and replacing them, then stops the socket,
// writes both files, reloads the manager and enables the socket again. Each early return comes
// before the current job's unit files are written.
void KVInstallation::setupLaunchd()
{
    // Two jobs would listen on two sockets, and only ours is knocked at.
    if (removeLaunchJob(QLatin1String(FormerJobName)))
        log()->notice(
            "%s: the launch job %@ of an older version is replaced", Q_FUNC_INFO, QLatin1String(FormerJobName));

    const QString folder = Paths::userUnitsFolder();
    if (!QFileInfo(folder).isDir()) {
        // A fresh account has no systemd folder yet above the units' folder.
        const QString parent = QFileInfo(folder).absolutePath();
        // mkpath makes only the parents; the units' folder itself is made by mkdir so that it gets
        // mode 0700 from the start, open to the user alone.
        if (!QDir().mkpath(parent) || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            log()->error("Error creating LaunchAgents directory: %@", folder);
            return;
        }
    }

    KVUnitFile socket;
    KVUnitFile service;
    const bool socketUsable = socket.load(socketUnitPath()) && !socket.value(SocketSection, ListenStream).isEmpty();
    const bool serviceUsable = service.load(serviceUnitPath())
        && !KVUnitFile::execProgram(service.value(ServiceSection, ExecStart)).isEmpty();
    // Both units must be usable. If one is broken or absent, both are made from the templates, so
    // that a kept unit is not paired with a new one.
    const bool existing = socketUsable && serviceUsable;
    if (!existing && (QFile::exists(socketUnitPath()) || QFile::exists(serviceUnitPath())))
        log()->notice("%s: the launch job's unit files are unusable, written anew", Q_FUNC_INFO);

    KVUnitFile socketTemplate;
    KVUnitFile serviceTemplate;
    // The templates are looked up under the unit names, so a change of JobName needs the resource
    // files renamed with it.
    if (!socketTemplate.load(QStringLiteral(":/install/") + socketUnitName())
        || !serviceTemplate.load(QStringLiteral(":/install/") + serviceUnitName())) {
        log()->error("Error no default launchd plist. give up");
        return;
    }
    // Worked out before anything of the current job is stopped or written: a path that a unit
    // cannot express leaves that job as it was.
    const QString exec = KVUnitFile::execValue(program());
    if (exec.isEmpty()) {
        log()->error("%s: a unit file cannot start %@", Q_FUNC_INFO, program());
        return;
    }

    if (existing) {
        // The usual case at a start: right program and link present, so systemctl is not called
        // for this job and a listening socket is not interrupted.
        if (KVUnitFile::execProgram(service.value(ServiceSection, ExecStart)) == program()
            && QFileInfo(enabledLinkPath()).isSymLink())
            return;
        // Reached for a moved program and also when just the link is missing; then the value stays
        // the same and the steps below only enable the socket again.
        service.setValue(ServiceSection, ExecStart, exec);
    } else {
        socket = socketTemplate;
        service = serviceTemplate;
        service.setValue(ServiceSection, ExecStart, exec);
        // The very path the bridge knocks at, also where the session has no runtime folder.
        socket.setValue(
            SocketSection, ListenStream, KVUnitFile::escapeSpecifiers(Paths::launchSocketPath(Paths::userName())));
    }

    // Stops the socket while the manager still knows the old definition. On a first installation
    // there is nothing to disable, so a failure is expected and goes only to the debug log.
    Result unload = systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), socketUnitName() });
    log()->debug("unload launchd plist: %@", unload.output + unload.errors);

    if (!socket.save(socketUnitPath()))
        log()->error("Error writing plist: %@ %@", socketUnitPath(), QString::fromLocal8Bit(std::strerror(errno)));
    if (!service.save(serviceUnitPath()))
        log()->error("Error writing plist: %@ %@", serviceUnitPath(), QString::fromLocal8Bit(std::strerror(errno)));

    // systemd keeps unit files in memory; without the reload, enabling would work with the old
    // contents. Only the result of the enable call decides about the fallback below.
    const Result reload = systemctl({ QStringLiteral("daemon-reload") });
    const Result load = systemctl({ QStringLiteral("enable"), QStringLiteral("--now"), socketUnitName() });
    log()->debug("load launchd plist: %@", reload.output + reload.errors + load.output + load.errors);
    if (!load.finished || load.status != 0) {
        // No user service manager (or it refused): the next start tries again; the link is
        // what systemd itself would have made, so a later session listens without us.
        QDir().mkpath(QFileInfo(enabledLinkPath()).absolutePath());
        // isSymLink is also true for a link whose target is gone, where an existence check would
        // follow it and answer false.
        if (!QFileInfo(enabledLinkPath()).isSymLink())
            QFile::link(socketUnitPath(), enabledLinkPath());
    }
}

void KVInstallation::shutdownLaunchd()
{
    removeLaunchJob(QLatin1String(JobName));
    removeLaunchJob(QLatin1String(FormerJobName));
}

bool KVInstallation::removeLaunchJob(const QString &jobName)
{
    if (!QFileInfo(Paths::userUnitsFolder()).isDir())
        return false;
    const QString socketUnit = unitPath(socketUnitName(jobName));
    const QString serviceUnit = unitPath(serviceUnitName(jobName));
    const QString link = enabledLinkPath(jobName);
    KVUnitFile socket;
    // Any one leftover is enough to go on, so a half-removed job is cleaned up too. The load
    // stands first because it fills socket, which the next step reads.
    if (!socket.load(socketUnit) && !QFile::exists(serviceUnit) && !QFileInfo(link).isSymLink())
        return false;
    // Taken from the unit and not from Paths::launchSocketPath, because an existing unit keeps its
    // own ListenStream and may name another path.
    const QString socketPath = unescapedPath(socket.value(SocketSection, ListenStream));

    // The socket only: the service may be this very program, started through it.
    const Result unload = systemctl({ QStringLiteral("disable"), QStringLiteral("--now"), socketUnitName(jobName) });
    log()->debug("unload launchd plist: %@", unload.output + unload.errors);
    for (const QString &path : { socketUnit, serviceUnit })
        QFile::remove(path);
    // Still there when systemctl could not disable the unit, for example without a user service
    // manager.
    if (QFileInfo(link).isSymLink())
        QFile::remove(link);
    // rmdir removes only an empty folder, so links of other units in sockets.target.wants keep it
    // in place.
    QDir().rmdir(QFileInfo(link).absolutePath());
    // Makes the manager forget the units whose files have just been deleted.
    systemctl({ QStringLiteral("daemon-reload") });

    // Only a socket of ours: the unit file may have been edited to name anything.
    struct stat st;
    // lstat does not follow a symlink, so a link at this path fails the socket test and stays. The
    // file must also belong to the current user.
    if (!socketPath.isEmpty() && ::lstat(QFile::encodeName(socketPath).constData(), &st) == 0 && S_ISSOCK(st.st_mode)
        && st.st_uid == ::getuid())
        QFile::remove(socketPath);
    return true;
}

void KVInstallation::takeOverHandedSockets()
{
    HandedSockets &sockets = handedSockets();
    if (!sockets.checked)
        checkIn(sockets);
}

int KVInstallation::connectTolaunchd()
{
    SOASLLogger *log = SOASLLogger::shared();
    takeOverHandedSockets();
    const HandedSockets &sockets = handedSockets();
    if (!sockets.answered)
        return -1; // not started by the service manager
    if (sockets.error != 0) {
        log->error("Check-in failed: %s", std::strerror(sockets.error));
        return -1;
    }
    if (sockets.descriptors.isEmpty()) {
        log->error("No sockets found to answer requests on!");
        return -1;
    }
    QList<int> start;
    // More than one descriptor can carry the name, so all matching ones are collected and emptied.
    for (int i = 0; i < sockets.descriptors.size(); ++i) {
        if (sockets.names.at(i) == QLatin1String(SocketName))
            start << sockets.descriptors.at(i);
    }
    if (start.isEmpty()) {
        log->error("No known sockets found to answer requests on!");
        return -1;
    }
    int taken = 0;
    for (const int fd : start) {
        // The flags are read first so that setting O_NONBLOCK keeps the others. A blocking
        // descriptor would make the last accept4 below wait for the next knock.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) {
            log->error("F_GETFL: %s", std::strerror(errno));
            return -1;
        }
        if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            log->error("F_SETFL: %s", std::strerror(errno));
            return -1;
        }
        // Accepts until the queue is empty: with two knocks pending, two calls succeed, the third
        // gives EAGAIN and ends the loop. An interrupted call is repeated; another error is logged
        // and ends this descriptor only.
        for (;;) {
            const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ::close(connection); // the knock itself is the message
                ++taken;
            } else if (errno != EINTR) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    log->error("accept: %s", std::strerror(errno));
                break;
            }
        }
    }
    log->debug("%s: took %d pending connections", Q_FUNC_INFO, taken);
    // 0 is a valid answer: a start socket was handed over but nothing was pending on it.
    return taken;
}

// The order matters to lpadmin: -E after -p enables the queue and lets it accept jobs, while
// before -p it would ask for encryption.
QStringList KVInstallation::createQueueArguments() const
{
    const QString location = m_tools.computerName.isEmpty() ? QHostInfo::localHostName() : m_tools.computerName;
    return { QStringLiteral("-p"), QLatin1String(QueueName), QStringLiteral("-D"), QLatin1String(QueueDescription),
        QStringLiteral("-P"), ppdFile(), QStringLiteral("-E"), QStringLiteral("-v"), QLatin1String(DeviceURI),
        QStringLiteral("-L"), location };
}

// Built from the same list that setupPrinter passes to lpadmin, so the command shown matches the
// one that was tried. Quoting is needed only here, as in -D 'Orvanti Fax'.
QString KVInstallation::createQueueCommand() const
{
    QStringList words { QStringLiteral("sudo"), m_tools.lpadmin };
    for (const QString &argument : createQueueArguments())
        words << shellQuoted(argument);
    return words.join(QLatin1Char(' '));
}

QString KVInstallation::findQueue(bool *listed, bool logListing)
{
    *listed = false;
    const Result list = lpstat({ QStringLiteral("-a") }, QueueListTimeLimit);
    if (!list.finished || list.status != 0) {
        log()->error("lpstat had error %d (0x%x)", list.status, hex(list.status));
        return QString();
    }
    *listed = true;
    const QString text = QString::fromUtf8(list.output);
    if (logListing)
        log()->debug("%s: existing printers: \n%@", Q_FUNC_INFO, text);
    const QString wanted = QString::fromLatin1(QueueName).toLower();
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each line of lpstat -a begins with the queue's name and a space. "ORVANTI_FAX accepting
        // requests" yields ORVANTI_FAX, which matches and is returned in that spelling for the
        // later commands.
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (name.toLower() == wanted) {
            if (logListing)
                log()->debug("%s: found existing printer %@", Q_FUNC_INFO, name);
            return name;
        }
    }
    return QString();
}

// Looks for the scheme only, not the full URI. A failed or empty query counts as Other, which
// makes setupPrinter set the device and PPD again.
KVInstallation::Device KVInstallation::checkDevice(const QString &queue)
{
    const Result query = lpstat({ QStringLiteral("-v"), queue }, QueueQueryTimeLimit);
    const QString text = QString::fromUtf8(query.output);
    if (!query.finished || query.status != 0) {
        log()->error("lpstat 2 had error %d (0x%x)", query.status, hex(query.status));
        return Device::Other;
    }
    if (text.trimmed().isEmpty()) {
        log()->notice("lpstat 2 had no output");
        return Device::Other;
    }
    if (!text.contains(QLatin1String(DeviceScheme))) {
        log()->notice("lpstat 2 had bogus device: %@", text.trimmed());
        return Device::Other;
    }
    return Device::Ours;
}

bool KVInstallation::lpadmin(const QStringList &arguments)
{
    const Result result = run(m_tools.lpadmin, arguments, QueueAdminTimeLimit);
    if (result.finished && result.status == 0)
        return true;
    log()->error("error calling lpadmin: %d (0x%x)", result.status, hex(result.status));
    if (!result.errors.isEmpty())
        log()->debug("%s: %@", Q_FUNC_INFO, result.errors);
    return false;
}

void KVInstallation::storePPDDate()
{
    const QDateTime date = QFileInfo(ppdFile()).lastModified().toUTC();
    // A missing file has no valid date; the stored one is then left alone.
    if (date.isValid())
        m_settings->setValue(QLatin1String(PPDDateKey), date);
}

void KVInstallation::setupPrinter()
{
    const QFileInfo ppd(ppdFile());
    if (!ppd.isFile()) {
        log()->error("%s: no PPD file %@; the fax queue is left as it is", Q_FUNC_INFO, ppd.filePath());
        return;
    }
    bool listed = false;
    const QString queue = findQueue(&listed, false);
    bool ok = false;
    // Also empty when the listing failed. The creating command fits both cases, since lpadmin -p
    // changes a queue that already exists.
    if (queue.isEmpty()) {
        ok = lpadmin(createQueueArguments());
    } else {
        if (checkDevice(queue) == Device::Ours) {
            const QDateTime stored = m_settings->value(QLatin1String(PPDDateKey)).toDateTime();
            const QDateTime current = ppd.lastModified().toUTC();
            // Compared for equality, not for newer, so that going back to an older PPD updates the
            // queue as well.
            if (stored.isValid() && stored == current) {
                log()->debug("enabling printer queue: call to lpadmin not necessary");
                return;
            }
            log()->notice("PPD file date changed, was %@ now %@",
                stored.isValid() ? stored.toString(Qt::ISODateWithMs) : QStringLiteral("(null)"),
                current.toString(Qt::ISODateWithMs));
        }
        // Addresses the queue in the spelling found and sets only PPD and device; its description
        // and location stay as they are.
        ok = lpadmin({ QStringLiteral("-p"), queue, QStringLiteral("-P"), ppd.filePath(), QStringLiteral("-v"),
            QLatin1String(DeviceURI) });
    }
    if (ok) {
        // Stored only after a success: a failed command is tried again at the next start.
        storePPDDate();
    } else if (!m_adminFailureReported) {
        // Later failures seen by this object reach only the log, so the user is not asked again.
        m_adminFailureReported = true;
        Q_EMIT printerAdministrationFailed(createQueueCommand());
    }
}

void KVInstallation::removePrinter()
{
    bool listed = false;
    const QString queue = findQueue(&listed, true);
    if (queue.isEmpty())
        return;
    checkDevice(queue); // logged only: whatever its device, the queue goes
    lpadmin({ QStringLiteral("-x"), queue });
    // With no date stored, a later setupPrinter calls lpadmin whatever queue it finds.
    m_settings->remove(QLatin1String(PPDDateKey));
}

namespace {
std::atomic<bool> s_uninstalled { false }; // set by the removal's thread, read by any
}

bool KVInstallation::uninstalled() { return s_uninstalled; }

KVInstallation::RemovalInput KVInstallation::removalInput()
{
    // Nothing pending that could write the file again after it went.
    Settings::client().sync();
    // Returned as plain copies, so the removal's thread can use them without touching the shared
    // settings object.
    return { Settings::client().value(QStringLiteral("UserName")).toString(), Settings::client().fileName() };
}

bool KVInstallation::performUninstall(ZNTFirstRunInstaller *installer)
{
    const RemovalInput input = removalInput();
    if (!removeAllButKeychainItem(installer, input))
        return false;
    // Without a user name there is no item to look up. A keychain error is only logged; the answer
    // stays true because the rest is already removed.
    if (!input.user.isEmpty()) {
        const KVKeychain::Result result = KVKeychain::deletePassword(input.user);
        if (result.status == KVKeychain::Status::Error)
            log()->error("%s: Error removing password %d", Q_FUNC_INFO, result.code);
    }
    return true;
}

QThread *KVInstallation::performUninstallInBackground(
    Tools tools, std::shared_ptr<ZNTFirstRunInstaller> installer, QObject *context, std::function<void(bool)> done)
{
    const RemovalInput input = removalInput();
    // Written by the thread and read in the finished handler. That handler runs after the thread's
    // function has returned, so no lock is needed.
    auto removed = std::make_shared<bool>(false);
    // The installation object is created inside the thread, so that its settings object and its
    // waits belong there and not to the caller.
    QThread *thread = QThread::create([tools = std::move(tools), installer, input, removed] {
        *removed = KVInstallation(tools).removeAllButKeychainItem(installer.get(), input);
    });
    thread->setParent(context);
    // With context as receiver, the handler runs in that object's thread and is dropped if the
    // object is destroyed first.
    QObject::connect(thread, &QThread::finished, context, [context, input, removed, done = std::move(done)] {
        // False means another call has already claimed the removal; the keychain item is then left
        // to that call.
        if (!*removed || input.user.isEmpty()) {
            if (done)
                done(*removed);
            return;
        }
        // An empty password deletes the item (one that is not there counts as deleted).
        KVKeychain::storePasswordAsync(input.user, QString(), context, [done](const KVKeychain::Result &result) {
            if (result.status == KVKeychain::Status::Error)
                log()->error("%s: Error removing password %d", Q_FUNC_INFO, result.code);
            if (done)
                done(true);
        });
    });
    // Started only after the handler is connected, so even a very short run cannot finish
    // unnoticed.
    thread->start();
    return thread;
}

bool KVInstallation::removeAllButKeychainItem(ZNTFirstRunInstaller *installer, const RemovalInput &input)
{
    // Sets and reads the flag in one step, so of two simultaneous callers just one goes on. It is
    // not reset when a later step fails, so the removal is not repeated in this process.
    if (s_uninstalled.exchange(true))
        return false;
    // The launch job goes first, so that a knock during the slower steps does not start the
    // program again through the socket.
    shutdownLaunchd();
    removePrinter();
    if (installer)
        installer->deinstall();
    // Must follow removePrinter, which still changes the settings; deleting the file earlier could
    // let that change write it again.
    removeOwnFiles(input.clientSettingsFile);
    return true;
}

void KVInstallation::removeOwnFiles(const QString &clientSettingsFile)
{
    // Nothing pending that could write the file again.
    m_settings->sync();
    const QString logs = Paths::logsFolder();
    const QString settings = Paths::settingsFolder();
    const QStringList files { logs + QStringLiteral("/RYVAgentDebugLog.txt"),
        logs + QStringLiteral("/RYVClientDebugLog.txt"), clientSettingsFile, settings + QStringLiteral("/agent.conf") };
    QStringList removed;
    for (const QString &folder : { Paths::applicationSupportFolder(), Paths::cacheFolder() }) {
        // A folder that could be emptied only in part is missing from the log, though some of its
        // contents may be gone.
        if (QFileInfo(folder).isDir() && QDir(folder).removeRecursively())
            removed << QStringLiteral("removed directory '%1'").arg(folder);
    }
    for (const QString &file : files) {
        // Answers false for a file that is not there, so absent files are simply left out of the
        // log.
        if (QFile::remove(file))
            removed << QStringLiteral("removed '%1'").arg(file);
    }
    // Our own folders go too once nothing else is left in them.
    for (const QString &folder : { logs, settings }) {
        // Has to come after the files above are deleted, since rmdir refuses a folder that still
        // holds something.
        if (QDir().rmdir(folder))
            removed << QStringLiteral("removed directory '%1'").arg(folder);
    }
    log()->debug("remove %@: %@", QStringLiteral("Orvanti Client"), removed.join(QLatin1Char('\n')));
}
