/*
 * Checks how the server operation queue carries out deletions, shows and drag fetches for the
 * entries of a list, including waiting, retrying, cancelling and dropping. A test puts entries
 * into a fresh store, builds a controller and a queue on top of it, calls the queue, then plays
 * the server: RequestsDouble records the entry requests until answerLast() answers one, and
 * CannedHttpServer supplies the file downloads. The queue starts its work from the event loop, so
 * tests wait for a request with QTRY_COMPARE before they answer it. Two data-driven tests call the
 * static helpers for file names and file URLs directly, without store entries or a queue.
 */
#include "CannedHttpServer.h"
#include "KVListController.h"
#include "KVListStore.h"
#include "KVServerOperationQueue.h"
#include "ListTestSupport.h"
#include "Paths.h"
#include "RYPVocabulary.h"
#include "RequestsDouble.h"
#include "Settings.h"
#include "TestCase.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

} // namespace

// QTest runs the private slots in the order they are declared, with init() and cleanup() around
// each test row. A test holds its controller and queue as locals, declared in that order, so the
// queue is destroyed before the controller it points to.
class TestServerOperations : public QObject {
    Q_OBJECT
private:
    // Declared first and so destroyed last: the folder is removed only after the store and the
    // requests double are gone.
    QTemporaryDir m_dir;
    // One capture serves the whole run; init() does not replace it as it does the store and the
    // requests double.
    LogCapture m_log;
    std::unique_ptr<RequestsDouble> m_requests;
    std::unique_ptr<KVListStore> m_store;

    // Fax entries go into the folder for new faxes; calls and voicemails both get the voicemail
    // inbox. A fileName is passed only where a test needs the entry to have its file already.
    // QVERIFY returns from this helper alone, so after a failure the calling test still runs on.
    void addEntry(KVListKind kind, const QString &id, const QString &fileName = QString())
    {
        KVListEntry e;
        e.kind = kind;
        e.id = id;
        e.time = T0;
        e.callerNumber = QStringLiteral("0301234");
        e.calledNumber = QStringLiteral("+4930555019");
        e.folder = kind == KVListKind::Fax ? KVFaxListFolderNew : KVVoicemailListFolderInbox;
        e.fileName = fileName;
        QVERIFY(m_store->addEntry(e));
    }

