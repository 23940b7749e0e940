/*
 * Runs the redirect window end to end: clicks and keys on its widgets travel through a logged-in
 * client and the agent to a simulated phone system, and the tests then ask that simulator what it
 * stored. Simulator, client and window are built once in initTestCase and shared by the slots,
 * which Qt Test runs in the order they are declared. So applyChanges hands its stored rules and
 * its open window on to failedSave, and connectionLost has to stay last because it destroys the
 * simulator. Answers arrive asynchronously, so results are polled up to a time limit.
 */
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "Connection.h"
#include "KVRadioTextCell.h"
#include "KVRedirectFilterModel.h"
#include "KVRedirectTableModel.h"
#include "KVRedirectWindowController.h"
#include "KVRedirection.h"
#include "RYVAgentBridge.h"
#include "TestCase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTranslator>

namespace {
const QString CalledNumber = QStringLiteral("+4930555010");
const QString SetMethod = QStringLiteral("ryp.v21.server.communication.redirect.setRedirectSettings");
constexpr int AnswerMs = 10000;
} // namespace

// The redirect window against the real agent and the simulator, as the status menu opens it.
class TestRedirectSession : public QObject {
    Q_OBJECT
public:
    explicit TestRedirectSession(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    // Not owned: the session object lives in runRedirectSessionTests and outlives the test.
    AgentTestSession *m_session;
    std::unique_ptr<SimProcess> m_sim = std::make_unique<SimProcess>();
    ClientSessionFixture m_client;
    // Declared last, so member destruction takes the window down before the client whose session
    // it was built on, the same order cleanupTestCase uses.
    std::unique_ptr<KVRedirectWindowController> m_controller;

    QTableView *table() { return m_controller->tableView(); }

    // The simulator's stored rule of the test user's number.
    QJsonObject storedRule(const QString &type)
    {
        // Asks the simulator for a new dump on every call, so the result is what the phone system
        // holds now and not what the window believes. A rule is found by type and called number
        // together. When none matches, the empty object makes later reads give an empty string, 0
        // or false.
        const QJsonObject dump = m_sim->control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) } });
        const QJsonArray rules = dump.value(QStringLiteral("users"))
                                     .toObject()
                                     .value(QLatin1String(SimProcess::User))
                                     .toObject()
                                     .value(QStringLiteral("redirects"))
                                     .toArray();
        for (const QJsonValue &rule : rules) {
            const QJsonObject r = rule.toObject();
            if (r.value(QStringLiteral("type")).toString() == type
                && r.value(QStringLiteral("calledNumber")).toString() == CalledNumber)
                return r;
        }
        return {};
    }

    // With one number the filter leaves one row per condition, so row 0 is the rule under test. No
    // row, or more than one, gives an invalid index instead of a guess.
    QModelIndex cell(int column)
    {
        return table()->model()->rowCount() == 1 ? table()->model()->index(0, column) : QModelIndex();
    }
    KVRedirection *shownRule()
    {
        // Row 0 of the filtered view need not be row 0 of the rule list, which holds the rules of
        // three conditions, so the index is mapped back before the list is asked.
        const QModelIndex source = m_controller->arrayController()->mapToSource(cell(0));
        return m_controller->redirectList()->ruleAt(source.row());
    }
    void click(const QModelIndex &index, int x)
    {
        // visualRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the table itself. x counts from the cell's left edge and decides which part of the cell
        // is hit.
        const QRect rect = table()->visualRect(index);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + x, rect.center().y()));
    }
    void choose(QAbstractButton *condition)
    {
        QTest::mouseClick(condition, Qt::LeftButton);
        QCOMPARE(table()->model()->rowCount(), 1); // one number: one rule per condition
    }
    void pick(const QModelIndex &index, const QString &item)
    {
        // Clicking 20 pixels past the radio area opens the cell's combo box. setCurrentIndex does
        // not emit activated, which Qt keeps for a choice made by the user, so the signal is
        // emitted by hand to make the pick count. findText gives -1 for a missing entry, which the
        // check stops before it is used as an index.
        click(index, KVRadioTextCell::RadioAreaWidth + 20);
        auto *menu = qobject_cast<QComboBox *>(table()->indexWidget(index));
        QVERIFY(menu);
        const int at = menu->findText(item);
        QVERIFY(at >= 0);
        menu->setCurrentIndex(at);
        Q_EMIT menu->activated(at);
    }
    // One number with three conditions makes three rules. A status text still showing counts as
    // not loaded, so an error message cannot pass for an answer.
    bool loaded() { return m_controller->redirectList()->rowCount() == 3 && !m_controller->statusLabel()->isVisible(); }

