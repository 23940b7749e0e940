#include "RpcIq.h"
#include "TestCase.h"
#include "XmlRpcValue.h"
#include "XmlStreamGuard.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimeZone>
#include <QXmlStreamWriter>
#include <QtTest>

#include <functional>

namespace {

// Writes one value with no XML declaration or stanza around it, so writtenForms() can compare the
// bytes exactly and parseXml() gets <value> as the document root.
QByteArray valueXml(const QVariant &v)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    XmlRpc::writeValue(w, v);
    return out;
}

// Parses with namespace processing on, so xmlns attributes become element namespaces. Each call
// replaces the shared document, so finish with one element before parsing the next. Unparsable
// text just prints a warning here; it is the caller's own checks that have to fail the test.
QDomElement parseXml(const QByteArray &xml)
{
    static QDomDocument doc; // keeps the element alive for the caller
    doc = QDomDocument();
    QString error;
    if (!doc.setContent(xml, true, &error))
        qWarning() << "unparsable test XML:" << error << xml;
    return doc.documentElement();
}

QByteArray stanzaXml(const QXmppStanza &stanza)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    stanza.toXml(&w);
    return out;
}

// Builds expected dates directly in UTC, so the results do not depend on the time zone of the
// machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Runs a Python program with one input line per entry; answers its output lines. Python's
// xmlrpc.client is an XML-RPC implementation written elsewhere: what it reads and writes is
// what other phone-system peers read and write.
QStringList runPython(const char *program, const QStringList &lines)
{
    // The environment variable picks another interpreter; without it, python3 is looked up on the
    // path.
    const QString python = qEnvironmentVariable("ORVANTI_PYTHON3", QStringLiteral("python3"));
    QProcess process;
    process.start(python, { QStringLiteral("-c"), QString::fromUtf8(program) });
    // A failed start comes back as the single output line. readByAnotherImplementation() then
    // fails on its count, since it expects twelve answers.
    if (!process.waitForStarted(10000))
        return { QStringLiteral("cannot start ") + python };
    process.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing the channel gives Python end-of-file, which ends its loop over stdin. Without it the
    // process would keep waiting for input until the 30 second timeout below.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Python's error output is shown as a warning and is not part of the result, so a traceback
    // appears in the test log while the caller sees too few lines.
    if (!err.isEmpty())
        qWarning().noquote() << err;
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads each input line (a JSON string holding a methodCall) with xmlrpc.client.loads and
// prints what it understood as JSON, dates and byte data tagged.
const char *const PythonLoads = R"(
import base64, json, sys, xmlrpc.client as x
def plain(v):
    if isinstance(v, x.DateTime): return {"dateTime": v.value}
    if isinstance(v, x.Binary): return {"base64": base64.b64encode(v.data).decode()}
    if isinstance(v, list): return [plain(i) for i in v]
    if isinstance(v, dict): return {k: plain(i) for k, i in v.items()}
    return v
for line in sys.stdin:
    try:
        params, method = x.loads(json.loads(line))
        print(json.dumps({"method": method, "params": plain(list(params))}, sort_keys=True))
    except Exception as e:
        print(json.dumps({"error": repr(e)}))
)";

// Evaluates each input line as the Python parameter tuple of a call and prints the methodCall
// that xmlrpc.client.dumps writes for it, as a JSON string.
const char *const PythonDumps = R"(
import datetime, json, sys, xmlrpc.client as x
for line in sys.stdin:
    params = eval(line, {"x": x, "datetime": datetime})
    print(json.dumps(x.dumps(params, "ryp.v21.server.connection.probe", allow_none=True)))
)";

// Stands in for QXmpp's stream behind the guard: its reader takes everything buffered, and
// on its first pass waits in a nested event loop (as the agent does while a client answers)
// until the peer's next bytes have arrived in the socket.
class StandInStream : public QObject {
    Q_OBJECT
public:
    // Set by the test and not owned; it has to be assigned before the first bytes arrive, because
    // the slot uses it unchecked.
    QSslSocket *socket = nullptr;
    // Runs inside the first pass, after the buffer has been drained. The test uses it to make the
    // peer send its second batch at exactly that moment.
    std::function<void()> duringFirstPass;
    QByteArray received;
    int passes = 0;
    // Sticky: once a pass has started while another was still running it stays true, so the test
    // can check it at the end.
    bool reentered = false;

private Q_SLOTS:
    // Nothing in the test calls or connects this slot. The guard is handed just the object and has
    // to find the slot by its name, so renaming it would leave the received bytes empty.
    void _q_socketReadyRead()
    {
        reentered = reentered || m_reading;
        m_reading = true;
        // Drain before waiting: once the buffer is empty, bytesAvailable() > 0 in the wait below
        // can be true just for bytes that arrived during this pass.
        received += socket->readAll();
        // The count goes up before the callback, so later passes collect bytes without waiting.
        // The wait runs the event loop for up to 5 seconds, and a second call to this slot from
        // there would be recorded in reentered.
        if (++passes == 1 && duringFirstPass) {
            duringFirstPass();
            QTest::qWaitFor([this] { return socket->bytesAvailable() > 0; }, 5000);
        }
        m_reading = false;
    }

private:
    // True from the start of a pass to its end, including the nested event loop, which is how an
    // overlapping call is noticed.
    bool m_reading = false;
};

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// of rows for the slot of the same name without that ending, which then runs once per row.
class TestRpcWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void handWrittenValues_data();
    void handWrittenValues();
    void malformedValues_data();
    void malformedValues();
    void writtenForms_data();
    void writtenForms();
    void callStanza();
    void handWrittenCallInBothDateForms();
    void responseAndFault();
    void handWrittenFaultAndEmptyResponse();
    void readByAnotherImplementation();
    void writtenByAnotherImplementation_data();
    void writtenByAnotherImplementation();
    void streamScanner_data();
    void streamScanner();
    void streamGuardReadsWhatArrivesDuringTheReader_data();
    void streamGuardReadsWhatArrivesDuringTheReader();
};

