/*
 * Declares a client service that replaces the base's payload check with its own argumentForCall,
 * so recordFields plays no part in it.
 */
#pragma once

#include "RYPClientService.h"

// "ryp.v21.client.connection": the phone system reset the connection; receivers get true.
class RYPClientConnection : public RYPClientService {
    Q_OBJECT
public:
    // Must stay Q_INVOKABLE, because the container creates services through their meta-object.
    Q_INVOKABLE explicit RYPClientConnection(QObject *delegate);
    QString providedService() const override;
    QString acceptedMethodName() const override;
    bool registerInvocation(QObject *invocation, const QString &serviceName) override;
    void removeInvocationForTarget(QObject *target, const QString &serviceName) override;

protected:
    QVariant argumentForCall(const QVariantList &params) const override;
};
