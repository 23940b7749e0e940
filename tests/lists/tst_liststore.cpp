/*
 * Checks the list store and its helpers without a server: turning answer records into entries,
 * storing and querying them, values derived from an entry, recent calls, request records, schema
 * migration, damaged database files and the search filter. Most tests build a record with
 * callRecord or by hand, convert it with entryFrom and put it into a fresh store from memoryStore,
 * whose clock reads m_now. Tests that move m_now set it back to StoreT0 for those that follow. The
 * tests on database files use paths below m_dir, where initTestCase also points the default data
 * folder.
 */
#include "KVListEntry.h"
#include "KVListFilter.h"
#include "KVListSchema.h"
#include "KVListStore.h"
#include "ListTestSupport.h"
#include "RYPVocabulary.h"
#include "TestCase.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Check = std::function<bool(const KVListEntry &)>;
// A Check is a column type in answerToEntry_data, and QtTest needs a registered metatype for each
// type it keeps in a column.
Q_DECLARE_METATYPE(Check)

namespace {
// A fixed time in UTC, so that no result depends on the current date or on the time zone of the
// machine. It is also the value m_now starts with.
const QDateTime StoreT0 = QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);

// A complete call record in the form an answer has, which the tests then alter key by key. The
// caller is +4930111 and the called line +4930555010 whatever the direction, and this is what
// derivedProperties relies on. The voicemail id is present but empty.
QVariantMap callRecord(const QString &id, const QDateTime &t,
    const QString &direction = KVCallListEntryDirectionInbound, const QString &result = KVCallListEntryResultAnswered,
    const QString &description = QStringLiteral("Anna Berger"))
{
    return { { KVCallListEntryIdKey, id }, { KVCallListEntryStartTimeKey, t },
        { KVCallListEntryCallerNumberKey, QStringLiteral("+4930111") },
        { KVCallListEntryCalledNumberKey, QStringLiteral("+4930555010") },
        { KVCallListEntryCallDescriptionKey, description }, { KVCallListEntryDirectionKey, direction },
        { KVCallListEntryResultKey, result }, { KVCallListEntryDurationKey, 42 },
        { KVCallListEntryVoicemailIdKey, QStringLiteral("") } };
}

// For records the test expects to be accepted. A refusal is only logged with its reason, and the
// entry is returned as fromAnswer left it, so the caller's own check has to catch it.
KVListEntry entryFrom(KVListKind kind, const QVariantMap &record)
{
    KVListEntry e;
    QString why;
    if (!KVListEntry::fromAnswer(kind, record, &e, &why))
        qWarning("refused: %s", qPrintable(why));
    return e;
}

// Column layout of every table and its indexes, in a form two databases can be compared by.
QStringList describeSchema(QSqlDatabase db)
{
    // Collects one line of text per column, index and trigger. The lines are put in an order that
    // does not depend on when a table, index or trigger was created, because a migrated database
    // creates them in another sequence than a fresh one.
    QStringList out;
    QSqlQuery tables(db);
    tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (tables.next()) {
        const QString table = tables.value(0).toString();
        QSqlQuery info(db);
        info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (info.next()) {
            out << QStringLiteral("%1 column %2 %3 notnull=%4 default=%5 pk=%6")
                       .arg(table, info.value(1).toString(), info.value(2).toString(), info.value(3).toString(),
                           info.value(4).toString(), info.value(5).toString());
        }
        QSqlQuery indexes(db);
        // In this result column 1 is the index name, 2 the unique flag and 4 the flag for a
        // partial index.
        indexes.exec(QStringLiteral("PRAGMA index_list(%1)").arg(table));
        QStringList indexLines;
        while (indexes.next()) {
            const QString index = indexes.value(1).toString();
            QStringList cols;
            QSqlQuery xinfo(db);
            // Lists the indexed columns in index order, with the name in column 2. The order
            // matters, since an index on (a, b) serves other queries than one on (b, a).
            xinfo.exec(QStringLiteral("PRAGMA index_info(%1)").arg(index));
            while (xinfo.next())
                cols << xinfo.value(2).toString();
            QSqlQuery sql(db);
            sql.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(index));
            // An index that SQLite made itself for a UNIQUE or PRIMARY KEY constraint has no SQL
            // text, which gives an empty string here. simplified() reduces runs of white space, so
            // the layout of the CREATE statement makes no difference.
            const QString text = sql.next() ? sql.value(0).toString().simplified() : QString();
            indexLines << QStringLiteral("%1 index %2 (%3) unique=%4 partial=%5 %6")
                              .arg(table, index, cols.join(QLatin1Char(',')), indexes.value(2).toString(),
                                  indexes.value(4).toString(), text);
        }
        // SQLite reports indexes in an order that follows their creation, so they are sorted by
        // text to be comparable.
        indexLines.sort();
        out << indexLines;
    }
    QSqlQuery triggers(db);
    // Triggers are read for the whole database at once, with their full text, so a changed trigger
    // body is noticed as well as a missing trigger.
    triggers.exec(QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"));
    while (triggers.next()) {
        out << QStringLiteral("trigger %1 on %2: %3")
                   .arg(triggers.value(0).toString(), triggers.value(1).toString(),
                       triggers.value(2).toString().simplified());
    }
    return out;
}
} // namespace

// QtTest calls a slot ending in _data before the slot of the same name and runs that slot once per
// row. All slots work on the same object, so m_dir and m_now carry over from one test to the next.
class TestListStore : public QObject {
    Q_OBJECT
private:
    // Removed with its contents when the test object is destroyed. The database files of all tests
    // lie in it, so each test uses a file name of its own.
    QTemporaryDir m_dir;
    // The time that stores from memoryStore() take for the present. A test lets time pass by
    // assigning to it.
    QDateTime m_now = StoreT0;
    LogCapture m_log;

