/*
 * Ties a proxy to its connection as a QObject child and reports its destruction while that
 * connection exists.
 */
#include "Proxy.h"

#include "Connection.h"

namespace ipc {

Proxy::Proxy(Connection *connection, quint64 handle)
    : QObject(connection)
    , m_connection(connection)
    , m_handle(handle)
{
}

Proxy::~Proxy()
{
    if (m_connection)
        m_connection->proxyDestroyed(this);
}

bool Proxy::isValid() const { return m_connection && m_connection->isValid(); }

} // namespace ipc
