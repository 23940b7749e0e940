/*
 * Keeps the last reported state and key, and signals a change only after both have been stored.
 */
#include "KVHotKeyStatus.h"

#include <QCoreApplication>

KVHotKeyStatus *KVHotKeyStatus::shared()
{
    static KVHotKeyStatus *status = new KVHotKeyStatus(QCoreApplication::instance());
    return status;
}

void KVHotKeyStatus::report(State state, const QKeySequence &key)
{
    if (state == m_state && key == m_key)
        return;
    m_state = state;
    m_key = key;
    Q_EMIT changed();
}