    // Each call gives a new, empty store, so ids may be reused from test to test. The clock is set
    // before open() and reads m_now at each call, not once, which lets a test change the time
    // while the store is in use. It captures this object, so the store must not outlive it.
    std::unique_ptr<KVListStore> memoryStore()
    {
        auto store = std::make_unique<KVListStore>();
        store->setClock([this] { return m_now; });
        store->open(QString());
        return store;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Points the default data and config folders into m_dir, so that defaultPath() in
        // fileStoreUsesWal does not lead to the user's real lists. This has to happen before a
        // test asks for that path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
    }

    void answerToEntry_data()
    {
        // The kind travels as an int and is cast back in answerToEntry, so the enum needs no
        // metatype of its own. For accepted rows the check runs twice, on the converted entry and
        // on the entry read back from the store.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Check>("check");
        const QVariantMap call = callRecord(QStringLiteral("C1"), StoreT0);
        QTest::newRow("call: every key") << int(KVListKind::Call) << QVariant(call) << true
                                         << Check([](const KVListEntry &e) {
                                                return e.id == QLatin1String("C1") && e.time == StoreT0
                                                    && e.callerNumber == QLatin1String("+4930111")
                                                    && e.calledNumber == QLatin1String("+4930555010")
                                                    && e.callDescription == QLatin1String("Anna Berger")
                                                    && e.direction == KVCallListEntryDirectionInbound
                                                    && e.result == KVCallListEntryResultAnswered && e.duration == 42
                                                    && e.voicemailId.isEmpty() && e.unread;
                                            });
        // Two ways for a value to be absent: the caller number is there but nil, and the duration
        // has no key at all. Neither refuses the record; they give an empty text and 0.
        QVariantMap nilNumber = call;
        nilNumber.insert(KVCallListEntryCallerNumberKey, QVariant());
        nilNumber.remove(KVCallListEntryDurationKey);
        QTest::newRow("call: nil and missing values are empty")
            << int(KVListKind::Call) << QVariant(nilNumber) << true
            << Check([](const KVListEntry &e) { return e.callerNumber.isEmpty() && e.duration == 0; });
        // A call keeps its empty description, unlike a fax, which gets three dots in the rows
        // further down.
        QTest::newRow("call: empty description stays empty")
            << int(KVListKind::Call)
            << QVariant(callRecord(QStringLiteral("C2"), StoreT0, KVCallListEntryDirectionInbound,
                   KVCallListEntryResultMissed, QStringLiteral("")))
            << true << Check([](const KVListEntry &e) { return e.callDescription.isEmpty(); });
        // Has neither a description nor a file name, and the check expects both to be empty. The
        // duration comes as a 64-bit integer here, where callRecord uses a plain int.
        const QVariantMap voicemail { { KVVoicemailListEntryIdKey, QStringLiteral("V1") },
            { KVVoicemailListEntryStartTimeKey, StoreT0 }, { KVVoicemailListEntryMailboxIdKey, QStringLiteral("MB-1") },
            { KVVoicemailListEntryMailboxNameKey, QStringLiteral("Team") },
            { KVVoicemailListEntryFolderKey, KVVoicemailListFolderInbox },
            { KVVoicemailListEntryCallerNumberKey, QStringLiteral("0301234") },
            { KVVoicemailListEntryCalledNumberKey, QStringLiteral("+4930555010") },
            { KVVoicemailListEntryDurationKey, qint64(17) } };
        QTest::newRow("voicemail: every key")
            << int(KVListKind::Voicemail) << QVariant(voicemail) << true << Check([](const KVListEntry &e) {
                   return e.mailboxId == QLatin1String("MB-1") && e.mailboxName == QLatin1String("Team")
                       && e.folder == KVVoicemailListFolderInbox && e.duration == 17 && e.callDescription.isEmpty()
                       && e.fileName.isEmpty();
               });
        // A fax has its time under the reception time key and not under a start time. The empty
        // description turns into three plain dots, which is not the single character U+2026 that
        // lookupWriteBack expects.
        QVariantMap fax { { KVFaxListEntryIdKey, QStringLiteral("F1") }, { KVFaxListEntryReceptionTimeKey, StoreT0 },
            { KVFaxListEntryFolderKey, KVFaxListFolderSent }, { KVFaxListEntryisPartialKey, true },
            { KVFaxListEntryCallerNumberKey, QStringLiteral("+4930555010") },
            { KVFaxListEntryCalledNumberKey, QStringLiteral("0301234") },
            { KVFaxListEntryCallDescriptionKey, QStringLiteral("") } };
        QTest::newRow("fax: empty description becomes three dots")
            << int(KVListKind::Fax) << QVariant(fax) << true << Check([](const KVListEntry &e) {
                   return e.callDescription == QLatin1String("...") && e.isPartial && e.folder == KVFaxListFolderSent
                       && e.time == StoreT0;
               });
        QVariantMap faxNoDescription = fax;
        faxNoDescription.remove(KVFaxListEntryCallDescriptionKey);
        // A flag may arrive as a number; 0 has to be read as false.
        faxNoDescription.insert(KVFaxListEntryisPartialKey, 0);
        QTest::newRow("fax: missing description, integer flag")
            << int(KVListKind::Fax) << QVariant(faxNoDescription) << true
            << Check([](const KVListEntry &e) { return e.callDescription == QLatin1String("...") && !e.isPartial; });

        // Fills the column in the refused rows. It is not called there, because answerToEntry runs
        // the check only for accepted records.
        const Check none = [](const KVListEntry &) { return true; };
        QVariantMap noId = call;
        noId.remove(KVCallListEntryIdKey);
        QTest::newRow("refused: no id") << int(KVListKind::Call) << QVariant(noId) << false << none;
        QVariantMap emptyId = call;
        emptyId.insert(KVCallListEntryIdKey, QStringLiteral(""));
        QTest::newRow("refused: empty id") << int(KVListKind::Call) << QVariant(emptyId) << false << none;
        // A plain number is accepted as an id and kept as text, so 7 becomes "7".
        QVariantMap intId = call;
        intId.insert(KVCallListEntryIdKey, 7);
        QTest::newRow("id as an integer") << int(KVListKind::Call) << QVariant(intId) << true
                                          << Check([](const KVListEntry &e) { return e.id == QLatin1String("7"); });
        // A list has no sensible text form. As the id it refuses the whole record, whereas in an
        // optional field, as in the row "number as a list left out", only that field stays empty.
        QVariantMap listId = call;
        listId.insert(KVCallListEntryIdKey, QVariantList { QStringLiteral("C1") });
        QTest::newRow("refused: id as a list") << int(KVListKind::Call) << QVariant(listId) << false << none;
        QVariantMap textDate = call;
        textDate.insert(KVCallListEntryStartTimeKey, QStringLiteral("yesterday"));
        QTest::newRow("refused: date as words") << int(KVListKind::Call) << QVariant(textDate) << false << none;
        // The same moment written with another offset: 14:07 UTC plus 7200 seconds gives
        // 2026-03-05T16:07:00+02:00. QDateTime compares moments and not clock readings, so the
        // check against StoreT0 holds only if the offset was parsed.
        QVariantMap isoDate = call;
        isoDate.insert(KVCallListEntryStartTimeKey, StoreT0.toOffsetFromUtc(7200).toString(Qt::ISODate));
        QTest::newRow("date in ISO 8601 text") << int(KVListKind::Call) << QVariant(isoDate) << true
                                               << Check([](const KVListEntry &e) { return e.time == StoreT0; });
        // The value has the right type but holds no date, which is refused like a missing time.
        QVariantMap badDate = call;
        badDate.insert(KVCallListEntryStartTimeKey, QDateTime());
        QTest::newRow("refused: invalid date") << int(KVListKind::Call) << QVariant(badDate) << false << none;
        // The call record has a valid id, but its time is under the key calls use, so read as a
        // fax it has no time and is refused.
        QTest::newRow("refused: fax keyed by startTime") << int(KVListKind::Fax) << QVariant(call) << false << none;
        // Digits in a text are read as a number, so "42" gives 42.
        QVariantMap textDuration = call;
        textDuration.insert(KVCallListEntryDurationKey, QStringLiteral("42"));
        QTest::newRow("duration as text") << int(KVListKind::Call) << QVariant(textDuration) << true
                                          << Check([](const KVListEntry &e) { return e.duration == 42; });
        QVariantMap doubleDuration = call;
        doubleDuration.insert(KVCallListEntryDurationKey, 42.0);
        QTest::newRow("duration as a whole double") << int(KVListKind::Call) << QVariant(doubleDuration) << true
                                                    << Check([](const KVListEntry &e) { return e.duration == 42; });
        // An unreadable duration becomes 0 and does not cost the record; the caller number is
        // checked to show that the other fields were still read.
        QVariantMap wordDuration = call;
        wordDuration.insert(KVCallListEntryDurationKey, QStringLiteral("long"));
        QTest::newRow("duration in words left out")
            << int(KVListKind::Call) << QVariant(wordDuration) << true << Check([](const KVListEntry &e) {
                   return e.duration == 0 && e.callerNumber == QLatin1String("+4930111");
               });
        // 4930555010 is larger than 4294967295, the highest unsigned 32-bit value, so the
        // conversion to text has to keep 64 bits.
        QVariantMap numberAsInteger = call;
        numberAsInteger.insert(KVCallListEntryCalledNumberKey, 4930555010LL);
        QTest::newRow("number as an integer")
            << int(KVListKind::Call) << QVariant(numberAsInteger) << true
            << Check([](const KVListEntry &e) { return e.calledNumber == QLatin1String("4930555010"); });
        QVariantMap listNumber = call;
        listNumber.insert(KVCallListEntryCallerNumberKey, QVariantList { 1 });
        QTest::newRow("number as a list left out")
            << int(KVListKind::Call) << QVariant(listNumber) << true
            << Check([](const KVListEntry &e) { return e.callerNumber.isEmpty(); });
        // The record itself is a text here, so there are no keys to look up at all.
        QTest::newRow("refused: not a dictionary")
            << int(KVListKind::Call) << QVariant(QStringLiteral("C1")) << false << none;
    }

