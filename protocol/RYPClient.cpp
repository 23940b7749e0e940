/*
 * Creates service objects from their meta-objects, owns them by service name and keeps the
 * connection's registrations in step with that store. Invocation calls are passed on to every
 * stored service.
 */
#include "RYPClient.h"

#include "RYPClientService.h"

RYPClient::RYPClient(QObject *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

RYPClient::~RYPClient()
{
    // Services are unregistered before they are deleted, while their keys are still in the store.
    for (auto it = m_clientStore.cbegin(); it != m_clientStore.cend(); ++it) {
        if (m_xmppConnection)
            m_xmppConnection->removeClientForKey(it.key());
    }
    if (m_xmppConnection && m_xmppConnection->clientDelegate() == this)
        m_xmppConnection->setClientDelegate(nullptr);
    qDeleteAll(m_clientStore);
    m_clientStore.clear();
}

void RYPClient::addClientClass(const QMetaObject *clientClass)
{
    if (!clientClass || !clientClass->inherits(&RYPClientService::staticMetaObject))
        return;
    // newInstance finds only an invokable constructor taking a QObject pointer, and answers null
    // otherwise; the cast then gives null too and nothing is stored.
    QObject *created = clientClass->newInstance(Q_ARG(QObject *, m_delegate.data()));
    auto *service = qobject_cast<RYPClientService *>(created);
    if (!service) {
        delete created;
        return;
    }
    const QString name = service->providedService();
    // A service name has one holder, so an earlier one is unregistered and deleted before the new
    // one takes its place.
    if (RYPClientService *previous = m_clientStore.take(name)) {
        if (m_xmppConnection)
            m_xmppConnection->removeClientForKey(name);
        delete previous;
    }
    m_clientStore.insert(name, service);
    if (m_xmppConnection)
        m_xmppConnection->addClient(service, name);
}

QList<QPointer<RYPClientService>> RYPClient::services() const
{
    // A copy of guarded pointers: a service deleted during a caller's loop reads as null, and
    // changes to the store do not upset the loop.
    return QList<QPointer<RYPClientService>>(m_clientStore.cbegin(), m_clientStore.cend());
}

bool RYPClient::registerInvocation(QObject *invocation, const QString &serviceName)
{
    bool stored = false;
    for (const auto &service : services()) {
        // No early exit: each service is offered the invocation, and one acceptance is enough for
        // true.
        if (service && service->registerInvocation(invocation, serviceName))
            stored = true;
    }
    return stored;
}

void RYPClient::removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    for (const auto &service : services()) {
        if (service)
            service->removeInvocationForTarget(target, serviceName);
    }
}

void RYPClient::removeInvocationsForConnection(const QString &connectionKey)
{
    for (const auto &service : services()) {
        if (service)
            service->removeInvocationsForConnection(connectionKey);
    }
}
