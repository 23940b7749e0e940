/*
 * Sends method calls over the XMPP connection and brings each answer, error or time-out back to
 * the delegate that asked. callServerMethod files the request under a new id in m_pendingRequests;
 * the connection later reports events to this object, and handleAnswer or handleTimeout takes the
 * entry out again by that id. Subclasses shape the result through answerSelector,
 * isExpectedAnswer, answerValue and answersWithFault, all chosen by request type. Delegate calls
 * go through wrappers that log exceptions instead of passing them on.
 */
#include "RYPServerService.h"

#include "Invoke.h"
#include "RYPError.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "XMPPIqIdGenerator.h"

#include <QDateTime>

#include <exception>

namespace {
// One provider is shared by the whole process. It starts empty, and now() then uses the system
// clock; setting an empty function brings that back.
std::function<QDateTime()> &nowProvider()
{
    static std::function<QDateTime()> provider;
    return provider;
}
} // namespace

RYPServerService::RYPServerService(QObject *delegate, XMPPConnection *xmppConnection)
    : m_delegate(delegate)
    , m_xmppConnection(xmppConnection)
{
}

RYPServerService::~RYPServerService() = default;

QDateTime RYPServerService::now() { return nowProvider() ? nowProvider()() : QDateTime::currentDateTime(); }

void RYPServerService::setNowProvider(std::function<QDateTime()> provider) { nowProvider() = std::move(provider); }

void RYPServerService::fillDayBounds(QDateTime &upper, QDateTime &lower)
{
    if (upper.isValid() && lower.isValid())
        return;
    // The clock is read once, so two missing bounds fall on the same day even around midnight. On
    // 5 March they become 5 March 00:00:00 and 5 March 23:59:00.
    const QDate today = now().date();
    if (!lower.isValid())
        lower = QDateTime(today, QTime(0, 0, 0));
    if (!upper.isValid())
        upper = QDateTime(today, QTime(23, 59, 0));
}

QVariant RYPServerService::countOr(const QVariant &count, qint64 fallback)
{
    if (!count.isValid() || count.isNull())
        return fallback;
    // A given 0 is kept and does not become the fallback; a value that is not a number converts to
    // 0.
    return count.toLongLong();
}

// Builds a copy, so changing the returned map does not touch the real table. The inner keys are
// those read by the map overload of callServerMethod.
QVariantMap RYPServerService::pendingRequests() const
{
    QVariantMap table;
    for (auto it = m_pendingRequests.cbegin(); it != m_pendingRequests.cend(); ++it) {
        table.insert(it.key(),
            QVariantMap { { KVPendingDelegateKey, QVariant::fromValue<QObject *>(it->delegate.data()) },
                { KVPendingRequestTypeKey, it->type } });
    }
    return table;
}

bool RYPServerService::callServerMethod(const QString &method, const QVariant &params, QObject *delegate, unsigned type)
{
    const QString requestId = XMPPIqIdGenerator::sharedGeneratpor()->nextId();
    PendingRequest pending;
    pending.delegate = delegate;
    pending.hadDelegate = delegate != nullptr;
    pending.type = type;
    // The entry must exist before the call goes out, so that an answer delivered during the call
    // can find it. If sending fails it is removed again, as no answer would ever clear it.
    m_pendingRequests.insert(requestId, pending);
    if (!m_xmppConnection || !m_xmppConnection->callServerMethod(method, params, this, requestId)) {
        m_pendingRequests.remove(requestId);
        SOASLLogger::shared()->debug("MethodRequest not sent: %@ ID: %@", method, requestId);
        return false;
    }
    return true;
}

bool RYPServerService::callServerMethod(const QString &method, const QVariant &params, const QVariantMap &pending)
{
    // Missing keys give a null delegate and type 0, and handleAnswer drops a result for type 0.
    return callServerMethod(method, params, pending.value(KVPendingDelegateKey).value<QObject *>(),
        pending.value(KVPendingRequestTypeKey).toUInt());
}

// Finding and removing belong together: a second answer, or a time-out after an answer, no longer
// finds the id and is ignored. When nothing is found, *request stays untouched.
bool RYPServerService::takePendingRequest(const QString &id, PendingRequest *request)
{
    const auto it = m_pendingRequests.find(id);
    if (it == m_pendingRequests.end())
        return false;
    *request = it.value();
    m_pendingRequests.erase(it);
    return true;
}

QVariantMap RYPServerService::serverError(const QVariant &code, const QVariantMap &infoDict)
{
    // An error without a code is reported as code 0.
    return RYPMakeError(RYPServerErrorDomain, code.isValid() ? code.toLongLong() : 0, infoDict);
}

void RYPServerService::errorWithErrorCode(const QVariant &code, const QVariantMap &infoDict, QObject *target)
{
    RYP_NOTIFY(target, "rypServerServiceReceivedError", (QVariantList { self(), serverError(code, infoDict) }));
}