// Each row pairs what is written with what reading it back must give. The two differ where the
// wire format keeps less than the variant did, such as the integer width, the time zone, or a
// string being null rather than empty.
void TestRpcWire::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    // Berlin is one hour ahead of UTC on this date, so 15:00:07 there must come back as 14:00:07
    // UTC.
    const QDateTime berlin(QDate(2026, 3, 3), QTime(15, 0, 7), QTimeZone("Europe/Berlin"));
    QTest::newRow("string") << QVariant(QStringLiteral("a<b>&\"ü")) << QVariant(QStringLiteral("a<b>&\"ü"));
    QTest::newRow("empty string") << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
    QTest::newRow("null string is empty") << QVariant(QString()) << QVariant(QString(QLatin1String("")));
    // Integers come back as qint64 whatever type was written, so callers need not care whether the
    // peer chose a 32-bit or a 64-bit element.
    QTest::newRow("int") << QVariant(42) << QVariant(qint64(42));
    QTest::newRow("negative") << QVariant(-7) << QVariant(qint64(-7));
    QTest::newRow("beyond 32 bits") << QVariant(qint64(5000000000LL)) << QVariant(qint64(5000000000LL));
    QTest::newRow("int64 min") << QVariant(std::numeric_limits<qint64>::min())
                               << QVariant(std::numeric_limits<qint64>::min());
    // 4000000000 fits an unsigned 32-bit integer but not a signed one, so a writer that narrowed
    // it to int would return a negative number.
    QTest::newRow("unsigned 32") << QVariant(uint(4000000000u)) << QVariant(qint64(4000000000LL));
    QTest::newRow("true") << QVariant(true) << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QVariant(false);
    QTest::newRow("double") << QVariant(0.1) << QVariant(0.1);
    // The explicit length of 7 is needed because the data starts with a zero byte, at which a
    // plain C string would end.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10 pdf", 7))
                           << QVariant(QByteArray("\x00\xff\x10 pdf", 7));
    QTest::newRow("date utc") << QVariant(utc(1998, 7, 17, 14, 8, 55)) << QVariant(utc(1998, 7, 17, 14, 8, 55));
    QTest::newRow("date with zone") << QVariant(berlin) << QVariant(utc(2026, 3, 3, 14, 0, 7));
    QTest::newRow("nil") << QVariant() << QVariant();
    // The members already have the types the reader produces, for example qint64 and UTC dates, so
    // the same record can serve as input and as expected value.
    const QVariantMap record { { QStringLiteral("id"), QStringLiteral("c1") },
        { QStringLiteral("timestamp"), utc(2026, 1, 2, 3, 4, 5) }, { QStringLiteral("big"), qint64(1) << 40 },
        { QStringLiteral("nested"), QVariantList { true, QStringLiteral("x") } } };
    QTest::newRow("struct") << QVariant(record) << QVariant(record);
    QTest::newRow("array of structs") << QVariant(QVariantList { record, record, QVariantList {} })
                                      << QVariant(QVariantList { record, record, QVariantList {} });
    QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a"), QStringLiteral("b") })
                                 << QVariant(QVariantList { QStringLiteral("a"), QStringLiteral("b") });
}

void TestRpcWire::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    bool ok = false;
    const QVariant back = XmlRpc::readValue(parseXml(valueXml(value)), &ok);
    QVERIFY(ok);
    // The type is compared separately because QVariant equality can convert between numeric types:
    // an int 42 and a qint64 42 would pass the next check alone.
    QCOMPARE(back.userType(), expected.userType());
    QCOMPARE(back, expected);
}

