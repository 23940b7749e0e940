/*
 * Drives RYVAgentBridge against servers in the same process that listen on the agent's socket
 * path, with FakeAgent as the far root object and one shared Delegate as the near one. Requests go
 * out through the bridge; broadcasts and lost connections come back as counts on the delegate and
 * as notices from NotificationCenter. The bridge is used without an instance, so its connection
 * outlasts a single test, and cleanup() has to disconnect and reset the delegate after each one.
 */
#include "../agent/AgentTestSession.h"
#include "Broadcast.h"
#include "Connection.h"
#include "Invoke.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "Proxy.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"
#include "Server.h"

#include <QLocalServer>
#include <QSignalSpy>

// Stands in for the agent's root object.
class FakeAgent : public QObject {
    Q_OBJECT
public:
    // watchDogPass() sets this to false for a server whose connection must be dropped, and for the
    // agent, which must not be asked at all.
    bool pingAnswer = true;
    int pings = 0;
    Q_INVOKABLE bool ping()
    {
        ++pings;
        return pingAnswer;
    }
    // One object plays both the root and the server it hands out.
    Q_INVOKABLE QObject *rypServer() { return this; }
    Q_INVOKABLE bool sendFaxFile(const QString &, const QString &, const QString &) { return true; }
};

// The bridge knows its delegate only as a QObject and reaches these methods by name, so renaming
// one breaks the link at run time and not at build time.
class Delegate : public QObject {
    Q_OBJECT
public:
    QString name;
    // Set back to 0 after each test, so a test can compare them with absolute values such as 1.
    int ready = 0, terminated = 0, died = 0, received = 0;
    QVariant lastArgument;
    Q_INVOKABLE QString userName() const { return name; }
    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE void agentIsReady() { ++ready; }
    Q_INVOKABLE void agentTerminated() { ++terminated; }
    Q_INVOKABLE void agentDied() { ++died; }
    Q_INVOKABLE void receiveCallState(const QVariant &state)
    {
        ++received;
        lastArgument = state;
    }
};

class TestBridge : public QObject {
    Q_OBJECT
public:
    explicit TestBridge(AgentTestSession *session)
        : m_session(session)
    {
    }

private Q_SLOTS:
    void initTestCase()
    {
        ipc::Connection::setDefaultTimeouts(5000, 5000);
        // Whatever gets launched here must not be a real agent.
        qputenv("ORVANTI_AGENT_PATH", "/bin/true");
        // The delegate is a member of the test object and outlives the single tests, so
        // registering it once is enough.
        RYVAgentBridge::setDelegate(&m_delegate);
    }

    void cleanup()
    {
        // Disconnecting comes before the reset, so a report that it sets off is wiped and does not
        // count in the next test.
        RYVAgentBridge::disconnectFromRYVAgent();
        m_delegate.name.clear();
        m_delegate.ready = m_delegate.terminated = m_delegate.died = m_delegate.received = 0;
    }

    void socketForUser_data()
    {
        QTest::addColumn<QString>("delegateName");
        QTest::addColumn<QString>("socketUser");
        // QString tells null from empty, hence two rows; both have to fall back to
        // Paths::userName().
        QTest::newRow("delegate names nobody") << QString() << Paths::userName();
        QTest::newRow("delegate names empty") << QStringLiteral("") << Paths::userName();
        QTest::newRow("delegate names a user") << QStringLiteral("someone") << QStringLiteral("someone");
    }
    void socketForUser()
    {
        QFETCH(QString, delegateName);
        QFETCH(QString, socketUser);
        FakeAgent agent;
        ipc::Server server(&agent);
        // The server listens only on the expected user's path. If the bridge chose another name,
        // it would find no listener and the connect below would fail.
        QVERIFY(server.listen(Paths::agentSocketPath(socketUser)));
        m_delegate.name = delegateName;

        QVERIFY(RYVAgentBridge::connectToRYVAgent());
        QVERIFY(RYVAgentBridge::isWatchDogRunning());
        QCOMPARE(RYVAgentBridge::rypServer() != nullptr, true);
        QVERIFY(RYVAgentBridge::sendFaxFile(QStringLiteral("/x.pdf"), QStringLiteral("F1"), QString()));
        // The agent reaches this process's delegate as its root object.
        QTRY_COMPARE(server.connections().size(), 1);
        QVERIFY(ipc::call(server.connections().first()->rootProxy(), "ping").toBool());
    }

    void withoutAgent()
    {
        // No server listens here, so the calls report failure by false or a null pointer, and
        // without a connection there is nothing for the watchdog to watch.
        QVERIFY(!RYVAgentBridge::connectToRYVAgent());
        QVERIFY(!RYVAgentBridge::isWatchDogRunning());
        QCOMPARE(RYVAgentBridge::rypServer(), nullptr);
        QCOMPARE(RYVAgentBridge::rypClient(), nullptr);
        QVERIFY(!RYVAgentBridge::sendFaxFile(QStringLiteral("/x.pdf"), QStringLiteral("F1"), QString()));
        QVERIFY(!RYVAgentBridge::connectToRPCServer());
        RYVAgentBridge::postFaxStatus(0, 1); // nothing to reach, nothing to fail
        QCOMPARE(RYVAgentBridge::ryvConnection(), nullptr);
    }

