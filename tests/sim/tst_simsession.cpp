// Scripted sessions against the simulator over real XMPP: embedded in the test process and
// as separate talimore-sim processes, several at once.
#include "SimControlServer.h"
#include "SimModel.h"
#include "SimTestClient.h"
#include "TalimoreSim.h"
#include "TestCase.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The values here are tied to the checks below. +4930555010 must come back as the caller of demo's
// outgoing call and as the called number of a ring, and the redirect rule names it too. The short
// steps keep the waits for state changes brief. The second user gives the tests another account
// whose data and stream demo must not disturb.
const QByteArray kSessionConfig
    = "[sim]\ndomain = sim.test\nseed = 11\nhistory-months = 2\n"
      "step-ms = 20\nconnected-ms = 60\nfax-step-ms = 20\n"
      "[user demo]\npassword = demo-pw\nname = Demo\nnumbers = +4930555010\nphones = DESK-1\n"
      "[user other]\npassword = other-pw\nnumbers = +4930555020\n";
const QString kDomain = QStringLiteral("sim.test");
// Notifications are collected by method name, so these two strings are both the filter for reading
// them back and the names the simulator has to use on the wire.
const QString kCallState = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString kFaxState = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");
const QString kE = QStringLiteral("");

using Ctl = std::function<QJsonObject(const QJsonObject &)>;

// Picks the states of one call or fax out of the mixed notification list, in order of arrival.
// Records [(a, INCOMING), (b, WAITING), (a, RINGING)] with id a give [INCOMING, RINGING]. An id
// that never occurs gives an empty list, so a comparison with expected states fails instead of
// passing unnoticed.
QStringList states(const QList<QVariantMap> &records, const QString &id)
{
    QStringList out;
    for (const QVariantMap &r : records) {
        if (r.value(QStringLiteral("id")).toString() == id)
            out << r.value(QStringLiteral("state")).toString();
    }
    return out;
}

// Keeps the order of the records, which lets the paging check compare two pages joined together
// with one larger page.
QStringList ids(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &r : records)
        out << r.toMap().value(QStringLiteral("id")).toString();
    return out;
}

// Logs a fresh client in and announces the client services.
SimTestClient *loggedInClient(
    QObject *scope, quint16 port, const QString &user, const QString &password, const QString &domain = kDomain)
{
    // The scope owns the client from the start, so the early returns below need no cleanup. The
    // caller gets a pointer that is valid as long as the scope lives, and must check it for null.
    auto *client = new SimTestClient(scope);
    if (!client->connectTo(port, domain, user, password))
        return nullptr;
    // The login must come before the services are announced, because requests made before it are
    // refused. Comparing with QVariant(true) treats a fault, a missing answer and a plain false
    // alike as failure.
    if (client->call(QStringLiteral("ryp.v21.server.connection.login"), {}, false).value != QVariant(true))
        return nullptr;
    const SimTestClient::Answer provided = client->call(QStringLiteral("ryp.v21.server.connection.setProvidedServices"),
        { QStringList { QStringLiteral("ryp.v21.client.connection"),
            QStringLiteral("ryp.v21.client.communication.call"),
            QStringLiteral("ryp.v21.client.communication.fax") } });
    return provided.value == QVariant(true) ? client : nullptr;
}

QByteArray sha1(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1); }

// Sends a fax document in two blocks; `badBlock` (0 or 1, -1 for none) carries a wrong digest.
// Returns the answers of both blocks and of the finish request.
QVariantList sendTwoBlockFax(SimTestClient *client, const QString &faxId, int badBlock)
{
    // The text is 23 bytes long, so 300 copies give 6900. The split at 4000 leaves blocks of 4000
    // and 2900 bytes, which covers a last block shorter than the first.
    const QByteArray document = QByteArray("%PDF-1.4 test document ").repeated(300); // 6900 bytes
    const QList<QByteArray> blocks = { document.left(4000), document.mid(4000) };
    // A successful request answers with the fax id it was given. On another answer the empty list
    // returned here cannot match the three values the caller expects, so the failure shows up
    // there.
    if (client->call(QStringLiteral("ryp.v21.server.communication.fax.sendFax"), { QStringLiteral("+4930999"), faxId })
            .value
        != QVariant(faxId))
        return {};
    const QVariant slot = client
                              ->call(QStringLiteral("ryp.v21.server.filetransfer.initializeTransfer"),
                                  { faxId, QStringLiteral("doc.pdf"), QStringLiteral("application/pdf"),
                                      QString::number(document.size()), QStringLiteral("SHA") })
                              .value;
    if (slot.toString().isEmpty())
        return {};
    QVariantList answers;
    for (int i = 0; i < blocks.size(); ++i) {
        QByteArray digest = sha1(blocks.at(i));
        // XOR with a nonzero value is certain to change the byte. The digest keeps its length and
        // differs in content, so the block is refused for the mismatch and not for a malformed
        // digest.
        if (i == badBlock)
            digest[0] = char(digest.at(0) ^ 0x55);
        answers << client
                       ->call(QStringLiteral("ryp.v21.server.filetransfer.sendBlock"),
                           { slot, qint64(i), blocks.at(i), digest })
                       .value;
    }
    // The finish request is sent even after a refused block, and with the correct digest of the
    // whole document. For badBlock = 1 the answers are therefore true, false, false: the last
    // false comes from the block that was not accepted, not from a wrong final digest.
    answers
        << client->call(QStringLiteral("ryp.v21.server.filetransfer.finishTransfer"), { slot, sha1(document) }).value;
    return answers;
}

} // namespace

