/*
 * Keeps the simulated accounts with their call lists, voicemails, faxes, mailboxes and redirects
 * as variant maps, and offers the operations on them. The constructor fills each account from a
 * seeded random generator, mailboxes first, because history and redirects refer to them. query()
 * filters, sorts and pages any of the record lists, and mergeRedirect() checks a requested change
 * against the stored rule without applying it. Ids for all kinds of records come from one counter,
 * m_nextId. dump() turns the whole state into JSON.
 */
#include "SimModel.h"

#include "RYPVocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace {

const QString &kAscending = KVCallListEntryOrderAscending;
const QString &kDescending = KVCallListEntryOrderDescending;

// One side of a generated call; the name stays empty for callers the user does not know.
struct Party {
    QString name;
    QString number;
};

// Fictional people the generated history talks to; numbers come from the seed.
const char *const kNames[] = { "Anna Berger", "Jonas Keller", "Mira Hoffmann", "Paul Brandt", "Lea Winter",
    "Tobias Lang", "Nora Vogt", "Felix Arnold", "Clara Sommer", "Emil Fuchs", "Ida Roth", "Karl Engel" };

// Three-way comparison for sorting. Dates compare as points in time and integers or booleans as
// numbers. Every other pair, mixed types included, compares as text, where "10" comes before "9".
int compareValues(const QVariant &a, const QVariant &b)
{
    if (a.userType() == QMetaType::QDateTime && b.userType() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    auto numeric = [](const QVariant &v) {
        const int t = v.userType();
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Bool || t == QMetaType::UInt
            || t == QMetaType::ULongLong;
    };
    if (numeric(a) && numeric(b)) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString());
}

// Recurses through maps and lists so that dates at any depth come out as UTC ISO text; everything
// else is left to Qt's own conversion.
QJsonValue toJson(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant &v : value.toList())
            a.append(toJson(v));
        return a;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QJsonArray toJson(const QList<QVariantMap> &records)
{
    QJsonArray a;
    for (const QVariantMap &r : records)
        a.append(toJson(QVariant(r)));
    return a;
}

} // namespace

// A resource must be logged in as well as have announced the service; an entry left in
// providedServices without a login is skipped.
QStringList SimUser::resourcesProviding(const QString &service) const
{
    QStringList out;
    for (auto it = providedServices.begin(); it != providedServices.end(); ++it) {
        if (loggedIn.contains(it.key()) && it.value().contains(service))
            out << it.key();
    }
    return out;
}

// The result points into the caller's list and is valid only until that list is changed. Null
// means no record has the id.
QVariantMap *SimUser::findRecord(QList<QVariantMap> &list, const QString &id)
{
    for (QVariantMap &record : list) {
        if (record.value(KVCallListEntryIdKey).toString() == id)
            return &record;
    }
    return nullptr;
}

// Stops at the first match, so the shift of indexes after removeAt does no harm. False tells the
// caller that nothing was removed.
bool SimUser::removeRecord(QList<QVariantMap> &list, const QString &id)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).value(KVCallListEntryIdKey).toString() == id) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

bool SimUser::hasMailbox(const QString &id) const
{
    for (const QVariant &mailbox : mailboxes) {
        if (mailbox.toMap().value(KVMailboxListEntryIdKey).toString() == id)
            return true;
    }
    return false;
}

const QStringList &SimModel::callListKeys()
{
    static const QStringList keys
        = { KVCallListEntryIdKey, KVCallListEntryCalledNumberKey, KVCallListEntryCallerNumberKey,
              KVCallListEntryCallDescriptionKey, KVCallListEntryStartTimeKey, KVCallListEntryDurationKey,
              KVCallListEntryDirectionKey, KVCallListEntryResultKey, KVCallListEntryVoicemailIdKey };
    return keys;
}

const QStringList &SimModel::voicemailKeys()
{
    static const QStringList keys = { KVVoicemailListEntryIdKey, KVVoicemailListEntryMailboxIdKey,
        KVVoicemailListEntryMailboxNameKey, KVVoicemailListEntryFolderKey, KVVoicemailListEntryCalledNumberKey,
        KVVoicemailListEntryCallerNumberKey, KVVoicemailListEntryCallDescriptionKey, KVVoicemailListEntryStartTimeKey,
        KVVoicemailListEntryDurationKey };
    return keys;
}

