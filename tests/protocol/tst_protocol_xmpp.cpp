/*
 * Drives the agent's client containers and a simulated phone system through an XMPP server and
 * checks what each end sees: answers, incoming calls, refused logins, reconnects and a hostile
 * stanza. A test first obtains a Backend, then builds a Session on it, brings the peer online and
 * logs in. Requests travel from the session's server object to the peer, which replies as its
 * behaviours table says, and the result lands in the requester delegate. Connection errors land in
 * the agent delegate instead. Calls in the other direction start at the peer and come back as
 * entries in its answers, keyed by the id of the call.
 */
#include "PhoneSystemPeer.h"
#include "ProtocolTestSupport.h"
#include "RYPFramework.h"
#include "TestCase.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace {

const QString CallStateMethod = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString LoginMethod = QStringLiteral("ryp.v21.server.connection.login");
const QString ProvidedServicesMethod = QStringLiteral("ryp.v21.server.connection.setProvidedServices");

// Where to connect and with which accounts. A port of 0 means that no server is available, and
// BACKEND_OR_SKIP relies on that default.
struct Backend {
    QString host;
    quint16 port = 0;
    QString user, password, peer, peerPassword, stranger, strangerPassword;
};

class Receiver : public QObject {
    Q_OBJECT
public:
    // Registered through its name as a string, so it has to stay invokable and keep the spelling
    // the tests pass to RYPInvocation.
    Q_INVOKABLE void receiveCallState(const QVariant &state) { got.append(state); }
    QVariantList got;
};

// Waits in a nested event loop on its first call until a second one has arrived, as the
// agent does while a client answers a call-back.
class WaitingReceiver : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void receiveCallState(const QVariant &state)
    {
        // Appending comes before the size check so that calls can be told apart: the first sees
        // size 1 and waits, while the second, arriving inside that wait, sees size 2 and returns
        // at once.
        got.append(state);
        if (got.size() != 1)
            return;
        // Runs before the loop starts, so whatever the hook sends goes out while the first call is
        // still unanswered.
        if (whileWaiting)
            whileWaiting();
        QEventLoop loop;
        // Upper bound on the wait. If no second call comes within five seconds the loop ends
        // anyway and the test fails on the flag instead of hanging.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        QTimer poll;
        // The nested call only appends to the list and emits nothing, so its arrival has to be
        // polled for.
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (got.size() > 1)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        // Both the time-out and the second call end the loop, so the size is looked at again to
        // tell which one it was.
        secondSeenWhileWaiting = got.size() > 1;
    }
    QVariantList got;
    std::function<void()> whileWaiting;
    bool secondSeenWhileWaiting = false;
};

// One client (the agent's containers over a real transport) and the phone system's peer.
struct Session {
    // The delegates are declared ahead of the server because it is given their addresses and must
    // not outlive them. The client pointer comes from the server and is not deleted here.
    Backend backend;
    RecordingDelegate agent;
    RecordingDelegate requester;
    PhoneSystemPeer peer;
    std::unique_ptr<RYPServer> server;
    RYPClient *client = nullptr;

