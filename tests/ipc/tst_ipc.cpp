/*
 * Runs the ipc library over real Unix sockets and checks calls both ways, time-outs, lost peers,
 * malformed input, handle release and the care taken with socket files. The executable plays two
 * parts: runIpcTests() either runs the TestIpc cases or, when its first argument is --helper,
 * becomes the far end through helperMain(). A case that needs a second process gets one from
 * startHelper(), which returns once the helper has printed READY; other cases hold both ends in
 * this process, so their waits must serve events for the server too. Peer objects carry the calls,
 * and the counts and pointers they record are what the cases inspect. cleanup() kills the helpers
 * after each case.
 */
#include "Connection.h"
#include "Invoke.h"
#include "Paths.h"
#include "Proxy.h"
#include "SOASLLogger.h"
#include "Server.h"
#include "TestCase.h"
#include "UnixSocket.h"
#include "Wire.h"

#include <QCborArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ipc::RemoteError;

// The object each end offers; the same class runs in the test and in the helper process.
class Peer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Off, On };
    // Q_ENUM registers the type with the meta-object system, so valuesRoundTrip_data() can put
    // Mode::On in a QVariant. On is 1, the number expected back from the far side.
    Q_ENUM(Mode)
    QList<QPointer<QObject>> delegates;
    // Counts the bounce() calls served by this object, so a test can tell how many of the nested
    // calls landed on its own side.
    int bounces = 0;

    Q_INVOKABLE bool ping() { return true; }
    Q_INVOKABLE QVariant echo(const QVariant &v) { return v; }
    Q_INVOKABLE QObject *self() { return this; }
    Q_INVOKABLE QObject *giveBack(QObject *o) { return o; }
    // Compares addresses, so true means that both references became one local object. Two null
    // arguments answer false, as a lost reference must not pass for a match.
    Q_INVOKABLE bool same(QObject *a, QObject *b) { return a && a == b; }
    // Appends on every call, null and duplicates included, so the list size counts registrations
    // and not objects. A QPointer entry turns null when its proxy is deleted but keeps its place
    // in the list. The false answer for null makes a connecting helper exit with 5.
    Q_INVOKABLE bool registerDelegate(QObject *delegate)
    {
        delegates.append(delegate);
        return delegate != nullptr;
    }
    // The added suffix shows that the method really ran on the far side, which a plain echo of the
    // text would not.
    Q_INVOKABLE QString notify(const QString &text) { return text + QStringLiteral(" seen"); }
    // Calls `other` back before answering, `depth` times in turn.
    Q_INVOKABLE int bounce(QObject *other, int depth)
    {
        ++bounces;
        if (depth == 0)
            return 0;
        // Passes itself along so that the other end can call back, and counts one per level on the
        // way out. With depth 2 the other end gets 1 and this object then gets 0; the answers are
        // 0, 1 and 2.
        return ipc::call(other, "bounce", { QVariant::fromValue<QObject *>(this), depth - 1 }).toInt() + 1;
    }
    // Answers at once and calls `target` back `ms` later, from this side's event loop.
    Q_INVOKABLE void callBackLater(QObject *target, int ms)
    {
        // The proxy may be deleted before the timer fires, so the lambda holds a guarded pointer.
        // Using this as the timer's context also drops the call if the Peer itself goes first.
        QPointer<QObject> guard(target);
        QTimer::singleShot(ms, this, [this, guard] {
            if (guard)
                ipc::call(guard, "registerDelegate", { QVariant::fromValue<QObject *>(this) });
        });
    }
    // Blocks without serving events, like a hung program.
    Q_INVOKABLE void stall(int ms) { QThread::msleep(ulong(ms)); }
    Q_INVOKABLE int exportedCount()
    {
        const auto all = ipc::Connection::all();
        return all.isEmpty() ? -1 : all.first()->exportedCount();
    }
};

