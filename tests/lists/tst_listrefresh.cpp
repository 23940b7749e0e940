/*
 * Drives KVListController through its refresh cycle and checks what it asks the phone system for
 * and what ends up in the store. A test builds a controller over the shared store and the requests
 * double, triggers a refresh, reads the arguments of the request recorded by the double, and then
 * plays the server by answering it. The store reads its time from a variable, so hours or months
 * pass by assignment, while time-outs and paging delays run in real time. A request has to be sent
 * before it can be answered, as the answer helpers pick the newest list request in the double.
 * Later tests cover caller lookups from worker threads and the files that belong to entries.
 */
#include "KVListController.h"
#include "KVListStore.h"
#include "ListTestSupport.h"
#include "RYPVocabulary.h"
#include "RequestsDouble.h"
#include "Settings.h"
#include "TestCase.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

namespace {

// Builds one entry as the server would send it. The meaning of extra depends on the kind: the
// direction for calls, the folder for voicemails and faxes. Voicemails share the start time key
// with calls; faxes alone use the reception time key.
QVariantMap record(KVListKind kind, const QString &id, const QDateTime &t, const QString &extra = QString())
{
    QVariantMap m { { QStringLiteral("id"), id },
        { kind == KVListKind::Fax ? KVFaxListEntryReceptionTimeKey : KVCallListEntryStartTimeKey, t },
        { KVCallListEntryCallerNumberKey, QStringLiteral("+4930111") },
        { KVCallListEntryCalledNumberKey, QStringLiteral("+4930555010") },
        { KVCallListEntryCallDescriptionKey, QStringLiteral("Anna Berger") } };
    if (kind == KVListKind::Call) {
        // Without extra a call is inbound and answered. Tests that need another result overwrite
        // the key afterwards.
        m.insert(KVCallListEntryDirectionKey, extra.isEmpty() ? KVCallListEntryDirectionInbound : extra);
        m.insert(KVCallListEntryResultKey, KVCallListEntryResultAnswered);
    } else {
        m.insert(KVFaxListEntryFolderKey,
            extra.isEmpty() ? (kind == KVListKind::Fax ? KVFaxListFolderNew : KVVoicemailListFolderInbox) : extra);
    }
    return m;
}

// Entries rise in time from first and carry the ids prefix-0, prefix-1 and so on, so the last one
// is the newest. With count 3 and the default step, they lie at first, first + 60 s and first +
// 120 s.
QVariantList page(KVListKind kind, const QString &prefix, const QDateTime &first, int count, int stepSecs = 60)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out << record(kind, QStringLiteral("%1-%2").arg(prefix).arg(i), first.addSecs(i * stepSecs));
    return out;
}

// Translates the client's list kind into the number that goes out as the first argument of
// fetchList; the two enumerations are separate, so a plain cast of the kind would not do.
int serverList(KVListKind kind)
{
    return int(kind == KVListKind::Call     ? KVServerList::Calls
            : kind == KVListKind::Voicemail ? KVServerList::Voicemail
                                            : KVServerList::Fax);
}
} // namespace

class TestListRefresh : public QObject {
    Q_OBJECT
private:
    // Holds the settings and data folders for the whole run. Files a test leaves here are still
    // present for the next test, unlike the store's entries.
    QTemporaryDir m_dir;
    // Lives as long as the test object, so a test that expects an exact number of messages takes
    // the count beforehand and compares the difference.
    LogCapture m_log;
    // The present time as the store sees it. Tests move it forward between refreshes, and init()
    // sets it back to T0.
    QDateTime m_now = T0;
    // Controllers get plain pointers to this object and to the store, so both have to outlive
    // every controller a test creates.
    std::unique_ptr<RequestsDouble> m_requests;
    std::unique_ptr<KVListStore> m_store;

    // Each call makes a new controller over the same store and session, so several lists can be
    // tested side by side. Its constructor already has effects of its own, see
    // startSweepsUnnamedFiles().
    std::unique_ptr<KVListController> controller(KVListKind kind)
    {
        return std::make_unique<KVListController>(kind, m_store.get(), m_requests.get());
    }

    // The window and order of the last request sent: (before, after, order, limit).
    struct Sent {
        QDateTime before, after;
        QString order, orderProperty;
        int limit = -1, offset = -1;
    };
    // Unpacks the positional arguments of the newest fetchList request: 0 is the list, 1 and 2 are
    // the window's upper and lower end, 5 the order property, 6 the order, 7 the offset and 8 the
    // limit. A change in the argument order has to be followed here.
    Sent lastSent(KVListKind kind)
    {
        const RequestsDouble::Request r = m_requests->last(QStringLiteral("fetchList"));
        // QCOMPARE leaves the enclosing function with a bare return when it fails, which does not
        // compile in a function that returns a value. Inside the lambda it does; a mismatch is
        // recorded and lastSent() still returns its result.
        [&] { QCOMPARE(r.args.value(0).toInt(), serverList(kind)); }();
        return { r.args.at(1).toDateTime(), r.args.at(2).toDateTime(), r.args.at(6).toString(), r.args.at(5).toString(),
            r.args.at(8).toInt(), r.args.at(7).toInt() };
    }

