#include "AgentTestPeers.h"
#include "AgentTestSession.h"
#include "Connection.h"
#include "Invoke.h"
#include "KVFaxTransfer.h"
#include "Paths.h"
#include "Proxy.h"
#include "RYPClient.h"
#include "RYPClientService.h"
#include "RYPVocabulary.h"
#include "RYVAgentAppDelegate.h"
#include "RYVAgentInvocation.h"
#include "SOASLLogger.h"
#include "Server.h"
#include "Settings.h"

#include <QSemaphore>
#include <QThread>

// The agent's root object in this process, with clients connected over its real socket.
class Peer : public QObject {
    Q_OBJECT
public:
    explicit Peer(QVariant pingAnswer = QVariant(), QVariant autoConnectAnswer = QVariant())
        : m_ping(std::move(pingAnswer))
        , m_autoConnect(std::move(autoConnectAnswer))
    {
    }
    QVariant m_ping, m_autoConnect;
    int autoConnects = 0;
    Q_INVOKABLE bool autoConnect()
    {
        ++autoConnects;
        return m_autoConnect.toBool();
    }
    Q_INVOKABLE void receiveCallState(const QVariant &) { }
    QVariantList finished;
    Q_INVOKABLE void faxTransferFinished(const QVariant &status, const QVariant &jobId)
    {
        finished = { status, jobId };
    }
};

// Peers that answer ping (or not at all) are told apart by class, as respondsTo looks at the
// class's invokables.
class PingingPeer : public Peer {
    Q_OBJECT
public:
    using Peer::Peer;
    Q_INVOKABLE bool ping() { return m_ping.toBool(); }
};