// Expects argv[2] to hold the role and argv[3] the socket path. Besides listen and refused, any
// role connects as a client. The exit codes tell the failing step: 2 no connection, 3 cannot
// listen, 5 registration not confirmed, 6 no reaction from the server; in the refused role, 0
// means refused and 1 means answered.
static int helperMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString role = QString::fromLocal8Bit(argv[2]);
    const QString path = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    Peer root, delegate;
    QTextStream out(stdout);
    if (role == QLatin1String("listen")) {
        ipc::Server server(&root);
        if (!server.listen(path))
            return 3;
        // Printed only once the socket listens, because the test connects as soon as it reads
        // this. Qt::endl also flushes; without that the line could stay in the buffer while
        // startHelper() waits.
        out << "READY" << Qt::endl;
        return app.exec();
    }
    if (role == QLatin1String("refused")) {
        // Speaks the protocol without checking the server, so only the server's check decides.
        QString error;
        const int fd = ipc::unixsocket::connectTo(path, &error);
        if (fd < 0)
            return 2;
        // A well-formed call, so that a closed connection cannot be put down to a bad frame.
        const QByteArray ping = ipc::wire::frame(ipc::wire::callMessage(1, 0, "ping", {}, false));
        if (::write(fd, ping.constData(), size_t(ping.size())) != ping.size())
            return 0; // already closed on us
        pollfd p { fd, POLLIN, 0 };
        // A closed socket wakes poll() just as an answer does. The limit of 10 s is below the 20 s
        // of waitForChild(), so a silent server is reported as 6 before the test kills this
        // process.
        if (poll(&p, 1, 10000) != 1)
            return 6;
        char buffer[64];
        // End of file (0) or an error (-1) means that the server closed without answering. A
        // single byte of answer means that it served the call.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        return n <= 0 ? 0 : 1;
    }
    // Declared after root and delegate, so it is destroyed before the objects it offers to the
    // other end.
    std::unique_ptr<ipc::Connection> connection(ipc::Connection::connectToServer(path, &root));
    if (!connection)
        return 2;
    QObject::connect(connection.get(), &ipc::Connection::died, &app, &QCoreApplication::quit);
    // This call blocks until the test process answers, so READY below also tells that the
    // registration is complete.
    if (!ipc::call(connection->rootProxy(), "registerDelegate", { QVariant::fromValue<QObject *>(&delegate) }).toBool())
        return 5;
    out << "READY" << Qt::endl;
    return app.exec();
}

// QtTest runs the private slots as cases, in the order of their declaration. A slot ending in
// _data supplies the rows for the case of the same name, which then runs once for each row, with
// cleanup() after every run.
class TestIpc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void delegateCalledBackAcrossProcesses();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void reentrancyThreeDeep();
    void killedPeerRaisesAndDies();
    void replyTimeoutKeepsConnection();
    void requestTimeoutWhenPeerDoesNotRead();
    void callsWhileQuitting();
    void callFromWorkerThread();
    void otherUidRefused();
    void malformedFrameClosesOnlyThatConnection_data();
    void malformedFrameClosesOnlyThatConnection();
    void socketFile();
    void socketFileNotOursIsLeftAlone_data();
    void socketFileNotOursIsLeftAlone();
    void droppedProxiesReleaseHandles();
    void refusedBeforeSending();
    void callBackServedWhileTestWaits();
    void outOfDescriptorsDoesNotSpin();
    void deadConnectionFreesItsBuffers();

private:
    // Returns null if the helper did not start or did not report READY. The process stays owned by
    // m_helpers in either case, so callers must not delete it.
    QProcess *startHelper(const QStringList &args);
    // Each case uses a name of its own, so a socket left by one case cannot be reached by another.
    QString socketPath(const QString &name) const { return m_runtime.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_runtime;
    QList<QProcess *> m_helpers;
};

void TestIpc::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // Helper processes inherit the environment, so both ends see the same temporary runtime folder
    // instead of the user's real one.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    // Failing tests should fail in seconds, not minutes.
    ipc::Connection::setDefaultTimeouts(10000, 10000);
}

