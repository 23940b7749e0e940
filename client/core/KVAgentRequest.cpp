/*
 * Turns whatever the agent reports for one request into a single KVAnswer for that request's
 * handler. Answer methods pass their values to answerWithInlineFault or answerWithFault, which
 * sort faults from results; errors, the agent's time-out and the request's own timer build a
 * failure directly. These paths meet in finish, where m_finished lets the first one through and
 * drops the rest. The object then schedules its own deletion, so code that keeps a pointer to it
 * needs a QPointer.
 */
#include "KVAgentRequest.h"

#include "KVLocalizedString.h"
#include "KVPhoneCall.h"
#include "RYPError.h"
#include "SOASLLogger.h"

namespace {
// An XML-RPC fault arrives in place of the result for the call and fax services.
const QString FaultCodeKey = QStringLiteral("faultCode");
const QString FaultStringKey = QStringLiteral("faultString");

// Invalid, null and empty-map values all mean no fault, so the caller may use toMap() of an
// accepted value without checking again.
bool isFault(const QVariant &fault) { return fault.isValid() && !fault.isNull() && !fault.toMap().isEmpty(); }

QString refusedText(const QVariantMap &fault)
{
    const QString text = KVLocalizedString(
        QStringLiteral("RequestRefused"), QStringLiteral("The phone system refused the request: %1 (%2)."));
    // Both values go into one arg() call, so a %1 or %2 inside the server's text is not replaced
    // in turn. With faultString "Busy" and faultCode 5 the English text ends in "refused the
    // request: Busy (5)."
    return text.arg(fault.value(FaultStringKey).toString(), fault.value(FaultCodeKey).toString());
}
} // namespace

// The operation name is kept as a pointer, not copied, so it must outlive the request. The timer
// starts here, so a request has to be created when it is sent, not while it waits for a login.
KVAgentRequest::KVAgentRequest(const char *operation, KVAnswerHandler done, QObject *parent, int timeoutMs)
    : QObject(parent)
    , m_operation(operation)
    , m_done(std::move(done))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(KVAnswer::failure(noAnswerText())); });
    m_timeout.start(timeoutMs);
}

QString KVAgentRequest::notSentText()
{
    return KVLocalizedString(QStringLiteral("RequestNotSent"),
        QStringLiteral("The request could not be sent: there is no connection to the phone system."));
}

QString KVAgentRequest::noAnswerText()
{
    return KVLocalizedString(QStringLiteral("RequestNoAnswer"), QStringLiteral("The phone system did not answer."));
}

void KVAgentRequest::finish(const KVAnswer &answer)
{
    if (m_finished)
        return;
    // Set before the handler runs: a handler that leads back into finish gets no second answer.
    m_finished = true;
    m_timeout.stop();
    if (!answer.ok())
        SOASLLogger::shared()->error("%s failed: %@", m_operation, answer.error);
    // The agent's call that brought the answer is still on the stack: deleted from the event loop.
    deleteLater();
    // Moved into a local and cleared, so what the handler captured is released when this call
    // returns and not only when the event loop deletes the request.
    const KVAnswerHandler done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(answer);
}

void KVAgentRequest::answerWithInlineFault(const QVariant &payload)
{
    const QVariantMap map = payload.toMap();
    // A plain value such as a call id converts to an empty map and counts as success. The
    // faultCode key alone decides, and the whole map goes along with the failure.
    if (map.contains(FaultCodeKey)) {
        finish(KVAnswer::failure(refusedText(map), map));
        return;
    }
    finish(KVAnswer::success(payload));
}

void KVAgentRequest::answerWithFault(const QVariant &payload, const QVariant &fault)
{
    if (isFault(fault)) {
        finish(KVAnswer::failure(refusedText(fault.toMap()), fault.toMap()));
        return;
    }
    finish(KVAnswer::success(payload));
}

void KVAgentRequest::rypServerCallReceivedPhoneIds(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerCallReceivedCallIds(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerCallReceivedCallState(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerCallReceivedPlaceCall(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerCallReceivedHangupCall(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerFaxReceivedFaxState(QObject *, const QVariant &v) { answerWithInlineFault(v); }
void KVAgentRequest::rypServerFaxReceivedSendFax(QObject *, const QVariant &v) { answerWithInlineFault(v); }

void KVAgentRequest::rypServerCallListReceivedCallList(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerVoicemailListReceivedVoicemailList(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerFaxListReceivedFaxList(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerCallListReceivedDeleteCallListEntry(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerVoicemailListReceivedDeleteVoicemailListEntry(
    QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerFaxListReceivedDeleteFaxListEntry(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerVoicemailListReceivedMoveVoicemailListEntry(
    QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerFaxListReceivedMoveFaxListEntry(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerVoicemailListReceivedGetVoicemailFileUrl(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerFaxListReceivedGetFaxFileUrl(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerRedirectReceivedGetRedirectSettingsWithPlist(
    QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}
void KVAgentRequest::rypServerRedirectReceivedSetRedirectSettings(QObject *, const QVariant &v, const QVariant &f)
{
    answerWithFault(v, f);
}

void KVAgentRequest::rypServerServiceReceivedError(QObject *, const QVariant &error)
{
    const QString text = KVLocalizedString(
        QStringLiteral("RequestServerError"), QStringLiteral("The phone system answered with error %1."));
    // An error without the code key leaves the place of %1 empty; the failure still reaches the
    // handler.
    finish(KVAnswer::failure(text.arg(error.toMap().value(RYPErrorCodeKey).toString())));
}

void KVAgentRequest::rypServerServiceResponseTimedOut(QObject *, qint64) { finish(KVAnswer::failure(noAnswerText())); }
