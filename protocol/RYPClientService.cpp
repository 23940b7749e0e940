/*
 * Keeps the registered invocations and fans each matching notification out to them. An incoming
 * event passes the method-name filter, argumentForCall turns its parameters into one argument,
 * deliver hands that to each entry, and the number of successes decides the answer sent back.
 * Subclasses supply the name and the field table and route registrations to _registerInvocation.
 * The table m_registeredInvocations is shared by all these steps; the removal methods erase a list
 * once it is empty, so a name in it stands for at least one entry.
 */
#include "RYPClientService.h"

#include "Invoke.h"
#include "SOASLLogger.h"

#include <exception>

namespace {
// The static is built on first use and returned by reference, so the setter can assign it at any
// time, even before the first registration.
std::function<QString(QObject *)> &connectionKeyFunction()
{
    static std::function<QString(QObject *)> function;
    return function;
}
} // namespace

void RYPClientService::setConnectionKeyFunction(std::function<QString(QObject *)> function)
{
    // Keys are stored at registration, so a new function affects later registrations only. An
    // empty function brings back ipc::connectionKey.
    connectionKeyFunction() = std::move(function);
}

RYPClientService::RYPClientService(QObject *delegate)
    : m_delegate(delegate)
{
}

// The base accepts nothing; a subclass that does not override this can never gain a receiver.
bool RYPClientService::registerInvocation(QObject *, const QString &) { return false; }

void RYPClientService::removeInvocationForTarget(QObject *, const QString &) { }

// Duplicates are not filtered: an invocation registered twice has two entries and is called twice
// for each notification.
bool RYPClientService::_registerInvocation(QObject *invocation, const QString &serviceName)
{
    // Checked before operator[] below, which would otherwise leave an empty list behind for the
    // name.
    if (!invocation)
        return false;
    QList<Entry> &list = m_registeredInvocations[serviceName];
    // The key of the connection the invocation came over; the agent's watchdog forms the
    // same key for the same connection.
    const QString key = connectionKeyFunction() ? connectionKeyFunction()(invocation) : ipc::connectionKey(invocation);
    // Asked once, now, while the client waits for this registration: at delivery time nothing
    // may wait for a client.
    list.append(Entry { key, invocation, ipc::respondsTo(invocation, "invokeWithArgument") });
    SOASLLogger::shared()->debug("%s invocations %@", Q_FUNC_INFO, registeredInvocations());
    return true;
}

void RYPClientService::removeMatching(QList<Entry> &list, QObject *target)
{
    // A client's target can only be the target of the invocations it registered itself (one
    // proxy per far object and connection): the others are not asked, so a hung client does
    // not hold up another one's unregistering.
    const QString targetKey = ipc::connectionKey(target);
    // Runs from the end so that removeAt does not shift the entries still to be visited.
    for (int i = list.size() - 1; i >= 0; --i) {
        // Entries whose invocation is gone pass this test whatever their key, and so get cleaned
        // up on the way. With an empty target key every entry is asked.
        if (!targetKey.isEmpty() && list.at(i).connectionKey != targetKey && list.at(i).invocation)
            continue;
        bool remove = false;
        try {
            QObject *invocation = list.at(i).invocation;
            if (!invocation)
                throw std::runtime_error("invocation is gone");
            remove = ipc::call(invocation, "target").value<QObject *>() == target;
        } catch (const std::exception &e) {
            SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
            // An invocation that is gone or cannot name its target is removed as if it had
            // matched.
            remove = true;
        }
        if (remove)
            list.removeAt(i);
    }
}

void RYPClientService::_removeInvocationForTarget(QObject *target, const QString &serviceName)
{
    // The arguments select the scope: a name alone drops its whole list, target and name search
    // that one list, a target alone searches every list, and neither removes nothing.
    if (!target && !serviceName.isEmpty()) {
        m_registeredInvocations.remove(serviceName);
    } else if (target && !serviceName.isEmpty()) {
        const auto it = m_registeredInvocations.find(serviceName);
        if (it != m_registeredInvocations.end()) {
            removeMatching(it.value(), target);
            if (it->isEmpty())
                m_registeredInvocations.erase(it);
        }
    } else if (target) {
        for (auto it = m_registeredInvocations.begin(); it != m_registeredInvocations.end();) {
            removeMatching(it.value(), target);
            // erase returns the following element; advancing the erased iterator instead would be
            // undefined.
            it = it->isEmpty() ? m_registeredInvocations.erase(it) : std::next(it);
        }
    }
}

void RYPClientService::removeInvocationsForConnection(const QString &connectionKey)
{
    if (connectionKey.isEmpty())
        return; // local registrations have no connection to lose
    // Compares stored keys only and calls no invocation, so this works after the client's process
    // has gone.
    for (auto it = m_registeredInvocations.begin(); it != m_registeredInvocations.end();) {
        QList<Entry> &list = it.value();
        for (int i = list.size() - 1; i >= 0; --i) {
            try {
                if (list.at(i).connectionKey == connectionKey)
                    list.removeAt(i);
            } catch (const std::exception &e) {
                SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
            }
        }
        it = list.isEmpty() ? m_registeredInvocations.erase(it) : std::next(it);
    }
}

