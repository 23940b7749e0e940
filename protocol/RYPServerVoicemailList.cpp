/*
 * Turns each voicemail or mailbox operation into one request: a method checks its arguments, packs
 * them into a positional list and hands it to callServerMethod() with the delegate and a request
 * type from 1 to 9. The base class records delegate and type under a new request id. When the
 * answer comes, that type picks the delegate operation in answerSelector() and the shape test in
 * isExpectedAnswer(), so the numbers in these three places must change together. False from a
 * request method means that nothing is pending and no answer will follow; true means only that the
 * request went out.
 */
#include "RYPServerVoicemailList.h"

#include "RYPVocabulary.h"
#include "SOASLLogger.h"

#include <QDateTime>

namespace {
} // namespace

RYPServerVoicemailList::RYPServerVoicemailList(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerVoicemailList::providedService() const { return RYPServerVoicemailListService; }

// Asks for one page of the list. With nothing but a delegate given, a call on 5 March sends 5
// March 23:59, 5 March 00:00, four empty strings, 0 and 100.
bool RYPServerVoicemailList::getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
    const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
    const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    // The delegate is the one argument without a default: without it nobody could take the page.
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegte is nil", Q_FUNC_INFO);
        return false;
    }
    // Copies, because fillDayBounds() writes through its references and the arguments are const.
    QDateTime upper = startBefore;
    QDateTime lower = startAfter;
    // The upper bound goes first. Both parameters have the same type, so swapped arguments would
    // still compile and give a missing lower bound 23:59.
    fillDayBounds(upper, lower);
    // Parameters are told apart by position alone, so a missing string is sent as an empty one
    // instead of being left out; otherwise the counts would move forward.
    const QVariantList params { upper, lower, orEmpty(mailboxRestriction), orEmpty(folderRestriction),
        orEmpty(orderProperty), orEmpty(orderDirection), countOr(countOffset, 0), countOr(countLimit, 100) };
    return callServerMethod(RYPGetVoicemailListMethod, params, delegate, 1);
}

bool RYPServerVoicemailList::deleteVoicemailListEntry(const QString &voicemailId, QObject *delegate)
{
    // isEmpty() holds for a null string as well as for an empty one, so both are stopped here.
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(RYPDeleteVoicemailListEntryMethod, QVariantList { voicemailId }, delegate, 2);
}

// The folder text goes out as given; the KVVoicemailListFolder constants hold the spellings the
// vocabulary knows.
bool RYPServerVoicemailList::moveVoicemailListEntry(
    const QString &voicemailId, const QString &destinationFolder, QObject *delegate)
{
    if (voicemailId.isEmpty() || destinationFolder.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or destinationFolder %@ or delegate %@ is nil", Q_FUNC_INFO,
            voicemailId, destinationFolder, delegate);
        return false;
    }
    // Voicemail first, folder second: both are strings, so a swap would show neither in compiling
    // nor in the checks above.
    return callServerMethod(
        RYPMoveVoicemailListEntryMethod, QVariantList { voicemailId, destinationFolder }, delegate, 3);
}

// The address is not returned here. It reaches the delegate later as the answer to request type 4.
bool RYPServerVoicemailList::getVoicemailFileUrl(const QString &voicemailId, QObject *delegate)
{
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(RYPGetVoicemailFileUrlMethod, QVariantList { voicemailId }, delegate, 4);
}

bool RYPServerVoicemailList::callVoicemailWithNumber(
    const QString &voicemailId, const QString &originatingNumber, QObject *delegate)
{
    if (voicemailId.isEmpty() || originatingNumber.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or originatingNumber %@ or delegate %@ is nil", Q_FUNC_INFO,
            voicemailId, originatingNumber, delegate);
        return false;
    }
    return callServerMethod(
        RYPCallVoicemailWithNumberMethod, QVariantList { voicemailId, originatingNumber }, delegate, 5);
}

// Only the voicemail id is required: a missing phoneId is sent as an empty string and so keeps the
// second place in the list. The variant with a number refuses an empty number instead.
bool RYPServerVoicemailList::callVoicemailWithPhone(
    const QString &voicemailId, const QString &phoneId, QObject *delegate)
{
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(
        RYPCallVoicemailWithPhoneMethod, QVariantList { voicemailId, orEmpty(phoneId) }, delegate, 6);
}

bool RYPServerVoicemailList::getMailboxesWithDelegate(QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    // An invalid QVariant stands for a call without parameters.
    return callServerMethod(RYPGetMailboxesMethod, QVariant(), delegate, 7);
}

bool RYPServerVoicemailList::callMailboxWithNumber(
    const QString &mailboxId, const QString &originatingNumber, QObject *delegate)
{
    if (mailboxId.isEmpty() || originatingNumber.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s mailboxId %@ or originatingNumber %@ or delegate %@ is nil", Q_FUNC_INFO,
            mailboxId, originatingNumber, delegate);
        return false;
    }
    return callServerMethod(RYPCallMailboxWithNumberMethod, QVariantList { mailboxId, originatingNumber }, delegate, 8);
}

// As with callVoicemailWithPhone(), an empty phoneId is allowed and still fills its place.
bool RYPServerVoicemailList::callMailboxWithPhone(const QString &mailboxId, const QString &phoneId, QObject *delegate)
{
    if (mailboxId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s mailboxId %@ or delegate %@ is nil", Q_FUNC_INFO, mailboxId, delegate);
        return false;
    }
    return callServerMethod(RYPCallMailboxWithPhoneMethod, QVariantList { mailboxId, orEmpty(phoneId) }, delegate, 9);
}

const char *RYPServerVoicemailList::answerSelector(unsigned type) const
{
    // Indexed by request type, so the order of the names is fixed by the numbers used above. The
    // leading nullptr fills index 0, which no request uses. The names are plain text to the
    // compiler, so renaming a delegate operation means changing it here too.
    static const char *const selectors[] = { nullptr, "rypServerVoicemailListReceivedVoicemailList",
        "rypServerVoicemailListReceivedDeleteVoicemailListEntry",
        "rypServerVoicemailListReceivedMoveVoicemailListEntry", "rypServerVoicemailListReceivedGetVoicemailFileUrl",
        "rypServerVoicemailListReceivedCallVoicemailWithNumber", "rypServerVoicemailListReceivedCallVoicemailWithPhone",
        "rypServerVoicemailListReceivedMailboxes", "rypServerVoicemailListReceivedCallMailboxWithNumber",
        "rypServerVoicemailListReceivedCallMailboxWithPhone" };
    // The table has ten entries: type 9 gives the last name, while type 10 fails the bound and
    // gives nullptr, the sign for an unused type.
    return type < sizeof(selectors) / sizeof(*selectors) ? selectors[type] : nullptr;
}

// Only the two list requests, 1 (voicemails) and 7 (mailboxes), promise a shape. A record
// answering type 7 is rejected, an empty list passes, and type 4 accepts whatever value comes. A
// new request that returns a list must be added here, or its delegate may be handed something
// else.
bool RYPServerVoicemailList::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    return type == 1 || type == 7 ? isList(value) : true;
}
