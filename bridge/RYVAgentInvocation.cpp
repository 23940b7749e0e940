/*
 * Stores arguments by slot and passes them to a target's operation by name; both invoke variants
 * end in call(), which answers false for a missing target or a std::exception.
 */
#include "RYVAgentInvocation.h"

#include "Invoke.h"
#include "SOASLLogger.h"

RYVAgentInvocation::RYVAgentInvocation(QObject *target, const QByteArray &selector, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_selector(selector)
{
}

void RYVAgentInvocation::setArgument(const QVariant &argument, int index)
{
    // Slots 0 and 1 are the target and the operation themselves; a wild index is refused
    // rather than growing the list without bound.
    if (index < 2 || index > 16)
        return;
    const int slot = index - 2;
    // Skipped slots are filled with invalid QVariants: slot 4 set first gives index 2 and a list
    // of three.
    while (m_arguments.size() <= slot)
        m_arguments.append(QVariant());
    m_arguments[slot] = argument;
}

bool RYVAgentInvocation::invoke() { return call(m_arguments); }

bool RYVAgentInvocation::invokeWithArgument(const QVariant &argument)
{
    // A copy, so the payload does not outlast this call in m_arguments.
    QVariantList arguments = m_arguments;
    if (arguments.isEmpty())
        arguments.append(argument);
    else
        arguments[0] = argument;
    return call(arguments);
}

bool RYVAgentInvocation::call(const QVariantList &arguments)
{
    // The QPointer reads null once the target is destroyed.
    if (!m_target || !ipc::respondsTo(m_target, m_selector.constData()))
        return false;
    try {
        ipc::call(m_target, m_selector.constData(), arguments);
        return true;
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s %@: %@", Q_FUNC_INFO, m_selector, e.what());
        return false;
    }
}