// Forms that peers may send but our own writer does not necessarily produce. The date rows all
// describe the same moment, 14:08:55 UTC, the last one with 250 ms added.
void TestRpcWire::handWrittenValues_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QVariant>("expected");
    const QDateTime t = utc(1998, 7, 17, 14, 8, 55);
    QTest::newRow("untyped") << QByteArray("<value>plain text</value>") << QVariant(QStringLiteral("plain text"));
    QTest::newRow("untyped empty") << QByteArray("<value/>") << QVariant(QString());
    QTest::newRow("int") << QByteArray("<value><int> 12 </int></value>") << QVariant(qint64(12));
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold. A reader that went
    // through double would return a neighbouring number.
    QTest::newRow("i8") << QByteArray("<value><i8>9007199254740993</i8></value>")
                        << QVariant(qint64(9007199254740993LL));
    QTest::newRow("boolean") << QByteArray("<value><boolean>1</boolean></value>") << QVariant(true);
    QTest::newRow("nil") << QByteArray("<value><nil/></value>") << QVariant();
    QTest::newRow("canonical date") << QByteArray(
        "<value><dateTime.iso8601>19980717T14:08:55</dateTime.iso8601></value>")
                                    << QVariant(t);
    QTest::newRow("basic date") << QByteArray("<value><dateTime.iso8601>19980717T140855</dateTime.iso8601></value>")
                                << QVariant(t);
    QTest::newRow("extended Z") << QByteArray(
        "<value><dateTime.iso8601>1998-07-17T14:08:55Z</dateTime.iso8601></value>")
                                << QVariant(t);
    // A date without an offset is taken as UTC, not as local time.
    QTest::newRow("extended no offset") << QByteArray(
        "<value><dateTime.iso8601>1998-07-17T14:08:55</dateTime.iso8601></value>")
                                        << QVariant(t);
    // 16:38:55 at +02:30 is 14:08:55 UTC: a positive offset is subtracted.
    QTest::newRow("extended offset") << QByteArray(
        "<value><dateTime.iso8601>1998-07-17T16:38:55+02:30</dateTime.iso8601></value>")
                                     << QVariant(t);
    // 09:08:55.250 at -05:00 is 14:08:55.250 UTC. Fractions are kept when reading, although
    // writtenForms() shows them dropped when writing.
    QTest::newRow("extended fraction") << QByteArray(
        "<value><dateTime.iso8601>1998-07-17T09:08:55.250-05:00</dateTime.iso8601></value>")
                                       << QVariant(t.addMSecs(250));
    // A nil member keeps its key in the map with an invalid QVariant, so it can still be told from
    // an absent member with contains().
    QTest::newRow("struct with nil member")
        << QByteArray("<value><struct><member><name>a</name><value><nil/></value></member>"
                      "<member><name>b</name><value>x</value></member></struct></value>")
        << QVariant(QVariantMap { { QStringLiteral("a"), QVariant() }, { QStringLiteral("b"), QStringLiteral("x") } });
}

void TestRpcWire::handWrittenValues()
{
    QFETCH(QByteArray, xml);
    QFETCH(QVariant, expected);
    bool ok = false;
    const QVariant v = XmlRpc::readValue(parseXml(xml), &ok);
    QVERIFY(ok);
    QCOMPARE(v.userType(), expected.userType());
    QCOMPARE(v, expected);
    // QDateTime equality compares moments, so a date left in local time or with an offset would
    // pass the comparison above. This check makes sure that it was converted to UTC.
    if (v.userType() == QMetaType::QDateTime)
        QCOMPARE(v.toDateTime().timeSpec(), Qt::UTC);
}

void TestRpcWire::malformedValues_data()
{
    QTest::addColumn<QByteArray>("xml");
    // The text would be a fine string, but readValue() expects the <value> element itself and not
    // the type element inside it.
    QTest::newRow("not a value") << QByteArray("<string>x</string>");
    QTest::newRow("int text") << QByteArray("<value><int>12a</int></value>");
    QTest::newRow("boolean 2") << QByteArray("<value><boolean>2</boolean></value>");
    QTest::newRow("date words") << QByteArray("<value><dateTime.iso8601>yesterday</dateTime.iso8601></value>");
    // The shape matches the canonical form, so matching the pattern is not enough: the calendar
    // date itself has to be checked.
    QTest::newRow("date month 13") << QByteArray(
        "<value><dateTime.iso8601>19981317T14:08:55</dateTime.iso8601></value>");
    QTest::newRow("base64") << QByteArray("<value><base64>!!!</base64></value>");
    QTest::newRow("unknown type") << QByteArray("<value><float>1</float></value>");
    QTest::newRow("array without data") << QByteArray("<value><array/></value>");
    // The member has no <name>, so there is no key to store its value under.
    QTest::newRow("bad member") << QByteArray("<value><struct><member><value>1</value></member></struct></value>");
    // One bad element deep inside fails the whole value; the caller does not get a shortened
    // array.
    QTest::newRow("bad nested") << QByteArray("<value><array><data><value><i4>x</i4></value></data></array></value>");
}

