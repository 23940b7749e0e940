/*
 * Turns the records of a server's list answer into KVListEntry values and derives from a stored
 * entry the texts and numbers that are shown. fromAnswer takes the id and the time first, since
 * without them a record is refused, and then reads the other values through small helpers that
 * leave what they cannot read empty and note it in one reason text. Which keys are read beyond the
 * shared ones depends on the list kind. The per-kind names sit in one table, and the display
 * methods only compute from the entry's fields, changing nothing.
 */
#include "KVListEntry.h"

#include "RYPVocabulary.h"

#include <QVariant>

#include <optional>

// Indexes the table by the numeric value of the kind, so the rows must stand in the order of the
// KVListKind enumerators. A new kind needs its row at the matching place, or callers get another
// list's keys and method names.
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

// For a call, only the exact inbound value selects the caller. An outbound, empty or unknown
// direction yields the called number, and incomingLine() applies the same test with the results
// exchanged, so the two never pick the same field.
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
        // Every result other than the missed value, an empty one included, gets the plain incoming
        // or outgoing image.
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

// Compares the server's folder name exactly, case included, and translates the matching key. The
// call list has no folders, so its kind falls through and gets the given text back.
QString KVListEntry::folderTitle(KVListKind kind, const QString &folder)
{
    struct Title {
        const QString &folder;
        const char *key;
    };
    static const Title voicemail[] = { { KVVoicemailListFolderInbox, "NewVoice" },
        { KVVoicemailListFolderOld, "OldVoice" }, { KVVoicemailListFolderPrivate, "PrivateVoice" } };
    static const Title fax[] = { { KVFaxListFolderNew, "NewFax" }, { KVFaxListFolderOld, "OldFax" },
        { KVFaxListFolderPrivate, "PrivateFax" }, { KVFaxListFolderSent, "SentFax" } };
    if (kind == KVListKind::Voicemail) {
        for (const Title &t : voicemail) {
            if (folder == t.folder)
                return qtTrId(t.key);
        }
    } else if (kind == KVListKind::Fax) {
        for (const Title &t : fax) {
            if (folder == t.folder)
                return qtTrId(t.key);
        }
    }
    return folder;
}

