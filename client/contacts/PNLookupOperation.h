#pragma once

#include "ZNTCallerLookup.h"

#include <QPointer>
#include <QRunnable>
#include <QString>

#include <memory>

class QObject;

// One queued caller lookup: runs the lookup its type selects on a worker thread and hands the
// result to the delegate's numberLookupFoundResult(QVariantMap, void *) on the delegate's own
// thread, where a delegate that went away meanwhile is seen as gone and not called.
// A lookup (its numbering) destroyed before the operation runs leaves an empty result; the context is not owned.
class PNLookupOperation : public QRunnable {
public:
    PNLookupOperation(
        const QString &phoneNumber, QObject *delegate, void *context, ZNTCallerLookup *lookup, uint lookupType);
    ~PNLookupOperation() override;
    void run() override;

    static bool respondsToLookupResult(const QObject *delegate);

private:
    const QString m_phoneNumber;
    // Lives in the delegate's thread and holds the weak reference there; the result is
    // posted to it, so the reference is only ever read in that thread.
    QObject *m_receiver;
    void *const m_context;
    ZNTCallerLookup *const m_lookup;
    const std::shared_ptr<ZNTCallerLookup::LifeGuard> m_life;
    const uint m_lookupType;
};
