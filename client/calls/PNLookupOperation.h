#pragma once

#include "ZNTCallerLookup.h"

#include <QPointer>
#include <QRunnable>
#include <QString>

#include <memory>

class QObject;

// One queued caller lookup: runs the lookup its type selects and hands the result to the
// delegate's numberLookupFoundResult(QVariantMap, void *) on the worker thread.
// A lookup (its numbering) destroyed before the operation runs leaves an empty result; the context is not owned.
class PNLookupOperation : public QRunnable {
public:
    PNLookupOperation(
        const QString &phoneNumber, QObject *delegate, void *context, ZNTCallerLookup *lookup, uint lookupType);
    void run() override;

    static bool respondsToLookupResult(const QObject *delegate);

private:
    const QString m_phoneNumber;
    QPointer<QObject> m_delegate;
    void *const m_context;
    ZNTCallerLookup *const m_lookup;
    const std::shared_ptr<ZNTCallerLookup::LifeGuard> m_life;
    const uint m_lookupType;
};
