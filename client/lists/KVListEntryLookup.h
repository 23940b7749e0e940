#pragma once

#include "KVListKind.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class KVListStore;

// The delegate of one caller lookup of a new entry: it carries the result to the main thread,
// writes it into the entry (KVListStore::applyLookupResult) and deletes itself. The numbering
// calls numberLookupFoundResult on a worker thread of its lookup queue.
class KVListEntryLookup : public QObject {
    Q_OBJECT
public:
    KVListEntryLookup(KVListStore *store, KVListKind kind, const QString &id);

    Q_INVOKABLE void numberLookupFoundResult(const QVariantMap &result, void *context);

private:
    void apply(const QVariantMap &result);

    QPointer<KVListStore> m_store;
    const KVListKind m_kind;
    const QString m_id;
};
