#pragma once

#include "RYPClientService.h"

// "ryp.v21.client.communication.call": call-state notifications; receivers get the call-state
// record (the call's last parameter).
class RYPClientCall : public RYPClientService {
    Q_OBJECT
public:
    Q_INVOKABLE explicit RYPClientCall(QObject *delegate);
    QString providedService() const override;
    QString acceptedMethodName() const override;
    bool registerInvocation(QObject *invocation, const QString &serviceName) override;
    void removeInvocationForTarget(QObject *target, const QString &serviceName) override;

protected:
    QList<RecordField> recordFields() const override;
};
