#include "KVScriptCommands.h"

#include "Invoke.h"
#include "KVCommandRequest.h"
#include "SOASLLogger.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

namespace {
QVariant obj(QObject *o) { return QVariant::fromValue<QObject *>(o); }
const QString PdfMimeType = QStringLiteral("application/pdf");
} // namespace

KVScriptCommands::KVScriptCommands(QObject *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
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

QString KVScriptCommands::normalizeFaxNumber(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.isEmpty())
        return {};
    return number.startsWith(QLatin1Char('+')) ? QStringLiteral("00") + digits : digits;
}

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
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return {};
    // By content: a PDF without extension counts, a picture named ".pdf" does not.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
    SOASLLogger::shared()->debug("UTI: %@", type.name());
    if (!type.inherits(PdfMimeType))
        return {};
    return info.absoluteFilePath();
}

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

void KVScriptCommands::send(const char *operation, const QVariantList &args, const Completion &done)
{
    auto *request = new KVCommandRequest(operation, done, m_answerTimeoutMs, this);
    QPointer<KVCommandRequest> guard(request);
    bool sent = false;
    try {
        sent = ipc::call(m_manager, operation, QVariantList(args) << obj(request)).toBool();
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s Exception: %@", operation, e.what());
    }
    if (guard && !sent)
        request->finish(KVCommandResult::failure(
            KVCommandNotSent, QStringLiteral("The request could not be sent: not connected to the phone system.")));
}

void KVScriptCommands::placeCall(const QVariant &number, const Completion &done)
{
    QString text;
    if (!textParameter("placeCall", number, &text, done))
        return;
    // The manager's own placeCall answers to the manager; this request wants its own answer.
    QString callId;
    try {
        callId = ipc::call(m_manager, "uuid").toString();
    } catch (const std::exception &) {
    }
    if (callId.isEmpty())
        callId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    send("placeCallWithPhone", { text, QString(QLatin1String("")), callId }, done);
}

void KVScriptCommands::hangupCall(const QVariant &callId, const Completion &done)
{
    QString text;
    if (textParameter("hangupCall", callId, &text, done))
        send("hangupCall", { text }, done);
}

void KVScriptCommands::getCallState(const QVariant &callId, const Completion &done)
{
    QString text;
    if (textParameter("getCallState", callId, &text, done))
        send("getCallState", { text }, done);
}

void KVScriptCommands::getFaxState(const QVariant &faxId, const Completion &done)
{
    QString text;
    if (textParameter("getFaxState", faxId, &text, done))
        send("getFaxState", { text }, done);
}

void KVScriptCommands::getPhoneIds(const Completion &done) { send("getPhoneIdsWithDelegate", {}, done); }

void KVScriptCommands::getCallIds(const Completion &done) { send("getCallIdsWithDelegate", {}, done); }

void KVScriptCommands::sendFax(const QVariant &faxNumber, const QVariant &faxFile, const Completion &done)
{
    SOASLLogger::shared()->debug("args: %@", QVariantList { faxNumber, faxFile });
    const QString number
        = faxNumber.userType() == QMetaType::QString ? normalizeFaxNumber(faxNumber.toString()) : QString();
    if (number.isEmpty()) {
        done(KVCommandResult::failure(KVCommandInvalidFaxNumber, invalidFaxNumberText()));
        return;
    }
    const QString path = pathFromFileUrl(faxFile);
    if (path.isEmpty()) {
        done(KVCommandResult::failure(KVCommandInvalidFaxFile, invalidFaxFileText()));
        return;
    }
    // The manager tells the requester the fax id the phone system accepted.
    auto *request = new KVCommandRequest("sendFax", done, m_answerTimeoutMs, this, true);
    QPointer<KVCommandRequest> guard(request);
    QString faxId;
    try {
        faxId = ipc::call(m_manager, "sendFaxTo", { number, path, obj(request) }).toString();
    } catch (const std::exception &e) {
        SOASLLogger::shared()->error("%s Exception: %@", "sendFaxTo", e.what());
    }
    if (guard && faxId.isEmpty()) {
        request->finish(KVCommandResult::failure(
            KVCommandNotSent, QStringLiteral("The fax could not be sent: not connected to the phone system.")));
        request->deleteLater(); // the manager kept no reference
    }
}
