/*
 * Runs KVEventScriptHost on script files written to a temporary data folder and judges it mostly
 * by the captured log, where a script's client.log("x") appears as "Notice: file.js: x" among the
 * host's own compile and error lines. initTestCase redirects the data and configuration folders,
 * and cleanup removes scripts, time limit and log lines, so that each test starts empty. Most
 * tests write scripts, announce a call through runOnce and compare the lines in exact order. Where
 * scripts send commands, RequestsDouble collects the requests and the test answers them while the
 * script waits.
 */
#include "KVEventScriptHost.h"
#include "KVPhoneCall.h"
#include "KVScriptClient.h"
#include "Paths.h"
#include "ScriptTestSupport.h"
#include "Settings.h"
#include "TestCase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
// %1 takes a JavaScript expression. With "'a ' + from" the handler body becomes client.log('a ' +
// from), which logs "a 0301234" for the call from incomingCall().
const QString Handler = QStringLiteral("function RYPCommunicationCallService(from, given) { client.log(%1); }\n");
QByteArray handlerLogging(const QString &expression) { return Handler.arg(expression).toUtf8(); }

// The superuser reads every file: while this lives, the thread that made it, and the threads
// it starts meanwhile, act as the user "nobody" (the saved user id brings the superuser back).
// Does nothing for anyone else.
class ThreadAsNobody {
public:
    ThreadAsNobody()
    {
        // The raw system call changes only the calling thread, whereas the C library's setresuid()
        // would change the whole process. Threads inherit these ids from the thread that starts
        // them. The flag stays false if the change fails, so the destructor then restores nothing.
        if (::geteuid() == 0)
            m_changed = ::syscall(SYS_setresuid, 65534, 65534, 0) == 0;
    }
    // Has to run on the thread that ran the constructor, since the ids belong to that thread
    // alone.
    ~ThreadAsNobody()
    {
        if (m_changed)
            ::syscall(SYS_setresuid, 0, 0, 0);
    }

private:
    bool m_changed = false;
};
} // namespace