    void answerToEntry()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, record);
        QFETCH(bool, accepted);
        QFETCH(Check, check);
        KVListEntry e;
        QString why;
        QCOMPARE(KVListEntry::fromAnswer(KVListKind(kind), record, &e, &why), accepted);
        if (accepted) {
            QVERIFY(check(e));
            // What is stored comes back the same.
            auto store = memoryStore();
            // A new store for each row, so an id that several rows share, such as C1, is not taken
            // for a duplicate.
            QVERIFY(store->addEntry(e));
            const std::optional<KVListEntry> stored = store->entryWithId(KVListKind(kind), e.id);
            QVERIFY(stored);
            QVERIFY(check(*stored));
            // The fetch date is not part of the record; the store sets it from its clock when the
            // entry is added.
            QCOMPARE(stored->fetchDate, m_now);
        } else {
            // A refusal has to give a reason, which entryFrom, for one, writes to the log.
            QVERIFY(!why.isEmpty());
        }
    }

    // The first version of an entry wins: a second one with the same id is turned down by
    // addEntry, changes no field and sends no entriesChanged.
    void existingIdIsNeverUpdated()
    {
        auto store = memoryStore();
        QSignalSpy changed(store.get(), &KVListStore::entriesChanged);
        QVERIFY(store->addEntry(entryFrom(KVListKind::Call, callRecord(QStringLiteral("C1"), StoreT0))));
        QCOMPARE(changed.count(), 1);
        // The clock moves on by a minute so that a rewritten fetch date would be seen; without
        // this, old and new date would be the same.
        m_now = StoreT0.addSecs(60);
        QVERIFY(!store->addEntry(entryFrom(KVListKind::Call,
            callRecord(QStringLiteral("C1"), StoreT0.addDays(1), KVCallListEntryDirectionOutbound,
                KVCallListEntryResultMissed, QStringLiteral("Someone Else")))));
        QCOMPARE(changed.count(), 1);
        const KVListEntry e = *store->entryWithId(KVListKind::Call, QStringLiteral("C1"));
        QCOMPARE(e.callDescription, QStringLiteral("Anna Berger"));
        QCOMPARE(e.time, StoreT0);
        QCOMPARE(e.fetchDate, StoreT0);
        // Ids are per list: the same id in another list is another entry.
        QVERIFY(store->addEntry(entryFrom(KVListKind::Voicemail,
            { { KVVoicemailListEntryIdKey, QStringLiteral("C1") }, { KVVoicemailListEntryStartTimeKey, StoreT0 } })));
        m_now = StoreT0;
    }

    // Covers time windows. entriesBetween and deleteEntriesBetween take the newer bound first and
    // the older one second, and both bounds belong to the window.
    void windowQueriesAndOldest()
    {
        auto store = memoryStore();
        QVERIFY(!store->oldestEntry(KVListKind::Call));
        // C0 is at 14:07, C1 at 14:08 and C2 at 14:09.
        for (int i = 0; i < 3; ++i)
            store->addEntry(
                entryFrom(KVListKind::Call, callRecord(QStringLiteral("C%1").arg(i), StoreT0.addSecs(i * 60))));
        // Sorted, so that the comparisons do not depend on the order in which entriesBetween
        // returns its rows.
        auto ids = [](const QList<KVListEntry> &entries) {
            QStringList out;
            for (const KVListEntry &e : entries)
                out << e.id;
            out.sort();
            return out;
        };
        QCOMPARE(ids(store->entriesBetween(KVListKind::Call, StoreT0.addSecs(120), StoreT0)),
            QStringList({ "C0", "C1", "C2" }));
        // With both bounds at 60 seconds just C1 fits, which shows that the two ends are included.
        // The next window, from 59 down to 1 second, lies between C0 and C1 and finds nothing.
        QCOMPARE(ids(store->entriesBetween(KVListKind::Call, StoreT0.addSecs(60), StoreT0.addSecs(60))),
            QStringList({ "C1" }));
        QCOMPARE(ids(store->entriesBetween(KVListKind::Call, StoreT0.addSecs(59), StoreT0.addSecs(1))), QStringList());
        QCOMPARE(store->oldestEntry(KVListKind::Call)->id, QStringLiteral("C0"));
        QVERIFY(!store->oldestEntry(KVListKind::Fax));
        // The window from 60 seconds down to 0 takes C0 and C1, and their ids are returned. The
        // wide query after it, a day to either side, shows that C2 is what remains.
        QCOMPARE(
            store->deleteEntriesBetween(KVListKind::Call, StoreT0.addSecs(60), StoreT0), QStringList({ "C0", "C1" }));
        QCOMPARE(ids(store->entriesBetween(KVListKind::Call, StoreT0.addDays(1), StoreT0.addDays(-1))),
            QStringList({ "C2" }));
    }

    // Age is measured by the fetch date and not by the time of the call: both calls have the same
    // start time and differ only in when they were added.
    void unreadEntriesBefore()
    {
        auto store = memoryStore();
        store->addEntry(entryFrom(KVListKind::Call, callRecord(QStringLiteral("old"), StoreT0)));
        m_now = StoreT0.addSecs(1000);
        store->addEntry(entryFrom(KVListKind::Call, callRecord(QStringLiteral("new"), StoreT0)));
        // The clock stands at 1000 seconds, so the limit is at 100. "old" was fetched at 0 and is
        // before it, "new" was fetched at 1000 and is not.
        const QList<KVListEntry> stale = store->unreadEntriesBefore(m_now.addSecs(-900));
        QCOMPARE(stale.size(), 1);
        QCOMPARE(stale.first().id, QStringLiteral("old"));
        QCOMPARE(store->markReadUnreadBefore(m_now.addSecs(-900)), 1);
        QVERIFY(!store->entryWithId(KVListKind::Call, QStringLiteral("old"))->unread);
        QVERIFY(store->entryWithId(KVListKind::Call, QStringLiteral("new"))->unread);
        // A limit one second ahead of the clock covers both entries by date, but "old" has been
        // marked read, so one is left.
        QCOMPARE(store->unreadEntriesBefore(m_now.addSecs(1)).size(), 1);
        m_now = StoreT0;
    }

    // With the numbers from callRecord, the other party is the caller of an inbound call and the
    // called number of an outbound one, and the incoming line is the opposite number. The image
    // depends on both direction and result.
    void derivedProperties_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("phoneNumber");
        QTest::addColumn<QString>("incomingLine");
        QTest::addColumn<QString>("image");
        QTest::newRow("inbound answered") << "INBOUND"
                                          << "ANSWERED"
                                          << "+4930111"
                                          << "+4930555010"
                                          << "incomingCall.png";
        QTest::newRow("inbound missed") << "INBOUND"
                                        << "MISSED"
                                        << "+4930111"
                                        << "+4930555010"
                                        << "missedIncomingCall.png";
        QTest::newRow("outbound answered") << "OUTBOUND"
                                           << "ANSWERED"
                                           << "+4930555010"
                                           << "+4930111"
                                           << "outgoingCall.png";
        QTest::newRow("outbound missed") << "OUTBOUND"
                                         << "MISSED"
                                         << "+4930555010"
                                         << "+4930111"
                                         << "missedOutgoingCall.png";
    }

    void derivedProperties()
    {
        QFETCH(QString, direction);
        QFETCH(QString, result);
        const KVListEntry e = entryFrom(KVListKind::Call, callRecord(QStringLiteral("C"), StoreT0, direction, result));
        // QTEST compares with the column of that name in the current row, so these three need no
        // QFETCH.
        QTEST(e.phoneNumber(), "phoneNumber");
        QTEST(e.incomingLine(), "incomingLine");
        QTEST(e.stateImage(), "image");
        // Expected for each of the four rows, whatever the direction and result.
        QVERIFY(e.displayCallDescriptionBold());
    }

    // Sets the fields by hand instead of converting a record, since the derived values need only
    // the kind, the folder, the numbers and the flag.
    void faxDerivedProperties()
    {
        KVListEntry fax;
        fax.kind = KVListKind::Fax;
        fax.callerNumber = QStringLiteral("caller");
        fax.calledNumber = QStringLiteral("called");
        // In these folders the fax was received, so the number to show is the caller's. For a sent
        // fax, below, it is the called one.
        for (const QString &folder : { KVFaxListFolderNew, KVFaxListFolderOld, KVFaxListFolderPrivate }) {
            fax.folder = folder;
            QCOMPARE(fax.displayNumber(), QStringLiteral("caller"));
        }
        fax.folder = KVFaxListFolderSent;
        QCOMPARE(fax.displayNumber(), QStringLiteral("called"));
        QCOMPARE(fax.stateImage(), QStringLiteral("icon_faxliste"));
        // The text is the reverse of the flag: false gives YES and true gives NO. Without a loaded
        // translation qtTrId returns the id itself, and both sides of the comparison go through it
        // in the same way.
        fax.isPartial = false;
        QCOMPARE(fax.isPartialText(), qtTrId("YES"));
        fax.isPartial = true;
        QCOMPARE(fax.isPartialText(), qtTrId("NO"));
        KVListEntry vm;
        vm.kind = KVListKind::Voicemail;
        QCOMPARE(vm.stateImage(), QStringLiteral("icon_voicemailliste"));
    }

    // Each row has the description before the lookup, the lookup's answer, and the description,
    // address book link and resolved flag expected afterwards. Only an answer from the address
    // book sets the link and the flag; a name from the directory changes at most the description.
    void lookupWriteBack_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("expectedDescription");
        QTest::addColumn<QString>("expectedUri");
        QTest::addColumn<bool>("expectedResolved");
        // Two ids are given to show that the first one becomes the link.
        const QVariantMap book { { "name", "Anna Berger" }, { "isAddressBookLookup", true },
            { "addressBookUUIDArray", QVariantList { "uuid-1", "uuid-2" } } };
        const QVariantMap directory { { "name", "Anna Berger" }, { "isAddressBookLookup", false } };
        QTest::newRow("same name from the directory: nothing") << "Anna Berger" << directory << "Anna Berger"
                                                               << "" << false;
        QTest::newRow("same name from the address book: linked") << "Anna Berger" << book << "Anna Berger"
                                                                 << "uuid-1" << true;
        QTest::newRow("other name from the directory") << "Server Name" << directory << "Anna Berger"
                                                       << "" << false;
        QTest::newRow("empty description, name found") << "" << directory << "Anna Berger"
                                                       << "" << false;
        // With no name found and nothing to keep, the description becomes the single character
        // U+2026, so the entry does not stay blank.
        QTest::newRow("nothing found, empty description")
            << "" << QVariantMap { { "name", "" } } << QString(QChar(0x2026)) << "" << false;
        // The answer has no name key at all. A description that is already there is then left
        // alone.
        QTest::newRow("nothing found, description kept")
            << "Server Name" << QVariantMap { { "isAddressBookLookup", false } } << "Server Name"
            << "" << false;
        QTest::newRow("empty result dictionary") << "" << QVariantMap() << QString(QChar(0x2026)) << "" << false;
    }

    void lookupWriteBack()
    {
        QFETCH(QString, description);
        QFETCH(QVariantMap, result);
        auto store = memoryStore();
        // For an empty description a literal empty text is passed on, so the record holds an empty
        // string and not a null one.
        store->addEntry(entryFrom(KVListKind::Call,
            callRecord(QStringLiteral("C1"), StoreT0, KVCallListEntryDirectionInbound, KVCallListEntryResultAnswered,
                description.isEmpty() ? QStringLiteral("") : description)));
        store->applyLookupResult(KVListKind::Call, QStringLiteral("C1"), result);
        const KVListEntry e = *store->entryWithId(KVListKind::Call, QStringLiteral("C1"));
        QTEST(e.callDescription, "expectedDescription");
        QTEST(e.addressBookURI, "expectedUri");
        QTEST(e.isResolved, "expectedResolved");
        // The search follows the new description.
        KVListFilter filter(KVListKind::Call);
        filter.setSearchText(e.callDescription);
        QVariantList values;
        // The condition from the filter has to find the entry by its new description; a search
        // column still holding the old text would give 0 in the rows where the name changed.
        QCOMPARE(store->countWhere(KVListKind::Call, filter.condition(&values), values), qint64(1));
    }

    // Covers recent calls: what an empty store reports, the order and length of the list, and what
    // happens when a number is dialled again.
    void recentCalls()
    {
        auto store = memoryStore();
        QVERIFY(!store->recentCallsAvailable());
        QVERIFY(store->recentCallList().isEmpty());
        QSignalSpy changed(store.get(), &KVListStore::recentCallsChanged);
        // 35 calls one second apart, with the numbers "00" to "034". Only the odd ones get a name,
        // so that the nameless case is covered too.
        for (int i = 0; i < 35; ++i) {
            m_now = StoreT0.addSecs(i);
            store->addRecentCall(QStringLiteral("0%1").arg(i), i % 2 ? QStringLiteral("Name %1").arg(i) : QString());
        }
        QCOMPARE(changed.count(), 35);
        QVERIFY(store->recentCallsAvailable());
        QList<QPair<QString, QString>> list = store->recentCallList();
        // The list is newest first and cut to the maximum. It begins with call 34 and ends with
        // call 5, which is 30 entries; calls 0 to 4 are no longer in it.
        QCOMPARE(list.size(), KVRecentCallsSource::MaximumRecentCalls);
        QCOMPARE(list.first().second, QStringLiteral("034"));
        QCOMPARE(list.first().first, QString());
        QCOMPARE(list.at(1), qMakePair(QStringLiteral("Name 33"), QStringLiteral("033")));
        QCOMPARE(list.last().second, QStringLiteral("05"));
        // Dialling a stored number again keeps its first name and moves it to the top.
        m_now = StoreT0.addSecs(100);
        // "01" came from call 1 and had dropped out of the list, yet its stored row still exists.
        // The new call therefore finds the name "Name 1" and keeps it, and only the date changes.
        store->addRecentCall(QStringLiteral("01"), QStringLiteral("Another Name"));
        list = store->recentCallList();
        QCOMPARE(list.first(), qMakePair(QStringLiteral("Name 1"), QStringLiteral("01")));
        QCOMPARE(store->recentCallWithPhoneNumber(QStringLiteral("01"))->second, m_now);
        // An unknown number gives an empty result and not a blank entry.
        QVERIFY(!store->recentCallWithPhoneNumber(QStringLiteral("999")));
        m_now = StoreT0;
    }

    // Covers the request records kept per list. The loop uses one store for all three kinds, so
    // the sizes also show that the records of one list are not counted in another.
    void requestRecords()
    {
        auto store = memoryStore();
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            KVListRequest initial;
            initial.requestId = KVListRequest::Initial;
            initial.orderDirection = KVCallListEntryOrderDescending;
            initial.before = StoreT0;
            initial.after = StoreT0.addMonths(-3);
            QVERIFY(store->saveRequest(kind, &initial));
            // Saving writes the id of the new row back into the record, which is why it is passed
            // by pointer.
            QVERIFY(initial.rowId > 0);
            KVListRequest base = initial;
            // The copy has the row id of the first record. Setting it to 0 makes the save add a
            // new row; with the old id it would be taken as a change to that one.
            base.rowId = 0;
            base.requestId = KVListRequest::Base;
            base.requestResult = 12;
            QVERIFY(store->saveRequest(kind, &base));
            base.requestLimit = 25;
            // By now base has its own row id, so the new limit goes into the existing row and the
            // count stays at 2.
            QVERIFY(store->saveRequest(kind, &base)); // an update
            const QList<KVListRequest> all = store->requests(kind);
            QCOMPARE(all.size(), 2);
            // Base was saved last but is listed first, so the order is not the order of saving.
            QCOMPARE(all.first().requestId, int(KVListRequest::Base));
            QCOMPARE(all.first().requestLimit, qint64(25));
            QCOMPARE(all.first().requestResult, qint64(12));
            QCOMPARE(all.last().after, StoreT0.addMonths(-3));
            QCOMPARE(store->requestWithRequestId(kind, 0)->before, StoreT0);
            QVERIFY(!store->requestWithRequestId(kind, 2));
            QVERIFY(store->deleteRequest(kind, base));
            QCOMPARE(store->requests(kind).size(), 1);
        }
    }

    // The database a first release left behind, migrated, equals a fresh one table by table;
    // its rows survive with their search columns filled.
    void migrationsMatchFreshSchema()
    {
        const QString migratedPath = m_dir.path() + QStringLiteral("/migrated.sql");
        {
            // The block ends the life of the query and the database handle before removeDatabase
            // is called; Qt keeps a named connection in use, with a warning, as long as such an
            // object exists.
            QSqlDatabase v1 = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            v1.setDatabaseName(migratedPath);
            QVERIFY(v1.open());
            QString error;
            QVERIFY2(KVListSchema::createVersion1(v1, &error), qPrintable(error));
            QCOMPARE(KVListSchema::version(v1), 1);
            QSqlQuery q(v1);
            // Filled with raw SQL because the store would open the file in the current version. No
            // search columns are given, so finding these rows later depends on the migration
            // having filled them. The call is outbound and the fax sent, so in both it is the
            // called number that is searched.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO CallListEntry (id, time, callerNumber, calledNumber, "
                                          "callDescription, fetchDate, direction) VALUES ('C1', 0, '+4930111', "
                                          "'+4930555', 'Jürgen Müller', 0, 'OUTBOUND')")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO FaxListEntry (id, time, callerNumber, calledNumber, "
                                          "callDescription, fetchDate, folder) VALUES ('F1', 0, '+4930111', "
                                          "'+4930777', 'Fax', 0, 'SENT')")));
            v1.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));
        KVListStore migrated;
        QVERIFY(migrated.open(migratedPath));
        QSqlDatabase migratedDb = migrated.database();
        QCOMPARE(KVListSchema::version(migratedDb), KVListSchema::CurrentVersion);

        // Built by createFresh without a store, which gives the reference the migrated file is
        // compared with.
        QSqlDatabase fresh = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fresh"));
        fresh.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(fresh.open());
        QString error;
        QVERIFY2(KVListSchema::createFresh(fresh, &error), qPrintable(error));
        const QStringList a = describeSchema(migrated.database());
        const QStringList b = describeSchema(fresh);
        // Guards the comparison: if the schema queries failed, both lists would be empty and
        // equal.
        QVERIFY(a.size() > 20);
        // Runs to the longer of the two lists. value(i) gives an empty string past the end of the
        // shorter one, so a missing line is reported as a difference and does not read out of
        // range.
        for (int i = 0; i < qMax(a.size(), b.size()); ++i)
            QCOMPARE(a.value(i), b.value(i));
        fresh.close();
        // Lets go of the handle, since removeDatabase expects that none is left for this
        // connection.
        fresh = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fresh"));

        // The migrated rows are found by the search like new ones.
        for (const auto &[kind, word, id] : { std::make_tuple(KVListKind::Call, QStringLiteral("MULLER"), "C1"),
                 std::make_tuple(KVListKind::Call, QStringLiteral("555"), "C1"),
                 std::make_tuple(KVListKind::Fax, QStringLiteral("777"), "F1") }) {
            KVListFilter filter(kind);
            filter.setSearchText(word);
            QVariantList values;
            const QList<KVListEntry> found = migrated.entriesWhere(kind, filter.condition(&values), values);
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().id, QLatin1String(id));
        }
    }

    // Uses the default path, so the file lies under the data folder set in initTestCase, and not
    // in the user's own.
    void fileStoreUsesWal()
    {
        KVListStore store;
        QSignalSpy unavailable(&store, &KVListStore::storeUnavailable);
        QVERIFY(store.open(KVListStore::defaultPath()));
        QVERIFY(store.isPersistent());
        QVERIFY(QFile::exists(m_dir.path() + QStringLiteral("/data/orvanti/lists.sqlite")));
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QCOMPARE(unavailable.count(), 0);
        store.addEntry(entryFrom(KVListKind::Call, callRecord(QStringLiteral("kept"), StoreT0)));
        store.close();
        // A second store on the same file finds the entry, which shows that it was written to disk
        // and not just held by the first one.
        KVListStore again;
        QVERIFY(again.open(KVListStore::defaultPath()));
        QVERIFY(again.entryWithId(KVListKind::Call, QStringLiteral("kept")));
    }

    void unusableDatabaseMovedAside_data()
    {
        // The content also selects how the file is made: an empty value stands for a real database
        // that is damaged afterwards, "newer" for one with a raised version, and other content is
        // written to the file as it is.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("movedAside");
        // The line has 38 bytes, so the file is 7600 bytes long and goes well beyond the 100-byte
        // header SQLite reads first.
        QTest::newRow("not a database") << QByteArray("this is no database at all, just text\n").repeated(200) << true;
        QTest::newRow("damaged pages") << QByteArray() << true;
        // A database of a later version is intact, so it stays in its place with its data; only
        // unreadable files are moved.
        QTest::newRow("newer version") << QByteArray("newer") << false;
    }

    void unusableDatabaseMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, movedAside);
        // Gives each row its own file, for example bad-not-a-database.sql. The replacement applies
        // to the file name only, not to the folder before it.
        const QString path = m_dir.path()
            + QStringLiteral("/bad-%1.sql").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (content == "newer" || content.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QString error;
            QVERIFY(KVListSchema::createFresh(db, &error));
            QSqlQuery q(db);
            if (content == "newer") {
                // Far above the current version, so the store has to treat the file as written by
                // a later program.
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 99")));
            } else {
                // Without write-ahead logging the pages go into the main file, which is the one
                // overwritten below.
                q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
                // A single transaction spares a commit for each of the 2000 rows. The rows are
                // there to make the file large enough for its middle to be overwritten.
                db.transaction();
                for (int i = 0; i < 2000; ++i)
                    q.exec(QStringLiteral("INSERT INTO RecentCallsEntry (phoneNumber, name, callDate) VALUES "
                                          "('%1', 'some name to fill pages', 0)")
                               .arg(i));
                db.commit();
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("make"));
            if (content.isEmpty()) {
                // Overwrite the middle of the file: the header stays, the b-tree pages are garbage.
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                // Keeps the first and the last 4096 bytes. In a file of 90112 bytes, 81920 are
                // overwritten, from offset 4096 up to 86016. The file must be longer than 8192
                // bytes for this to write something.
                file.seek(4096);
                file.write(QByteArray(file.size() - 8192, '\x5a'));
            }
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Kept to show further down that moving the file aside does not change a single byte of
        // it.
        const QByteArray before = original.readAll();
        original.close();

        KVListStore store;
        QSignalSpy unavailable(&store, &KVListStore::storeUnavailable);
        // open() reports that the file could not be used, although the store goes on working, as
        // the end of the test shows. The signal comes once, and a message is there to be shown.
        QVERIFY(!store.open(path));
        QCOMPARE(unavailable.count(), 1);
        QVERIFY(!store.isPersistent());
        QVERIFY(!store.unavailableMessage().isEmpty());
        if (movedAside) {
            QVERIFY(!QFile::exists(path));
            // The old path has to be free, and the complete file has to be found under the path
            // the store names.
            QFile moved(store.movedAsidePath());
            QVERIFY2(moved.open(QIODevice::ReadOnly), qPrintable(store.movedAsidePath()));
            QCOMPARE(moved.readAll(), before);
        } else {
            // For a later version no other path is named, and the file is still where it was.
            QVERIFY(store.movedAsidePath().isEmpty());
            QVERIFY(QFile::exists(path));
        }
        // The lists work in memory.
        QVERIFY(store.addEntry(entryFrom(KVListKind::Call, callRecord(QStringLiteral("C1"), StoreT0))));
        QVERIFY(store.entryWithId(KVListKind::Call, QStringLiteral("C1")));
    }

    // The predicates of the sub-lists and the search field, over a small fixture per list.
    void filterPredicates_data()
    {
        // The ids refer to the entries that filterPredicates adds for each row. The filter index
        // is the position in the list's sub-list menu, with 0 for all, and the expected ids are in
        // sorted order.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const int call = int(KVListKind::Call), vm = int(KVListKind::Voicemail), fax = int(KVListKind::Fax);
        QTest::newRow("call all") << call << 0 << "" << QStringList { "c1", "c2", "c3", "c4" };
        // The incoming sub-list leaves out the missed call c2, while the outgoing one includes c4,
        // which was not answered. The missed sub-list holds inbound calls only, so c4 is not in
        // it.
        QTest::newRow("call incoming") << call << 1 << "" << QStringList { "c1" };
        QTest::newRow("call outgoing") << call << 2 << "" << QStringList { "c3", "c4" };
        QTest::newRow("call missed") << call << 3 << "" << QStringList { "c2" };
        // An index outside the list's range, above or below, shows everything and not an empty
        // list.
        QTest::newRow("call unknown index shows all") << call << 4 << "" << QStringList { "c1", "c2", "c3", "c4" };
        QTest::newRow("call negative index shows all") << call << -1 << "" << QStringList { "c1", "c2", "c3", "c4" };
        QTest::newRow("call: case and accents") << call << 0 << "MULLER" << QStringList { "c1" };
        QTest::newRow("call: accented word") << call << 0 << "müll" << QStringList { "c1" };
        // 555010 is part of the user's own line, which is in each of the four calls. If both
        // numbers were searched, this would find them all.
        QTest::newRow("call: other party's number only") << call << 0 << "555010" << QStringList {};
        QTest::newRow("call: number inbound") << call << 0 << "0301" << QStringList { "c1", "c2" };
        QTest::newRow("call: number outbound") << call << 0 << "0409" << QStringList { "c3", "c4" };
        // The words are split at any run of blanks, and each one has to match.
        QTest::newRow("call: all words must match") << call << 0 << "  jürgen   müller " << QStringList { "c1" };
        // One word is found in the description and the other in the number, so the words need not
        // match in the same field.
        QTest::newRow("call: words in both fields") << call << 0 << "jürgen 0301" << QStringList { "c1" };
        QTest::newRow("call: one word misses") << call << 0 << "jürgen nobody" << QStringList {};
        QTest::newRow("call: search within sub-list") << call << 2 << "firma" << QStringList { "c4" };
        // As a LIKE wildcard "%" would match all four calls; taken literally it is found only in
        // "O'Brien 100%".
        QTest::newRow("call: pattern characters are plain") << call << 0 << "%" << QStringList { "c3" };
        // The quote must not end the SQL text, and the search still ignores case.
        QTest::newRow("call: quote is plain") << call << 0 << "o'br" << QStringList { "c3" };
        // Blanks alone count as no search, so only the sub-list decides.
        QTest::newRow("call: blank search") << call << 3 << "   " << QStringList { "c2" };
        QTest::newRow("voicemail new") << vm << 1 << "" << QStringList { "v1" };
        QTest::newRow("voicemail old") << vm << 2 << "" << QStringList { "v2" };
        QTest::newRow("voicemail private") << vm << 3 << "" << QStringList { "v3" };
        QTest::newRow("voicemail: caller number") << vm << 0 << "0302" << QStringList { "v2" };
        // 555 occurs in the called number of all three voicemails, so an empty result shows that
        // this number is left out of the search.
        QTest::newRow("voicemail: called number not searched") << vm << 0 << "555" << QStringList {};
        QTest::newRow("fax new") << fax << 1 << "" << QStringList { "f1" };
        QTest::newRow("fax old") << fax << 2 << "" << QStringList { "f2" };
        // No fax of the fixture is in the private folder, and the result has to be empty, unlike
        // for an unknown index, which shows all.
        QTest::newRow("fax private") << fax << 3 << "" << QStringList {};
        QTest::newRow("fax sent") << fax << 4 << "" << QStringList { "f3" };
        QTest::newRow("fax unknown index shows all") << fax << 5 << "" << QStringList { "f1", "f2", "f3" };
        // A sent fax is searched by the number it went to, a received one by the number it came
        // from, just as displayNumber() chooses.
        QTest::newRow("fax: sent searched by called number") << fax << 0 << "0409" << QStringList { "f3" };
        QTest::newRow("fax: received searched by caller") << fax << 0 << "0301" << QStringList { "f1", "f2" };
    }

    void filterPredicates()
    {
        QFETCH(int, kind);
        QFETCH(int, filterIndex);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        auto store = memoryStore();
        // QVERIFY returns only from the lambda here. A record that could not be added marks the
        // test as failed, but the lines after the call still run.
        auto add = [&](KVListKind k, const QVariantMap &m) { QVERIFY(store->addEntry(entryFrom(k, m))); };
        const QString own = QStringLiteral("+4930555010");
        // Puts the other party's number on the side that fits the direction: c1 is inbound, so
        // 0301111 is the caller and the own line is called; for the outbound c3 the own line is
        // the caller and 0409333 is called.
        auto call = [&](const char *id, const char *dir, const char *res, const char *other, const char *desc) {
            QVariantMap m = callRecord(
                QLatin1String(id), StoreT0, QLatin1String(dir), QLatin1String(res), QString::fromUtf8(desc));
            const bool in = qstrcmp(dir, "INBOUND") == 0;
            m.insert(KVCallListEntryCallerNumberKey, in ? QLatin1String(other) : own);
            m.insert(KVCallListEntryCalledNumberKey, in ? own : QLatin1String(other));
            add(KVListKind::Call, m);
        };
        call("c1", "INBOUND", "ANSWERED", "0301111", "Jürgen Müller");
        call("c2", "INBOUND", "MISSED", "0301222", "Anna Berger");
        call("c3", "OUTBOUND", "ANSWERED", "0409333", "O'Brien 100%");
        call("c4", "OUTBOUND", "MISSED", "0409444", "Firma Lang");
        // Each voicemail is called on the own line and has no description, so a search can match
        // only the caller's number.
        auto voicemail = [&](const char *id, const QString &folder, const char *caller) {
            add(KVListKind::Voicemail,
                { { "id", QLatin1String(id) }, { "startTime", StoreT0 }, { "folder", folder },
                    { "callerNumber", QLatin1String(caller) }, { "calledNumber", own } });
        };
        voicemail("v1", KVVoicemailListFolderInbox, "0301111");
        voicemail("v2", KVVoicemailListFolderOld, "0302222");
        voicemail("v3", KVVoicemailListFolderPrivate, "0303333");
        // Takes both numbers, since the side of the other party depends on the folder: it is the
        // caller for f1 and f2, and the called number for the sent f3.
        auto faxEntry = [&](const char *id, const QString &folder, const char *caller, const char *called) {
            add(KVListKind::Fax,
                { { "id", QLatin1String(id) }, { "receptionTime", StoreT0 }, { "folder", folder },
                    { "callerNumber", QLatin1String(caller) }, { "calledNumber", QLatin1String(called) } });
        };
        faxEntry("f1", KVFaxListFolderNew, "0301111", "+4930555019");
        faxEntry("f2", KVFaxListFolderOld, "0301222", "+4930555019");
        faxEntry("f3", KVFaxListFolderSent, "+4930555019", "0409333");

        KVListFilter filter { KVListKind(kind) };
        filter.setFilterIndex(filterIndex);
        filter.setSearchText(search);
        QVariantList values;
        // Writes the values for the placeholders of the condition into the list, in the same step
        // that builds the text; the two belong together in the query that follows.
        const QString condition = filter.condition(&values);
        QStringList found;
        for (const KVListEntry &e : store->entriesWhere(KVListKind(kind), condition, values))
            found << e.id;
        // The expected ids are sorted, so the order of the query result plays no part.
        found.sort();
        QCOMPARE(found, expected);
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_liststore, TestListStore)
#include "tst_liststore.moc"
