#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace ipc {

class Connection;

// Stands for an object in the process at the other end of a connection. Call it with
// ipc::call / ipc::callOneWay / ipc::respondsTo; it has no invokables of its own.
//
// Ownership: the connection owns its proxies, and one far object has exactly one proxy per
// connection, so proxies compare equal by pointer. Deleting a proxy early releases the far
// object's handle (its owner may then forget it); do that only where nobody else holds it.
// A proxy outlives its connection's death as an invalid object. Main (connection) thread only.
class Proxy : public QObject {
    Q_OBJECT
public:
    ~Proxy() override;

    // The connection this proxy belongs to; null once that connection object is gone.
    Connection *connection() const { return m_connection; }
    // The far object's handle in the far end's table (0: its root object).
    quint64 handle() const { return m_handle; }
    bool isValid() const;

private:
    friend class Connection;
    Proxy(Connection *connection, quint64 handle);

    QPointer<Connection> m_connection;
    quint64 m_handle;
    // References to the handle received from the far end; handed back on release.
    qint64 m_received = 0;
    QHash<QByteArray, bool> m_respondsTo;
};

} // namespace ipc
