// orvantifax: the printing system's backend for the fax printer queue.
//
// The printing system runs it as root (mode 0700) with the job's arguments. Root is needed
// only to cache the document where the user's agent can read it and to remove it again:
// a root parent does just that and waits, while a child running as the job's user (groups,
// gid, uid) talks to that user's agent and session bus. The parent forwards the printing
// system's SIGTERM to the child, removes the cache file however the child ends, and ends
// with the child's exit code.

#include "KVFaxBackend.h"
#include "KVFaxJob.h"
#include "KVLogMessage.h"
#include "Paths.h"
#include "SOASLLogger.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int CopyPieceBytes = 4096;
// The login session's runtime folders of the users: the agent's socket and the session bus.
constexpr const char UserRuntimeRoot[] = "/run/user";

volatile sig_atomic_t gChildPid = 0;

void forwardSignal(int signal)
{
    if (gChildPid > 0)
        kill(pid_t(gChildPid), signal);
}

struct JobUser {
    QByteArray name;
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray home;
};

// The job's user, when the backend may act for it: a known account other than root, and
// only the caller's own account unless the backend runs as root.
bool lookUpJobUser(const char *name, JobUser *user)
{
    const passwd *pw = getpwnam(name);
    if (!pw) {
        LogMessage("ERROR", "Unknown user - %s", name);
        return false;
    }
    if (pw->pw_uid == 0) {
        LogMessage("ERROR", "Faxes are not sent for %s", name);
        return false;
    }
    if (getuid() != 0 && getuid() != pw->pw_uid) {
        LogMessage("ERROR", "Cannot act for user %s", name);
        return false;
    }
    user->name = pw->pw_name;
    user->uid = pw->pw_uid;
    user->gid = pw->pw_gid;
    user->home = pw->pw_dir;
    return true;
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The cache folder is ours (root's); a symbolic link, anything but a folder, or a folder of
// somebody else there is refused.
bool prepareCacheFolder(const QByteArray &folder)
{
    if (mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        LogMessage("ERROR", "Unable to create fax folder - %s", strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        LogMessage("ERROR", "Unable to create fax folder - %s", "not a folder");
        return false;
    }
    // Whoever owns the folder could move the job's document aside.
    if (st.st_uid != geteuid()) {
        LogMessage("ERROR", "Unable to create fax folder - %s", "owned by another user");
        return false;
    }
    if (chmod(folder.constData(), 0755) != 0) {
        LogMessage("ERROR", "Unable to create fax folder - %s", strerror(errno));
        return false;
    }
    return true;
}

// Copies the document into a fresh file that only the job's user can read.
bool writeCacheFile(int input, const QByteArray &path, const JobUser &user)
{
    if (unlink(path.constData()) != 0 && errno != ENOENT) {
        LogMessage("ERROR", "Unable to create fax file - %s", strerror(errno));
        return false;
    }
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        LogMessage("ERROR", "Unable to create fax file - %s", strerror(errno));
        return false;
    }
    bool ok = true;
    char piece[CopyPieceBytes];
    for (;;) {
        const ssize_t n = ::read(input, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LogMessage("ERROR", "Unable to read print file - %s", strerror(errno));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(fd, piece, n)) {
            LogMessage("ERROR", "Unable to create fax file - %s", strerror(errno));
            ok = false;
            break;
        }
    }
    if (ok && (fchown(fd, user.uid, user.gid) != 0 || fchmod(fd, 0600) != 0)) {
        LogMessage("ERROR", "Unable to chmod fax file - %s", strerror(errno));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        LogMessage("ERROR", "Unable to create fax file - %s", strerror(errno));
        ok = false;
    }
    return ok;
}

// Becomes the job's user for good and points the environment at that user's session.
bool switchToJobUser(const JobUser &user)
{
    if (getuid() != user.uid || geteuid() != user.uid) {
        if (initgroups(user.name.constData(), user.gid) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
            LogMessage("ERROR", "Unable to switch to user %s - %s", user.name.constData(), strerror(errno));
            return false;
        }
        if (setuid(0) == 0 || getuid() != user.uid || geteuid() != user.uid || getegid() != user.gid) {
            LogMessage("ERROR", "Unable to switch to user %s - %s", user.name.constData(), "still privileged");
            return false;
        }
    }
    qputenv("HOME", user.home);
    qputenv("USER", user.name);
    qputenv("LOGNAME", user.name);
    for (const char *variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qunsetenv(variable);
    const QByteArray runtime = QByteArray(UserRuntimeRoot) + '/' + QByteArray::number(user.uid);
    struct stat st;
    if (stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user.uid) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        const QByteArray bus = runtime + "/bus";
        if (stat(bus.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    return true;
}

int runChild(const KVFaxBackend::Job &job, const JobUser &user, pid_t parent)
{
    if (!switchToJobUser(user))
        return KVFaxJob::ExitFailed;
    // Without the root parent nobody would remove the document or tell the printing system.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return KVFaxJob::ExitFailed;
    KVFaxBackend backend(job);
    return backend.run();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 1) {
        printf("direct orvantifax://OrvantiFax \"Orvanti Fax\" \"Orvanti Fax\"\n");
        return KVFaxJob::ExitOk;
    }
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("Usage: %s job user title copies options [filename]\n"
               "The printing system runs this backend for each job of the Orvanti fax queue;\n"
               "without arguments it lists its device.\n",
            "orvantifax");
        return KVFaxJob::ExitOk;
    }
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "Usage: %s job user title copies options [filename]\n", "orvantifax");
        return KVFaxJob::ExitStop;
    }
    setvbuf(stderr, nullptr, _IONBF, 0);

    // The unix event dispatcher keeps no helper threads around the fork below.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    auto logger = SOASLLogger::loggerForFacility(QStringLiteral("com.orvanti.pro.orvantifax"), 0);
    SOASLLogger::setShared(logger.get());
    KVLogMessage::setUpLanguage();

    LogMessage("INFO", "Prepare data...");
    int input = STDIN_FILENO;
    if (argc == 7) {
        input = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            LogMessage("ERROR", "Unable to open print file - %s", strerror(errno));
            return KVFaxJob::ExitStop;
        }
    }

    const KVFaxJob::Options options = KVFaxJob::parseOptions(QByteArray(argv[5]));
    if (!options.hasPhone) {
        fputs("ERROR: No fax number provided\n", stderr);
        return KVFaxJob::ExitFailed;
    }
    const QByteArray queue = qgetenv("PRINTER");
    if (!KVFaxJob::isSafeQueueName(queue)) {
        LogMessage("ERROR", "Invalid printer name - %s", queue.isEmpty() ? "(none)" : "unusable as a folder name");
        return KVFaxJob::ExitFailed;
    }
    JobUser user;
    if (!lookUpJobUser(argv[2], &user))
        return KVFaxJob::ExitFailed;

    const QByteArray folder = QFile::encodeName(Paths::faxCacheFolder(QString::fromLocal8Bit(queue)));
    const QByteArray fileName
        = KVFaxJob::withPdfExtension(KVFaxJob::cacheFileName(QByteArray(argv[1]), QByteArray(argv[3])));
    const QByteArray cachePath = folder + '/' + fileName;
    if (!prepareCacheFolder(folder))
        return KVFaxJob::ExitFailed;
    const bool cached = writeCacheFile(input, cachePath, user);
    if (input != STDIN_FILENO)
        ::close(input);
    if (!cached) {
        unlink(cachePath.constData());
        return KVFaxJob::ExitFailed;
    }
    LogMessage("DEBUG", "Fax file: %s", cachePath.constData());
    LogMessage("DEBUG", "Document from %s", argc == 7 ? argv[6] : "standard input");

    const KVFaxBackend::Job job { QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(user.name),
        QString::fromUtf8(argv[3]), options.faxNumber(), QFile::decodeName(cachePath) };

    // SIGTERM stays blocked until the parent can forward it; the child reads it from a
    // descriptor and inherits the blocked mask.
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        LogMessage("ERROR", "Unable to start the fax job - %s", strerror(errno));
        unlink(cachePath.constData());
        return KVFaxJob::ExitFailed;
    }
    if (child == 0)
        return runChild(job, user, parent);

    gChildPid = child;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    unlink(cachePath.constData());
    if (waited == child && WIFEXITED(status))
        return WEXITSTATUS(status);
    return KVFaxJob::ExitFailed;
}
