#include "AgentTestPeers.h"
#include "AgentTestSession.h"
#include "Broadcast.h"
#include "Connection.h"
#include "Invoke.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "Proxy.h"
#include "RYVAgentAppDelegate.h"
#include "RYVAgentBridge.h"
#include "RYVAgentInvocation.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace {
const QString CallStates = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString FaxStates = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");
constexpr int WatchDogMs = 2000;
constexpr int ResponseTimeoutMs = 8000;
QVariant obj(QObject *o) { return QVariant::fromValue<QObject *>(o); }
} // namespace

// The agent as a real process, started on demand by the bridge, against the simulator.
class TestAgent : public QObject {
    Q_OBJECT
public:
    explicit TestAgent(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    QObject *server() { return RYVAgentBridge::rypServer(); }

    QVariantList loginArguments()
    {
        return { QStringLiteral("localhost"), int(m_sim.xmppPort()), false, false, QLatin1String(SimProcess::User),
            QLatin1String(SimProcess::Password), obj(&m_client) };
    }

    // Login requests the simulator has served for the test account.
    int simLogins()
    {
        const QJsonObject answer
            = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") }, { QStringLiteral("user"), "demo" } });
        return answer.value(QStringLiteral("users")).toObject().value("demo").toObject().value("logins").toInt(-1);
    }

    // Ends the login and the stream; the states told from here on start empty.
    void logOut()
    {
        QVERIFY(ipc::call(server(), "logoutWithDelegate", { obj(&m_client), true }).toBool());
        WAIT_VERIFY(m_client.connectionStates.endsWith(0u), 5000);
        m_client.connectionStates.clear();
    }

    // The phone system forgets the announced services with the session.
    void announceServices()
    {
        ipc::call(server(), "setProvidedServices",
            { ipc::call(RYVAgentBridge::rypClient(), "providedServices"), obj(&m_client) });
    }

    // Starts the agent through the bridge, binds, logs in and registers for notifications.
    void startAndLogIn()
    {
        m_client.ready = 0;
        QVERIFY(!RYVAgentBridge::isRYVAgentRunning());
        QVERIFY(RYVAgentBridge::startRYVAgent());
        WAIT_COMPARE(m_client.ready, 1, 10000);
        QVERIFY(RYVAgentBridge::connectToRYVAgent());
        QObject *rypServer = server();
        QVERIFY(rypServer);
        m_client.connectionStates.clear();
        QVERIFY(ipc::call(rypServer, "loginOnHost", loginArguments()).toBool());
        waitUntil([&] { return m_client.connectionStates.contains(4u); }, 10000);
        QVERIFY2(m_client.connectionStates.contains(4u),
            qPrintable(QStringLiteral("connection states: %1")
                           .arg(QVariant::fromValue(m_client.connectionStates).toStringList().join(QLatin1Char(' ')))));
        QObject *rypClient = RYVAgentBridge::rypClient();
        QVERIFY(rypClient);
        ipc::call(rypServer, "setProvidedServices", { ipc::call(rypClient, "providedServices"), obj(&m_client) });
        m_callInvocation = std::make_unique<RYVAgentInvocation>(&m_client, "receiveCallState");
        m_faxInvocation = std::make_unique<RYVAgentInvocation>(&m_client, "receiveFaxState");
        QVERIFY(ipc::call(rypClient, "registerInvocation", { obj(m_callInvocation.get()), CallStates }).toBool());
        QVERIFY(ipc::call(rypClient, "registerInvocation", { obj(m_faxInvocation.get()), FaxStates }).toBool());
    }

    // A monitor process; answers once it is registered.
    std::unique_ptr<QProcess> startMonitor()
    {
        auto monitor = std::make_unique<QProcess>();
        monitor->start(buildBin() + QStringLiteral("/orvanti-cli"), { QStringLiteral("monitor") });
        if (!monitor->waitForStarted(5000))
            return nullptr;
        // In the event loop: the agent pings this process meanwhile.
        waitUntil([&] { return monitor->canReadLine(); }, 10000);
        if (!monitor->readLine().contains("monitoring"))
            return nullptr;
        return monitor;
    }

    QStringList ringAndCollect(const QString &from)
    {
        const int before = m_client.callStates.size();
        const QJsonObject answer = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("ring") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) }, { QStringLiteral("from"), from },
            { QStringLiteral("outcome"), QStringLiteral("hangup") } });
        if (!answer.value(QStringLiteral("ok")).toBool())
            return {};
        waitUntil(
            [&] {
                return m_client.callStates.size() > before
                    && m_client.callStates.last().state.value(KVCallStateStateKey) == QStringLiteral("HANGUP");
            },
            10000);
        QStringList states;
        for (int i = before; i < m_client.callStates.size(); ++i)
            states << m_client.callStates.at(i).state.value(KVCallStateStateKey).toString();
        return states;
    }

    QString debugLog() const
    {
        QFile file(Paths::logsFolder() + QStringLiteral("/RYVAgentDebugLog.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Announces a fax to the phone system and answers the fax id it accepted.
    QString announceFax(const QString &document)
    {
        const int before = m_client.faxIds.size();
        const QString faxId = QStringLiteral("FX-%1").arg(++m_faxCounter);
        if (!ipc::call(server(), "sendFax", { QStringLiteral("+4930777"), faxId, QString(), document, obj(&m_client) })
                 .toBool())
            return {};
        waitUntil([&] { return m_client.faxIds.size() > before; }, 5000);
        return m_client.faxIds.size() > before ? m_client.faxIds.last() : QString();
    }

    // Today's faxes in the SENT folder, as the phone system lists them.
    QStringList sentFaxEntries()
    {
        const int answers = m_client.faxListAnswers;
        const QVariant none;
        ipc::call(server(), "getFaxListReceivedBefore",
            { none, none, QStringLiteral("SENT"), QString(), QString(), none, none, obj(&m_client) });
        QStringList ids;
        if (waitUntil([&] { return m_client.faxListAnswers > answers; }, 5000)) {
            for (const QVariant &entry : qAsConst(m_client.faxList))
                ids << entry.toMap().value(KVFaxListEntryIdKey).toString();
        }
        return ids;
    }

    // The document of the one sent fax that appeared since the last look, as the phone system
    // hands it out for download.
    QByteArray newSentDocument()
    {
        QStringList fresh;
        for (const QString &id : sentFaxEntries()) {
            if (!m_seenFaxEntries.contains(id))
                fresh << id;
        }
        for (const QString &id : qAsConst(fresh))
            m_seenFaxEntries.insert(id);
        if (fresh.size() != 1)
            return {};
        m_client.faxFileUrl.clear();
        ipc::call(server(), "getFaxFileUrl", { fresh.first(), obj(&m_client) });
        if (!waitUntil([&] { return !m_client.faxFileUrl.isEmpty(); }, 5000))
            return {};
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(m_client.faxFileUrl))));
        waitUntil([&] { return reply->isFinished(); }, 5000);
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    }

    QString document(int size)
    {
        const QString path = m_session->folder() + QStringLiteral("/doc-%1.pdf").arg(size);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        QByteArray data("%PDF-1.4\n");
        for (int i = 0; data.size() < size; ++i)
            data += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha1);
        file.write(data.left(size));
        return path;
    }

    // Call states per call id, in arrival order, from a monitor's lines read so far.
    static void readMonitor(QProcess *monitor, QHash<QString, QStringList> *byCall, int *count = nullptr)
    {
        while (monitor->canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(monitor->readLine()).object();
            if (line.value(QStringLiteral("event")) != QStringLiteral("callState"))
                continue;
            const QJsonObject data = line.value(QStringLiteral("data")).toObject();
            (*byCall)[data.value(KVCallStateIdKey).toString()].append(data.value(KVCallStateStateKey).toString());
            if (count)
                ++*count;
        }
    }

    QJsonObject ring(const QString &from, const QString &outcome)
    {
        return m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("ring") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) }, { QStringLiteral("from"), from },
            { QStringLiteral("outcome"), outcome } });
    }

    // From the ring command to the test client's HANGUP of that call, in ms; -1 if it never came.
    qint64 ringToHangupMs(const QString &from)
    {
        const qint64 start = monotonicNs();
        const QString call = ring(from, QStringLiteral("hangup")).value(QStringLiteral("call")).toString();
        if (call.isEmpty())
            return -1;
        auto hungUp = [&] {
            for (const TestClient::Received &r : qAsConst(m_client.callStates)) {
                if (r.state.value(KVCallStateIdKey) == call
                    && r.state.value(KVCallStateStateKey) == QStringLiteral("HANGUP"))
                    return r.ns;
            }
            return qint64(0);
        };
        waitUntil([&] { return hungUp() != 0; }, 30000);
        return hungUp() ? (hungUp() - start) / 1000000 : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("ORVANTI_AGENT_WATCHDOG_MS", QByteArray::number(WatchDogMs));
        qputenv("ORVANTI_AGENT_RESPONSE_TIMEOUT_MS", QByteArray::number(ResponseTimeoutMs));
        qputenv("ORVANTI_AGENT_IPC_TIMEOUT_MS", "10000");
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        QVERIFY(m_sim.start(m_session->folder()));
        RYVAgentBridge::setDelegate(&m_client);
        startAndLogIn();
        // The generated history may hold faxes sent earlier today.
        for (const QString &id : sentFaxEntries())
            m_seenFaxEntries.insert(id);
    }

    void cleanupTestCase()
    {
        RYVAgentBridge::disconnectFromRYVAgent();
        m_session->killAgents();
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("type");
        QTest::newRow("pdf") << QStringLiteral("pdf") << QStringLiteral("application/pdf");
        QTest::newRow("text") << QStringLiteral("txt") << QStringLiteral("text/plain");
        QTest::newRow("unknown") << QStringLiteral("zz9qx") << QString();
    }
    void mimeTypes()
    {
        QFETCH(QString, extension);
        QFETCH(QString, type);
        QCOMPARE(RYVAgentAppDelegate::mimeTypeForExtension(extension), type);
    }

    // Only the user reaches the agent: the socket is 0600, and even through an opened-up
    // socket another uid is turned away by the peer check.
    void socketIsPrivate()
    {
        const QByteArray path = QFile::encodeName(Paths::agentSocketPath(Paths::userName()));
        struct stat st { };
        QCOMPARE(::stat(path.constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        if (::geteuid() != 0)
            QSKIP("another uid needs root to test");
        const QByteArray root = QFile::encodeName(m_session->folder());
        const QByteArray folder = QFile::encodeName(m_session->runtimeFolder());
        const QByteArray socketFolder = QFile::encodeName(Paths::socketFolder());
        ::chmod(root.constData(), 0755);
        ::chmod(folder.constData(), 0755);
        ::chmod(socketFolder.constData(), 0755);
        ::chmod(path.constData(), 0666);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(qMin(path.size(), 103)));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(11);
            // The agent must hang up on us at once; a connection kept open is the fault.
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 3000) != 1)
                ::_exit(12);
            char c;
            ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 13);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(path.constData(), 0600);
        ::chmod(folder.constData(), 0700);
        ::chmod(root.constData(), 0700);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // 11: no connect at all, 12/13: the connection was kept
        QVERIFY(ipc::call(RYVAgentBridge::ryvProxy(), "ping").toBool());
    }

    // Two clients, the monitor process registered first: both see the same states in the
    // same order. (Each gets its own one-way message, sent in registration order; which
    // process handles it first is up to the machine.)
    void twoClientsInRegistrationOrder()
    {
        QObject *rypClient = RYVAgentBridge::rypClient();
        ipc::call(rypClient, "removeInvocationForTarget", { obj(&m_client), CallStates });
        auto monitor = startMonitor();
        QVERIFY(monitor);
        QVERIFY(ipc::call(rypClient, "registerInvocation", { obj(m_callInvocation.get()), CallStates }).toBool());

        const QStringList states = ringAndCollect(QStringLiteral("+4930123"));
        QVERIFY(states.size() >= 2);
        QCOMPARE(states.last(), QStringLiteral("HANGUP"));

        QList<QPair<QString, qint64>> seen;
        WAIT_VERIFY(
            [&] {
                while (monitor->canReadLine()) {
                    const QJsonObject line = QJsonDocument::fromJson(monitor->readLine()).object();
                    if (line.value(QStringLiteral("event")) == QStringLiteral("callState"))
                        seen.append(
                            { line.value(QStringLiteral("data")).toObject().value(KVCallStateStateKey).toString(),
                                qint64(line.value(QStringLiteral("t_ns")).toDouble()) });
                }
                monitor->waitForReadyRead(50);
                return seen.size() >= states.size();
            }(),
            5000);
        QCOMPARE(seen.size(), states.size());
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(seen.at(i).first, states.at(i));
        // The monitor unregisters on its way out, which calls back into this process.
        monitor->terminate();
        WAIT_VERIFY(monitor->state() == QProcess::NotRunning, 10000);
        QCOMPARE(monitor->exitCode(), 0);
    }

    // A client killed outright loses its registrations at the next watchdog tick; the other
    // client goes on receiving. Seen through the agent's debug log, switched on from here.
    void killedClientIsDropped()
    {
        RYVAgentBridge::setDebugLogging(true);
        WAIT_VERIFY(debugLog().contains(QStringLiteral("--- Log started at ")), 5000);
        RYVAgentBridge::setDebugLogging(true);
        WAIT_VERIFY(debugLog().contains(QStringLiteral("Debug to log is already on")), 5000);
        QCOMPARE(debugLog().count(QStringLiteral("--- Log started at ")), 1);

        auto monitor = startMonitor();
        QVERIFY(monitor);
        ::kill(pid_t(monitor->processId()), SIGKILL);
        QVERIFY(monitor->waitForFinished(5000));
        WAIT_VERIFY(debugLog().contains(QStringLiteral("removing registrations of")), 5000);

        const QStringList states = ringAndCollect(QStringLiteral("+4930456"));
        QVERIFY(states.size() >= 2);
        QCOMPARE(states.last(), QStringLiteral("HANGUP"));

        // Off: the file is closed and grows no more.
        RYVAgentBridge::setDebugLogging(false);
        const int size = debugLog().size();
        QCOMPARE(ringAndCollect(QStringLiteral("+4930457")).value(0).isEmpty(), false);
        QCOMPARE(debugLog().size(), size);
    }

    // A storm of calls with four clients: every client gets exactly the states of every call,
    // in order, none lost, none doubled, none of another call.
    void callStormReachesEveryClientInOrder()
    {
        constexpr int Calls = 200;
        const QStringList expected { QStringLiteral("INCOMING"), QStringLiteral("RINGING"), QStringLiteral("CONNECTED"),
            QStringLiteral("HANGUP") };
        std::vector<std::unique_ptr<QProcess>> monitors;
        for (int i = 0; i < 3; ++i) {
            monitors.push_back(startMonitor());
            QVERIFY(monitors.back());
        }
        const int before = m_client.callStates.size();
        QStringList calls;
        for (int i = 0; i < Calls; ++i) {
            const QJsonObject answer
                = ring(QStringLiteral("+49301%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("answer"));
            QVERIFY(answer.value(QStringLiteral("ok")).toBool());
            calls << answer.value(QStringLiteral("call")).toString();
            // Keep reading the monitors' output and answering the agent: a client that does
            // neither for a watchdog interval counts as hung.
            QCoreApplication::processEvents();
        }
        const int total = Calls * int(expected.size());
        std::vector<QHash<QString, QStringList>> seen(monitors.size());
        std::vector<int> counts(monitors.size(), 0);
        WAIT_VERIFY(
            [&] {
                bool all = m_client.callStates.size() - before >= total;
                for (size_t i = 0; i < monitors.size(); ++i) {
                    readMonitor(monitors[i].get(), &seen[i], &counts[i]);
                    all = all && counts[i] >= total;
                }
                return all;
            }(),
            60000);
        QHash<QString, QStringList> own;
        for (int i = before; i < m_client.callStates.size(); ++i) {
            const QVariantMap &state = m_client.callStates.at(i).state;
            own[state.value(KVCallStateIdKey).toString()].append(state.value(KVCallStateStateKey).toString());
        }
        seen.push_back(own);
        for (size_t i = 0; i < seen.size(); ++i) {
            for (const QString &call : qAsConst(calls))
                QVERIFY2(seen[i].value(call) == expected,
                    qPrintable(QStringLiteral("client %1, call %2: %3")
                                   .arg(i)
                                   .arg(call, seen[i].value(call).join(QLatin1Char(' ')))));
            QCOMPARE(seen[i].size(), Calls);
        }
        for (auto &monitor : monitors) {
            monitor->terminate();
            WAIT_VERIFY(monitor->state() == QProcess::NotRunning, 10000);
        }
    }

    // A stopped client registered before this one delays nobody: this client's calls take at
    // most twice as long as with no stopped client, and the stopped one is dropped at the next
    // watchdog tick after the ping it left unanswered.
    void stoppedClientDelaysNobody()
    {
        RYVAgentBridge::setDebugLogging(true);
        QObject *rypClient = RYVAgentBridge::rypClient();
        ipc::call(rypClient, "removeInvocationForTarget", { obj(&m_client), CallStates });
        auto monitor = startMonitor();
        QVERIFY(monitor);
        QVERIFY(ipc::call(rypClient, "registerInvocation", { obj(m_callInvocation.get()), CallStates }).toBool());
        qint64 baseline = 0;
        for (int i = 0; i < 3; ++i) {
            const qint64 ms = ringToHangupMs(QStringLiteral("+4930222%1").arg(i));
            QVERIFY(ms >= 0);
            baseline = qMax(baseline, ms);
            monitor->readAll();
        }

        ::kill(pid_t(monitor->processId()), SIGSTOP);
        for (int i = 0; i < 3; ++i) {
            const qint64 ms = ringToHangupMs(QStringLiteral("+4930333%1").arg(i));
            QVERIFY(ms >= 0);
            // Twice the slowest healthy round, plus a little for a busy machine.
            QVERIFY2(ms <= 2 * baseline + 100,
                qPrintable(QStringLiteral("%1 ms with a stopped client, %2 ms without").arg(ms).arg(baseline)));
        }
        WAIT_VERIFY(debugLog().contains(QStringLiteral("did not answer ping in time")), 4 * WatchDogMs + 5000);
        ::kill(pid_t(monitor->processId()), SIGCONT);
        monitor->kill();
        WAIT_VERIFY(monitor->state() == QProcess::NotRunning, 5000);
        RYVAgentBridge::setDebugLogging(false);
    }

    // The agent tells a client its connection states without waiting for the client: a client
    // busy inside the state-1 notice (here it keeps asking the agent) does not hold the login up.
    void loginNoticesDoNotWaitForTheClient()
    {
        logOut();
        uint seenInside = 0;
        m_client.whileToldState = [&](uint state) {
            if (state != 1u || seenInside)
                return;
            seenInside = 1u;
            waitUntil([&] { return (seenInside = ipc::call(server(), "connectionState").toUInt()) == 4u; }, 5000);
        };
        auto reset = qScopeGuard([&] { m_client.whileToldState = nullptr; });
        QVERIFY(ipc::call(server(), "loginOnHost", loginArguments()).toBool());
        WAIT_VERIFY(m_client.connectionStates.contains(4u), 10000);
        QCOMPARE(seenInside, 4u);
        announceServices();
    }

    // A login asked for while one is under way (twice back to back, and again while the agent
    // tells state 1, as a dial arriving then does) sends no second login request: the phone
    // system gets one, and the login ends established.
    void loginUnderWaySendsOneRequest()
    {
        logOut();
        const int before = simLogins();
        QVERIFY(before > 0);
        m_client.whileToldState = [&](uint state) {
            if (state == 1u)
                QVERIFY(ipc::call(server(), "loginOnHost", loginArguments()).toBool());
        };
        auto reset = qScopeGuard([&] { m_client.whileToldState = nullptr; });
        QVERIFY(ipc::call(server(), "loginOnHost", loginArguments()).toBool());
        QVERIFY(ipc::call(server(), "loginOnHost", loginArguments()).toBool());
        WAIT_VERIFY(m_client.connectionStates.contains(4u), 10000);
        waitUntil([] { return false; }, 300); // a second request would have arrived by now
        QCOMPARE(simLogins(), before + 1);
        QCOMPARE(ipc::call(server(), "connectionState").toUInt(), 4u);
        QCOMPARE(m_client.connectionStates.count(0u), 0); // nothing failed on the way
        announceServices();
    }

    // Multi-block and boundary documents in both digests: the simulator checks every block's
    // digest, the size and the file digest, and sends the fax only when all of them match.
    void faxUpload_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("digest");
        QTest::newRow("multi-block SHA") << 10007 << QStringLiteral("SHA");
        QTest::newRow("multi-block MD5") << 10007 << QStringLiteral("MD5");
        QTest::newRow("exactly one block, default digest") << 4000 << QString();
        QTest::newRow("short MD5") << 100 << QStringLiteral("MD5");
    }
    void faxUpload()
    {
        QFETCH(int, size);
        QFETCH(QString, digest);
        const QString path = document(size);
        const QString faxId = announceFax(path);
        QVERIFY(!faxId.isEmpty());
        QVERIFY(RYVAgentBridge::sendFaxFile(path, faxId, digest));
        WAIT_COMPARE(m_client.lastFaxState(faxId), QStringLiteral("SENT"), 10000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(newSentDocument(), file.readAll());
    }

    // One upload at a time: a second one is refused and the first goes on. The document is
    // large enough (thousands of blocks) that the first upload is still running when the
    // second request comes and when orvanti-cli asks, however busy or idle the machine is.
    void secondUploadRefused()
    {
        const QString path = document(8 * 1024 * 1024);
        const QString faxId = announceFax(path);
        QVERIFY(!faxId.isEmpty());
        QVERIFY(RYVAgentBridge::sendFaxFile(path, faxId, QString()));
        QVERIFY(!RYVAgentBridge::sendFaxFile(path, faxId, QString()));
        // A client that asks first refuses the second fax before the phone system hears of it.
        auto announcedFaxes = [&] {
            return m_sim
                .control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
                    { QStringLiteral("user"), QLatin1String(SimProcess::User) } })
                .value(QStringLiteral("users"))
                .toObject()
                .value(QLatin1String(SimProcess::User))
                .toObject()
                .value(QStringLiteral("outgoingFaxes"))
                .toArray()
                .size();
        };
        const int announced = announcedFaxes();
        QProcess cli;
        cli.start(
            buildBin() + QStringLiteral("/orvanti-cli"), { QStringLiteral("fax"), QStringLiteral("+4930777"), path });
        WAIT_VERIFY(cli.state() == QProcess::NotRunning, 20000);
        QCOMPARE(cli.exitCode(), 6);
        QVERIFY(cli.readAllStandardError().contains("another fax is being uploaded"));
        QCOMPARE(announcedFaxes(), announced);
        WAIT_COMPARE(m_client.lastFaxState(faxId), QStringLiteral("SENT"), 30000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(newSentDocument(), file.readAll());
    }

    void faxUploadRefused()
    {
        const QString path = document(50);
        QVERIFY(!RYVAgentBridge::sendFaxFile(QString(), QStringLiteral("F"), QString()));
        QVERIFY(!RYVAgentBridge::sendFaxFile(path, QString(), QString()));
        QVERIFY(!RYVAgentBridge::sendFaxFile(path + QStringLiteral(".missing"), QStringLiteral("F"), QString()));
        QVERIFY(!RYVAgentBridge::sendFaxFile(m_session->folder(), QStringLiteral("F"), QString()));
        // Nothing a fax could be made of: empty, or not a PDF whatever its name.
        for (const QByteArray &content : { QByteArray(), QByteArray("plain text, not a document\n") }) {
            const QString unusable = m_session->folder() + QStringLiteral("/unusable.pdf");
            QFile file(unusable);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            file.close();
            QVERIFY(!RYVAgentBridge::sendFaxFile(unusable, QStringLiteral("F"), QString()));
        }
    }

    // An upload that fails at any step ends: the clients hear why, and the next upload runs.
    void faxUploadFailureEnds_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("timesOut");
        const QString init = QStringLiteral("ryp.v21.server.filetransfer.initializeTransfer");
        const QString block = QStringLiteral("ryp.v21.server.filetransfer.sendBlock");
        QTest::newRow("announcement error") << init << QStringLiteral("error") << false;
        QTest::newRow("announcement fault") << init << QStringLiteral("fault") << false;
        QTest::newRow("announcement unanswered") << init << QStringLiteral("silence") << true;
        QTest::newRow("block error") << block << QStringLiteral("error") << false;
        QTest::newRow("block unanswered") << block << QStringLiteral("silence") << true;
        QTest::newRow("finish fault") << QStringLiteral("ryp.v21.server.filetransfer.finishTransfer")
                                      << QStringLiteral("fault") << false;
    }
    void faxUploadFailureEnds()
    {
        QFETCH(QString, method);
        QFETCH(QString, kind);
        QFETCH(bool, timesOut);
        const QString path = document(9000);
        const QString faxId = announceFax(path);
        QVERIFY(!faxId.isEmpty());
        const QJsonObject failed = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("fail") },
            { QStringLiteral("method"), method }, { QStringLiteral("kind"), kind } });
        QVERIFY(failed.value(QStringLiteral("ok")).toBool());
        const int errors = m_client.errors.size(), timeouts = m_client.timeouts.size();
        QVERIFY(RYVAgentBridge::sendFaxFile(path, faxId, QString()));
        if (timesOut)
            WAIT_COMPARE(m_client.timeouts.size(), timeouts + 1, ResponseTimeoutMs * 4);
        else
            WAIT_COMPARE(m_client.errors.size(), errors + 1, 5000);

        // No longer refused: the retry goes through to the end.
        WAIT_VERIFY(RYVAgentBridge::sendFaxFile(path, faxId, QString()), 5000);
        WAIT_COMPARE(m_client.lastFaxState(faxId), QStringLiteral("SENT"), 10000);
    }

    // The agent killed: the delegate hears agentDied and the local notice is posted; the next
    // start binds a fresh agent that works.
    void agentDeathAndRestart()
    {
        const QList<pid_t> agents = m_session->agentPids();
        QCOMPARE(agents.size(), 1);
        QSignalSpy posted(NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        ::kill(agents.first(), SIGKILL);
        WAIT_COMPARE(m_client.died, 1, 5000);
        QVERIFY(std::any_of(posted.cbegin(), posted.cend(),
            [](const QList<QVariant> &n) { return n.first().toString() == QStringLiteral("RYVAgentDied"); }));
        WAIT_VERIFY(!RYVAgentBridge::isRYVAgentRunning(), 5000);

        RYVAgentBridge::disconnectFromRYVAgent();
        startAndLogIn();
        QVERIFY(m_session->agentPids().first() != agents.first());
        const QStringList states = ringAndCollect(QStringLiteral("+4930789"));
        QCOMPARE(states.isEmpty() ? QString() : states.last(), QStringLiteral("HANGUP"));
    }

    // A second agent for the user takes the socket over; new clients reach the second one.
    void secondAgentTakesOverSocket()
    {
        const QByteArray path = QFile::encodeName(Paths::agentSocketPath(Paths::userName()));
        struct stat before { };
        QCOMPARE(::stat(path.constData(), &before), 0);
        QProcess second;
        second.start(buildBin() + QStringLiteral("/RYVAgent"), {});
        QVERIFY(second.waitForStarted());
        WAIT_VERIFY(
            [&] {
                struct stat now { };
                return ::stat(path.constData(), &now) == 0 && now.st_ino != before.st_ino;
            }(),
            10000);
        std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(QFile::decodeName(path), nullptr));
        QVERIFY(c);
        QCOMPARE(c->peerPid(), pid_t(second.processId()));
        QVERIFY(ipc::call(c->rootProxy(), "ping").toBool());
        c.reset();

        // Ended by SIGTERM, it still announces its end.
        bool terminatedSeen = false;
        QObject context;
        ipc::Broadcast::instance()->subscribe(
            QStringLiteral("RYVAgentIsTerminated"), &context, [&terminatedSeen] { terminatedSeen = true; });
        second.terminate();
        WAIT_VERIFY(terminatedSeen, 5000);
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    }

    // stopRYVAgent shuts every agent of the session down; the delegate hears agentTerminated
    // and the agent announces its end.
    void stopAgent()
    {
        bool terminatedSeen = false;
        QObject context;
        ipc::Broadcast::instance()->subscribe(
            QStringLiteral("RYVAgentIsTerminated"), &context, [&terminatedSeen] { terminatedSeen = true; });
        QVERIFY(!m_session->agentPids().isEmpty());
        RYVAgentBridge::stopRYVAgent();
        WAIT_COMPARE(m_client.terminated, 1, 5000);
        WAIT_VERIFY(terminatedSeen, 5000);
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 5000);
        QCOMPARE(RYVAgentBridge::rypServer() == nullptr, true);
    }

    // Something else at the socket's path: the agent says so and ends, rather than running
    // where no client can reach it.
    void socketPathTakenEndsTheAgent()
    {
        const QString path = Paths::agentSocketPath(Paths::userName());
        QFile::remove(path);
        QFile squatter(path);
        QVERIFY(squatter.open(QIODevice::WriteOnly));
        squatter.close();
        QProcess agent;
        agent.start(buildBin() + QStringLiteral("/RYVAgent"), {});
        QVERIFY(agent.waitForStarted());
        const bool ended = agent.waitForFinished(10000);
        if (!ended)
            agent.kill();
        QFile::remove(path);
        QVERIFY(ended);
        QCOMPARE(agent.exitCode(), int(RYVAgentAppDelegate::ExitNoSocket));
        QVERIFY(agent.readAllStandardError().contains("not our socket"));
    }

private:
    AgentTestSession *const m_session;
    SimProcess m_sim;
    TestClient m_client;
    std::unique_ptr<RYVAgentInvocation> m_callInvocation, m_faxInvocation;
    int m_faxCounter = 0;
    QSet<QString> m_seenFaxEntries;
};

AGENT_TEST_MAIN(test_agent, TestAgent)
#include "tst_agent.moc"