    explicit Session(const Backend &b)
        : backend(b)
    {
        server = std::make_unique<RYPServer>(&agent);
        server->addServerClass<RYPServerConnection>();
        server->addServerClass<RYPServerCall>();
        server->addServerClass<RYPServerCallList>();
        client = server->createRypClient();
        client->addClientClass<RYPClientConnection>();
        client->addClientClass<RYPClientCall>();
        client->addClientClass<RYPClientFax>();
    }
    // The destructor body runs before any member is destroyed, so the server is torn down while
    // both delegates and the peer still exist.
    ~Session() { server.reset(); }
    RYPServerConnection *connection() const
    {
        // The cast is unchecked. It holds because the constructor registers RYPServerConnection,
        // the class looked up under this name.
        return static_cast<RYPServerConnection *>(server->serviceNamed(QStringLiteral("ryp.v21.server.connection")));
    }
    bool startPeer()
    {
        peer.connectTo(backend.host, backend.port, backend.peer, backend.peerPassword);
        // The spy is set up after connecting has begun, so isConnected() is asked first. That
        // covers a connection that is already there, for which no further signal would come.
        QSignalSpy connected(peer.client(), &QXmppClient::connected);
        return peer.isConnected() || connected.wait(10000);
    }
    // True means only that the attempt was started: wrongPassword() gets true here as well, and
    // the outcome follows through the delegates. The fixed false asks for a login without TLS.
    bool login(bool autoReconnect, const QString &password)
    {
        return connection()->loginOnHost(
            backend.host, backend.port, false, autoReconnect, backend.user, password, &requester);
    }
    // The full address, resource included, because the peer has to reach this one session and not
    // just the account.
    QString clientAddress() const { return server->xmppConnection()->from().full(); }
    // Peer up, logged in, connection established.
    bool establish()
    {
        // The order of the operands matters: the login request is delivered to the peer, so the
        // peer has to be online before the client logs in.
        return startPeer() && login(false, backend.password)
            && QTest::qWaitFor(
                [this] { return connection()->connectionState() == uint(RYPConnectionStateEstablished); }, 10000);
    }
};

// Sits between the client's transport and the server and passes the bytes both ways, the way
// any server relays what others send; inject() adds bytes to what the client receives.
class StreamProxy : public QObject {
public:
    bool listen(const QString &host, quint16 port)
    {
        m_host = host;
        m_port = port;
        connect(&m_server, &QTcpServer::newConnection, this, &StreamProxy::accept);
        // No port is given, so the system picks a free one. That is why port() is meaningful only
        // after listen() has succeeded.
        return m_server.listen(QHostAddress::Any);
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    void inject(const QByteArray &bytes)
    {
        // Goes to the most recently accepted client. Once that socket has been deleted the pointer
        // is null and the bytes are dropped.
        if (m_client)
            m_client->write(bytes);
    }

private:
    void accept()
    {
        QTcpSocket *client = m_server.nextPendingConnection();
        // Parented to the client socket, so deleting the client removes both halves of the pair.
        auto *upstream = new QTcpSocket(client);
        m_client = client;
        ++m_connections;
        // Returns before the link is up. What the client sends in the meantime waits in the write
        // buffer of the upstream socket.
        upstream->connectToHost(m_host, m_port);
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // A close on either side is passed to the other, otherwise the client would not notice
        // that the server ended the stream. disconnectFromHost() first writes out what is still
        // buffered, so the last bytes relayed are not cut off.
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        // Deleted later and not directly, because the socket is still emitting its own signal at
        // this point.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QString m_host;
    quint16 m_port = 0;
    int m_connections = 0;
};

} // namespace

class TestProtocolXmpp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestsAndAnswers_data() { backends(); }
    void requestsAndAnswers();
    void incomingCalls_data() { backends(); }
    void incomingCalls();
    void waitingReceiverDoesNotStallStanzas_data() { backends(); }
    void waitingReceiverDoesNotStallStanzas();
    void wrongPassword_data() { backends(); }
    void wrongPassword();
    void secureLoginNeedsTls();
    void serverShutdownReconnectsOnce();
    void deepStanzaClosesTheStream_data() { backends(); }
    void deepStanzaClosesTheStream();

private:
    void backends();
    Backend backend();
    // Held by the fixture and not by the test function, so it outlives the local Session, which is
    // gone by the time cleanup() resets the server.
    std::unique_ptr<TestXmppServer> m_server;
};

// Each data-driven test runs once per row. It is the row's tag that backend() reads to choose the
// server; the column merely repeats it, which is why the tests fetch it and leave it unused.
void TestProtocolXmpp::backends()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("in-process") << QStringLiteral("in-process");
    QTest::newRow("prosody") << QStringLiteral("prosody");
}

