/*
 * Checks a script command's parameters, hands the request to the session in m_requests and
 * translates the session's KVAnswer into a KVCommandResult with an error number for the script. A
 * command that fails a check completes at once, before its method returns; otherwise the handler
 * made by completion() reports when the answer arrives. available() and textParameter() call the
 * completion themselves when they answer false, so their caller must simply stop, or the command
 * would be completed twice.
 */
#include "KVScriptCommands.h"

#include "KVAgentRequest.h"
#include "SOASLLogger.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace {
const QString PdfMimeType = QStringLiteral("application/pdf");
} // namespace

KVScriptCommands::KVScriptCommands(KVRequests *requests, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
{
}

QString KVScriptCommands::invalidFaxNumberText()
{
    return QStringLiteral("'to number' parameter - Supplied number is not a valid faxnumber.");
}

QString KVScriptCommands::invalidFaxFileText()
{
    return QStringLiteral("'with file' parameter - Supplied file is invalid.");
}

// Keeps the digits and turns a leading plus into "00": "+49 (30) 123-45" gives "00493012345", and
// "030 / 55" gives "03055". Text without digits gives an empty string, which sendFax() treats as
// an invalid number.
QString KVScriptCommands::normalizeFaxNumber(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        // Compared with '0' to '9' because QChar::isDigit() would also accept the digits of other
        // writing systems.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.isEmpty())
        return {};
    return number.startsWith(QLatin1Char('+')) ? QStringLiteral("00") + digits : digits;
}

// Accepts a URL value, text starting with "file:" or an absolute path, and answers the absolute
// path of a readable PDF. Everything else gives an empty string, so the caller cannot tell a
// missing file from one of the wrong type.
QString KVScriptCommands::pathFromFileUrl(const QVariant &file)
{
    QString path;
    if (file.userType() == QMetaType::QUrl) {
        path = file.toUrl().isLocalFile() ? file.toUrl().toLocalFile() : QString();
    } else if (file.userType() == QMetaType::QString) {
        const QString text = file.toString();
        if (text.startsWith(QLatin1String("file:"))) {
            const QUrl url(text);
            path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
        } else if (QFileInfo(text).isAbsolute()) {
            path = text; // a caller's relative path would depend on our working folder
        }
    }
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // Folders are refused here too, as isFile() is true only for a regular file or a link to one.
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {};
    // By content: a PDF without extension counts, a picture named ".pdf" does not.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
    SOASLLogger::shared()->debug("UTI: %@", type.name());
    // inherits() is true for the PDF type itself and for types derived from it.
    if (!type.inherits(PdfMimeType))
        return {};
    return info.absoluteFilePath();
}

bool KVScriptCommands::available(const Completion &done) const
{
    if (m_requests)
        return true;
    done(KVCommandResult::failure(KVCommandNotSent, KVAgentRequest::notSentText()));
    return false;
}

// Tests the type instead of converting: the text "4930" passes, the number 4930 is refused. *text
// is written only when the answer is true.
bool KVScriptCommands::textParameter(const char *command, const QVariant &value, QString *text, const Completion &done)
{
    SOASLLogger::shared()->debug("%s %@", command, value);
    if (value.userType() != QMetaType::QString) {
        SOASLLogger::shared()->error("%s parameter is not text: %@", command, value);
        done(KVCommandResult::failure(KVCommandCoercionError, QStringLiteral("The parameter is not text.")));
        return false;
    }
    *text = value.toString();
    return true;
}

// The order of the tests decides the error number. A fault means that the server replied, so it
// comes first. A time-out stays "no answer" even if the connection has been lost since. Any other
// error counts as not sent when disconnected and as a server error when connected.
KVCommandResult KVScriptCommands::resultOf(const KVAnswer &answer, bool connected)
{
    if (answer.ok())
        return KVCommandResult::success(answer.value);
    if (!answer.fault.isEmpty())
        return KVCommandResult::failure(KVCommandServerError, answer.error);
    // Time-outs and unsent requests are recognised by their exact text, so an answer's error must
    // carry the text from KVAgentRequest unchanged.
    if (answer.error == KVAgentRequest::noAnswerText())
        return KVCommandResult::failure(KVCommandNoAnswer, answer.error);
    if (!connected || answer.error == KVAgentRequest::notSentText())
        return KVCommandResult::failure(KVCommandNotSent, answer.error);
    return KVCommandResult::failure(KVCommandServerError, answer.error);
}

KVAnswerHandler KVScriptCommands::completion(const char *command, const Completion &done)
{
    // The answer may come after this object is gone. The handler then treats the session as not
    // connected but still calls done, so that a waiting script gets its result.
    const QPointer<KVScriptCommands> self(this);
    return [self, command, done](const KVAnswer &answer) {
        // The connection state is read when the answer arrives, not when the request was made. It
        // affects only failures; a successful answer stays one.
        const bool connected
            = self && self->m_requests && self->m_requests->connectionState() == KVRequests::ConnectionConnected;
        const KVCommandResult result = resultOf(answer, connected);
        if (result.ok)
            SOASLLogger::shared()->debug("%s Result: %@", command, result.value);
        else
            SOASLLogger::shared()->error("%s failed: %@ (%@)", command, result.errorText, result.errorNumber);
        if (done)
            done(result);
    };
}

void KVScriptCommands::placeCall(const QVariant &number, const Completion &done)
{
    QString text;
    // The session is tested before the parameter, and the first failed test has already completed
    // the command, so nothing follows in that case. The other commands that take an id work the
    // same way.
    if (available(done) && textParameter("placeCall", number, &text, done))
        m_requests->placeCall(text, QString(), completion("placeCall", done));
}

void KVScriptCommands::hangupCall(const QVariant &callId, const Completion &done)
{
    QString text;
    if (available(done) && textParameter("hangupCall", callId, &text, done))
        m_requests->hangupCall(text, completion("hangupCall", done));
}

void KVScriptCommands::getCallState(const QVariant &callId, const Completion &done)
{
    QString text;
    if (available(done) && textParameter("getCallState", callId, &text, done))
        m_requests->requestCallState(text, completion("getCallState", done));
}

void KVScriptCommands::getFaxState(const QVariant &faxId, const Completion &done)
{
    QString text;
    if (available(done) && textParameter("getFaxState", faxId, &text, done))
        m_requests->requestFaxState(text, completion("getFaxState", done));
}

void KVScriptCommands::getPhoneIds(const Completion &done)
{
    if (available(done))
        m_requests->requestPhoneIds(completion("getPhoneIds", done));
}

void KVScriptCommands::getCallIds(const Completion &done)
{
    if (available(done))
        m_requests->requestCallIds(completion("getCallIds", done));
}

void KVScriptCommands::sendFax(const QVariant &faxNumber, const QVariant &faxFile, const Completion &done)
{
    SOASLLogger::shared()->debug("args: %@", QVariantList { faxNumber, faxFile });
    // A number that is not text becomes empty and is reported as an invalid fax number, not as the
    // coercion error of the other commands.
    const QString number
        = faxNumber.userType() == QMetaType::QString ? normalizeFaxNumber(faxNumber.toString()) : QString();
    if (number.isEmpty()) {
        done(KVCommandResult::failure(KVCommandInvalidFaxNumber, invalidFaxNumberText()));
        return;
    }
    // Number and file are checked before the session, so a script learns of a bad parameter even
    // when there is no session to send with.
    const QString path = pathFromFileUrl(faxFile);
    if (path.isEmpty()) {
        done(KVCommandResult::failure(KVCommandInvalidFaxFile, invalidFaxFileText()));
        return;
    }
    // Answered with the fax id once the phone system accepted the fax.
    if (available(done))
        m_requests->sendFax(number, path, completion("sendFax", done));
}