const QStringList &SimModel::faxKeys()
{
    static const QStringList keys = { KVFaxListEntryIdKey, KVFaxListEntryCalledNumberKey, KVFaxListEntryCallerNumberKey,
        KVFaxListEntryCallDescriptionKey, KVFaxListEntryFolderKey, KVFaxListEntryReceptionTimeKey,
        KVFaxListEntryisPartialKey };
    return keys;
}

const QStringList &SimModel::redirectKeys()
{
    static const QStringList keys = { KVRedirectSettingTypeKey, KVRedirectSettingCalledNumberKey,
        KVRedirectSettingIsGroupCallKey, KVRedirectSettingIsEnabledKey, KVRedirectSettingDestinationTypeKey,
        KVRedirectSettingDestinationKey, KVRedirectSettingMailboxesKey, KVRedirectSettingTimeoutKey };
    return keys;
}

SimModel::SimModel(const SimConfig &config, const QDateTime &now)
{
    // History ends at the full hour before now, so that the same seed gives the same times
    // within the hour, and ids never depend on the clock.
    QDateTime anchor = now.toUTC();
    // For example, 14:37 UTC becomes 14:00 UTC.
    anchor.setTime(QTime(anchor.time().hour(), 0));
    for (const SimAccount &account : config.accounts) {
        SimUser user;
        user.account = account;
        const QString main = account.displayName;
        user.mailboxes << QVariantMap { { KVMailboxListEntryIdKey, QStringLiteral("MB-%1-1").arg(account.user) },
            { KVMailboxListEntryNameKey, main } };
        user.mailboxes << QVariantMap { { KVMailboxListEntryIdKey, QStringLiteral("MB-%1-2").arg(account.user) },
            { KVMailboxListEntryNameKey, QStringLiteral("Team") } };
        // Mixing in the user name gives accounts different histories from one configured seed. The
        // two mailboxes added above must already be there, since the history reads both and the
        // redirects read the first.
        generateHistory(
            user, config.seed ^ qHash(account.user), config.historyMonths, config.historyCallsPerDay, anchor);
        seedRedirects(user);
        // Stores a copy, so the user has to be complete by now.
        m_users.insert(account.user, user);
    }
}

// Null for an unknown name. The pointer leads into m_users, so changes made through it are changes
// to the model.
SimUser *SimModel::user(const QString &name)
{
    auto it = m_users.find(name);
    return it == m_users.end() ? nullptr : &it.value();
}

// Pads the counter to seven digits: prefix "C" and counter 42 give "C0000042". With the padding,
// ids of one prefix sort as text in order of creation up to 9999999, which the tie-break in
// query() builds on.
QString SimModel::newId(const QString &prefix)
{
    return prefix + QStringLiteral("%1").arg(m_nextId++, 7, 10, QLatin1Char('0'));
}