    // Answers the last list request: the list, or the phone system's fault.
    void answer(KVListController *, const QVariant &list, const QVariant &fault = QVariant())
    {
        // Picks the newest list request whichever controller sent it; the controller argument is
        // not used. With two controllers at work, the one to be answered must have sent last.
        const int index = m_requests->lastIndex(QStringLiteral("fetchList"));
        QVERIFY(index >= 0);
        // An invalid fault means success, so an empty or malformed list still goes out as a
        // successful answer.
        if (!fault.isValid()) {
            m_requests->answer(index, KVAnswer::success(list));
            return;
        }
        // A map is passed on as it stands, which lets a test leave out parts of a fault. Any other
        // value becomes the fault string of a fault with code 1.
        const QVariantMap map = fault.type() == QVariant::Map
            ? fault.toMap()
            : QVariantMap { { QStringLiteral("faultCode"), 1 }, { QStringLiteral("faultString"), fault } };
        // The second argument is what makes this a fault; fail() passes the reason alone.
        m_requests->answer(index, KVAnswer::failure(QStringLiteral("refused"), map));
    }
    // Answers the last list request with an error that is no fault (not sent, no answer).
    void fail(const QString &why)
    {
        m_requests->answer(m_requests->lastIndex(QStringLiteral("fetchList")), KVAnswer::failure(why));
    }