// The provider is set on the class and not on one connection, so it is cleared before each test to
// keep one from influencing the next.
void TestProtocolXmpp::init() { RYPServerConnection::setHardwareAddressProvider(nullptr); }

void TestProtocolXmpp::cleanup() { m_server.reset(); }

// Depends on the tag of the current data row, so it is meant for the data-driven tests; the others
// fill in a Backend themselves. Failure is reported by leaving the port at 0.
Backend TestProtocolXmpp::backend()
{
    Backend b;
    if (QTest::currentDataTag() == QLatin1String("prosody")) {
        b.host = qEnvironmentVariable("ORVANTI_TEST_PROSODY_HOST");
        // An unset or non-numeric variable gives 0, which the caller reads as no server.
        b.port = quint16(qEnvironmentVariableIntValue("ORVANTI_TEST_PROSODY_PORT"));
        b.user = qEnvironmentVariable("ORVANTI_TEST_PROSODY_USER");
        b.password = qEnvironmentVariable("ORVANTI_TEST_PROSODY_PASSWORD");
        b.peer = qEnvironmentVariable("ORVANTI_TEST_PROSODY_PEER");
        b.peerPassword = qEnvironmentVariable("ORVANTI_TEST_PROSODY_PEER_PASSWORD");
        b.stranger = qEnvironmentVariable("ORVANTI_TEST_PROSODY_STRANGER");
        b.strangerPassword = qEnvironmentVariable("ORVANTI_TEST_PROSODY_STRANGER_PASSWORD");
        return b;
    }
    const QMap<QString, QString> accounts { { QStringLiteral("alice"), QStringLiteral("alice-pw") },
        { QStringLiteral("talimore.xmpp.ryv"), QStringLiteral("peer-pw") },
        { QStringLiteral("mallory"), QStringLiteral("mallory-pw") } };
    // Has to be kept in the member: a server local to this function would be gone before the test
    // could connect.
    m_server = std::make_unique<TestXmppServer>(accounts);
    if (!m_server->start())
        return b;
    b.host = m_server->domain();
    b.port = m_server->port();
    b.user = QStringLiteral("alice");
    b.password = accounts.value(b.user);
    b.peer = QStringLiteral("talimore.xmpp.ryv");
    b.peerPassword = accounts.value(b.peer);
    b.stranger = QStringLiteral("mallory");
    b.strangerPassword = accounts.value(b.stranger);
    return b;
}

// Declares b in the calling test, so the body cannot be wrapped in a block of its own. QSKIP and
// QFAIL both return from that test. With port 0, the Prosody row is skipped when ORVANTI_TEST_WORK
// is empty but fails when it is set, and the in-process row always fails.
#define BACKEND_OR_SKIP(b)                                                                                             \
    const Backend b = backend();                                                                                       \
    if (b.port == 0) {                                                                                                 \
        if (QTest::currentDataTag() == QLatin1String("prosody") && qEnvironmentVariableIsEmpty("ORVANTI_TEST_WORK"))   \
            QSKIP("no Prosody outside scripts/test (ORVANTI_TEST_PROSODY_PORT unset)");                                \
        QFAIL("no XMPP server to test against");                                                                       \
    }