void TestIpc::cleanup()
{
    // Runs after failed cases too. Killing rather than asking is needed because a helper may be
    // asleep in stall() and serve no events; waiting before the delete reaps the process.
    for (QProcess *p : qAsConst(m_helpers)) {
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    m_helpers.clear();
}

// With every descriptor in use, accept fails while a peer waits: the server must pause rather
// than spin on the readable socket (and log once), and take the peer once descriptors are free.
void TestIpc::outOfDescriptorsDoesNotSpin()
{
    Peer root;
    ipc::Server server(&root);
    const QString path = socketPath(QStringLiteral("emfile"));
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    QString error;
    // The kernel completes the connection while the server has not yet accepted it. No events may
    // be served from here until the descriptors are used up, or the server would take the peer too
    // early.
    const int peer = ipc::unixsocket::connectTo(path, &error);
    QVERIFY2(peer >= 0, qPrintable(error));
    QTemporaryFile log;
    QVERIFY(log.open());
    SOASLLogger logger(QStringLiteral("orvanti-test"), 0);
    logger.setFilterLevel(SOASLLogger::Debug);
    // The log file must be open before the descriptors run out, since none could be had for it
    // afterwards.
    logger.addMirrorFileDescriptor(log.handle());
    SOASLLogger *previous = SOASLLogger::shared();
    SOASLLogger::setShared(&logger);

    // A low limit, so that running out takes a few hundred descriptors.
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers only the soft limit, which a process may raise again up to the unchanged hard limit.
    // qMin keeps a limit that is already below 512.
    low.rlim_cur = qMin<rlim_t>(saved.rlim_cur, 512);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Copies the peer's descriptor until dup() fails. The failing dup() is the last call before
    // errno is checked, so EMFILE there proves that the limit, and no other error, ended the loop.
    for (int fd; (fd = ::dup(peer)) >= 0;)
        taken.push_back(fd);
    QCOMPARE(errno, EMFILE);
    rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    // Serves events for a second while the listening socket stays readable and accept cannot
    // succeed.
    QTest::qWait(1000);
    getrusage(RUSAGE_SELF, &after);
    for (int fd : taken)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    // Whole milliseconds from seconds and microseconds: 1 s and 250000 µs give 1250.
    auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    const qint64 cpuMs = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    // CPU time is measured, not elapsed time: a server that spins would use most of the second,
    // while a pausing one uses next to nothing. The 300 ms leave room for the polling of the test
    // itself.
    QVERIFY2(cpuMs < 300, qPrintable(QStringLiteral("%1 ms of CPU in 1 s without descriptors").arg(cpuMs)));
    // Nothing new connects here, so the server has to try again by itself for the waiting peer to
    // appear.
    QTRY_COMPARE(server.connections().size(), 1);
    SOASLLogger::setShared(previous);
    // Opened a second time by name to read from the start, as the position of the first descriptor
    // has moved with the logger's writes.
    QFile text(log.fileName());
    QVERIFY(text.open(QIODevice::ReadOnly));
    QCOMPARE(text.readAll().count("accept on"), 1);
    ::close(peer);
}

// A peer that sends most of a large frame and goes: the connection stays around (dead) for
// the proxies others hold, but without the megabytes it had buffered.
void TestIpc::deadConnectionFreesItsBuffers()
{
    Peer root;
    ipc::Server server(&root);
    const QString path = socketPath(QStringLiteral("buffers"));
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    QString error;
    const int peer = ipc::unixsocket::connectTo(path, &error);
    QVERIFY2(peer >= 0, qPrintable(error));
    QTRY_COMPARE(server.connections().size(), 1);
    // A guarded pointer, because the case must notice if the connection is deleted when it dies
    // instead of being kept.
    QPointer<ipc::Connection> connection = server.connections().first();
    constexpr int Sent = 8 * 1024 * 1024;
    QByteArray partial(4, '\0');
    // The header announces 15 MiB but only 8 MiB follow, so the frame never completes and the
    // server has to hold on to what it has received.
    qToBigEndian<quint32>(15 * 1024 * 1024, partial.data());
    partial += QByteArray(Sent, '\x01');
    for (qint64 written = 0; written < partial.size();) {
        // The server lives in this thread and reads only while qWait() serves events. The loop
        // therefore relies on send() failing, not blocking, when the socket buffer is full.
        // MSG_NOSIGNAL turns a closed connection into an error instead of a fatal signal.
        const ssize_t n = ::send(peer, partial.constData() + written, size_t(partial.size() - written), MSG_NOSIGNAL);
        if (n > 0)
            written += n;
        else
            QTest::qWait(1); // let the server read
    }
    QTRY_VERIFY(connection->bufferedBytes() >= Sent);
    QSignalSpy died(&server, &ipc::Server::connectionDied);
    ::close(peer);
    // wait() notices only signals that come after it starts, so the count is looked at first.
    QVERIFY(died.count() || died.wait(5000));
    QVERIFY(connection);
    QCOMPARE(connection->bufferedBytes(), qint64(0));
}

QProcess *TestIpc::startHelper(const QStringList &args)
{
    auto *p = new QProcess;
    m_helpers.append(p);
    // Error output goes straight to the test's own, while standard output stays in a pipe where
    // the READY line can be read.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(),
        orvanti::test::selfArguments(QStringList { QStringLiteral("--helper") } + args));
    if (!p->waitForStarted(5000))
        return nullptr;
    QElapsedTimer t;
    t.start();
    // Serve events meanwhile: a connecting helper calls us before it reports.
    while (!p->canReadLine() && p->state() == QProcess::Running && t.elapsed() < 10000)
        QTest::qWait(5);
    // A helper that ended early or stayed silent leaves an empty or different line here, which
    // gives null.
    return p->readLine().trimmed() == "READY" ? p : nullptr;
}

