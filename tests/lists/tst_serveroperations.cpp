#include "KVListController.h"
#include "KVListStore.h"
#include "KVServerOperationQueue.h"
#include "ListTestManager.h"
#include "ListTestSupport.h"
#include "Paths.h"
#include "RYPVocabulary.h"
#include "Settings.h"

#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {
const QDateTime T0 = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// Answers each GET with the next canned status and body (the last one repeats); counts requests.
class CannedHttpServer : public QObject {
public:
    struct Answer {
        int status;
        QByteArray body;
    };
    QList<Answer> answers;
    int requests = 0;

    CannedHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("done").toBool())
                        return;
                    socket->setProperty("done", true);
                    const Answer a = answers.value(qMin(requests, answers.size() - 1));
                    ++requests;
                    socket->write("HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n"
                        + (a.status == 401 ? QByteArray("WWW-Authenticate: Basic realm=\"files\"\r\n") : QByteArray())
                        + "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n"
                        + a.body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};
} // namespace

class TestServerOperations : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    ListLogCapture m_log;
    std::unique_ptr<ListTestManager> m_manager;
    std::unique_ptr<KVListStore> m_store;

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

    QStringList sent() const
    {
        QStringList out;
        for (const ListTestManager::Request &r : m_manager->requests)
            out << r.operation + QLatin1Char(' ') + r.args.value(0).toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        Settings::client().registerDefaults({ { QStringLiteral("RequestLimit"), 25 },
            { QStringLiteral("StorePeriod"), 3 }, { QStringLiteral("ServerName"), QStringLiteral("127.0.0.1") } });
    }

    void init()
    {
        m_manager = std::make_unique<ListTestManager>();
        m_store = std::make_unique<KVListStore>();
        m_store->open(QString());
        QDir(Paths::applicationSupportFolder()).removeRecursively();
    }

    void cleanup()
    {
        m_store.reset();
        m_manager.reset();
    }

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
        QTest::newRow("slashes and dots stay inside") << vm << "OLD"
                                                      << "../../etc"
                                                      << ""
                                                      << "../x/.."
                                                      << "VoiceMail_.._.._etc_05.03.2011 14.07_.._x_...wav";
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
        e.time = QDateTime(QDate(2011, 3, 5), QTime(14, 7), Qt::LocalTime).toUTC();
        const QString name = KVServerOperationQueue::generatedFileName(e);
        QTEST(name, "expected");
        QVERIFY(!name.contains(QLatin1Char('/')));
    }

    void fileUrlRewrite_data()
    {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host replaced, path from /download") << "https://internal.example:8443/app/v2/download/77?t=abc"
                                                            << "pbx.example"
                                                            << "https://pbx.example/download/77?t=abc";
        QTest::newRow("first /download counts") << "http://a/x/download/y/download"
                                                << "pbx"
                                                << "http://pbx/download/y/download";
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
        KVListController controller(KVListKind::Call, m_store.get(), m_manager.get());
        KVServerOperationQueue queue(&controller);
        queue.deleteEntries({ "c1", "c2", "c3" });
        QCOMPARE(m_store->entriesWhere(KVListKind::Call, QString(), {}).size(), 1);
        QCOMPARE(queue.operations().size(), 3);
        QTRY_COMPARE(sent(), QStringList { "deleteCallListEntry c1" });
        QTest::qWait(50); // the head stays at the head until its answer
        QCOMPARE(m_manager->requests.size(), 1);
        QCOMPARE(m_manager->requests.last().delegate.data(), &queue);
        queue.rypServerCallListReceivedDeleteCallListEntry(nullptr, true, QVariant());
        QTRY_COMPARE(sent(), QStringList({ "deleteCallListEntry c1", "deleteCallListEntry c2" }));
        // A fault is reported and does not stall the rest.
        QSignalSpy transmission(&queue, &KVServerOperationQueue::transmissionError);
        queue.rypServerCallListReceivedDeleteCallListEntry(nullptr, QVariant(), QStringLiteral("no such entry"));
        QCOMPARE(transmission.count(), 1);
        QTRY_COMPARE(m_manager->requests.size(), 3);
        QSignalSpy emptied(&queue, &KVServerOperationQueue::queueEmptied);
        queue.rypServerCallListReceivedDeleteCallListEntry(nullptr, true, QVariant());
        QCOMPARE(emptied.count(), 1);
        QVERIFY(queue.isEmpty());
    }

    // Not logged in: the queue waits for the next login instead of trying again and again.
    void unsentRequestPausesUntilLogin()
    {
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_manager.get());
        KVServerOperationQueue queue(&controller);
        m_manager->setConnectionState(0);
        queue.deleteEntries({ QStringLiteral("f1") });
        QTRY_VERIFY(queue.isPaused());
        QCOMPARE(m_log.count(QStringLiteral("Fax delete fehlgeschlagen")), 1);
        QTest::qWait(100);
        QCOMPARE(m_log.count(QStringLiteral("Fax delete fehlgeschlagen")), 1);
        m_manager->setConnectionState(2);
        // The login also refreshes the list; the delete goes out once.
        QTRY_COMPARE(sent().filter(QStringLiteral("delete")), QStringList { "deleteFaxListEntry f1" });
        QVERIFY(!queue.isPaused());
    }

    void showExistingFileWithoutServer()
    {
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_manager.get());
        const QString folder = controller.listFolder();
        QFile file(folder + QStringLiteral("/known.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        addEntry(KVListKind::Voicemail, QStringLiteral("v1"), QStringLiteral("known.wav"));
        KVServerOperationQueue queue(&controller);
        QSignalSpy ready(&queue, &KVServerOperationQueue::fileReady);
        queue.showEntries({ QStringLiteral("v1") });
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(ready.first().at(1).toString(), folder + QStringLiteral("/known.wav"));
        QCOMPARE(ready.first().at(2).toUInt(), uint(KVServerOperation::Show));
        QVERIFY(m_manager->requests.isEmpty());
        QVERIFY(!m_store->entryWithId(KVListKind::Voicemail, QStringLiteral("v1"))->unread);
    }

    // Show: file URL from the server, downloaded into the list's folder under the generated name;
    // a failing download is tried again after a growing delay.
    void downloadFailsTwiceThenSucceeds()
    {
        CannedHttpServer http;
        http.answers = { { 503, "busy" }, { 503, "busy" }, { 200, "%PDF-1.4 document" } };
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_manager.get());
        KVServerOperationQueue queue(&controller);
        queue.setRetryDelay(20);
        QSignalSpy ready(&queue, &KVServerOperationQueue::fileReady);
        queue.showEntries({ QStringLiteral("f1") });
        QTRY_COMPARE(sent(), QStringList { "getFaxFileUrl f1" });
        queue.rypServerFaxListReceivedGetFaxFileUrl(
            nullptr, QStringLiteral("http://internal.host:%1/files/f1.pdf").arg(http.port()), QVariant());
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(http.requests, 3);
        const QString path = ready.first().at(1).toString();
        QCOMPARE(QFileInfo(path).dir().absolutePath(), QDir(controller.listFolder()).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 document"));
        QCOMPARE(QDir(controller.listFolder()).entryList(QDir::Files).size(), 1); // no temporary file left
        QVERIFY(!m_store->entryWithId(KVListKind::Fax, QStringLiteral("f1"))->unread);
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
    }

    void failingHeadIsDropped()
    {
        QFETCH(QByteArray, failure);
        CannedHttpServer http;
        http.answers = { { failure == "503" ? 503 : (failure == "401" ? 401 : 200), QByteArray(64, 'x') } };
        addEntry(KVListKind::Voicemail, QStringLiteral("v1"));
        addEntry(KVListKind::Voicemail, QStringLiteral("v2"));
        KVListController controller(KVListKind::Voicemail, m_store.get(), m_manager.get());
        KVServerOperationQueue queue(&controller);
        queue.setRetryDelay(5);
        queue.setMaximumDownloadBytes(failure == "large" ? 10 : 1000);
        QSignalSpy dropped(&queue, &KVServerOperationQueue::operationDropped);
        queue.showEntries({ QStringLiteral("v1") });
        queue.deleteEntries({ QStringLiteral("v2") });
        const bool urlFails = failure == "fault" || failure == "bad-url";
        for (int attempt = 0; attempt < (urlFails ? int(KVServerOperationQueue::MaximumAttempts) : 1); ++attempt) {
            QTRY_COMPARE(m_manager->requests.size(), attempt + 1);
            QCOMPARE(sent().last(), QStringLiteral("getVoicemailFileUrl v1"));
            if (failure == "fault")
                queue.rypServerVoicemailListReceivedGetVoicemailFileUrl(nullptr, QVariant(), 17);
            else if (failure == "bad-url")
                queue.rypServerVoicemailListReceivedGetVoicemailFileUrl(
                    nullptr, QStringLiteral("ftp://x/download/v1"), QVariant());
            else
                queue.rypServerVoicemailListReceivedGetVoicemailFileUrl(
                    nullptr, QStringLiteral("http://h:%1/files/v1.wav").arg(http.port()), QVariant());
        }
        QTRY_COMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().at(0).toString(), QStringLiteral("v1"));
        if (failure == "503" || failure == "large")
            QCOMPARE(http.requests, int(KVServerOperationQueue::MaximumAttempts));
        if (failure == "401")
            QVERIFY(m_log.count(QStringLiteral("Authentication Challenge cancled")) > 0);
        QTRY_COMPARE(sent().last(), QStringLiteral("deleteVoicemailListEntry v2"));
        QVERIFY(QDir(controller.listFolder()).entryList(QDir::Files).isEmpty()); // nothing half-written
    }

    void dragRefusedWhileBusy()
    {
        addEntry(KVListKind::Fax, QStringLiteral("f1"));
        addEntry(KVListKind::Fax, QStringLiteral("f2"));
        KVListController controller(KVListKind::Fax, m_store.get(), m_manager.get());
        KVServerOperationQueue queue(&controller);
        queue.deleteEntries({ QStringLiteral("f2") });
        QVERIFY(queue.dragEntries({ QStringLiteral("f1") }, m_dir.path()).isEmpty());
        QTRY_VERIFY(!m_manager->requests.isEmpty());
        queue.rypServerFaxListReceivedDeleteFaxListEntry(nullptr, true, QVariant());
        QVERIFY(queue.isEmpty());
        const QStringList names = queue.dragEntries({ QStringLiteral("f1") }, m_dir.path());
        QCOMPARE(names.size(), 1);
        QCOMPARE(queue.operations().first().destination, m_dir.path() + QLatin1Char('/') + names.first());
        QCOMPARE(queue.operations().first().reason, uint(KVServerOperation::Save));
    }
};

QTEST_GUILESS_MAIN(TestServerOperations)
#include "tst_serveroperations.moc"