void TestProtocolXmpp::requestsAndAnswers()
{
    QFETCH(QString, kind);
    Q_UNUSED(kind);
    BACKEND_OR_SKIP(b);
    Session s(b);
    QVERIFY(s.establish());
    // The whole list is compared, so a repeated or additional state fails the test just as a
    // missing one does.
    QCOMPARE(s.requester.states(), (QVariantList { 1u, 3u, 4u }));
    QVERIFY(s.peer.lastReceived(LoginMethod).hasParams()); // an empty <params/>, never left out
    QVERIFY(s.peer.lastReceived(LoginMethod).params().isEmpty());
    QCOMPARE(s.peer.lastReceived(LoginMethod).from(), s.clientAddress());
    QVERIFY(
        s.clientAddress().startsWith(b.user + QStringLiteral("@") + b.host + QStringLiteral("/TALIMORE_MacClient")));

    // A value.
    s.peer.behaviours.insert(QStringLiteral("ryp.v21.server.communication.call.placeCallWithNumber"),
        { PhoneSystemPeer::Reply::Value, QStringLiteral("c42") });
    // The peer looks up its reply by method name, so the behaviour has to be in place before the
    // request leaves.
    QVERIFY(s.server->placeCallWithNumber("+4930123", "+4930100", {}, &s.requester));
    QTRY_COMPARE(s.requester.named("rypServerCallReceivedPlaceCall").size(), 1);
    QCOMPARE(s.requester.named("rypServerCallReceivedPlaceCall").first().args, QVariantList { "c42" });
    // The third argument, passed as {}, still takes its place in the list, so later parameters
    // would not shift.
    QCOMPARE(s.peer.lastReceived(QStringLiteral("ryp.v21.server.communication.call.placeCallWithNumber")).params(),
        (QVariantList { "+4930123", "+4930100", QString(QLatin1String("")) }));

    // Dates and large numbers both ways.
    const QDateTime before(QDate(2026, 3, 3), QTime(23, 59, 0), Qt::UTC);
    // The window runs backwards from before to after, so this is the earlier of the two dates. The
    // odd seconds show that they survive the trip.
    const QDateTime after(QDate(2026, 3, 1), QTime(6, 30, 15), Qt::UTC);
    // The duration of 5,000,000,000 is above the 32-bit unsigned maximum of 4,294,967,295, so it
    // comes back intact only if 64 bits are kept all the way.
    const QVariantList page { QVariantMap { { KVCallListEntryIdKey, "e1" }, { KVCallListEntryStartTimeKey, after },
        { KVCallListEntryDurationKey, qint64(5000000000LL) }, { KVCallListEntryDirectionKey, "INBOUND" } } };
    s.peer.behaviours.insert(
        QStringLiteral("ryp.v21.server.communication.callList.getCallList"), { PhoneSystemPeer::Reply::Value, page });
    QVERIFY(s.server->getCallListStartBefore(before, after, {}, {}, {}, {}, 0, 50, &s.requester));
    QTRY_COMPARE(s.requester.named("rypServerCallListReceivedCallList").size(), 1);
    // The callback carries the value first and the fault second. On success the fault is an
    // invalid QVariant; in the fault case below the two places are swapped.
    QCOMPARE(s.requester.named("rypServerCallListReceivedCallList").first().args, (QVariantList { page, QVariant() }));
    const QVariantList sent
        = s.peer.lastReceived(QStringLiteral("ryp.v21.server.communication.callList.getCallList")).params();
    QCOMPARE(sent.value(0).toDateTime(), before);
    QCOMPARE(sent.value(1).toDateTime(), after);
    // Index 7 is the eighth argument, the 50 passed after two dates, four empty filters and the 0.
    QCOMPARE(sent.value(7), QVariant(qint64(50)));

    // A fault.
    const QVariantMap fault { { "faultCode", qint64(3) }, { "faultString", "gone" } };
    s.peer.behaviours.insert(QStringLiteral("ryp.v21.server.communication.callList.deleteCallListEntry"),
        { PhoneSystemPeer::Reply::Fault, fault });
    QVERIFY(s.server->deleteCallListEntry("e1", &s.requester));
    QTRY_COMPARE(s.requester.named("rypServerCallListReceivedDeleteCallListEntry").size(), 1);
    QCOMPARE(s.requester.named("rypServerCallListReceivedDeleteCallListEntry").first().args,
        (QVariantList { QVariant(), fault }));

    // An error answer.
    s.peer.behaviours.insert(
        QStringLiteral("ryp.v21.server.communication.call.hangupCall"), { PhoneSystemPeer::Reply::Error, {} });
    QVERIFY(s.server->hangupCall("c42", &s.requester));
    // An error answer arrives through the general service callback and not through one belonging
    // to hangupCall, so the requester sees the same callback for different requests.
    QTRY_COMPARE(s.requester.named("rypServerServiceReceivedError").size(), 1);
    const QVariantMap error = s.requester.named("rypServerServiceReceivedError").first().args.value(0).toMap();
    QCOMPARE(error.value(RYPErrorDomainKey).toString(), QStringLiteral("ryp.v21.server"));
    QCOMPARE(error.value(RYPErrorCodeKey).toLongLong(), qint64(404));

    // An answer whose value cannot be read: an error answer, not a crash and not a value.
    s.peer.behaviours.insert(
        QStringLiteral("ryp.v21.server.communication.call.getPhoneIds"), { PhoneSystemPeer::Reply::Malformed, {} });
    QVERIFY(s.server->getPhoneIdsWithDelegate(&s.requester));
    // The count is 2 because the recorded error of the hangup request above is still in the list,
    // hence last() below.
    QTRY_COMPARE(s.requester.named("rypServerServiceReceivedError").size(), 2);
    QCOMPARE(s.requester.named("rypServerServiceReceivedError").last().args.value(0).toMap().value(RYPErrorCodeKey),
        QVariant(qint64(400)));
    QVERIFY(s.requester.named("rypServerCallReceivedPhoneIds").isEmpty());

    // Silence: a time-out with the request type.
    s.server->xmppConnection()->setResponseTimeout(300);
    s.peer.behaviours.insert(
        QStringLiteral("ryp.v21.server.communication.call.getCallState"), { PhoneSystemPeer::Reply::Silence, {} });
    // The 300 ms limit set above expires well within the five seconds QTRY_COMPARE waits by
    // default.
    QVERIFY(s.server->getCallState("c42", &s.requester));
    QTRY_COMPARE(s.requester.named("rypServerServiceResponseTimedOut").size(), 1);
    QCOMPARE(s.requester.named("rypServerServiceResponseTimedOut").first().args, QVariantList { qint64(3) });
    // An unanswered request costs only that request; the connection stays up.
    QCOMPARE(s.connection()->connectionState(), uint(RYPConnectionStateEstablished));

    // Logout closes the stream.
    QVERIFY(s.connection()->logoutWithDelegate(&s.requester, false));
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected), 10000);
}