    // The agent's end goes away: the delegate hears agentDied, the local notice is posted, the
    // old connection stays until disconnect, and the next call binds afresh.
    void agentDeath()
    {
        FakeAgent agent;
        auto server = std::make_unique<ipc::Server>(&agent);
        QVERIFY(server->listen(Paths::agentSocketPath(Paths::userName())));
        QVERIFY(RYVAgentBridge::connectToRYVAgent());
        // A QPointer turns null when its object is deleted. The bridge has to keep the dead
        // connection for now, because first is still dereferenced after the loss.
        QPointer<ipc::Connection> first = RYVAgentBridge::ryvConnection();
        QVERIFY(first);
        QSignalSpy posted(NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        QTRY_COMPARE(server->connections().size(), 1);
        // Cuts only the existing connection. The server goes on listening, which lets ryvProxy()
        // connect again further down.
        server->connections().first()->invalidate();
        QTRY_COMPARE(m_delegate.died, 1);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("RYVAgentDied"));
        QCOMPARE(RYVAgentBridge::ryvConnection(), first.data());
        QVERIFY(!first->isValid());

        QVERIFY(RYVAgentBridge::ryvProxy());
        // Holds whether the old connection was deleted, which leaves first null, or is still
        // there. A plain pointer could mislead if the new object got the old address.
        QVERIFY(RYVAgentBridge::ryvConnection() != first.data());
        QVERIFY(RYVAgentBridge::ryvConnection()->isValid());
        // Binding afresh must count neither as a second death nor as a shutdown.
        QCOMPARE(m_delegate.died, 1);
        QCOMPARE(m_delegate.terminated, 0);
    }