    // The entry requests made: "deleteListEntry <id>", "fetchFileUrl <id>".
    QStringList sent() const
    {
        QStringList out;
        // List refreshes are left out so that they cannot disturb the comparisons. The entry id is
        // the second argument of a request; the first is the number of the server list, which some
        // tests check separately.
        for (const RequestsDouble::Request &r : m_requests->requests) {
            if (r.kind != QLatin1String("fetchList"))
                out << r.kind + QLatin1Char(' ') + r.args.value(1).toString();
        }
        return out;
    }
    int sentCount() const { return sent().size(); }
    // Answers the last entry request.
    void answerLast(const KVAnswer &answer)
    {
        // Searches backwards for the newest request that is not a list refresh. It does not look
        // at whether that request was answered before, so a test has to wait until the expected
        // request shows up in sent() before calling this.
        for (int i = m_requests->requests.size() - 1; i >= 0; --i) {
            if (m_requests->requests.at(i).kind != QLatin1String("fetchList")) {
                m_requests->answer(i, answer);
                return;
            }
        }
        QFAIL("no entry request");
    }
    // Builds a refusal by the server: a failure that carries a faultCode. A failure without one
    // stands for a request that was not sent or not answered. The queue treats the two differently
    // for a delete: a refused one is given up, an unsent one is tried again.
    static KVAnswer fault(const QVariant &code)
    {
        return KVAnswer::failure(QStringLiteral("refused"), { { QStringLiteral("faultCode"), code } });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The variables have to be set before Settings::client() is first used below, so that
        // configuration and data end up in the temporary folder and not in the home of whoever
        // runs the test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        // The server name is the loopback address, so a file URL answered with a made-up host such
        // as h leads to the CannedHttpServer on this machine once its host has been replaced.
        Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 },
            { QStringLiteral("StorePeriod"), 3 }, { QStringLiteral("ServerName"), QStringLiteral("127.0.0.1") } });
    }

    void init()
    {
        m_requests = std::make_unique<RequestsDouble>();
        m_store = std::make_unique<KVListStore>();
        m_store->open(QString());
        // Files left by the previous test would upset the tests that count what is in the list's
        // folder or expect it to be empty.
        QDir(Paths::applicationSupportFolder()).removeRecursively();
    }

    // Runs after the test function has returned, also after a failed check, so the local
    // controller and queue that hold raw pointers to these two objects are already gone.
    void cleanup()
    {
        m_store.reset();
        m_requests.reset();
    }

    // The rows fix the pattern: a prefix, the other party's number, local date and time, the id,
    // and an extension by kind. Voicemail uses the caller's number. A fax in SENT gets S and the
    // caller's number column is ignored in favour of the called one, while NEW and OLD get R and
    // the caller's number.
    void generatedFileNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("called");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        const int vm = int(KVListKind::Voicemail), fax = int(KVListKind::Fax);
        QTest::newRow("voicemail") << vm << "INBOX"
                                   << "0301234"
                                   << ""
                                   << "77"
                                   << "VoiceMail_0301234_05.03.2011 14.07_77.wav";
        QTest::newRow("sent fax") << fax << "SENT"
                                  << "+4930555019"
                                  << "0301234"
                                  << "9"
                                  << "Fax_S_0301234_05.03.2011 14.07_9.pdf";
        QTest::newRow("received fax") << fax << "NEW"
                                      << "0301234"
                                      << "+4930555019"
                                      << "9"
                                      << "Fax_R_+4930555019_05.03.2011 14.07_9.pdf";
        // Only the slashes are replaced, the dots stay: ../../etc becomes .._.._etc, and the id
        // ../x/.. becomes .._x_.., which together with .wav ends in three dots.
        QTest::newRow("slashes and dots stay inside") << vm << "OLD"
                                                      << "../../etc"
                                                      << ""
                                                      << "../x/.."
                                                      << "VoiceMail_.._.._etc_05.03.2011 14.07_.._x_...wav";
        // A line feed or a tab becomes one underscore, just as a slash does: 03, line feed, 01
        // turns into 03_01.
        QTest::newRow("control characters") << vm << "OLD" << QStringLiteral("03\n01") << "" << QStringLiteral("a\tb")
                                            << "VoiceMail_03_01_05.03.2011 14.07_a_b.wav";
        QTest::newRow("missing parts") << fax << "OLD"
                                       << ""
                                       << ""
                                       << ""
                                       << "Fax_R__05.03.2011 14.07_.pdf";
    }

    void generatedFileNames()
    {
        QFETCH(int, kind);
        KVListEntry e;
        e.kind = KVListKind(kind);
        QFETCH(QString, folder);
        QFETCH(QString, caller);
        QFETCH(QString, called);
        QFETCH(QString, id);
        e.folder = folder;
        e.callerNumber = caller;
        e.calledNumber = called;
        e.id = id;
        // Entries carry their time in UTC, while the expected names show local time. Starting from
        // 14:07 local time and converting makes the rows hold in whatever time zone the test runs.
        e.time = QDateTime(QDate(2011, 3, 5), QTime(14, 7), Qt::LocalTime).toUTC();
        const QString name = KVServerOperationQueue::generatedFileName(e);
        QTEST(name, "expected");
        // The name is joined to the list's folder, so it has to remain a single path component; a
        // slash would point into another directory.
        QVERIFY(!name.contains(QLatin1Char('/')));
    }

    void fileUrlRewrite_data()
    {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        // When the path contains /download, what comes before it is cut off and the answered port
        // goes too: :8443/app/v2/download/77 becomes /download/77 on the default port. Scheme and
        // query are kept.
        QTest::newRow("host replaced, path from /download") << "https://internal.example:8443/app/v2/download/77?t=abc"
                                                            << "pbx.example"
                                                            << "https://pbx.example/download/77?t=abc";
        // The cut is made at the leftmost match: /x/download/y/download loses only /x. Searching
        // from the end would leave just /download.
        QTest::newRow("first /download counts") << "http://a/x/download/y/download"
                                                << "pbx"
                                                << "http://pbx/download/y/download";
        // Without /download in the path the port survives, here 4711. The download tests depend on
        // this: their URLs use /files/ and the port of the CannedHttpServer.
        QTest::newRow("no /download: only the host") << "http://127.0.0.1:4711/files/ab.wav"
                                                     << "localhost"
                                                     << "http://localhost:4711/files/ab.wav";
        QTest::newRow("no server name: as answered") << "http://10.0.0.1/download/1"
                                                     << ""
                                                     << "http://10.0.0.1/download/1";
        QTest::newRow("no scheme separator") << "pbx/download/1"
                                             << "pbx"
                                             << "";
        QTest::newRow("other scheme") << "file:///etc/passwd"
                                      << "pbx"
                                      << "";
        QTest::newRow("javascript") << "javascript://x/download"
                                    << "pbx"
                                    << "";
    }

    void fileUrlRewrite()
    {
        QFETCH(QString, answered);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        QCOMPARE(KVServerOperationQueue::rewriteFileUrl(answered, server).toString(), expected);
    }

    // Three deletions: gone here at once, then one request after the other, each after the
    // answer to the one before.
    void deleteThreeEntries()
    {
        for (const char *id : { "c1", "c2", "c3", "c4" })
            addEntry(KVListKind::Call, QLatin1String(id));
        KVListController controller(KVListKind::Call, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        queue.deleteEntries({ "c1", "c2", "c3" });
        // Checked before the event loop runs and before any answer: the three entries leave the
        // store inside deleteEntries() itself, and only c4 remains, while the three operations are
        // still queued.
        QCOMPARE(m_store->entriesWhere(KVListKind::Call, QString(), {}).size(), 1);
        QCOMPARE(queue.operations().size(), 3);
        QTRY_COMPARE(sent(), QStringList { "deleteListEntry c1" });
        QCOMPARE(m_requests->requests.last().args.at(0).toInt(), int(KVServerList::Calls));
        QTest::qWait(50); // the head stays at the head until its answer
        // Counts the unfiltered list, so this also shows that no list refresh was sent in the
        // meantime.
        QCOMPARE(m_requests->requests.size(), 1);
        answerLast(KVAnswer::success(true));
        QTRY_COMPARE(sent(), QStringList({ "deleteListEntry c1", "deleteListEntry c2" }));
        // A fault is reported and does not stall the rest; the refused delete is not asked again.
        QSignalSpy transmission(&queue, &KVServerOperationQueue::transmissionError);
        answerLast(fault(QStringLiteral("no such entry")));
        // Compared without waiting, so the signal has to be emitted while the answer is being
        // handled, not in a later pass of the event loop.
        QCOMPARE(transmission.count(), 1);
        QTRY_COMPARE(sent(), QStringList({ "deleteListEntry c1", "deleteListEntry c2", "deleteListEntry c3" }));
        // The spy has to exist before the last answer is given, because queueEmptied is emitted
        // during that call.
        QSignalSpy emptied(&queue, &KVServerOperationQueue::queueEmptied);
        answerLast(KVAnswer::success(true));
        QCOMPARE(emptied.count(), 1);
        QVERIFY(queue.isEmpty());
    }

    // Logged out, a delete waits in the session for its login: the queue says so while it
    // waits, and a request the session could not send is tried again after the queue's own
    // delay (not held back until some later login).
    void waitsForConnectionAndRetries()
    {
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        queue.setRetryDelay(20);
        m_requests->setConnectionState(KVRequests::ConnectionNone);
        QSignalSpy status(&queue, &KVServerOperationQueue::statusChanged);
        queue.deleteEntries({ QStringLiteral("f1") });
        QTRY_VERIFY(queue.isWaitingForConnection());
        QVERIFY(status.count() > 0);
        QVERIFY(sent().isEmpty()); // a delete waits here while logged out
        // Cleared so that the count checked after the login can only come from the change of
        // connection, not from the wait that began before it.
        status.clear();
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        QVERIFY(!queue.isWaitingForConnection());
        QVERIFY(status.count() > 0);
        QTRY_COMPARE(sent(), QStringList { "deleteListEntry f1" });
        // A failed send is tried again after the queue's own delay, not only at the next login.
        answerLast(KVAnswer::failure(QStringLiteral("The phone system could not be reached in time.")));
        QTRY_COMPARE(sentCount(), 2);
        QVERIFY(m_log.count(QStringLiteral("could not be reached in time")) > 0);
        answerLast(KVAnswer::success(1));
        QVERIFY(queue.isEmpty());
        // Three times the retry delay of 20 ms, enough for a further attempt to show up if the
        // successful answer had not ended the operation.
        QTest::qWait(60);
        QCOMPARE(sent(), QStringList({ "deleteListEntry f1", "deleteListEntry f1" }));
    }

    // The user cancels what waits for the connection: nothing is left, and the answer to the
    // request the session held comes to nothing (no download, no preview).
    void cancelWhileWaiting()
    {
        CannedHttpServer http;
        http.answers = { { 200, "RIFF" } };
        addEntry(KVListKind::Voicemail, QStringLiteral("v1"));
        addEntry(KVListKind::Voicemail, QStringLiteral("v2"));
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        // While connecting, the file URL request is already handed to the session, yet the queue
        // still reports that it is waiting. With ConnectionNone a delete is held in the queue and
        // sent() stays empty.
        m_requests->setConnectionState(KVRequests::ConnectionConnecting);
        QSignalSpy ready(&queue, &KVServerOperationQueue::fileReady);
        QSignalSpy emptied(&queue, &KVServerOperationQueue::queueEmptied);
        queue.showEntries({ QStringLiteral("v1") });
        queue.deleteEntries({ QStringLiteral("v2") });
        QTRY_COMPARE(sent(), QStringList { "fetchFileUrl v1" });
        QVERIFY(queue.isWaitingForConnection());
        queue.cancel();
        QVERIFY(queue.isEmpty());
        QVERIFY(!queue.isWaitingForConnection());
        // Two operations are cancelled, but the queue reports being empty once, not once per
        // operation.
        QCOMPARE(emptied.count(), 1);
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        // This late answer holds a usable URL on purpose: if the queue still listened to it, a
        // download would start and http.requests would no longer be 0.
        answerLast(KVAnswer::success(QStringLiteral("http://h:%1/files/v1.wav").arg(http.port())));
        QTest::qWait(100);
        // Also shows that the delete of v2, queued behind the cancelled show, was not sent after
        // the login.
        QCOMPARE(sent(), QStringList { "fetchFileUrl v1" });
        QCOMPARE(http.requests, 0);
        QCOMPARE(ready.count(), 0);
        QVERIFY(QDir(controller.listFolder()).entryList(QDir::Files).isEmpty());
    }

    // A delete made while logged out waits in the queue: cancelled, it never reaches the server;
    // not cancelled, it goes once logged in.
    void deleteWaitsForTheLogin()
    {
        addEntry(KVListKind::Voicemail, QStringLiteral("v3"));
        addEntry(KVListKind::Voicemail, QStringLiteral("v4"));
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        m_requests->setConnectionState(KVRequests::ConnectionNone);
        queue.deleteEntries({ QStringLiteral("v3") });
        QTRY_VERIFY(queue.isWaitingForConnection());
        queue.cancel();
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        // Gives the event loop time after the login, so that an operation that had survived the
        // cancel would be sent and noticed.
        QTest::qWait(100);
        QVERIFY(sent().isEmpty());

        m_requests->setConnectionState(KVRequests::ConnectionNone);
        // The same queue is used again: cancel() clears what is waiting but leaves the queue ready
        // for new operations.
        queue.deleteEntries({ QStringLiteral("v4") });
        QTest::qWait(100);
        QVERIFY(sent().isEmpty());
        m_requests->setConnectionState(KVRequests::ConnectionConnected);
        QTRY_COMPARE(sent(), QStringList { "deleteListEntry v4" });
    }

    void showExistingFileWithoutServer()
    {
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_requests.get());
        const QString folder = controller.listFolder();
        // init() has removed the support folder, so opening this file relies on the controller
        // having created the list's folder by now.
        QFile file(folder + QStringLiteral("/known.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        addEntry(KVListKind::Voicemail, QStringLiteral("v1"), QStringLiteral("known.wav"));
        KVServerOperationQueue queue(&controller);
        QSignalSpy ready(&queue, &KVServerOperationQueue::fileReady);
        queue.showEntries({ QStringLiteral("v1") });
        QTRY_COMPARE(ready.count(), 1);
        // fileReady carries the path as its second argument and the reason for the operation as
        // its third.
        QCOMPARE(ready.first().at(1).toString(), folder + QStringLiteral("/known.wav"));
        QCOMPARE(ready.first().at(2).toUInt(), uint(KVServerOperation::Show));
        // Not even a list refresh may appear here: a file that is present is shown without any
        // request. The entry is marked read all the same, as the next check shows.
        QVERIFY(m_requests->requests.isEmpty());
        QVERIFY(!m_store->entryWithId(KVListKind::Voicemail, QStringLiteral("v1"))->unread);
    }

    // Show: file URL from the server, downloaded into the list's folder under the generated name;
    // a failing download is tried again after a growing delay.
    void downloadFailsTwiceThenSucceeds()
    {
        CannedHttpServer http;
        // Used up in order, one for each HTTP request: two failures, then the document, which
        // makes the three requests counted below.
        http.answers = { { 503, "busy" }, { 503, "busy" }, { 200, "%PDF-1.4 document" } };
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        queue.setRetryDelay(20);
        QSignalSpy ready(&queue, &KVServerOperationQueue::fileReady);
        queue.showEntries({ QStringLiteral("f1") });
        QTRY_COMPARE(sent(), QStringList { "fetchFileUrl f1" });
        QCOMPARE(m_requests->requests.last().args.at(0).toInt(), int(KVServerList::Fax));
        // The URL is answered only once although the download runs three times, so a retry after a
        // failed download uses the URL it already has and does not ask the server for a new one.
        answerLast(KVAnswer::success(QStringLiteral("http://internal.host:%1/files/f1.pdf").arg(http.port())));
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(http.requests, 3);
        const QString path = ready.first().at(1).toString();
        QCOMPARE(QFileInfo(path).dir().absolutePath(), QDir(controller.listFolder()).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 document"));
        QCOMPARE(QDir(controller.listFolder()).entryList(QDir::Files).size(), 1); // no temporary file left
        QVERIFY(!m_store->entryWithId(KVListKind::Fax, QStringLiteral("f1"))->unread);
        // One line for each of the two 503 answers; the successful third attempt adds none.
        QCOMPARE(m_log.count(QStringLiteral("error loading")), 2);
    }

    // A head that keeps failing is dropped with a message; the operation behind it runs.
    void failingHeadIsDropped_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::newRow("download error") << QByteArray("503");
        QTest::newRow("credentials asked for") << QByteArray("401");
        QTest::newRow("larger than allowed") << QByteArray("large");
        QTest::newRow("file URL fault") << QByteArray("fault");
        QTest::newRow("unusable URL") << QByteArray("bad-url");
        QTest::newRow("file URL not sent") << QByteArray("not-sent");
        QTest::newRow("file URL not answered") << QByteArray("no-answer");
    }

    void failingHeadIsDropped()
    {
        QFETCH(QByteArray, failure);
        CannedHttpServer http;
        // The 64-byte body suits two purposes: it exceeds the limit of 10 bytes set for the row
        // named large and stays well below the 1000 bytes set for the others. Rows that fail
        // before a download never get to this answer.
        http.answers = { { failure == "503" ? 503 : (failure == "401" ? 401 : 200), QByteArray(64, 'x') } };
        addEntry(KVListKind::Voicemail, QStringLiteral("v1"));
        addEntry(KVListKind::Voicemail, QStringLiteral("v2"));
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_requests.get());
        KVServerOperationQueue queue(&controller);
        queue.setRetryDelay(5);
        queue.setMaximumDownloadBytes(failure == "large" ? 10 : 1000);
        QSignalSpy dropped(&queue, &KVServerOperationQueue::operationDropped);
        queue.showEntries({ QStringLiteral("v1") });
        queue.deleteEntries({ QStringLiteral("v2") });
        const bool urlFails
            = failure == "fault" || failure == "bad-url" || failure == "not-sent" || failure == "no-answer";
        // If the URL itself fails, the queue asks for it again on each attempt, so the loop must
        // answer MaximumAttempts times. If the download fails, one URL answer is enough, because
        // the further attempts are HTTP requests.
        for (int attempt = 0; attempt < (urlFails ? int(KVServerOperationQueue::MaximumAttempts) : 1); ++attempt) {
            // An exact count: the delete of v2 would raise it too early if the queue went past the
            // failing head before its attempts were used up.
            QTRY_COMPARE(sentCount(), attempt + 1);
            QCOMPARE(sent().last(), QStringLiteral("fetchFileUrl v1"));
            // Unlike a refused delete, a fault on the file URL does not end the operation at once;
            // it uses up one attempt like the other failures.
            if (failure == "fault")
                answerLast(fault(17));
            else if (failure == "bad-url")
                answerLast(KVAnswer::success(QStringLiteral("ftp://x/download/v1")));
            else if (failure == "not-sent")
                answerLast(KVAnswer::failure(QStringLiteral("The request could not be sent.")));
            else if (failure == "no-answer")
                answerLast(KVAnswer::failure(QStringLiteral("The phone system did not answer.")));
            else
                answerLast(KVAnswer::success(QStringLiteral("http://h:%1/files/v1.wav").arg(http.port())));
        }
        // Waits, because after the last URL answer the download attempts and the delays between
        // them may still be running.
        QTRY_COMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().at(0).toString(), QStringLiteral("v1"));
        if (failure == "503" || failure == "large")
            QCOMPARE(http.requests, int(KVServerOperationQueue::MaximumAttempts));
        // The text is searched for exactly as the queue logs it, spelling included, so both places
        // have to change together.
        if (failure == "401")
            QVERIFY(m_log.count(QStringLiteral("Authentication Challenge cancled")) > 0);
        QTRY_COMPARE(sent().last(), QStringLiteral("deleteListEntry v2"));
        QVERIFY(QDir(controller.listFolder()).entryList(QDir::Files).isEmpty()); // nothing half-written
    }

    // Files for a drag: fetched into the list's folder behind whatever runs, without marking
    // the entries read; a file that is here or already on its way is not asked for again.
    void fetchEntriesForDrag()
    {
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        addEntry(KVListKind::Fax, QStringLiteral("f2"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_requests.get());
        // The file stays empty; for localFile() and fetchEntries() it is enough that it exists
        // under the name stored in the entry.
        QFile present(controller.listFolder() + QStringLiteral("/here.pdf"));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.close();
        addEntry(KVListKind::Fax, QStringLiteral("f3"), QStringLiteral("here.pdf"));
        KVServerOperationQueue queue(&controller);
        // Occupies the head of the queue, so that the fetch of f1 remains behind it and can be
        // inspected before it starts.
        queue.deleteEntries({ QStringLiteral("f2") });
        QCOMPARE(queue.localFile(QStringLiteral("f3")), present.fileName());
        QCOMPARE(queue.localFile(QStringLiteral("f1")), QString());
        // Returns only the ids newly queued: f3 is left out because its file is here. The second
        // call returns nothing, since f1 is already in the queue.
        QCOMPARE(queue.fetchEntries({ QStringLiteral("f1"), QStringLiteral("f3") }), QStringList { "f1" });
        QCOMPARE(queue.fetchEntries({ QStringLiteral("f1") }), QStringList());
        // The delete of f2 and a single fetch of f1; neither f3 nor the repeated request for f1
        // added an operation.
        QCOMPARE(queue.operations().size(), 2);
        const KVServerOperation op = queue.operations().last();
        QCOMPARE(op.reason, uint(KVServerOperation::NoReason));
        QVERIFY(!op.marksEntryRead);
        // The entry has its file name as soon as the fetch is queued, before anything is
        // downloaded, and the destination is that name inside the list's folder. A drag can
        // therefore know the path in advance.
        const QString name = m_store->entryWithId(KVListKind::Fax, QStringLiteral("f1"))->fileName;
        QCOMPARE(op.destination, QDir(controller.listFolder()).filePath(name));
        QTRY_COMPARE(sent(), QStringList { "deleteListEntry f2" });
        answerLast(KVAnswer::success(1));
        QTRY_COMPARE(sent().last(), QStringLiteral("fetchFileUrl f1"));
        // Checked while the URL request for f1 is still open; marksEntryRead above covers what
        // happens once the file has arrived.
        QVERIFY(m_store->entryWithId(KVListKind::Fax, QStringLiteral("f1"))->unread);
    }
};

// The moc include has to follow because a class with Q_OBJECT is declared in this source file and
// not in a header.
ORVANTI_TEST_GUILESS_MAIN(test_serveroperations, TestServerOperations)
#include "tst_serveroperations.moc"