void TestProtocolXmpp::incomingCalls()
{
    QFETCH(QString, kind);
    Q_UNUSED(kind);
    BACKEND_OR_SKIP(b);
    Session s(b);
    QVERIFY(s.establish());
    Receiver receiver;
    QVERIFY(s.client->registerInvocation(new RYPInvocation(&receiver, "receiveCallState", &receiver), CallStateMethod));

    const QVariantMap state { { KVCallStateIdKey, "c7" }, { KVCallStateStateKey, "RINGING" },
        { KVCallStateTimestampKey, QDateTime(QDate(2026, 3, 3), QTime(14, 0, 5), Qt::UTC) },
        { KVCallStateCallerNumberKey, "+4940123" } };
    const QString id = s.peer.callClient(s.clientAddress(), CallStateMethod, { state });
    // Waiting for the id to appear separates a missing answer from an answer of false, which
    // value() alone would blur.
    QTRY_VERIFY(s.peer.answers.contains(id));
    QCOMPARE(s.peer.answers.value(id), QVariant(true));
    QCOMPARE(receiver.got, QVariantList { state });

    // Malformed payload: answered NO, nobody invoked.
    const QString bad = s.peer.callClient(s.clientAddress(), CallStateMethod, { QStringLiteral("not a record") });
    QTRY_VERIFY(s.peer.answers.contains(bad));
    QCOMPARE(s.peer.answers.value(bad), QVariant(false));
    // Still the one valid call from before, so the string never reached the receiver.
    QCOMPARE(receiver.got.size(), 1);

    // Nobody takes the method: an error answer rather than silence.
    const QString unknown = s.peer.callClient(s.clientAddress(), QStringLiteral("ryp.v21.client.other.thing"), {});
    QTRY_VERIFY(s.peer.answers.contains(unknown));
    QVERIFY(s.peer.answers.value(unknown).toString().startsWith(QLatin1String("error:")));

    // Someone other than the phone system: refused.
    PhoneSystemPeer stranger;
    stranger.connectTo(b.host, b.port, b.stranger, b.strangerPassword, QStringLiteral("x"));
    QSignalSpy connected(stranger.client(), &QXmppClient::connected);
    QVERIFY(stranger.isConnected() || connected.wait(10000));
    // An answer from the stranger to a pending request of ours is not taken, id or not.
    s.server->xmppConnection()->setResponseTimeout(1500);
    // With the peer silent the request stays open while the stranger's answer arrives. Otherwise
    // the real reply could settle it first.
    s.peer.behaviours.insert(
        QStringLiteral("ryp.v21.server.communication.call.getCallIds"), { PhoneSystemPeer::Reply::Silence, {} });
    QVERIFY(s.server->getCallIdsWithDelegate(&s.requester));
    RYPServerService *calls = s.server->serviceNamed(QStringLiteral("ryp.v21.server.communication.call"));
    QCOMPARE(calls->pendingCount(), 1);
    RpcResponseIq spoof;
    // Uses the id of the request that is really pending, so the forged answer differs from a
    // genuine one in its sender, not in its id.
    spoof.setId(calls->pendingRequests().firstKey());
    spoof.setTo(s.clientAddress());
    spoof.setValue(QVariantList { QStringLiteral("forged") });
    QVERIFY(stranger.client()->sendPacket(spoof));
    const QString forged = stranger.callClient(s.clientAddress(), CallStateMethod, { state });
    QTRY_VERIFY(stranger.answers.contains(forged));
    // The peer helper stores an error answer as text, "error:" followed by the numeric condition,
    // so the exact refusal can be compared.
    QCOMPARE(
        stranger.answers.value(forged).toString(), QStringLiteral("error:%1").arg(int(QXmppStanza::Error::Forbidden)));
    QCOMPARE(receiver.got.size(), 1);
}