    // Sorted, so that comparisons do not depend on the order in which the store returns its
    // entries. Expected lists have to be written in sorted order too.
    QStringList storedIds(KVListKind kind)
    {
        QStringList ids;
        for (const KVListEntry &e : m_store->entriesWhere(kind, QString(), {}))
            ids << e.id;
        ids.sort();
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folders are redirected before Settings is touched below, so that the run works in
        // the temporary directory and not in the user's own configuration and data.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        // Defaults apply where no value is set. Since init() removes the limit and the store
        // period, a test that sets neither runs with 25 entries and 3 months.
        Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 },
            { QStringLiteral("StorePeriod"), 3 }, { QStringLiteral("RefreshInterval"), 10 } });
    }

    void init()
    {
        // Gives each test, and each data row, a fresh session and store at time T0. Settings are
        // kept outside these objects, so values set by the test before have to be removed by hand.
        m_now = T0;
        Settings::client().remove(QStringLiteral("RequestLimit"));
        Settings::client().remove(QStringLiteral("StorePeriod"));
        m_requests = std::make_unique<RequestsDouble>();
        m_store = std::make_unique<KVListStore>();
        // The lambda reads m_now at each call instead of copying it, so an assignment to m_now
        // takes effect at once. It holds this, which outlives the store.
        m_store->setClock([this] { return m_now; });
        m_store->open(QString());
    }

    void cleanup()
    {
        // Runs after the test function has returned, when its local controllers, which point to
        // both objects, are already destroyed.
        m_store.reset();
        m_requests.reset();
    }

    // Rows shared by the tests that run for all three kinds. Qt Test does not run a slot whose
    // name ends in _data as a test, so it can stand among them. The kind travels as an int, which
    // needs no metatype registration.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("call") << int(KVListKind::Call);
        QTest::newRow("voicemail") << int(KVListKind::Voicemail);
        QTest::newRow("fax") << int(KVListKind::Fax);
    }

    // The first refresh asks newest first for the store period, and does not page on its own.
    void firstRefreshOfEmptyStore_data() { kinds_data(); }
    void firstRefreshOfEmptyStore()
    {
        QFETCH(int, kind);
        const KVListKind k = KVListKind(kind);
        auto c = controller(k);
        c->onRefresh();
        QCOMPARE(m_requests->requests.size(), 1);
        QCOMPARE(m_requests->requests.last().kind, QStringLiteral("fetchList"));
        const Sent s = lastSent(k);
        QCOMPARE(s.before, T0);
        QCOMPARE(s.after, T0.addMonths(-3));
        QCOMPARE(s.order, KVCallListEntryOrderDescending);
        QCOMPARE(s.orderProperty, k == KVListKind::Fax ? QStringLiteral("receptionTime") : QStringLiteral("startTime"));
        QCOMPARE(s.limit, 25);
        QCOMPARE(s.offset, 0);
        // Arguments 3 and 4 lie between the window and the order; a plain refresh leaves both
        // empty.
        for (int i = 3; i < 5; ++i)
            QCOMPARE(m_requests->requests.last().args.at(i).toString(), QString());
        QVERIFY(c->hasCurrentRequest());

        // 25 entries against a limit of 25 make a full page. In a follow-up that would bring
        // another request, so this is the case which shows that the initial request does not
        // continue.
        answer(c.get(), page(k, QStringLiteral("P"), T0.addDays(-10), 25));
        QVERIFY(!c->hasCurrentRequest());
        QVERIFY(!c->continueFetch());
        QCOMPARE(storedIds(k).size(), 25);
        const QList<KVListRequest> records = m_store->requests(k);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().requestId, int(KVListRequest::Initial));
        QCOMPARE(records.first().requestResult, qint64(25));
        QCOMPARE(records.first().requestLimit, qint64(25));
        // The answer pulls the record's upper end down from T0 to the newest entry received: entry
        // 24 lies 24 * 60 = 1440 s after the first. The next follow-up starts from there.
        QCOMPARE(records.first().before, T0.addDays(-10).addSecs(24 * 60));
        QTest::qWait(2 * KVListController::ContinueFetchDelayMs); // a page of its own would come now
        QCOMPARE(m_requests->requests.size(), 1);
    }

    // Follow-ups: oldest first from the initial request's upper end; later ones reach back eight
    // hours before the last base request's upper end, never before the initial request's.
    void followUpsAndOverlap()
    {
        const KVListKind k = KVListKind::Call;
        auto c = controller(k);
        c->onRefresh();
        // The entries lie at T0 - 3600 s and T0 - 3540 s. The newer one becomes the initial
        // record's upper end, and with it the floor for all windows below.
        answer(c.get(), page(k, QStringLiteral("I"), T0.addSecs(-3600), 2));
        const QDateTime initialUpper = T0.addSecs(-3600 + 60);

        m_now = T0.addSecs(3600);
        c->onRefresh();
        Sent s = lastSent(k);
        QCOMPARE(s.order, KVCallListEntryOrderAscending);
        QCOMPARE(s.after, initialUpper);
        QCOMPARE(s.before, m_now);
        // The newest record comes first. It is a FollowUp while its request is outstanding and
        // turns into the Base once the answer has been handled, as checked below.
        QCOMPARE(m_store->requests(k).first().requestId, int(KVListRequest::FollowUp));
        answer(c.get(), page(k, QStringLiteral("A"), T0.addSecs(600), 1));
        QList<KVListRequest> records = m_store->requests(k);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).requestId, int(KVListRequest::Base));
        QCOMPARE(records.at(0).before, T0.addSecs(600));
        QCOMPARE(records.at(1).requestId, int(KVListRequest::Initial));

        // Base upper end minus eight hours lies before the initial upper end: the floor holds.
        m_now = T0.addDays(1);
        c->onRefresh();
        // With numbers: T0 + 600 s less 28800 s gives T0 - 28200 s, which is earlier than the
        // floor at T0 - 3540 s, so the window starts at the floor.
        QCOMPARE(lastSent(k).after, initialUpper);
        answer(c.get(), page(k, QStringLiteral("B"), T0.addSecs(20 * 3600), 1));
        records = m_store->requests(k);
        QCOMPARE(records.size(), 2); // the older base record is gone
        QCOMPARE(records.at(0).before, T0.addSecs(20 * 3600));

        m_now = T0.addDays(2);
        c->onRefresh();
        // Here the overlap counts: 72000 s less 28800 s is T0 + 43200 s, well after the floor.
        QCOMPARE(lastSent(k).after, T0.addSecs(20 * 3600 - KVListRefreshOverlapSeconds));
        // An empty answer keeps the window; the record still becomes the base.
        answer(c.get(), QVariantList());
        records = m_store->requests(k);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).requestId, int(KVListRequest::Base));
        // An empty answer is recorded as -1 and not as 0. With no entry to take a time from, the
        // upper end stays at the time of asking.
        QCOMPARE(records.at(0).requestResult, qint64(-1));
        QCOMPARE(records.at(0).before, m_now);
    }

    // A full follow-up page asks for the next one 0.1 s later, from the latest entry on.
    void fullFollowUpPageContinues()
    {
        // A small limit makes a full page easy to build.
        Settings::client().setValue(QStringLiteral("RequestLimit"), 3);
        const KVListKind k = KVListKind::Voicemail;
        auto c = controller(k);
        c->onRefresh();
        // One entry of three possible. It sets the lower end of the follow-up's window to T0 - 1
        // day.
        answer(c.get(), page(k, QStringLiteral("I"), T0.addDays(-1), 1));
        m_now = T0.addSecs(3600);
        c->onRefresh();
        QCOMPARE(m_requests->requests.size(), 2);
        // The server lists the entry at the window's lower end too (both ends are inclusive).
        const QVariantList follow = page(k, QStringLiteral("F"), T0.addSecs(-7200), 3);
        // I-0, F-0 and F-1 are three entries, as many as the limit, so the server may hold more.
        // I-0 is stored already, but it counts towards the full page all the same.
        answer(c.get(), QVariantList { record(k, QStringLiteral("I-0"), T0.addDays(-1)), follow.at(0), follow.at(1) });
        QVERIFY(c->continueFetch());
        QTRY_COMPARE(m_requests->requests.size(), 3);
        const Sent s = lastSent(k);
        // F-1 at T0 - 7140 s is the latest entry of the full page. Taking the eight hours off here
        // as well would fetch the same entries again and could keep the paging from getting on.
        QCOMPARE(s.after, T0.addSecs(-7200 + 60)); // from the latest entry on, no overlap
        QCOMPARE(s.order, KVCallListEntryOrderAscending);
        QCOMPARE(s.limit, 3);
        QVERIFY(!c->continueFetch());
        // Two entries are fewer than the limit of three, which ends the paging. F-1 arrives for
        // the second time, as it lies on the window's lower end, and must not be stored twice.
        answer(c.get(), QVariantList { follow.at(1), follow.at(2) });
        QTest::qWait(2 * KVListController::ContinueFetchDelayMs);
        QCOMPARE(m_requests->requests.size(), 3);
        QCOMPARE(storedIds(k), QStringList({ "F-0", "F-1", "F-2", "I-0" }));
    }

    // A controller has one request at a time. While it is outstanding, a further refresh, a
    // request for older entries and the end of a phone call are all dropped and not queued.
    void secondRefreshWhileOutstanding()
    {
        auto c = controller(KVListKind::Fax);
        c->onRefresh();
        c->onRefresh();
        c->onFetchMore();
        m_requests->postPhoneState(QStringLiteral("HANGUP"));
        QCOMPARE(m_requests->requests.size(), 1);
    }

    // A follow-up answer is compared with the stored entries of the asked window: what is stored
    // there but not listed has been deleted on the server and goes from the store too. Entries
    // outside the window are left alone.
    void vanishedEntriesAreDeleted()
    {
        const KVListKind k = KVListKind::Call;
        auto c = controller(k);
        c->onRefresh();
        answer(c.get(), page(k, QStringLiteral("I"), T0.addDays(-2), 1));
        m_now = T0.addSecs(3600);
        c->onRefresh();
        // X-0, X-1 and X-2 lie at T0 - 600 s, T0 - 540 s and T0 - 480 s.
        QVariantList second = page(k, QStringLiteral("X"), T0.addSecs(-600), 3);
        second.prepend(record(k, QStringLiteral("I-0"), T0.addDays(-2))); // at the window's lower end
        answer(c.get(), second);
        QCOMPARE(storedIds(k), QStringList({ "I-0", "X-0", "X-1", "X-2" }));
        m_now = T0.addSecs(7200);
        c->onRefresh();
        // X-1 is gone on the server; come again with a new entry.
        answer(c.get(),
            QVariantList { record(k, QStringLiteral("X-0"), T0.addSecs(-600)),
                record(k, QStringLiteral("X-2"), T0.addSecs(-480)), record(k, QStringLiteral("N"), T0.addSecs(60)) });
        // The base ended at T0 - 480 s, so this window starts eight hours earlier, at T0 - 29280
        // s. X-1 lies inside it and is deleted; I-0, two days old, lies before it and stays
        // although the answer does not list it.
        QCOMPARE(storedIds(k), QStringList({ "I-0", "N", "X-0", "X-2" }));
    }

    // A value of an unexpected type never deletes the stored copy: a number in text is read,
    // what cannot be read is left out, and a record skipped whole still counts as listed.
    void oddValuesKeepStoredEntries()
    {
        const KVListKind k = KVListKind::Call;
        // Other tests provoke the same message, so the difference is compared at the end.
        const int skippedBefore = m_log.count(QStringLiteral("entry skipped"));
        auto c = controller(k);
        c->onRefresh();
        answer(c.get(), page(k, QStringLiteral("I"), T0.addDays(-2), 1));
        m_now = T0.addSecs(3600);
        c->onRefresh();
        // Four entries from T0 - 600 s to T0 - 420 s. They all fall into the next refresh's
        // window, so each of them would be deleted if the next answer were not seen to list it.
        QVariantList second = page(k, QStringLiteral("X"), T0.addSecs(-600), 4);
        second.prepend(record(k, QStringLiteral("I-0"), T0.addDays(-2)));
        answer(c.get(), second);
        QCOMPARE(storedIds(k), QStringList({ "I-0", "X-0", "X-1", "X-2", "X-3" }));

        m_now = T0.addSecs(7200);
        c->onRefresh();
        QVariantMap textDuration = record(k, QStringLiteral("X-0"), T0.addSecs(-600));
        textDuration.insert(KVCallListEntryDurationKey, QStringLiteral("42"));
        QVariantMap listNumber = record(k, QStringLiteral("X-1"), T0.addSecs(-540));
        // A list where a text is expected. The number is left out, but the record itself is still
        // used and counts as listed.
        listNumber.insert(KVCallListEntryCallerNumberKey, QVariantList { 1 });
        QVariantMap badTime = record(k, QStringLiteral("X-2"), T0);
        // Without a readable time the record cannot be stored and is skipped. Its id can be read,
        // though, and that is enough to keep the stored X-2.
        badTime.insert(KVCallListEntryStartTimeKey, QStringLiteral("soon"));
        QVariantMap newText = record(k, QStringLiteral("N"), T0.addSecs(60));
        // The blanks around the number are part of the case: the duration has to come out as 125.
        newText.insert(KVCallListEntryDurationKey, QStringLiteral(" 125 "));
        answer(c.get(),
            QVariantList {
                textDuration, listNumber, badTime, record(k, QStringLiteral("X-3"), T0.addSecs(-420)), newText });
        QCOMPARE(storedIds(k), QStringList({ "I-0", "N", "X-0", "X-1", "X-2", "X-3" }));
        QCOMPARE(m_store->entryWithId(k, QStringLiteral("N"))->duration, qint64(125));
        // One message, for X-2. The records with an odd duration or number are not skipped as a
        // whole.
        QCOMPARE(m_log.count(QStringLiteral("entry skipped")) - skippedBefore, 1);

        // A record without a readable id could be any of them: nothing is deleted.
        m_now = T0.addSecs(10800);
        c->onRefresh();
        QVariantMap noId = record(k, QString(), T0.addSecs(-480));
        noId.insert(QStringLiteral("id"), QVariantList());
        answer(c.get(), QVariantList { noId, record(k, QStringLiteral("N"), T0.addSecs(60)) });
        // X-0 to X-3 lie in the asked window and none of them is named in the answer. The one
        // record without an id holds back the deletion for the whole answer, since it might stand
        // for any of them.
        QCOMPARE(storedIds(k), QStringList({ "I-0", "N", "X-0", "X-1", "X-2", "X-3" }));
    }

    void storePeriodCleanUp_data()
    {
        QTest::addColumn<qint64>("storePeriod");
        QTest::addColumn<QStringList>("kept");
        // The stored entries are 2, 4 and 100 months old. Three months keep the first; one month
        // drops all of them, which leaves the new entry from the answer.
        QTest::newRow("three months") << qint64(3) << QStringList { "new", "recent" };
        QTest::newRow("one month") << qint64(1) << QStringList { "new" };
        QTest::newRow("keep for ever") << KVListController::KeepForEver
                                       << QStringList { "ancient", "new", "old", "recent" };
    }

    // Expired entries go with their documents; the documents of kept entries stay.
    void storePeriodCleanUp()
    {
        QFETCH(qint64, storePeriod);
        Settings::client().setValue(QStringLiteral("StorePeriod"), storePeriod);
        const KVListKind k = KVListKind::Fax;
        auto c = controller(k);
        const QDir folder(c->listFolder());
        KVListEntry e;
        e.kind = k;
        // Stores the three entries straight in the store, each with a small document in the list's
        // folder, so that the removal of both can be seen.
        for (const auto &[id, t] : { std::make_pair("recent", T0.addMonths(-2)),
                 std::make_pair("old", T0.addMonths(-4)), std::make_pair("ancient", T0.addMonths(-100)) }) {
            e.id = QLatin1String(id);
            e.time = t;
            e.fileName = e.id + QStringLiteral(".pdf");
            QVERIFY(m_store->addEntry(e));
            QFile file(folder.filePath(e.fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
        }
        c->onRefresh();
        // The server lists everything it holds in the asked window.
        QVariantList listed { record(k, QStringLiteral("new"), T0.addSecs(-60)) };
        for (const KVListEntry &stored : m_store->entriesWhere(k, QString(), {})) {
            // Stored entries inside the asked window are sent back as listed. Otherwise they would
            // be deleted as vanished, and the test could not tell that from expiry.
            if (stored.time >= lastSent(k).after)
                listed << record(k, stored.id, stored.time);
        }
        answer(c.get(), listed);
        QTEST(storedIds(k), "kept");
        // The expected documents follow from the entries that are left. The new entry came from
        // the server without a document, so it has none. Both lists are sorted by name.
        QStringList documents;
        for (const QString &id : storedIds(k)) {
            if (id != QLatin1String("new"))
                documents << id + QStringLiteral(".pdf");
        }
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name), documents);
        // The folder belongs to the whole run, so leftovers would show up in the next row's
        // listing.
        for (const QString &name : folder.entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
    }

    // Pages backwards from the oldest stored entry, newest first, down to the limit set by the
    // store period. Both settings are read again for each request, so a change takes effect with
    // the next page.
    void fetchMore()
    {
        const KVListKind k = KVListKind::Call;
        auto c = controller(k);
        c->onFetchMore();
        // Without an initial request there is no stored range to extend, so nothing is sent.
        QCOMPARE(m_requests->requests.size(), 0); // no initial request yet
        c->onRefresh();
        answer(c.get(), page(k, QStringLiteral("I"), T0.addDays(-3), 5));
        Settings::client().setValue(QStringLiteral("StorePeriod"), 200);
        Settings::client().setValue(QStringLiteral("RequestLimit"), 7);
        c->onFetchMore();
        QCOMPARE(m_requests->requests.size(), 2);
        Sent s = lastSent(k);
        QCOMPARE(s.order, KVCallListEntryOrderDescending);
        QCOMPARE(s.before, T0.addDays(-3)); // the oldest stored entry
        // The store period is 200 months, but the window reaches back 120 at most.
        QCOMPARE(s.after, T0.addMonths(-120));
        QCOMPARE(s.limit, 7);
        answer(c.get(), page(k, QStringLiteral("M"), T0.addDays(-30), 7));
        // Five entries from the first answer and seven from this one. The seven fill the page, yet
        // no further request is planned.
        QCOMPARE(storedIds(k).size(), 12);
        QVERIFY(!c->continueFetch()); // paging back is the user's choice, page by page
        Settings::client().setValue(QStringLiteral("StorePeriod"), 2);
        c->onFetchMore();
        // The shorter period moves the lower end to two months back. The oldest entry, 30 days
        // old, is still inside, so there is a window left to ask for.
        QCOMPARE(lastSent(k).after, T0.addMonths(-2));
        QCOMPARE(lastSent(k).before, T0.addDays(-30));
    }

    // A fault leaves the record waiting; the next refresh asks the same again.
    void faultAndReuse_data() { kinds_data(); }
    void faultAndReuse()
    {
        QFETCH(int, kind);
        const KVListKind k = KVListKind(kind);
        auto c = controller(k);
        QSignalSpy transmission(c.get(), &KVListController::transmissionError);
        c->onRefresh();
        const QList<KVListRequest> before = m_store->requests(k);
        // The fault has a code but no text, which the controller has to cope with.
        answer(c.get(), QVariant(), QVariantMap { { QStringLiteral("faultCode"), 4 } });
        QVERIFY(!c->hasCurrentRequest());
        // The call list alone reports the fault by signal; for the other kinds the log line below
        // is the trace it leaves.
        QCOMPARE(transmission.count(), k == KVListKind::Call ? 1 : 0);
        QVERIFY(m_log.count(QStringLiteral("fault:")) > 0);
        m_now = T0.addSecs(600);
        c->onRefresh();
        const QList<KVListRequest> after = m_store->requests(k);
        QCOMPARE(after.size(), 1);
        // The same row is used again, so repeated faults do not pile up records. The window keeps
        // its lower end, while the upper end moves on to the new present.
        QCOMPARE(after.first().rowId, before.first().rowId);
        QCOMPARE(lastSent(k).order, KVCallListEntryOrderDescending);
        QCOMPARE(lastSent(k).after, T0.addMonths(-3));
        QCOMPARE(lastSent(k).before, m_now);
        // A transport error or a time-out ends the request too, without the fault's notice.
        fail(QStringLiteral("The phone system did not answer."));
        QVERIFY(!c->hasCurrentRequest());
        QCOMPARE(transmission.count(), k == KVListKind::Call ? 1 : 0);
    }

    // Shows which notices start a refresh: the session becoming connected and the end of a phone
    // call. Connecting, losing the connection or a call being answered start none.
    void refreshTriggers()
    {
        auto c = controller(KVListKind::Call);
        m_requests->setConnectionState(KVRequests::ConnectionConnecting);
        QCOMPARE(m_requests->requests.size(), 0);
        // Asked while logged out, the request waits in the session; the login's notice adds none.
        c->onRefresh();
        QCOMPARE(m_requests->requests.size(), 1);
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        QCOMPARE(m_requests->requests.size(), 1);
        fail(QStringLiteral("The phone system could not be reached in time."));
        QVERIFY(!c->hasCurrentRequest());
        m_requests->setConnectionState(KVRequests::ConnectionNone);
        QCOMPARE(m_requests->requests.size(), 1);
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        // Nothing is outstanding this time, so the login starts a refresh, unlike the one above
        // that found a request waiting.
        QCOMPARE(m_requests->requests.size(), 2);
        answer(c.get(), QVariantList());
        m_requests->postPhoneState(QStringLiteral("CONNECTED"));
        QCOMPARE(m_requests->requests.size(), 2);
        m_requests->postPhoneState(QStringLiteral("HANGUP"));
        QCOMPARE(m_requests->requests.size(), 3);
        answer(c.get(), QVariantList());
        // Another session's notices are not ours.
        RequestsDouble other;
        other.setConnectionState(KVRequests::ConnectionConnected);
        other.postPhoneState(QStringLiteral("HANGUP"));
        QCOMPARE(m_requests->requests.size(), 3);
        QCOMPARE(other.requests.size(), 0);
    }

    // An answer that comes at once (inside the request) is handled, and nothing stays outstanding.
    void answerWhileSending()
    {
        auto c = controller(KVListKind::Call);
        // The double calls this while the request is being sent, so the answer is handled before
        // onRefresh() returns. The controller therefore has to have its request and record in
        // place before it sends.
        m_requests->autoAnswer = [](const RequestsDouble::Request &) {
            return KVAnswer::success(page(KVListKind::Call, QStringLiteral("N"), T0.addSecs(-600), 2));
        };
        c->onRefresh();
        QVERIFY(!c->hasCurrentRequest());
        QCOMPARE(storedIds(KVListKind::Call), QStringList({ "N-0", "N-1" }));
        QCOMPARE(m_store->requests(KVListKind::Call).first().requestResult, qint64(2));
        m_requests->autoAnswer = nullptr;
        // Without the automatic answer this request stays open. That it goes out at all shows that
        // the first one has left nothing behind.
        c->onRefresh();
        QCOMPARE(m_requests->requests.size(), 2);
    }

    void unansweredRequestIsGivenUp()
    {
        auto c = controller(KVListKind::Voicemail);
        // 50 ms keeps the test short. The 5000 ms below are just an upper bound for slow machines,
        // since wait() returns as soon as the signal comes.
        c->setAnswerTimeout(50);
        QSignalSpy finished(c.get(), &KVListController::requestFinished);
        c->onRefresh();
        QVERIFY(c->hasCurrentRequest());
        QVERIFY(finished.wait(5000));
        QVERIFY(!c->hasCurrentRequest());
        QVERIFY(m_log.count(QStringLiteral("given up")) > 0);
        c->onRefresh();
        QCOMPARE(m_requests->requests.size(), 2);
        // The answer to the request given up comes late: it neither ends nor fills the new one.
        m_requests->answer(0, KVAnswer::success(page(KVListKind::Voicemail, QStringLiteral("L"), T0, 1)));
        QVERIFY(c->hasCurrentRequest());
        QCOMPARE(storedIds(KVListKind::Voicemail), QStringList());
        // A request the session holds for its login is not given up meanwhile; once logged in,
        // its answer is due within the time.
        auto waiting = controller(KVListKind::Fax);
        waiting->setAnswerTimeout(50);
        QSignalSpy waitingFinished(waiting.get(), &KVListController::requestFinished);
        m_requests->setConnectionState(KVRequests::ConnectionConnecting);
        waiting->onRefresh();
        // Three times the answer time-out, so a timer that ran while the session was still
        // connecting would have ended the request by now.
        QTest::qWait(150);
        QVERIFY(waiting->hasCurrentRequest());
        // The time for the answer starts with the login. No answer follows, so the request is
        // given up after that.
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        QVERIFY(waitingFinished.wait(5000));
        QVERIFY(!waiting->hasCurrentRequest());
    }

    void malformedEntriesAreSkipped()
    {
        const KVListKind k = KVListKind::Call;
        auto c = controller(k);
        c->onRefresh();
        const int skippedBefore = m_log.count(QStringLiteral("entry skipped"));
        QVariantMap noId = record(k, QString(), T0);
        noId.remove(QStringLiteral("id"));
        QVariantMap badTime = record(k, QStringLiteral("bad-time"), T0);
        badTime.insert(KVCallListEntryStartTimeKey, QStringLiteral("soon"));
        // Four records: a text instead of a map, one without an id, one with an unreadable time,
        // and a good one. Three are skipped, and the good one is stored nevertheless.
        answer(c.get(),
            QVariantList { QStringLiteral("junk"), noId, badTime, record(k, QStringLiteral("good"), T0.addSecs(-60)) });
        QCOMPARE(storedIds(k), QStringList { "good" });
        // The result counts the records received, skipped ones included. Whether a page is full
        // depends on what the server sent, not on what could be used.
        QCOMPARE(m_store->requests(k).first().requestResult, qint64(4));
        QCOMPARE(m_log.count(QStringLiteral("entry skipped")) - skippedBefore, 3);
        // An answer that is no list at all stores nothing and ends the request.
        m_now = T0.addSecs(60);
        c->onRefresh();
        answer(c.get(), QVariant(QStringLiteral("garbage")));
        QVERIFY(!c->hasCurrentRequest());
        QCOMPARE(storedIds(k), QStringList { "good" });
    }

    void unreadCountsAndCallCleanUp()
    {
        auto c = controller(KVListKind::Call);
        QSignalSpy counts(c.get(), &KVListController::unreadCountsChanged);
        c->onRefresh();
        QVariantList entries;
        // Passes the direction through record() and then overwrites the result, which record()
        // sets to answered for each call.
        auto add = [&](const char *id, const QString &direction, const QString &result) {
            QVariantMap m = record(KVListKind::Call, QLatin1String(id), T0.addSecs(-600), direction);
            m.insert(KVCallListEntryResultKey, result);
            entries << m;
        };
        add("in", KVCallListEntryDirectionInbound, KVCallListEntryResultAnswered);
        add("out", KVCallListEntryDirectionOutbound, KVCallListEntryResultAnswered);
        add("out-missed", KVCallListEntryDirectionOutbound, KVCallListEntryResultMissed);
        add("missed", KVCallListEntryDirectionInbound, KVCallListEntryResultMissed);
        answer(c.get(), entries);
        QVERIFY(counts.count() > 0);
        // Each call falls into one group: one incoming, two outgoing and one missed make four. The
        // outgoing call that was missed counts as outgoing, since the direction is looked at
        // first.
        QCOMPARE(c->newItems(), 4u);
        QCOMPARE(c->newIncoming(), 1u);
        QCOMPARE(c->newOutgoing(), 2u);
        QCOMPARE(c->newMissed(), 1u);
        QCOMPARE(c->newNew(), 0u);
        // Fifteen minutes later the next answer, even a fault, marks them read.
        m_now = T0.addSecs(KVListController::UnreadCallSeconds + 1);
        c->onRefresh();
        answer(c.get(), QVariant(), QStringLiteral("fault"));
        QCOMPARE(c->newItems(), 0u);
        // Reads the same count through the Qt property, as a user interface bound to it would.
        QCOMPARE(c->property("newOutgoing").toUInt(), 0u);

        auto fax = controller(KVListKind::Fax);
        fax->onRefresh();
        QVariantList faxes;
        // Ids come from the size of the list so far, f0 to f4. Two faxes lie in the new folder and
        // one in each of the others, five unread in total.
        for (const QString &folder :
            { KVFaxListFolderNew, KVFaxListFolderNew, KVFaxListFolderOld, KVFaxListFolderPrivate, KVFaxListFolderSent })
            faxes << record(KVListKind::Fax, QStringLiteral("f%1").arg(faxes.size()), T0.addSecs(-60), folder);
        answer(fax.get(), faxes);
        QCOMPARE(fax->newItems(), 5u);
        QCOMPARE(fax->newNewFaxes(), 2u);
        QCOMPARE(fax->newOldFaxes(), 1u);
        QCOMPARE(fax->newPrivateFaxes(), 1u);
        QCOMPARE(fax->newSentFaxes(), 1u);
        // The change is made in the store, without a refresh, and the controller's count has to
        // follow.
        m_store->setUnread(KVListKind::Fax, QStringLiteral("f0"), false);
        QCOMPARE(fax->newNewFaxes(), 1u); // fax entries stay unread until looked at
    }

    // Caller lookups of new entries: the call list looks up the other party, the others the
    // caller; the result arrives on a worker thread and lands in the store.
    void callerLookup()
    {
        QStringList numbers;
        std::vector<std::thread> workers;
        // Stands in for the real lookup: notes the number on the test's thread, then delivers the
        // result from a thread of its own. The number is captured by value, as the reference may
        // be gone by the time the thread runs.
        auto starter = [&](const QString &number, QObject *delegate) {
            numbers << number;
            workers.emplace_back([delegate, number] {
                QVariantMap result;
                if (number == QLatin1String("+4930999"))
                    result = { { QStringLiteral("name"), QStringLiteral("Found Person") },
                        { QStringLiteral("isAddressBookLookup"), true },
                        { QStringLiteral("addressBookUUIDArray"), QVariantList { QStringLiteral("uid-7") } } };
                // A direct connection runs the slot on the worker thread. The controller must
                // therefore hand the result over to its own thread before the store is changed.
                QMetaObject::invokeMethod(delegate, "numberLookupFoundResult", Qt::DirectConnection,
                    Q_ARG(QVariantMap, result), Q_ARG(void *, nullptr));
            });
            return true;
        };
        auto c = controller(KVListKind::Call);
        c->setLookupStarter(starter);
        c->onRefresh();
        QVariantMap outbound = record(KVListKind::Call, QStringLiteral("out"), T0, KVCallListEntryDirectionOutbound);
        // An outbound call's other party is the called number, so this is the one to be looked up;
        // the caller's number from record() must not appear in the list.
        outbound.insert(KVCallListEntryCalledNumberKey, QStringLiteral("+4930999"));
        QVariantMap unknown = record(KVListKind::Call, QStringLiteral("unknown"), T0.addSecs(-5));
        // No description from the server and, further down, no result from the lookup either.
        unknown.insert(KVCallListEntryCallDescriptionKey, QStringLiteral(""));
        answer(c.get(), QVariantList { outbound, unknown });
        // After the join all results are delivered, but they still wait in this thread's event
        // queue. QTRY_COMPARE below runs the event loop until they reach the store.
        for (std::thread &t : workers)
            t.join();
        QCOMPARE(numbers, QStringList({ "+4930999", "+4930111" }));
        QTRY_COMPARE(m_store->entryWithId(KVListKind::Call, QStringLiteral("out"))->callDescription,
            QStringLiteral("Found Person"));
        const KVListEntry out = *m_store->entryWithId(KVListKind::Call, QStringLiteral("out"));
        QVERIFY(out.isResolved);
        QCOMPARE(out.addressBookURI, QStringLiteral("uid-7"));
        // A lookup that finds nothing leaves an ellipsis as the description instead of an empty
        // text.
        QTRY_COMPARE(
            m_store->entryWithId(KVListKind::Call, QStringLiteral("unknown"))->callDescription, QString(QChar(0x2026)));

        numbers.clear();
        // Destroying a thread that has not been joined would end the program; these have been
        // joined above.
        workers.clear();
        auto vm = controller(KVListKind::Voicemail);
        vm->setLookupStarter(starter);
        vm->onRefresh();
        answer(vm.get(), QVariantList { record(KVListKind::Voicemail, QStringLiteral("v"), T0) });
        for (std::thread &t : workers)
            t.join();
        QCOMPARE(numbers, QStringList({ "+4930111" }));
        // An entry that exists already is not looked up again.
        numbers.clear();
        workers.clear();
        vm->onRefresh();
        answer(vm.get(), QVariantList { record(KVListKind::Voicemail, QStringLiteral("v"), T0) });
        // No worker is started for the known id, so there is nothing to join before this check.
        QCOMPARE(numbers, QStringList());
    }

    // At start the files of the lists' folders that no stored entry names are removed, once per
    // store file; a store that works in memory knows nothing of the files and removes none.
    void startSweepsUnnamedFiles()
    {
        // A data folder of its own, so that files from other tests neither get swept here nor
        // change the counts.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        auto touch = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
        };
        QString folders[3];
        // Folders and files are indexed by the kind's number, in the order call, voicemail, fax.
        // The path is taken from the controller and not spelled out here.
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            folders[int(kind)] = controller(kind)->listFolder();
        // Voicemails and faxes are tied to a file by the stored file name. A call has no such
        // name: its two files are named after its id, with the slash turned into an underscore, so
        // "a/b" owns a_b.html and a_b.jpg.
        const QStringList files[3] = { { "a_b.html", "a_b.jpg", "gone.html", "gone.jpg" },
            { "VoiceMail_kept.wav", "VoiceMail_gone.wav" }, { "Fax_kept.pdf", "Fax_gone.pdf" } };
        for (int i = 0; i < 3; ++i) {
            for (const QString &name : files[i])
                QVERIFY(touch(folders[i] + QLatin1Char('/') + name));
        }
        // In memory: nothing is known, nothing is removed.
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            controller(kind);
        // All eight files are still there: four of the calls and two each of the other kinds.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QDir(folders[i]).entryList(QDir::Files).size(), files[i].size());

        const int sweptBefore = m_log.count(QStringLiteral("no entry names"));
        KVListStore store;
        QVERIFY(store.open(data.path() + QStringLiteral("/lists.sql")));
        KVListEntry e;
        e.time = T0;
        e.kind = KVListKind::Call;
        e.id = QStringLiteral("a/b");
        QVERIFY(store.addEntry(e));
        e.kind = KVListKind::Voicemail;
        e.id = QStringLiteral("v");
        e.fileName = QStringLiteral("VoiceMail_kept.wav");
        QVERIFY(store.addEntry(e));
        e.kind = KVListKind::Fax;
        e.id = QStringLiteral("f");
        e.fileName = QStringLiteral("Fax_kept.pdf");
        QVERIFY(store.addEntry(e));
        // An empty file name names no file; it must neither protect Fax_gone.pdf nor cause
        // anything else to be removed.
        e.id = QStringLiteral("f2"); // not fetched yet
        e.fileName.clear();
        QVERIFY(store.addEntry(e));
        // The sweep runs in the constructor, so a temporary controller that is gone at the end of
        // the statement is enough.
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax })
            KVListController(kind, &store, m_requests.get());
        QCOMPARE(QDir(folders[0]).entryList(QDir::Files, QDir::Name), QStringList({ "a_b.html", "a_b.jpg" }));
        QCOMPARE(QDir(folders[1]).entryList(QDir::Files), QStringList { "VoiceMail_kept.wav" });
        QCOMPARE(QDir(folders[2]).entryList(QDir::Files), QStringList { "Fax_kept.pdf" });
        // One message for each list, not for each file: the call folder loses two files and still
        // logs once.
        QCOMPARE(m_log.count(QStringLiteral("no entry names")) - sweptBefore, 3);
        // Once: a file left later (a download of this run) stays until the next start.
        QVERIFY(touch(folders[2] + QStringLiteral("/Fax_later.pdf")));
        // A second controller for the same store does not sweep again. Otherwise it could remove a
        // document whose entry has not been given its name yet.
        KVListController again(KVListKind::Fax, &store, m_requests.get());
        QVERIFY(QFile::exists(folders[2] + QStringLiteral("/Fax_later.pdf")));
        QCOMPARE(m_log.count(QStringLiteral("no entry names")) - sweptBefore, 3);
        // The local data folder disappears when this function returns, so the tests that follow
        // need the shared one back.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
    }

    void deleteItemRemovesFiles()
    {
        auto vm = controller(KVListKind::Voicemail);
        KVListEntry e;
        e.kind = KVListKind::Voicemail;
        e.id = QStringLiteral("v1");
        e.time = T0;
        e.fileName = QStringLiteral("VoiceMail_x.wav");
        m_store->addEntry(e);
        const QString folder = vm->listFolder();
        QVERIFY(folder.endsWith(QLatin1String("/orvanti/VoiceMail")));
        QFile file(folder + QStringLiteral("/VoiceMail_x.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Deletes the entry and its document together; if just the entry went, the file would stay
        // on disk with nothing to name it.
        vm->deleteItem(QStringLiteral("v1"));
        QVERIFY(!file.exists());
        QVERIFY(!m_store->entryWithId(KVListKind::Voicemail, QStringLiteral("v1")));

        // A stored name that would leave the folder is not followed.
        e.id = QStringLiteral("v2");
        e.fileName = QStringLiteral("../keep.txt");
        m_store->addEntry(e);
        // The same place that the stored name leads to when it is joined to the folder, so the
        // file would be gone if the name were followed.
        QFile outside(folder + QStringLiteral("/../keep.txt"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        vm->deleteItem(QStringLiteral("v2"));
        QVERIFY(outside.exists());

        auto calls = controller(KVListKind::Call);
        // The entry still carries the file name from above, which plays no part for calls: their
        // files are found through the id, where "a/b" again becomes a_b.
        e.kind = KVListKind::Call;
        e.id = QStringLiteral("a/b");
        m_store->addEntry(e);
        const QString details = calls->listFolder();
        // Both files of the call have to go, the page and the picture, which the empty folder
        // below confirms.
        for (const char *suffix : { ".html", ".jpg" }) {
            QFile f(details + QStringLiteral("/a_b") + QLatin1String(suffix));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        calls->deleteItem(QStringLiteral("a/b"));
        QVERIFY(QDir(details).entryList(QDir::Files).isEmpty());
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a .cpp file.
// Without it the class's meta-object code would be missing at link time.
ORVANTI_TEST_GUILESS_MAIN(test_listrefresh, TestListRefresh)
#include "tst_listrefresh.moc"
