/*
 * Serves fax-state notifications through the base service, adding only the method name that
 * receivers register for and the fields their record may hold.
 */
#include "RYPClientFax.h"

#include "RYPVocabulary.h"

RYPClientFax::RYPClientFax(QObject *delegate)
    : RYPClientService(delegate)
{
}

QString RYPClientFax::providedService() const { return RYPClientFaxService; }

QString RYPClientFax::acceptedMethodName() const { return RYPReceiveFaxStateMethod; }

bool RYPClientFax::registerInvocation(QObject *invocation, const QString &serviceName)
{
    if (serviceName != acceptedMethodName())
        return false;
    return _registerInvocation(invocation, serviceName);
}

void RYPClientFax::removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    // The name is not checked here: an empty one makes the base search every list for the target.
    _removeInvocationForTarget(target, serviceName);
}

QList<RYPClientService::RecordField> RYPClientFax::recordFields() const
{
    // A timestamp of another type than QDateTime is dropped, and the rest is still delivered.
    return { { KVFaxStateIdKey, QMetaType::QString, true }, { KVFaxStateStateKey, QMetaType::QString, true },
        { KVFaxStateTimestampKey, QMetaType::QDateTime, false } };
}