void TestProtocolXmpp::waitingReceiverDoesNotStallStanzas()
{
    QFETCH(QString, kind);
    Q_UNUSED(kind);
    BACKEND_OR_SKIP(b);
    Session s(b);
    QVERIFY(s.establish());
    WaitingReceiver receiver;
    QVERIFY(s.client->registerInvocation(new RYPInvocation(&receiver, "receiveCallState", &receiver), CallStateMethod));

    const QVariantMap ringing { { KVCallStateIdKey, "c8" }, { KVCallStateStateKey, "RINGING" } };
    const QVariantMap connected { { KVCallStateIdKey, "c8" }, { KVCallStateStateKey, "CONNECTED" } };
    QString second;
    // Has to be set before the first call is sent, since the receiver runs it while handling that
    // call. The id is written to second from inside the handler.
    receiver.whileWaiting = [&] { second = s.peer.callClient(s.clientAddress(), CallStateMethod, { connected }); };
    const QString first = s.peer.callClient(s.clientAddress(), CallStateMethod, { ringing });
    // An empty id means that the hook has not run yet, so that is ruled out before the answers are
    // looked up.
    QTRY_VERIFY(!second.isEmpty() && s.peer.answers.contains(first) && s.peer.answers.contains(second));
    QVERIFY(receiver.secondSeenWhileWaiting);
    QCOMPARE(receiver.got, (QVariantList { ringing, connected }));
}