void TestRpcWire::malformedValues()
{
    QFETCH(QByteArray, xml);
    // Starts as true so that a reader which forgets to set the flag fails the test. The flag
    // matters because nil also reads as an invalid QVariant, but with ok set to true.
    bool ok = true;
    QVERIFY(!XmlRpc::readValue(parseXml(xml), &ok).isValid());
    QVERIFY(!ok);
}

// The exact bytes our writer must produce. roundTrip() would accept any form that our own reader
// understands.
void TestRpcWire::writtenForms_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("xml");
    // 2147483647 is the largest signed 32-bit number and goes out as i4. One more needs i8, which
    // is an extension, so it is used just where i4 cannot hold the number.
    QTest::newRow("i4") << QVariant(qint64(2147483647)) << QByteArray("<value><i4>2147483647</i4></value>");
    QTest::newRow("i8") << QVariant(qint64(2147483648LL)) << QByteArray("<value><i8>2147483648</i8></value>");
    QTest::newRow("boolean") << QVariant(false) << QByteArray("<value><boolean>0</boolean></value>");
    // Midnight at an offset of 3600 seconds is 23:00 UTC on the day before, so the written date
    // changes as well as the hour. The 999 ms are cut off rather than rounded up, and no zone
    // suffix is written.
    QTest::newRow("canonical utc date") << QVariant(QDateTime(QDate(2026, 3, 3), QTime(0, 0, 0, 999), Qt::OffsetFromUTC,
        3600)) << QByteArray("<value><dateTime.iso8601>20260302T23:00:00</dateTime.iso8601></value>");
    // An empty string is written with its type element, which keeps it distinct from nil in the
    // next row.
    QTest::newRow("empty string") << QVariant(QString()) << QByteArray("<value><string></string></value>");
    QTest::newRow("nil") << QVariant() << QByteArray("<value><nil/></value>");
}

void TestRpcWire::writtenForms()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, xml);
    QCOMPARE(valueXml(value), xml);
}

// Takes one call through three shapes: with an empty <params>, with <params> missing, and with
// mixed parameters. In the first two params() is empty, and hasParams() is what tells them apart.
void TestRpcWire::callStanza()
{
    RpcCallIq call;
    call.setId(QStringLiteral("r1"));
    call.setTo(QStringLiteral("talimore.xmpp.ryv@host/TALIMORE"));
    call.setMethod(QStringLiteral("ryp.v21.server.connection.login"));
    // A call without parameters still carries an empty <params>, as XML-RPC readers expect.
    const QByteArray bare = stanzaXml(call);
    QVERIFY2(bare.contains("<methodName>ryp.v21.server.connection.login</methodName><params/></methodCall>"),
        bare.constData());
    QVERIFY(bare.contains("<query xmlns=\"jabber:iq:rpc\"><methodCall><methodName>ryp.v21.server.connection.login"));
    QVERIFY(bare.contains("type=\"set\""));

    RpcCallIq parsedBare;
    const QDomElement bareElement = parseXml(bare);
    QVERIFY(RpcCallIq::isRpcCallIq(bareElement));
    // The two recognisers must exclude each other, since both kinds of stanza carry the same query
    // namespace.
    QVERIFY(!RpcResponseIq::isRpcResponseIq(bareElement));
    parsedBare.parse(bareElement);
    QCOMPARE(parsedBare.method(), call.method());
    QVERIFY(parsedBare.hasParams());
    QVERIFY(parsedBare.params().isEmpty());
    QCOMPARE(parsedBare.id(), QStringLiteral("r1"));

    // Peers may leave <params> out; that reads as a call without parameters.
    RpcCallIq parsedWithout;
    // The replacement works on a copy, because bare is const and replace() changes the array in
    // place.
    parsedWithout.parse(parseXml(QByteArray(bare).replace("<params/>", "")));
    QVERIFY(parsedWithout.isWellFormed());
    QVERIFY(!parsedWithout.hasParams());
    QVERIFY(parsedWithout.params().isEmpty());
    QCOMPARE(parsedWithout.method(), call.method());

    const QVariantList params { QStringLiteral("+4930123"), QString(), qint64(1) << 33, QByteArray("\x01\x02", 2),
        utc(2026, 3, 3, 23, 59, 0), QVariantList { QVariantMap { { QStringLiteral("k"), false } } } };
    call.setParams(params);
    RpcCallIq parsed;
    parsed.parse(parseXml(stanzaXml(call)));
    QVERIFY(parsed.isWellFormed());
    QVERIFY(parsed.hasParams());
    QCOMPARE(parsed.params().size(), params.size());
    QCOMPARE(parsed.params().at(0), params.at(0));
    // Position 1 was sent as a null QString and is expected back as an empty string, so it is
    // checked by itself and the loop below starts at 2.
    QCOMPARE(parsed.params().at(1), QVariant(QString(QLatin1String(""))));
    for (int i = 2; i < params.size(); ++i)
        QCOMPARE(parsed.params().at(i), params.at(i));
}

