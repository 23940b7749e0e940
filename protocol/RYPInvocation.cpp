/*
 * Stores a call as target, method name and argument list, and replays it through ipc::call, either
 * as stored or with the first argument replaced.
 */
#include "RYPInvocation.h"

#include "Invoke.h"

RYPInvocation::RYPInvocation(QObject *target, const QByteArray &selector, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_selector(selector)
{
}

void RYPInvocation::setArgument(const QVariant &argument, int index)
{
    const int slot = index - 2;
    if (slot < 0 || slot > 16)
        return;
    // Gaps are filled with invalid values: index 4 on an empty list means slot 2, so the list
    // grows to three elements.
    while (m_arguments.size() <= slot)
        m_arguments.append(QVariant());
    m_arguments[slot] = argument;
}

QVariant RYPInvocation::invoke() { return ipc::call(m_target, m_selector.constData(), m_arguments); }

QVariant RYPInvocation::invokeWithArgument(const QVariant &argument)
{
    // Works on a copy, so the stored arguments survive.
    QVariantList arguments = m_arguments;
    if (arguments.isEmpty())
        arguments.append(argument);
    else
        arguments[0] = argument;
    return ipc::call(m_target, m_selector.constData(), arguments);
}
