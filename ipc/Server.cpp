/*
 * Listens on a Unix-domain socket path and turns accepted peers of the same user into Connection
 * children. listen() sets up the socket file and a notifier, which drives acceptPending() from the
 * event loop. A connection stays listed until it dies, and is deleted after a delay. close()
 * undoes listen() and may be followed by another listen().
 */
#include "Server.h"

#include "Connection.h"
#include "SOASLLogger.h"
#include "UnixSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipc {

Server::Server(QObject *rootObject, QObject *parent)
    : QObject(parent)
    , m_root(rootObject)
{
    qRegisterMetaType<ipc::Connection *>();
}

Server::~Server() { close(); }

// Answers false in every case, so listen() can record, log and return a failure in one statement.
bool Server::refuse(const QString &why)
{
    m_error = why;
    SOASLLogger::shared()->error("ipc: cannot listen on %@: %@", m_path, why);
    return false;
}

bool Server::listen(const QString &path)
{
    // Has to run before m_path changes, because close() removes the socket file named by the old
    // path.
    close();
    m_path = path;
    m_error.clear();
    sockaddr_un address;
    QString error;
    if (!unixsocket::fillAddress(path, &address, &error))
        return refuse(error);
    // The sockets' own folder in the runtime folder comes with the first socket, as private as it.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // Creates only the last folder of the path; a missing parent makes this fail.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QString::fromLocal8Bit(strerror(errno)));

    // Only a socket of ours is replaced (a stale one, or another server's of the same user);
    // lstat, so a link planted at the path is never followed.
    struct stat st;
    if (lstat(address.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
            return refuse(QStringLiteral("the path is taken by a file that is not our socket"));
        if (unlink(address.sun_path) != 0 && errno != ENOENT)
            return refuse(QString::fromLocal8Bit(strerror(errno)));
    } else if (errno != ENOENT) {
        return refuse(QString::fromLocal8Bit(strerror(errno)));
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(strerror(errno)));
    // bind creates the file with the mode the umask leaves, so it is never wider than 0600.
    const mode_t previous = umask(0177);
    const int bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // Saved at once, since closing the descriptor below could overwrite errno.
    const int bindErrno = errno;
    umask(previous);
    if (bound != 0) {
        ::close(fd);
        return refuse(QString::fromLocal8Bit(strerror(bindErrno)));
    }
    if (::listen(fd, SOMAXCONN) != 0 || lstat(address.sun_path, &st) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        unlink(address.sun_path);
        return refuse(why);
    }
    // Device and inode identify the file just bound, letting close() recognise it later. m_fd is
    // set only after every step has succeeded, so a failed attempt leaves nothing for close() to
    // do.
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Server::acceptPending);
    return true;
}

void Server::close()
{
    if (m_fd < 0)
        return;
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may have reused. Its null pointer also tells a pending accept retry to stop.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // A later server of the same user may have replaced our file; leave theirs alone.
    const QByteArray encoded = QFile::encodeName(m_path);
    struct stat st;
    if (lstat(encoded.constData(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode)
        unlink(encoded.constData());
}

QList<Connection *> Server::connections() const
{
    QList<Connection *> live;
    for (const QPointer<Connection> &c : m_connections) {
        if (c && c->isValid())
            live.append(c);
    }
    return live;
}

void Server::acceptPending()
{
    // Takes every waiting peer in one go and leaves when the non-blocking accept reports an empty
    // queue.
    for (;;) {
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting peer stays queued and the socket stays readable: without a pause
                // this would spin. Logged once per episode.
                if (!m_acceptPaused)
                    SOASLLogger::shared()->error(
                        "ipc: accept on %@ failed: %s; retrying every %d ms", m_path, strerror(errno), AcceptRetryMs);
                // Cleared only by a successful accept, so failed retries in between stay out of
                // the log.
                m_acceptPaused = true;
                m_notifier->setEnabled(false);
                QTimer::singleShot(AcceptRetryMs, this, [this] {
                    // close() may have run during the pause.
                    if (!m_notifier)
                        return;
                    m_notifier->setEnabled(true);
                    acceptPending();
                });
                return;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                SOASLLogger::shared()->error("ipc: accept on %@ failed: %s", m_path, strerror(errno));
            return;
        }
        if (m_acceptPaused) {
            m_acceptPaused = false;
            SOASLLogger::shared()->notice("ipc: accepting on %@ again", m_path);
        }
        uid_t uid = 0;
        pid_t pid = 0;
        // A peer whose credentials cannot be read is turned away just like one of another user;
        // the loop then goes on to the next.
        if (!unixsocket::peerCredentials(fd, &uid, &pid) || uid != geteuid()) {
            SOASLLogger::shared()->error(
                "ipc: refused a connection on %@ from uid %d (pid %d)", m_path, qint64(uid), qint64(pid));
            ::close(fd);
            continue;
        }
        auto *connection = new Connection(fd, pid, m_root, this);
        m_connections.append(connection);
        // The connection leaves the list before connectionDied is emitted, so receivers no longer
        // find it in connections(). Deletion waits m_deadLifetime milliseconds, which keeps the
        // pointer usable meanwhile; with the connection as the timer's context, nothing fires if
        // it is destroyed sooner.
        connect(connection, &Connection::died, this, [this](Connection *c) {
            m_connections.removeAll(c);
            Q_EMIT connectionDied(c);
            QTimer::singleShot(m_deadLifetime, c, &QObject::deleteLater);
        });
        Q_EMIT newConnection(connection);
    }
}

} // namespace ipc
