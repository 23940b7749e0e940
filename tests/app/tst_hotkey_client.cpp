// orvanti-client on an X server of the test's own (Xvfb) without the desktop's global-shortcut
// service, logged in to the simulator: the call hot key set in the settings, pressed through the
// X server (xdotool), opens the call window and closes it again; a key another X client took
// first is told in words in the client's log.
#include "../agent/AgentTestPeers.h"
#include "../agent/AgentTestSession.h"
#include "../support/ClientSessionFixture.h"
#include "../tray/OtherXClient.h"
#include "Settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QTest>

#include <qt5keychain/keychain.h>

// Checks the call hot key end to end on a private X server: Xvfb supplies the display, xdotool
// presses the key and looks for the window, and the simulator confirms the login. initTestCase
// prepares the display and the environment that all later child processes share. Each slot then
// calls startClient with its key, follows the client's merged output for the line that tells how
// the grab went, and finishes with quit, so that the next slot can start a client with another
// key.
class HotKeyClientTest : public QObject {
    Q_OBJECT
public:
    explicit HotKeyClientTest(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    SimProcess m_sim;
    TestKeyring m_keyring;
    QProcess m_xvfb;
    // Environment for the client and for xdotool. This first copy is replaced in initTestCase once
    // the display number is known.
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();

    static bool clientRegistered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.orvanti.Client"));
    }
    bool loggedIn()
    {
        return m_sim.control({ { QStringLiteral("cmd"), QStringLiteral("dump") } })
                   .value(QStringLiteral("users"))
                   .toObject()
                   .value(QStringLiteral("demo"))
                   .toObject()
                   .value(QStringLiteral("loggedIn"))
                   .toArray()
                   .size()
            == 1;
    }
    // Uses m_env, so the program reaches the private X server. Gives -1 when it cannot start,
    // crashes or exceeds 20 seconds.
    int run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // xdotool exits with 0 when at least one window matches; any other result counts as not shown.
    // The pattern is anchored, so a title that merely contains "Call" does not match, and a window
    // that exists but is hidden does not count.
    bool callWindowShown()
    {
        return run(QStringLiteral("xdotool"),
                   { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^Call$") })
            == 0;
    }
    // The key is saved before the start, so the new process finds it in its settings. The caller
    // owns the process object because it reads the log from it afterwards.
    void startClient(QProcess *client, const QString &hotKey)
    {
        Settings::client().setValue(QStringLiteral("CallHotKey"), hotKey);
        Settings::client().sync();
        client->setProcessEnvironment(m_env);
        client->setProcessChannelMode(QProcess::MergedChannels);
        client->start(buildBin() + QStringLiteral("/orvanti-client"), {});
        QVERIFY(client->waitForStarted());
        WAIT_VERIFY(clientRegistered(), 15000);
        WAIT_VERIFY(loggedIn(), 20000);
    }
    // Returns only after the agent has gone too, so the next startClient cannot mistake an old
    // login for its own.
    void quit(QProcess *client)
    {
        QCOMPARE(run(buildBin() + QStringLiteral("/orvanti-client"), { QStringLiteral("--quit") }), 0);
        QVERIFY(client->waitForFinished(15000));
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", QFile::encodeName(m_session->folder() + QStringLiteral("/home")));
        // With -displayfd 1 Xvfb picks a free display itself and writes its number to standard
        // output once it accepts connections. Waiting for that output is therefore also the wait
        // for the server.
        m_xvfb.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        QVERIFY(m_xvfb.waitForStarted() && m_xvfb.waitForReadyRead(10000));
        // Output such as "5" and a line break becomes ":5".
        const QByteArray display = ":" + m_xvfb.readAll().trimmed();
        qputenv("DISPLAY", display);
        // Copied only now, so that it contains the new HOME and DISPLAY.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the client runs on the X server
        // With this set, Qt could choose a Wayland session, where xdotool would find no window.
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QVERIFY(m_sim.start(m_session->folder()));
        QVERIFY(m_keyring.start());
        QCOMPARE(TestKeyring::storePassword(QStringLiteral("demo"), QLatin1String(SimProcess::Password)),
            QKeychain::NoError);
        Settings &s = Settings::client();
        s.setValue(QStringLiteral("UserName"), QStringLiteral("demo"));
        s.setValue(QStringLiteral("ServerName"), QStringLiteral("localhost"));
        s.setValue(QStringLiteral("ServerPort"), m_sim.xmppPort());
        s.setValue(QStringLiteral("AutoLogin"), true);
        s.setValue(QStringLiteral("AutoStart"), false);
        // Nobody is there to answer a first-run question on this display.
        s.setValue(QStringLiteral("InstallQuestionAnswered"), true);
        s.setValue(QStringLiteral("SplashScreen"), false);
    }

    void cleanupTestCase()
    {
        m_session->killAgents();
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }

    void keyOpensTheCallWindow()
    {
        // With this service on the bus, a passing test would not show that the key works through
        // the X server alone.
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.kglobalaccel")));
        QProcess client;
        startClient(&client, QStringLiteral("Ctrl+Alt+K"));
        // The key is grabbed once the start-up is through.
        QByteArray log;
        // readAll empties the buffer, so the pieces are collected in log; otherwise a line split
        // between two polls would never match.
        WAIT_VERIFY((log += client.readAll()).contains("hot key Ctrl+Alt+K grabbed on the X root window"), 15000);
        QVERIFY(!callWindowShown());
        QCOMPARE(run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }), 0);
        WAIT_VERIFY(callWindowShown(), 10000);
        // The same key closes the window, so it is pressed again only after the window has been
        // seen.
        QCOMPARE(run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }), 0);
        WAIT_VERIFY(!callWindowShown(), 10000);
        quit(&client);
    }

    void keyTakenByAnotherProgram()
    {
        OtherXClient other;
        // Grabbed before the client starts and held until the slot ends: X gives a key combination
        // on a window to one client only. Mod1 is usually Alt, which makes this Ctrl+Alt+J.
        QVERIFY(other.grab(other.codeOf('j'), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QProcess client;
        startClient(&client, QStringLiteral("Ctrl+Alt+J"));
        QByteArray log;
        WAIT_VERIFY((log += client.readAll()).contains("hot key Ctrl+Alt+J is taken by another program"), 15000);
        quit(&client);
    }
};

AGENT_TEST_MAIN(test_hotkey_client, HotKeyClientTest)
#include "tst_hotkey_client.moc"
