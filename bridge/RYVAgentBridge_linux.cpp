// Process list, launching and the launch socket on Linux.
#include "RYVAgentBridge.h"
#include "SOASLLogger.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The effective uid from /proc/<pid>/status ("Uid: real effective saved fs").
bool effectiveUid(const QByteArray &status, uint *uid)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        if (fields.size() >= 2)
            *uid = fields.at(1).toUInt(&ok);
        return ok;
    }
    return false;
}

// A zombie has ended already: an agent killed while nobody reaps it must not count as running.
bool isZombie(const QByteArray &stat)
{
    const int close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

QString runtimeFolderOf(const QString &pid)
{
    for (const QByteArray &entry : readProcFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0')) {
        if (entry.startsWith("XDG_RUNTIME_DIR="))
            return QString::fromLocal8Bit(entry.mid(int(std::strlen("XDG_RUNTIME_DIR="))));
    }
    return QStringLiteral("/var/tmp");
}

} // namespace

bool RYVAgentBridge::processRunning(uint uid, const QString &runtimeFolder)
{
    // Asked at every start, before the agent is launched: the names of every process are read
    // with plain calls (three per process), the rest only of processes named like the agent.
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    QStringList candidates;
    const QByteArray wanted = QByteArray(AgentProcessName) + '\n';
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char name[32];
        const ssize_t size = ::read(fd, name, sizeof name);
        ::close(fd);
        if (size == wanted.size() && std::memcmp(name, wanted.constData(), size_t(size)) == 0)
            candidates.append(QString::fromLatin1(entry->d_name));
    }
    ::closedir(proc);
    for (const QString &pid : qAsConst(candidates)) {
        const QString base = QStringLiteral("/proc/") + pid;
        uint processUid = 0;
        if (!effectiveUid(readProcFile(base + QStringLiteral("/status")), &processUid) || processUid != uid)
            continue;
        if (isZombie(readProcFile(base + QStringLiteral("/stat"))))
            continue;
        // The login session is told apart by its runtime folder, which also holds the socket.
        if (!runtimeFolder.isEmpty() && runtimeFolderOf(pid) != runtimeFolder)
            continue;
        return true;
    }
    return false;
}

bool RYVAgentBridge::launchDetached(const QString &program)
{
    // A daemon keeps none of the starter's streams: a pipe held open would keep a reader of
    // the starter's output waiting for an end that never comes.
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QDir::rootPath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        SOASLLogger::shared()->error("RYVAgentBridge: cannot launch %@", program);
        return false;
    }
    return true;
}

bool RYVAgentBridge::knockAtLaunchSocket(const QString &path)
{
    static const char *const Operation = "startRYVAgentForName";
    SOASLLogger *log = SOASLLogger::shared();
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // At most 103 bytes of the path fit, with room for the terminating zero.
    const QByteArray encoded = QFile::encodeName(path).left(103);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log->error("%s socket: %s", Operation, std::strerror(errno));
        return false;
    }
    bool ok = false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        log->error("%s F_GETFL: %s", Operation, std::strerror(errno));
    else if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        log->error("%s F_SETFL: %s", Operation, std::strerror(errno));
    else if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0 && errno != EINPROGRESS
        && errno != EAGAIN)
        log->error("%s connect: %s", Operation, std::strerror(errno));
    else
        ok = true;
    ::close(fd);
    return ok;
}
