#pragma once

#include "XMPPConnection.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

class RYPClientService;

// The client-service container: owns the client services, registers each with the
// transport under its service name so incoming calls reach it, and forwards the
// registration operations to all of them. The agent offers it to its clients. Main thread
// only; the delegate is not owned.
class RYPClient : public QObject, public XMPPConnectionDelegate {
    Q_OBJECT
public:
    explicit RYPClient(QObject *delegate, QObject *parent = nullptr);
    ~RYPClient() override;

    // Set by the server-service container before any service is added (not owned).
    void setXmppConnection(XMPPConnection *xmppConnection) { m_xmppConnection = xmppConnection; }
    XMPPConnection *xmppConnection() const { return m_xmppConnection; }
    QObject *delegate() const { return m_delegate; }

    // Creates the service from a meta-object of a class derived from RYPClientService with a
    // Q_INVOKABLE (QObject *delegate) constructor; anything else is ignored.
    void addClientClass(const QMetaObject *clientClass);
    template <typename T> void addClientClass() { addClientClass(&T::staticMetaObject); }
    RYPClientService *serviceNamed(const QString &name) const { return m_clientStore.value(name); }

    Q_INVOKABLE QStringList providedServices() const { return m_clientStore.keys(); }
    // Offered to every service; true when one of them stored the registration.
    Q_INVOKABLE bool registerInvocation(QObject *invocation, const QString &serviceName);
    Q_INVOKABLE void removeInvocationForTarget(QObject *target, const QString &serviceName);
    Q_INVOKABLE void removeInvocationsForConnection(const QString &connectionKey);

    // Incoming calls go to the services directly; nothing is left for the container.
    void xmppConnectionDidReceiveEvent(XMPPConnection *, int, const QVariantMap &) override { }

private:
    QList<QPointer<RYPClientService>> services() const;

    QPointer<QObject> m_delegate;
    QPointer<XMPPConnection> m_xmppConnection;
    QMap<QString, RYPClientService *> m_clientStore;
};
