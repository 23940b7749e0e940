/*
 * Sends paging, delete, move and file address requests for faxes and names the delegate method for
 * each answer. Every operation checks its arguments, then hands the parameters and a type from 1
 * to 4 to callServerMethod; a false return means that no request is pending and no answer will
 * follow. The type is the only link between a request and the code that later handles its answer.
 */
#include "RYPServerFaxList.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QDateTime>

namespace {
} // namespace

RYPServerFaxList::RYPServerFaxList(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerFaxList::providedService() const { return RYPServerFaxListService; }

bool RYPServerFaxList::getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
    const QString &folderRestriction, const QString &orderProperty, const QString &orderDirection,
    const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegte is nil", Q_FUNC_INFO);
        return false;
    }
    // Copies are needed because fillDayBounds writes into its arguments; a valid bound passes
    // through unchanged.
    QDateTime upper = receivedBefore;
    QDateTime lower = receivedAfter;
    fillDayBounds(upper, lower);
    // The order of the entries is the order of the server method's parameters. With no offset and
    // no limit the last two are 0 and 100, while a given limit of 0 stays 0.
    const QVariantList params { upper, lower, orEmpty(folderRestriction), orEmpty(orderProperty),
        orEmpty(orderDirection), countOr(countOffset, 0), countOr(countLimit, 100) };
    return callServerMethod(RYPGetFaxListMethod, params, delegate, 1);
}

bool RYPServerFaxList::deleteFaxListEntry(const QString &faxId, QObject *delegate)
{
    if (faxId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s faxId %@ or delegate %@ is nil", Q_FUNC_INFO, faxId, delegate);
        return false;
    }
    return callServerMethod(RYPDeleteFaxListEntryMethod, QVariantList { faxId }, delegate, 2);
}

bool RYPServerFaxList::moveFaxListEntry(const QString &faxId, const QString &destinationFolder, QObject *delegate)
{
    if (faxId.isEmpty() || destinationFolder.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s faxId %@ or destinationFolder %@ ordelegate %@ is nil", Q_FUNC_INFO, faxId,
            destinationFolder, delegate);
        return false;
    }
    return callServerMethod(RYPMoveFaxListEntryMethod, QVariantList { faxId, destinationFolder }, delegate, 3);
}

bool RYPServerFaxList::getFaxFileUrl(const QString &faxId, QObject *delegate)
{
    if (faxId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s faxId %@ or delegate %@ is nil", Q_FUNC_INFO, faxId, delegate);
        return false;
    }
    return callServerMethod(RYPGetFaxFileUrlMethod, QVariantList { faxId }, delegate, 4);
}

const char *RYPServerFaxList::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypServerFaxListReceivedFaxList";
    case 2:
        return "rypServerFaxListReceivedDeleteFaxListEntry";
    case 3:
        return "rypServerFaxListReceivedMoveFaxListEntry";
    case 4:
        return "rypServerFaxListReceivedGetFaxFileUrl";
    default:
        return nullptr;
    }
}

bool RYPServerFaxList::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    // Only answers without a fault are checked here. A page that is not a list is logged and
    // dropped in handleAnswer, so the delegate gets no call for it.
    return type == 1 ? isList(value) : true;
}
