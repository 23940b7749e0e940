#include "RYPClientService.h"

#include "Invoke.h"
#include "SOASLLogger.h"

#include <exception>

namespace {
std::function<QString(QObject *)> &connectionKeyFunction()
{
    static std::function<QString(QObject *)> function;
    return function;
}
} // namespace

void RYPClientService::setConnectionKeyFunction(std::function<QString(QObject *)> function)
{
    connectionKeyFunction() = std::move(function);
}

RYPClientService::RYPClientService(QObject *delegate)
    : m_delegate(delegate)
{
}

bool RYPClientService::registerInvocation(QObject *, const QString &) { return false; }

void RYPClientService::removeInvocationForTarget(QObject *, const QString &) { }

bool RYPClientService::_registerInvocation(QObject *invocation, const QString &serviceName)
{
    if (!invocation)
        return false;
    QList<Entry> &list = m_registeredInvocations[serviceName];
    // The key of the connection the invocation came over; the agent's watchdog forms the
    // same key for the same connection.
    const QString key = connectionKeyFunction() ? connectionKeyFunction()(invocation) : ipc::connectionKey(invocation);
    list.append(Entry { key, invocation });
    SOASLLogger::shared()->debug("%s invocations %@", Q_FUNC_INFO, registeredInvocations());
    return true;
}

void RYPClientService::removeMatching(QList<Entry> &list, QObject *target)
{
    for (int i = list.size() - 1; i >= 0; --i) {
        bool remove = false;
        try {
            QObject *invocation = list.at(i).invocation;
            if (!invocation)
                throw std::runtime_error("invocation is gone");
            remove = ipc::call(invocation, "target").value<QObject *>() == target;
        } catch (const std::exception &e) {
            SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
            remove = true;
        }
        if (remove)
            list.removeAt(i);
    }
}

void RYPClientService::_removeInvocationForTarget(QObject *target, const QString &serviceName)
{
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
            it = it->isEmpty() ? m_registeredInvocations.erase(it) : std::next(it);
        }
    }
}

void RYPClientService::removeInvocationsForConnection(const QString &connectionKey)
{
    if (connectionKey.isEmpty())
        return; // local registrations have no connection to lose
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
        for (const Entry &entry : it.value())
            entries.append(QVariantMap { { entry.connectionKey, QVariant::fromValue<QObject *>(entry.invocation) } });
        table.insert(it.key(), entries);
    }
    return table;
}

QVariant RYPClientService::argumentForCall(const QVariantList &params) const
{
    if (params.isEmpty() || params.last().userType() != QMetaType::QVariantMap)
        return QVariant();
    return params.last();
}

void RYPClientService::xmppConnectionDidReceiveEvent(XMPPConnection *sender, int event, const QVariantMap &params)
{
    if (event != xmppStreamDidReceiveIQEvent || params.value(RpcTypeKey).toString() != QLatin1String("set")
        || acceptedMethodName().isEmpty() || params.value(RpcMethodNameKey).toString() != acceptedMethodName())
        return;
    const QString tag = params.value(RpcIdKey).toString();
    const QVariant argument = argumentForCall(params.value(RpcMethodParamsKey).toList());
    if (!argument.isValid()) {
        SOASLLogger::shared()->error(
            "%s malformed %@ dropped: %@", Q_FUNC_INFO, acceptedMethodName(), params.value(RpcMethodParamsKey));
        if (sender)
            sender->sendResponse(false, tag);
        return;
    }
    // Receivers may unregister (or the client may vanish) while we call them: work on a copy.
    const QList<QObject *> copied = _copyInvocationsForServiceName(acceptedMethodName());
    QList<QPointer<QObject>> invocations;
    for (QObject *invocation : copied)
        invocations.append(invocation);
    for (const QPointer<QObject> &invocation : invocations) {
        try {
            if (!invocation)
                throw std::runtime_error("invocation is gone");
            ipc::call(invocation, "setArgument", { argument, 2 });
            ipc::call(invocation, "invoke");
        } catch (const std::exception &e) {
            SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        }
    }
    if (sender)
        sender->sendResponse(!invocations.isEmpty(), tag);
}
