/*
 * Runs a caller lookup on a worker thread and hands the result to the delegate through its method
 * signature. The life guard's read lock spans the lookup, so the numbering's destructor waits for
 * it to end. A numbering that is gone, or a lookup that throws, still reports with an empty map,
 * so a delegate that has the method gets an answer for its context either way.
 */
#include "PNLookupOperation.h"

#include "SOASLLogger.h"
#include "ZNTTelephoneNumbering.h"

#include <QMetaMethod>
#include <QObject>

#include <exception>

namespace {
const char kResultSignature[] = "numberLookupFoundResult(QVariantMap,void*)";
}

PNLookupOperation::PNLookupOperation(
    const QString &phoneNumber, QObject *delegate, void *context, ZNTCallerLookup *lookup, uint lookupType)
    : m_phoneNumber(phoneNumber)
    , m_delegate(delegate)
    , m_context(context)
    , m_lookup(lookup)
    , m_life(lookup->lifeGuard())
    , m_lookupType(lookupType)
{
    // The thread pool deletes the operation after run(), so whoever queued it must not keep the
    // pointer.
    setAutoDelete(true);
}

bool PNLookupOperation::respondsToLookupResult(const QObject *delegate)
{
    // indexOfMethod() compares normalized signatures, which is why the constant has no spaces,
    // const or reference.
    return delegate && delegate->metaObject()->indexOfMethod(kResultSignature) >= 0;
}

void PNLookupOperation::run()
{
    QVariantMap result;
    // The lock is let go before the delegate runs: a delegate may wait for the main thread,
    // which may be destroying the numbering.
    QReadLocker life(&m_life->lock);
    if (!m_life->alive) {
        SOASLLogger::shared()->debug("%s numbering gone before the lookup of %@", Q_FUNC_INFO, m_phoneNumber);
    } else {
        try {
            switch (m_lookupType) {
            case ZNTTelephoneNumbering::AddressBookLookup:
                result = m_lookup->addressBookLookupNumber(m_phoneNumber);
                break;
            case ZNTTelephoneNumbering::DirectoryLookup:
                result = m_lookup->directoryLookupNumber(m_phoneNumber);
                break;
            default:
                result = m_lookup->lookupNumber(m_phoneNumber);
                break;
            }
        } catch (const std::exception &e) {
            SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        }
    }
    life.unlock();

    QObject *delegate = m_delegate.data();
    if (!respondsToLookupResult(delegate)) {
        SOASLLogger::shared()->debug(
            "%s delegate %@ Number %@ result %@", Q_FUNC_INFO, delegate, m_phoneNumber, result);
        return;
    }
    try {
        const QMetaMethod method
            = delegate->metaObject()->method(delegate->metaObject()->indexOfMethod(kResultSignature));
        // A direct call stays on this thread, so run() ends only after the delegate's method has
        // returned.
        method.invoke(delegate, Qt::DirectConnection, Q_ARG(QVariantMap, result), Q_ARG(void *, m_context));
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
    }
}
