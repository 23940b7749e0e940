/*
 * Turns fax operations into server method calls, each tagged with a request type that the base
 * class keeps with the delegate until the answer comes. The same number then picks the delegate
 * method and the answer check, so the last argument of callServerMethod must match the cases in
 * answerSelector.
 */
#include "RYPServerFax.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

namespace {
}

RYPServerFax::RYPServerFax(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerFax::providedService() const { return RYPServerFaxService; }

bool RYPServerFax::getFaxState(const QString &faxId, QObject *delegate)
{
    if (!delegate || faxId.isEmpty()) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(RYPGetFaxStateMethod, QVariantList { faxId }, delegate, 1);
}

bool RYPServerFax::sendFax(
    const QString &faxNumber, const QString &faxId, const QString &textFile, const QString &pdfFile, QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    if (pdfFile.isEmpty()) {
        SOASLLogger::shared()->debug("%s textFile is nil or has empty name", Q_FUNC_INFO);
        return false;
    }
    // Both names are stored before the call goes out, so they are replaced even when
    // callServerMethod returns false.
    m_textFile = orEmpty(textFile);
    m_pdfFile = pdfFile;
    return callServerMethod(RYPSendFaxMethod, QVariantList { orEmpty(faxNumber), orEmpty(faxId) }, delegate, 2);
}

const char *RYPServerFax::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypServerFaxReceivedFaxState";
    case 2:
        return "rypServerFaxReceivedSendFax";
    default:
        return nullptr;
    }
}

bool RYPServerFax::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    // A type 1 answer must be a record; type 2 accepts whatever value arrives.
    return type == 1 ? isRecord(value) : true;
}
