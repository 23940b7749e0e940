/*
 * Runs the orvanti-cli program as a child process and checks its exit codes, JSON output and error
 * text against a simulated phone system. A helper turns each program run into a record of exit
 * code and captured output, which the test slots then compare. The slots run in declaration order
 * and build on one another: the case that expects no agent comes before the logins, and the call,
 * list and fax cases use the login made from the keychain. The timeout case needs exactly one
 * agent running, and logout comes last.
 */
#include "AgentTestPeers.h"
#include "AgentTestSession.h"
#include "RYVAgentBridge.h"
#include "Settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QJsonArray>

#include <qt5keychain/keychain.h>

#include <csignal>

// orvanti-cli against the simulator, with the agent it starts itself and the password in an
// unlocked Secret Service of the private session.
class TestCli : public QObject {
    Q_OBJECT
public:
    explicit TestCli(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    // Result of one program run. The exit code stays -1 when the program did not start, did not
    // finish in time or crashed, so such a run matches none of the codes the tests expect.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
        QJsonDocument lastJson() const
        {
            // Trimming first drops the final newline, which would otherwise leave an empty last
            // element: "note\n{...}\n" yields {...}. Output that is not JSON gives a null
            // document, whose object and array are empty.
            const QList<QByteArray> lines = out.trimmed().split('\n');
            return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last());
        }
    };

    // Runs the program to its end and blocks meanwhile. The child inherits this process's
    // environment, so a qputenv made before the call reaches it.
    Run cli(const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess p;
        p.start(buildBin() + QStringLiteral("/orvanti-cli"), args);
        Run r;
        if (!p.waitForStarted())
            return r;
        p.write(input);
        // Closes stdin once the pending input is written, so a program reading a password there
        // sees end of file instead of waiting for more.
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            p.kill();
            // Waits again after the kill, so that the process has ended before the QProcess goes
            // out of scope.
            p.waitForFinished();
            return r;
        }
        // exitCode() means something only after a normal exit; a crash is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Faxes the phone system has been told of, as the simulator counts them.
    int sentFaxes()
    {
        // A level missing from the reply reads as an empty value, so a user without faxes counts
        // as 0.
        return m_sim
            .control({ { QStringLiteral("cmd"), QStringLiteral("dump") },
                { QStringLiteral("user"), QStringLiteral("demo") } })
            .value(QStringLiteral("users"))
            .toObject()
            .value(QStringLiteral("demo"))
            .toObject()
            .value(QStringLiteral("outgoingFaxes"))
            .toArray()
            .size();
    }

    QStringList loginArgs() const
    {
        // The port is known only once the simulator has started. User and password are left out on
        // purpose: loginRefused appends them, while loginFromKeychain relies on their absence.
        return { QStringLiteral("login"), QStringLiteral("--host"), QStringLiteral("localhost"),
            QStringLiteral("--port"), QString::number(m_sim.xmppPort()) };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first program run, since children take a copy of the environment when
        // they start.
        qputenv("ORVANTI_CLI_TIMEOUT_MS", "10000");
        qputenv("HOME", QFile::encodeName(m_session->folder() + QStringLiteral("/home")));
        // Calls last about three seconds: callCycle looks at one across three program runs, which
        // take longer than the default 220 ms on a busy machine.
        QVERIFY(m_sim.start(m_session->folder(), 500));

        // The daemon takes the unlock password from stdin, where a newline would count as part of
        // it, hence echo -n. Running in the foreground keeps the pipeline alive as long as the
        // daemon.
        m_keyring.start(QStringLiteral("bash"),
            { QStringLiteral("-c"),
                QStringLiteral("echo -n orvanti-test | exec gnome-keyring-daemon --foreground --unlock "
                               "--components=secrets") });
        QVERIFY(m_keyring.waitForStarted());
        // A started shell does not yet mean a usable keyring: the password can be stored only
        // after the service has claimed its name on the bus.
        WAIT_VERIFY(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
            20000);
        QKeychain::WritePasswordJob job(QStringLiteral("Orvanti"));
        // The job lives on the stack, so it must not delete itself when it finishes.
        job.setAutoDelete(false);
        job.setKey(QLatin1String(SimProcess::User));
        job.setTextData(QLatin1String(SimProcess::Password));
        // The job is asynchronous; the local loop makes it a blocking step, and error() is read
        // only after finished.
        QEventLoop loop;
        connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        QCOMPARE(job.error(), QKeychain::NoError);
    }

    void cleanupTestCase()
    {
        // The agent outlives the program runs that use it, so it is told to stop and its process
        // waited for before the keyring goes away.
        cli({ QStringLiteral("stop") });
        WAIT_VERIFY(m_session->agentPids().isEmpty(), 5000);
        m_keyring.kill();
        m_keyring.waitForFinished();
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList { QStringLiteral("frobnicate") };
        QTest::newRow("login without host") << QStringList { QStringLiteral("login") };
        QTest::newRow("call without number") << QStringList { QStringLiteral("call") };
        QTest::newRow("fax of a missing file")
            << QStringList { QStringLiteral("fax"), QStringLiteral("+4930777"), QStringLiteral("/nonexistent.pdf") };
        // /bin/sh exists, so this row is not refused for a missing file as the one above is.
        QTest::newRow("fax with an unknown digest") << QStringList { QStringLiteral("fax"), QStringLiteral("+4930777"),
            QStringLiteral("/bin/sh"), QStringLiteral("--digest"), QStringLiteral("CRC") };
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run r = cli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
    }

    void withoutAgent()
    {
        const Run status = cli({ QStringLiteral("status") });
        QCOMPARE(status.exitCode, 1);
        // The default of true makes a missing key or unreadable output fail the check instead of
        // passing as "not running".
        QCOMPARE(status.lastJson().object().value(QStringLiteral("running")).toBool(true), false);
        const Run phones = cli({ QStringLiteral("phones") });
        QCOMPARE(phones.exitCode, 1);
        QVERIFY(phones.err.contains("no agent"));
    }

    void loginRefused()
    {
        // The user is named explicitly because the UserName setting is written only in the next
        // case.
        const Run r = cli(loginArgs() << QStringLiteral("--user") << QLatin1String(SimProcess::User)
                                      << QStringLiteral("--password-stdin"),
            "wrong-password\n");
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains("login"), r.err.constData());
    }

    // The user from the "UserName" setting, the password from the keychain.
    void loginFromKeychain()
    {
        Settings::client().setValue(QStringLiteral("UserName"), QLatin1String(SimProcess::User));
        // Another process reads this setting, so it has to be written out before the program
        // starts.
        Settings::client().sync();
        const Run r = cli(loginArgs());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.lastJson().object().value(QStringLiteral("connectionState")).toInt(), 4);
        // A second run sees the same state 4, which shows that the login is held by the agent and
        // not by the program that made it.
        const Run status = cli({ QStringLiteral("status") });
        QCOMPARE(status.exitCode, 0);
        QCOMPARE(status.lastJson().object().value(QStringLiteral("connectionState")).toInt(), 4);
    }

    void callCycle()
    {
        const Run phones = cli({ QStringLiteral("phones") });
        QCOMPARE(phones.exitCode, 0);
        QCOMPARE(phones.lastJson().array(), QJsonArray { QStringLiteral("DESK-1") });

        const Run call = cli({ QStringLiteral("call"), QStringLiteral("+4930123456"), QStringLiteral("--phone"),
            QStringLiteral("DESK-1") });
        QVERIFY2(call.exitCode == 0, call.err.constData());
        // The id is printed as a bare JSON string, which Qt 5's QJsonDocument does not accept at
        // top level, so the quotes are stripped by hand: "c1" becomes c1.
        const QString callId = QString::fromUtf8(call.out.trimmed()).remove(QLatin1Char('"'));
        QVERIFY(!callId.isEmpty());
        const Run state = cli({ QStringLiteral("state"), callId });
        QCOMPARE(state.exitCode, 0);
        QCOMPARE(state.lastJson().object().value(KVCallStateIdKey).toString(), callId);
        const Run calls = cli({ QStringLiteral("calls") });
        QCOMPARE(calls.exitCode, 0);
        QVERIFY(calls.lastJson().array().contains(callId));
        QCOMPARE(cli({ QStringLiteral("hangup"), callId }).exitCode, 0);

        const Run refused = cli({ QStringLiteral("call"), QStringLiteral("+4930123456"), QStringLiteral("--phone"),
            QStringLiteral("NO-SUCH-PHONE") });
        QCOMPARE(refused.exitCode, 3);
    }

    void listQueries_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c : { "calllist", "faxlist", "voicemaillist", "mailboxes", "redirects" })
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void listQueries()
    {
        QFETCH(QString, command);
        const Run r = cli({ command });
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // An empty list passes too; only output that is no array fails.
        QVERIFY(r.lastJson().isArray());
    }

    void fax_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("exitCode");
        // An empty outcome leaves the simulator's setting alone and stands for the expected state
        // SENT.
        QTest::newRow("sent") << QString() << 0;
        QTest::newRow("busy") << QStringLiteral("BUSY") << 6;
    }
    void fax()
    {
        QFETCH(QString, outcome);
        QFETCH(int, exitCode);
        if (!outcome.isEmpty())
            QVERIFY(m_sim
                        .control({ { QStringLiteral("cmd"), QStringLiteral("fax-outcome") },
                            { QStringLiteral("state"), outcome } })
                        .value(QStringLiteral("ok"))
                        .toBool());
        const QString path = m_session->folder() + QStringLiteral("/cli-doc.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The 9-byte header makes the content pass as a PDF, 9509 bytes in all.
        file.write(QByteArray(9500, 'x').prepend("%PDF-1.4\n"));
        file.close();
        const Run r = cli({ QStringLiteral("fax"), QStringLiteral("+4930777"), path, QStringLiteral("--digest"),
            QStringLiteral("MD5") });
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        // The final fax state is expected on stdout even when the exit code reports a failure, as
        // in the busy row.
        QCOMPARE(r.lastJson().object().value(KVFaxStateStateKey).toString(),
            outcome.isEmpty() ? QStringLiteral("SENT") : outcome);
    }

    // Documents no fax could be made of are refused before the phone system hears of them:
    // it announces nothing (its fax list gains no entry), and the user reads why.
    void unusableDocumentRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("is empty");
        QTest::newRow("text named .pdf") << QByteArray("just some text\n") << QStringLiteral("is not a PDF document");
    }
    void unusableDocumentRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = m_session->folder() + QStringLiteral("/unusable.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Earlier cases have already added faxes to the list, so the count is compared with this
        // starting value and not with zero.
        const int announced = sentFaxes();
        const Run r = cli({ QStringLiteral("fax"), QStringLiteral("+4930777"), path });
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QCOMPARE(sentFaxes(), announced);
    }

    // ORVANTI_CLI_TIMEOUT_MS bounds every call into the agent, the first ones included: an
    // agent that does not answer (stopped here) costs seconds, not a minute per call.
    void timeoutBoundsEveryCall()
    {
        const QList<pid_t> agents = m_session->agentPids();
        // With exactly one agent, stopping the first pid is sure to stop the one the program talks
        // to.
        QCOMPARE(agents.size(), 1);
        qputenv("ORVANTI_CLI_TIMEOUT_MS", "1000");
        ::kill(agents.first(), SIGSTOP);
        QElapsedTimer elapsed;
        elapsed.start();
        const Run r = cli({ QStringLiteral("status") });
        const qint64 ms = elapsed.elapsed();
        ::kill(agents.first(), SIGCONT);
        // The agent is resumed and the timeout restored before any check, because a failing
        // QCOMPARE returns at once and would leave the later cases with a stopped agent.
        qputenv("ORVANTI_CLI_TIMEOUT_MS", "10000");
        QCOMPARE(r.exitCode, 1);
        // The bound leaves room for several calls of 1000 ms each, yet is far below a single call
        // of one minute.
        QVERIFY2(ms < 10000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // A failed upload says what failed, in words.
    void failedUploadInWords()
    {
        QVERIFY(m_sim
                    .control({ { QStringLiteral("cmd"), QStringLiteral("fail") },
                        { QStringLiteral("method"), QStringLiteral("ryp.v21.server.filetransfer.sendBlock") },
                        { QStringLiteral("kind"), QStringLiteral("error") } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        // Uses the document written by the fax case, which therefore has to run first.
        const QString path = m_session->folder() + QStringLiteral("/cli-doc.pdf");
        const Run r = cli({ QStringLiteral("fax"), QStringLiteral("+4930777"), path });
        // A busy line also ends with exit code 6, so the error text is what identifies the failed
        // upload.
        QVERIFY2(r.exitCode == 6, r.err.constData());
        QVERIFY2(r.err.contains("upload failed: the phone system answered with an error"), r.err.constData());
    }

    void logout()
    {
        const Run r = cli({ QStringLiteral("logout") });
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const Run phones = cli({ QStringLiteral("phones") });
        // Without a login the query fails with the same code 1 as it does without an agent.
        QCOMPARE(phones.exitCode, 1);
    }

private:
    // Not owned; the session has to outlive this object.
    AgentTestSession *const m_session;
    SimProcess m_sim;
    QProcess m_keyring;
};

AGENT_TEST_MAIN(test_cli, TestCli)
#include "tst_cli.moc"