void TestIpc::delegateCalledBackAcrossProcesses()
{
    Peer root;
    ipc::Server server(&root);
    const QString path = Paths::agentSocketPath(Paths::userName());
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    QSignalSpy died(&server, &ipc::Server::connectionDied);
    QProcess *helper = startHelper({ QStringLiteral("connect"), path });
    QVERIFY(helper);
    QTRY_COMPARE(root.delegates.size(), 1);

    QObject *delegate = root.delegates.first();
    // What the root received is a local proxy for the helper's Peer, not a Peer; the calls below
    // all travel through it.
    QVERIFY(qobject_cast<ipc::Proxy *>(delegate));
    QCOMPARE(server.connections().size(), 1);
    ipc::Connection *connection = server.connections().first();
    QVERIFY(ipc::isValid(delegate));
    QCOMPARE(ipc::connectionKey(delegate), connection->key());
    QCOMPARE(connection->peerPid(), pid_t(helper->processId()));
    QVERIFY(ipc::respondsTo(delegate, "notify"));
    QVERIFY(!ipc::respondsTo(delegate, "nothing"));
    // Every QObject has the slot deleteLater, yet it must not be offered to the other end, which
    // could otherwise destroy objects it does not own.
    QVERIFY(!ipc::respondsTo(delegate, "deleteLater"));

    // Later, outside the registering call, the server calls the client's object.
    QCOMPARE(ipc::call(delegate, "notify", { QStringLiteral("call 7") }).toString(), QStringLiteral("call 7 seen"));
    // One far object, one proxy: the delegate's self comes back as the same instance.
    QCOMPARE(ipc::call(delegate, "self").value<QObject *>(), delegate);
    // Our object sent over and returned arrives as the original; the far end sees one proxy.
    Peer mine;
    QCOMPARE(ipc::call(delegate, "giveBack", { QVariant::fromValue<QObject *>(&mine) }).value<QObject *>(),
        static_cast<QObject *>(&mine));
    // Both arguments name one object, so the far end must resolve them to a single proxy for
    // same() to answer true.
    QVERIFY(
        ipc::call(delegate, "same", { QVariant::fromValue<QObject *>(&mine), QVariant::fromValue<QObject *>(&mine) })
            .toBool());
    try {
        ipc::call(delegate, "nothing");
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(e.kind(), RemoteError::Kind::UnknownMethod);
    }
    try {
        // The method exists but takes one argument, which must be told apart from the unknown
        // method above.
        ipc::call(delegate, "notify", { 1, 2 });
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(e.kind(), RemoteError::Kind::BadArguments);
    }
    // The far root also answers.
    QVERIFY(ipc::call(connection->rootProxy(), "ping").toBool());

    // A dead connection and its proxies stay (invalid) for a while, then go.
    server.setDeadConnectionLifetime(200);
    // Only guarded pointers can show later that the objects were deleted; the raw ones would
    // dangle.
    QPointer<ipc::Connection> gone(connection);
    QPointer<QObject> goneDelegate(delegate);
    helper->terminate();
    QTRY_COMPARE(died.count(), 1);
    QVERIFY(server.connections().isEmpty());
    // These checks have to run within the 200 ms set above, while the dead connection and its
    // proxy still exist. After the next QTRY_VERIFY the raw delegate pointer must not be used.
    QVERIFY(goneDelegate);
    QVERIFY(!ipc::isValid(delegate));
    QVERIFY(!ipc::respondsTo(delegate, "notify"));
    QVERIFY_EXCEPTION_THROWN(ipc::call(delegate, "notify", { QStringLiteral("late") }), RemoteError);
    QTRY_VERIFY(!gone);
    QVERIFY(!goneDelegate);
}

void TestIpc::valuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    // The time ends in 250 ms, so a loss of the fraction of a second would show.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765000000250, Qt::UTC);
    QTest::newRow("string") << QVariant(QStringLiteral("Grüße \u260e")) << QVariant(QStringLiteral("Grüße \u260e"));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
    QTest::newRow("int becomes qint64") << QVariant(42) << QVariant(qint64(42));
    // 2^53 ends the range in which a double holds every integer exactly. The type check in the
    // case also catches a value that came back as a double.
    QTest::newRow("big integer") << QVariant(qint64(1) << 53) << QVariant(qint64(1) << 53);
    QTest::newRow("bool") << QVariant(false) << QVariant(false);
    // Sent with an offset of one hour and expected back as the same instant in UTC, so the offset
    // itself is not preserved.
    QTest::newRow("local date in UTC") << QVariant(when.toOffsetFromUtc(3600)) << QVariant(when);
    // The zero byte would end a C string and 0xff is not valid UTF-8, so the bytes survive only if
    // they travel as bytes. The explicit length keeps the leading zero.
    QTest::newRow("bytes") << QVariant(QByteArray("\0\xff\x01", 3)) << QVariant(QByteArray("\0\xff\x01", 3));
    QTest::newRow("null") << QVariant() << QVariant();
    QTest::newRow("enumeration as number") << QVariant::fromValue(Peer::Mode::On) << QVariant(qint64(1));
    // The conversion to qint64 must reach into containers too: the 1 inside the list comes back as
    // qint64(1), and the null beside it stays null.
    QTest::newRow("nested") << QVariant(
        QVariantMap { { QStringLiteral("list"), QVariantList { 1, QStringLiteral("x"), QVariant() } },
            { QStringLiteral("map"), QVariantMap { { QStringLiteral("ok"), true } } } })
                            << QVariant(QVariantMap { { QStringLiteral("list"),
                                                          QVariantList { qint64(1), QStringLiteral("x"), QVariant() } },
                                   { QStringLiteral("map"), QVariantMap { { QStringLiteral("ok"), true } } } });
}

void TestIpc::valuesRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(socketPath(QStringLiteral("values"))));
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(server.path(), nullptr));
    QVERIFY(c);
    const QVariant back = ipc::call(c->rootProxy(), "echo", { value });
    QCOMPARE(back, expected);
    // QVariant's comparison converts between numeric types, so an int 42 would equal a qint64 42.
    // Only this line tells them apart.
    QCOMPARE(back.userType(), expected.userType());
}

