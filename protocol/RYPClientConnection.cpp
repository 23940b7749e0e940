/*
 * Serves reset notifications: the base stores the receivers and calls them, while this class
 * supplies the method name and a constant argument.
 */
#include "RYPClientConnection.h"

#include "RYPVocabulary.h"

RYPClientConnection::RYPClientConnection(QObject *delegate)
    : RYPClientService(delegate)
{
}

QString RYPClientConnection::providedService() const { return RYPClientConnectionService; }

QString RYPClientConnection::acceptedMethodName() const { return RYPResetMethod; }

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

// The parameters are ignored, so a reset cannot be malformed here, and receivers are called even
// when it carries none.
QVariant RYPClientConnection::argumentForCall(const QVariantList &) const { return true; }
