/*
 * Runs one number lookup on a pool thread and posts the result to the thread the delegate lived in
 * when the operation was made. run() holds the life guard's read lock during the lookup, releases
 * it, then passes a small receiver object to a queued call. That call checks the delegate again
 * and invokes its result method directly. A lookup that throws a standard exception or is already
 * gone still delivers, with an empty map.
 */
#include "PNLookupOperation.h"

#include "SOASLLogger.h"
#include "ZNTTelephoneNumbering.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <exception>

namespace {
// indexOfMethod() expects a normalized signature, hence no spaces and no const reference here.
const char kResultSignature[] = "numberLookupFoundResult(QVariantMap,void*)";

// Lives in the delegate's thread; the weak reference is read only there.
class ResultReceiver : public QObject {
public:
    explicit ResultReceiver(QObject *delegate)
        : m_delegate(delegate)
    {
    }
    QPointer<QObject> m_delegate;
};
} // namespace

PNLookupOperation::PNLookupOperation(
    const QString &phoneNumber, QObject *delegate, void *context, ZNTCallerLookup *lookup, uint lookupType)
    : m_phoneNumber(phoneNumber)
    , m_receiver(new ResultReceiver(delegate))
    , m_context(context)
    , m_lookup(lookup)
    , m_life(lookup->lifeGuard())
    , m_lookupType(lookupType)
{
    setAutoDelete(true);
    // An object can only be pushed to another thread from the one it lives in, which here is still
    // the constructing thread.
    if (delegate && delegate->thread() != m_receiver->thread())
        m_receiver->moveToThread(delegate->thread());
}

PNLookupOperation::~PNLookupOperation()
{
    if (m_receiver)
        m_receiver->deleteLater(); // never ran: nothing was posted to it
}

bool PNLookupOperation::respondsToLookupResult(const QObject *delegate)
{
    return delegate && delegate->metaObject()->indexOfMethod(kResultSignature) >= 0;
}

void PNLookupOperation::run()
{
    QVariantMap result;
    // The lock is let go before the delegate runs: a delegate may wait for the main thread,
    // which may be destroying the numbering.
    QReadLocker life(&m_life->lock);
    // m_lookup may be used only while this lock is held and alive is true; the lookup's destructor
    // needs the write lock and so waits for a running call.
    if (!m_life->alive) {
        SOASLLogger::shared()->debug("%s numbering gone before the lookup of %@", Q_FUNC_INFO, m_phoneNumber);
    } else {
        try {
            switch (m_lookupType) {
            case ZNTCallerLookup::AddressBookLookup:
                result = m_lookup->addressBookLookupNumber(m_phoneNumber);
                break;
            case ZNTCallerLookup::AddressBookThenCompanyDirectoryLookup:
                result = m_lookup->addressBookThenCompanyDirectoryLookupNumber(m_phoneNumber);
                break;
            case ZNTCallerLookup::DirectoryLookup:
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

    auto *receiver = static_cast<ResultReceiver *>(m_receiver);
    // From here the posted call owns the receiver; clearing the member keeps the destructor from
    // deleting it too.
    m_receiver = nullptr;
    const QString number = m_phoneNumber;
    void *const context = m_context;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, result, context, number] {
            QObject *delegate = receiver->m_delegate.data();
            // Requested before the early return so that both paths free the receiver; the deletion
            // itself waits until control is back in the event loop.
            receiver->deleteLater();
            if (!respondsToLookupResult(delegate)) {
                SOASLLogger::shared()->debug(
                    "%s delegate gone or deaf, Number %@ result %@", Q_FUNC_INFO, number, result);
                return;
            }
            try {
                const QMetaMethod method
                    = delegate->metaObject()->method(delegate->metaObject()->indexOfMethod(kResultSignature));
                method.invoke(delegate, Qt::DirectConnection, Q_ARG(QVariantMap, result), Q_ARG(void *, context));
            } catch (const std::exception &e) {
                SOASLLogger::shared()->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
            }
        },
        Qt::QueuedConnection);
}