class TestEventScripts : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<LogCapture> m_log;

    // The first folder is the one below XDG_DATA_HOME, which lies in m_root, so the tests never
    // write scripts to the user's own folder.
    QString folder() const { return Paths::monitorScriptsFolders().first(); }
    QString script(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    // A ringing call from 0301234 to 4930555010, which the tests alter as needed. The title is set
    // to show that it does not reach the scripts: given() expects a record without it.
    static KVPhoneCall *incomingCall(QObject *parent)
    {
        KVPhoneCall *call = KVPhoneCall::phoneCallWithId(QStringLiteral("C-1"), parent);
        call->setIncoming(true);
        call->setRinging(true);
        call->setCallState(QStringLiteral("ALERTING"));
        call->setCallerNumber(QStringLiteral("0301234"));
        call->setCallerName(QStringLiteral("Ada"));
        call->setCalledNumber(QStringLiteral("4930555010"));
        call->setCalledName(QStringLiteral("Test User"));
        call->setCompany(QStringLiteral("ACME"));
        call->setTitle(QStringLiteral("title left out"));
        return call;
    }

    // One run of every script for the call; answers whether it finished in time.
    static bool runOnce(KVEventScriptHost &host, KVPhoneCall *call, int timeoutMs = 10000)
    {
        // The spy must exist before the run is started, or a quick runFinished would be missed.
        QSignalSpy finished(&host, &KVEventScriptHost::runFinished);
        host.notifyCommunicationCallScripts(call, 2);
        // wait() only notices signals that arrive while it is waiting. The count covers a run that
        // had already finished before it began.
        return finished.wait(timeoutMs) || finished.count() == 1;
    }

    static void touchLater(const QString &path, int seconds)
    {
        // Setting a file time needs an open file, and ReadWrite opens it without emptying it.
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QFileInfo(path).lastModified().addSecs(seconds), QFileDevice::FileModificationTime);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // These replace the values of the user's environment before any test asks for a folder, so
        // that installed scripts of the machine stay out of the results.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_DIRS", QByteArray());
        m_log = std::make_unique<LogCapture>();
    }

    // QtTest calls this after every test function and every data row, also after a failed one.
    void cleanup()
    {
        QDir(folder()).removeRecursively();
        // Without this the 0.3 seconds set by some tests would also apply to the tests that
        // follow.
        Settings::client().remove(QLatin1String(KVEventScriptHost::TimeLimitSetting));
        m_log->take();
    }

    void folderOrder()
    {
        const QString home = m_root.path() + QStringLiteral("/home/orvanti/MonitorScripts");
        const QString local = m_root.path() + QStringLiteral("/local");
        const QString system = m_root.path() + QStringLiteral("/system");
        // The list holds a relative and an empty entry between the two absolute ones. Both must be
        // dropped, which leaves home, local and system in that order.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(local + QStringLiteral(":relative/share::") + system));
        const QString below = QStringLiteral("/orvanti/MonitorScripts");
        QCOMPARE(Paths::monitorScriptsFolders(), (QStringList { home, local + below, system + below }));

        // The local folder does not exist; other files and folders are ignored.
        for (const QString &path :
            { home + QStringLiteral("/b.js"), home + QStringLiteral("/a.js"), home + QStringLiteral("/notes.txt"),
                home + QStringLiteral("/a.JS"), system + below + QStringLiteral("/0-first-by-name.js"),
                system + below + QStringLiteral("/dir.js/x.js") })
            QVERIFY(writeFile(path, "// nothing\n"));
        // Names are sorted within a folder, but folders keep their own order: 0-first-by-name.js
        // comes last because it lies in the system folder. a.JS is missing because the ending
        // counts only in lower case, and dir.js because it is a folder.
        QCOMPARE(KVEventScriptHost::monitorScriptsInstalled(),
            (QStringList { home + QStringLiteral("/a.js"), home + QStringLiteral("/b.js"),
                system + below + QStringLiteral("/0-first-by-name.js") }));

        // The system folder lies outside folder(), so cleanup() would leave it for the later
        // tests.
        qputenv("XDG_DATA_DIRS", QByteArray());
        QDir(system).removeRecursively();
    }

    // New, unchanged, changed, without handler, syntax error, removed: the compile cache's log.
    void cacheLifecycle()
    {
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // The openings of the log lines this test compares. The exact lists below depend on this
        // selection.
        const QStringList watched { QStringLiteral("Debug: Compiling"), QStringLiteral("Debug: removing"),
            QStringLiteral("Error: error reading"), QStringLiteral("Notice: "), QStringLiteral("Error: Script") };
        const QString a = script(QStringLiteral("a.js")), b = script(QStringLiteral("b.js")),
                      c = script(QStringLiteral("c.js"));
        QVERIFY(writeFile(a, handlerLogging(QStringLiteral("'a ' + from"))));
        QVERIFY(writeFile(b, "client.log('b loaded');\nfunction somethingElse() {}\n"));
        QVERIFY(writeFile(c, "function RYPCommunicationCallService(from, given) {\n  client.log('c' +;\n}\n"));
        const QString syntaxError
            = QStringLiteral("Error: error reading script %1: SyntaxError: ").arg(QUrl::fromLocalFile(c).toString());

        QVERIFY(runOnce(host, call.get()));
        QStringList lines = m_log->take(watched);
        // Scripts run in order of name. a.js gives a compile line and its output; b.js has no
        // handler, so it only logs while loading and gets no compile line; c.js ends in its syntax
        // error.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.mid(0, 3),
            (QStringList { QStringLiteral("Debug: Compiling new script: ") + a,
                QStringLiteral("Notice: a.js: a 0301234"), QStringLiteral("Notice: b.js: b loaded") }));
        // The middle of the message is worded by the JavaScript engine, so only its start and the
        // line number are compared. The stray "+;" stands in the second line of c.js.
        QVERIFY2(lines.at(3).startsWith(syntaxError) && lines.at(3).endsWith(QStringLiteral("(line 2)")),
            qPrintable(lines.at(3)));

        // Cached: no compile line; the script without handler and the broken one load again.
        QVERIFY(runOnce(host, call.get()));
        lines = m_log->take(watched);
        // One line fewer than before, as a.js now comes from the cache. b.js and c.js were never
        // kept, so their lines repeat on every run.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.mid(0, 2),
            (QStringList { QStringLiteral("Notice: a.js: a 0301234"), QStringLiteral("Notice: b.js: b loaded") }));
        QVERIFY(lines.at(2).startsWith(syntaxError));

        // Touched: compiled again, and the new text is what runs.
        QVERIFY(writeFile(a, handlerLogging(QStringLiteral("'a2 ' + from"))));
        // Rewriting may happen within the resolution of the file time. Moving it five seconds
        // ahead makes sure that the change shows.
        touchLater(a, 5);
        // The list below has no "removing" line for b.js, because only scripts that made it into
        // the cache are reported as removed. For the same reason c.js counts as new there, not as
        // changed.
        QFile::remove(b);
        QVERIFY(writeFile(c, handlerLogging(QStringLiteral("'c fixed'"))));
        QVERIFY(runOnce(host, call.get()));
        QCOMPARE(m_log->take(watched),
            (QStringList { QStringLiteral("Debug: Compiling changed script: ") + a,
                QStringLiteral("Notice: a.js: a2 0301234"), QStringLiteral("Debug: Compiling new script: ") + c,
                QStringLiteral("Notice: c.js: c fixed") }));

        // Removed: forgotten on the next change; added: compiled on the next change, also
        // once the folder's listing is old enough to be kept between runs.
        QFile::remove(a);
        QVERIFY(runOnce(host, call.get()));
        // The order matters: the removal is logged after the remaining scripts have run.
        QCOMPARE(m_log->take(watched),
            (QStringList { QStringLiteral("Notice: c.js: c fixed"),
                QStringLiteral("Debug: removing scripts ") + SOASLLogger::toText(QStringList { a }) }));
        QTest::qWait(2500);
        QVERIFY(runOnce(host, call.get()));
        const QString d = script(QStringLiteral("d.js"));
        QVERIFY(writeFile(d, handlerLogging(QStringLiteral("'d new'"))));
        QVERIFY(runOnce(host, call.get()));
        // The first "c fixed" comes from the run after the wait, the second from the run that also
        // finds d.js. A listing kept from before must therefore not hide the new file.
        QCOMPARE(m_log->take(watched),
            (QStringList { QStringLiteral("Notice: c.js: c fixed"), QStringLiteral("Notice: c.js: c fixed"),
                QStringLiteral("Debug: Compiling new script: ") + d, QStringLiteral("Notice: d.js: d new") }));
    }

    // A script the user cannot read is named in the log, and the others still run.
    void unreadableScriptIsReported()
    {
        const QString locked = script(QStringLiteral("a-locked.js"));
        QVERIFY(writeFile(locked, handlerLogging(QStringLiteral("'locked'"))));
        // Only writing is left, so even the owner cannot read the file. The names make the locked
        // script come first, which shows that its failure does not end the run.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QVERIFY(writeFile(script(QStringLiteral("b-open.js")), handlerLogging(QStringLiteral("'open'"))));
        // Another user passes through the test's folders to the scripts.
        for (QString dir = folder(); dir.startsWith(m_root.path()); dir = QFileInfo(dir).path()) {
            // Climbs from the script folder up to m_root. A temporary directory is open to its
            // owner only, and without the right to pass through it the other user would reach
            // neither script.
            QVERIFY(QFile::setPermissions(
                dir, QFile::permissions(dir) | QFileDevice::ExeOther | QFileDevice::ReadOther | QFileDevice::ExeGroup));
        }
        // The results are carried out of the block so that the checks and the log are handled as
        // the original user again.
        bool unreadable = false, ran = false;
        {
            // Declared first and so destroyed last: the host is created, runs and is destroyed
            // while the thread acts as "nobody", and the threads it starts inherit that.
            const ThreadAsNobody nobody;
            RequestsDouble requests;
            KVEventScriptHost host(&requests);
            std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
            QFile probe(locked);
            // Makes sure that reading really fails. Otherwise a missing error line would say
            // nothing about the host.
            unreadable = !probe.open(QIODevice::ReadOnly);
            ran = runOnce(host, call.get());
        }
        QVERIFY2(unreadable, "no file can be made unreadable here");
        QVERIFY(ran);
        QCOMPARE(m_log->take({ QStringLiteral("Error: error reading"), QStringLiteral("Notice: ") }),
            (QStringList { QStringLiteral("Error: error reading script at ") + locked,
                QStringLiteral("Notice: b-open.js: open") }));
    }

    void given_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("connected");
        QTest::addColumn<QString>("from");
        // "from" is the other party: the caller for incoming calls, the called number for outgoing
        // ones. "connected" is 0 while the call is being set up, 1 once CONNECTED and 2 after
        // HANGUP. As in the call records, ringing stays true for a connected call.
        QTest::newRow("incoming ringing") << true << true << "ALERTING" << 0 << "0301234";
        QTest::newRow("incoming connected") << true << true << "CONNECTED" << 1 << "0301234";
        QTest::newRow("incoming ended") << true << false << "HANGUP" << 2 << "0301234";
        QTest::newRow("outgoing ringing") << false << true << "RINGBACK" << 0 << "4930555010";
        QTest::newRow("outgoing connected") << false << true << "CONNECTED" << 1 << "4930555010";
        QTest::newRow("outgoing ended") << false << false << "HANGUP" << 2 << "4930555010";
    }

    void given()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, ringing);
        QFETCH(QString, state);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        call->setIncoming(incoming);
        call->setRinging(ringing);
        call->setCallState(state);

        QTEST(KVEventScriptHost::fromNumber(call.get()), "from");
        const QVariantMap given = KVEventScriptHost::given(call.get());
        // A QVariantMap sorts its keys by character code, capitals first, so RYPConnectionState
        // precedes connected and, further down, CalledName precedes calledNumber.
        QCOMPARE(given.keys(), (QStringList { "RYPConnectionState", "connected", "incoming" }));
        QTEST(given.value(QStringLiteral("connected")).toInt(), "connected");
        QCOMPARE(given.value(QStringLiteral("incoming")).toBool(), incoming);
        const QVariantMap record = given.value(QStringLiteral("RYPConnectionState")).toMap();
        QCOMPARE(record.keys(),
            (QStringList { "CalledName", "calledNumber", "callerName", "callerNumber", "company", "id", "incoming",
                "ringing", "state", "timestamp" }));
        QCOMPARE(record.value(QStringLiteral("state")).toString(), state);
        QCOMPARE(record.value(QStringLiteral("ringing")).toBool(), ringing);

        // Without a caller name the record stops before it, and a ringing call still rings.
        call->setCallerName(QString());
        // The shorter record lacks the ringing and incoming entries, yet connected must come out
        // as before. It therefore cannot depend on what the record contains.
        const QVariantMap shorter = KVEventScriptHost::given(call.get());
        QCOMPARE(shorter.value(QStringLiteral("RYPConnectionState")).toMap().keys(),
            (QStringList { "callerNumber", "id", "state", "timestamp" }));
        QTEST(shorter.value(QStringLiteral("connected")).toInt(), "connected");
    }

    // What a script's handler receives, as JavaScript values.
    void givenInScript()
    {
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // Everything is packed into one JSON line. instanceof Date checks that the timestamp
        // arrives as a real Date object, which JSON alone would not show, as it turns dates into
        // strings.
        QVERIFY(writeFile(script(QStringLiteral("given.js")),
            handlerLogging(QStringLiteral("JSON.stringify([from, given.connected, given.incoming, "
                                          "Object.keys(given.RYPConnectionState).sort(), "
                                          "given.RYPConnectionState.timestamp instanceof Date, "
                                          "given.RYPConnectionState.CalledName])"))));
        QVERIFY(runOnce(host, call.get()));
        QCOMPARE(m_log->take({ QStringLiteral("Notice: ") }),
            QStringList { QStringLiteral("Notice: given.js: [\"0301234\",0,true,[\"CalledName\",\"calledNumber\","
                                         "\"callerName\",\"callerNumber\",\"company\",\"id\",\"incoming\","
                                         "\"ringing\",\"state\",\"timestamp\"],true,\"Test User\"]") });
    }

    // A runaway script is stopped at the time limit, an exception is written with file and
    // line, a handler in another letter case is found, and every later script still runs.
    void badScriptsDoNotStopOthers()
    {
        // The setting is in seconds, and the message expected below gives the same limit as 300
        // ms.
        Settings::client().setValue(QLatin1String(KVEventScriptHost::TimeLimitSetting), 0.3);
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // The leading digits fix the order: the endless loop first, then the exception, then the
        // script that must still run.
        const QString loop = script(QStringLiteral("1-loop.js")), thrower = script(QStringLiteral("2-throw.js"));
        QVERIFY(writeFile(loop, "function RYPCommunicationCallService(from, given) {\n  for (;;) {}\n}\n"));
        // The throw stands in the third line, after the comment and the function's head, hence
        // ":3" in the expected message. The message uses the usual spelling of the handler
        // although the script has it in lower case.
        QVERIFY(writeFile(thrower,
            "// lower case still counts\nfunction rypcommunicationcallservice(from) {\n"
            "  throw new TypeError('no ' + from);\n}\n"));
        QVERIFY(writeFile(script(QStringLiteral("3-after.js")), handlerLogging(QStringLiteral("'after'"))));
        const QStringList expected { QStringLiteral("Error: Script %1 interrupted in RYPCommunicationCallService: "
                                                    "it ran longer than 300 ms")
                                         .arg(loop),
            QStringLiteral("Error: Script error no 0301234 (TypeError) in RYPCommunicationCallService at %1:3")
                .arg(thrower),
            QStringLiteral("Notice: 3-after.js: after") };
        // The second run repeats the same scripts on the same host, so an interruption or
        // exception in the first must leave nothing behind that changes the result.
        for (int run = 0; run < 2; ++run) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY(runOnce(host, call.get()));
            // Far above the 300 ms limit to allow for slow machines, but still below the 10
            // seconds that runOnce() waits.
            QVERIFY2(timer.elapsed() < 5000, "the time limit did not stop the loop");
            QCOMPARE(m_log->take({ QStringLiteral("Error: Script"), QStringLiteral("Notice: ") }), expected);
        }
    }

    // The client object's commands go to the session on the main thread, each waiting for the
    // answer to its own request; refused requests and wrong parameters fail at once.
    void clientCommands()
    {
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // attempt() logs either the result as JSON or the error's number and message, so a failed
        // command does not end the handler and all three attempts leave a line.
        QVERIFY(writeFile(script(QStringLiteral("cmd.js")),
            "function attempt(what, f) {\n"
            "  try { client.log(what + ' ' + JSON.stringify(f())); }\n"
            "  catch (e) { client.log(what + ' failed ' + e.number + ' ' + e.message); }\n"
            "}\n"
            "function RYPCommunicationCallService(from, given) {\n"
            "  attempt('ids', function () { return client.getPhoneIds(); });\n"
            "  attempt('list', function () { return client.placeCall([from]); });\n"
            "  attempt('placed', function () { return client.placeCall(from); });\n"
            "}\n"));
        // runOnce() is no use here: it would wait for the end of the run, while the script waits
        // for answers that this function gives.
        QSignalSpy finished(&host, &KVEventScriptHost::runFinished);
        host.notifyCommunicationCallScripts(call.get(), 2);
        // QTRY_COMPARE keeps the event loop going, which the request needs to get from the script
        // to the main thread.
        QTRY_COMPARE(requests.requests.size(), 1);
        QCOMPARE(requests.requests.at(0).kind, QStringLiteral("requestPhoneIds"));
        requests.answer(0, KVAnswer::success(QVariantList { "DESK-1", "SOFT-2" }));
        QTRY_COMPARE(requests.requests.size(), 2);
        // The second request already belongs to the third attempt. The array in placeCall([from])
        // is turned down before anything reaches the session.
        QCOMPARE(requests.requests.at(1).kind, QStringLiteral("placeCall"));
        QCOMPARE(requests.requests.at(1).args, (QVariantList { "0301234", QString() }));
        // The script is still held in placeCall(), so the run cannot have ended.
        QCOMPARE(finished.count(), 0);
        requests.answer(1, KVAnswer::success(QStringLiteral("CALL-1")));
        // The count is checked first because the run may end before wait() starts, and wait()
        // would then sit out its full time.
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(m_log->take({ QStringLiteral("Notice: ") }),
            (QStringList { QStringLiteral("Notice: cmd.js: ids [\"DESK-1\",\"SOFT-2\"]"),
                QStringLiteral("Notice: cmd.js: list failed -1700 The parameter is not text."),
                QStringLiteral("Notice: cmd.js: placed \"CALL-1\"") }));

        // From here on each request fails at once, so runOnce() can be used. The scripts see error
        // number 3 with the session's own text.
        refuseRequests(requests);
        QVERIFY(runOnce(host, call.get()));
        const QString notSent = QStringLiteral("3 ") + KVAgentRequest::notSentText();
        QCOMPARE(m_log->take({ QStringLiteral("Notice: ") }),
            (QStringList { QStringLiteral("Notice: cmd.js: ids failed ") + notSent,
                QStringLiteral("Notice: cmd.js: list failed -1700 The parameter is not text."),
                QStringLiteral("Notice: cmd.js: placed failed ") + notSent }));
        // Two requests from the first run and two refused ones from the second. The list attempt
        // adds none in either run.
        QCOMPARE(requests.requests.size(), 4);
    }

    // A script waiting for an answer that never comes is released by its time limit.
    void waitingCommandInterrupted()
    {
        Settings::client().setValue(QLatin1String(KVEventScriptHost::TimeLimitSetting), 0.3);
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // Nobody answers getCallIds(), so only the time limit can end this script. zz.js sorts
        // after it and shows that the run goes on.
        QVERIFY(writeFile(script(QStringLiteral("wait.js")), handlerLogging(QStringLiteral("client.getCallIds()"))));
        QVERIFY(writeFile(script(QStringLiteral("zz.js")), handlerLogging(QStringLiteral("'next'"))));
        // Waits at most 5 seconds, so a host that never let go of the waiting script would fail
        // here.
        QVERIFY(runOnce(host, call.get(), 5000));
        QCOMPARE(m_log->take({ QStringLiteral("Error: Script"), QStringLiteral("Notice: ") }),
            (QStringList { QStringLiteral("Error: Script %1 interrupted in RYPCommunicationCallService: it ran "
                                          "longer than 300 ms")
                               .arg(script(QStringLiteral("wait.js"))),
                QStringLiteral("Notice: zz.js: next") }));
        // The late answer finds its request done and changes nothing.
        requests.answer(0, KVAnswer::success(QVariantList { "C-1" }));
    }

    // Runs keep the order of the state changes, also while one of them is slow.
    void runsInOrder()
    {
        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // The first run is kept busy for 100 ms, since connected is 0 while ALERTING. The two
        // later notifications thus arrive while it is still going.
        QVERIFY(writeFile(script(QStringLiteral("order.js")),
            "function RYPCommunicationCallService(from, given) {\n"
            "  if (given.connected === 0) { var end = Date.now() + 100; while (Date.now() < end) {} }\n"
            "  client.log(given.RYPConnectionState.state + ' ' + given.connected);\n}\n"));
        QSignalSpy finished(&host, &KVEventScriptHost::runFinished);
        host.notifyCommunicationCallScripts(call.get());
        // The same call object is changed right after the notification. The first run must still
        // log "ALERTING 0", so its values have to be taken when the notification is made, not when
        // the script runs.
        call->setCallState(QStringLiteral("CONNECTED"));
        host.notifyCommunicationCallScripts(call.get());
        call->setCallState(QStringLiteral("HANGUP"));
        call->setRinging(false);
        host.notifyCommunicationCallScripts(call.get());
        // Three notifications give three runs; waiting ones are not merged.
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(m_log->take({ QStringLiteral("Notice: ") }),
            (QStringList { QStringLiteral("Notice: order.js: ALERTING 0"),
                QStringLiteral("Notice: order.js: CONNECTED 1"), QStringLiteral("Notice: order.js: HANGUP 2") }));
    }

    // The sample scripts compile, the screen pop opens the caller's address and the call log
    // gets a line when the call ends.
    void sampleScripts()
    {
        const QString home = m_root.path() + QStringLiteral("/user");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        const QByteArray oldHome = qgetenv("HOME");
        // The call log is written to Documents below HOME, so the test gives it a home of its own
        // and puts the old one back after the runs.
        qputenv("HOME", QFile::encodeName(home));
        const QString opened = m_root.path() + QStringLiteral("/opened");
        const QString opener = m_root.path() + QStringLiteral("/opener");
        // Takes the place of the program that opens addresses: it appends its first argument as
        // one line to the file "opened", so both the address and the number of openings can be
        // checked.
        QVERIFY(writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toUtf8() + "'\n"));
        // The shell has to read the script in order to run it, so the right to execute is not
        // enough.
        QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        KVScriptClient::setUrlOpener(opener);
        // In order of name, because the compile lines are compared by position below.
        const QStringList samples { QStringLiteral("call-log-csv.js"), QStringLiteral("pause-media.js"),
            QStringLiteral("screen-pop.js") };
        QVERIFY(QDir().mkpath(folder()));
        for (const QString &name : samples)
            QVERIFY(QFile::copy(QStringLiteral(ORVANTI_SAMPLE_SCRIPTS "/") + name, script(name)));

        RequestsDouble requests;
        KVEventScriptHost host(&requests);
        std::unique_ptr<KVPhoneCall> call(incomingCall(nullptr));
        // The plus sign and blanks test the encoding of the address, the quotation marks in the
        // name test the escaping in the CSV file.
        call->setCallerNumber(QStringLiteral("+49 30 1234"));
        call->setCallerName(QStringLiteral("Ada \"The\" Countess"));
        QVERIFY(runOnce(host, call.get()));
        call->setCallState(QStringLiteral("CONNECTED"));
        QVERIFY(runOnce(host, call.get()));
        call->setCallState(QStringLiteral("HANGUP"));
        call->setRinging(false);
        QVERIFY(runOnce(host, call.get()));
        // The opener is set for the whole class, not for this host, so it is put back for whatever
        // runs later.
        KVScriptClient::setUrlOpener(QStringLiteral("xdg-open"));
        qputenv("HOME", oldHome);

        const QStringList lines = m_log->take({ QStringLiteral("Debug: Compiling"), QStringLiteral("Error:") });
        // One compile line per script over three runs, so the later runs used the cache. An error
        // from any sample would add a line and fail here.
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines.at(i), QStringLiteral("Debug: Compiling new script: ") + script(samples.at(i)));
        QFile csv(home + QStringLiteral("/Documents/Orvanti calls.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(csv.readAll());
        // UTC with milliseconds and a literal Z, the form that JavaScript's toISOString() gives.
        const QString when = call->timestamp().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
        // The whole file is compared, so the ALERTING and CONNECTED runs must have written
        // nothing. Quotation marks within a field are doubled: "The" becomes ""The"".
        QCOMPARE(entry,
            QStringLiteral("\"%1\",\"incoming\",\"+49 30 1234\",\"Ada \"\"The\"\" Countess\",\"HANGUP\"\n").arg(when));
        QFile pops(opened);
        // The opener is a process of its own and may still be writing when the run has ended.
        QTRY_VERIFY(pops.exists() && pops.size() > 0);
        QVERIFY(pops.open(QIODevice::ReadOnly));
        // The plus becomes %2B and each blank %20. A single line means that the address was opened
        // once in the three runs.
        QCOMPARE(pops.readAll(), QByteArray("https://crm.example.com/contacts/search?phone=%2B49%2030%201234\n"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc file has to be included
// after it.
ORVANTI_TEST_GUILESS_MAIN(test_eventscripts, TestEventScripts)
#include "tst_eventscripts.moc"