namespace {

bool isMissing(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Bool is not counted as an integer, so a count sent as true is noted as unreadable instead of
// becoming 1.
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

// An integer, or a text or a whole double that is one ("42", 42.0): servers differ in how
// they type their numbers, and the meaning is the same.
std::optional<qint64> integerValue(const QVariant &v)
{
    if (isInteger(v))
        return v.toLongLong();
    bool ok = false;
    qint64 n = 0;
    if (v.userType() == QMetaType::QString) {
        n = v.toString().trimmed().toLongLong(&ok);
    } else if (v.userType() == QMetaType::Double) {
        const double d = v.toDouble();
        // The round trip through qint64 detects a fraction: 42.0 comes back equal and is taken,
        // 42.5 comes back as 42 and is refused.
        ok = d == double(qint64(d));
        n = qint64(d);
    }
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A text: a string, or a number written as text (a phone number sent as an integer).
std::optional<QString> textValue(const QVariant &v)
{
    // Text is passed on as it is, without trimming. A double is no text here, even a whole one, so
    // an id sent as 42.0 counts as no id.
    if (v.userType() == QMetaType::QString)
        return v.toString();
    if (isInteger(v))
        return QString::number(v.toLongLong());
    return std::nullopt;
}

// What cannot be read is left empty and noted; the rest of the entry stays usable.
void note(QString *why, const QString &key, const QVariant &v)
{
    // Appends, so one entry can report several values, separated by "; ". The callers rely on
    // fromAnswer having cleared the text at the start.
    if (!why->isEmpty())
        *why += QStringLiteral("; ");
    *why += QStringLiteral("\"%1\" unreadable (%2), left empty").arg(key, QLatin1String(v.typeName()));
}

// The output is emptied before the look-up. A key that is absent or null therefore leaves it empty
// without a note; only a value of an unsuitable type is noted.
void readText(const QVariantMap &m, const QString &key, QString *out, QString *why)
{
    const QVariant v = m.value(key);
    out->clear();
    if (isMissing(v))
        return;
    if (const std::optional<QString> text = textValue(v))
        *out = *text;
    else
        note(why, key, v);
}

// Works like readText with 0 as the empty value. An empty string is present but not a number, so
// it is noted, whereas an absent key is not.
void readCount(const QVariantMap &m, const QString &key, qint64 *out, QString *why)
{
    const QVariant v = m.value(key);
    *out = 0;
    if (isMissing(v))
        return;
    if (const std::optional<qint64> n = integerValue(v))
        *out = *n;
    else
        note(why, key, v);
}

// Tries a bool, then a number, then the words: 1, "1" and "true" all give true, while "0" gives
// false. The words must be lower case; "True" is noted and leaves the flag false.
void readFlag(const QVariantMap &m, const QString &key, bool *out, QString *why)
{
    const QVariant v = m.value(key);
    *out = false;
    if (isMissing(v))
        return;
    if (v.userType() == QMetaType::Bool) {
        *out = v.toBool();
    } else if (const std::optional<qint64> n = integerValue(v)) {
        *out = *n != 0;
    } else if (v.userType() == QMetaType::QString
        && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false"))) {
        *out = v.toString() == QLatin1String("true");
    } else {
        note(why, key, v);
    }
}

// The entry's time: a date, or a date in ISO 8601 text.
QDateTime timeValue(const QVariant &v)
{
    // Any other type, or text that does not parse, ends as an invalid date, which makes fromAnswer
    // refuse the record. Text without a zone or offset is taken as local time.
    if (v.userType() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.userType() == QMetaType::QString)
        return QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
    return QDateTime();
}

} // namespace

// Reads the id under the call list's key for all kinds, as fromAnswer does through this method. A
// record accepted there and one looked up here thus agree on the id.
QString KVListEntry::idOf(const QVariant &record)
{
    if (record.userType() != QMetaType::QVariantMap)
        return QString();
    const std::optional<QString> id = textValue(record.toMap().value(KVCallListEntryIdKey));
    return id ? *id : QString();
}

bool KVListEntry::fromAnswer(KVListKind kind, const QVariant &record, KVListEntry *entry, QString *why)
{
    why->clear();
    if (record.userType() != QMetaType::QVariantMap) {
        *why = QStringLiteral("not a dictionary");
        return false;
    }
    const QVariantMap m = record.toMap();
    const QString id = idOf(record);
    // An id sent as empty text is refused like an absent one, because both come back from idOf as
    // an empty string.
    if (id.isEmpty()) {
        *why = QStringLiteral("no id");
        return false;
    }
    const QString &timeKey = KVListTraits::of(kind).timeKey;
    const QDateTime time = timeValue(m.value(timeKey));
    if (!time.isValid()) {
        *why = QStringLiteral("\"%1\" is not a date").arg(timeKey);
        return false;
    }
    // Built in a local entry and copied out at the end, so a refused record leaves the caller's
    // *entry untouched. Fields not read here, such as unread, fileName and url, keep their
    // defaults.
    KVListEntry e;
    e.kind = kind;
    e.id = id;
    e.time = time.toUTC();
    // The three shared values are read under the call list's keys for every kind; only the time
    // key and the values in the switch differ.
    readText(m, KVCallListEntryCallerNumberKey, &e.callerNumber, why);
    readText(m, KVCallListEntryCalledNumberKey, &e.calledNumber, why);
    readText(m, KVCallListEntryCallDescriptionKey, &e.callDescription, why);
    switch (kind) {
    case KVListKind::Call:
        readText(m, KVCallListEntryDirectionKey, &e.direction, why);
        readText(m, KVCallListEntryResultKey, &e.result, why);
        readCount(m, KVCallListEntryDurationKey, &e.duration, why);
        readText(m, KVCallListEntryVoicemailIdKey, &e.voicemailId, why);
        break;
    case KVListKind::Voicemail:
        readText(m, KVVoicemailListEntryFolderKey, &e.folder, why);
        readText(m, KVVoicemailListEntryMailboxIdKey, &e.mailboxId, why);
        readText(m, KVVoicemailListEntryMailboxNameKey, &e.mailboxName, why);
        readCount(m, KVVoicemailListEntryDurationKey, &e.duration, why);
        break;
    case KVListKind::Fax:
        readText(m, KVFaxListEntryFolderKey, &e.folder, why);
        readFlag(m, KVFaxListEntryisPartialKey, &e.isPartial, why);
        // A fax without a description shows three dots until the caller lookup names it.
        if (e.callDescription.isEmpty())
            e.callDescription = QStringLiteral("...");
        break;
    }
    *entry = e;
    return true;
}
