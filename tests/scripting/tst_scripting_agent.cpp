/*
 * Runs a simulated phone system, a logged-in client session, the event script host and the D-Bus
 * service together in one setup shared by the tests. Calls rung through the simulator change the
 * call state in the client, which makes the host run the scripts in the monitor folder, and the
 * tests read what those scripts logged. Commands come in the other direction, from gdbus processes
 * through the service to the session. Since the service answers from the test's own thread,
 * waiting for such a process has to keep the event loop running.
 */
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "Connection.h"
#include "KVEventScriptHost.h"
#include "KVFaxCall.h"
#include "KVScriptCommands.h"
#include "KVScriptingService.h"
#include "Paths.h"
#include "ScriptTestSupport.h"
#include "Settings.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>

// Event scripts and scripting commands through the agent and the simulator.
class TestScriptingAgent : public QObject {
    Q_OBJECT
public:
    explicit TestScriptingAgent(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    SimProcess m_sim;
    std::unique_ptr<LogCapture> m_log;
    ClientSessionFixture m_client;
    // The host works on the client's session and the service on the host's commands, so they are
    // created in that order and must be destroyed in reverse.
    std::unique_ptr<KVEventScriptHost> m_host;
    std::unique_ptr<KVScriptingService> m_service;

    QString script(const QString &name) const
    {
        return Paths::monitorScriptsFolders().first() + QLatin1Char('/') + name;
    }

    // Rings the user and waits until the scripts ran for the call's last state.
    bool ringAndWait(const QString &from, const QString &outcome, int states)
    {
        // The spy is in place before the call is rung, so no early run is missed. A refused ring
        // returns false at once instead of waiting out the 20 seconds.
        QSignalSpy runs(m_host.get(), &KVEventScriptHost::runFinished);
        const QJsonObject answer = m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("ring") },
            { QStringLiteral("user"), QLatin1String(SimProcess::User) }, { QStringLiteral("from"), from },
            { QStringLiteral("outcome"), outcome } });
        return answer.value(QStringLiteral("ok")).toBool() && waitUntil([&] { return runs.count() >= states; }, 20000);
    }

    // Keeps the lines logged by one script and cuts off the prefix: "Notice: states.js: RINGING 0
    // true 0301234" becomes "RINGING 0 true 0301234".
    QStringList linesOf(const QStringList &lines, const QString &scriptName)
    {
        QStringList kept;
        const QString prefix = QStringLiteral("Notice: ") + scriptName + QStringLiteral(": ");
        for (const QString &l : lines) {
            if (l.startsWith(prefix))
                kept << l.mid(prefix.size());
        }
        return kept;
    }

    // gdbus as a user would call it; answers its standard output, or its error text.
    std::unique_ptr<QProcess> startGdbus(const QString &method, const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        // gdbus reports errors on its standard error channel; merging the channels lets finished()
        // return either outcome as one text.
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Only starts the process and does not wait. A blocking wait would also stop the service
        // in this process, which has to answer the call.
        process->start(QStringLiteral("gdbus"),
            QStringList { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                QLatin1String(KVScriptingService::ServiceName), QStringLiteral("--object-path"),
                QLatin1String(KVScriptingService::ObjectPath), QStringLiteral("--method"),
                QStringLiteral("com.orvanti.Client.") + method }
                + args);
        return process;
    }
    // Waits by way of waitUntil(), which lets the service go on answering. After 20 seconds it
    // returns whatever has been printed so far, possibly nothing, so the callers have to check the
    // text.
    static QString finished(QProcess *p)
    {
        waitUntil([p] { return p->state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(p->readAll()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The system's folders stay: the MIME database that recognises PDF documents lives there.
        qputenv("XDG_DATA_DIRS",
            QFile::encodeName(m_session->folder() + QStringLiteral("/no-such-folder:/usr/local/share:/usr/share")));
        // Environment variables are set before the simulator and the client start, because a child
        // process gets its copy of the environment when it is launched.
        qputenv("ORVANTI_AGENT_RESPONSE_TIMEOUT_MS", "8000");
        ipc::Connection::setDefaultTimeouts(10000, 10000);
        QVERIFY2(QFileInfo(buildBin() + QStringLiteral("/RYVAgent")).isExecutable(), "RYVAgent not built");
        m_log = std::make_unique<LogCapture>();
        QVERIFY(m_sim.start(m_session->folder()));
        // The client's own connection manager, logged in from a private keyring.
        QVERIFY(m_client.start(QStringLiteral("localhost"), m_sim.xmppPort(), QLatin1String(SimProcess::User),
            QLatin1String(SimProcess::Password)));
        // Needs the session from the client started above. The host is also the context object of
        // the connection below, so Qt drops that connection when the host is destroyed and the
        // lambda cannot run without it.
        m_host = std::make_unique<KVEventScriptHost>(m_client.session());
        // Direct: the host takes the call's data at once, before the record changes again.
        connect(m_client.session(), &KVClientSession::callStateHandled, m_host.get(),
            [this](KVPhoneCall *call) { m_host->notifyCommunicationCallScripts(call, 2); });
        m_service = std::make_unique<KVScriptingService>(m_host->commands());
        QVERIFY(m_service->registerOn(QDBusConnection::sessionBus(), true));
    }

    // Runs after each test function, also after a failed one. Scripts left behind would run for
    // the next test's calls, and a leftover time limit of 1 could interrupt them.
    void cleanup()
    {
        QDir(Paths::monitorScriptsFolders().first()).removeRecursively();
        Settings::client().remove(QLatin1String(KVEventScriptHost::TimeLimitSetting));
    }

    // Takes things down from the outside in: the service uses the host's commands and the host
    // uses the session, so the session is shut down only after both are gone.
    void cleanupTestCase()
    {
        m_service.reset();
        m_host.reset();
        m_client.session()->shutdown();
        m_session->killAgents();
    }

    // A script sees every state of a rung call in order; one asks the client for the phone ids.
    void scriptsSeeEveryState()
    {
        QVERIFY(writeFile(script(QStringLiteral("states.js")),
            "function RYPCommunicationCallService(from, given) {\n"
            "  client.log([given.RYPConnectionState.state, given.connected, given.incoming, from].join(' '));\n}\n"));
        // Asks for the ids only in the INCOMING state, so one line is expected although the script
        // runs for four states. The ids come back as the return value, without a callback in the
        // script.
        QVERIFY(writeFile(script(QStringLiteral("ids.js")),
            "function RYPCommunicationCallService(from, given) {\n"
            "  if (given.RYPConnectionState.state === 'INCOMING')\n"
            "    client.log(JSON.stringify(client.getPhoneIds()));\n}\n"));
        // Discards what was logged before, so that only lines from this call are compared.
        m_log->take();
        // An answered call passes through four states: INCOMING, RINGING, CONNECTED and HANGUP.
        // The count is the number of states, not of script runs, although two scripts are
        // installed.
        QVERIFY(ringAndWait(QStringLiteral("0301234"), QStringLiteral("answer"), 4));
        const QStringList lines = m_log->take();
        QCOMPARE(linesOf(lines, QStringLiteral("states.js")),
            (QStringList { "INCOMING 0 true 0301234", "RINGING 0 true 0301234", "CONNECTED 1 true 0301234",
                "HANGUP 2 true 0301234" }));
        QCOMPARE(linesOf(lines, QStringLiteral("ids.js")), QStringList { "[\"DESK-1\"]" });
    }

    void endlessLoopInterrupted()
    {
        // The setting is in seconds: the value 1 shows up as 1000 ms in the error line expected
        // below.
        Settings::client().setValue(QLatin1String(KVEventScriptHost::TimeLimitSetting), 1);
        const QString loop = script(QStringLiteral("1-loop.js"));
        QVERIFY(writeFile(loop,
            "function RYPCommunicationCallService(from, given) {\n"
            "  while (given.RYPConnectionState.state === 'INCOMING') {}\n}\n"));
        QVERIFY(writeFile(script(QStringLiteral("2-after.js")),
            "function RYPCommunicationCallService(from, given) { client.log(given.RYPConnectionState.state); }\n"));
        m_log->take();
        // This call is never connected, so it has three states. The loop spins only during
        // INCOMING, which is why exactly one interruption is expected while the other script still
        // logs all three states.
        QVERIFY(ringAndWait(QStringLiteral("0309999"), QStringLiteral("hangup"), 3));
        const QStringList lines = m_log->take();
        QCOMPARE(linesOf(lines, QStringLiteral("2-after.js")), (QStringList { "INCOMING", "RINGING", "HANGUP" }));
        QCOMPARE(lines.filter(QStringLiteral("Error: Script")),
            QStringList { QStringLiteral("Error: Script %1 interrupted in RYPCommunicationCallService: it ran longer "
                                         "than 1000 ms")
                              .arg(loop) });
    }

    // Two callers at once, each answered with the id of the call it placed.
    void dbusCallersGetTheirOwnCallIds()
    {
        // Both processes are started before either is waited for, so their calls can overlap.
        auto first = startGdbus(QStringLiteral("placeCall"), { QStringLiteral("0301111") });
        auto second = startGdbus(QStringLiteral("placeCall"), { QStringLiteral("0302222") });
        const QString one = finished(first.get()), two = finished(second.get());
        // Each answer is the id of the call the phone system placed for that number.
        const QString dump = QString::fromUtf8(
            QJsonDocument(m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") } })).toJson());
        // gdbus prints a reply as a tuple, such as ('X',) for a single string; the group captures
        // the text between the quotes.
        const QRegularExpression id(QStringLiteral("^\\('(.+)',\\)$"));
        for (const QString &reply : { one, two }) {
            const QString callId = id.match(reply).captured(1);
            QVERIFY2(!callId.isEmpty() && dump.contains(callId), qPrintable(reply));
        }
        QVERIFY(one != two);

        auto ids = startGdbus(QStringLiteral("getPhoneIds"), {});
        QCOMPARE(finished(ids.get()), QStringLiteral("(['DESK-1'],)"));
        // The number is refused before the file is looked at, so the path plays no part in the
        // expected error.
        auto bad = startGdbus(QStringLiteral("sendFax"), { QStringLiteral("abc"), QStringLiteral("/etc/hostname") });
        QVERIFY2(finished(bad.get()).contains(QStringLiteral(
                     "com.orvanti.Client.Error.InvalidFaxNumber: 1: 'to number' parameter - Supplied number is not a "
                     "valid faxnumber.")),
            qPrintable(bad->errorString()));
    }

    // The phone ids a scripting command asked for are the client's too: the session keeps them
    // and says so, as for the ids it asked for itself.
    void phoneIdsReachTheSession()
    {
        KVClientSession *session = m_client.session();
        // The signal belongs to the KVRequests base class. The spy has to exist before the command
        // runs, and more than one signal is accepted.
        QSignalSpy changed(session, &KVRequests::phoneIdsChanged);
        auto ids = startGdbus(QStringLiteral("getPhoneIds"), {});
        QCOMPARE(finished(ids.get()), QStringLiteral("(['DESK-1'],)"));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(session->phoneIds(), QVariantList { QStringLiteral("DESK-1") });
    }

    // A fax sent through D-Bus is accepted, uploaded by the agent and reaches SENT.
    void faxThroughDBus()
    {
        const QString path = m_session->folder() + QStringLiteral("/letter");
        // The file has no extension, so this header is what marks it as a PDF. SHA-1 digests of 20
        // bytes fill it up: 9 bytes plus 1000 digests make 20009, the first size to reach 20000,
        // and the content is the same on every run.
        QByteArray data("%PDF-1.4\n");
        for (int i = 0; data.size() < 20000; ++i)
            data += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha1);
        QVERIFY(writeFile(path, data));
        auto fax = startGdbus(
            QStringLiteral("sendFax"), { QStringLiteral("+49 30 777"), QUrl::fromLocalFile(path).toString() });
        const QString reply = finished(fax.get());
        ConnectionManager *cm = m_client.manager();
        // The reply arrives when the fax is accepted, not when it is sent, so the client must
        // still be tracking it at this point.
        QVERIFY2(cm->faxCalls().size() == 1, qPrintable(reply));
        // This pointer is used only before the wait below, as the client drops the fax once it is
        // sent.
        const KVFaxCall *call = cm->faxCalls().first();
        QCOMPARE(reply, QStringLiteral("('%1',)").arg(call->faxId));
        // The plus sign becomes 00 and the blanks go: "+49 30 777" is sent as 004930777.
        QCOMPARE(call->faxNumber, QStringLiteral("004930777"));
        // SENT at the phone system: the client says so and forgets the fax.
        WAIT_VERIFY(cm->faxCalls().isEmpty(), 20000);
        // An empty list alone would not show why the fax was dropped; the single success message
        // does.
        QCOMPARE(m_client.messages().filter(QStringLiteral("FaxSuccessfulEvent")).size(), 1);
    }
};

// As this Q_OBJECT class is declared in a source file too, its generated .moc file has to be
// included at the end.
AGENT_TEST_MAIN(test_scripting_agent, TestScriptingAgent)
#include "tst_scripting_agent.moc"