void TestIpc::reentrancyThreeDeep()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("deep")) });
    QVERIFY(helper);
    Peer a;
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(socketPath(QStringLiteral("deep")), &a));
    QVERIFY(c);
    // A calls B, B calls A back before answering, A calls B again, and so on.
    QCOMPARE(ipc::call(c->rootProxy(), "bounce", { QVariant::fromValue<QObject *>(&a), 5 }).toInt(), 5);
    // The helper serves depths 5, 3 and 1, and this side serves 4, 2 and 0, hence three calls
    // here.
    QCOMPARE(a.bounces, 3);
    QVERIFY(ipc::call(c->rootProxy(), "ping").toBool());
}

void TestIpc::killedPeerRaisesAndDies()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("kill")) });
    QVERIFY(helper);
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(socketPath(QStringLiteral("kill")), nullptr));
    QVERIFY(c);
    QSignalSpy died(c.get(), &ipc::Connection::died);
    QPointer<ipc::Proxy> root = c->rootProxy();
    // Fires while the call below is waiting, so the helper dies in the middle of serving it.
    QTimer::singleShot(100, helper, [helper] { ::kill(pid_t(helper->processId()), SIGKILL); });
    QElapsedTimer t;
    t.start();
    try {
        // The stall outlasts the reply time-out of 10 s, so a loss that went unnoticed would end
        // in Kind::Timeout and fail the check.
        ipc::call(root, "stall", { 20000 });
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(e.kind(), RemoteError::Kind::DeadConnection);
    }
    QVERIFY(t.elapsed() < c->replyTimeout());
    // The signal must have been sent by the time the exception reaches the caller, and only once.
    QCOMPARE(died.count(), 1);
    QVERIFY(!c->isValid());
    QVERIFY(root && !ipc::isValid(root));
    QVERIFY_EXCEPTION_THROWN(ipc::call(root, "ping"), RemoteError);
    QVERIFY_EXCEPTION_THROWN(ipc::callOneWay(root, "ping"), RemoteError);
}

void TestIpc::replyTimeoutKeepsConnection()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("slow")) });
    QVERIFY(helper);
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(socketPath(QStringLiteral("slow")), nullptr));
    QVERIFY(c);
    c->setReplyTimeout(300);
    try {
        ipc::call(c->rootProxy(), "stall", { 1500 });
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(e.kind(), RemoteError::Kind::Timeout);
    }
    // The late answer to the timed-out call must not be taken for this one's.
    c->setReplyTimeout(10000);
    // The helper sleeps on for about 1.2 s after the time-out, then answers the stall before it
    // reads this call. So the first reply to arrive here belongs to the old call and has to be
    // skipped.
    QCOMPARE(ipc::call(c->rootProxy(), "echo", { QStringLiteral("after") }).toString(), QStringLiteral("after"));
    QVERIFY(c->isValid());
    // One-way calls return at once.
    QElapsedTimer t;
    t.start();
    ipc::callOneWay(c->rootProxy(), "stall", { 1000 });
    // The helper sleeps for 1000 ms, so a call that waited for it could not return within 500.
    QVERIFY(t.elapsed() < 500);
}

void TestIpc::requestTimeoutWhenPeerDoesNotRead()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("full")) });
    QVERIFY(helper);
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(socketPath(QStringLiteral("full")), nullptr));
    QVERIFY(c);
    // Puts the helper to sleep for 3 s without waiting, so it reads nothing while the large
    // request below is being written.
    ipc::callOneWay(c->rootProxy(), "stall", { 3000 });
    // More than the socket buffers hold, to a peer that reads nothing meanwhile.
    c->setRequestTimeout(300);
    QElapsedTimer t;
    t.start();
    try {
        ipc::call(c->rootProxy(), "echo", { QByteArray(8 * 1024 * 1024, 'x') });
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        QCOMPARE(e.kind(), RemoteError::Kind::Timeout);
        // Requests and replies share Kind::Timeout, so only the text shows that the sending side
        // gave up.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("request")), e.what());
    }
    // Less than the 3 s of the stall, which proves that the call ended by its time-out and not
    // because the helper began to read again.
    QVERIFY(t.elapsed() < 2500);
    QVERIFY(c->isValid());
}

void TestIpc::callsWhileQuitting()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("quitting")) });
    QVERIFY(helper);
    std::unique_ptr<ipc::Connection> c(
        ipc::Connection::connectToServer(socketPath(QStringLiteral("quitting")), nullptr));
    QVERIFY(c);
    // After quit() every nested event loop returns at once; a call made then (an object's
    // clean-up on the way out) must still get its answer or its time-out, not spin.
    QString answer;
    // Starts with a kind the check does not accept, so a call that throws nothing fails the case.
    RemoteError::Kind timeoutKind = RemoteError::Kind::DeadConnection;
    // Queued so that it runs inside exec(); a quit() before the loop has started would have no
    // effect.
    QTimer::singleShot(0, qApp, [&] {
        QCoreApplication::quit();
        ipc::callOneWay(c->rootProxy(), "stall", { 200 }); // the answer below waits in a nested loop
        answer = ipc::call(c->rootProxy(), "echo", { QStringLiteral("late") }).toString();
        c->setReplyTimeout(300);
        try {
            ipc::call(c->rootProxy(), "stall", { 1500 });
        } catch (const RemoteError &e) {
            timeoutKind = e.kind();
        }
    });
    QElapsedTimer t;
    t.start();
    QCoreApplication::exec();
    QCOMPARE(answer, QStringLiteral("late"));
    QCOMPARE(timeoutKind, RemoteError::Kind::Timeout);
    // The two stalls last 200 and 1500 ms, so 5 s is ample unless a wait hangs.
    QVERIFY(t.elapsed() < 5000);
}