class TestAgentCore : public QObject {
    Q_OBJECT
public:
    explicit TestAgentCore(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    struct Client {
        std::unique_ptr<Peer> peer;
        std::unique_ptr<ipc::Connection> connection;
        std::unique_ptr<RYVAgentInvocation> invocation;
    };

    // A client connected to the agent's socket with one call-state registration.
    Client connectClient(Peer *peer)
    {
        Client c;
        c.peer.reset(peer);
        c.connection.reset(ipc::Connection::connectToServer(Paths::agentSocketPath(Paths::userName()), c.peer.get()));
        if (!c.connection)
            return c;
        c.invocation = std::make_unique<RYVAgentInvocation>(c.peer.get(), "receiveCallState");
        QObject *rypClient = ipc::call(c.connection->rootProxy(), "rypClient").value<QObject *>();
        ipc::call(rypClient, "registerInvocation",
            { QVariant::fromValue<QObject *>(c.invocation.get()),
                QStringLiteral("ryp.v21.client.communication.call.receiveCallState") });
        return c;
    }

    int registrations() const
    {
        auto *client = qobject_cast<RYPClient *>(m_agent->rypClient());
        return client->serviceNamed(QStringLiteral("ryp.v21.client.communication.call"))
            ->registeredInvocations()
            .value(QStringLiteral("ryp.v21.client.communication.call.receiveCallState"))
            .toList()
            .size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("ORVANTI_AGENT_WATCHDOG_MS", "3600000"); // passes run by hand here
        m_agent = std::make_unique<RYVAgentAppDelegate>();
        m_agent->applicationDidFinishLaunching();
        QVERIFY(m_agent->connection());
    }

    void cleanup()
    {
        // Leave no client behind for the next case.
        for (ipc::Connection *c : m_agent->connection()->connections())
            c->invalidate();
        m_agent->watchDogFired();
        QCOMPARE(registrations(), 0);
    }

    // ping NO and a broken client count as gone; no ping, or ping YES, are left alone.
    void watchDogPass()
    {
        Client refusing = connectClient(new PingingPeer(false));
        Client healthy = connectClient(new PingingPeer(true));
        Client silent = connectClient(new Peer);
        Client killed = connectClient(new PingingPeer(true));
        QVERIFY(refusing.connection && healthy.connection && silent.connection && killed.connection);
        WAIT_COMPARE(m_agent->connection()->connections().size(), 4, 5000);
        QCOMPARE(registrations(), 4);
        killed.connection->invalidate();
        WAIT_COMPARE(m_agent->connection()->connections().size(), 3, 5000);
        QCOMPARE(registrations(), 4); // only the watchdog sweeps

        // The pass itself waits for no client: the refusing one goes when its answer comes.
        m_agent->watchDogFired();
        QCOMPARE(registrations(), 3);
        WAIT_COMPARE(registrations(), 2, 5000);
        WAIT_VERIFY(!refusing.connection->isValid(), 5000);
        m_agent->watchDogFired();
        QVERIFY(healthy.connection->isValid());
        QVERIFY(silent.connection->isValid());
        QCOMPARE(registrations(), 2);
    }

    void connectToRPCServer_data()
    {
        QTest::addColumn<QVariantList>("answers"); // per client: invalid = no autoConnect
        QTest::addColumn<bool>("result");
        QTest::newRow("no clients") << QVariantList() << false;
        QTest::newRow("none offers autoConnect") << QVariantList { QVariant(), QVariant() } << false;
        QTest::newRow("all decline") << QVariantList { false, false } << false;
        QTest::newRow("the second accepts") << QVariantList { false, true } << true;
    }
    void connectToRPCServer()
    {
        QFETCH(QVariantList, answers);
        QFETCH(bool, result);
        std::vector<Client> clients;
        for (const QVariant &answer : answers) {
            auto *peer = answer.isValid() ? new PingingPeer(true, answer) : new Peer;
            clients.push_back(connectClient(peer));
        }
        WAIT_COMPARE(m_agent->connection()->connections().size(), int(answers.size()), 5000);
        QCOMPARE(m_agent->connectToRPCServer(), result);
    }

    // A fax job's end reported one-way by one client reaches every client.
    void postFaxStatus()
    {
        Client backend = connectClient(new PingingPeer(true));
        Client app = connectClient(new PingingPeer(true));
        QVERIFY(backend.connection && app.connection);
        WAIT_COMPARE(m_agent->connection()->connections().size(), 2, 5000);
        ipc::callOneWay(backend.connection->rootProxy(), "postFaxStatus", { 3, QStringLiteral("job-42") });
        WAIT_COMPARE(app.peer->finished, (QVariantList { 3, QStringLiteral("job-42") }), 5000);
        WAIT_COMPARE(backend.peer->finished.size(), 2, 5000);
    }

    // Without a logged-in connection the announcement cannot go out: refused, and the agent
    // stays free for the next fax.
    void faxUploadNotSent()
    {
        const QString path = m_session->folder() + QStringLiteral("/doc.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        file.close();
        QVERIFY(!m_agent->sendFaxFile(path, QStringLiteral("F1"), QString()));
        QCOMPARE(m_agent->currentFax(), nullptr);
    }

    // A client that stops reading gets its notifications queued, but not without bound: past
    // the backlog limit its connection is dropped. (Its process here is a thread that blocks.)
    void clientThatDoesNotReadIsDropped()
    {
        QSemaphore registered, release;
        QThread thread;
        QObject::connect(&thread, &QThread::started, [&] {
            Client c = connectClient(new PingingPeer(true));
            registered.release();
            release.acquire(); // reads nothing from here on
        });
        thread.start();
        QVERIFY(waitUntil([&] { return registered.available() > 0; }, 10000));
        QCOMPARE(registrations(), 1);
        QCOMPARE(m_agent->connection()->connections().size(), 1);

        auto *calls = qobject_cast<RYPClient *>(m_agent->rypClient())
                          ->serviceNamed(QStringLiteral("ryp.v21.client.communication.call"));
        const QString name(RYPClientService::MaxRecordTextLength, QLatin1Char('n'));
        int sent = 0;
        for (; sent < 20000 && !m_agent->connection()->connections().isEmpty(); ++sent) {
            calls->xmppConnectionDidReceiveEvent(nullptr, xmppStreamDidReceiveIQEvent,
                { { RpcTypeKey, QStringLiteral("set") }, { RpcIdKey, QString::number(sent) },
                    { RpcMethodNameKey, QStringLiteral("ryp.v21.client.communication.call.receiveCallState") },
                    { RpcMethodParamsKey,
                        QVariantList { QVariantMap { { KVCallStateIdKey, QStringLiteral("c%1").arg(sent) },
                            { KVCallStateStateKey, QStringLiteral("RINGING") },
                            { KVCallStateCallerNameKey, name } } } } });
        }
        QVERIFY2(m_agent->connection()->connections().isEmpty(), qPrintable(QString::number(sent)));
        // About the backlog limit's worth (plus what the socket buffers), not everything.
        QVERIFY(qint64(sent) * name.size() < 16 * RYPClientService::MaxClientBacklogBytes);
        release.release();
        thread.quit();
        thread.wait();
    }

    void debugSwitch()
    {
        const QString log = Paths::logsFolder() + QStringLiteral("/RYVAgentDebugLog.txt");
        QVERIFY(!m_agent->isDebugLogOpen());
        m_agent->setDebugLogging(false); // already off: nothing opens
        QVERIFY(!QFile::exists(log));
        m_agent->setDebugLogging(true);
        QVERIFY(m_agent->isDebugLogOpen());
        QCOMPARE(m_agent->logger()->filterLevel(), quint16(7));
        QCOMPARE(int(QFile(log).permissions() & (QFile::ReadOther | QFile::ReadGroup)), 0);
        m_agent->setDebugLogging(false);
        QVERIFY(!m_agent->isDebugLogOpen());
        QCOMPARE(m_agent->logger()->filterLevel(), quint16(5));
    }

    // A log that cannot be opened leaves the switch off, stored and in force, and is tried
    // again the next time the switch is turned on.
    void debugSwitchWithoutLogFolder()
    {
        Settings settings(QStringLiteral("agent"));
        const QString folder = Paths::logsFolder();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_agent->setDebugLogging(true);
        QVERIFY(!m_agent->isDebugLogOpen());
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("DebugEnabled")).toBool(), false);
        QVERIFY(QFile::remove(folder));
        m_agent->setDebugLogging(true);
        QVERIFY(m_agent->isDebugLogOpen());
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("DebugEnabled")).toBool(), true);
        m_agent->setDebugLogging(false);
    }

private:
    AgentTestSession *const m_session;
    std::unique_ptr<RYVAgentAppDelegate> m_agent;
};

AGENT_TEST_MAIN(test_agent_core, TestAgentCore)
#include "tst_agentcore.moc"
