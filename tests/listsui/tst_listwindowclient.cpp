// The list window in the client as it runs: the client's application object (as the program
// makes it) logs in at the simulator through the real agent; the status menu opens the window,
// which shows, plays, saves and deletes what the simulator holds.
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "ClientApp.h"
#include "Connection.h"
#include "ConnectionManager.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "KVListWindowController.h"
#include "KVPreviewWindow.h"
#include "KVServerOperationQueue.h"
#include "KVStatusMenu.h"
#include "KVViewController.h"
#include "Settings.h"
#include "TestCase.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTranslator>

// Qt Test runs the slots in the order they are declared, and they share one simulator, one client
// and the two ids made in initTestCase. Showing, saving and dragging need these entries to exist,
// so the slot that deletes the voicemail stands last.
class TestListWindowClient : public QObject {
    Q_OBJECT
public:
    // The session is borrowed, not owned. It must outlive this object, because cleanupTestCase
    // still calls it; runListsuiClientTests declares it before the test for that order of
    // destruction.
    explicit TestListWindowClient(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    SimProcess m_sim;
    TestKeyring m_keyring;
    QTemporaryDir m_saveDir;
    std::unique_ptr<ClientApp> m_client;
    QString m_voicemailId;
    QString m_faxId;

    // Before the window has been opened this may be null, and view() dereferences it unchecked. So
    // view() is for the slots that run after statusMenuOpensWindow, which verifies the pointer.
    KVListWindowController *window() { return m_client->listWindowController(); }
    KVViewController *view(KVListKind kind) { return window()->viewController(kind); }

    // Gives the id from the simulator's answer, or an empty string when the answer carries none.
    // The caller has to check, as initTestCase does, because an empty id would only show up later
    // as a row that is not found.
    QString addToSimulator(const char *cmd)
    {
        const QJsonObject answer = m_sim.control({ { QStringLiteral("cmd"), QLatin1String(cmd) },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) }, { QStringLiteral("from"), "+4930777" } });
        return answer.value(QStringLiteral("id")).toString();
    }

    // Walks the dump as users, then the user, then the named list. A missing key at any level
    // turns into an empty object or array, so a wrong list name gives an empty result and no
    // error.
    QStringList serverIds(const char *list)
    {
        const QJsonArray entries = m_sim
                                       .control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
                                           { QStringLiteral("user"), QLatin1String(SimProcess::User) } })
                                       .value(QStringLiteral("users"))
                                       .toObject()
                                       .value(QLatin1String(SimProcess::User))
                                       .toObject()
                                       .value(QLatin1String(list))
                                       .toArray();
        QStringList ids;
        for (const QJsonValue &v : entries)
            ids << v.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    // The model is reloaded first so that the row number belongs to the present content; a number
    // kept from before could point at another entry after a refresh. The flags replace the earlier
    // selection and take in the whole row. False means that the id has no row.
    bool selectEntry(KVListKind kind, const QString &id)
    {
        KVViewController *v = view(kind);
        v->model()->reload();
        const int row = v->model()->rowOfId(id);
        if (row < 0)
            return false;
        v->tableView()->selectionModel()->select(
            v->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the client exists, since child processes inherit the environment as it is
        // when they start. The 8000 ms value lies below the two of 10000 ms.
        qputenv("ORVANTI_AGENT_RESPONSE_TIMEOUT_MS", "8000");
        qputenv("ORVANTI_AGENT_IPC_TIMEOUT_MS", "10000");
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        // A failed check in initTestCase ends the whole run, so a missing program is reported here
        // by name and not as a login that times out after 30 seconds.
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        QVERIFY(m_sim.start(m_session->folder()));
        QVERIFY(m_keyring.start());
        // The password has to be in the keyring before the client starts, because the login runs
        // without anyone to type it in.
        QCOMPARE(TestKeyring::storePassword(QLatin1String(SimProcess::User), QLatin1String(SimProcess::Password)),
            QKeychain::NoError);
        // Written before ClientApp is constructed, so that its start finds them. The port is known
        // only once the simulator runs, which is why m_sim.start comes earlier.
        Settings &s = Settings::client();
        s.setValue(QStringLiteral("UserName"), QLatin1String(SimProcess::User));
        s.setValue(QStringLiteral("ServerName"), QStringLiteral("localhost"));
        s.setValue(QStringLiteral("ServerPort"), m_sim.xmppPort());
        s.setValue(QStringLiteral("AutoLogin"), true);
        s.setValue(QStringLiteral("SplashScreen"), false);
        m_voicemailId = addToSimulator("voicemail");
        m_faxId = addToSimulator("fax");
        QVERIFY(!m_voicemailId.isEmpty() && !m_faxId.isEmpty());

        m_client = std::make_unique<ClientApp>();
        m_client->applicationDidFinishLaunching();
        // The pointer is tested first, so while there is no connection manager yet the condition
        // is just false and the wait goes on.
        WAIT_VERIFY(m_client->connectionManager()
                && m_client->connectionManager()->connectionState() == ConnectionManager::KVConnectionConnected,
            30000);
    }

    void cleanupTestCase()
    {
        // The client goes before the agents are killed, so it is not left running without the
        // agent it talks to.
        m_client.reset();
        m_session->killAgents();
    }

    // The status menu's item opens the window, filled from the store, and the login's refresh
    // brings what the simulator holds.
    void statusMenuOpensWindow()
    {
        QAction *item = m_client->statusMenu()->item(KVStatusMenu::MNListWindowMenuTag);
        QVERIFY(item->isVisible());
        item->trigger();
        QVERIFY(window());
        QVERIFY(window()->window()->isVisible());
        window()->toolbarAction(KVViewController::Refresh)->trigger();
        window()->fireRefresh();
        // The refresh is answered asynchronously, and the two lists need not fill together, so
        // each id gets a wait of its own.
        WAIT_VERIFY(view(KVListKind::Voicemail)->model()->rowOfId(m_voicemailId) >= 0, 15000);
        WAIT_VERIFY(view(KVListKind::Fax)->model()->rowOfId(m_faxId) >= 0, 15000);
    }

    // Showing a voicemail downloads its recording and hands the WAV to the player.
    void showVoicemail()
    {
        // The toolbar belongs to the window and not to one list, so the list is chosen first; Show
        // then acts on the row selected there.
        QVERIFY(window()->selectSourceListItem(QStringLiteral("VoiceMailList")));
        QVERIFY(selectEntry(KVListKind::Voicemail, m_voicemailId));
        QVERIFY(window()->toolbarAction(KVViewController::Show)->isEnabled());
        window()->toolbarAction(KVViewController::Show)->trigger();
        KVViewController *vm = view(KVListKind::Voicemail);
        WAIT_VERIFY(vm->isPreviewOpen(), 20000);
        const QString path = vm->previewWindow()->currentPath();
        QVERIFY(path.endsWith(QLatin1String(".wav")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A WAV file starts with the four bytes RIFF, so an error text or an empty file saved
        // under a .wav name fails here.
        QVERIFY(file.read(4) == "RIFF");
        // Played here when a media back end exists, else handed to the default application.
        if (vm->previewWindow()->page() == KVPreviewWindow::Page::Audio)
            QCOMPARE(qobject_cast<QMediaPlayer *>(vm->previewWindow()->player())->media().request().url(),
                QUrl::fromLocalFile(path));
        else
            QCOMPARE(vm->previewWindow()->page(), KVPreviewWindow::Page::Unreadable);
    }

    // Showing a fax: QtPdf reads the simulator's document with its page count.
    void showFax()
    {
        QVERIFY(window()->selectSourceListItem(QStringLiteral("FaxNewList")));
        // The preview opened by showVoicemail must be gone once another list is chosen.
        QVERIFY(!view(KVListKind::Voicemail)->isPreviewOpen());
        QVERIFY(selectEntry(KVListKind::Fax, m_faxId));
        window()->toolbarAction(KVViewController::Show)->trigger();
        KVViewController *faxes = view(KVListKind::Fax);
        WAIT_VERIFY(faxes->isPreviewOpen(), 20000);
        QCOMPARE(faxes->previewWindow()->page(), KVPreviewWindow::Page::Document);
        QFile file(faxes->previewWindow()->currentPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        // Pages counted in the file itself: "/Type /Page" objects, not the "/Pages" tree.
        const int pages = pdf.count("/Type /Page") - pdf.count("/Type /Pages");
        // In a file that compresses its objects or spaces them differently both counts are 0. This
        // check stops such a file from passing with a page count of 0. With two pages and one tree
        // node the sum is 3 - 1 = 2.
        QVERIFY(pages >= 1);
        QCOMPARE(faxes->previewWindow()->pageCount(), pages);
    }

    // Saving to a folder the user chose.
    void saveFax()
    {
        QVERIFY(m_saveDir.isValid());
        KVViewController *faxes = view(KVListKind::Fax);
        // Answers in place of a file dialog: the proposed path is cut to its file name and moved
        // into the temporary folder. The lambda holds this, and the view that keeps it goes with
        // the client in cleanupTestCase, before the test object does.
        faxes->setSavePathProvider(
            [this](const QString &proposed) { return m_saveDir.filePath(QFileInfo(proposed).fileName()); });
        QVERIFY(selectEntry(KVListKind::Fax, m_faxId));
        window()->toolbarAction(KVViewController::Save)->trigger();
        WAIT_VERIFY(QDir(m_saveDir.path()).entryList(QDir::Files).size() == 1, 20000);
        const QString name = QDir(m_saveDir.path()).entryList(QDir::Files).first();
        QVERIFY(name.startsWith(QLatin1String("Fax_R_")) && name.endsWith(QLatin1String(".pdf")));
        QFile saved(m_saveDir.filePath(name));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().startsWith("%PDF-"));
        // The message may follow the file's appearance, so it is waited for separately.
        WAIT_VERIFY(faxes->message().contains(name), 5000);
    }

    // Dragging a row out: a file not here yet is fetched with its progress shown (the drag
    // does not wait for it), and the drag after that carries it.
    void dragFax()
    {
        KVViewController *faxes = view(KVListKind::Fax);
        QVERIFY(selectEntry(KVListKind::Fax, m_faxId));
        const int row = faxes->model()->rowOfId(m_faxId);
        // The caller owns the returned data. Null means that the file is still being fetched; the
        // status text is then set and becomes empty when the fetch ends. Both ways are accepted,
        // since an earlier slot may already have brought the file here.
        std::unique_ptr<QMimeData> data(faxes->dragData({ row }));
        if (!data) {
            QVERIFY(!faxes->operationStatus().isEmpty());
            WAIT_VERIFY(faxes->operationStatus().isEmpty(), 20000);
            data.reset(faxes->dragData({ row }));
        }
        QVERIFY(data);
        QCOMPARE(data->urls().size(), 1);
        QFile file(data->urls().first().toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF-"));
    }

    // A recording the server keeps failing to deliver: the window says so and the row stays.
    void downloadKeepsFailing()
    {
        // A new entry, because the recording of m_voicemailId was already downloaded by
        // showVoicemail and deleteVoicemail still needs that one.
        const QString id = addToSimulator("voicemail");
        QVERIFY(window()->selectSourceListItem(QStringLiteral("VoiceMailList")));
        KVViewController *vm = view(KVListKind::Voicemail);
        vm->onRefresh();
        WAIT_VERIFY(vm->model()->rowOfId(id) >= 0, 15000);
        // With a short delay between the attempts the queue gives up well within the wait below.
        // The failure count of 100 is there to outlast the attempts.
        vm->queue()->setRetryDelay(20);
        QVERIFY(m_sim
                    .control({ { QStringLiteral("cmd"), QStringLiteral("fail-download") },
                        { QStringLiteral("count"), 100 } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        vm->closePreview();
        // An old message would satisfy the wait for a non-empty one at once, and an old preview
        // would spoil the check that none opens.
        vm->showMessage(QString());
        QVERIFY(selectEntry(KVListKind::Voicemail, id));
        window()->toolbarAction(KVViewController::Show)->trigger();
        WAIT_VERIFY(!vm->message().isEmpty(), 20000);
        QVERIFY(vm->message().contains(id));
        QCOMPARE(window()->messageLabel()->text(), vm->message());
        QVERIFY(!vm->isPreviewOpen());
        // Reloading shows that the row is still in the store and is not just a leftover in the
        // model.
        vm->model()->reload();
        QVERIFY(vm->model()->rowOfId(id) >= 0);
        // The simulator is shared with the slots that follow, so the remaining failures are
        // cancelled here.
        QVERIFY(
            m_sim
                .control({ { QStringLiteral("cmd"), QStringLiteral("fail-download") }, { QStringLiteral("count"), 0 } })
                .value(QStringLiteral("ok"))
                .toBool());
    }

    // Deleting the voicemail: gone from the window at once, then from the phone system.
    void deleteVoicemail()
    {
        QVERIFY(window()->selectSourceListItem(QStringLiteral("VoiceMailList")));
        QVERIFY(serverIds("voicemails").contains(m_voicemailId));
        QVERIFY(selectEntry(KVListKind::Voicemail, m_voicemailId));
        window()->toolbarAction(KVViewController::DeleteSelection)->trigger();
        // No wait stands between the trigger and this check: the row must already be missing from
        // the store, whatever the server has done so far. The server's list and the queue are then
        // polled, as their work ends later.
        view(KVListKind::Voicemail)->model()->reload();
        QCOMPARE(view(KVListKind::Voicemail)->model()->rowOfId(m_voicemailId), -1);
        WAIT_VERIFY(!serverIds("voicemails").contains(m_voicemailId), 20000);
        WAIT_VERIFY(view(KVListKind::Voicemail)->queue()->isEmpty(), 5000);
    }
};

// The application object comes first because widgets and translators need it. The locals are
// destroyed in reverse order, so the test goes before the session and the application last.
static int runListsuiClientTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Windows open and close during the slots; closing the last one must not end the event loop
    // that the waits depend on.
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's own texts, as it loads them.
    QTranslator english;
    if (!english.load(QStringLiteral(":/translations/orvanti_en.qm")))
        qFatal("the client's English texts are missing");
    QApplication::installTranslator(&english);
    AgentTestSession session;
    if (!session.busOk()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    TestListWindowClient test(&session);
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_listsui_client, runListsuiClientTests)

#include "tst_listwindowclient.moc"
