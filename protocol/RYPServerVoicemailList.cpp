#include "RYPServerVoicemailList.h"

#include "SOASLLogger.h"

#include <QDateTime>

namespace {
const QString Service = QStringLiteral("ryp.v21.server.communication.voicemailList");
QString method(const char *name) { return Service + QLatin1Char('.') + QLatin1String(name); }
} // namespace

RYPServerVoicemailList::RYPServerVoicemailList(QObject *delegate, XMPPConnection *xmppConnection)
    : RYPServerService(delegate, xmppConnection)
{
}

QString RYPServerVoicemailList::providedService() const { return Service; }

bool RYPServerVoicemailList::getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
    const QString &mailboxRestriction, const QString &folderRestriction, const QString &orderProperty,
    const QString &orderDirection, const QVariant &countOffset, const QVariant &countLimit, QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegte is nil", Q_FUNC_INFO);
        return false;
    }
    QDateTime upper = startBefore;
    QDateTime lower = startAfter;
    fillDayBounds(upper, lower);
    const QVariantList params { upper, lower, orEmpty(mailboxRestriction), orEmpty(folderRestriction),
        orEmpty(orderProperty), orEmpty(orderDirection), countOr(countOffset, 0), countOr(countLimit, 100) };
    return callServerMethod(method("getVoicemailList"), params, delegate, 1);
}

bool RYPServerVoicemailList::deleteVoicemailListEntry(const QString &voicemailId, QObject *delegate)
{
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(method("deleteVoicemailListEntry"), QVariantList { voicemailId }, delegate, 2);
}

bool RYPServerVoicemailList::moveVoicemailListEntry(
    const QString &voicemailId, const QString &destinationFolder, QObject *delegate)
{
    if (voicemailId.isEmpty() || destinationFolder.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or destinationFolder %@ or delegate %@ is nil", Q_FUNC_INFO,
            voicemailId, destinationFolder, delegate);
        return false;
    }
    return callServerMethod(
        method("moveVoicemailListEntry"), QVariantList { voicemailId, destinationFolder }, delegate, 3);
}

bool RYPServerVoicemailList::getVoicemailFileUrl(const QString &voicemailId, QObject *delegate)
{
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(method("getVoicemailFileUrl"), QVariantList { voicemailId }, delegate, 4);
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
        method("callVoicemailWithNumber"), QVariantList { voicemailId, originatingNumber }, delegate, 5);
}

bool RYPServerVoicemailList::callVoicemailWithPhone(
    const QString &voicemailId, const QString &phoneId, QObject *delegate)
{
    if (voicemailId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s voicemailId %@ or delegate %@ is nil", Q_FUNC_INFO, voicemailId, delegate);
        return false;
    }
    return callServerMethod(
        method("callVoicemailWithPhone"), QVariantList { voicemailId, orEmpty(phoneId) }, delegate, 6);
}

bool RYPServerVoicemailList::getMailboxesWithDelegate(QObject *delegate)
{
    if (!delegate) {
        SOASLLogger::shared()->debug("%s delegate is nil", Q_FUNC_INFO);
        return false;
    }
    return callServerMethod(method("getMailboxes"), QVariant(), delegate, 7);
}

bool RYPServerVoicemailList::callMailboxWithNumber(
    const QString &mailboxId, const QString &originatingNumber, QObject *delegate)
{
    if (mailboxId.isEmpty() || originatingNumber.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s mailboxId %@ or originatingNumber %@ or delegate %@ is nil", Q_FUNC_INFO,
            mailboxId, originatingNumber, delegate);
        return false;
    }
    return callServerMethod(
        method("callMailboxWithNumber"), QVariantList { mailboxId, originatingNumber }, delegate, 8);
}

bool RYPServerVoicemailList::callMailboxWithPhone(const QString &mailboxId, const QString &phoneId, QObject *delegate)
{
    if (mailboxId.isEmpty() || !delegate) {
        SOASLLogger::shared()->debug("%s mailboxId %@ or delegate %@ is nil", Q_FUNC_INFO, mailboxId, delegate);
        return false;
    }
    return callServerMethod(method("callMailboxWithPhone"), QVariantList { mailboxId, orEmpty(phoneId) }, delegate, 9);
}

const char *RYPServerVoicemailList::answerSelector(unsigned type) const
{
    static const char *const selectors[] = { nullptr, "rypServerVoicemailListReceivedVoicemailList",
        "rypServerVoicemailListReceivedDeleteVoicemailListEntry",
        "rypServerVoicemailListReceivedMoveVoicemailListEntry", "rypServerVoicemailListReceivedGetVoicemailFileUrl",
        "rypServerVoicemailListReceivedCallVoicemailWithNumber", "rypServerVoicemailListReceivedCallVoicemailWithPhone",
        "rypServerVoicemailListReceivedMailboxes", "rypServerVoicemailListReceivedCallMailboxWithNumber",
        "rypServerVoicemailListReceivedCallMailboxWithPhone" };
    return type < sizeof(selectors) / sizeof(*selectors) ? selectors[type] : nullptr;
}

bool RYPServerVoicemailList::isExpectedAnswer(unsigned type, const QVariant &value) const
{
    return type == 1 || type == 7 ? isList(value) : true;
}
