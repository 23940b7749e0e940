#include "../../agent/AgentTestPeers.h"
#include "../../agent/AgentTestSession.h"
#include "../../support/ClientSessionFixture.h"
#include "CallWindowTestPeers.h"
#include "Connection.h"
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVDelayMenuButton.h"
#include "KVRedirectTableModel.h"
#include "KVRedirectWindowController.h"
#include "KVRedirection.h"
#include "RYVAgentBridge.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>

#include <csignal>

namespace {
constexpr int StepMs = 2000; // the simulator's call steps: slow enough that placed calls stay listed
} // namespace

// The call window (and the redirect window) through the real session, agent and simulator.
class TestCallWindowAgent : public QObject {
    Q_OBJECT
public:
    explicit TestCallWindowAgent(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    // The numbers of the calls the phone system has for the test user.
    QStringList simCalledNumbers()
    {
        const QJsonObject answer = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) } });
        QStringList numbers;
        const QJsonArray calls = answer.value(QStringLiteral("users"))
                                     .toObject()
                                     .value(QLatin1String(SimProcess::User))
                                     .toObject()
                                     .value(QStringLiteral("calls"))
                                     .toArray();
        for (const auto &call : calls)
            numbers.append(call.toObject().value(QStringLiteral("calledNumber")).toString());
        return numbers;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        qputenv("ORVANTI_BRIDGE_WATCHDOG_MS", "500");
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        QVERIFY(m_sim.start(m_session->folder(), StepMs));
        QVERIFY(m_client.start(QStringLiteral("localhost"), m_sim.xmppPort(), QLatin1String(SimProcess::User),
            QLatin1String(SimProcess::Password)));
        WAIT_COMPARE(m_client.session()->phoneIds(), QVariantList { QStringLiteral("DESK-1") }, 10000);
        QVERIFY(m_books.isValid());
        m_addressManager = std::make_unique<KVAddressManager>(m_books.path(), &m_numbering);
    }

    void cleanupTestCase() { m_session->killAgents(); }

    // Holding the call button offers the phone the phone system knows; choosing it places the
    // call on that phone there.
    void phoneMenuDialsOnThePhone()
    {
        KVCallWindowController window(m_client.session(), m_addressManager.get(), &m_recent);
        window.showWindow();
        QCOMPARE(window.phoneIdMenu()->actions().size(), 1);
        window.searchField()->setText(QStringLiteral("089 4711 0815"));
        QTest::mousePress(window.callButton(), Qt::LeftButton);
        WAIT_VERIFY(window.phoneIdMenu()->isVisible(), 5000);
        QAction *desk = window.phoneIdMenu()->actions().first();
        QCOMPARE(desk->data().toString(), QStringLiteral("DESK-1"));
        QTest::mouseClick(
            window.phoneIdMenu(), Qt::LeftButton, {}, window.phoneIdMenu()->actionGeometry(desk).center());
        QTest::mouseRelease(window.callButton(), Qt::LeftButton);
        WAIT_VERIFY(simCalledNumbers().contains(QStringLiteral("08947110815")), 10000);
        QCOMPARE(m_recent.entries.last().first, QStringLiteral("08947110815"));

        // A phone the phone system does not know is refused there, and the user reads so.
        const int placed = simCalledNumbers().size();
        const int messages = m_client.messages().size();
        QAction stray(QStringLiteral("NOPE-9"));
        stray.setData(QStringLiteral("NOPE-9"));
        window.onPhoneId(&stray);
        WAIT_COMPARE(m_client.messages().size(), messages + 1, 10000);
        QCOMPARE(simCalledNumbers().size(), placed);
    }

    // A tel: link that asks for it is dialled at once on the default phone.
    void immediateLinkDials()
    {
        KVCallWindowController window(m_client.session(), m_addressManager.get(), &m_recent);
        window.openURL(QStringLiteral("tel:+49-89-123456;x-immediate"));
        QVERIFY(window.window()->isVisible());
        WAIT_VERIFY(simCalledNumbers().contains(QStringLiteral("+49-89-123456")), 10000);
    }

    // The agent is killed while both windows are open: the session logs in again through a new
    // agent within the reconnect interval, and the windows work on (refresh, apply, dial).
    void agentLostWithWindowsOpen()
    {
        KVClientSession *session = m_client.session();
        KVCallWindowController call(session, m_addressManager.get(), &m_recent);
        KVRedirectWindowController redirect(session);
        call.showWindow();
        redirect.showAndRefresh();
        auto loaded = [&redirect] {
            return redirect.redirectList()->rowCount() > 0 && !redirect.statusLabel()->isVisible()
                && redirect.refreshButton()->isEnabled();
        };
        WAIT_VERIFY(loaded(), 10000);

        QSignalSpy replaced(session, &KVClientSession::managerReplaced);
        const QList<pid_t> before = m_session->agentPids();
        QVERIFY(!before.isEmpty());
        for (pid_t pid : before)
            ::kill(pid, SIGKILL);
        WAIT_VERIFY(replaced.count() == 1, 15000);
        WAIT_COMPARE(
            session->connectionState(), uint(KVRequests::ConnectionConnected), ConnectionManager::ReconnectIntervalMs);
        // The sheet about the lost login closes the redirect window; opened again, it reads anew.
        if (auto *sheet = redirect.window()->findChild<QMessageBox *>(QStringLiteral("RedirectConnectionLost")))
            sheet->done(QMessageBox::Ok);
        redirect.showAndRefresh();
        WAIT_VERIFY(loaded(), 10000);
        redirect.onAktualisieren();
        WAIT_VERIFY(loaded(), 10000);
        // A change the phone system takes: a rule switched off, or one with a number switched on.
        KVRedirection *rule = nullptr;
        for (int r = 0; r < redirect.redirectList()->rowCount() && !rule; ++r) {
            KVRedirection *candidate = redirect.redirectList()->ruleAt(r);
            if (candidate->isEnabled() || !candidate->phoneDestinationText().isEmpty())
                rule = candidate;
        }
        QVERIFY(rule);
        rule->setIsEnabled(!rule->isEnabled());
        QVERIFY(redirect.hasUnsentChanges());
        redirect.onUebernehemen();
        QVERIFY2(waitUntil([&] { return !redirect.hasUnsentChanges() && loaded(); }, 10000),
            qPrintable(redirect.statusLabel()->text()));

        call.searchField()->setText(QStringLiteral("0301234567"));
        call.onDial();
        WAIT_VERIFY(simCalledNumbers().contains(QStringLiteral("0301234567")), 10000);
    }

private:
    AgentTestSession *const m_session;
    SimProcess m_sim;
    ClientSessionFixture m_client;
    QTemporaryDir m_books;
    ZNTTelephoneNumbering m_numbering;
    std::unique_ptr<KVAddressManager> m_addressManager;
    RecentCallsInMemory m_recent;
};

static int runCallwindowAgentTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    AgentTestSession session;
    if (!session.busOk()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    TestCallWindowAgent test(&session);
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_callwindow_agent, runCallwindowAgentTests)

#include "tst_callwindow_agent.moc"
