#include "RYPClientFax.h"

#include "RYPVocabulary.h"

RYPClientFax::RYPClientFax(QObject *delegate)
    : RYPClientService(delegate)
{
}

QString RYPClientFax::providedService() const { return QStringLiteral("ryp.v21.client.communication.fax"); }

QString RYPClientFax::acceptedMethodName() const
{
    return QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");
}

bool RYPClientFax::registerInvocation(QObject *invocation, const QString &serviceName)
{
    if (serviceName != acceptedMethodName())
        return false;
    return _registerInvocation(invocation, serviceName);
}

void RYPClientFax::removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    _removeInvocationForTarget(target, serviceName);
}

QList<RYPClientService::RecordField> RYPClientFax::recordFields() const
{
    return { { KVFaxStateIdKey, QMetaType::QString, true }, { KVFaxStateStateKey, QMetaType::QString, true },
        { KVFaxStateTimestampKey, QMetaType::QDateTime, false } };
}