void TestRpcWire::handWrittenCallInBothDateForms()
{
    // As a peer writes it: canonical date, extended date, untyped string, <int>.
    const QByteArray xml
        = "<iq xmlns='jabber:client' type='set' id='x7' from='talimore.xmpp.ryv@h/TALIMORE' to='u@h/r'>"
          "<query xmlns='jabber:iq:rpc'><methodCall>"
          "<methodName>ryp.v21.client.communication.call.receiveCallState</methodName>"
          "<params><param><value>ignored</value></param><param><value><struct>"
          "<member><name>id</name><value>c-1</value></member>"
          "<member><name>state</name><value><string>RINGING</string></value></member>"
          "<member><name>timestamp</name><value><dateTime.iso8601>20260303T14:00:05"
          "</dateTime.iso8601></value></member>"
          "<member><name>other</name><value><dateTime.iso8601>2026-03-03T15:00:05+01:00"
          "</dateTime.iso8601></value></member>"
          "<member><name>n</name><value><int>3</int></value></member>"
          "</struct></value></param></params></methodCall></query></iq>";
    const QDomElement element = parseXml(xml);
    QVERIFY(RpcCallIq::isRpcCallIq(element));
    RpcCallIq call;
    call.parse(element);
    QVERIFY(call.isWellFormed());
    QCOMPARE(call.id(), QStringLiteral("x7"));
    QCOMPARE(call.from(), QStringLiteral("talimore.xmpp.ryv@h/TALIMORE"));
    QCOMPARE(call.method(), QStringLiteral("ryp.v21.client.communication.call.receiveCallState"));
    QCOMPARE(call.params().size(), 2);
    // The first parameter is a filler; the struct under test is the second and last one.
    const QVariantMap state = call.params().last().toMap();
    QCOMPARE(state.value(QStringLiteral("id")), QVariant(QStringLiteral("c-1")));
    QCOMPARE(state.value(QStringLiteral("state")), QVariant(QStringLiteral("RINGING")));
    QCOMPARE(state.value(QStringLiteral("timestamp")).toDateTime(), utc(2026, 3, 3, 14, 0, 5));
    // 15:00:05 at +01:00 is 14:00:05 UTC, the same moment as the canonical timestamp, so both
    // spellings must give equal dates.
    QCOMPARE(state.value(QStringLiteral("other")).toDateTime(), utc(2026, 3, 3, 14, 0, 5));
    QCOMPARE(state.value(QStringLiteral("n")), QVariant(qint64(3)));

    // A wrong namespace or type is not ours.
    QVERIFY(!RpcCallIq::isRpcCallIq(parseXml(QByteArray(xml).replace("jabber:iq:rpc", "urn:other"))));
    QVERIFY(!RpcCallIq::isRpcCallIq(parseXml(QByteArray(xml).replace("type='set'", "type='get'"))));
}

void TestRpcWire::responseAndFault()
{
    RpcCallIq call;
    call.setId(QStringLiteral("q9"));
    call.setFrom(QStringLiteral("u@h/r"));
    call.setTo(QStringLiteral("talimore.xmpp.ryv@h/TALIMORE"));
    // The answer keeps the id of the call and swaps its addresses. The id is what lets the caller
    // match the answer to its request.
    RpcResponseIq answer = RpcResponseIq::answering(call);
    QCOMPARE(answer.id(), QStringLiteral("q9"));
    QCOMPARE(answer.to(), QStringLiteral("u@h/r"));
    QCOMPARE(answer.from(), QStringLiteral("talimore.xmpp.ryv@h/TALIMORE"));
    answer.setValue(QVariantList { QStringLiteral("p1"), QStringLiteral("p2") });
    const QByteArray xml = stanzaXml(answer);
    QVERIFY(xml.contains("type=\"result\""));
    const QDomElement element = parseXml(xml);
    QVERIFY(RpcResponseIq::isRpcResponseIq(element));
    QVERIFY(!RpcCallIq::isRpcCallIq(element));
    RpcResponseIq parsed;
    parsed.parse(element);
    QVERIFY(!parsed.isFault());
    QCOMPARE(parsed.value(), answer.value());

    // Reuses the answer that already holds a value: setting a fault must replace that value, so
    // that what is parsed next is a fault and not a result. The comparison with answer.value()
    // therefore has to come before this line.
    answer.setFault(4, QStringLiteral("no such call"));
    RpcResponseIq fault;
    fault.parse(parseXml(stanzaXml(answer)));
    QVERIFY(fault.isWellFormed());
    QVERIFY(fault.isFault());
    QCOMPARE(fault.faultCode(), qint64(4));
    QCOMPARE(fault.faultString(), QStringLiteral("no such call"));
    // A fault is also readable through value(), as the struct from the wire, with its code widened
    // to qint64 like other integers.
    QCOMPARE(fault.value().toMap().value(QStringLiteral("faultCode")), QVariant(qint64(4)));
}

