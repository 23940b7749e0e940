/*
 * Serves call-state notifications by giving the base service a method name and a field table;
 * storing, checking and delivering stay in the base.
 */
#include "RYPClientCall.h"

#include "RYPVocabulary.h"

RYPClientCall::RYPClientCall(QObject *delegate)
    : RYPClientService(delegate)
{
}

QString RYPClientCall::providedService() const { return RYPClientCallService; }

QString RYPClientCall::acceptedMethodName() const { return RYPReceiveCallStateMethod; }

bool RYPClientCall::registerInvocation(QObject *invocation, const QString &serviceName)
{
    // Delivery looks up receivers under the accepted name only, so a registration under another
    // name is refused.
    if (serviceName != acceptedMethodName())
        return false;
    return _registerInvocation(invocation, serviceName);
}

void RYPClientCall::removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    _removeInvocationForTarget(target, serviceName);
}

QList<RYPClientService::RecordField> RYPClientCall::recordFields() const
{
    // Without a non-empty id and state text the notification is answered as failed; a missing or
    // unfit optional field is just left out of the record.
    return { { KVCallStateIdKey, QMetaType::QString, true }, { KVCallStateStateKey, QMetaType::QString, true },
        { KVCallStateTimestampKey, QMetaType::QDateTime, false },
        { KVCallStateCallerNumberKey, QMetaType::QString, false },
        { KVCallStateCallerNameKey, QMetaType::QString, false },
        { KVCallStateCalledNumberKey, QMetaType::QString, false },
        { KVCallStateCalledNameKey, QMetaType::QString, false } };
}
