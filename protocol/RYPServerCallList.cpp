/*
 * Requests pages of the call list and the deletion of single entries from the phone system. A page
 * request fills in missing bounds and paging values before it goes to callServerMethod. The
 * request numbers 1 and 2 given there are the ones answerSelector and isExpectedAnswer decide on.
 */
#include "RYPServerCallList.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QDateTime>

namespace {
}

RYPServerCallList::RYPServerCallList(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerCallList::providedService() const { return RYPServerCallListService; }

bool RYPServerCallList::getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
    const QString &directionRestriction, const QString &resultRestriction, const QString &orderProperty,
    const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegte is nil", Q_FUNC_INFO);
        return false;
    }
    // fillDayBounds changes its arguments in place, so it works on copies of the caller's constant
    // dates.
    QDateTime upper = startBefore;
    QDateTime lower = startAfter;
    fillDayBounds(upper, lower);
    // The order is positional, with the upper bound before the lower. With neither count given,
    // the last two entries are 0 and 100, which asks for the first hundred entries.
    const QVariantList params { upper, lower, orEmpty(directionRestriction), orEmpty(resultRestriction),
        orEmpty(orderProperty), orEmpty(orderDirection), countOr(countOffset, 0), countOr(countLimit, 100) };
    return callServerMethod(RYPGetCallListMethod, params, delegate, 1);
}

bool RYPServerCallList::deleteCallListEntry(const QString &callListEntryId, QObject *delegate)
{
    if (callListEntryId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s callId: %@ or delegate: %@ is nil", Q_FUNC_INFO, callListEntryId, delegate);
        return false;
    }
    return callServerMethod(RYPDeleteCallListEntryMethod, QVariantList { callListEntryId }, delegate, 2);
}

const char *RYPServerCallList::answerSelector(unsigned type) const
{
    switch (type) {
    case 1:
        return "rypServerCallListReceivedCallList";
    case 2:
        return "rypServerCallListReceivedDeleteCallListEntry";
    default:
        return nullptr;
    }
}

bool RYPServerCallList::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    // A page has to be a list; the answer to a deletion may have any form.
    return type == 1 ? isList(value) : true;
}