void TestRpcWire::handWrittenFaultAndEmptyResponse()
{
    RpcResponseIq fault;
    fault.parse(parseXml("<iq type='result' id='a'><query xmlns='jabber:iq:rpc'><methodResponse><fault><value><struct>"
                         "<member><name>faultCode</name><value><int>7</int></value></member>"
                         "<member><name>faultString</name><value>bad</value></member>"
                         "</struct></value></fault></methodResponse></query></iq>"));
    QVERIFY(fault.isFault());
    QCOMPARE(fault.faultCode(), qint64(7));
    QCOMPARE(fault.faultString(), QStringLiteral("bad"));

    // A response without any content reads as a success with an invalid value, so a method that
    // returns nothing is not taken for a failure.
    RpcResponseIq empty;
    empty.parse(parseXml("<iq type='result' id='b'><query xmlns='jabber:iq:rpc'><methodResponse/></query></iq>"));
    QVERIFY(!empty.isFault());
    QVERIFY(!empty.value().isValid());

    // The value is invalid here just as in the empty response above; isWellFormed() is what shows
    // that something was sent but could not be read.
    RpcResponseIq broken;
    broken.parse(parseXml("<iq type='result' id='c'><query xmlns='jabber:iq:rpc'><methodResponse><params><param>"
                          "<value><i4>nope</i4></value></param></params></methodResponse></query></iq>"));
    QVERIFY(!broken.isWellFormed());
    QVERIFY(!broken.value().isValid());
}

// Sends our calls to Python in a single process, one line per case, and compares the answers by
// position. Expected values are JSON because Python reports what it understood as JSON, with dates
// and bytes wrapped in tagged objects.
void TestRpcWire::readByAnotherImplementation()
{
    struct Case {
        QVariantList params;
        const char *expected; // the parameters as Python reads them, in JSON
    };
    const QVariantMap record { { QStringLiteral("id"), QStringLiteral("c1") }, { QStringLiteral("isEnabled"), true },
        { QStringLiteral("timeout"), 20 }, { QStringLiteral("mailboxes"), QVariantList { QStringLiteral("m1") } } };
    const QList<Case> cases {
        { {}, "[]" },
        { { QStringLiteral("a<b>&\"ü") }, R"(["a<b>&\"\u00fc"])" },
        { { QString() }, R"([""])" },
        { { 42, -7 }, "[42, -7]" },
        { { qint64(5000000000LL) }, "[5000000000]" },
        { { true, false }, "[true, false]" },
        { { 0.5 }, "[0.5]" },
        { { QByteArray("\x00\xff pdf", 6) }, R"([{"base64": "AP8gcGRm"}])" },
        { { utc(2026, 3, 3, 23, 59, 0) }, R"([{"dateTime": "20260303T23:59:00"}])" },
        { { QVariant() }, "[null]" },
        { { QVariantList { 1, QStringLiteral("x"), QVariantList {} } }, R"([[1, "x", []]])" },
        { { record }, R"([{"id": "c1", "isEnabled": true, "mailboxes": ["m1"], "timeout": 20}])" },
    };
    QStringList lines;
    for (const Case &c : cases) {
        RpcCallIq call;
        call.setId(QStringLiteral("w1"));
        call.setMethod(QStringLiteral("ryp.v21.server.connection.login"));
        // Leaving setParams() out for the empty case lets Python check the bare <params/> that
        // such a call writes.
        if (!c.params.isEmpty())
            call.setParams(c.params);
        const QByteArray xml = stanzaXml(call);
        const int from = xml.indexOf("<methodCall>");
        // Python gets the methodCall alone, without the iq around it. If the closing tag were
        // missing, indexOf() would give -1 and this sum 12, which lies before the opening tag, so
        // the check below catches that too.
        const int to = xml.indexOf("</methodCall>") + int(qstrlen("</methodCall>"));
        QVERIFY2(from >= 0 && to > from, xml.constData());
        // QJsonDocument takes an array or an object but no bare string, so the text is wrapped in
        // a one-element array and the two brackets are cut off again. JSON escapes line breaks,
        // which keeps each call on one input line.
        lines.append(QString::fromUtf8(QJsonDocument(QJsonArray { QString::fromUtf8(xml.mid(from, to - from)) })
                                           .toJson(QJsonDocument::Compact)
                                           .mid(1)
                                           .chopped(1)));
    }
    const QStringList answers = runPython(PythonLoads, lines);
    // Checked before the loop, which uses the same index for answers, lines and cases.
    QCOMPARE(answers.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject answer = QJsonDocument::fromJson(answers.at(i).toUtf8()).object();
        QVERIFY2(!answer.contains(QStringLiteral("error")), qPrintable(lines.at(i) + QLatin1Char(' ') + answers.at(i)));
        QCOMPARE(answer.value(QStringLiteral("method")).toString(), QStringLiteral("ryp.v21.server.connection.login"));
        // Comparing parsed arrays rather than text makes key order and spacing irrelevant.
        QCOMPARE(
            answer.value(QStringLiteral("params")).toArray(), QJsonDocument::fromJson(cases.at(i).expected).array());
    }
}