// Walks from `months` ago up to `now` and creates one call per step, sometimes with a voicemail or
// a fax. Every choice draws from the same generator, so adding, removing or reordering a draw
// changes all the history after it. The account needs at least one number and two mailboxes, which
// are read without a check.
void SimModel::generateHistory(SimUser &user, quint32 seed, int months, int callsPerDay, const QDateTime &now)
{
    QRandomGenerator rng(seed);
    QList<Party> parties;
    for (const char *name : kNames) {
        // Area codes run from 30 to 89 and the rest from 1000000 to 9999998, so the lowest
        // possible number is +49301000000.
        parties << Party { QString::fromLatin1(name),
            QStringLiteral("+49%1%2").arg(30 + rng.bounded(60)).arg(1000000 + rng.bounded(8999999)) };
    }
    for (int i = 0; i < 4; ++i) // callers the user does not know
        parties << Party { QString(), QStringLiteral("+4917%1").arg(10000000 + rng.bounded(89999999)) };

    const QStringList &numbers = user.account.numbers;
    const QDateTime recent = now.addDays(-7);
    const QVariantMap mailbox1 = user.mailboxes.at(0).toMap();
    const QVariantMap mailbox2 = user.mailboxes.at(1).toMap();
    // One key reads and writes the id of calls, voicemails, faxes and mailboxes. The mailboxes
    // were stored under KVMailboxListEntryIdKey, so both constants must hold the same text for
    // box.value(id) below to find anything.
    const QString &id = KVCallListEntryIdKey;

    // The sparse default pauses 30 min to 6.5 h between calls; a dense history spreads the pause
    // evenly around the mean the configured rate gives (at least a second).
    const int meanGap = callsPerDay > 0 ? qMax(1, 86400 / callsPerDay) : 0;
    // At 24 calls a day meanGap is 3600 and pauses run from 1800 to 5399 seconds. At more than
    // 86400 a day the division gives 0 and meanGap is raised to 1; half of that is 0 again, so the
    // outer qMax is what keeps t moving and the loop finite.
    auto nextGap = [&]() -> qint64 {
        return meanGap > 0 ? qMax(1, meanGap / 2 + int(rng.bounded(quint32(meanGap)))) : 1800 + rng.bounded(6 * 3600);
    };
    for (QDateTime t = now.addMonths(-months); t < now; t = t.addSecs(nextGap())) {
        const Party &party = parties.at(rng.bounded(parties.size()));
        // One call in five uses the second number, if there is one. Further numbers do not appear
        // in the history.
        const QString own = (numbers.size() > 1 && rng.bounded(5) == 0) ? numbers.at(1) : numbers.at(0);
        const bool inbound = rng.bounded(100) < 55;
        // A quarter of inbound calls and a tenth of outbound calls are missed.
        const bool missed = inbound ? rng.bounded(100) < 25 : rng.bounded(100) < 10;
        QVariantMap call;
        call.insert(id, newId(QStringLiteral("C")));
        call.insert(KVCallListEntryCallerNumberKey, inbound ? party.number : own);
        call.insert(KVCallListEntryCalledNumberKey, inbound ? own : party.number);
        call.insert(KVCallListEntryCallDescriptionKey, party.name);
        call.insert(KVCallListEntryStartTimeKey, t);
        call.insert(KVCallListEntryDurationKey, missed ? 0 : 20 + rng.bounded(1200));
        call.insert(
            KVCallListEntryDirectionKey, inbound ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound);
        call.insert(KVCallListEntryResultKey, missed ? KVCallListEntryResultMissed : KVCallListEntryResultAnswered);
        call.insert(KVCallListEntryVoicemailIdKey, QString(QLatin1String("")));
        // About 5.5 percent of all calls get here: 55 percent inbound, a quarter of those missed,
        // and 40 percent of those with a message. One message in ten goes to the second mailbox.
        if (inbound && missed && rng.bounded(100) < 40) {
            const QVariantMap &box = rng.bounded(10) == 0 ? mailbox2 : mailbox1;
            QVariantMap vm;
            vm.insert(id, newId(QStringLiteral("V")));
            vm.insert(KVVoicemailListEntryMailboxIdKey, box.value(id));
            vm.insert(KVVoicemailListEntryMailboxNameKey, box.value(KVMailboxListEntryNameKey));
            // One in twenty is private whatever its age; the others are in the inbox for the last
            // seven days and old before that.
            const QString folder = rng.bounded(20) == 0
                ? KVVoicemailListFolderPrivate
                : (t > recent ? KVVoicemailListFolderInbox : KVVoicemailListFolderOld);
            vm.insert(KVVoicemailListEntryFolderKey, folder);
            vm.insert(KVVoicemailListEntryCalledNumberKey, own);
            vm.insert(KVVoicemailListEntryCallerNumberKey, party.number);
            vm.insert(KVVoicemailListEntryCallDescriptionKey, party.name);
            vm.insert(KVVoicemailListEntryStartTimeKey, t.addSecs(20));
            vm.insert(KVVoicemailListEntryDurationKey, 5 + rng.bounded(85));
            // Links the call to its message. This has to happen before the call is appended below,
            // because the list keeps a copy.
            call.insert(KVCallListEntryVoicemailIdKey, vm.value(id));
            user.voicemails << vm;
        }
        user.callList << call;

        // Rolls 0 to 2 make a sent fax and 3 to 9 a received one, so 3 and 7 percent of the steps,
        // whether or not the call was answered.
        const int faxRoll = rng.bounded(100);
        if (faxRoll < 10) {
            const bool sent = faxRoll < 3;
            QVariantMap fax;
            fax.insert(id, newId(QStringLiteral("F")));
            fax.insert(KVFaxListEntryCallerNumberKey, sent ? own : party.number);
            fax.insert(KVFaxListEntryCalledNumberKey, sent ? party.number : own);
            fax.insert(KVFaxListEntryCallDescriptionKey, party.name);
            QString folder = sent ? KVFaxListFolderSent : (t > recent ? KVFaxListFolderNew : KVFaxListFolderOld);
            // For a sent fax the test ends before the draw, so it can be neither private nor,
            // below, partial.
            if (!sent && rng.bounded(20) == 0)
                folder = KVFaxListFolderPrivate;
            fax.insert(KVFaxListEntryFolderKey, folder);
            fax.insert(KVFaxListEntryReceptionTimeKey, t.addSecs(600));
            fax.insert(KVFaxListEntryisPartialKey, !sent && rng.bounded(20) == 0);
            user.faxes << fax;
        }
    }
}

