/*
 * Runs small real programs through ZNTTaskWrapper and checks their output, exit status, time
 * limits and the ways they are stopped. Most tests start a shell script with the shell() helper,
 * wait for it or stop it, and then read the results from the wrapper. Two helpers look into the
 * process table to confirm from outside that a program is running or gone. The last test covers a
 * launch that fails, which yields no wrapper and one logged line.
 */
#include "SOASLLogger.h"
#include "TestCase.h"
#include "ZNTTaskWrapper.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {
std::unique_ptr<ZNTTaskWrapper> shell(const QString &script)
{
    return ZNTTaskWrapper::wrapperWithLaunchPath(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script });
}

// The kernel's short name for the process, without its line end. It is empty when the process is
// gone, so callers can poll it.
QByteArray commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Signal 0 delivers nothing and only tests whether the process exists. A child that has ended but
// was not waited for still counts, so a false result also proves that it was reaped. Zero and
// negative ids are ruled out because kill() takes them as process groups.
bool processExists(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }
} // namespace

class TestTaskWrapper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void collectsBothStreams_data();
    void collectsBothStreams();
    void argumentsAreNotInterpreted();
    void largeOutputAndInput();
    void statusWhileRunning();
    void waitTimesOutThenSucceeds();
    void waitKeepsEventLoopTurning();
    void stopTaskKillsProgramIgnoringTerm();
    void destructorStopsProgram();
    void unstartableProgramIsLogged_data();
    void unstartableProgramIsLogged();
};

void TestTaskWrapper::collectsBothStreams_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    QTest::newRow("stderr only") << QStringLiteral("echo oops >&2; exit 3") << QByteArray() << QByteArray("oops\n")
                                 << 3;
    QTest::newRow("both") << QStringLiteral("echo out; echo err >&2") << QByteArray("out\n") << QByteArray("err\n")
                          << 0;
    QTest::newRow("no output") << QStringLiteral("exit 0") << QByteArray() << QByteArray() << 0;
    // The last piece of output has no line end and must still arrive; 255 is the highest status a
    // program can exit with.
    QTest::newRow("no trailing newline") << QStringLiteral("printf abc; exit 255") << QByteArray("abc") << QByteArray()
                                         << 255;
}

void TestTaskWrapper::collectsBothStreams()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    auto task = shell(script);
    QVERIFY(task);
    QVERIFY(task->waitUntilTermination(10));
    QCOMPARE(task->standardOutData(), out);
    QCOMPARE(task->standardErrData(), err);
    QCOMPARE(task->terminationStatus(), status);
    QVERIFY(!task->isRunning());
    QVERIFY(!task->terminatedBySignal());
}

void TestTaskWrapper::argumentsAreNotInterpreted()
{
    // printf repeats its format for each remaining argument, so every one of the five comes out
    // followed by a bar. The null string must be passed as an empty argument, which gives the
    // second of the two closing bars.
    const QStringList arguments = { QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$HOME"),
        QStringLiteral("; echo injected"), QStringLiteral("`id`"), QString() };
    auto task = ZNTTaskWrapper::wrapperWithLaunchPath(QStringLiteral("printf"), arguments);
    QVERIFY(task);
    QVERIFY(task->waitUntilTermination(10));
    QCOMPARE(task->standardOutData(), QByteArray("a b|$HOME|; echo injected|`id`||"));
}

void TestTaskWrapper::largeOutputAndInput()
{
    // Far more than a pipe holds, both ways: neither side may block the other.
    QByteArray input(1 << 20, 'x');
    // A changing letter every 4099 bytes, first "a" at 0 and then "r" at 4099, makes lost or
    // swapped blocks show up, which a run of equal bytes would hide.
    for (int i = 0; i < input.size(); i += 4099)
        input[i] = char('a' + i % 26);
    auto task = ZNTTaskWrapper::wrapperWithLaunchPath(QStringLiteral("/bin/cat"), {}, true, input);
    QVERIFY(task);
    QVERIFY(task->waitUntilTermination(20));
    // The sizes are compared first, so a short read is reported as two numbers.
    QCOMPARE(task->standardOutData().size(), input.size());
    QVERIFY(task->standardOutData() == input);

    // A program that ends without reading its input must not take the caller down (SIGPIPE).
    auto ignorer = ZNTTaskWrapper::wrapperWithLaunchPath(QStringLiteral("/bin/true"), {}, true, input);
    QVERIFY(ignorer);
    QVERIFY(ignorer->waitUntilTermination(10));
    QCOMPARE(ignorer->terminationStatus(), 0);

    // Without input bytes, standard input is empty rather than left open.
    auto reader = ZNTTaskWrapper::wrapperWithLaunchPath(QStringLiteral("/bin/cat"), {});
    QVERIFY(reader);
    QVERIFY(reader->waitUntilTermination(10));
    QCOMPARE(reader->standardOutData(), QByteArray());
}

