#include "KVListEntry.h"

#include "RYPVocabulary.h"

#include <QVariant>

const KVListTraits &KVListTraits::of(KVListKind kind)
{
    static const KVListTraits traits[] = {
        { KVListKind::Call, "CallListEntry", "CallListRequest", KVCallListEntryStartTimeKey,
            KVCallListEntryStartTimeKey, "getCallListStartBefore", "deleteCallListEntry", nullptr, "CallListEntry",
            "CallListRequest" },
        { KVListKind::Voicemail, "VoicemailListEntry", "VoicemailListRequest", KVVoicemailListEntryStartTimeKey,
            KVVoicemailListEntryStartTimeKey, "getVoicemailListStartBefore", "deleteVoicemailListEntry",
            "getVoicemailFileUrl", "VoicemailListEntry", "VoicemailListRequest" },
        { KVListKind::Fax, "FaxListEntry", "FaxListRequest", KVFaxListEntryReceptionTimeKey,
            KVFaxListEntryReceptionTimeKey, "getFaxListReceivedBefore", "deleteFaxListEntry", "getFaxFileUrl",
            "FaxListEntry", "FaxListRequest" },
    };
    return traits[int(kind)];
}

QString KVListEntry::phoneNumber() const
{
    switch (kind) {
    case KVListKind::Call:
        return direction == KVCallListEntryDirectionInbound ? callerNumber : calledNumber;
    case KVListKind::Voicemail:
        return callerNumber;
    case KVListKind::Fax:
        return displayNumber();
    }
    return QString();
}

QString KVListEntry::incomingLine() const
{
    return direction == KVCallListEntryDirectionInbound ? calledNumber : callerNumber;
}

QString KVListEntry::displayNumber() const { return folder == KVFaxListFolderSent ? calledNumber : callerNumber; }

QString KVListEntry::stateImage() const
{
    switch (kind) {
    case KVListKind::Call: {
        const bool missed = result == KVCallListEntryResultMissed;
        if (direction == KVCallListEntryDirectionInbound)
            return missed ? QStringLiteral("missedIncomingCall.png") : QStringLiteral("incomingCall.png");
        return missed ? QStringLiteral("missedOutgoingCall.png") : QStringLiteral("outgoingCall.png");
    }
    case KVListKind::Voicemail:
        return QStringLiteral("icon_voicemailliste");
    case KVListKind::Fax:
        return QStringLiteral("icon_faxliste");
    }
    return QString();
}

// The localized texts are swapped on purpose: the column answers "complete?", not "partial?".
QString KVListEntry::isPartialText() const { return isPartial ? qtTrId("NO") : qtTrId("YES"); }

namespace {

bool isMissing(const QVariant &v) { return !v.isValid() || v.isNull(); }

bool isInteger(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A text attribute: a string, or nothing (nil or absent) for the empty text.
bool readText(const QVariantMap &m, const QString &key, QString *out, QString *why)
{
    const QVariant v = m.value(key);
    if (isMissing(v)) {
        out->clear();
        return true;
    }
    if (v.userType() != QMetaType::QString) {
        *why = QStringLiteral("\"%1\" is not a string").arg(key);
        return false;
    }
    *out = v.toString();
    return true;
}

bool readCount(const QVariantMap &m, const QString &key, qint64 *out, QString *why)
{
    const QVariant v = m.value(key);
    if (isMissing(v)) {
        *out = 0;
        return true;
    }
    if (!isInteger(v)) {
        *why = QStringLiteral("\"%1\" is not an integer").arg(key);
        return false;
    }
    *out = v.toLongLong();
    return true;
}

bool readFlag(const QVariantMap &m, const QString &key, bool *out, QString *why)
{
    const QVariant v = m.value(key);
    if (isMissing(v)) {
        *out = false;
        return true;
    }
    if (v.userType() != QMetaType::Bool && !isInteger(v)) {
        *why = QStringLiteral("\"%1\" is not a boolean").arg(key);
        return false;
    }
    *out = v.toLongLong() != 0;
    return true;
}

} // namespace

bool KVListEntry::fromAnswer(KVListKind kind, const QVariant &record, KVListEntry *entry, QString *why)
{
    if (record.userType() != QMetaType::QVariantMap) {
        *why = QStringLiteral("not a dictionary");
        return false;
    }
    const QVariantMap m = record.toMap();
    const QVariant id = m.value(KVCallListEntryIdKey);
    if (id.userType() != QMetaType::QString || id.toString().isEmpty()) {
        *why = QStringLiteral("no id");
        return false;
    }
    const QString &timeKey = KVListTraits::of(kind).timeKey;
    const QVariant time = m.value(timeKey);
    if (time.userType() != QMetaType::QDateTime || !time.toDateTime().isValid()) {
        *why = QStringLiteral("\"%1\" is not a date").arg(timeKey);
        return false;
    }
    KVListEntry e;
    e.kind = kind;
    e.id = id.toString();
    e.time = time.toDateTime().toUTC();
    bool ok = readText(m, KVCallListEntryCallerNumberKey, &e.callerNumber, why)
        && readText(m, KVCallListEntryCalledNumberKey, &e.calledNumber, why)
        && readText(m, KVCallListEntryCallDescriptionKey, &e.callDescription, why);
    switch (kind) {
    case KVListKind::Call:
        ok = ok && readText(m, KVCallListEntryDirectionKey, &e.direction, why)
            && readText(m, KVCallListEntryResultKey, &e.result, why)
            && readCount(m, KVCallListEntryDurationKey, &e.duration, why)
            && readText(m, KVCallListEntryVoicemailIdKey, &e.voicemailId, why);
        break;
    case KVListKind::Voicemail:
        ok = ok && readText(m, KVVoicemailListEntryFolderKey, &e.folder, why)
            && readText(m, KVVoicemailListEntryMailboxIdKey, &e.mailboxId, why)
            && readText(m, KVVoicemailListEntryMailboxNameKey, &e.mailboxName, why)
            && readCount(m, KVVoicemailListEntryDurationKey, &e.duration, why);
        break;
    case KVListKind::Fax:
        ok = ok && readText(m, KVFaxListEntryFolderKey, &e.folder, why)
            && readFlag(m, KVFaxListEntryisPartialKey, &e.isPartial, why);
        // A fax without a description shows three dots until the caller lookup names it.
        if (e.callDescription.isEmpty())
            e.callDescription = QStringLiteral("...");
        break;
    }
    if (!ok)
        return false;
    *entry = e;
    return true;
}