// Qt Test runs initTestCase first, which writes the configuration the other tests load, and runs a
// test with a matching _data slot once per row. Apart from the external server test, each test
// starts its own simulator with its own control path, so no simulator state carries over from one
// to the next.
class TestSimSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void inProcessSession();
    void separateProcessesInParallel();
    void onExternalServer();
    void hostileStanzaClosesItsSender_data();
    void hostileStanzaClosesItsSender();
    void sameResourceReplacesAStaleSession();
    void ringFromTheCommandLine_data();
    void ringFromTheCommandLine();

private:
    // QVERIFY and QCOMPARE return only from the function they stand in. A failure inside this
    // helper therefore does not stop the calling test, and callers have to check
    // QTest::currentTestFailed() after it.
    void runSession(quint16 port, const Ctl &ctl, const QString &domain = kDomain,
        const QString &user = QStringLiteral("demo"), const QString &password = QStringLiteral("demo-pw"));
    QProcess *startProcess(const QString &controlPath, QString *statusLine);

    // Holds the configuration file and the control sockets. The directory is removed when the test
    // object is destroyed, so it outlasts the simulators that use it.
    QTemporaryDir m_dir;
    QString m_configPath;
};

void TestSimSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_configPath = m_dir.filePath(QStringLiteral("sim.conf"));
    QFile file(m_configPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope at the end of this function, before
    // a test or a separate process reads it.
    file.write(kSessionConfig);
}