void TestTaskWrapper::statusWhileRunning()
{
    // With exec the sleep takes over the shell's process, so the signal from stopTask() reaches
    // the sleep itself.
    auto task = shell(QStringLiteral("exec sleep 30"));
    QVERIFY(task);
    QVERIFY(task->isRunning());
    // The lowest int stands for "still running"; it can't be mistaken for an exit status or a
    // signal number.
    QCOMPARE(task->terminationStatus(), std::numeric_limits<int>::min());
    QVERIFY(!task->waitUntilTermination(0.05));
    QCOMPARE(task->terminationStatus(), std::numeric_limits<int>::min());
    task->stopTask();
    QVERIFY(!task->isRunning());
    QVERIFY(task->terminatedBySignal());
    // After a death by signal the status holds the signal's number, so it must be read together
    // with terminatedBySignal(): 15 could also be an ordinary exit status.
    QCOMPARE(task->terminationStatus(), int(SIGTERM));
}

void TestTaskWrapper::waitTimesOutThenSucceeds()
{
    auto task = shell(QStringLiteral("sleep 0.5; echo done"));
    QVERIFY(task);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!task->waitUntilTermination(0.1));
    // The limit is in seconds, so 0.1 means 100 ms; the check allows 10 ms less for timer
    // rounding.
    QVERIFY(clock.elapsed() >= 90);
    // The timeout must leave the program running and its output uncollected or intact, so that a
    // second wait can still finish the job.
    QVERIFY(task->waitUntilTermination(10));
    QCOMPARE(task->standardOutData(), QByteArray("done\n"));
    QCOMPARE(task->terminationStatus(), 0);
    // Waiting again on a finished program answers at once.
    QVERIFY(task->waitUntilTermination(0.001));
}

void TestTaskWrapper::waitKeepsEventLoopTurning()
{
    auto task = shell(QStringLiteral("sleep 0.4"));
    QVERIFY(task);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QVERIFY(task->waitUntilTermination(0)); // no limit
    // A 20 ms timer could fire about 20 times in 0.4 s. Five is enough to prove that the wait
    // doesn't block the loop, even on a busy machine.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestTaskWrapper::stopTaskKillsProgramIgnoringTerm()
{
    auto task = shell(QStringLiteral("trap \"\" TERM; exec sleep 30"));
    QVERIFY(task);
    const qint64 pid = task->processIdentifier();
    // The trap is in place once the shell has become the sleep (which inherits it).
    QTRY_COMPARE(commandName(pid), QByteArray("sleep"));
    QElapsedTimer clock;
    clock.start();
    task->stopTask();
    const qint64 elapsed = clock.elapsed();
    // The program ignores SIGTERM, so stopTask() has to give it about a second and then use
    // SIGKILL. The lower bound proves the grace period, the upper one that the stop is not held up
    // by the 30 s sleep.
    QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    QVERIFY(!task->isRunning());
    QVERIFY(task->terminatedBySignal());
    QCOMPARE(task->terminationStatus(), int(SIGKILL));
    QVERIFY(!processExists(pid));
}

void TestTaskWrapper::destructorStopsProgram()
{
    auto task = shell(QStringLiteral("exec sleep 30"));
    QVERIFY(task);
    const qint64 pid = task->processIdentifier();
    // Without this check the last line would also pass if the program had never run.
    QVERIFY(processExists(pid));
    // Destroying the wrapper must both end the program and reap it before it returns, because the
    // next line doesn't wait.
    task.reset();
    QVERIFY(!processExists(pid));
}

void TestTaskWrapper::unstartableProgramIsLogged_data()
{
    QTest::addColumn<QString>("program");
    // Three ways to fail: no such file, a file that is there but is not a program, and no name at
    // all.
    QTest::newRow("missing") << QStringLiteral("/nonexistent/orvanti-no-such-program");
    QTest::newRow("not executable") << QStringLiteral("/etc/hostname");
    QTest::newRow("empty") << QString();
}

void TestTaskWrapper::unstartableProgramIsLogged()
{
    QFETCH(QString, program);
    QTemporaryFile mirror;
    QVERIFY(mirror.open());
    SOASLLogger logger(QStringLiteral("com.orvanti.test"), 0);
    logger.setFilterLevel(SOASLLogger::Notice);
    logger.addMirrorFileDescriptor(mirror.handle());
    SOASLLogger::setShared(&logger);
    auto task = ZNTTaskWrapper::wrapperWithLaunchPath(program, { QStringLiteral("x") });
    // The shared pointer refers to a local object, so it is cleared before the first check that
    // could leave the function early.
    SOASLLogger::setShared(nullptr);
    QVERIFY(!task);
    // A second handle opened by name reads from the start, wherever the mirror's own position
    // stands.
    QFile log(mirror.fileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains(">: Task wrapper had exception: "), text.constData());
    // One line end means exactly one message for the failed launch.
    QCOMPARE(text.count('\n'), 1);
}

ORVANTI_TEST_GUILESS_MAIN(test_core, TestTaskWrapper)
#include "tst_taskwrapper.moc"