    void shutdownBroadcast()
    {
        FakeAgent agent;
        ipc::Server server(&agent);
        QVERIFY(server.listen(Paths::agentSocketPath(Paths::userName())));
        QVERIFY(RYVAgentBridge::connectToRYVAgent());
        QSignalSpy posted(NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        RYVAgentBridge::stopRYVAgent();
        QTRY_COMPARE(m_delegate.terminated, 1);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), QStringLiteral("RYVAgentShutDown"));
        // The connection is kept until disconnect, but its death is no longer reported.
        QVERIFY(RYVAgentBridge::ryvConnection());
        server.close();
        for (ipc::Connection *c : server.connections())
            c->invalidate();
        // An event that must not come cannot be waited for, so the loop gets 100 ms to deliver a
        // wrong agentDied before the check.
        QTest::qWait(100);
        QCOMPARE(m_delegate.died, 0);
    }

    // One start request hears one readiness, however many agents announce themselves.
    void readinessOnce()
    {
        // What gets launched is /bin/true, which announces nothing, so the two broadcasts below
        // are the only readiness there is.
        QVERIFY(RYVAgentBridge::startRYVAgent());
        QVERIFY(RYVAgentBridge::isWaitingForReadiness());
        QSignalSpy posted(NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QVERIFY(ipc::Broadcast::post(QStringLiteral("RYVAgentIsReady")));
        QVERIFY(ipc::Broadcast::post(QStringLiteral("RYVAgentIsReady")));
        QTRY_COMPARE(m_delegate.ready, 1);
        // The first announcement ends the wait. These 200 ms give the second one time to arrive,
        // and it must raise neither the ready count nor the number of notices.
        QTest::qWait(200);
        QCOMPARE(m_delegate.ready, 1);
        QCOMPARE(posted.count(), 1);
        QVERIFY(!RYVAgentBridge::isWaitingForReadiness());
    }

    void processByExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counts");
        QTest::newRow("agent") << QStringLiteral("RYVAgent") << true;
        // RYVAgentX would pass a comparison of the beginning and xRYVAgent one of the end, so
        // together the rows demand a match of the whole name.
        QTest::newRow("longer name") << QStringLiteral("RYVAgentX") << false;
        QTest::newRow("prefixed name") << QStringLiteral("xRYVAgent") << false;
    }
    void processByExactName()
    {
        QFETCH(QString, name);
        QFETCH(bool, counts);
        // A precondition: an agent already running would make the negative rows meaningless.
        QVERIFY(!RYVAgentBridge::isRYVAgentRunning());
        const QString program = m_session->folder() + QStringLiteral("/bin/") + name;
        QDir().mkpath(m_session->folder() + QStringLiteral("/bin"));
        // QFile::copy() does not overwrite, so a file left under this name would make it fail.
        QFile::remove(program);
        // A copy of sleep gives a harmless process with a name of the test's choosing that lives
        // long enough for the checks.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QProcess process;
        process.start(program, { QStringLiteral("30") });
        QVERIFY(process.waitForStarted());
        QCOMPARE(RYVAgentBridge::isRYVAgentRunning(), counts);
        if (counts) {
            QVERIFY(RYVAgentBridge::isRYVAgentRunningForName(Paths::userName()));
            // Already running: no launch and no wait for readiness.
            QVERIFY(RYVAgentBridge::startRYVAgent());
            QVERIFY(!RYVAgentBridge::isWaitingForReadiness());
        }
        process.kill();
        // Waiting also reaps the child; before that, the killed process could still be listed and
        // be found by the check below.
        process.waitForFinished();
        QVERIFY(!RYVAgentBridge::isRYVAgentRunning());
    }

    void unknownAccount()
    {
        QVERIFY(!RYVAgentBridge::isRYVAgentRunningForName(QStringLiteral("no-such-user-orvanti")));
        QVERIFY(!RYVAgentBridge::isRYVAgentRunningForName(QString()));
    }

    void launchSocket()
    {
        const QString user = QStringLiteral("no-such-user-orvanti");
        // A start for a named user goes through that user's launch socket. When it fails it must
        // leave no wait behind, or a later broadcast would be taken for its answer.
        QVERIFY(!RYVAgentBridge::startRYVAgentForName(user)); // nobody listens
        QVERIFY(!RYVAgentBridge::isWaitingForReadiness());

        QLocalServer launcher;
        QVERIFY(QDir().mkpath(Paths::socketFolder())); // the service manager makes it for the real socket
        QVERIFY(launcher.listen(Paths::launchSocketPath(user)));
        QVERIFY(RYVAgentBridge::startRYVAgentForName(user));
        QVERIFY(RYVAgentBridge::isWaitingForReadiness());
        // The connection may already be queued when the bridge returns, so that is asked before
        // waiting up to two seconds.
        QVERIFY(launcher.hasPendingConnections() || launcher.waitForNewConnection(2000));
        ipc::Broadcast::post(QStringLiteral("RYVAgentIsReady"));
        QTRY_COMPARE(m_delegate.ready, 1);
    }

    // A pass invalidates other connections whose far root answers ping with false, and never
    // pings the agent connection itself.
    void watchDogPass()
    {
        FakeAgent agent;
        // The agent would refuse as well, so its connection survives the pass only if the pass
        // skips it; pings staying at 0 shows that it was not even asked.
        agent.pingAnswer = false;
        ipc::Server agentServer(&agent);
        QVERIFY(agentServer.listen(Paths::agentSocketPath(Paths::userName())));
        QVERIFY(RYVAgentBridge::connectToRYVAgent());

        FakeAgent quiet, refusing;
        refusing.pingAnswer = false;
        ipc::Server quietServer(&quiet), refusingServer(&refusing);
        QVERIFY(quietServer.listen(m_session->runtimeFolder() + QStringLiteral("/quiet")));
        QVERIFY(refusingServer.listen(m_session->runtimeFolder() + QStringLiteral("/refusing")));
        std::unique_ptr<ipc::Connection> toQuiet(ipc::Connection::connectToServer(quietServer.path(), nullptr));
        std::unique_ptr<ipc::Connection> toRefusing(ipc::Connection::connectToServer(refusingServer.path(), nullptr));
        QVERIFY(toQuiet && toRefusing);

        // Called directly, so the pass is over when the checks run and they need no waiting.
        RYVAgentBridge::watchDogFired();
        QVERIFY(toQuiet->isValid());
        QVERIFY(!toRefusing->isValid());
        QCOMPARE(agent.pings, 0);
        QVERIFY(RYVAgentBridge::ryvConnection()->isValid());
    }

    void invocation()
    {
        RYVAgentInvocation inv(&m_delegate, "receiveCallState");
        // Index 2 is the operation's first parameter. Index 1 sets nothing, so the next call must
        // leave the map in place.
        inv.setArgument(QVariantMap { { KVCallStateStateKey, QStringLiteral("RINGING") } }, 2);
        inv.setArgument(QStringLiteral("ignored"), 1);
        QVERIFY(inv.invoke());
        QCOMPARE(m_delegate.received, 1);
        QCOMPARE(m_delegate.lastArgument.toMap().value(KVCallStateStateKey).toString(), QStringLiteral("RINGING"));
        RYVAgentInvocation missing(&m_delegate, "noSuchOperation");
        // An unknown operation shows up as false from invoke(), not when the invocation is made.
        QVERIFY(!missing.invoke());
    }

private:
    // Not deleted here. It supplies the folders for the copied programs and the extra sockets.
    AgentTestSession *const m_session;
    Delegate m_delegate;
};

AGENT_TEST_MAIN(test_bridge, TestBridge)
#include "tst_bridge.moc"