void TestProtocolXmpp::wrongPassword()
{
    QFETCH(QString, kind);
    Q_UNUSED(kind);
    BACKEND_OR_SKIP(b);
    Session s(b);
    // The requester takes its time over the refusal, as a busy client did: the server closes
    // the socket meanwhile, which must not be told as a second, network error.
    connect(&s.requester, &RecordingDelegate::recorded, this, [&] {
        // Matches only while the list holds the refusal alone, so the later state does not wait
        // again. qWait() keeps processing events, which lets the socket close while this callback
        // is still on the stack.
        if (s.requester.states() == QVariantList { 6u })
            QTest::qWait(500);
    });
    // Reconnecting is switched on deliberately: only then does the check below show that a refused
    // password schedules no further attempt.
    QVERIFY(s.login(true, QStringLiteral("wrong-password")));
    QTRY_COMPARE_WITH_TIMEOUT(s.requester.states().size(), 2, 15000);
    QCOMPARE(s.requester.states(), (QVariantList { 6u, 0u }));
    QCOMPARE(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected));
    QVERIFY(!s.connection()->isReconnectScheduled());
    // Leaves time for a late network error to turn up before the agent's list is checked for being
    // empty.
    QTest::qWait(100);
    QCOMPARE(s.agent.named(QStringLiteral("rypServerConnectionErrorReceived")).size(), 0);
}

void TestProtocolXmpp::secureLoginNeedsTls()
{
    // The in-process server offers no TLS: a secure login must not fall back to plain text.
    m_server = std::make_unique<TestXmppServer>(QMap<QString, QString> { { "alice", "alice-pw" } });
    QVERIFY(m_server->start());
    Backend b;
    b.host = m_server->domain();
    b.port = m_server->port();
    b.user = QStringLiteral("alice");
    Session s(b);
    // The third argument asks for TLS. The call itself still succeeds, and the failure is reported
    // afterwards through the agent.
    QVERIFY(s.connection()->loginOnHost(b.host, b.port, true, false, b.user, "alice-pw", &s.requester));
    QTRY_COMPARE_WITH_TIMEOUT(s.agent.named("rypServerConnectionErrorReceived").size(), 1, 10000);
    QCOMPARE(s.agent.named("rypServerConnectionErrorReceived").first().args,
        QVariantList { int(RYPConnectionErrorGeneric) });
    // The only state told is the final one, so the login never got as far as the steps seen in a
    // successful one.
    QTRY_COMPARE(s.requester.states(), QVariantList { 0u });
    QCOMPARE(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected));
    QVERIFY(!s.server->xmppConnection()->client()->isAuthenticated());
}