// The first column is Python source for a parameter tuple. A single parameter needs the trailing
// comma, as in (x,), because parentheses alone do not make a tuple.
void TestRpcWire::writtenByAnotherImplementation_data()
{
    QTest::addColumn<QString>("python");
    QTest::addColumn<QVariantList>("expected");
    QTest::newRow("no parameters") << "()" << QVariantList {};
    QTest::newRow("string, int, bool, double")
        << "('+4930123', 7, True, 0.25)" << QVariantList { QStringLiteral("+4930123"), qint64(7), true, 0.25 };
    QTest::newRow("empty string and nil") << "('', None)" << QVariantList { QString(QLatin1String("")), QVariant() };
    QTest::newRow("date") << "(datetime.datetime(2026, 3, 3, 14, 0, 5),)" << QVariantList { utc(2026, 3, 3, 14, 0, 5) };
    // All 256 byte values three times over make 768 bytes, or 1024 base64 characters. Python
    // breaks such text into lines, so the reader must also accept line breaks inside the data.
    QTest::newRow("bytes") << "(x.Binary(bytes(range(256)) * 3),)" << QVariantList { [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        return all.repeated(3);
    }() };
    QTest::newRow("struct and array")
        << "({'state': 'RINGING', 'n': [1, {'k': False}], 'e': {}},)"
        << QVariantList { QVariantMap { { QStringLiteral("state"), QStringLiteral("RINGING") },
               { QStringLiteral("n"), QVariantList { qint64(1), QVariantMap { { QStringLiteral("k"), false } } } },
               { QStringLiteral("e"), QVariantMap {} } } };
}

void TestRpcWire::writtenByAnotherImplementation()
{
    QFETCH(QString, python);
    QFETCH(QVariantList, expected);
    const QStringList written = runPython(PythonDumps, { python });
    QCOMPARE(written.size(), 1);
    // Python prints a JSON string; the added brackets make it an array that QJsonDocument can
    // parse.
    QByteArray methodCall
        = QJsonDocument::fromJson("[" + written.first().toUtf8() + "]").array().first().toString().toUtf8();
    // Drops the XML declaration that Python writes first, since a declaration is not allowed in
    // the middle of the iq built below.
    methodCall = methodCall.mid(methodCall.indexOf("<methodCall>"));
    RpcCallIq call;
    const QDomElement element
        = parseXml("<iq type='set' id='p1'><query xmlns='jabber:iq:rpc'>" + methodCall + "</query></iq>");
    QVERIFY(RpcCallIq::isRpcCallIq(element));
    call.parse(element);
    QVERIFY2(call.isWellFormed(), methodCall.constData());
    QCOMPARE(call.method(), QStringLiteral("ryp.v21.server.connection.probe"));
    QCOMPARE(call.params(), expected);
}

// The markup scanner in front of QXmpp's parser: nesting and stanza size are measured below the
// stream element, whatever the chunking, and markup inside quotes, comments, CDATA and
// instructions does not count.
void TestRpcWire::streamScanner_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("refused");
    const QByteArray header = "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams'>";
    // Gives a tower of depth elements: nested(4) is four opening tags and four closing ones, 28
    // bytes in all, far below the size limit.
    auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
    // The limit is 4 and the stream element is not counted, so four levels pass. The second tower
    // shows that the depth falls back after each stanza.
    QTest::newRow("stanzas at the limit") << header + nested(4) + nested(4) << false;
    QTest::newRow("one deeper") << header + nested(5) << true;
    QTest::newRow("siblings do not add up") << header + "<a><b/><b/><b/><b/><b/><b/></a>" << false;
    // The quoted "/>" must not end the tag, and a slash inside a value must not make it
    // self-closing. The tower that follows would exceed the limit if any of these elements were
    // still counted as open.
    QTest::newRow("self-closing with a slash in a quote")
        << header + "<a><b x='/>'/><b y=\"a/b\"/><b/></a>" + nested(4) << false;
    // Counted as markup, the five tags in any one section would reach six levels. The tower
    // afterwards shows that the scanner has left all three sections and is counting again.
    QTest::newRow("markup in comment, CDATA and instruction")
        << header + "<a><!-- <b><b><b><b><b> --><![CDATA[<b><b><b><b><b>]]><?pi <b><b><b><b><b> ?></a>" + nested(4)
        << false;
    // After authentication XMPP opens a new stream header on the same connection without closing
    // the old one. Each header has to start the depth afresh; added up, the third tower would
    // reach six levels.
    QTest::newRow("stream restarted after SASL")
        << header + nested(4) + header + nested(4) + header + nested(4) << false;
    // The tags take 3 + 4 = 7 bytes, so 249 characters of text make a stanza of exactly 256 bytes,
    // which still passes. The next row has one byte more.
    QTest::newRow("stanza at the size limit") << header + "<a>" + QByteArray(256 - 7, 'x') + "</a>" << false;
    QTest::newRow("stanza over the size limit") << header + "<a>" + QByteArray(256 - 6, 'x') + "</a>" << true;
    // The size has to count inside an unfinished tag as well, or a single endless attribute could
    // grow without limit.
    QTest::newRow("huge start tag") << header + "<a x='" + QByteArray(300, 'x') + "'/>" << true;
    // Ten stanzas of 207 bytes are 2070 bytes together, well over 256, but the count starts again
    // with each one.
    QTest::newRow("size is per stanza") << header + QByteArray("<a>" + QByteArray(200, 'x') + "</a>").repeated(10)
                                        << false;
}