// Creates three rules per number, one of each type. Type and number together identify a rule, and
// mergeRedirect() looks it up by that pair. With two numbers there are six rules, of which two are
// enabled: busy and timeout for the first number, both leading to the first mailbox.
void SimModel::seedRedirects(SimUser &user)
{
    const QString mailbox = user.mailboxes.at(0).toMap().value(KVMailboxListEntryIdKey).toString();
    for (int i = 0; i < user.account.numbers.size(); ++i) {
        const QString number = user.account.numbers.at(i);
        const bool group = i > 0; // further numbers are group lines
        auto rule = [&](const QString &type, bool enabled, const QString &destinationType, const QString &dest) {
            QVariantMap r;
            r.insert(KVRedirectSettingTypeKey, type);
            r.insert(KVRedirectSettingCalledNumberKey, number);
            r.insert(KVRedirectSettingIsGroupCallKey, group);
            r.insert(KVRedirectSettingIsEnabledKey, enabled);
            r.insert(KVRedirectSettingDestinationTypeKey, destinationType);
            r.insert(KVRedirectSettingDestinationKey, dest);
            // Each rule carries its own copy of the mailbox list, taken now; a later change to
            // user.mailboxes would not show up here.
            r.insert(KVRedirectSettingMailboxesKey, user.mailboxes);
            r.insert(KVRedirectSettingTimeoutKey, type == KVRedirectSettingTypeTimeout ? 20 : 0);
            user.redirects << r;
        };
        // Has no destination yet, which mergeRedirect() accepts only as long as the rule stays
        // disabled.
        rule(KVRedirectSettingTypeAlways, false, KVRedirectSettingDestinationTypePhonenumber,
            QString(QLatin1String("")));
        rule(KVRedirectSettingTypeBusy, !group, KVRedirectSettingDestinationTypeVoicemail, mailbox);
        rule(KVRedirectSettingTypeTimeout, !group, KVRedirectSettingDestinationTypeVoicemail, mailbox);
    }
}