// The session a client goes through: login, a call with its states, a missed incoming call,
// two pages of the call list, a redirect change, and two faxes (one with a broken block).
void TestSimSession::runSession(
    quint16 port, const Ctl &ctl, const QString &domain, const QString &user, const QString &password)
{
    {
        // This scope ends with the block, so the client that never logged in is gone before the
        // next one connects for the same user.
        QObject scope;
        auto *client = new SimTestClient(&scope);
        QVERIFY(client->connectTo(port, domain, user, password));
        // Before the protocol login every request is refused with a fault.
        QCOMPARE(client->call(QStringLiteral("ryp.v21.server.communication.call.getCallIds")).faultCode, qint64(3));
    }
    QObject scope;
    SimTestClient *client = loggedInClient(&scope, port, user, password, domain);
    QVERIFY(client);
    QCOMPARE(client->call(QStringLiteral("ryp.v21.server.connection.probe"), {}, false).value, QVariant(true));

    // Outgoing call with its four states.
    const QString callId = client
                               ->call(QStringLiteral("ryp.v21.server.communication.call.placeCallWithPhone"),
                                   { QStringLiteral("+4930123456"), kE, kE })
                               .value.toString();
    // An empty id would match no notification, and the failure would then look like missing states
    // rather than a refused call.
    QVERIFY(!callId.isEmpty());
    // Notifications pile up over the whole session, so the number to wait for is a running total.
    // The result is not checked here: after a timeout the comparison below fails and prints the
    // states that did arrive.
    client->waitForNotifications(kCallState, 4);
    QCOMPARE(states(client->notifications(kCallState), callId),
        (QStringList { "PROCEEDING", "RINGBACK", "CONNECTED", "HANGUP" }));
    // This is the only call so far and its four states have just been compared, so index 2 exists
    // and is the CONNECTED record.
    const QVariantMap connected = client->notifications(kCallState).at(2);
    QCOMPARE(connected.value(QStringLiteral("calledNumber")).toString(), QStringLiteral("+4930123456"));
    QCOMPARE(connected.value(QStringLiteral("callerNumber")).toString(), QStringLiteral("+4930555010"));
    // The type is checked and not just the text, because a timestamp that arrived as a string
    // would still print plausibly.
    QCOMPARE(connected.value(QStringLiteral("timestamp")).userType(), int(QMetaType::QDateTime));

    // An incoming call that nobody answers.
    const QJsonObject rang = ctl(QJsonObject {
        { "cmd", "ring" }, { "user", user }, { "from", "+4940777" }, { "name", "Anna" }, { "outcome", "missed" } });
    QVERIFY2(rang.value(QStringLiteral("ok")).toBool(), QJsonDocument(rang).toJson().constData());
    // The control answer names the call by the same id that the notifications carry, which ties
    // the command to what the client sees.
    const QString incoming = rang.value(QStringLiteral("call")).toString();
    // Four states of the outgoing call plus three of this one make seven.
    client->waitForNotifications(kCallState, 7);
    QCOMPARE(states(client->notifications(kCallState), incoming), (QStringList { "INCOMING", "RINGING", "HANGUP" }));

    // Two pages of the call list, newest first; the missed call heads the first page.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The window is given with the later end first, from 60 seconds ahead of now back to one month
    // ago. The margin ahead keeps the call just missed inside it. At least twenty entries must
    // fall into that month. The external server test sets no history length in its configuration,
    // so this has to hold with the default as well.
    auto page = [&](qint64 offset, qint64 limit) {
        return client
            ->call(QStringLiteral("ryp.v21.server.communication.callList.getCallList"),
                { now.addSecs(60), now.addMonths(-1), kE, kE, QStringLiteral("startTime"), QStringLiteral("DESCENDING"),
                    offset, limit })
            .value.toList();
    };
    const QVariantList first = page(0, 10), second = page(10, 10), both = page(0, 20);
    QCOMPARE(first.size(), 10);
    QCOMPARE(second.size(), 10);
    // Offsets 0 to 9 and 10 to 19 joined must equal one page of twenty. An entry repeated or
    // skipped at the page boundary, or an order that changes between requests, breaks the
    // equality.
    QCOMPARE(ids(first) + ids(second), ids(both));
    const QVariantMap missed = first.first().toMap();
    QCOMPARE(missed.value(QStringLiteral("callerNumber")).toString(), QStringLiteral("+4940777"));
    QCOMPARE(missed.value(QStringLiteral("result")).toString(), QStringLiteral("MISSED"));
    QCOMPARE(missed.value(QStringLiteral("direction")).toString(), QStringLiteral("INBOUND"));
    // Checks the sort order across the page boundary. Equal start times are allowed, since two
    // calls may begin at the same moment.
    QVERIFY(first.last().toMap().value(QStringLiteral("startTime")).toDateTime()
        >= second.first().toMap().value(QStringLiteral("startTime")).toDateTime());

    // A redirect change, read back.
    const QVariantMap rule { { QStringLiteral("type"), QStringLiteral("TIMEOUT") },
        { QStringLiteral("calledNumber"), QStringLiteral("+4930555010") }, { QStringLiteral("isEnabled"), true },
        { QStringLiteral("destinationType"), QStringLiteral("PHONENUMBER") },
        { QStringLiteral("destination"), QStringLiteral("+4917012345") }, { QStringLiteral("timeout"), 35 } };
    QCOMPARE(client->call(QStringLiteral("ryp.v21.server.communication.redirect.setRedirectSetting"), { rule }).value,
        QVariant(true));
    const QVariantList rules = client
                                   ->call(QStringLiteral("ryp.v21.server.communication.redirect.getRedirectSettings"),
                                       { QStringLiteral("TIMEOUT"), kE, kE })
                                   .value.toList();
    // The request filters by type, so a second entry would mean that setting the rule added one
    // beside an existing TIMEOUT rule instead of replacing it.
    QCOMPARE(rules.size(), 1);
    const QVariantMap readBack = rules.first().toMap();
    // Values are compared as strings because the integer type may change on the way through the
    // protocol: 35 reads "35" as int and as qint64. Only the keys that were sent are compared, so
    // additional fields in the answer do no harm.
    for (const QString &key : rule.keys())
        QCOMPARE(readBack.value(key).toString(), rule.value(key).toString());

    // A fax in two blocks with correct digests, then one whose second block is damaged.
    QCOMPARE(sendTwoBlockFax(client, QStringLiteral("fax-good"), -1), (QVariantList { true, true, true }));
    QCOMPARE(sendTwoBlockFax(client, QStringLiteral("fax-bad"), 1), (QVariantList { true, false, false }));
    // Three states of the good fax and one of the damaged one. The damaged fax must go straight to
    // FAILED, without having been announced as WAITING or SENDING.
    client->waitForNotifications(kFaxState, 4);
    QCOMPARE(states(client->notifications(kFaxState), QStringLiteral("fax-good")),
        (QStringList { "WAITING", "SENDING", "SENT" }));
    QCOMPARE(states(client->notifications(kFaxState), QStringLiteral("fax-bad")), QStringList { "FAILED" });
}

// A stanza nested far too deep (which overflowed the parser's stack) or far too large, sent by
// one user to another: the server closes the sender's stream before parsing it and goes on
// serving everyone else.
void TestSimSession::hostileStanzaClosesItsSender_data()
{
    // The two columns separate the two limits: a row exceeds either the nesting or the size in a
    // way that lets the cause be told apart.
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("textBytes");
    QTest::newRow("100000 deep") << 100000 << 0;
    // 300 opening tags of 3 bytes and closing tags of 4 make 2100 bytes, so this stanza is small
    // and can be refused only for its depth. The row above has about 700000 bytes of tags.
    QTest::newRow("300 deep") << 300 << 0;
    // One level of nesting around 8388608 bytes of text, so only the size can be the cause.
    QTest::newRow("8 MB") << 1 << 8 * 1024 * 1024;
}