void TestIpc::callFromWorkerThread()
{
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(socketPath(QStringLiteral("thread"))));
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(server.path(), nullptr));
    QVERIFY(c);
    QPointer<ipc::Proxy> proxy = c->rootProxy();
    QAtomicInt done = 0;
    QString answer;
    bool responds = false;
    // The lambda uses this function's locals by reference, so the thread must have ended before
    // they are read or go out of scope.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        responds = ipc::respondsTo(proxy, "notify");
        answer = ipc::call(proxy, "notify", { QStringLiteral("worker") }).toString();
        done.storeRelease(1);
    }));
    worker->start();
    // Serves events in this thread while the worker's call is under way. Going straight to wait()
    // would block the thread the server lives in, and the call could not be answered.
    QTRY_COMPARE(done.loadAcquire(), 1);
    worker->wait();
    QVERIFY(responds);
    QCOMPARE(answer, QStringLiteral("worker seen"));
}

// Starts the helper as `nobody`; answers its pid.
static pid_t spawnAsNobody(const QStringList &args)
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return -1;
    QList<QByteArray> storage { QFile::encodeName(QCoreApplication::applicationFilePath()),
        orvanti::test::caseName().toLocal8Bit(), QByteArray("--helper") };
    for (const QString &a : args)
        storage.append(QFile::encodeName(a));
    // The pointers lead into the byte arrays of storage, which must therefore stay unchanged until
    // execv() has used them. execv() also needs the null pointer at the end.
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups. Any failure exits with 99, so the helper never runs with the rights of root.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(99);
        // Keeps the helper's READY line out of the test's own output.
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(98);
    }
    return pid;
}

// Serves events until the child ends; answers its exit code (negative: killed or hung).
static int waitForChild(pid_t pid)
{
    int status = 0;
    QElapsedTimer t;
    t.start();
    // WNOHANG keeps this thread free to serve events; a blocking wait would stop the server from
    // dealing with the very child being waited for.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (t.elapsed() > 20000) {
            ::kill(pid, SIGKILL);
            // Waits once more after the kill so that no zombie process remains.
            waitpid(pid, &status, 0);
            return -2;
        }
        QTest::qWait(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

void TestIpc::otherUidRefused()
{
    if (geteuid() != 0)
        QSKIP("needs root to run a peer as another user");
    // A folder both users can reach, so that only the credential checks stand in the way.
    QTemporaryDir shared(QStringLiteral("/tmp/ipc-uid-XXXXXX"));
    QVERIFY(shared.isValid());
    // QTemporaryDir gives access to the owner only, so the folder is opened up for the other user.
    QVERIFY(chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);

    // A client of another user reaches our socket but is refused by the server.
    const QString ours = shared.path() + QStringLiteral("/ours");
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(ours));
    // The server creates its socket file with mode 0600, which would already stop the other user.
    // Opening it leaves the decision to the server's check of the peer.
    QVERIFY(chmod(QFile::encodeName(ours).constData(), 0666) == 0);
    QSignalSpy accepted(&server, &ipc::Server::newConnection);
    const pid_t client = spawnAsNobody({ QStringLiteral("refused"), ours });
    QVERIFY(client > 0);
    // 0 is the helper's answer for a connection closed without a reply. The codes 98 and 99 of a
    // failed start, and negative values, do not pass as a refusal.
    QCOMPARE(waitForChild(client), 0);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(root.delegates.isEmpty());

    // A server of another user is refused by our client.
    const QString theirs = shared.path() + QStringLiteral("/theirs");
    // Its READY line goes to /dev/null, so readiness is found out by connecting instead.
    const pid_t listener = spawnAsNobody({ QStringLiteral("listen"), theirs });
    QVERIFY(listener > 0);
    // Wait until it accepts connections at all, so that a refusal can only be ours.
    auto reachable = [&theirs] {
        QString error;
        const int fd = ipc::unixsocket::connectTo(theirs, &error);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reachable(), 10000);
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(theirs, &root));
    ::kill(listener, SIGKILL);
    // Reaped before the check below, which leaves the function if it fails. The result is ignored,
    // as a killed child gives a negative number.
    waitForChild(listener);
    QVERIFY(!c);
}