// Checks the arguments, then filters, sorts and cuts out one page. On bad arguments it returns
// false with *error set and leaves *out as it was. An empty timeKey switches the time filter off.
bool SimModel::query(const QList<QVariantMap> &records, const QStringList &keys, const QString &timeKey,
    const QDateTime &before, const QDateTime &after, const QList<QPair<QString, QString>> &restrictions,
    const QString &orderProperty, const QString &direction, qint64 offset, qint64 limit, QVariantList *out,
    QString *error)
{
    // Without an order property the records sort by time. If timeKey is empty too, they are not
    // sorted and keep the order of the list.
    const QString order = orderProperty.isEmpty() ? timeKey : orderProperty;
    if (!order.isEmpty() && !keys.contains(order)) {
        *error = QStringLiteral("unknown order property \"%1\"").arg(orderProperty);
        return false;
    }
    // An empty direction is accepted and sorts ascending.
    if (!direction.isEmpty() && direction != kAscending && direction != kDescending) {
        *error = QStringLiteral("unknown order direction \"%1\"").arg(direction);
        return false;
    }
    if (offset < 0 || limit < 0) {
        *error = QStringLiteral("negative offset or limit");
        return false;
    }
    QList<QVariantMap> hits;
    for (const QVariantMap &record : records) {
        if (!timeKey.isEmpty()) {
            const QDateTime t = record.value(timeKey).toDateTime();
            // Both bounds are inclusive: a record exactly at `after` or `before` stays in.
            if (t < after || before < t)
                continue;
        }
        bool match = true;
        for (const auto &restriction : restrictions) {
            // An empty value means no restriction on that field. All others must match, compared
            // as text, so a boolean field is matched by "true" or "false".
            if (!restriction.second.isEmpty() && record.value(restriction.first).toString() != restriction.second)
                match = false;
        }
        if (match)
            hits << record;
    }
    const bool descending = direction == kDescending;
    const QString &id = KVCallListEntryIdKey;
    if (!order.isEmpty())
        std::stable_sort(hits.begin(), hits.end(), [&](const QVariantMap &a, const QVariantMap &b) {
            int c = compareValues(a.value(order), b.value(order));
            // Equal values are ordered by id, so that successive pages neither repeat nor skip
            // records while the list is unchanged. A descending sort reverses this tie-break as
            // well.
            if (c == 0)
                c = compareValues(a.value(id), b.value(id));
            return descending ? c > 0 : c < 0;
        });
    out->clear();
    // With 25 hits, offset 20 and limit 10 this returns the five at 20 to 24. An offset past the
    // end or a limit of 0 gives an empty page, not an error. The test subtracts because offset +
    // limit could overflow for very large values.
    for (qint64 i = offset; i < hits.size() && i - offset < limit; ++i)
        out->append(hits.at(int(i)));
    return true;
}

// Lays the fields of `input` over the stored rule of the same type and number and checks the
// outcome. The user is not changed: *merged is written only after every check has passed, and
// storing it is up to the caller. Other fields of the input, such as the group flag or the
// mailboxes, are ignored and keep their stored values.
bool SimModel::mergeRedirect(const SimUser &user, const QVariantMap &input, QVariantMap *merged, QString *error)
{
    const QString type = input.value(KVRedirectSettingTypeKey).toString();
    const QString number = input.value(KVRedirectSettingCalledNumberKey).toString();
    const QVariantMap *stored = nullptr;
    for (const QVariantMap &r : user.redirects) {
        if (r.value(KVRedirectSettingTypeKey).toString() == type
            && r.value(KVRedirectSettingCalledNumberKey).toString() == number)
            stored = &r;
    }
    if (!stored) {
        *error = QStringLiteral("no redirect of type \"%1\" for number \"%2\"").arg(type, number);
        return false;
    }
    QVariantMap result = *stored;
    // Copies one optional field. A missing one keeps the stored value, and one of another type is
    // refused rather than converted, so the text "true" does not pass for isEnabled.
    auto typed = [&](const char *key, int metaType) {
        const QVariant v = input.value(QLatin1String(key));
        if (!v.isValid())
            return true;
        if (v.userType() != metaType) {
            *error = QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(key));
            return false;
        }
        result.insert(QLatin1String(key), v);
        return true;
    };
    if (!typed("isEnabled", QMetaType::Bool) || !typed("destinationType", QMetaType::QString)
        || !typed("destination", QMetaType::QString))
        return false;
    const QVariant timeout = input.value(KVRedirectSettingTimeoutKey);
    // A timeout sent along with another type of rule is ignored, not refused.
    if (timeout.isValid() && type == KVRedirectSettingTypeTimeout) {
        bool ok = false;
        const qint64 seconds = timeout.toLongLong(&ok);
        // Text is ruled out explicitly, because toLongLong would accept "20". Both limits, 5 and
        // 300, are allowed.
        if (!ok || timeout.userType() == QMetaType::QString || seconds < 5 || seconds > 300) {
            *error = QStringLiteral("timeout must be a number of seconds from 5 to 300");
            return false;
        }
        result.insert(KVRedirectSettingTimeoutKey, seconds);
    }
    // The checks below look at the merged rule, not at the input, since a change to one field can
    // clash with a stored one. Switching a rule from mailbox "MB-demo-1" to a phone number without
    // sending a new destination fails on the letter M.
    const QString destinationType = result.value(KVRedirectSettingDestinationTypeKey).toString();
    const QString destination = result.value(KVRedirectSettingDestinationKey).toString();
    const bool enabled = result.value(KVRedirectSettingIsEnabledKey).toBool();
    if (destinationType == KVRedirectSettingDestinationTypeVoicemail) {
        // A disabled rule may have no mailbox, but a mailbox that is named must belong to this
        // user even then.
        if ((enabled || !destination.isEmpty()) && !user.hasMailbox(destination)) {
            *error = QStringLiteral("unknown mailbox \"%1\"").arg(destination);
            return false;
        }
    } else if (destinationType == KVRedirectSettingDestinationTypePhonenumber) {
        static const QString allowed = QStringLiteral("+0123456789 -/()");
        bool digits = false;
        for (const QChar c : destination) {
            if (!allowed.contains(c)) {
                *error = QStringLiteral("bad destination number \"%1\"").arg(destination);
                return false;
            }
            digits = digits || c.isDigit();
        }
        // Needed besides the character check, because a destination that is empty or just "+-" has
        // no forbidden character. Such a value may be stored while the rule is disabled.
        if (enabled && !digits) {
            *error = QStringLiteral("an enabled redirect needs a destination number");
            return false;
        }
    } else {
        *error = QStringLiteral("unknown destination type \"%1\"").arg(destinationType);
        return false;
    }
    *merged = result;
    return true;
}

