#include "KVListEntryLookup.h"

#include "KVListStore.h"

#include <QThread>

KVListEntryLookup::KVListEntryLookup(KVListStore *store, KVListKind kind, const QString &id)
    : m_store(store)
    , m_kind(kind)
    , m_id(id)
{
}

void KVListEntryLookup::numberLookupFoundResult(const QVariantMap &result, void *)
{
    if (QThread::currentThread() == thread()) {
        apply(result);
        return;
    }
    // Queued, not blocking: the worker must never wait for a main thread that may be waiting
    // for the lookup queue.
    QMetaObject::invokeMethod(
        this, [this, result] { apply(result); }, Qt::QueuedConnection);
}

void KVListEntryLookup::apply(const QVariantMap &result)
{
    if (m_store)
        m_store->applyLookupResult(m_kind, m_id, result);
    deleteLater();
}
