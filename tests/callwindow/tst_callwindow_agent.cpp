/*
 * Drives the call window against a running RYVAgent and a simulated phone system, so that a call
 * started in the window can be checked where it arrives. initTestCase starts the simulator, then
 * the agent, logs in and waits for the phone list; the tests rely on that state. A menu choice or
 * a tel: link goes from the window to AgentForwardingManager, on to the agent and from there to
 * the simulator, whose dump is read back. The manager is shared by the tests, so its call ids and
 * errors add up from one to the next.
 */
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "AgentForwardingManager.h"
#include "CallWindowTestPeers.h"
#include "Connection.h"
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVDelayMenuButton.h"
#include "RYVAgentBridge.h"
#include "ZNTTelephoneNumbering.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>

namespace {
constexpr int StepMs = 2000; // the simulator's call steps: slow enough that placed calls stay listed
// The explicit QObject * type matters: a TestClient pointer would otherwise be stored under its
// own type.
QVariant obj(QObject *o) { return QVariant::fromValue<QObject *>(o); }
} // namespace

// The call window dialling through the real agent and the simulator.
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
        // Asks the simulator directly and not through the agent, so the answer is independent of
        // what the agent reports.
        const QJsonObject answer = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) } });
        QStringList numbers;
        // The dump nests users, user name and calls. A missing level turns into an empty object or
        // array, so an unexpected answer gives an empty list.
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
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        // The simulator comes first because the login below needs its XMPP port.
        QVERIFY(m_sim.start(m_session->folder(), StepMs));
        // Set before the agent starts, so that the client is in place for the ready notice awaited
        // below.
        RYVAgentBridge::setDelegate(&m_client);
        QVERIFY(RYVAgentBridge::startRYVAgent());
        WAIT_COMPARE(m_client.ready, 1, 10000);
        QVERIFY(RYVAgentBridge::connectToRYVAgent());
        QObject *server = RYVAgentBridge::rypServer();
        QVERIFY(server);
        QVERIFY(ipc::call(server, "loginOnHost",
            { QStringLiteral("localhost"), int(m_sim.xmppPort()), false, false, QLatin1String(SimProcess::User),
                QLatin1String(SimProcess::Password), obj(&m_client) })
                    .toBool());
        // A true result from loginOnHost is not enough; the tests go on only once this state has
        // been reported.
        WAIT_VERIFY(m_client.connectionStates.contains(4u), 10000);
        m_manager = std::make_unique<AgentForwardingManager>(server);
        QVERIFY(m_manager->refreshPhoneIds());
        // The phone list arrives after refreshPhoneIds has returned. The menu test counts on
        // exactly this one phone.
        WAIT_COMPARE(m_manager->phoneIDs(), QVariantList { QStringLiteral("DESK-1") }, 10000);
        QVERIFY(m_books.isValid());
        m_addressManager = std::make_unique<KVAddressManager>(m_books.path(), &m_numbering);
    }

    void cleanupTestCase()
    {
        // The manager works on the bridge's server object, so it goes before the connection does.
        m_manager.reset();
        RYVAgentBridge::disconnectFromRYVAgent();
        m_session->killAgents();
    }

    // Holding the call button offers the phone the phone system knows; choosing it places the
    // call on that phone there.
    void phoneMenuDialsOnThePhone()
    {
        KVCallWindowController window(m_manager.get(), m_addressManager.get(), &m_recent);
        window.showWindow();
        QCOMPARE(window.phoneIdMenu()->actions().size(), 1);
        window.searchField()->setText(QStringLiteral("089 4711 0815"));
        // Pressed without a release, because the menu opens only while the button is held.
        QTest::mousePress(window.callButton(), Qt::LeftButton);
        WAIT_VERIFY(window.phoneIdMenu()->isVisible(), 5000);
        QAction *desk = window.phoneIdMenu()->actions().first();
        QCOMPARE(desk->data().toString(), QStringLiteral("DESK-1"));
        // actionGeometry is in the menu's own coordinates, so the click has to be sent to the
        // menu.
        QTest::mouseClick(
            window.phoneIdMenu(), Qt::LeftButton, {}, window.phoneIdMenu()->actionGeometry(desk).center());
        QTest::mouseRelease(window.callButton(), Qt::LeftButton);
        // An absolute count: it holds because no earlier test has placed a call. Later tests must
        // count from the value they find, as immediateLinkDials does.
        WAIT_COMPARE(m_manager->acceptedCallIds.size(), 1, 10000);
        // Equal lists mean that each requested call was accepted, in the same order.
        QCOMPARE(m_manager->acceptedCallIds, m_manager->requestedCallIds);
        // The spaces typed into the field are gone by now: "089 4711 0815" arrives as
        // "08947110815", and the recent calls get the same form.
        QVERIFY(simCalledNumbers().contains(QStringLiteral("08947110815")));
        QCOMPARE(m_recent.entries.last().first, QStringLiteral("08947110815"));

        // A phone the phone system does not know is refused there: the id really travels.
        QAction stray(QStringLiteral("NOPE-9"));
        stray.setData(QStringLiteral("NOPE-9"));
        // Called directly, since the menu offers DESK-1 alone.
        window.onPhoneId(&stray);
        WAIT_COMPARE(m_manager->errors.size(), 1, 10000);
        QCOMPARE(m_manager->acceptedCallIds.size(), 1);
    }

    // A tel: link that asks for it is dialled at once on the default phone.
    void immediateLinkDials()
    {
        KVCallWindowController window(m_manager.get(), m_addressManager.get(), &m_recent);
        const int before = m_manager->acceptedCallIds.size();
        window.openURL(QStringLiteral("tel:+49-89-123456;x-immediate"));
        QVERIFY(window.window()->isVisible());
        WAIT_COMPARE(m_manager->acceptedCallIds.size(), before + 1, 10000);
        // Scheme and parameter are cut off, but the dashes stay in the number.
        QVERIFY(simCalledNumbers().contains(QStringLiteral("+49-89-123456")));
    }

private:
    AgentTestSession *const m_session;
    SimProcess m_sim;
    TestClient m_client;
    QTemporaryDir m_books;
    // Declared before the address manager that points to it, so it is destroyed after it.
    ZNTTelephoneNumbering m_numbering;
    std::unique_ptr<KVAddressManager> m_addressManager;
    std::unique_ptr<AgentForwardingManager> m_manager;
    RecentCallsInMemory m_recent;
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Created before the test object, which keeps a pointer to it, and therefore destroyed after
    // it.
    AgentTestSession session;
    if (!session.busOk()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    TestCallWindowAgent test(&session);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_callwindow_agent.moc"