QJsonObject SimModel::dump() const
{
    QJsonObject users;
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        const SimUser &u = it.value();
        QJsonObject o;
        QJsonArray calls;
        for (const SimCall &c : u.calls) {
            calls.append(QJsonObject { { QStringLiteral("id"), c.id }, { QStringLiteral("state"), c.state },
                { QStringLiteral("inbound"), c.inbound }, { QStringLiteral("callerNumber"), c.callerNumber },
                { QStringLiteral("calledNumber"), c.calledNumber } });
        }
        // Faxes being sent, with their current state; the records of the fax list go under "faxes"
        // below.
        QJsonArray faxes;
        for (const SimFax &f : u.sentFaxes) {
            faxes.append(QJsonObject { { QStringLiteral("id"), f.id }, { QStringLiteral("number"), f.number },
                { QStringLiteral("state"), f.state } });
        }
        o.insert(QStringLiteral("numbers"), QJsonArray::fromStringList(u.account.numbers));
        o.insert(QStringLiteral("phones"), QJsonArray::fromStringList(u.account.phones));
        o.insert(QStringLiteral("loggedIn"), QJsonArray::fromStringList(u.loggedIn.values()));
        o.insert(QStringLiteral("logins"), u.logins);
        QJsonObject provided;
        for (auto p = u.providedServices.begin(); p != u.providedServices.end(); ++p)
            provided.insert(p.key(), QJsonArray::fromStringList(p.value()));
        o.insert(QStringLiteral("providedServices"), provided);
        o.insert(QStringLiteral("calls"), calls);
        o.insert(QStringLiteral("outgoingFaxes"), faxes);
        o.insert(QStringLiteral("callList"), toJson(u.callList));
        o.insert(QStringLiteral("voicemails"), toJson(u.voicemails));
        o.insert(QStringLiteral("faxes"), toJson(u.faxes));
        // Wrapped in a QVariant to take the list branch of toJson, as mailboxes is a list of
        // variants and not of maps.
        o.insert(QStringLiteral("mailboxes"), toJson(QVariant(u.mailboxes)));
        o.insert(QStringLiteral("redirects"), toJson(u.redirects));
        users.insert(it.key(), o);
    }
    return QJsonObject { { QStringLiteral("users"), users } };
}