// An invocation destroyed since it was registered appears as a null pointer, so callers must test
// each element.
QList<QObject *> RYPClientService::_copyInvocationsForServiceName(const QString &serviceName) const
{
    QList<QObject *> invocations;
    for (const Entry &entry : m_registeredInvocations.value(serviceName))
        invocations.append(entry.invocation.data());
    return invocations;
}

QVariantMap RYPClientService::registeredInvocations() const
{
    QVariantMap table;
    for (auto it = m_registeredInvocations.cbegin(); it != m_registeredInvocations.cend(); ++it) {
        QVariantList entries;
        // Each entry gets a map of its own: in one shared map, two invocations from the same
        // connection would overwrite each other.
        for (const Entry &entry : it.value())
            entries.append(QVariantMap { { entry.connectionKey, QVariant::fromValue<QObject *>(entry.invocation) } });
        table.insert(it.key(), entries);
    }
    return table;
}

QVariant RYPClientService::argumentForCall(const QVariantList &params) const
{
    // An invalid result is the sign for a malformed notification, which the caller answers with a
    // failure.
    if (params.isEmpty() || params.last().userType() != QMetaType::QVariantMap)
        return QVariant();
    const QList<RecordField> fields = recordFields();
    if (fields.isEmpty())
        return params.last();
    const QVariantMap given = params.last().toMap();
    QVariantMap record;
    for (const RecordField &field : fields) {
        const QVariant value = given.value(field.key);
        const bool absent = !value.isValid() || value.isNull();
        // The type must match exactly, with no conversion. Text may have 1024 characters, so one
        // of 1025 does not fit; an empty text fits only an optional field.
        const bool fits = !absent && value.userType() == field.type
            && (field.type != QMetaType::QString || value.toString().size() <= MaxRecordTextLength)
            && (field.type != QMetaType::QString || !field.required || !value.toString().isEmpty());
        if (fits) {
            record.insert(field.key, value);
            continue;
        }
        // One unfit required field rejects the whole notification, while an unfit optional one is
        // logged and omitted.
        if (field.required)
            return QVariant();
        if (!absent)
            SOASLLogger::shared()->error(
                "%s %@: field %@ of type %s left out", Q_FUNC_INFO, acceptedMethodName(), field.key, value.typeName());
    }
    return record;
}

bool RYPClientService::deliver(const Entry &entry, const QVariant &argument)
{
    QObject *invocation = entry.invocation;
    try {
        if (!invocation)
            throw std::runtime_error("invocation is gone");
        // The fallback for receivers without invokeWithArgument: index 2 is the operation's first
        // argument, and it must be set before invoke.
        if (!entry.oneMessage) {
            ipc::call(invocation, "setArgument", { argument, 2 });
            ipc::call(invocation, "invoke");
            return true;
        }
        if (!ipc::isValid(invocation))
            throw std::runtime_error("client is gone");
        // Measured before sending: exactly 1048576 waiting bytes still let the message through,
        // one more drops the connection and counts as not delivered.
        if (ipc::pendingOutput(invocation) > MaxClientBacklogBytes) {
            SOASLLogger::shared()->error("%s client %@ does not read; dropping it", Q_FUNC_INFO, entry.connectionKey);
            ipc::dropConnection(invocation);
            return false;
        }
        // A local invocation is called at once (and its failure seen); a remote one gets a
        // one-way message behind the notifications before it.
        ipc::callOneWay(invocation, "invokeWithArgument", { argument });
        return true;
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        return false;
    }
}

void RYPClientService::xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params)
{
    // The test for an empty accepted name keeps the base class from matching a call that has no
    // method name.
    if (event != xmppStreamDidReceiveIQEvent || params.value(RpcTypeKey).toString() != QLatin1String("set")
        || acceptedMethodName().isEmpty() || params.value(RpcMethodNameKey).toString() != acceptedMethodName())
        return;
    // The answer carries the call's own id, so the phone system can match it to its request.
    const QString tag = params.value(RpcIdKey).toString();
    const QVariant argument = argumentForCall(params.value(RpcMethodParamsKey).toList());
    if (!argument.isValid()) {
        // Not the payload itself: it may be huge.
        SOASLLogger::shared()->error("%s malformed %@ dropped (%d parameters)", Q_FUNC_INFO, acceptedMethodName(),
            int(params.value(RpcMethodParamsKey).toList().size()));
        if (sender)
            sender->sendResponse(false, tag);
        return;
    }
    // Receivers may unregister (or the client may vanish) while we call them: work on a copy.
    const QList<Entry> entries = m_registeredInvocations.value(acceptedMethodName());
    // One success is enough: with three entries of which one is gone, delivered is 2 and the
    // answer is positive. With no entries it stays 0 and the answer is negative. Failed entries
    // are not unregistered here.
    int delivered = 0;
    for (const Entry &entry : entries)
        delivered += deliver(entry, argument) ? 1 : 0;
    if (entries.isEmpty())
        SOASLLogger::shared()->debug("%s %@: no receiver", Q_FUNC_INFO, acceptedMethodName());
    else if (!delivered)
        SOASLLogger::shared()->error(
            "%s %@ reached none of %d receivers", Q_FUNC_INFO, acceptedMethodName(), int(entries.size()));
    if (sender)
        sender->sendResponse(delivered > 0, tag);
}