void TestIpc::malformedFrameClosesOnlyThatConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Puts the body's length in four big-endian bytes in front of it: a body of 3 bytes starts
    // with 00 00 00 03. These rows thus have a correct length and are wrong only inside.
    auto framed = [](const QByteArray &body) {
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(body.size()), header.data());
        return header + body;
    };
    QByteArray oversized(4, Qt::Uninitialized);
    qToBigEndian<quint32>(ipc::wire::MaxFrameSize + 1, oversized.data());
    QTest::newRow("garbage") << framed(QByteArray("\xff\xff\xff\xff\xfe\x1c", 6));
    // An array of six items of which the frame holds two.
    QTest::newRow("truncated item") << framed(QByteArray("\x86\x01\x02", 3));
    // One byte over the limit, with only 64 bytes following. The server has to refuse on the
    // length alone, as the rest never comes.
    QTest::newRow("oversized length") << oversized + QByteArray(64, 'x');
    QTest::newRow("empty frame") << QByteArray(4, '\0');
    QTest::newRow("two items in one frame") << framed(QByteArray("\x01\x02", 2));
    QTest::newRow("not a message") << framed(QCborValue(QStringLiteral("hello")).toCbor());
    QTest::newRow("unknown message type") << framed(QCborValue(QCborArray { 9, 1, 2 }).toCbor());
}

void TestIpc::malformedFrameClosesOnlyThatConnection()
{
    QFETCH(QByteArray, bytes);
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(socketPath(QStringLiteral("frames"))));
    QSignalSpy died(&server, &ipc::Server::connectionDied);
    std::unique_ptr<ipc::Connection> good(ipc::Connection::connectToServer(server.path(), nullptr));
    QVERIFY(good);

    QLocalSocket bad;
    bad.connectToServer(server.path());
    QVERIFY(bad.waitForConnected(5000));
    // Both connections must be accepted before the bytes go out, so that the drop from 2 to 1
    // below means something.
    QTRY_COMPARE(server.connections().size(), 2);
    bad.write(bytes);
    bad.flush();
    // Serves events for both ends: the server reads and closes, and the raw socket notices.
    QTRY_COMPARE(bad.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(died.count(), 1);
    QCOMPARE(server.connections().size(), 1);
    QVERIFY(good->isValid());
    QVERIFY(ipc::call(good->rootProxy(), "ping").toBool());
}

void TestIpc::socketFile()
{
    const QString path = socketPath(QStringLiteral("file"));
    const QByteArray encoded = QFile::encodeName(path);
    Peer root;
    struct stat st;
    {
        // A socket file left behind by a program that died.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, encoded.constData());
        // bind() creates the file and closing the descriptor does not remove it, which leaves a
        // socket file that nobody listens on.
        QVERIFY(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
    }
    ipc::Server first(&root);
    QVERIFY2(first.listen(path), qPrintable(first.errorString()));
    QVERIFY(lstat(encoded.constData(), &st) == 0);
    // The mask drops the file type from st_mode and keeps the permission bits; 0600 lets only the
    // owner connect.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    // A second server of the same user takes over; the first one's close leaves its file alone.
    ipc::Server second(&root);
    QVERIFY(second.listen(path));
    first.close();
    // The path now belongs to the second server, so close() must not remove it by name alone.
    QVERIFY(QFileInfo::exists(path));
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(path, nullptr));
    QVERIFY(c);
    // Shows that the connection reached the second server and not the one that was closed.
    QTRY_COMPARE(second.connections().size(), 1);
    second.close();
    QVERIFY(!QFileInfo::exists(path));
    // With the file gone, connecting gives null instead of a dead connection.
    QVERIFY(!ipc::Connection::connectToServer(path, nullptr));

    // The sockets' folder in the runtime folder comes with the first socket, private.
    const QString inFolder = QFileInfo(path).absolutePath() + QStringLiteral("/orvanti/file");
    ipc::Server third(&root);
    QVERIFY2(third.listen(inFolder), qPrintable(third.errorString()));
    // Looks at the folder that listen() had to create, not at the socket inside it.
    QVERIFY(lstat(QFile::encodeName(QFileInfo(inFolder).absolutePath()).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    third.close();
}

void TestIpc::socketFileNotOursIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << QStringLiteral("file");
    QTest::newRow("symbolic link") << QStringLiteral("link");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("another user's socket") << QStringLiteral("foreign socket");
}

void TestIpc::socketFileNotOursIsLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sock");
    const QString target = dir.path() + QStringLiteral("/target");
    // Holds known text, so the end of the case can show that a link at the path was not followed
    // and its target overwritten.
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("keep");
    t.close();
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sock")));
    else {
        if (geteuid() != 0)
            QSKIP("needs root to hand a socket file to another user");
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, encoded.constData());
        QVERIFY(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
        QVERIFY(chown(encoded.constData(), getpwnam("nobody")->pw_uid, getpwnam("nobody")->pw_gid) == 0);
    }
    Peer root;
    ipc::Server server(&root);
    QVERIFY(!server.listen(path));
    QVERIFY(!server.errorString().isEmpty());
    // exists() follows links, so isSymLink() is asked as well to count the link itself.
    QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    QFile check(target);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("keep"));
}