bool RYPServerService::isTargetValid(QObject *target, const char *selector)
{
    SOASLLogger *log = SOASLLogger::shared();
    log->debug("Entering method %s", Q_FUNC_INFO);
    if (!target) {
        log->debug("Target is nil");
        return false;
    }
    try {
        // The order matters: respondsTo is asked only once isValid has accepted the target. An
        // exception from either counts as an unusable target.
        if (ipc::isValid(target) && ipc::respondsTo(target, selector))
            return true;
    } catch (const std::exception &e) {
        log->error("%s %d Exception: %@", Q_FUNC_INFO, __LINE__, e.what());
        return false;
    }
    log->debug("Exiting method %s", Q_FUNC_INFO);
    return false;
}

// The caller and line arguments name the place that asked for the call, so the log points there
// and not at this wrapper.
void RYPServerService::callDelegate(
    QObject *target, const char *selector, const QVariantList &args, const char *caller, int line)
{
    try {
        ipc::call(target, selector, args);
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s %d Exception: %@", caller, line, e.what());
    }
}

void RYPServerService::notifyDelegate(
    QObject *target, const char *selector, const QVariantList &args, const char *caller, int line)
{
    if (isTargetValid(target, selector))
        callDelegate(target, selector, args, caller, line);
}

void RYPServerService::tellDelegate(
    QObject *target, const char *selector, const QVariantList &args, const char *caller, int line)
{
    if (!target || !ipc::isValid(target))
        return;
    // A target with a connection key is not asked whether it has the method; the one-way call is
    // simply sent. Only a local target is checked first.
    const bool remote = !ipc::connectionKey(target).isEmpty();
    if (!remote && !ipc::respondsTo(target, selector))
        return;
    try {
        ipc::callOneWay(target, selector, args);
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s %d Exception: %@", caller, line, e.what());
    }
}

void RYPServerService::xmppConnectionDidReceiveEvent(XMPPConnection *, int event, const QVariantMap &params)
{
    // An IQ of type "set" is a request from the other side, not an answer, so it must not use up a
    // pending entry.
    if (event == xmppStreamDidReceiveIQEvent && params.value(RpcTypeKey).toString() != QLatin1String("set"))
        handleAnswer(params);
    else if (event == xmppStreamDidNotResponseEvent)
        handleTimeout(params);
}

// With this default a subclass that names no method has its results dropped without a call; errors
// and time-outs are still reported.
const char *RYPServerService::answerSelector(unsigned) const { return nullptr; }

QVariant RYPServerService::answerValue(unsigned, const QVariant &value) const { return value; }

bool RYPServerService::isExpectedAnswer(unsigned, const QVariant &) const { return true; }

void RYPServerService::handleAnswer(const QVariantMap &params)
{
    PendingRequest pending;
    // The entry is taken before any check, so an answer dropped further down is also finished and
    // cannot time out later.
    if (!takePendingRequest(params.value(RpcIdKey).toString(), &pending))
        return; // another service's request
    QObject *delegate = pending.delegate;
    if (params.value(RpcTypeKey).toString() != QLatin1String("result")) {
        // The whole params map goes along as the error's details. This comes before the type
        // check, so errors for type 0 requests are reported too.
        errorWithErrorCode(params.value(RpcErrorCodeKey), params, delegate);
        return;
    }
    if (pending.type == 0) {
        SOASLLogger::shared()->debug("Huh");
        return;
    }
    const char *selector = answerSelector(pending.type);
    if (!selector)
        return;
    const QVariant value = params.value(RpcResultKey);
    const bool fault = params.value(RpcFaultKey).toBool();
    // A fault skips the check because its value describes the failure and need not have the shape
    // of a normal answer.
    if (!fault && !isExpectedAnswer(pending.type, value)) {
        SOASLLogger::shared()->error(
            "%s unexpected answer %@ to request type %d dropped", Q_FUNC_INFO, value, pending.type);
        return;
    }
    // Checked before answerValue runs, so nothing is converted for a delegate that cannot take it.
    if (!isTargetValid(delegate, selector))
        return;
    if (answersWithFault()) {
        const QVariant answer = fault ? QVariant() : answerValue(pending.type, value);
        // Exactly one of the last two arguments comes from the server's value: a fault gives
        // (self, invalid, value), a result gives (self, answer, invalid).
        RYP_GUARDED(delegate, selector, (QVariantList { self(), answer, fault ? value : QVariant() }));
    } else {
        RYP_GUARDED(delegate, selector, (QVariantList { self(), answerValue(pending.type, value) }));
    }
}

void RYPServerService::handleTimeout(const QVariantMap &params)
{
    PendingRequest pending;
    if (!takePendingRequest(params.value(RpcIdKey).toString(), &pending))
        return;
    // The type tells the delegate which kind of request timed out, since the same method serves
    // them all.
    RYP_NOTIFY(pending.delegate, "rypServerServiceResponseTimedOut", (QVariantList { self(), qint64(pending.type) }));
}