void TestSimSession::hostileStanzaClosesItsSender()
{
    QFETCH(int, depth);
    QFETCH(int, textBytes);
    SimConfig config;
    QString error;
    QVERIFY(SimConfig::load(m_configPath, &config, &error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.controlPath = m_dir.filePath(QStringLiteral("hostile.ctl"));
    QVERIFY2(sim.start(options, &error), qPrintable(error));
    // A successful start() does not mean the simulator is ready yet. That happens while the event
    // loop turns, and the port is read only afterwards.
    QTRY_VERIFY(sim.isReady());
    // Declared after the simulator and so destroyed before it: the clients disconnect while the
    // server side still exists.
    QObject scope;
    SimTestClient *victim = loggedInClient(&scope, sim.xmppPort(), QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(victim);
    auto *attacker = new SimTestClient(&scope);
    // A plain XMPP connection is enough for the sender. It never logs in to the simulator's own
    // protocol, so closing its stream does not depend on that login.
    QVERIFY(attacker->connectTo(sim.xmppPort(), kDomain, QStringLiteral("other"), QStringLiteral("other-pw")));
    // Writing to the socket underneath QXmpp puts these exact bytes on the encrypted stream,
    // without the library building or changing the stanza.
    auto *socket = attacker->client()->findChild<QSslSocket *>();
    QVERIFY(socket);
    // The spy has to exist before the write, or a disconnect reported early would be missed.
    QSignalSpy gone(attacker->client(), &QXmppClient::disconnected);
    // The stanza is addressed to the other client, so one that got through would be routed to it,
    // and the probe at the end would show the damage.
    QByteArray stanza = "<message type='chat' to='" + victim->jid().toUtf8() + "'><body>";
    // Opening and closing tags are equal in number, so the XML is well formed. A depth of 2 and 3
    // bytes of text give <a><a>xxx</a></a>.
    stanza += QByteArray("<a>").repeated(depth) + QByteArray(textBytes, 'x') + QByteArray("</a>").repeated(depth);
    stanza += "</body></message>";
    socket->write(stanza);
    // The count is looked at first because wait() waits for a further signal and would run into
    // its timeout if the disconnect had already been recorded.
    QVERIFY(gone.count() || gone.wait(20000));
    QCOMPARE(victim->call(QStringLiteral("ryp.v21.server.connection.probe"), {}, false).value, QVariant(true));
}

// An agent killed and started again at once logs in under the same address while the server
// still holds the old stream, its peer dead but the socket not closed: the new session takes
// the address over, and the old stream's late end does not take the new login with it.
void TestSimSession::sameResourceReplacesAStaleSession()
{
    SimConfig config;
    QString error;
    QVERIFY(SimConfig::load(m_configPath, &config, &error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.controlPath = m_dir.filePath(QStringLiteral("stale.ctl"));
    QVERIFY2(sim.start(options, &error), qPrintable(error));
    QTRY_VERIFY(sim.isReady());
    // The old client has its own scope, created before the new one's, so it stays alive while the
    // new client logs in and both exist at once.
    QObject staleScope;
    SimTestClient *stale
        = loggedInClient(&staleScope, sim.xmppPort(), QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(stale);
    auto *staleSocket = stale->client()->findChild<QSslSocket *>();
    QVERIFY(staleSocket);
    // QXmpp learns of incoming data and of a disconnect through the socket's signals. With these
    // blocked, the client stays silent while the TCP connection remains open, as it does when a
    // peer dies without closing it.
    staleSocket->blockSignals(true); // reads nothing, answers nothing, closes nothing

    QObject scope;
    SimTestClient *fresh = loggedInClient(&scope, sim.xmppPort(), QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(fresh);
    // The whole scenario rests on both sessions having the same full address. With different ones
    // they could exist side by side and no takeover would be tested.
    QCOMPARE(fresh->jid(), stale->jid());
    // The order matters: the old connection ends only after the new login is complete, so cleanup
    // for the old stream meets an address that already belongs to the new one.
    staleSocket->abort(); // the dead peer's socket closes at last
    // No signal tells this test that the server has dealt with the old stream's end, so the event
    // loop is given a fixed time to do it.
    QTest::qWait(300);
    QCOMPARE(fresh->call(QStringLiteral("ryp.v21.server.connection.probe"), {}, false).value, QVariant(true));
    const QJsonObject users
        = sim.control()->execute({ { "cmd", "dump" }, { "user", "demo" } }).value("users").toObject();
    // The list must hold exactly one entry. A leftover of the old session would make it two, and a
    // new login removed along with the old stream would make it empty.
    QCOMPARE(users.value("demo").toObject().value("loggedIn").toArray().toVariantList(), QVariantList { fresh->jid() });
    const QJsonObject rang = sim.control()->execute(
        { { "cmd", "ring" }, { "user", "demo" }, { "from", "+4940777" }, { "outcome", "hangup" } });
    QVERIFY(rang.value(QStringLiteral("ok")).toBool());
    // The model listing the address is not enough. The ring shows that notifications also reach
    // the new stream and not the old one. The fresh client has received none before, so three is
    // the full count.
    QCOMPARE(states(fresh->waitForNotifications(kCallState, 3), rang.value(QStringLiteral("call")).toString()),
        (QStringList { "INCOMING", "RINGING", "HANGUP" }));
}

void TestSimSession::ringFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "ring demo"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // in the answer (or the usage text)
    QTest::addColumn<QVariant>("callerNumber"); // as the client receives it; invalid: no call
    // Exit code 0 goes with an accepted command, 1 with a command refused with a reason, and 2
    // with arguments that contradict each other and bring up the usage text.
    QTest::newRow("number") << QStringList { "+4940111" } << 0 << QStringLiteral("\"ok\":true")
                            << QVariant(QStringLiteral("+4940111"));
    // Phone systems deliver a withheld caller with the empty number: a string, not nil.
    QTest::newRow("withheld") << QStringList { "--withheld", "--name", "Unbekannt" } << 0
                              << QStringLiteral("\"ok\":true") << QVariant(QStringLiteral(""));
    QTest::newRow("empty number") << QStringList { "" } << 1 << QStringLiteral("not a phone number") << QVariant();
    QTest::newRow("withheld with a number")
        << QStringList { "+4940111", "--withheld" } << 2 << QStringLiteral("--withheld") << QVariant();
}

void TestSimSession::ringFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QVariant, callerNumber);
    SimConfig config;
    QString error;
    QVERIFY(SimConfig::load(m_configPath, &config, &error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.controlPath = m_dir.filePath(QStringLiteral("ring.ctl"));
    QVERIFY2(sim.start(options, &error), qPrintable(error));
    QTRY_VERIFY(sim.isReady());
    QObject scope;
    SimTestClient *client = loggedInClient(&scope, sim.xmppPort(), QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(client);

    QProcess ctl;
    // The row's arguments come last, after the fixed option, so the number row runs as: ring demo
    // --outcome hangup +4940111. The parser must accept the number after an option as well.
    ctl.start(QCoreApplication::applicationDirPath() + QStringLiteral("/talimore-sim"),
        QStringList { "ctl", "--control", options.controlPath, "ring", "demo", "--outcome", "hangup" } + arguments);
    // The simulator answers from this process's event loop.
    QVERIFY(QTest::qWaitFor([&] { return ctl.state() == QProcess::NotRunning; }, 10000));
    // Both channels are joined because the expected text may be an answer or a usage message, and
    // the rows do not say which channel carries it.
    const QString output = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), exitCode);
    QVERIFY2(output.contains(said), qPrintable(output));
    // An invalid variant marks a row that must not ring. 100 ms is five of the configured 20 ms
    // steps, enough for a call started by mistake to be noticed.
    if (!callerNumber.isValid()) {
        QTest::qWait(100);
        QVERIFY(client->notifications(kCallState).isEmpty());
        return;
    }
    const QList<QVariantMap> received = client->waitForNotifications(kCallState, 3);
    QCOMPARE(received.size(), 3);
    for (const QVariantMap &state : received) {
        // Compared as a variant and not through toString(), which would turn a missing value into
        // an empty string and hide the difference the withheld row is about.
        QCOMPARE(state.value(QStringLiteral("callerNumber")), callerNumber);
        QCOMPARE(state.value(QStringLiteral("calledNumber")).toString(), QStringLiteral("+4930555010"));
    }
    // The call list keeps the caller as the phone system got it.
    QTRY_VERIFY(!sim.model()->user(QStringLiteral("demo"))->calls.contains(received.first().value("id").toString()));
    // The entry is read once the call has left the running calls. New entries are at the end of
    // the model's list, so last() is this call, while the client's request above sorts newest
    // first.
    QCOMPARE(
        sim.model()->user(QStringLiteral("demo"))->callList.last().value(QStringLiteral("callerNumber")), callerNumber);
}

void TestSimSession::inProcessSession()
{
    SimConfig config;
    QString error;
    QVERIFY(SimConfig::load(m_configPath, &config, &error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    options.controlPath = m_dir.filePath(QStringLiteral("inproc.ctl"));
    QVERIFY2(sim.start(options, &error), qPrintable(error));
    QTRY_VERIFY(sim.isReady());
    // The comparison is exact, so a permission bit for the group or for others fails it: the
    // control socket is open to its owner alone. Qt reports the owner's rights under both the
    // Owner and the User flags.
    QVERIFY(QFileInfo(options.controlPath).permissions()
        == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));

    // Commands go straight to the control object, without a socket. A blocking round trip through
    // the socket would stall, since the simulator runs on this same thread.
    runSession(sim.xmppPort(), [&sim](const QJsonObject &request) { return sim.control()->execute(request); });
    if (QTest::currentTestFailed())
        return;

    // Downloads: a recording and a fax document over HTTP.
    QObject scope;
    SimTestClient *client = loggedInClient(&scope, sim.xmppPort(), QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(client);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QVariantList voicemails
        = client
              ->call(QStringLiteral("ryp.v21.server.communication.voicemailList.getVoicemailList"),
                  { now, now.addMonths(-3), kE, kE, kE, kE, qint64(0), qint64(1) })
              .value.toList();
    const QVariantList faxes = client
                                   ->call(QStringLiteral("ryp.v21.server.communication.faxList.getFaxList"),
                                       { now, now.addMonths(-3), kE, kE, kE, qint64(0), qint64(1) })
                                   .value.toList();
    // The sizes are checked before first() is called on either list further down, as first() must
    // not be used on an empty list.
    QCOMPARE(voicemails.size(), 1);
    QCOMPARE(faxes.size(), 1);
    const QString wavUrl = client
                               ->call(QStringLiteral("ryp.v21.server.communication.voicemailList.getVoicemailFileUrl"),
                                   { ids(voicemails).first() })
                               .value.toString();
    const QString pdfUrl
        = client->call(QStringLiteral("ryp.v21.server.communication.faxList.getFaxFileUrl"), { ids(faxes).first() })
              .value.toString();
    QNetworkAccessManager network;
    // The spy's wait() turns the event loop, which the download server on this thread needs in
    // order to answer. After a timeout there is no status attribute, so the status reads 0 and the
    // comparison fails. deleteLater() acts only once control is back in an event loop, so the
    // reply can still be read in the next line.
    auto fetch = [&network](const QString &url) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        reply->deleteLater();
        return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const auto wav = fetch(wavUrl);
    QCOMPARE(wav.first, 200);
    // A WAV file starts with RIFF in bytes 0 to 3 and a length in bytes 4 to 7, so the WAVE mark
    // stands at offset 8.
    QVERIFY(wav.second.startsWith("RIFF") && wav.second.mid(8, 4) == "WAVE");
    const auto pdf = fetch(pdfUrl);
    QCOMPARE(pdf.first, 200);
    QVERIFY(pdf.second.startsWith("%PDF-"));
    // Another path on the same server is not a file; a deleted voicemail is gone.
    QCOMPARE(fetch(QUrl(wavUrl).resolved(QUrl(QStringLiteral("/files/0.wav"))).toString()).first, 404);
    QCOMPARE(client
                 ->call(QStringLiteral("ryp.v21.server.communication.voicemailList.deleteVoicemailListEntry"),
                     { ids(voicemails).first() })
                 .value,
        QVariant(true));
    // The same link gave 200 before the deletion, so the 404 shows that links stop working with
    // their entry.
    QCOMPARE(fetch(wavUrl).first, 404);
    // Requests the download server does not serve are refused with their status.
    auto raw = [&sim](const QByteArray &request) {
        // The server runs on this thread: wait with the event loop turning.
        QTcpSocket socket;
        QByteArray answer;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, sim.httpPort());
        // The connection is not established yet. The socket keeps the data and sends it once
        // connected.
        socket.write(request);
        // The server closing the connection marks the end of the answer. The text returned on a
        // timeout resembles no status line, so the failed comparison names the cause.
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000))
            return QByteArray("no answer");
        return answer.split('\r').first();
    };
    // The path is that of a document that was just fetched with success, so the refusal can only
    // be about the method.
    QCOMPARE(raw("POST " + QUrl(pdfUrl).path().toLatin1() + " HTTP/1.1\r\n\r\n"),
        QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QCOMPARE(raw("nonsense\r\n\r\n"), QByteArray("HTTP/1.1 400 Bad Request"));
    // The header line never ends: 16 bytes of request line, 3 of header name and 9000 of filler
    // make 9019 bytes without a blank line. The server has to refuse by size, as waiting for the
    // end of the headers would never finish.
    QCOMPARE(raw("GET / HTTP/1.1\r\n" + QByteArray("X: ").append(QByteArray(9000, 'x'))),
        QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));

    // The sender is the one the XMPP server authenticated: a stanza claiming to come from
    // another user is dropped, so only the honest request behind it is answered.
    SimUser *other = sim.model()->user(QStringLiteral("other"));
    // The entry id is taken from the model directly. It has to be a real one, or the requests
    // below would fail merely because the entry does not exist.
    const QString otherEntry = other->callList.first().value(QStringLiteral("id")).toString();
    const int otherCount = other->callList.size();
    const QString deleteEntry = QStringLiteral("ryp.v21.server.communication.callList.deleteCallListEntry");
    const QString spoofed
        = client->post(deleteEntry, { otherEntry }, QStringLiteral("other@sim.test/TALIMORE_MacClient"));
    // The probe follows the forged request on the same stream. Once it is answered, the earlier
    // stanza has had its turn, so the missing answer can be checked at once without waiting for a
    // timeout.
    QCOMPARE(client->call(QStringLiteral("ryp.v21.server.connection.probe"), {}, false).value, QVariant(true));
    QVERIFY(!client->answered(spoofed));
    // Had the claimed sender been believed, the entry would be deleted and the count one lower. A
    // missing answer alone would not rule that out.
    QCOMPARE(other->callList.size(), otherCount);
    // Unknown methods and wrong parameters are faults on the wire too.
    QCOMPARE(client->call(QStringLiteral("ryp.v21.server.communication.call.teleport")).faultCode, qint64(1));
    // Code 2 covers a missing parameter here and one of the wrong type in the next line. Code 1 is
    // an unknown method, 3 a request before login and 4 an unknown id.
    QCOMPARE(client->call(deleteEntry, {}).faultCode, qint64(2));
    QCOMPARE(client->call(deleteEntry, { qint64(5) }).faultCode, qint64(2));
    // Ids of another user's entries are unknown here.
    QCOMPARE(client->call(deleteEntry, { otherEntry }).faultCode, qint64(4));
    QCOMPARE(other->callList.size(), otherCount);
}

// Starts a simulator and reads the first line it prints, which names its ports. Returns null if
// the program cannot be started. If it ends early or prints nothing for 10 seconds, the process is
// returned with an empty status line, and the caller's pattern match then fails. The test object
// owns the process.
QProcess *TestSimSession::startProcess(const QString &controlPath, QString *statusLine)
{
    auto *process = new QProcess(this);
    QString bin = QString::fromLocal8Bit(qgetenv("ORVANTI_BUILD_BIN"));
    if (bin.isEmpty())
        bin = QCoreApplication::applicationDirPath(); // the programs are built next to the tests
    process->setProgram(bin + QStringLiteral("/talimore-sim"));
    process->setArguments({ QStringLiteral("--config"), m_configPath, QStringLiteral("--control"), controlPath });
    // Errors go to the test's own output, where they can be read, and leave standard output with
    // the status line alone.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(5000))
        return nullptr;
    if (!QTest::qWaitFor([process] { return process->canReadLine() || process->state() != QProcess::Running; }, 10000))
        return process;
    *statusLine = QString::fromLocal8Bit(process->readLine()).trimmed();
    return process;
}

void TestSimSession::separateProcessesInParallel()
{
    // Two simulators with the same accounts on free ports: neither sees the other's traffic.
    QString lineA, lineB;
    const QString ctlA = m_dir.filePath(QStringLiteral("a.ctl")), ctlB = m_dir.filePath(QStringLiteral("b.ctl"));
    QProcess *a = startProcess(ctlA, &lineA);
    QProcess *b = startProcess(ctlB, &lineB);
    QVERIFY(a && b);
    // The guard also stops both processes when a check below returns early. The first one is
    // normally stopped by the test itself, and the guard then finds nothing left to end.
    auto cleanup = qScopeGuard([a, b] {
        for (QProcess *p : { a, b }) {
            p->terminate();
            p->waitForFinished(5000);
        }
    });
    // The ports are picked at start, so this line is the only way to learn them. The pattern is
    // anchored at both ends, so extra text in the line fails the test.
    const QRegularExpression format(
        QStringLiteral("^talimore-sim: xmpp=(\\d+) http=(\\d+) ctl=(\\S+) domain=sim.test$"));
    const QRegularExpressionMatch ma = format.match(lineA), mb = format.match(lineB);
    QVERIFY2(ma.hasMatch(), qPrintable(lineA));
    QVERIFY2(mb.hasMatch(), qPrintable(lineB));
    QCOMPARE(ma.captured(3), ctlA);
    const quint16 portA = ma.captured(1).toUShort(), portB = mb.captured(1).toUShort();
    QVERIFY(portA != portB);

    // One request is one line of JSON, and so is the answer. Blocking waits work here because the
    // simulator is another process. Without a connection the result is an empty object, whose
    // missing "ok" fails the check in the session.
    const Ctl ctl = [ctlA](const QJsonObject &request) {
        QLocalSocket socket;
        socket.connectToServer(ctlA);
        if (!socket.waitForConnected(5000))
            return QJsonObject();
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        // An answer may arrive in pieces, so reading goes on until a whole line is there or
        // nothing has come for 5 seconds.
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) { }
        return QJsonDocument::fromJson(socket.readLine()).object();
    };
    runSession(portA, ctl);
    if (QTest::currentTestFailed())
        return;

    QObject scope;
    SimTestClient *onA = loggedInClient(&scope, portA, QStringLiteral("demo"), QStringLiteral("demo-pw"));
    SimTestClient *onB = loggedInClient(&scope, portB, QStringLiteral("demo"), QStringLiteral("demo-pw"));
    QVERIFY(onA && onB);
    // The command-line control client rings on B only.
    QProcess ring;
    // The first process only supplies the path of the program. The control path decides which
    // simulator gets the command, here the second.
    ring.start(a->program(),
        { QStringLiteral("ctl"), QStringLiteral("--control"), ctlB, QStringLiteral("ring"), QStringLiteral("demo"),
            QStringLiteral("+4940111"), QStringLiteral("--outcome"), QStringLiteral("answer") });
    QVERIFY(ring.waitForFinished(5000));
    QCOMPARE(ring.exitCode(), 0);
    QVERIFY(ring.readAllStandardOutput().contains("\"ok\":true"));
    const QList<QVariantMap> onBStates = onB->waitForNotifications(kCallState, 4);
    // Guards the first() below, which needs at least one record to take the call's id from.
    QVERIFY(!onBStates.isEmpty());
    QCOMPARE(states(onBStates, onBStates.first().value(QStringLiteral("id")).toString()),
        (QStringList { "INCOMING", "RINGING", "CONNECTED", "HANGUP" }));
    // The check comes after the second simulator has played the whole call, so a notification
    // leaking to the first has had the same time to arrive.
    QVERIFY(onA->notifications(kCallState).isEmpty());

    // A bad command fails with a non-zero exit code and says why.
    QProcess bad;
    bad.start(a->program(),
        { QStringLiteral("ctl"), QStringLiteral("--control"), ctlB, QStringLiteral("ring"), QStringLiteral("nobody"),
            QStringLiteral("+4940111") });
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 1);
    QVERIFY(bad.readAllStandardOutput().contains("no user"));

    // Stopping removes the control socket.
    a->terminate();
    QVERIFY(a->waitForFinished(5000));
    // Exit code 0 shows that the program handled the request to terminate and shut down in order.
    // Being killed by the signal would leave the socket file behind.
    QCOMPARE(a->exitCode(), 0);
    QVERIFY(!QFile::exists(ctlA));
}

// The simulator logged in to an existing XMPP server (the Prosody that scripts/test starts,
// with the phone system's endpoint, a user and a stranger registered).
void TestSimSession::onExternalServer()
{
    // Yields 0 when the variable is unset or not a number, and both lead to the skip below.
    const quint16 port = qEnvironmentVariableIntValue("ORVANTI_TEST_PROSODY_PORT");
    if (!port)
        QSKIP("no test XMPP server (ORVANTI_TEST_PROSODY_PORT is unset)");
    const QString domain = qEnvironmentVariable("ORVANTI_TEST_PROSODY_HOST", QStringLiteral("localhost"));
    const QString user = qEnvironmentVariable("ORVANTI_TEST_PROSODY_USER");
    const QString password = qEnvironmentVariable("ORVANTI_TEST_PROSODY_PASSWORD");
    QCOMPARE(qEnvironmentVariable("ORVANTI_TEST_PROSODY_PEER"), QStringLiteral("talimore.xmpp.ryv"));

    SimConfig config;
    QString error;
    // The number and the step times repeat those of the file configuration, because the shared
    // session compares the number and waits for the same state changes. The user and password come
    // from the environment and are therefore passed on to the session.
    const QByteArray text = "[sim]\ndomain = " + domain.toUtf8() + "\nendpoint-password = "
        + qgetenv("ORVANTI_TEST_PROSODY_PEER_PASSWORD") + "\nstep-ms = 20\nconnected-ms = 60\nfax-step-ms = 20\n[user "
        + user.toUtf8() + "]\npassword = " + password.toUtf8() + "\nnumbers = +4930555010\nphones = DESK-1\n";
    QVERIFY2(SimConfig::parse(text, &config, &error), qPrintable(error));
    TalimoreSim sim(config);
    TalimoreSim::Options options;
    // No control socket is opened. The control object still exists, and the session's commands are
    // executed on it directly.
    options.noControl = true;
    options.serverHost = QStringLiteral("127.0.0.1");
    options.serverPort = port;
    options.ignoreSslErrors = true; // the test server's certificate is self-signed
    QVERIFY2(sim.start(options, &error), qPrintable(error));
    // The simulator first has to log in to the other server, so it gets longer than the default 5
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(sim.isReady(), 10000);
    runSession(
        port, [&sim](const QJsonObject &request) { return sim.control()->execute(request); }, domain, user, password);
    if (QTest::currentTestFailed())
        return;

    // An account of the XMPP server that the phone system does not know gets an IQ error.
    QObject scope;
    // The stranger has valid credentials for the XMPP server but no user section in the
    // configuration. The login helper cannot be used, since it reports a refused login only as
    // null. The refusal must come as an IQ error, unlike the numbered faults a known user gets.
    auto *stranger = new SimTestClient(&scope);
    QVERIFY(stranger->connectTo(port, domain, qEnvironmentVariable("ORVANTI_TEST_PROSODY_STRANGER"),
        qEnvironmentVariable("ORVANTI_TEST_PROSODY_STRANGER_PASSWORD")));
    QVERIFY(stranger->call(QStringLiteral("ryp.v21.server.connection.login"), {}, false).iqError);
}

ORVANTI_TEST_GUILESS_MAIN(test_sim_session, TestSimSession)
#include "tst_simsession.moc"
