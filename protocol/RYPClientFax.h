#pragma once

#include "RYPClientService.h"

// "ryp.v21.client.communication.fax": fax-state notifications; receivers get the fax-state
// record (the call's last parameter).
class RYPClientFax : public RYPClientService {
    Q_OBJECT
public:
    Q_INVOKABLE explicit RYPClientFax(QObject *delegate);
    QString providedService() const override;
    QString acceptedMethodName() const override;
    bool registerInvocation(QObject *invocation, const QString &serviceName) override;
    void removeInvocationForTarget(QObject *target, const QString &serviceName) override;

protected:
    QList<RecordField> recordFields() const override;
};