void TestIpc::droppedProxiesReleaseHandles()
{
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(socketPath(QStringLiteral("release"))));
    Peer clientRoot;
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(server.path(), &clientRoot));
    QVERIFY(c);
    Peer delegate;
    for (int i = 0; i < 20; ++i)
        ipc::call(c->rootProxy(), "registerDelegate", { QVariant::fromValue<QObject *>(&delegate) });
    QCOMPARE(root.delegates.size(), 20);
    // Twenty registrations of one object share one proxy here and one handle on the client, so the
    // exported count below is 1 and not 20.
    QCOMPARE(root.delegates.first(), root.delegates.last());
    QCOMPARE(c->exportedCount(), 1);

    // The holder drops its proxy: the owner forgets the handle.
    delete root.delegates.first().data();
    // The release has to travel over the socket, so the count drops only after events have been
    // served.
    QTRY_COMPARE(c->exportedCount(), 0);
    // Sent again, the object gets a fresh proxy that works.
    ipc::call(c->rootProxy(), "registerDelegate", { QVariant::fromValue<QObject *>(&delegate) });
    QCOMPARE(c->exportedCount(), 1);
    QCOMPARE(ipc::call(root.delegates.last(), "notify", { QStringLiteral("x") }).toString(), QStringLiteral("x seen"));

    // A local object that goes away is forgotten too; calls on its proxy fail cleanly.
    QObject *proxy = root.delegates.last();
    {
        Peer shortLived;
        ipc::call(c->rootProxy(), "registerDelegate", { QVariant::fromValue<QObject *>(&shortLived) });
        QCOMPARE(c->exportedCount(), 2);
    }
    // Checked without waiting: the object lived on this side, so its handle goes as soon as it is
    // destroyed.
    QCOMPARE(c->exportedCount(), 1);
    try {
        ipc::call(root.delegates.last(), "ping");
        QFAIL("no exception");
    } catch (const RemoteError &e) {
        // The connection is still alive, so the failure names the method and not a dead
        // connection.
        QCOMPARE(e.kind(), RemoteError::Kind::UnknownMethod);
    }
    // The other object's proxy must keep working after its neighbour's handle has gone.
    QVERIFY(ipc::call(proxy, "ping").toBool());
}

void TestIpc::refusedBeforeSending()
{
    Peer root;
    ipc::Server server(&root);
    QVERIFY(server.listen(socketPath(QStringLiteral("refuse"))));
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(server.path(), nullptr));
    QVERIFY(c);
    Peer mine;
    const QVariant object = QVariant::fromValue<QObject *>(&mine);
    // Turns the outcome of a call into a number to compare: the kind of the error, or -1 if
    // nothing was thrown.
    auto kindOf = [&](const char *method, const QVariantList &args) {
        try {
            ipc::call(c->rootProxy(), method, args);
        } catch (const RemoteError &e) {
            return int(e.kind());
        }
        return -1;
    };
    // A value that cannot travel, after an object that was already handed out for it.
    QCOMPARE(kindOf("same", { object, QVariant::fromValue(QUrl(QStringLiteral("x:y"))) }),
        int(RemoteError::Kind::BadArguments));
    // The first argument got a handle before the second was refused, and the failed call has to
    // take it back. Otherwise the object would stay exported though the peer never heard of it.
    QCOMPARE(c->exportedCount(), 0);
    // The payload alone fills the largest frame, so with the message around it the call is too
    // big.
    QCOMPARE(kindOf("echo", { QByteArray(int(ipc::wire::MaxFrameSize), 'x') }), int(RemoteError::Kind::BadArguments));
    QCOMPARE(kindOf("no such", {}), int(RemoteError::Kind::UnknownMethod));
    QVERIFY(!ipc::respondsTo(c->rootProxy(), "no such"));
    // None of these reached the peer or hurt the connection.
    QVERIFY(c->isValid());
    // The object refused along with its neighbour above can still be sent afterwards.
    QVERIFY(ipc::call(c->rootProxy(), "same", { object, object }).toBool());
}

// A peer's call arriving while this process only polls with processEvents (QTRY_ macros,
// QTest::qWaitFor) is served there; no event loop of ours needs to run.
void TestIpc::callBackServedWhileTestWaits()
{
    QProcess *helper = startHelper({ QStringLiteral("listen"), socketPath(QStringLiteral("later")) });
    QVERIFY(helper);
    Peer mine;
    std::unique_ptr<ipc::Connection> c(ipc::Connection::connectToServer(socketPath(QStringLiteral("later")), &mine));
    QVERIFY(c);
    // Returns at once; the helper's own call comes about 50 ms later, when only the polling below
    // serves events.
    ipc::call(c->rootProxy(), "callBackLater", { QVariant::fromValue<QObject *>(&mine), 50 });
    QTRY_COMPARE_WITH_TIMEOUT(mine.delegates.size(), 1, 3000);
}

static int runIpcTests(int argc, char **argv)
{
    // Decided before anything else is created, because helperMain() makes its own QCoreApplication
    // and a process may have only one. Asking for three arguments guarantees that a role is there
    // to read.
    if (argc >= 3 && std::strcmp(argv[1], "--helper") == 0)
        return helperMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestIpc test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_ipc, runIpcTests)

#include "tst_ipc.moc"
