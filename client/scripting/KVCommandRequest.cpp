/*
 * Funnels the possible endings of a command into a single call of its completion. The operations
 * that carry a result go through answer(), which separates fault maps from real results; the error
 * and time-out operations and the timer go straight to finish(). finish() lets the first outcome
 * through and marks it in m_finished, so the endings may arrive in any order.
 */
#include "KVCommandRequest.h"

#include "RYPError.h"
#include "SOASLLogger.h"

namespace {
// An XML-RPC fault arrives in place of the result for the call and fax services.
const QString FaultCodeKey = QStringLiteral("faultCode");
const QString FaultStringKey = QStringLiteral("faultString");
} // namespace

// Keeps the command pointer itself, not a copy of the text, so it must outlive the request, as a
// string literal does. The time limit runs from construction, not from when the request is sent.
KVCommandRequest::KVCommandRequest(const char *command, const KVScriptCommands::Completion &done, int timeoutMs,
    QObject *parent, bool keepUntilAnswered)
    : QObject(parent)
    , m_command(command)
    , m_done(done)
    , m_keepUntilAnswered(keepUntilAnswered)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(KVCommandResult::failure(KVCommandNoAnswer, QStringLiteral("The phone system did not answer.")));
    });
    m_timeout.start(timeoutMs);
}

void KVCommandRequest::finish(const KVCommandResult &result)
{
    // A request kept after its time-out still gets the late answer, which ends here without a
    // second completion.
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    if (!result.ok)
        SOASLLogger::shared()->error("%s failed: %@ (%@)", m_command, result.errorText, result.errorNumber);
    // The completion may start a nested event loop (a D-Bus reply does not, a script's next
    // command does not run here); deleting later keeps this object valid until it returns.
    if (!m_keepUntilAnswered)
        deleteLater();
    // Moved to a local so that the member no longer holds what the completion captured, while the
    // copy being called stays alive until it returns.
    const KVScriptCommands::Completion done = m_done;
    m_done = nullptr;
    if (done)
        done(result);
}

void KVCommandRequest::answer(const QVariant &payload)
{
    // A payload that is not a map, such as a list of ids or a plain id, converts to an empty map
    // and so counts as a success.
    const QVariantMap map = payload.toMap();
    if (map.contains(FaultCodeKey)) {
        // With faultCode 12 and faultString "No such call" the text ends in "refused the request:
        // No such call (12)".
        finish(KVCommandResult::failure(KVCommandServerError,
            QStringLiteral("The phone system refused the request: %1 (%2)")
                .arg(map.value(FaultStringKey).toString(), map.value(FaultCodeKey).toString())));
        return;
    }
    finish(KVCommandResult::success(payload));
}

void KVCommandRequest::rypServerCallReceivedPhoneIds(QObject *, const QVariant &phoneIds)
{
    SOASLLogger::shared()->debug("%s Result: %@", m_command, phoneIds);
    answer(phoneIds);
}

void KVCommandRequest::rypServerCallReceivedCallIds(QObject *, const QVariant &callIds)
{
    SOASLLogger::shared()->debug("%s Result: %@", m_command, callIds);
    answer(callIds);
}

void KVCommandRequest::rypServerCallReceivedCallState(QObject *, const QVariant &state) { answer(state); }
void KVCommandRequest::rypServerCallReceivedPlaceCall(QObject *, const QVariant &callId) { answer(callId); }
void KVCommandRequest::rypServerCallReceivedHangupCall(QObject *, const QVariant &result) { answer(result); }
void KVCommandRequest::rypServerFaxReceivedFaxState(QObject *, const QVariant &state) { answer(state); }
void KVCommandRequest::rypServerFaxReceivedSendFax(QObject *, const QVariant &faxId)
{
    answer(faxId);
    // When keepUntilAnswered is set, finish() leaves the object alive, so it is released here,
    // after its one awaited answer. Otherwise this is a second deleteLater(), which Qt tolerates.
    deleteLater();
}

void KVCommandRequest::rypServerServiceReceivedError(QObject *, const QVariant &error)
{
    const QVariantMap map = error.toMap();
    finish(KVCommandResult::failure(KVCommandServerError,
        QStringLiteral("The phone system answered with error %1.").arg(map.value(RYPErrorCodeKey).toString())));
}

void KVCommandRequest::rypServerServiceResponseTimedOut(QObject *, qint64)
{
    finish(KVCommandResult::failure(KVCommandNoAnswer, QStringLiteral("The phone system did not answer.")));
}
