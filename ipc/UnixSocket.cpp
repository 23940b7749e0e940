/*
 * Wraps the raw socket calls so that callers get a plain result and, where a path is involved, a
 * readable reason. connectTo builds its address with fillAddress and closes the descriptor it
 * opened when a later step fails; on success the descriptor belongs to the caller.
 */
#include "UnixSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipc::unixsocket {

bool peerCredentials(int fd, uid_t *uid, pid_t *pid)
{
    struct ucred cred { };
    socklen_t length = sizeof cred;
    // The length is compared too, so a shorter answer does not pass for full credentials. On
    // failure *uid and *pid are left untouched.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    *uid = cred.uid;
    *pid = cred.pid;
    return true;
}

bool fillAddress(const QString &path, void *address, QString *error)
{
    auto *a = static_cast<sockaddr_un *>(address);
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // The >= keeps a byte for the terminating zero left by memset: with a 108-byte sun_path, 107
    // bytes fit and 108 do not.
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof a->sun_path) {
        *error = QStringLiteral("socket path too long: %1").arg(path);
        return false;
    }
    std::memcpy(a->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

int connectTo(const QString &path, QString *error)
{
    sockaddr_un address;
    if (!fillAddress(path, &address, error))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return -1;
    }
    // Set after connecting, so that connect() above waits for its outcome.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace ipc::unixsocket
