/*
 * Runs the call, voicemail and fax lists end to end: a client session logs in through the agent to
 * a simulated server, and each list's controller writes what the server answers into one shared
 * store. The tests then compare the ids in the store with the simulator's own dump, and steer the
 * simulator with control commands to ring, fail a request or fail a download. The test functions
 * share that session and store and build on each other: login fills the newest page, paging
 * completes the lists, and the later tests expect entries to be there.
 */
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "Connection.h"
#include "KVListController.h"
#include "KVListStore.h"
#include "KVServerOperationQueue.h"
#include "ListTestSupport.h"
#include "Settings.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtEndian>

// The lists against the real agent and the simulator: login, refresh after a call, paging
// into the past, deletion on the server, downloads, and a server that answers badly.
class TestListsIntegration : public QObject {
    Q_OBJECT
public:
    explicit TestListsIntegration(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    // Handed in through the constructor and not deleted here. It supplies the folder the simulator
    // starts in and stops the agents at the end.
    AgentTestSession *m_session;
    LogCapture m_log;
    SimProcess m_sim;
    ClientSessionFixture m_clientSession;
    // Declared before the controllers and queues that are given pointers to it, directly or
    // through a controller. Members are destroyed in reverse order, so the store outlives both
    // even if cleanupTestCase did not run.
    std::unique_ptr<KVListStore> m_store;
    // Indexed by int(kind), which needs the three kinds to have the values 0 to 2. Empty until the
    // callback in initTestCase fills them.
    std::unique_ptr<KVListController> m_controllers[3];
    std::unique_ptr<KVServerOperationQueue> m_queues[3];

    KVListController *controller(KVListKind kind) { return m_controllers[int(kind)].get(); }
    KVServerOperationQueue *queue(KVListKind kind) { return m_queues[int(kind)].get(); }

    // A kind that is neither Call nor Voicemail falls through to the fax key.
    static const char *dumpKey(KVListKind kind)
    {
        return kind == KVListKind::Call ? "callList" : (kind == KVListKind::Voicemail ? "voicemails" : "faxes");
    }

    // The simulator's list as (time, id), oldest first.
    QList<QPair<QString, QString>> serverList(KVListKind kind)
    {
        // A key absent from the dump turns into an empty object or array on the way down, so a
        // failed command shows up as an empty list and not as a crash.
        const QJsonObject dump = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) } });
        const QJsonArray list = dump.value(QStringLiteral("users"))
                                    .toObject()
                                    .value(QLatin1String(SimProcess::User))
                                    .toObject()
                                    .value(QLatin1String(dumpKey(kind)))
                                    .toArray();
        QList<QPair<QString, QString>> out;
        const QString timeKey = KVListTraits::of(kind).timeKey;
        for (const QJsonValue &v : list)
            out << qMakePair(
                v.toObject().value(timeKey).toString(), v.toObject().value(QStringLiteral("id")).toString());
        // Pairs compare by their first member, then by the second, so entries with equal times are
        // ordered by id. The times are compared as text.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Sorted by id and not by time, so that it can be compared directly with storedIds().
    QStringList serverIds(KVListKind kind)
    {
        QStringList ids;
        for (const auto &p : serverList(kind))
            ids << p.second;
        ids.sort();
        return ids;
    }

    // The empty condition puts no limit on the rows, so this is the whole stored list of that
    // kind, sorted by id like serverIds().
    QStringList storedIds(KVListKind kind)
    {
        QStringList ids;
        for (const KVListEntry &e : m_store->entriesWhere(kind, QString(), {}))
            ids << e.id;
        ids.sort();
        return ids;
    }

    // An answer without "ok" counts as a refusal, since a missing JSON value converts to false.
    bool control(const QJsonObject &request) { return m_sim.control(request).value(QStringLiteral("ok")).toBool(); }

    // Refreshes (or fetches more) and waits until the answer was handled.
    bool runRequest(KVListKind kind, bool fetchMore = false)
    {
        KVListController *c = controller(kind);
        // Connected before the request goes out; an answer that is handled while the request is
        // still being sent would otherwise be missed and the wait would time out.
        QSignalSpy finished(c, &KVListController::requestFinished);
        fetchMore ? c->onFetchMore() : c->onRefresh();
        if (!c->hasCurrentRequest() && finished.count() == 0)
            return false; // not sent (the answer may have come while it was being sent)
        // The 15 seconds are longer than the 8 and 10 second timeouts set in initTestCase, which
        // leaves room for a request to end by timeout before the test gives up.
        return waitUntil([&] { return finished.count() > 0; }, 15000);
    }

    // Also true before a first request has started, so a test waiting for a result has to check
    // for that result as well.
    bool idle()
    {
        for (const auto &c : m_controllers) {
            if (c->hasCurrentRequest())
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the simulator and the client session start, because a child process inherits
        // the environment as it is at its launch.
        qputenv("ORVANTI_AGENT_RESPONSE_TIMEOUT_MS", "8000");
        qputenv("ORVANTI_AGENT_IPC_TIMEOUT_MS", "10000");
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        QVERIFY(m_sim.start(m_session->folder()));
        // Registered before the controllers exist. The limit of 25 is the page size that
        // loginFillsAllThreeLists counts with.
        Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 },
            { QStringLiteral("StorePeriod"), 3 }, { QStringLiteral("RefreshInterval"), 10 },
            { QStringLiteral("ServerName"), QStringLiteral("localhost") } });

        m_store = std::make_unique<KVListStore>();
        QVERIFY(m_store->open());
        // The client's own connection manager, logged in from a private keyring; the lists
        // are bound to it before its login, as in the client.
        QVERIFY(m_clientSession.start(QStringLiteral("localhost"), m_sim.xmppPort(), QLatin1String(SimProcess::User),
            QLatin1String(SimProcess::Password), 30000, [this](ConnectionManager *) {
                // The queue takes a plain pointer to its controller, so the controller is made
                // first. The retry delay of 50 ms keeps downloadFailsTwiceThenSucceeds short.
                for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
                    m_controllers[int(kind)]
                        = std::make_unique<KVListController>(kind, m_store.get(), m_clientSession.session());
                    m_queues[int(kind)] = std::make_unique<KVServerOperationQueue>(m_controllers[int(kind)].get());
                    m_queues[int(kind)]->setRetryDelay(50);
                }
            }));
    }

    void cleanupTestCase()
    {
        // Taken down in the reverse order of construction: queues point to controllers, and
        // controllers point to the session that is shut down last.
        for (auto &q : m_queues)
            q.reset();
        for (auto &c : m_controllers)
            c.reset();
        m_clientSession.session()->shutdown();
        m_session->killAgents();
    }

    // The login refreshed every list: each holds the newest page of the server's list.
    void loginFillsAllThreeLists()
    {
        // idle() alone could hold before the login has triggered any refresh, so the wait also
        // asks for stored faxes.
        WAIT_VERIFY(idle() && !storedIds(KVListKind::Fax).isEmpty(), 15000);
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            const QList<QPair<QString, QString>> server = serverList(kind);
            QVERIFY(!server.isEmpty());
            QStringList newest;
            // The server list is oldest first, so the newest page is its tail. With 60 entries the
            // loop starts at 35 and takes 25; with 10 entries qMax makes it start at 0 and take
            // all of them.
            for (int i = qMax(0, server.size() - 25); i < server.size(); ++i)
                newest << server.at(i).second;
            newest.sort();
            QCOMPARE(storedIds(kind), newest);
            // The one refresh after login leaves exactly one request record per list.
            QCOMPARE(m_store->requests(kind).size(), 1);
        }
        QVERIFY(controller(KVListKind::Call)->newItems() > 0);
    }

    // Fetch-more pages back until the store period is covered.
    void pagingIntoThePast()
    {
        Settings::client().setValue(QStringLiteral("StorePeriod"), 2); // beyond the month of history
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            int pages = 0;
            int before = -1;
            // Stops after a fetch that added nothing. The start value of -1 lets the first round
            // run whatever the size is, and the cap of 100 ends the loop if the list never
            // settles.
            while (storedIds(kind).size() != before && pages < 100) {
                before = storedIds(kind).size();
                QVERIFY(runRequest(kind, true));
                ++pages;
            }
            QCOMPARE(storedIds(kind), serverIds(kind));
            // The last round adds nothing but is counted, so more than two rounds means that at
            // least two fetches brought older calls.
            if (kind == KVListKind::Call)
                QVERIFY(pages > 2);
        }
        // A refresh now changes nothing.
        QVERIFY(runRequest(KVListKind::Call));
        QCOMPARE(storedIds(KVListKind::Call), serverIds(KVListKind::Call));
    }

    // A call rung through the simulator is in the list after its HANGUP, without a refresh by hand.
    void callAppearsAfterHangup()
    {
        const QStringList before = storedIds(KVListKind::Call);
        QVERIFY(control({ { QStringLiteral("cmd"), QStringLiteral("ring") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) },
            { QStringLiteral("from"), QStringLiteral("+4930777888") },
            { QStringLiteral("name"), QStringLiteral("Ringer") },
            { QStringLiteral("outcome"), QStringLiteral("hangup") } }));
        // The result is ignored on purpose: the check below repeats the size condition and, on a
        // timeout, prints how many calls were stored, how many the server has and whether a
        // request was still running.
        waitUntil([&] { return storedIds(KVListKind::Call).size() == before.size() + 1 && idle(); }, 15000);
        QVERIFY2(storedIds(KVListKind::Call).size() == before.size() + 1,
            qPrintable(QStringLiteral("stored %1 of %2, idle %3")
                           .arg(storedIds(KVListKind::Call).size())
                           .arg(serverIds(KVListKind::Call).size())
                           .arg(idle())));
        QCOMPARE(storedIds(KVListKind::Call), serverIds(KVListKind::Call));
        const QList<KVListEntry> rung = m_store->entriesWhere(
            KVListKind::Call, QStringLiteral("callerNumber = ?"), { QStringLiteral("+4930777888") });
        QCOMPARE(rung.size(), 1);
        QCOMPARE(rung.first().callDescription, QStringLiteral("Ringer"));
        QVERIFY(rung.first().unread);
    }

    void deleteThreeEntries()
    {
        // Takes the fourth to sixth id in id order. With fewer than six calls stored, mid()
        // returns a shorter list and the size check fails.
        const QStringList ids = storedIds(KVListKind::Call).mid(3, 3);
        QCOMPARE(ids.size(), 3);
        KVServerOperationQueue *q = queue(KVListKind::Call);
        q->deleteEntries(ids);
        for (const QString &id : ids)
            QVERIFY(!m_store->entryWithId(KVListKind::Call, id)); // gone here at once
        // One at a time: the queue shrinks by one per answer.
        QList<int> sizes { int(q->operations().size()) };
        waitUntil(
            [&] {
                if (q->operations().size() != sizes.last())
                    sizes << q->operations().size();
                return q->isEmpty();
            },
            15000);
        QCOMPARE(sizes, QList<int>({ 3, 2, 1, 0 }));
        const QStringList server = serverIds(KVListKind::Call);
        for (const QString &id : ids)
            QVERIFY(!server.contains(id));
        // A refresh after the deletion must not bring the three entries back.
        QVERIFY(runRequest(KVListKind::Call));
        QCOMPARE(storedIds(KVListKind::Call), server);
    }

    // A voicemail and a fax fetched for showing: the bytes the simulator made, in the list's folder.
    void downloads()
    {
        struct Case {
            KVListKind kind;
            QByteArray magic;
        };
        for (const Case &c : { Case { KVListKind::Voicemail, "RIFF" }, Case { KVListKind::Fax, "%PDF-" } }) {
            const QString id = storedIds(c.kind).last();
            // The signal carries the entry's id first and the path of the downloaded file second.
            QSignalSpy ready(queue(c.kind), &KVServerOperationQueue::fileReady);
            queue(c.kind)->showEntries({ id });
            WAIT_VERIFY(ready.count() == 1, 15000);
            QCOMPARE(ready.first().at(0).toString(), id);
            QFile file(ready.first().at(1).toString());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QFileInfo(file).absolutePath(), QDir(controller(c.kind)->listFolder()).absolutePath());
            const QByteArray data = file.readAll();
            QVERIFY(data.startsWith(c.magic));
            if (c.kind == KVListKind::Voicemail) {
                // In a WAV file "RIFF" is followed by a little-endian size and then "WAVE". The
                // size leaves out the first eight bytes, so a file of 1044 bytes states 1036.
                QCOMPARE(data.mid(8, 4), QByteArray("WAVE"));
                const quint32 riffSize = qFromLittleEndian<quint32>(data.constData() + 4);
                QCOMPARE(qint64(riffSize), qint64(data.size() - 8));
            } else {
                QVERIFY(data.trimmed().endsWith("%%EOF"));
            }
            // Showing an entry also marks it as read.
            QVERIFY(!m_store->entryWithId(c.kind, id)->unread);
        }
    }

    void downloadFailsTwiceThenSucceeds()
    {
        const QString id = storedIds(KVListKind::Fax).first();
        // The log is kept across test functions, so only the increase from here on is compared.
        const int errors = m_log.count(QStringLiteral("error loading"));
        QVERIFY(
            control({ { QStringLiteral("cmd"), QStringLiteral("fail-download") }, { QStringLiteral("count"), 2 } }));
        QSignalSpy ready(queue(KVListKind::Fax), &KVServerOperationQueue::fileReady);
        QSignalSpy dropped(queue(KVListKind::Fax), &KVServerOperationQueue::operationDropped);
        queue(KVListKind::Fax)->showEntries({ id });
        WAIT_VERIFY(ready.count() == 1, 15000);
        // The two failures are retried inside the same operation: two errors in the log, no
        // dropped operation and a single fileReady.
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(m_log.count(QStringLiteral("error loading")), errors + 2);
        QFile file(ready.first().at(1).toString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF-"));
    }

    void faultAndGarbageAnswers()
    {
        const QString method = QStringLiteral("ryp.v21.server.communication.callList.getCallList");
        QVERIFY(control({ { QStringLiteral("cmd"), QStringLiteral("fail") }, { QStringLiteral("method"), method },
            { QStringLiteral("kind"), QStringLiteral("fault") } }));
        QSignalSpy transmission(controller(KVListKind::Call), &KVListController::transmissionError);
        const QStringList before = storedIds(KVListKind::Call);
        // A fault still ends the request with requestFinished, so runRequest succeeds; the error
        // shows in transmissionError, and the stored list stays as it was.
        QVERIFY(runRequest(KVListKind::Call));
        QCOMPARE(transmission.count(), 1);
        QCOMPARE(storedIds(KVListKind::Call), before);

        const int skipped = m_log.count(QStringLiteral("entry skipped"));
        QVERIFY(control({ { QStringLiteral("cmd"), QStringLiteral("fail") }, { QStringLiteral("method"), method },
            { QStringLiteral("kind"), QStringLiteral("garbage") } }));
        QVERIFY(runRequest(KVListKind::Call));
        // Entries are judged one by one: five unusable ones are skipped with a log line each,
        // while the good one from the same answer is stored.
        QVERIFY(m_store->entryWithId(KVListKind::Call, QStringLiteral("GARBAGE-OK")));
        QVERIFY(!m_store->entryWithId(KVListKind::Call, QStringLiteral("GARBAGE-BAD-TIME")));
        QCOMPARE(m_log.count(QStringLiteral("entry skipped")), skipped + 5);
        // The list goes on as before.
        QVERIFY(runRequest(KVListKind::Call));
        QVERIFY(!controller(KVListKind::Call)->hasCurrentRequest());
    }
};

AGENT_TEST_MAIN(test_listsintegration, TestListsIntegration)
#include "tst_listsintegration.moc"