void TestProtocolXmpp::serverShutdownReconnectsOnce()
{
    const QMap<QString, QString> accounts { { QStringLiteral("alice"), QStringLiteral("alice-pw") },
        { QStringLiteral("talimore.xmpp.ryv"), QStringLiteral("peer-pw") } };
    // Built here and not through backend(), because the test has to stop and restart the server
    // itself.
    m_server = std::make_unique<TestXmppServer>(accounts);
    QVERIFY(m_server->start());
    Backend b;
    b.host = m_server->domain();
    b.port = m_server->port();
    b.user = QStringLiteral("alice");
    b.peer = QStringLiteral("talimore.xmpp.ryv");
    b.peerPassword = QStringLiteral("peer-pw");
    Session s(b);
    s.connection()->setReconnectDelay(1500); // time for the peer to come back first
    QVERIFY(s.startPeer());
    // Logs in step by step instead of using establish(), which turns reconnecting off.
    QVERIFY(s.login(true, QStringLiteral("alice-pw")));
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateEstablished), 10000);
    const QVariantList services { QStringLiteral("ryp.v21.client.communication.call") };
    QVERIFY(s.connection()->setProvidedServices(services, &s.requester));
    QTRY_COMPARE(s.peer.receivedCount(ProvidedServicesMethod), 1);

    m_server->stop();
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected), 10000);
    QVERIFY(s.connection()->isReconnectScheduled());
    // A server that ends the stream in good order is still a lost connection to report.
    QCOMPARE(s.agent.named("rypServerConnectionErrorReceived").size(), 1);
    QCOMPARE(s.agent.named("rypServerConnectionErrorReceived").first().args,
        QVariantList { int(RYPConnectionErrorNetwork) });
    // The same port as before, because the client reconnects to the address it was given at login.
    QVERIFY(m_server->start(b.port));
    // The peer lost its stream too and does not log in by itself here. It has to be back before
    // the 1500 ms delay ends, or the client's login request would find nobody.
    QVERIFY(s.startPeer());
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateEstablished), 10000);
    QCOMPARE(s.peer.receivedCount(LoginMethod), 2); // the first login and the one reconnect
    // Reads as the first login (1, 3, 4), the loss (0) and the reconnect (1, 3, 4).
    QCOMPARE(s.requester.states(), (QVariantList { 1u, 3u, 4u, 0u, 1u, 3u, 4u }));
    // The services are announced again for the new session, with nobody asking.
    QTRY_COMPARE(s.peer.receivedCount(ProvidedServicesMethod), 2);
    QCOMPARE(s.peer.lastReceived(ProvidedServicesMethod).params(), QVariantList { services });

    // Lost again: one more attempt, armed by the successful login.
    m_server->stop();
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected), 10000);
    QVERIFY(s.connection()->isReconnectScheduled());
    // The flag clears when the delay of 1500 ms has run out and the attempt starts, hence a limit
    // well above that.
    QTRY_VERIFY_WITH_TIMEOUT(!s.connection()->isReconnectScheduled(), 5000);
    // The server stays down: the attempt fails and no further one follows.
    QTest::qWait(300);
    QVERIFY(!s.connection()->isReconnectScheduled());
    QCOMPARE(s.connection()->connectionState(), uint(RYPConnectionStateDisconnected));
}

// A stanza nested 100,000 deep, relayed to the client, used to overflow the stack in QXmpp's
// parser: now the stream is closed before the parser sees it, with a log line, and the
// requested reconnect logs in again.
void TestProtocolXmpp::deepStanzaClosesTheStream()
{
    QFETCH(QString, kind);
    Q_UNUSED(kind);
    BACKEND_OR_SKIP(b);
    LogCapture log;
    StreamProxy proxy;
    // Only the client goes through the proxy. The peer connects straight to the server, so the
    // connection count covers the client alone.
    QVERIFY(proxy.listen(b.host, b.port));
    Session s(b);
    s.connection()->setReconnectDelay(100);
    QVERIFY(s.startPeer());
    // TLS stays off because the injected text has to land in a plain stream, and reconnecting is
    // on because the test waits for the second login.
    QVERIFY(s.connection()->loginOnHost(b.host, proxy.port(), false, true, b.user, b.password, &s.requester));
    QTRY_COMPARE_WITH_TIMEOUT(s.connection()->connectionState(), uint(RYPConnectionStateEstablished), 10000);

    constexpr int Depth = 100000;
    // Well-formed XML of about 700,000 bytes in the nested part: 100,000 opening tags of three
    // bytes and as many closing tags of four. It is the depth that gets it refused, not a syntax
    // error.
    proxy.inject("<message type='chat' from='" + s.peer.client()->configuration().jid().toUtf8() + "' to='"
        + s.clientAddress().toUtf8() + "'><body>" + QByteArray("<a>").repeated(Depth)
        + QByteArray("</a>").repeated(Depth) + "</body></message>");
    QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QLatin1String("elements nested deeper than 256")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(s.requester.states(), (QVariantList { 1u, 3u, 4u, 0u, 1u, 3u, 4u }), 10000);
    // The original connection and one reconnect. A third would mean that the client had lost its
    // stream again.
    QCOMPARE(proxy.connections(), 2);
}

// The classes with Q_OBJECT are defined in this source file, so the generated moc code has to be
// included after them.
ORVANTI_TEST_GUILESS_MAIN(test_protocol_xmpp, TestProtocolXmpp)
#include "tst_protocol_xmpp.moc"