private Q_SLOTS:
    void initTestCase()
    {
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        // The order is fixed: the client logs in to the simulator's port, and the window is built
        // on the client's session.
        QVERIFY(m_sim->start(m_session->folder()));
        // The client's own connection manager, logged in from the keyring.
        QVERIFY(m_client.start(QStringLiteral("localhost"), m_sim->xmppPort(), QLatin1String(SimProcess::User),
            QLatin1String(SimProcess::Password)));
        m_controller = std::make_unique<KVRedirectWindowController>(m_client.session());
    }

    void cleanupTestCase()
    {
        // The window goes first because it works on the session that is shut down next; the agents
        // are stopped last.
        m_controller.reset();
        m_client.session()->shutdown();
        m_session->killAgents();
    }

    // Busy to the second box, time-out to 45 and a phone number; apply; the phone system has it.
    void applyChanges()
    {
        m_controller->showAndRefresh();
        WAIT_VERIFY(loaded(), AnswerMs);
        // The starting point matters: the box is MB-demo-1 before the change, so finding MB-demo-2
        // afterwards shows that the save arrived.
        QCOMPARE(storedRule(QStringLiteral("BUSY")).value(QStringLiteral("destination")).toString(),
            QStringLiteral("MB-demo-1"));

        choose(m_controller->busyButton());
        pick(cell(KVRedirectTableModel::VoiceboxNameColumn), QStringLiteral("Team"));
        QVERIFY(shownRule()->mailboxDestinationEnabled());

        // The busy edit stays pending while another condition is chosen; the single apply below
        // has to send both rules.
        choose(m_controller->timeoutButton());
        pick(cell(KVRedirectTableModel::TimeoutColumn), QStringLiteral("45"));
        const QModelIndex number = cell(KVRedirectTableModel::RedirectDestinationColumn);
        click(number, KVRadioTextCell::RadioAreaWidth + 20);
        auto *editor = qobject_cast<QLineEdit *>(table()->indexWidget(number));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("+4930777123"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Return may hand the text over through the event loop, so the rule is polled instead of
        // being read right after the key.
        WAIT_COMPARE(shownRule()->phoneDestinationText(), QStringLiteral("+4930777123"), AnswerMs);

        QTest::mouseClick(m_controller->applyButton(), Qt::LeftButton);
        // Applying reads the rules back; the window stays open with nothing left to send.
        WAIT_VERIFY(
            loaded() && !m_controller->redirectList()->hasChangedRules() && m_controller->saveButton()->isEnabled(),
            AnswerMs);
        QVERIFY(m_controller->window()->isVisible());

        const QJsonObject busy = storedRule(QStringLiteral("BUSY"));
        QCOMPARE(busy.value(QStringLiteral("destinationType")).toString(), QStringLiteral("VOICEMAIL"));
        QCOMPARE(busy.value(QStringLiteral("destination")).toString(), QStringLiteral("MB-demo-2"));
        const QJsonObject timeout = storedRule(QStringLiteral("TIMEOUT"));
        QCOMPARE(timeout.value(QStringLiteral("timeout")).toInt(), 45);
        QCOMPARE(timeout.value(QStringLiteral("destinationType")).toString(), QStringLiteral("PHONENUMBER"));
        QCOMPARE(timeout.value(QStringLiteral("destination")).toString(), QStringLiteral("+4930777123"));
        // And the window shows what the phone system now has.
        QCOMPARE(shownRule()->timeout().toInt(), 45);
        QCOMPARE(shownRule()->phoneDestinationText(), QStringLiteral("+4930777123"));
    }

    // The phone system refusing the save keeps the window and the edits; the next save goes through.
    void failedSave()
    {
        m_controller->showAndRefresh();
        WAIT_VERIFY(loaded(), AnswerMs);
        choose(m_controller->alwaysButton());
        KVRedirection *always = shownRule();
        QVERIFY(!always->isEnabled());
        // The rule starts switched off, and its destination cell takes no clicks in that state.
        // Space on the check box column therefore has to come before the number is edited.
        table()->setFocus();
        table()->setCurrentIndex(cell(KVRedirectTableModel::IsEnabledColumn));
        QTest::keyClick(table(), Qt::Key_Space);
        const QModelIndex number = cell(KVRedirectTableModel::RedirectDestinationColumn);
        click(number, KVRadioTextCell::RadioAreaWidth + 20);
        auto *editor = qobject_cast<QLineEdit *>(table()->indexWidget(number));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("+4930888"));
        QTest::keyClick(editor, Qt::Key_Return);
        WAIT_COMPARE(always->phoneDestinationText(), QStringLiteral("+4930888"), AnswerMs);

        // Makes the simulator answer the set request with a fault. Nothing takes this back before
        // the second click on save, which has to succeed, so the test relies on the fault hitting
        // one request.
        const QJsonObject failed = m_sim->control({ { QStringLiteral("cmd"), QStringLiteral("fail") },
            { QStringLiteral("method"), SetMethod }, { QStringLiteral("kind"), QStringLiteral("fault") } });
        QVERIFY(failed.value(QStringLiteral("ok")).toBool());
        QTest::mouseClick(m_controller->saveButton(), Qt::LeftButton);
        WAIT_VERIFY(m_controller->statusLabel()->isVisible() && m_controller->saveButton()->isEnabled(), AnswerMs);
        QVERIFY2(m_controller->statusLabel()->text().contains(QStringLiteral("injected fault")),
            qPrintable(m_controller->statusLabel()->text()));
        QVERIFY(m_controller->window()->isVisible());
        QVERIFY(always->isEnabled());
        QCOMPARE(always->phoneDestinationText(), QStringLiteral("+4930888"));
        QVERIFY(!m_client.messages().isEmpty());
        // The two sides differ on purpose here: the rule is on in the window and still off in the
        // phone system.
        QCOMPARE(storedRule(QStringLiteral("ALWAYS")).value(QStringLiteral("isEnabled")).toBool(), false);

        // No edit is repeated before this click, so what reaches the simulator now are the edits
        // that survived the refusal. Unlike apply, a successful save closes the window.
        QTest::mouseClick(m_controller->saveButton(), Qt::LeftButton);
        WAIT_VERIFY(!m_controller->window()->isVisible(), AnswerMs);
        const QJsonObject stored = storedRule(QStringLiteral("ALWAYS"));
        QCOMPARE(stored.value(QStringLiteral("isEnabled")).toBool(), true);
        QCOMPARE(stored.value(QStringLiteral("destination")).toString(), QStringLiteral("+4930888"));
    }

    // Losing the phone system while the window is open ends the editing with the sheet.
    void connectionLost()
    {
        m_controller->showAndRefresh();
        WAIT_VERIFY(loaded(), AnswerMs);
        m_sim.reset(); // the phone system goes away
        QMessageBox *sheet = nullptr;
        // The sheet does not exist until the loss is noticed, so each poll looks it up again by
        // object name and assigns the pointer. The visibility test runs only once the pointer is
        // not null.
        WAIT_VERIFY((sheet = m_controller->window()->findChild<QMessageBox *>(QStringLiteral("RedirectConnectionLost")))
                && sheet->isVisible(),
            AnswerMs);
        QCOMPARE(m_client.manager()->connectionState(), uint(ConnectionManager::KVConnectionNone));
        QCOMPARE(sheet->text(), qtTrId("RedirectConnectionLost"));
        QTest::mouseClick(sheet->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(!m_controller->window()->isVisible());
    }
};

static int runRedirectSessionTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    AgentTestSession session;
    // Nothing here can run without the private bus; returning 1 makes the run fail instead of
    // ending with no tests done.
    if (!session.busOk()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    QTranslator english;
    if (!english.load(QStringLiteral(":/translations/orvanti_en.qm")))
        qFatal("the English texts are missing");
    // qtTrId returns the bare id when no translation is found, so the texts are installed before
    // the test builds its window. Translator and session are declared before the test object and
    // therefore outlive it.
    QCoreApplication::installTranslator(&english);
    TestRedirectSession test(&session);
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_redirect_session, runRedirectSessionTests)

#include "tst_redirectsession.moc"
