// orvanti-client as a user runs it (offscreen): it starts the agent and logs in from the
// keyring, a second start hands its command line to the running one, the debug switch
// writes both debug logs, and --quit ends client and agent.
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "Paths.h"
#include "Settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>

#include <qt5keychain/keychain.h>

// Runs the built client as separate processes against a phone-system simulator and a test keyring,
// and judges it from outside: by exit codes, the name on the session bus, the agent's process ids,
// the simulator's dump and the log files. Qt Test calls initTestCase first and then the slots in
// the order they are declared; the settings and the password stored there let every later client
// log in unattended. A slot that starts a client ends it with --quit and waits until no agent is
// left, since coldStartDial begins by checking that nothing runs.
class ClientProgramTest : public QObject {
    Q_OBJECT
public:
    explicit ClientProgramTest(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    SimProcess m_sim;
    TestKeyring m_keyring;

    static QString program() { return buildBin() + QStringLiteral("/orvanti-client"); }
    static bool clientRegistered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.orvanti.Client"));
    }
    // Gives the exit code, or -1 when the program cannot start, crashes or is still running after
    // 20 seconds, so a comparison with 0 or 2 fails in all those cases. On the timeout path *out
    // keeps what it held before.
    static int runOnce(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(program(), QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") } + args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        // Assigned, not appended: a caller may reuse one array for several runs. Standard output
        // comes first and standard error after it, whatever order they were written in.
        if (out)
            *out = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Meant to be polled: a user, list or key absent from the dump reads as empty and gives false,
    // so asking too early does no harm. A call counts in either list and under any of the three
    // keys.
    bool sawCallTo(const QString &number)
    {
        const QJsonObject demo = m_sim
                                     .control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
                                         { QStringLiteral("user"), QStringLiteral("demo") } })
                                     .value(QStringLiteral("users"))
                                     .toObject()
                                     .value(QStringLiteral("demo"))
                                     .toObject();
        for (const char *list : { "calls", "callList" }) {
            for (const QJsonValue &c : demo.value(QLatin1String(list)).toArray()) {
                // Dialled as written ("+49-89-…"): compared by its digits.
                auto digits = [](QString n) { return n.remove(QRegularExpression(QStringLiteral("[^+0-9]"))); };
                // Only digits and plus signs are compared, so "+49-89-123456" equals
                // "+4989123456". An absent key becomes an empty string, which matches no number
                // that has digits.
                const QJsonObject o = c.toObject();
                for (const char *key : { "calledNumber", "remoteNumber", "number" }) {
                    if (digits(o.value(QLatin1String(key)).toString()) == digits(number))
                        return true;
                }
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any process is started, because the simulator, the clients and their agents
        // inherit this environment.
        qputenv("HOME", QFile::encodeName(m_session->folder() + QStringLiteral("/home")));
        QVERIFY(m_sim.start(m_session->folder()));
        QVERIFY(m_keyring.start());
        // Stored under the same name as the UserName setting below, with the password the
        // simulator itself defines.
        QCOMPARE(TestKeyring::storePassword(QStringLiteral("demo"), QLatin1String(SimProcess::Password)),
            QKeychain::NoError);
        Settings &s = Settings::client();
        s.setValue(QStringLiteral("UserName"), QStringLiteral("demo"));
        s.setValue(QStringLiteral("ServerName"), QStringLiteral("localhost"));
        // The port is known only from the simulator, so it has to be started before the settings
        // are written.
        s.setValue(QStringLiteral("ServerPort"), m_sim.xmppPort());
        s.setValue(QStringLiteral("AutoLogin"), true);
        s.setValue(QStringLiteral("AutoStart"), false);
        s.setValue(QStringLiteral("DebugEnabled"), true);
        // The clients are other processes and see only what has been written out, not what this
        // one still holds in memory.
        s.sync();
    }

    // Agents are processes of their own and can outlive a slot that stopped at a failed check.
    void cleanupTestCase() { m_session->killAgents(); }

    void answersWithoutDisplay()
    {
        QByteArray out;
        QCOMPARE(runOnce({ QStringLiteral("--version") }, &out), 0);
        QVERIFY(out.startsWith("orvanti-client "));
        QCOMPARE(runOnce({ QStringLiteral("--help") }, &out), 0);
        QVERIFY(out.contains("--dial"));
        // An unknown option has its own exit code, 2, which cannot be confused with the -1 runOnce
        // gives for a crash or a timeout.
        QCOMPARE(runOnce({ QStringLiteral("--no-such-option") }, &out), 2);
    }

    void runDialQuit()
    {
        // An event script where an older version kept them: taken over before the store opens,
        // which would otherwise make the new folder first and so keep the older one out.
        const QString formerScript
            = Paths::formerApplicationSupportFolder() + QStringLiteral("/MonitorScripts/kept.js");
        QVERIFY(QDir().mkpath(QFileInfo(formerScript).absolutePath()));
        // Opening for writing creates the file, and the temporary object closes it again at once.
        // It stays empty; only its presence is checked later.
        QVERIFY(QFile(formerScript).open(QIODevice::WriteOnly));
        for (int run = 1; run <= 2; ++run) {
            // Local to the loop, so each run has a fresh process object, and a check that fails
            // midway destroys it, which kills the client.
            QProcess client;
            client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client.start(program(), { QStringLiteral("-platform"), QStringLiteral("offscreen") });
            QVERIFY(client.waitForStarted());
            WAIT_VERIFY(clientRegistered(), 15000);
            WAIT_VERIFY(!m_session->agentPids().isEmpty(), 15000);
            // Exactly one login is expected: none means the client is not through yet, and two
            // would be a duplicate session.
            WAIT_VERIFY(m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") } })
                            .value(QStringLiteral("users"))
                            .toObject()
                            .value(QStringLiteral("demo"))
                            .toObject()
                            .value(QStringLiteral("loggedIn"))
                            .toArray()
                            .size()
                    == 1,
                15000);

            if (run == 1) {
                // The former folder must be gone, not just copied from. Only the first run can
                // show this, as the second finds nothing to take over.
                QVERIFY(!QFileInfo::exists(Paths::formerApplicationSupportFolder()));
                QVERIFY(QFileInfo::exists(Paths::monitorScriptsFolders().first() + QStringLiteral("/kept.js")));
                // The store opens once the start is over.
                WAIT_VERIFY(
                    QFileInfo::exists(Paths::applicationSupportFolder() + QStringLiteral("/lists.sqlite")), 15000);
            }

            // A second start hands its command line over and ends at once.
            const QString number = QStringLiteral("+4930777%1").arg(run);
            // The exit code only shows that the second start ended well. The call is placed by the
            // running client, hence the wait that follows.
            QCOMPARE(runOnce({ QStringLiteral("--dial"), number }), 0);
            WAIT_VERIFY(sawCallTo(number), 10000);

            if (run == 2) {
                // A tel: link through the desktop's handler: the entry (as installed, pointing at this
                // build) is the default for tel:, and xdg-open hands the link to the running client.
                const QString apps = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
                QDir().mkpath(apps);
                QFile source(QString::fromUtf8(ORVANTI_SOURCE_DIR "/resources/desktop/com.orvanti.Client.desktop"));
                QVERIFY(source.open(QIODevice::ReadOnly));
                QByteArray entry = source.readAll();
                // The text must match the Exec line of the shipped entry exactly. If that line
                // changes, nothing is replaced and the link goes to whatever orvanti-client the
                // search path offers.
                entry.replace(
                    "Exec=orvanti-client %u", "Exec=" + QFile::encodeName(program()) + " -platform offscreen %u");
                QFile installed(apps + QStringLiteral("/com.orvanti.Client.desktop"));
                QVERIFY(installed.open(QIODevice::WriteOnly));
                installed.write(entry);
                // Closed here so that the whole entry is on disk before xdg-mime and xdg-open read
                // it.
                installed.close();
                QProcess mime;
                mime.start(QStringLiteral("xdg-mime"),
                    { QStringLiteral("default"), QStringLiteral("com.orvanti.Client.desktop"),
                        QStringLiteral("x-scheme-handler/tel") });
                QVERIFY(mime.waitForFinished(10000) && mime.exitCode() == 0);
                QProcess open;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                // From these two variables xdg-open recognises a desktop and passes the link to
                // that desktop's own opener. Without them it looks up the handler registered
                // above.
                env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
                env.remove(QStringLiteral("DESKTOP_SESSION"));
                // xdg-open asks the desktop's handlers only where there is a display; the client it
                // starts runs offscreen all the same.
                env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
                open.setProcessEnvironment(env);
                open.start(QStringLiteral("xdg-open"), { QStringLiteral("tel:+49-89-123456;x-immediate") });
                QVERIFY(open.waitForFinished(20000));
                QCOMPARE(open.exitCode(), 0);
                WAIT_VERIFY(sawCallTo(QStringLiteral("+4989123456")), 10000);
            }

            QCOMPARE(runOnce({ QStringLiteral("--quit") }), 0);
            QVERIFY(client.waitForFinished(15000));
            QCOMPARE(client.exitCode(), 0);
            WAIT_VERIFY(m_session->agentPids().isEmpty(), 15000);
            QVERIFY(!clientRegistered());
        }
        // The debug switch was on in both runs: two header lines, private files.
        QFile log(Paths::logsFolder() + QStringLiteral("/RYVClientDebugLog.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // One header for each run's client: the short starts for --dial and --quit must add none,
        // and the second client must append to the log instead of replacing it.
        QCOMPARE(text.count("--- Log started at "), 2);
        QVERIFY(text.indexOf("--- Log started at ", text.indexOf("--- Log started at ") + 1)
            > text.indexOf("Debug to log is on"));
        // Masks out the owner's bits, so the result is empty for mode 0600, while 0640 would leave
        // ReadGroup and fail.
        QCOMPARE(QFileInfo(log).permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFileDevice::Permissions());
        QVERIFY(QFile::exists(Paths::logsFolder() + QStringLiteral("/RYVAgentDebugLog.txt")));
    }

    // With no client running, a dial or an immediate link starts the client, which logs in and
    // places the call; --quit with no client running starts nothing.
    void coldStartDial()
    {
        // An unset, zero, negative or non-numeric variable gives 40. Odd runs use --dial and even
        // ones a link, so a value of 5 means three dials and two links.
        const int runs = qEnvironmentVariableIntValue("ORVANTI_COLD_DIAL_RUNS") > 0
            ? qEnvironmentVariableIntValue("ORVANTI_COLD_DIAL_RUNS")
            : 40; // 20 of each
        for (int run = 1; run <= runs; ++run) {
            QVERIFY(!clientRegistered());
            QVERIFY(m_session->agentPids().isEmpty());
            const bool link = run % 2 == 0;
            // Padded to three digits: run 7 dials +4930777007. No number repeats within the loop
            // or matches one from runDialQuit, so a hit belongs to this run.
            const QString number = QStringLiteral("+4930777%1").arg(run, 3, 10, QLatin1Char('0'));
            QProcess client;
            client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client.start(program(),
                QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") }
                    + (link ? QStringList { QStringLiteral("tel:%1;x-immediate").arg(number) }
                            : QStringList { QStringLiteral("--dial"), number }));
            QVERIFY(client.waitForStarted());
            // Covers the whole chain of client start, agent start, login and call. The condition
            // is polled by hand here so that the message can name the run and its kind.
            QVERIFY2(waitUntil([&] { return sawCallTo(number); }, 30000),
                qPrintable(QStringLiteral("run %1 (%2) never reached the phone system")
                               .arg(run)
                               .arg(link ? QStringLiteral("link") : QStringLiteral("--dial"))));
            QCOMPARE(runOnce({ QStringLiteral("--quit") }), 0);
            QVERIFY(client.waitForFinished(15000));
            WAIT_VERIFY(m_session->agentPids().isEmpty(), 15000);
        }
        QCOMPARE(runOnce({ QStringLiteral("--quit") }), 0);
        QVERIFY(!clientRegistered());
        QVERIFY(m_session->agentPids().isEmpty());
    }

    // A start by the start socket while a client runs: the second start takes the knock before
    // it hands its command line over and ends, so the service manager does not start it again.
    void startSocketWhileRunning()
    {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(program(), { QStringLiteral("-platform"), QStringLiteral("offscreen") });
        QVERIFY(client.waitForStarted());
        WAIT_VERIFY(clientRegistered(), 15000);

        const QString path = m_session->folder() + QStringLiteral("/start.socket");
        // A socket file left from before would end the wait for the path below too early.
        QFile::remove(path);
        QProcess activate;
        activate.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args { QStringLiteral("-l"), path, QStringLiteral("--fdname=StartSocket") };
        // systemd-socket-activate does not pass its whole environment on, so each variable needed
        // is named with -E. Without the bus address the second start could not find the running
        // client, and the folder variables keep it in the test's own folders.
        for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                 "DBUS_SESSION_BUS_ADDRESS" })
            args << QStringLiteral("-E") << QLatin1String(name);
        activate.start(QStringLiteral("systemd-socket-activate"),
            args << program() << QStringLiteral("-platform") << QStringLiteral("offscreen"));
        WAIT_VERIFY(QFile::exists(path), 10000);
        QLocalSocket knock;
        // The connection is what makes the tool start the program. Without --accept the tool turns
        // into that program, so the output and exit code read from activate are those of the
        // second start.
        knock.connectToServer(path);
        QVERIFY(knock.waitForConnected(5000));
        QVERIFY(activate.waitForFinished(20000));
        const QByteArray out = activate.readAll();
        // Exactly one request, the single connection made above.
        QVERIFY2(out.contains("took 1 pending start requests"), out.constData());
        QCOMPARE(activate.exitCode(), 0);
        // The other end has to close the connection. The retry runs the event loop, which the
        // socket needs to notice it.
        QTRY_COMPARE(knock.state(), QLocalSocket::UnconnectedState);

        QCOMPARE(runOnce({ QStringLiteral("--quit") }), 0);
        QVERIFY(client.waitForFinished(15000));
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 15000);
    }
};

AGENT_TEST_MAIN(test_client, ClientProgramTest)
#include "tst_client.moc"
