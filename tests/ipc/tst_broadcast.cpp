/*
 * Checks that a broadcast posted on the session bus reaches subscribers in another process, and
 * that subscriptions end when they should. The test program plays both parts: postFromHelper
 * starts it again with --post, and runIpcBroadcastTests then sends one broadcast and exits instead
 * of running the tests. Both tests use the same Broadcast instance, so their handlers are tied to
 * local context objects. Delivery needs the event loop, which the QTRY macros keep running while
 * they wait.
 */
#include "Broadcast.h"
#include "Paths.h"
#include "TestCase.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstring>

class TestBroadcast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void deliveredFromAnotherProcess();
    void unsubscribeAndContextEnd();

private:
    static void postFromHelper(const QString &name, qint64 *pid);
};

void TestBroadcast::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus (scripts/test runs the tests inside one)");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

// Returns once the helper has exited. A failed check leaves only this function, so the caller goes
// on, with pid still 0 if the helper never started.
void TestBroadcast::postFromHelper(const QString &name, qint64 *pid)
{
    QProcess helper;
    helper.start(
        QCoreApplication::applicationFilePath(), orvanti::test::selfArguments({ QStringLiteral("--post"), name }));
    QVERIFY(helper.waitForStarted());
    *pid = helper.processId();
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitCode(), 0);
}

void TestBroadcast::deliveredFromAnotherProcess()
{
    QObject context;
    int ready = 0;
    int shutDown = 0;
    bool onMainThread = false;
    ipc::Broadcast *b = ipc::Broadcast::instance();
    b->subscribe(QLatin1String(ipc::Broadcast::AgentIsReady), &context, [&] {
        ++ready;
        onMainThread = QThread::currentThread() == qApp->thread();
    });
    b->subscribe(QLatin1String(ipc::Broadcast::AgentShutDown), &context, [&] { ++shutDown; });
    // The spy sees the signal's arguments, which the handlers above do not get: name, user and
    // sender's process ID.
    QSignalSpy received(b, &ipc::Broadcast::received);

    qint64 pid = 0;
    postFromHelper(QLatin1String(ipc::Broadcast::AgentIsReady), &pid);
    QTRY_COMPARE(ready, 1);
    QVERIFY(onMainThread);
    // Checked after the ready broadcast has arrived, so it shows that a handler is not called for
    // another name.
    QCOMPARE(shutDown, 0);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QLatin1String(ipc::Broadcast::AgentIsReady));
    QCOMPARE(received.at(0).at(1).toString(), Paths::userName());
    // The ID must be the helper's, which proves that the broadcast came from outside this process.
    QCOMPARE(received.at(0).at(2).toLongLong(), pid);
}

void TestBroadcast::unsubscribeAndContextEnd()
{
    ipc::Broadcast *b = ipc::Broadcast::instance();
    const QString ready = QLatin1String(ipc::Broadcast::AgentIsReady);
    const QString terminated = QLatin1String(ipc::Broadcast::AgentIsTerminated);
    int readyCount = 0;
    int terminatedCount = 0;
    int shortLivedCount = 0;
    QObject context;
    b->subscribe(ready, &context, [&] { ++readyCount; });
    b->subscribe(terminated, &context, [&] { ++terminatedCount; });
    {
        // Destroying the context at the end of this block must end its subscription, without a
        // call to unsubscribe.
        QObject shortLived;
        b->subscribe(terminated, &shortLived, [&] { ++shortLivedCount; });
    }
    // A handler that unsubscribes itself runs once.
    b->subscribe(ready, b, [&] { b->unsubscribe(ready, b); });

    // The sender receives its own broadcast too, so no helper is needed here.
    QVERIFY(ipc::Broadcast::post(ready));
    QTRY_COMPARE(readyCount, 1);
    QVERIFY(!b->isSubscribed(ready, b));

    b->unsubscribe(ready, &context);
    QVERIFY(ipc::Broadcast::post(ready));
    QVERIFY(ipc::Broadcast::post(terminated));
    // Broadcasts arrive in order: once the second is in, the first was dropped.
    QTRY_COMPARE(terminatedCount, 1);
    // Still 1 after two ready broadcasts, since the second was posted after the unsubscribe.
    QCOMPARE(readyCount, 1);
    QCOMPARE(shortLivedCount, 0);
}

static int runIpcBroadcastTests(int argc, char **argv)
{
    // Helper mode: exit code 1 means the post failed, 2 that the bus check failed, and
    // postFromHelper accepts only 0.
    if (argc == 3 && std::strcmp(argv[1], "--post") == 0) {
        QCoreApplication app(argc, argv);
        if (!ipc::Broadcast::post(QString::fromLocal8Bit(argv[2])))
            return 1;
        // A round trip to the bus daemon: our signal, sent before it, has left.
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"))
            ? 0
            : 2;
    }
    QCoreApplication app(argc, argv);
    TestBroadcast test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_ipc_broadcast, runIpcBroadcastTests)

#include "tst_broadcast.moc"