void TestRpcWire::streamScanner()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, refused);
    // One byte at a time splits the input at every possible place, 7 splits it at shifting places
    // inside tags and markers, and the last size feeds it whole. The verdict must be the same for
    // all three.
    for (const int chunk : { 1, 7, int(stream.size()) }) {
        XmlStreamScanner scanner(4, 256);
        bool ok = true;
        // Feeding stops at the first refusal. The shorter last chunk needs no special care,
        // because mid() cuts off at the end of the data.
        for (int i = 0; i < stream.size() && ok; i += chunk)
            ok = scanner.feed(stream.mid(i, chunk));
        QCOMPARE(!ok, refused);
        QCOMPARE(scanner.isRefused(), refused);
        // An accepted input ends with just the stream element open, so the depth is 1. A lower or
        // higher number would mean that a tag was missed or counted twice, even though the limit
        // was not reached.
        if (!refused)
            QCOMPARE(scanner.depth(), 1);
    }
}

// The rows differ in what the peer sends while the reader is waiting: a harmless answer, or an iq
// with 300 levels inside it, which the guard must refuse.
void TestRpcWire::streamGuardReadsWhatArrivesDuringTheReader_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("refused");
    QTest::newRow("answer") << QByteArray("<iq type='result' id='login-1'/>") << false;
    // What arrives during the reader is scanned like the rest, not waved through later.
    QTest::newRow("too deep") << QByteArray("<iq>" + QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300)
        + "</iq>") << true;
}

// A reader that waits in a nested loop gets no second readyRead for the bytes arriving
// meanwhile: the guard must pass over them itself, or they sit unread until more traffic.
void TestRpcWire::streamGuardReadsWhatArrivesDuringTheReader()
{
    QFETCH(QByteArray, second);
    QFETCH(bool, refused);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QSslSocket socket;
    StandInStream stream;
    stream.socket = &socket;
    // Installed before the connection is made, so that the guard is in place for the very first
    // bytes.
    XmlStreamGuard *guard = XmlStreamGuard::install(&socket, &stream, QStringLiteral("peer"));
    QVERIFY(guard);
    QSignalSpy refusals(guard, &XmlStreamGuard::refused);
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QPointer<QTcpSocket> peer = server.nextPendingConnection();
    QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);

    const QByteArray first = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams'><iq id='auth'/>";
    // The lambda captures locals by reference, which works because the passes run within the waits
    // of this function.
    stream.duringFirstPass = [&] { peer->write(second); };
    peer->write(first);
    if (refused) {
        QTRY_COMPARE(refusals.count(), 1);
        // Checks the reason as well, so that a refusal for some other cause does not pass for the
        // depth check.
        QVERIFY(refusals.first().first().toString().contains(QLatin1String("nested deeper")));
        // Just the first batch reached the reader; the refused bytes were held back and not handed
        // over before the signal.
        QCOMPARE(stream.received, first);
    } else {
        // The peer sends nothing after the second batch, so bytes left lying in the socket would
        // make this time out.
        QTRY_COMPARE_WITH_TIMEOUT(stream.received, first + second, 3000);
        QCOMPARE(refusals.count(), 0);
    }
    // The second batch must be handed over after the first pass has returned, not from inside its
    // nested loop, where the reader is still busy.
    QVERIFY(!stream.reentered);
}

// The .moc file is included below because the Q_OBJECT classes are defined in this source file and
// not in a header.
ORVANTI_TEST_GUILESS_MAIN(test_rpcwire, TestRpcWire)
#include "tst_rpcwire.moc"
