#include "RYPClientConnection.h"

RYPClientConnection::RYPClientConnection(QObject *delegate)
    : RYPClientService(delegate)
{
}

QString RYPClientConnection::providedService() const { return QStringLiteral("ryp.v21.client.connection"); }

QString RYPClientConnection::acceptedMethodName() const { return QStringLiteral("ryp.v21.client.connection.reset"); }

bool RYPClientConnection::registerInvocation(QObject *invocation, const QString &serviceName)
{
    if (serviceName != acceptedMethodName())
        return false;
    return _registerInvocation(invocation, serviceName);
}

void RYPClientConnection::removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    _removeInvocationForTarget(target, serviceName);
}

QVariant RYPClientConnection::argumentForCall(const QVariantList &) const { return true; }
