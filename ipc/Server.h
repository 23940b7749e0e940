#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

class QSocketNotifier;

namespace ipc {

class Connection;

// The listening end: a Unix-domain socket file, mode 0600, accepting only peers of the
// same user. Each accepted peer becomes a Connection with this server's root object.
//
// Ownership: the server owns its connections. A dead connection stays around (invalid) for
// DeadConnectionLifetimeMs so that proxies others still hold do not dangle at once, then
// it is deleted; keep proxies in QPointer where they may be kept longer. Main thread only.
class Server : public QObject {
    Q_OBJECT
public:
    static constexpr int DeadConnectionLifetimeMs = 10 * 60 * 1000;
    // Pause between accept attempts while the process is out of descriptors.
    static constexpr int AcceptRetryMs = 200;

    // rootObject: offered to every client, not owned.
    explicit Server(QObject *rootObject, QObject *parent = nullptr);
    ~Server() override;

    // Creates the socket file at `path`. A socket file of ours left from an earlier run (or a
    // running server) is replaced; anything else at that path is left alone and refused. A
    // missing folder holding the socket (its parent existing) is made, mode 0700.
    bool listen(const QString &path);
    void close();
    bool isListening() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    QObject *rootObject() const { return m_root; }
    // Live connections, oldest first.
    QList<Connection *> connections() const;
    void setDeadConnectionLifetime(int ms) { m_deadLifetime = ms; }

Q_SIGNALS:
    void newConnection(ipc::Connection *connection);
    void connectionDied(ipc::Connection *connection);

private:
    void acceptPending();
    bool refuse(const QString &why);

    QPointer<QObject> m_root;
    QString m_path;
    QString m_error;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_deadLifetime = DeadConnectionLifetimeMs;
    QSocketNotifier *m_notifier = nullptr;
    bool m_acceptPaused = false; // out of descriptors, retrying
    QList<QPointer<Connection>> m_connections;
};

} // namespace ipc
