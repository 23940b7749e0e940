/*
 * Tests the protocol library against a recorded transport, without a network. Requests go through
 * RYPServer to its services and on to FakeXMPPConnection, where their method, parameters and tag
 * are checked; answers injected under that tag must reach the right delegate and clear the pending
 * record. Further tests drive the login state machine by scripts of events, pass the phone
 * system's calls to receivers registered with RYPClient, and read files through KVDigestStream.
 * Clock and hardware address are process-wide hooks, fixed before the first test and shared by the
 * rest.
 */
#include "ProtocolTestSupport.h"
#include "RYPFramework.h"
#include "TestCase.h"
#include "ZNTPropertyList.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Op = std::function<bool(RYPServer *, QObject *)>;
// Lets a std::function travel through a QVariant, which is how test columns are stored. It has to
// stand at global scope and before the first addColumn<Op>.
Q_DECLARE_METATYPE(Op)

namespace {

// Users of the library keep QT_NO_KEYWORDS: neither Qt's emit keyword nor QXmpp's "emit="
// reaches them through the library's links, or this line would not compile.
[[maybe_unused]] constexpr int emit = 0;

// The full names under which the phone system calls the client: the service's name followed by the
// method's. Receivers are registered under exactly these strings.
const QString CallStateMethod = QStringLiteral("ryp.v21.client.communication.call.receiveCallState");
const QString FaxStateMethod = QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState");
const QString ResetMethod = QStringLiteral("ryp.v21.client.connection.reset");

// "Now" for every test: 15:00 on 3 March, local time.
const QDateTime Now(QDate(2026, 3, 3), QTime(15, 0, 0));
// The bounds the list requests must fill in when the caller gives none. With the clock fixed at
// 15:00 they are 00:00:00 and 23:59:00 of the same day, so a library that used the current time as
// a bound would be noticed.
const QDateTime TodayStart(QDate(2026, 3, 3), QTime(0, 0, 0));
const QDateTime TodayEnd(QDate(2026, 3, 3), QTime(23, 59, 0));

// One complete record, used as input and as expected value alike, so that the plain and the
// property list variant of an operation are measured against the same content.
QVariantMap redirectRecord()
{
    return { { KVRedirectSettingTypeKey, KVRedirectSettingTypeBusy }, { KVRedirectSettingCalledNumberKey, "+4930100" },
        { KVRedirectSettingIsEnabledKey, true }, { KVRedirectSettingDestinationTypeKey, "PHONENUMBER" },
        { KVRedirectSettingDestinationKey, "+4930999" }, { KVRedirectSettingTimeoutKey, qint64(20) } };
}

// Tag of the newest request for a method, given without its service. The dot in the comparison
// keeps whole names apart: "login" matches "ryp.v21.server.connection.login" but not a method that
// merely ends in those letters. Empty if no such request was sent.
QString tagOfLast(const FakeXMPPConnection &fake, const QString &method)
{
    for (int i = fake.calls.size() - 1; i >= 0; --i)
        if (fake.calls.at(i).method.endsWith(QLatin1Char('.') + method))
            return fake.calls.at(i).tag;
    return QString();
}

// Makes the input of the plist setters and the expected bytes of a plist answer. Both go through
// the library's own writer, so the comparison does not depend on layout details of the XML.
QByteArray xmlPlist(const QVariant &v)
{
    QByteArray data;
    ZNTPropertyList::write(v, ZNTPropertyList::Format::Xml, &data);
    return data;
}

// The server-service container with every service over a recording transport.
struct Fixture {
    // The members are destroyed in reverse order, so the server goes first, while the connection
    // and the delegates it points to still exist. Keep the server last.
    FakeXMPPConnection fake;
    RecordingDelegate agent; // the container's delegate
    RecordingDelegate requester; // the delegate passed with requests
    std::unique_ptr<RYPServer> server;
    Fixture()
    {
        // The container gets the agent as its general delegate; delegates passed with single
        // requests are separate, which lets a test see who was told.
        server = std::make_unique<RYPServer>(&agent, &fake);
        server->addServerClass<RYPServerConnection>();
        server->addServerClass<RYPServerCall>();
        server->addServerClass<RYPServerFax>();
        server->addServerClass<RYPFileTransferAgent>();
        server->addServerClass<RYPServerCallList>();
        server->addServerClass<RYPServerFaxList>();
        server->addServerClass<RYPServerVoicemailList>();
        server->addServerClass<RYPServerRedirect>();
    }
    // Sums over the services, so a record left behind in a service other than the expected one is
    // noticed too.
    int pendingTotal() const
    {
        int n = 0;
        for (const QString &name : server->serviceNames())
            n += server->serviceNamed(name)->pendingCount();
        return n;
    }
    RYPServerConnection *connection() const
    {
        // The cast is unchecked and relies on the constructor having registered
        // RYPServerConnection under this name.
        return static_cast<RYPServerConnection *>(server->serviceNamed(QStringLiteral("ryp.v21.server.connection")));
    }
};

// Counts the events a container hands to it.
class CountingService : public RYPServerService {
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor reachable through the meta object, which is the form in
    // which addServerClass is handed a class.
    Q_INVOKABLE CountingService(QObject *delegate, XMPPConnection *connection)
        : RYPServerService(delegate, connection)
    {
    }
    // The key under which the container files the service; a second instance with the same name
    // takes the first one's place.
    QString providedService() const override { return QStringLiteral("test.counting"); }
    // Counts without looking at event or parameters and does not call the base class, so no
    // request handling takes place in this service.
    void xmppConnectionDidReceiveEvent(XMPPConnection *, int, const QVariantMap &) override { ++events; }
    int events = 0;
};

// A notification receiver; `order` is shared so tests see the order across receivers.
class Receiver : public QObject {
    Q_OBJECT
public:
    Receiver(const QString &name, QStringList *order)
        : m_name(name)
        , m_order(order)
    {
    }
    // Reached by name, from the text "receiveNotice" given to RYPInvocation. It keeps the value
    // per receiver and adds the receiver's name to the shared list, so a test can check both what
    // arrived and who was called first.
    Q_INVOKABLE void receiveNotice(const QVariant &value)
    {
        got.append(value);
        m_order->append(m_name);
    }
    QVariantList got;

private:
    QString m_name;
    // Points to a list owned by the test function, which has to outlive the receiver.
    QStringList *m_order;
};

} // namespace

// Qt Test calls the private slots in the order in which they are declared and runs a slot once per
// row when a slot of the same name with "_data" exists. initTestCase and cleanupTestCase frame the
// whole run, not the single test.
class TestProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void requests_data();
    void requests();
    void refusals_data();
    void refusals();
    void answers_data();
    void answers();
    void pendingRecords();
    void container();
    void connectionStates_data();
    void connectionStates();
    void secondCallerHearsTheLoginUnderWay();
    void connectionTimers();
    void loginWhileEstablishedAndIdentity();
    void passwordNeverLogged();
    void clientServices();
    void malformedNotifications();
    void notificationPayloadsChecked_data();
    void notificationPayloadsChecked();
    void notificationReachingNobodyAnsweredNo();
    void digestStream_data();
    void digestStream();
    void digestStreamTypesAndFailures();
};

void TestProtocol::initTestCase()
{
    // Both hooks are static and affect instances created later as well. Without the fixed clock
    // the expected default bounds in the list requests would differ from day to day; without the
    // fixed address the client's resource would depend on the machine.
    RYPServerService::setNowProvider([] { return Now; });
    RYPServerConnection::setHardwareAddressProvider([] { return QStringLiteral("02:00:5e:10:00:01"); });
}

void TestProtocol::cleanupTestCase()
{
    // Takes the hooks out again, so nothing set by this class outlasts its run.
    RYPServerService::setNowProvider(nullptr);
    RYPServerConnection::setHardwareAddressProvider(nullptr);
}

// One row per request method of the container: the call to make, then what must go out on the
// transport and what must be noted as pending. The type is the number a service uses to tell its
// own requests apart, so the same number means different things in different services.
void TestProtocol::requests_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("params"); // invalid: the call carries no parameters
    QTest::addColumn<QString>("service");
    QTest::addColumn<uint>("type");

    const QString call = QStringLiteral("ryp.v21.server.communication.call");
    const QString fax = QStringLiteral("ryp.v21.server.communication.fax");
    const QString callList = QStringLiteral("ryp.v21.server.communication.callList");
    const QString faxList = QStringLiteral("ryp.v21.server.communication.faxList");
    const QString vm = QStringLiteral("ryp.v21.server.communication.voicemailList");
    const QString redirect = QStringLiteral("ryp.v21.server.communication.redirect");
    const QString conn = QStringLiteral("ryp.v21.server.connection");
    const QString ft = QString(QLatin1String(""));
    const QString e = QString(QLatin1String(""));
    using L = QVariantList;
    // Dates outside the fixed day, so that a bound taken from the caller cannot be mistaken for a
    // default one. They also differ from each other, which shows up swapped bounds.
    const QDateTime given(QDate(2026, 2, 1), QTime(10, 0, 0));
    const QDateTime given2(QDate(2026, 2, 28), QTime(8, 30, 0));
    const QByteArray block("\x01\x02\x03", 3);
    // The digest is computed by the test and must be sent as given, as a byte array next to the
    // block.
    const QByteArray digest = QCryptographicHash::hash(block, QCryptographicHash::Sha1);

    // Adds a row. The full method name is the service and the method joined by a dot, for example
    // "ryp.v21.server.connection" and "probe" giving "ryp.v21.server.connection.probe"; with an
    // empty service the method argument is taken as the full name.
    auto row
        = [](const char *name, Op op, const QString &service, const char *method, const QVariant &params, uint type) {
              QTest::newRow(name) << op
                                  << (service.isEmpty() ? QString::fromLatin1(method)
                                                        : service + QLatin1Char('.') + QLatin1String(method))
                                  << params << service << type;
          };
    // A request without arguments expects an invalid QVariant for its parameters, which is not the
    // same as an empty list.
    row(
        "phone ids", [](RYPServer *s, QObject *d) { return s->getPhoneIdsWithDelegate(d); }, call, "getPhoneIds",
        QVariant(), 1);
    row(
        "call ids", [](RYPServer *s, QObject *d) { return s->getCallIdsWithDelegate(d); }, call, "getCallIds",
        QVariant(), 2);
    row(
        "call state", [](RYPServer *s, QObject *d) { return s->getCallState("c1", d); }, call, "getCallState",
        L { "c1" }, 3);
    // Optional arguments that were not given still take their place in the list, so the server can
    // read the parameters by position. Three entries go out here although the caller supplied one
    // value.
    row(
        "place with phone, defaults",
        [](RYPServer *s, QObject *d) { return s->placeCallWithPhone("+4930123", QString(), QString(), d); }, call,
        "placeCallWithPhone", L { "+4930123", e, e }, 4);
    row(
        "place with phone", [](RYPServer *s, QObject *d) { return s->placeCallWithPhone("+4930123", "p2", "c7", d); },
        call, "placeCallWithPhone", L { "+4930123", "p2", "c7" }, 4);
    // Shares type 4 with placeCallWithPhone: both are answered through the same delegate
    // operation, so the service need not tell them apart.
    row(
        "place with number",
        [](RYPServer *s, QObject *d) { return s->placeCallWithNumber("+4930123", "+4930100", QString(), d); }, call,
        "placeCallWithNumber", L { "+4930123", "+4930100", e }, 4);
    row(
        "hang up", [](RYPServer *s, QObject *d) { return s->hangupCall("c1", d); }, call, "hangupCall", L { "c1" }, 5);
    row(
        "fax state", [](RYPServer *s, QObject *d) { return s->getFaxState("f1", d); }, fax, "getFaxState", L { "f1" },
        1);
    // Number and id are what goes out. The file names stay with the fax service, where
    // pendingRecords() looks for them.
    row(
        "send fax", [](RYPServer *s, QObject *d) { return s->sendFax("+4940555", "uuid-1", QString(), "a.pdf", d); },
        fax, "sendFax", L { "+4940555", "uuid-1" }, 2);
    // The size goes out as text. 5000000000 is beyond the 32-bit range, whose signed maximum is
    // 2147483647, so the row shows that no digit is lost on the way.
    row(
        "initialize transfer",
        [](RYPServer *s, QObject *d) {
            return s->initializeTransfer("uuid-1", "a.pdf", "application/pdf", qint64(5000000000LL), "SHA", d);
        },
        ft, "ryp.v21.server.filetransfer.initializeTransfer",
        L { "uuid-1", "a.pdf", "application/pdf", "5000000000", "SHA" }, 1);
    // Captured by value, because the operation runs in requests(), long after the local variables
    // of this function are gone.
    row(
        "send block", [=](RYPServer *s, QObject *d) { return s->sendBlock("slot", 0, block, digest, d); }, ft,
        "ryp.v21.server.filetransfer.sendBlock", L { "slot", qint64(0), block, digest }, 2);
    row(
        "finish transfer", [=](RYPServer *s, QObject *d) { return s->finishTransfer(QString(), digest, d); }, ft,
        "ryp.v21.server.filetransfer.finishTransfer", L { e, digest }, 3);
    // Without bounds the request covers the fixed day, the later limit first. The two closing
    // numbers default to 0 and 100 and must be 64-bit integers, as requests() compares types too.
    row(
        "call list, defaults",
        [](RYPServer *s, QObject *d) {
            return s->getCallListStartBefore({}, {}, {}, {}, {}, {}, QVariant(), QVariant(), d);
        },
        callList, "getCallList", L { TodayEnd, TodayStart, e, e, e, e, qint64(0), qint64(100) }, 1);
    // Each bound is filled in separately: the given lower one of 1 February stays, while the
    // missing upper one still becomes the end of the fixed day.
    row(
        "call list, lower bound only",
        [=](RYPServer *s, QObject *d) {
            return s->getCallListStartBefore({}, given, {}, {}, {}, {}, QVariant(), QVariant(), d);
        },
        callList, "getCallList", L { TodayEnd, given, e, e, e, e, qint64(0), qint64(100) }, 1);
    // No default may replace a given value. 40 and 20 are passed as int and expected as qint64,
    // which shows the conversion before sending.
    row(
        "call list, all given",
        [=](RYPServer *s, QObject *d) {
            return s->getCallListStartBefore(given2, given, KVCallListEntryDirectionInbound,
                KVCallListEntryResultMissed, KVCallListEntryStartTimeKey, KVCallListEntryOrderDescending, 40, 20, d);
        },
        callList, "getCallList",
        L { given2, given, "INBOUND", "MISSED", "startTime", "DESCENDING", qint64(40), qint64(20) }, 1);
    row(
        "delete call", [](RYPServer *s, QObject *d) { return s->deleteCallListEntry("e1", d); }, callList,
        "deleteCallListEntry", L { "e1" }, 2);
    // One text filter fewer than the call list, so seven parameters go out instead of eight.
    row(
        "fax list, defaults",
        [](RYPServer *s, QObject *d) {
            return s->getFaxListReceivedBefore({}, {}, {}, {}, {}, QVariant(), QVariant(), d);
        },
        faxList, "getFaxList", L { TodayEnd, TodayStart, e, e, e, qint64(0), qint64(100) }, 1);
    row(
        "delete fax", [](RYPServer *s, QObject *d) { return s->deleteFaxListEntry("f1", d); }, faxList,
        "deleteFaxListEntry", L { "f1" }, 2);
    row(
        "move fax", [](RYPServer *s, QObject *d) { return s->moveFaxListEntry("f1", KVFaxListFolderOld, d); }, faxList,
        "moveFaxListEntry", L { "f1", "OLD" }, 3);
    row(
        "fax url", [](RYPServer *s, QObject *d) { return s->getFaxFileUrl("f1", d); }, faxList, "getFaxFileUrl",
        L { "f1" }, 4);
    row(
        "voicemail list, defaults",
        [](RYPServer *s, QObject *d) {
            return s->getVoicemailListStartBefore({}, {}, {}, {}, {}, {}, QVariant(), QVariant(), d);
        },
        vm, "getVoicemailList", L { TodayEnd, TodayStart, e, e, e, e, qint64(0), qint64(100) }, 1);
    row(
        "delete voicemail", [](RYPServer *s, QObject *d) { return s->deleteVoicemailListEntry("v1", d); }, vm,
        "deleteVoicemailListEntry", L { "v1" }, 2);
    row(
        "move voicemail", [](RYPServer *s, QObject *d) { return s->moveVoicemailListEntry("v1", "OLD", d); }, vm,
        "moveVoicemailListEntry", L { "v1", "OLD" }, 3);
    row(
        "voicemail url", [](RYPServer *s, QObject *d) { return s->getVoicemailFileUrl("v1", d); }, vm,
        "getVoicemailFileUrl", L { "v1" }, 4);
    // Unlike placing a call, calling a voicemail has a type of its own for number and phone, 5 and
    // 6, since the delegate has a separate operation for each.
    row(
        "call voicemail with number",
        [](RYPServer *s, QObject *d) { return s->callVoicemailWithNumber("v1", "+4930100", d); }, vm,
        "callVoicemailWithNumber", L { "v1", "+4930100" }, 5);
    row(
        "call voicemail with phone", [](RYPServer *s, QObject *d) { return s->callVoicemailWithPhone("v1", {}, d); },
        vm, "callVoicemailWithPhone", L { "v1", e }, 6);
    row(
        "mailboxes", [](RYPServer *s, QObject *d) { return s->getMailboxesWithDelegate(d); }, vm, "getMailboxes",
        QVariant(), 7);
    row(
        "call mailbox with number",
        [](RYPServer *s, QObject *d) { return s->callMailboxWithNumber("m1", "+4930100", d); }, vm,
        "callMailboxWithNumber", L { "m1", "+4930100" }, 8);
    row(
        "call mailbox with phone", [](RYPServer *s, QObject *d) { return s->callMailboxWithPhone("m1", "p1", d); }, vm,
        "callMailboxWithPhone", L { "m1", "p1" }, 9);
    row(
        "redirect settings", [](RYPServer *s, QObject *d) { return s->getRedirectSettings({}, {}, {}, d); }, redirect,
        "getRedirectSettings", L { e, e, e }, 1);
    // The same method goes out as in the row before, but under type 2 instead of 1. The server
    // sees no difference; the type is how the service knows that this answer has to be handed over
    // as a property list.
    row(
        "redirect settings as plist",
        [](RYPServer *s, QObject *d) { return s->getRedirectSettingsWithPlist({}, "type", "ASCENDING", d); }, redirect,
        "getRedirectSettings", L { e, "type", "ASCENDING" }, 2);
    // The array is one parameter, so it is wrapped once more. Without the explicit QVariant the
    // braces could be taken as a copy of the inner list, and the expected parameters would be the
    // records themselves.
    row(
        "set redirect settings",
        [](RYPServer *s, QObject *d) { return s->setRedirectSettings(QVariantList { redirectRecord() }, d); }, redirect,
        "setRedirectSettings", L { QVariant(L { redirectRecord() }) }, 3);
    // The property list is decoded before sending: the same records go out under the same type 3
    // as in the row above, and no plist bytes reach the transport.
    row(
        "set redirect settings from plist",
        [](RYPServer *s, QObject *d) {
            return s->setRedirectSettingsWithPlist(xmlPlist(QVariantList { redirectRecord() }), d);
        },
        redirect, "setRedirectSettings", L { QVariant(L { redirectRecord() }) }, 3);
    row(
        "set redirect setting", [](RYPServer *s, QObject *d) { return s->setRedirectSetting(redirectRecord(), d); },
        redirect, "setRedirectSetting", L { redirectRecord() }, 4);
    row(
        "set redirect setting from plist",
        [](RYPServer *s, QObject *d) { return s->setRedirectSettingWithPlist(xmlPlist(redirectRecord()), d); },
        redirect, "setRedirectSetting", L { redirectRecord() }, 4);
    row(
        "probe", [](RYPServer *s, QObject *d) { return s->probeWithDelegate(d); }, conn, "probe", QVariant(), 2);
    // A QStringList is given and a QVariantList is expected, again wrapped so that the names form
    // a single parameter.
    row(
        "provided services",
        [](RYPServer *s, QObject *d) {
            return s->setProvidedServices(
                QStringList { "ryp.v21.client.connection", "ryp.v21.client.communication.call" }, d);
        },
        conn, "setProvidedServices",
        L { QVariant(L { "ryp.v21.client.connection", "ryp.v21.client.communication.call" }) }, 4);
}

void TestProtocol::requests()
{
    QFETCH(Op, op);
    QFETCH(QString, method);
    QFETCH(QVariant, params);
    QFETCH(QString, service);
    QFETCH(uint, type);
    // A new container per row, so call count and pending records start from zero.
    Fixture f;
    QVERIFY(op(f.server.get(), &f.requester));
    // Exactly one request per operation; a second one would also invalidate lastTag() below.
    QCOMPARE(f.fake.calls.size(), 1);
    QCOMPARE(f.fake.calls.first().method, method);
    if (!params.isValid()) {
        QVERIFY(!f.fake.calls.first().params.isValid());
    } else {
        const QVariantList sent = f.fake.calls.first().params.toList();
        const QVariantList expected = params.toList();
        QCOMPARE(sent.size(), expected.size());
        for (int i = 0; i < sent.size(); ++i) {
            // Types are compared before values because QVariant equality converts between number
            // types: int 0 equals qint64 0, although the two can be encoded differently on the
            // wire.
            QCOMPARE(sent.at(i).userType(), expected.at(i).userType());
            QCOMPARE(sent.at(i), expected.at(i));
        }
    }
    // The pending record is what connects a later answer with its delegate. It must be filed in
    // the service that sent the request, under the tag that went out, with type and delegate.
    const QVariantMap pending = f.server->serviceNamed(service)->pendingRequests();
    QCOMPARE(pending.size(), 1);
    const QVariantMap record = pending.value(f.fake.lastTag()).toMap();
    QCOMPARE(record.value(KVPendingRequestTypeKey).toUInt(), type);
    QCOMPARE(record.value(KVPendingDelegateKey).value<QObject *>(), &f.requester);
}

// Calls with a required argument missing or of the wrong kind. The message is the part of the log
// line that must appear, compared letter by letter, so odd spelling and blanks in these texts have
// to match the library's.
void TestProtocol::refusals_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");
    auto row = [](const char *name, Op op, const char *operation, const char *message) {
        QTest::newRow(name) << op << QString::fromLatin1(operation) << QString::fromLatin1(message);
    };
    row(
        "phone ids without delegate", [](RYPServer *s, QObject *) { return s->getPhoneIdsWithDelegate(nullptr); },
        "getPhoneIdsWithDelegate", " delegate is nil");
    row(
        "call state without id", [](RYPServer *s, QObject *d) { return s->getCallState({}, d); }, "getCallState",
        " callId  or delegate ");
    row(
        "place without number", [](RYPServer *s, QObject *d) { return s->placeCallWithPhone({}, "p", "c", d); },
        "placeCallWithPhone", " phoneNumber  or delegate ");
    // The log text repeats the values it was given, so "+49301" appears and the missing number
    // leaves a gap between two blanks.
    row(
        "place without originating number",
        [](RYPServer *s, QObject *d) { return s->placeCallWithNumber("+49301", {}, {}, d); }, "placeCallWithNumber",
        " phoneNumber +49301 or originatingNumber  or delegate ");
    row(
        "hang up without id", [](RYPServer *s, QObject *d) { return s->hangupCall({}, d); }, "hangupCall",
        " delegate is nil");
    // A text file alone is not enough; the PDF is what the request insists on.
    row(
        "fax without pdf", [](RYPServer *s, QObject *d) { return s->sendFax("+4940", "id", "t.txt", "", d); },
        "sendFax", " textFile is nil or has empty name");
    row(
        "fax state without delegate", [](RYPServer *s, QObject *) { return s->getFaxState("f1", nullptr); },
        "getFaxState", " delegate is nil");
    row(
        "call list without delegate",
        [](RYPServer *s, QObject *) { return s->getCallListStartBefore({}, {}, {}, {}, {}, {}, {}, {}, nullptr); },
        "getCallListStartBefore", " delegte is nil");
    row(
        "delete call without id", [](RYPServer *s, QObject *d) { return s->deleteCallListEntry({}, d); },
        "deleteCallListEntry", " callId:  or delegate: ");
    row(
        "move fax without folder", [](RYPServer *s, QObject *d) { return s->moveFaxListEntry("f1", {}, d); },
        "moveFaxListEntry", " faxId f1 or destinationFolder  ordelegate ");
    row(
        "move voicemail without folder",
        [](RYPServer *s, QObject *d) { return s->moveVoicemailListEntry("v1", {}, d); }, "moveVoicemailListEntry",
        " voicemailId v1 or destinationFolder  or delegate ");
    row(
        "call mailbox without number", [](RYPServer *s, QObject *d) { return s->callMailboxWithNumber("m1", {}, d); },
        "callMailboxWithNumber", " mailboxId m1 or originatingNumber  or delegate ");
    row(
        "mailboxes without delegate", [](RYPServer *s, QObject *) { return s->getMailboxesWithDelegate(nullptr); },
        "getMailboxesWithDelegate", " delegate is nil");
    row(
        "redirect without delegate",
        [](RYPServer *s, QObject *) { return s->getRedirectSettings({}, {}, {}, nullptr); }, "getRedirectSettings",
        " delegate is nil");
    // Text that cannot be decoded becomes an invalid value and is then refused by the setter
    // itself, which is why the operation named in the log is setRedirectSettings and not the plist
    // variant.
    row(
        "redirect plist that is no plist",
        [](RYPServer *s, QObject *d) { return s->setRedirectSettingsWithPlist("no plist at all", d); },
        "setRedirectSettings", " redirectSettings QVariant(Invalid) or delegate ");
    // A value of the other container type is named as such, not taken for nil.
    row(
        "redirect settings given one record",
        [](RYPServer *s, QObject *d) { return s->setRedirectSettings(redirectRecord(), d); }, "setRedirectSettings",
        " is a QVariantMap, not an array of redirect settings");
    // This plist can be read, but holds a dictionary where an array is expected. The check
    // therefore has to come after decoding and gives the same message as the row before.
    row(
        "redirect settings plist of one record",
        [](RYPServer *s, QObject *d) { return s->setRedirectSettingsWithPlist(xmlPlist(redirectRecord()), d); },
        "setRedirectSettings", " is a QVariantMap, not an array of redirect settings");
    row(
        "redirect setting given an array",
        [](RYPServer *s, QObject *d) { return s->setRedirectSetting(QVariantList { redirectRecord() }, d); },
        "setRedirectSetting", " is a QVariantList, not a redirect setting dictionary");
    row(
        "redirect setting given a string",
        [](RYPServer *s, QObject *d) { return s->setRedirectSetting(QStringLiteral("ALWAYS"), d); },
        "setRedirectSetting", " is a QString, not a redirect setting dictionary");
    row(
        "probe without delegate", [](RYPServer *s, QObject *) { return s->probeWithDelegate(nullptr); },
        "probeWithDelegate", " delegate is nil");
    row(
        "provided services missing", [](RYPServer *s, QObject *d) { return s->setProvidedServices(QVariant(), d); },
        "setProvidedServices", " providedServices QVariant(Invalid) or delegate ");
    // The log names host and user and says that the password is missing; with a password given its
    // text must stay out, which passwordNeverLogged() checks.
    row(
        "login without password",
        [](RYPServer *s, QObject *d) { return s->loginOnHost("h.example", 5222, false, true, "alice", {}, d); },
        "loginOnHost", " host h.example username alice password missing ");
}

void TestProtocol::refusals()
{
    QFETCH(Op, op);
    QFETCH(QString, operation);
    QFETCH(QString, message);
    // Created before the operation runs, as the refusal is logged during the call.
    LogCapture log;
    Fixture f;
    // A refusal has three parts: the call says no, nothing reaches the transport, and no pending
    // record waits for an answer that cannot come.
    QVERIFY(!op(f.server.get(), &f.requester));
    QVERIFY(f.fake.calls.isEmpty());
    QCOMPARE(f.pendingTotal(), 0);
    const QStringList lines = log.text().split(QLatin1Char('\n'));
    bool found = false;
    // Operation and message have to stand in the same line, so two unrelated lines cannot satisfy
    // the row together.
    for (const QString &line : lines)
        found = found || (line.contains(operation) && line.contains(message));
    QVERIFY2(found, qPrintable(log.text()));
}

// Each row sends one request, ends it in one of four ways and names the single delegate operation
// that must follow, with its arguments.
void TestProtocol::answers_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("answer"); // result, fault, error, timeout
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("operation"); // empty: the delegate hears nothing
    QTest::addColumn<QVariantList>("args");

    // Shaped like an XML-RPC fault: a number and a text under the standard member names.
    const QVariantMap fault { { "faultCode", qint64(3) }, { "faultString", "no such entry" } };
    const QVariantMap entry { { KVCallListEntryIdKey, "e1" }, { KVCallListEntryDirectionKey, "INBOUND" } };
    const QVariantList records { redirectRecord() };
    const Op place = [](RYPServer *s, QObject *d) { return s->placeCallWithNumber("+4930123", "+4930100", {}, d); };
    const Op callList
        = [](RYPServer *s, QObject *d) { return s->getCallListStartBefore({}, {}, {}, {}, {}, {}, {}, {}, d); };
    const Op deleteFax = [](RYPServer *s, QObject *d) { return s->deleteFaxListEntry("f1", d); };
    using L = QVariantList;

    QTest::newRow("place: result") << place << "result" << QVariant("c9") << "rypServerCallReceivedPlaceCall"
                                   << L { "c9" };
    // A time-out tells the delegate the type of the request, 4 for placing a call. There is no
    // answer to pass on, so the type is all it can learn.
    QTest::newRow("place: timeout") << place << "timeout" << QVariant() << "rypServerServiceResponseTimedOut"
                                    << L { qint64(4) };
    // The expected argument is the error code alone; answers() unpacks the error record for this
    // operation and checks its fields one by one.
    QTest::newRow("place: error answer") << place << "error" << QVariant(qint64(404)) << "rypServerServiceReceivedError"
                                         << L { qint64(404) };
    QTest::newRow("phone ids: result") << Op([](RYPServer *s, QObject *d) { return s->getPhoneIdsWithDelegate(d); })
                                       << "result" << QVariant(L { "p1", "p2" }) << "rypServerCallReceivedPhoneIds"
                                       << L { QVariant(L { "p1", "p2" }) };
    // List operations report two arguments, answer and fault. On success the second is an invalid
    // QVariant.
    QTest::newRow("call list: result") << callList << "result" << QVariant(L { entry })
                                       << "rypServerCallListReceivedCallList"
                                       << L { QVariant(L { entry }), QVariant() };
    // The reverse of the row above: no answer, and the fault record unchanged. A fault reaches the
    // operation of the request itself, while an error answer goes to the general error operation.
    QTest::newRow("call list: fault") << callList << "fault" << QVariant(fault) << "rypServerCallListReceivedCallList"
                                      << L { QVariant(), fault };
    QTest::newRow("call list: error answer")
        << callList << "error" << QVariant(qint64(500)) << "rypServerServiceReceivedError" << L { qint64(500) };
    // A list was asked for and a text came. The delegate is not bothered with a value it could not
    // use, but the request still counts as finished.
    QTest::newRow("call list: string answer dropped")
        << callList << "result" << QVariant("not a list") << QString() << L {};
    QTest::newRow("call state: number answer dropped")
        << Op([](RYPServer *s, QObject *d) { return s->getCallState("c1", d); }) << "result" << QVariant(qint64(7))
        << QString() << L {};
    QTest::newRow("delete fax: fault") << deleteFax << "fault" << QVariant(fault)
                                       << "rypServerFaxListReceivedDeleteFaxListEntry" << L { QVariant(), fault };
    // Type 2 is the delete request within the fax list service.
    QTest::newRow("delete fax: timeout") << deleteFax << "timeout" << QVariant() << "rypServerServiceResponseTimedOut"
                                         << L { qint64(2) };
    // An empty list is a proper answer and must arrive as such, unlike the wrong types that are
    // dropped.
    QTest::newRow("mailboxes: result") << Op([](RYPServer *s, QObject *d) { return s->getMailboxesWithDelegate(d); })
                                       << "result" << QVariant(L {}) << "rypServerVoicemailListReceivedMailboxes"
                                       << L { QVariant(L {}), QVariant() };
    // The transport delivers plain records and the delegate gets XML bytes. The conversion happens
    // on the way back and depends on the type stored with the pending request.
    QTest::newRow("redirect as plist: result")
        << Op([](RYPServer *s, QObject *d) { return s->getRedirectSettingsWithPlist({}, {}, {}, d); }) << "result"
        << QVariant(records) << "rypServerRedirectReceivedGetRedirectSettingsWithPlist"
        << L { xmlPlist(records), QVariant() };
    // A fault is not turned into a property list, even for the plist variant, so callers read
    // faults the same way in both.
    QTest::newRow("redirect as plist: fault passes unchanged")
        << Op([](RYPServer *s, QObject *d) { return s->getRedirectSettingsWithPlist({}, {}, {}, d); }) << "fault"
        << QVariant(fault) << "rypServerRedirectReceivedGetRedirectSettingsWithPlist" << L { QVariant(), fault };
    QTest::newRow("send fax: result") << Op([](RYPServer *s, QObject *d) {
        return s->sendFax("+4940", "uuid", {}, "a.pdf", d);
    }) << "result" << QVariant("fax-7")
                                      << "rypServerFaxReceivedSendFax" << L { "fax-7" };
    QTest::newRow("initialize transfer: result") << Op([](RYPServer *s, QObject *d) {
        return s->initializeTransfer("t", "a.pdf", "application/pdf", 10, "MD5", d);
    }) << "result" << QVariant("slot-1") << "rypFileTransferAgentReceivedInitializeTransfer"
                                                 << L { "slot-1" };
}

void TestProtocol::answers()
{
    QFETCH(Op, op);
    QFETCH(QString, answer);
    QFETCH(QVariant, value);
    QFETCH(QString, operation);
    QFETCH(QVariantList, args);
    Fixture f;
    QVERIFY(op(f.server.get(), &f.requester));
    // Read straight after the request, while it is the only one.
    const QString tag = f.fake.lastTag();
    if (answer == QLatin1String("result") || answer == QLatin1String("fault"))
        f.fake.answer(tag, value, answer == QLatin1String("fault"));
    else if (answer == QLatin1String("error"))
        f.fake.errorAnswer(tag, value.toLongLong());
    else
        f.fake.timeout(tag);
    // Checked for every outcome, also for answers that were dropped: whatever ends a request has
    // to remove its record.
    QCOMPARE(f.pendingTotal(), 0);
    if (operation.isEmpty()) {
        QVERIFY(f.requester.calls.isEmpty());
        return;
    }
    QCOMPARE(f.requester.calls.size(), 1);
    const Recorded got = f.requester.calls.first();
    QCOMPARE(got.operation, operation);
    // The sender is the service that made the request, not the container or the transport.
    QVERIFY(qobject_cast<RYPServerService *>(got.sender));
    if (operation == QLatin1String("rypServerServiceReceivedError")) {
        // The error record holds domain, code and, nested in its user info, the id of the request,
        // so a delegate with several requests open can tell which one failed.
        const QVariantMap error = got.args.value(0).toMap();
        QCOMPARE(error.value(RYPErrorDomainKey).toString(), QStringLiteral("ryp.v21.server"));
        QCOMPARE(error.value(RYPErrorCodeKey), args.value(0));
        QCOMPARE(error.value(RYPErrorUserInfoKey).toMap().value(RpcIdKey).toString(), tag);
        return;
    }
    QCOMPARE(got.args, args);
    // The same answer again belongs to nobody.
    f.fake.answer(tag, value);
    // The record was removed with the first answer, so the tag is unknown by now and the count
    // stays at one.
    QCOMPARE(f.requester.calls.size(), 1);
}

void TestProtocol::pendingRecords()
{
    LogCapture log;
    Fixture f;
    // Refused by the transport: nothing stays behind.
    f.fake.refuse = true;
    // The request passes the argument checks and fails at the transport, a different path from the
    // one in refusals().
    QVERIFY(!f.server->hangupCall("c1", &f.requester));
    // Had the record stayed, it would wait without end, since neither an answer nor a time-out
    // comes for a request that was not sent.
    QCOMPARE(f.pendingTotal(), 0);
    QVERIFY(log.text().contains(
        QLatin1String("MethodRequest not sent: ryp.v21.server.communication.call.hangupCall ID: ")));
    f.fake.refuse = false;

    // Same type, different delegates: told apart by id, answered out of order.
    RecordingDelegate other;
    QVERIFY(f.server->placeCallWithPhone("+491", {}, {}, &f.requester));
    const QString first = f.fake.lastTag();
    QVERIFY(f.server->placeCallWithPhone("+492", {}, {}, &other));
    const QString second = f.fake.lastTag();
    // Distinct tags are the basis of what follows: type and method are the same for both requests.
    QVERIFY(first != second);
    // The second request is answered first. Matching by order or by type would hand "call-2" to
    // the wrong delegate.
    f.fake.answer(second, "call-2");
    f.fake.answer(first, "call-1");
    QCOMPARE(f.requester.calls.size(), 1);
    QCOMPARE(f.requester.calls.first().args, QVariantList { "call-1" });
    QCOMPARE(other.calls.first().args, QVariantList { "call-2" });

    // A delegate that went away, or one without the operation, does not hear of the answer.
    auto *gone = new RecordingDelegate;
    // The delegate is destroyed between request and answer. The service must notice that the
    // object is gone rather than call through the old pointer.
    QVERIFY(f.server->getCallIdsWithDelegate(gone));
    const QString goneTag = f.fake.lastTag();
    delete gone;
    f.fake.answer(goneTag, QVariantList {});
    MuteDelegate mute;
    QVERIFY(f.server->getCallIdsWithDelegate(&mute));
    // The mute delegate has no error operation to call; the answer still has to end the request
    // without harm.
    f.fake.errorAnswer(f.fake.lastTag(), 503);
    QCOMPARE(f.pendingTotal(), 0);
    // Comes from the deleted delegate: the answer is logged and dropped instead of delivered.
    QVERIFY(log.text().contains(QLatin1String("Target is nil")));

    // The fax file names are kept when the fax is announced, and left alone when it is refused.
    auto *fax = static_cast<RYPServerFax *>(f.server->serviceNamed(QStringLiteral("ryp.v21.server.communication.fax")));
    QVERIFY(f.server->sendFax("+4940", "uuid", {}, "a.pdf", &f.requester));
    f.fake.answer(f.fake.lastTag(), "fax-1");
    QCOMPARE(fax->textFile(), QString(QLatin1String("")));
    QCOMPARE(fax->pdfFile(), QStringLiteral("a.pdf"));
    // Refused for want of a PDF. The names are taken over after the checks, so the pair from the
    // successful call is still in place.
    QVERIFY(!f.server->sendFax("+4940", "uuid", "b.txt", {}, &f.requester));
    QCOMPARE(fax->pdfFile(), QStringLiteral("a.pdf"));
    QVERIFY(fax->textFile().isEmpty());

    // A disconnect leaves pending requests alone; they end by answer or time-out.
    QVERIFY(f.server->getCallState("c1", &f.requester));
    f.fake.inject(xmppStreamDidDisconnectEvent);
    // Left pending on purpose: the service waits for an answer or a time-out and does not guess
    // the outcome from the lost stream.
    QCOMPARE(f.pendingTotal(), 1);
}

void TestProtocol::container()
{
    FakeXMPPConnection fake;
    RecordingDelegate agent;
    RYPServer server(&agent, &fake);
    // None of these three can serve here: no class, a class that is no service, and a service of
    // the client side. The container has to ignore them and stay empty.
    server.addServerClass(nullptr);
    server.addServerClass(&QObject::staticMetaObject);
    server.addServerClass(&RYPClientCall::staticMetaObject);
    QVERIFY(server.serviceNames().isEmpty());
    // Nobody implements it: no, and nothing sent.
    QVERIFY(!server.placeCallWithPhone("+4930", {}, {}, &agent));
    // Checks the transport too, as a container that said no after sending would pass the line
    // above.
    QVERIFY(fake.calls.isEmpty());

    server.addServerClass<RYPFileTransferAgent>();
    QCOMPARE(server.serviceNames(), QStringList { QString() });
    server.addServerClass<CountingService>();
    auto *counting = static_cast<CountingService *>(server.serviceNamed(QStringLiteral("test.counting")));
    server.addServerClass<CountingService>(); // same name: replaces
    // Two names after three accepted registrations: the counting service was added twice and takes
    // one place.
    QCOMPARE(server.serviceNames().size(), 2);
    auto *replacement = static_cast<CountingService *>(server.serviceNamed(QStringLiteral("test.counting")));
    QVERIFY(replacement);
    Q_UNUSED(counting);
    fake.inject(xmppStreamDidConnectEvent);
    fake.inject(xmppStreamDidNotResponseEvent, { { RpcIdKey, "x" } });
    // Both events arrive, including the time-out with an id that nobody asked for. The container
    // passes events on without filtering; judging the id is left to the service.
    QCOMPARE(replacement->events, 2);
    // The service was built with the container's delegate and connection, which this class hands
    // to the base constructor.
    QCOMPARE(replacement->delegate(), &agent);
    QCOMPARE(replacement->xmppConnection(), &fake);
}

// Each script is a sequence of steps separated by blanks, run by connectionStates(). "ev2", "ev4"
// and "ev8" are the connect, authenticate and disconnect events; "loginYes", "probeErr" and the
// like answer the newest request of that kind; a trailing "!" marks a call that must be refused.
// In these rows state 0 is without a stream, 2 logged out, 3 logging in, 4 established, 5 logging
// out and 6 authentication refused.
void TestProtocol::connectionStates_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("autoReconnect");
    QTest::addColumn<uint>("state");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QVariantList>("notified");
    QTest::addColumn<QVariantList>("errors");
    QTest::addColumn<int>("disconnects");
    QTest::addColumn<bool>("reconnect");
    using S = QStringList;
    using V = QVariantList;
    // The shortest way to state 4, and the start of the rows that concern an established
    // connection. It accounts for "login" in sent and 1, 3, 4 in notified.
    const QString up = QStringLiteral("login ev2 ev4 loginYes");
    auto row = [](const char *name, const QString &script, bool autoReconnect, uint state, const S &sent,
                   const V &notified, const V &errors, int disconnects, bool reconnect) {
        QTest::newRow(name) << script << autoReconnect << state << sent << notified << errors << disconnects
                            << reconnect;
    };
    row("login connects", "login", false, 0, {}, {}, {}, 0, false);
    // Connecting leads to authentication without telling the delegate anything; the first
    // notification comes with the next event.
    row("connected: authenticates", "login ev2", false, 0, {}, {}, {}, 0, false);
    // Authentication brings two states at once: 1 for the stream being ready and 3 because the
    // login request follows directly.
    row("authenticated: logs in", "login ev2 ev4", false, 3, { "login" }, { 1u, 3u }, {}, 0, false);
    row("login yes", up, false, 4, { "login" }, { 1u, 3u, 4u }, {}, 0, false);
    row("login no, link up", "login ev2 ev4 loginNo", false, 2, { "login" }, { 1u, 3u, 2u }, {}, 0, false);
    // The step "linkDown" changes the link without an event. A refused login asks the transport
    // where it stands: 2 if the link is up, 0 if it is gone.
    row("login no, link down", "login ev2 ev4 linkDown loginNo", false, 0, { "login" }, { 1u, 3u, 0u }, {}, 0, false);
    row("login error answer", "login ev2 ev4 loginErr", false, 2, { "login" }, { 1u, 3u, 2u }, {}, 0, false);
    row("login time-out", "login ev2 ev4 loginTimeout", false, 2, { "login" }, { 1u, 3u, 2u }, {}, 0, false);
    // A login under way is not asked for twice; the second caller hears how it ends.
    row("second login while connecting", "login login ev2 ev4", false, 3, { "login" }, { 1u, 3u }, {}, 0, false);
    row("second login while authenticating", "login ev2 login ev4 loginYes", false, 4, { "login" }, { 1u, 3u, 4u }, {},
        0, false);
    row("second login while logging in", "login ev2 ev4 login", false, 3, { "login" }, { 1u, 3u }, {}, 0, false);
    row("second login while logging in, then yes", "login ev2 ev4 login loginYes", false, 4, { "login" },
        { 1u, 3u, 4u }, {}, 0, false);
    // The stream is still open, so the second login goes out on it directly and "login" appears
    // twice in sent. The state remains 2 while it is under way: no second 3 is reported, and the
    // next change comes with the answer.
    row("login again when logged out", "login ev2 ev4 loginNo login", false, 2, { "login", "login" }, { 1u, 3u, 2u },
        {}, 0, false);
    row("logged out, then login yes", "login ev2 ev4 loginNo login loginYes", false, 4, { "login", "login" },
        { 1u, 3u, 2u, 4u }, {}, 0, false);
    // A probe answered with no is reported to the agent as error 2 and leaves the login alone. An
    // error answer or a time-out, in the two rows after it, costs the login and leads to 2.
    row("probe no keeps the login", up + " probe probeNo", false, 4, { "login", "probe" }, { 1u, 3u, 4u }, { 2 }, 0,
        false);
    row("probe error answer", up + " probe probeErr", false, 2, { "login", "probe" }, { 1u, 3u, 4u, 2u }, {}, 0, false);
    row("probe time-out", up + " probe probeTimeout", false, 2, { "login", "probe" }, { 1u, 3u, 4u, 2u }, {}, 0, false);
    row("logout", up + " logout", false, 5, { "login", "logout" }, { 1u, 3u, 4u, 5u }, {}, 0, false);
    // The stream is closed after the answer, not when the logout is sent: the row before ends with
    // 0 disconnects, this one with 1.
    row("logout answered", up + " logout logoutYes", false, 2, { "login", "logout" }, { 1u, 3u, 4u, 5u, 2u }, {}, 1,
        false);
    // A logout that fails still ends as logged out and closes the stream, since the user wanted to
    // leave in either case. The time-out row says the same.
    row("logout error answer", up + " logout logoutErr", false, 2, { "login", "logout" }, { 1u, 3u, 4u, 5u, 2u }, {}, 1,
        false);
    row("logout time-out", up + " logout logoutTimeout", false, 2, { "login", "logout" }, { 1u, 3u, 4u, 5u, 2u }, {}, 1,
        false);
    // Forcing skips the request: no "logout" in sent, no state 5, and the stream is closed at
    // once. The login asked for automatic reconnection, and a wanted logout must not set that off.
    row("forced logout", up + " logoutForce", true, 2, { "login" }, { 1u, 3u, 4u, 2u }, {}, 1, false);
    // Nothing to ask the server for, but the stream is closed and the delegate told, so 2 appears
    // a second time and the caller is not left waiting.
    row("logout when logged out", "login ev2 ev4 loginNo logout", false, 2, { "login" }, { 1u, 3u, 2u, 2u }, {}, 1,
        false);
    // Refused while the login is unanswered; state, stream and the running login stay as they are.
    row("logout while logging in", "login ev2 ev4 logout!", false, 3, { "login" }, { 1u, 3u }, {}, 0, false);
    // The program closes the stream itself after the refusal. State 6 holds until the disconnect
    // event turns it into 0, as in the next row, and until then a new login is refused.
    row("authentication refused", "login ev2 evAuthFail", false, 6, {}, { 6u }, {}, 1, false);
    row("refused, then closed", "login ev2 evAuthFail ev8", false, 0, {}, { 6u, 0u }, {}, 1, false);
    row("login while refused", "login ev2 evAuthFail login!", false, 6, {}, { 6u }, {}, 1, false);
    row("closed while established", up + " ev8", false, 0, { "login" }, { 1u, 3u, 4u, 0u }, {}, 0, false);
    // The same events as in the row before; the option given at login alone decides whether a
    // reconnect is scheduled.
    row("closed while established, reconnecting", up + " ev8", true, 0, { "login" }, { 1u, 3u, 4u, 0u }, {}, 0, true);
    row("logout disarms the reconnect", up + " logout logoutYes", true, 2, { "login", "logout" },
        { 1u, 3u, 4u, 5u, 2u }, {}, 1, false);
    // The stream is still up and only the login is lost, yet a retry is scheduled as well.
    // connectionTimers() lets it happen and sees a new login request on the open stream.
    row("probe error, reconnecting", up + " probe probeErr", true, 2, { "login", "probe" }, { 1u, 3u, 4u, 2u }, {}, 0,
        true);
    // Error code 61 is reported to the agent as 2 and code 5, in the next row, as 1. Neither names
    // a request, so the established login is untouched.
    row("network stream error without id", up + " streamErrNet", false, 4, { "login" }, { 1u, 3u, 4u }, { 2 }, 0,
        false);
    row("other stream error without id", up + " streamErrOther", false, 4, { "login" }, { 1u, 3u, 4u }, { 1 }, 0,
        false);
    // With the login's id attached, the stream error counts as the end of that request: the state
    // falls to 2, and the agent still gets the error.
    row("stream error naming the login", "login ev2 ev4 streamErrLogin", false, 2, { "login" }, { 1u, 3u, 2u }, { 1 },
        0, false);
    // A refused list of provided services costs the login, in contrast to a refused probe.
    row("provided services no", up + " services servicesNo", false, 2, { "login", "setProvidedServices" },
        { 1u, 3u, 4u, 2u }, {}, 0, false);
    // The request was made on the first stream and times out when a second login is already
    // established. Such a late time-out must not pull the new connection down, so the row ends
    // with 4 as its last state.
    row("time-out of a closed stream's request",
        up + " services logoutForce ev8 login ev2 ev4 loginYes servicesTimeout", false, 4,
        { "login", "setProvidedServices", "login" }, { 1u, 3u, 4u, 2u, 0u, 1u, 3u, 4u }, {}, 1, false);
}

// A second caller (another client) asking while the login is under way hears it to its end,
// and so does the first: nobody is left waiting for a state that went to the other.
void TestProtocol::secondCallerHearsTheLoginUnderWay()
{
    Fixture f;
    RecordingDelegate second;
    RYPServerConnection *c = f.connection();
    QVERIFY(c->loginOnHost("pbx.example", 5222, false, false, "alice", "secret", &f.requester));
    f.fake.inject(xmppStreamDidConnectEvent);
    f.fake.inject(xmppStreamDidAuthenticateEvent);
    // Accepted although the same login is waiting for its answer; the caller is added as a
    // listener.
    QVERIFY(c->loginOnHost("pbx.example", 5222, false, false, "alice", "secret", &second));
    // The state is told from the event loop, hence the wait. The list starts with 3, since 1 had
    // passed before this caller appeared.
    QTRY_COMPARE(second.states(), QVariantList { 3u }); // the current state, after the answer
    f.fake.answer(f.fake.lastTag(), true);
    // One request for both callers.
    QCOMPARE(f.fake.calls.size(), 1);
    QCOMPARE(f.requester.states(), (QVariantList { 1u, 3u, 4u }));
    QCOMPARE(second.states(), (QVariantList { 3u, 4u }));
    // The login has ended: later states go to its caller only.
    QVERIFY(c->logoutWithDelegate(&f.requester, true));
    // The forced logout changed the state, but the second caller had no part in it and its list
    // stays as it was.
    QCOMPARE(second.states(), (QVariantList { 3u, 4u }));
}

void TestProtocol::connectionStates()
{
    QFETCH(QString, script);
    QFETCH(bool, autoReconnect);
    QFETCH(uint, state);
    QFETCH(QStringList, sent);
    QFETCH(QVariantList, notified);
    QFETCH(QVariantList, errors);
    QFETCH(int, disconnects);
    QFETCH(bool, reconnect);

    Fixture f;
    RYPServerConnection *c = f.connection();
    c->setReconnectDelay(60 * 1000); // scheduled, never fired within the test
    // Finds the newest request of a kind, because a script can contain two logins and an answer is
    // meant for the later one.
    auto tagOf = [&](const char *method) {
        for (int i = f.fake.calls.size() - 1; i >= 0; --i)
            if (f.fake.calls.at(i).method.endsWith(QLatin1Char('.') + QLatin1String(method)))
                return f.fake.calls.at(i).tag;
        return QString();
    };
    // The error domain used for the stream errors; the rows vary the code within it.
    const QString network = QStringLiteral("NSPOSIXErrorDomain");
    for (const QString &step : script.split(QLatin1Char(' '))) {
        // With "!" the comparison expects false, so the same step covers a call that must be
        // accepted and one that must be refused.
        if (step == QLatin1String("login") || step == QLatin1String("login!"))
            QCOMPARE(c->loginOnHost("pbx.example", 5222, false, autoReconnect, "alice", "secret", &f.requester),
                step == QLatin1String("login"));
        else if (step == QLatin1String("logout") || step == QLatin1String("logout!"))
            QCOMPARE(c->logoutWithDelegate(&f.requester, false), step == QLatin1String("logout"));
        else if (step == QLatin1String("logoutForce"))
            QVERIFY(c->logoutWithDelegate(&f.requester, true));
        else if (step == QLatin1String("probe"))
            QVERIFY(c->probeWithDelegate(&f.requester));
        else if (step == QLatin1String("services"))
            QVERIFY(c->setProvidedServices(QStringList { "a" }, &f.requester));
        else if (step == QLatin1String("ev2"))
            f.fake.inject(xmppStreamDidConnectEvent);
        else if (step == QLatin1String("ev4"))
            f.fake.inject(xmppStreamDidAuthenticateEvent);
        else if (step == QLatin1String("ev8"))
            f.fake.inject(xmppStreamDidDisconnectEvent);
        else if (step == QLatin1String("evAuthFail"))
            f.fake.inject(xmppStreamDidNotAuthenticateEvent);
        else if (step == QLatin1String("linkDown"))
            f.fake.linkState = XMPPLinkDisconnected;
        else if (step == QLatin1String("streamErrNet"))
            f.fake.inject(xmppStreamDidReceiveErrorEvent, { { RpcResultKey, RYPMakeError(network, 61) } });
        else if (step == QLatin1String("streamErrOther"))
            f.fake.inject(xmppStreamDidReceiveErrorEvent, { { RpcResultKey, RYPMakeError(network, 5) } });
        else if (step == QLatin1String("streamErrLogin"))
            f.fake.inject(xmppStreamDidReceiveErrorEvent,
                { { RpcIdKey, tagOf("login") }, { RpcResultKey, RYPMakeError(network, 70) } });
        else {
            // <request><Yes|No|Err|Timeout>
            static const QRegularExpression re(QStringLiteral("^(login|probe|logout|services)(Yes|No|Err|Timeout)$"));
            // What is left must be a request name followed by an outcome. A mistyped step fails
            // here with its text instead of being skipped.
            const auto m = re.match(step);
            QVERIFY2(m.hasMatch(), qPrintable(step));
            // "services" is a short form; the method that goes out has the longer name.
            const QString request
                = m.captured(1) == QLatin1String("services") ? QStringLiteral("setProvidedServices") : m.captured(1);
            const QString tag = tagOf(request.toLatin1().constData());
            // Catches a script that answers a request the library has not sent.
            QVERIFY(!tag.isEmpty());
            const QString outcome = m.captured(2);
            if (outcome == QLatin1String("Yes") || outcome == QLatin1String("No"))
                f.fake.answer(tag, outcome == QLatin1String("Yes"));
            else if (outcome == QLatin1String("Err"))
                f.fake.errorAnswer(tag, 500);
            else
                f.fake.timeout(tag);
        }
    }
    QCOMPARE(c->connectionState(), state);
    QStringList methods;
    // Cuts the service off and keeps the part after the last dot, so that the rows can say "login"
    // instead of the full name.
    for (const auto &call : f.fake.calls)
        methods.append(call.method.section(QLatin1Char('.'), -1));
    QCOMPARE(methods, sent);
    QCOMPARE(f.requester.states(), notified);
    QVariantList reported;
    // Errors are collected from the container's delegate, while the states above come from the
    // delegate of the login.
    for (const Recorded &r : f.agent.named(QStringLiteral("rypServerConnectionErrorReceived")))
        reported.append(r.args.value(0).toInt());
    QCOMPARE(reported, errors);
    QCOMPARE(f.fake.disconnects, disconnects);
    // One stream per login after the last stream closed: a login under way opens none.
    QCOMPARE(f.fake.connects, 1 + int(script.count(QLatin1String("ev8 login"))));
    // Asks for the timer, not for a reconnect that took place; the delay set above is longer than
    // the test runs.
    QCOMPARE(c->isReconnectScheduled(), reconnect);
    // The regular probe runs in state 4 alone: it has to start with a successful login and stop
    // when the login is lost.
    QCOMPARE(c->isProbing(), state == RYPConnectionStateEstablished);
    QCOMPARE(f.connection()->pendingCount(), f.connection()->pendingRequests().size());
}

void TestProtocol::connectionTimers()
{
    LogCapture log;
    Fixture f;
    RYPServerConnection *c = f.connection();
    // Short times so that the timers really fire; connectionStates() sets a long delay for the
    // opposite reason. They apply to this connection object.
    c->setReconnectDelay(20);
    c->setProbeInterval(30);
    // Counts the requests of one method, since the probe timer adds requests of its own between
    // the steps.
    auto count = [&](const QString &method) {
        int n = 0;
        for (const auto &call : f.fake.calls)
            n += call.method.endsWith(QLatin1Char('.') + method);
        return n;
    };
    // Takes a started connection to state 4. The authenticate event makes the library send its
    // login, so the newest tag afterwards is the login's.
    auto establish = [&] {
        f.fake.inject(xmppStreamDidConnectEvent);
        f.fake.inject(xmppStreamDidAuthenticateEvent);
        f.fake.answer(f.fake.lastTag(), true);
    };
    QVERIFY(c->loginOnHost("pbx.example", 5222, false, true, "alice", "secret", &f.requester));
    establish();
    QCOMPARE(c->connectionState(), uint(RYPConnectionStateEstablished));

    // The probe ticks; while its own request is unanswered the next ticks send nothing.
    QTRY_COMPARE(count(QStringLiteral("probe")), 1);
    // The log line shows that a tick has happened and was skipped. Without waiting for it, the
    // count of one below would also hold before the timer had fired again.
    QTRY_VERIFY(log.text().contains(QLatin1String("pendigRequests: ")));
    QCOMPARE(count(QStringLiteral("probe")), 1);
    f.fake.answer(f.fake.lastTag(), true);
    // The answer frees the way, and the next tick sends a second probe.
    QTRY_COMPARE(count(QStringLiteral("probe")), 2);
    f.fake.answer(f.fake.lastTag(), true);

    // Losing the stream: one reconnect (a full connect) after the delay.
    f.fake.inject(xmppStreamDidDisconnectEvent);
    // The attempt comes from a timer, so directly after the event there is still the one stream
    // from the start.
    QCOMPARE(f.fake.connects, 1);
    QTRY_COMPARE(f.fake.connects, 2);
    // Losing it again before a new login succeeded: no further attempt.
    f.fake.inject(xmppStreamDidConnectEvent);
    // The new stream gets as far as a login request that stays unanswered. Reconnecting is armed
    // by a successful login, which this is not.
    f.fake.inject(xmppStreamDidAuthenticateEvent);
    f.fake.inject(xmppStreamDidDisconnectEvent);
    // Five times the delay of 20 ms, enough for an unwanted second attempt to show itself.
    QTest::qWait(100);
    QCOMPARE(f.fake.connects, 2);

    // Re-armed by the next successful login; falling back to "logged out" retries the login.
    f.fake.inject(xmppStreamDidConnectEvent);
    f.fake.inject(xmppStreamDidAuthenticateEvent);
    // Looked up by name: the login of the lost stream is still in the list without an answer, and
    // the search from the end finds the newer one.
    f.fake.answer(tagOfLast(f.fake, QStringLiteral("login")), true);
    QCOMPARE(c->connectionState(), uint(RYPConnectionStateEstablished));
    // Taken before the failure, so the check below counts the retry alone.
    const int logins = count(QStringLiteral("login"));
    QVERIFY(c->probeWithDelegate(&f.requester));
    f.fake.errorAnswer(f.fake.lastTag(), 500);
    QCOMPARE(c->connectionState(), uint(RYPConnectionStateLoggedOut));
    // The stream is still open, so the retry is a login request and not a new connection. The
    // state stays at logged out until an answer comes.
    QTRY_COMPARE(count(QStringLiteral("login")), logins + 1);
    QCOMPARE(c->connectionState(), uint(RYPConnectionStateLoggedOut));
}

void TestProtocol::loginWhileEstablishedAndIdentity()
{
    Fixture f;
    RYPServerConnection *c = f.connection();
    QVERIFY(c->loginOnHost("pbx.example", 5222, true, false, "alice", "secret", &f.requester));
    // The address of the phone system is built from a fixed user and resource and the host given
    // at login.
    QCOMPARE(f.fake.to().full(), QStringLiteral("talimore.xmpp.ryv@pbx.example/TALIMORE"));
    // The client's resource is "TALIMORE_MacClient", a hyphen and the hardware address, here the
    // one fixed in initTestCase().
    QCOMPARE(f.fake.from().full(), QStringLiteral("alice@pbx.example/TALIMORE_MacClient-02:00:5e:10:00:01"));
    f.fake.inject(xmppStreamDidConnectEvent);
    // The transport is asked to authenticate under the same resource that the address carries.
    QCOMPARE(f.fake.authentications, QStringList { "alice/TALIMORE_MacClient-02:00:5e:10:00:01" });
    f.fake.inject(xmppStreamDidAuthenticateEvent);
    f.fake.answer(f.fake.lastTag(), true);
    // Remembered to show that the second login sends nothing.
    const int calls = f.fake.calls.size();

    // Logging in again while established: yes, no traffic, state 4 told a little later.
    RecordingDelegate late;
    QVERIFY(c->loginOnHost("pbx.example", 5222, true, false, "alice", "secret", &late));
    // The new delegate is told after loginOnHost() has returned, so the caller is not called back
    // in the middle of its own call.
    QVERIFY(late.calls.isEmpty());
    QTRY_COMPARE(late.states(), QVariantList { 4u });
    QCOMPARE(f.fake.calls.size(), calls);

    // No readable hardware address: the plain resource.
    RYPServerConnection::setHardwareAddressProvider([] { return QString(); });
    // Without an address the hyphen goes as well, rather than leaving an empty ending.
    QCOMPARE(RYPServerConnection::clientResource(), QStringLiteral("TALIMORE_MacClient"));
    Fixture g;
    QVERIFY(g.connection()->loginOnHost("pbx.example", 5222, false, false, "bob", "pw", &g.requester));
    QCOMPARE(g.fake.from().resource(), QStringLiteral("TALIMORE_MacClient"));
    // Put back here because the hook is shared by the whole process and the tests after this one
    // would otherwise run with the empty address.
    RYPServerConnection::setHardwareAddressProvider([] { return QStringLiteral("02:00:5e:10:00:01"); });
    // An address that cannot be built is not set.
    Fixture h;
    QVERIFY(h.connection()->loginOnHost("pbx.example", 5222, false, false, "bad user", "pw", &h.requester));
    // The blank makes the user name unfit for an address. The login is accepted all the same, and
    // the sender address stays unset instead of half built.
    QVERIFY(!h.fake.from().isValid());
}

void TestProtocol::passwordNeverLogged()
{
    LogCapture log;
    Fixture f;
    RYPServerConnection *c = f.connection();
    // The refused call logs its arguments as well, so both paths are run with the same password.
    QVERIFY(!c->loginOnHost({}, 5222, false, false, "alice", "Pa55-word-xyz", &f.requester));
    QVERIFY(c->loginOnHost("pbx.example", 5222, false, false, "alice", "Pa55-word-xyz", &f.requester));
    f.fake.inject(xmppStreamDidConnectEvent);
    f.fake.inject(xmppStreamDidAuthenticateEvent);
    f.fake.answer(f.fake.lastTag(), true);
    // Shows that the login was logged at all; otherwise the check below would pass on an empty
    // log.
    QVERIFY(log.text().contains(QLatin1String("password given")));
    QVERIFY(!log.text().contains(QLatin1String("Pa55-word-xyz")));
}

void TestProtocol::clientServices()
{
    LogCapture log;
    FakeXMPPConnection fake;
    RecordingDelegate agent;
    RYPServer server(&agent, &fake);
    RYPClient *client = server.createRypClient();
    // Asking twice gives the same object, so receivers registered through one pointer are known to
    // the other.
    QCOMPARE(server.createRypClient(), client);
    // The client is what the transport hands incoming calls to.
    QCOMPARE(fake.clientDelegate(), client);
    // A class that is no service and a service of the server side are ignored, as in container().
    client->addClientClass(&QObject::staticMetaObject);
    client->addClientClass(&RYPServerCall::staticMetaObject);
    client->addClientClass<RYPClientConnection>();
    client->addClientClass<RYPClientCall>();
    client->addClientClass<RYPClientFax>();
    // Sorted by name and not by registration: the connection service was added first and stands
    // last.
    QCOMPARE(client->providedServices(),
        (QStringList {
            "ryp.v21.client.communication.call", "ryp.v21.client.communication.fax", "ryp.v21.client.connection" }));
    // Adding a service also makes it known to the transport under its name, which is how an
    // incoming call finds it.
    for (const QString &name : client->providedServices())
        QVERIFY(fake.clientForKey(name));

    // Keys stand in for the connections of two client processes.
    RYPClientService::setConnectionKeyFunction([](QObject *o) { return o->property("key").toString(); });
    QStringList order;
    Receiver a(QStringLiteral("a"), &order);
    Receiver b(QStringLiteral("b"), &order);
    // Builds the entry for a receiver and marks it with a key that plays the client process. Two
    // entries with the same key belong to the same client, whichever receiver they call.
    auto invocation = [&](Receiver *target, const char *key) {
        auto *inv = new RYPInvocation(target, "receiveNotice", &a);
        inv->setProperty("key", QString::fromLatin1(key));
        return inv;
    };
    RYPInvocation *aCall = invocation(&a, "0x1");
    RYPInvocation *bCall = invocation(&b, "0x2");
    QVERIFY(client->registerInvocation(aCall, CallStateMethod));
    QVERIFY(client->registerInvocation(bCall, CallStateMethod));
    QVERIFY(client->registerInvocation(invocation(&a, "0x1"), ResetMethod));
    // No service takes this name, so the registration is refused rather than kept without effect.
    QVERIFY(!client->registerInvocation(invocation(&a, "0x1"), QStringLiteral("ryp.v21.client.other")));
    QVERIFY(log.text().contains(QLatin1String("invocations ")));

    const QVariantMap state { { KVCallStateIdKey, "c1" }, { KVCallStateStateKey, "RINGING" } };
    // Two parameters arrive, and the receiver gets the record alone.
    QVERIFY(fake.incoming("n1", CallStateMethod, { "ignored", state }));
    // Receivers are called in the order of their registration.
    QCOMPARE(order, (QStringList { "a", "b" }));
    QCOMPARE(a.got, QVariantList { state });
    // A call that reached a receiver is answered with true, under the id of the call.
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(true), QStringLiteral("n1")));

    QVERIFY(fake.incoming("n2", ResetMethod, {}));
    // The reset carries no record; its receivers get true as their argument.
    QCOMPARE(a.got.last(), QVariant(true));
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(true), QStringLiteral("n2")));

    QVERIFY(fake.incoming("n3", FaxStateMethod, { QVariantMap { { KVFaxStateStateKey, "SENT" } } }));
    // The fax service exists, so the call is taken, but nobody has registered for it and the phone
    // system hears false.
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(false), QStringLiteral("n3")));

    // A method the service does not take gets no answer from it.
    const int answered = fake.responses.size();
    // The name belongs to the call service, so the call counts as taken although the service has
    // no such method. Compare "n5", whose service does not exist and which is not taken.
    QVERIFY(fake.incoming("n4", QStringLiteral("ryp.v21.client.communication.call.other"), { state }));
    QCOMPARE(fake.responses.size(), answered);
    QVERIFY(!fake.incoming("n5", QStringLiteral("ryp.v21.client.unknown.thing"), { state }));

    // Removal by a key nobody has changes nothing; by a client's key removes all its entries.
    client->removeInvocationsForConnection(QStringLiteral("0x9"));
    // Cleared before each call so that the list shows the receivers of that call alone.
    order.clear();
    QVERIFY(fake.incoming("n6", CallStateMethod, { state }));
    QCOMPARE(order, (QStringList { "a", "b" }));
    client->removeInvocationsForConnection(QStringLiteral("0x1"));
    order.clear();
    QVERIFY(fake.incoming("n7", CallStateMethod, { state }));
    // Receiver "a" was registered under two names with the key "0x1", and both entries are gone:
    // this call reaches "b" alone, and the reset below reaches nobody.
    QCOMPARE(order, QStringList { "b" });
    QVERIFY(fake.incoming("n8", ResetMethod, {}));
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(false), QStringLiteral("n8")));

    // Removal by target, for one name and for every name; the same receiver twice is called twice.
    QVERIFY(client->registerInvocation(invocation(&b, "0x2"), CallStateMethod));
    order.clear();
    QVERIFY(fake.incoming("n9", CallStateMethod, { state }));
    QCOMPARE(order, (QStringList { "b", "b" }));
    QVERIFY(client->registerInvocation(invocation(&a, "0x1"), CallStateMethod));
    QVERIFY(client->registerInvocation(invocation(&b, "0x2"), FaxStateMethod));
    // Takes out both entries of "b" for this name and leaves its entry for the fax state, which is
    // removed separately below.
    client->removeInvocationForTarget(&b, CallStateMethod);
    order.clear();
    QVERIFY(fake.incoming("n10", CallStateMethod, { state }));
    QCOMPARE(order, QStringList { "a" });
    client->removeInvocationForTarget(&b, QString());
    QVERIFY(fake.incoming("n11", FaxStateMethod, { QVariantMap {} }));
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(false), QStringLiteral("n11")));
    // Without a target the receivers of the name are removed whoever they are. "a" was the one
    // left, so the next call is answered with false.
    client->removeInvocationForTarget(nullptr, CallStateMethod);
    QVERIFY(fake.incoming("n12", CallStateMethod, { state }));
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(false), QStringLiteral("n12")));

    // A receiver that is gone does not stop the others, and counts as registered.
    auto *doomed = new Receiver(QStringLiteral("doomed"), &order);
    // Registered before "a", so the call meets the missing receiver first and has to go on from
    // there.
    QVERIFY(client->registerInvocation(invocation(doomed, "0x3"), CallStateMethod));
    QVERIFY(client->registerInvocation(invocation(&a, "0x1"), CallStateMethod));
    delete doomed;
    order.clear();
    QVERIFY(fake.incoming("n13", CallStateMethod, { state }));
    QCOMPARE(order, QStringList { "a" });
    // One of the two receivers was reached, which is enough for true.
    // notificationReachingNobodyAsweredNo() covers the case where none is.
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(true), QStringLiteral("n13")));
    QVERIFY(log.text().contains(QLatin1String(" Exception: ")));
    // The function is static, so it has to be removed before other tests register invocations
    // without a key property.
    RYPClientService::setConnectionKeyFunction(nullptr);
}

void TestProtocol::malformedNotifications()
{
    LogCapture log;
    FakeXMPPConnection fake;
    RecordingDelegate agent;
    auto server = std::make_unique<RYPServer>(&agent, &fake);
    RYPClient *client = server->createRypClient();
    client->addClientClass<RYPClientCall>();
    QStringList order;
    Receiver a(QStringLiteral("a"), &order);
    // A receiver is registered, so a false answer in this test is due to the record and not to a
    // lack of receivers.
    QVERIFY(client->registerInvocation(new RYPInvocation(&a, "receiveNotice", &a), CallStateMethod));
    // Three ways to lack a record: a text, no parameter at all, and a list. The calls count as
    // taken, and the phone system gets an answer to each.
    QVERIFY(fake.incoming("m1", CallStateMethod, { "a string, not a record" }));
    QVERIFY(fake.incoming("m2", CallStateMethod, {}));
    QVERIFY(fake.incoming("m3", CallStateMethod, { QVariantList { 1, 2 } }));
    QVERIFY(a.got.isEmpty());
    QCOMPARE(fake.responses.size(), 3);
    for (const auto &response : fake.responses)
        QCOMPARE(response.first, QVariant(false));
    QVERIFY(log.text().contains(QLatin1String("malformed ryp.v21.client.communication.call.receiveCallState dropped")));
    // Destroying the container must withdraw its services from the transport. The connection is
    // declared first and still exists, so an entry left behind would point to a deleted service.
    server.reset();
    QVERIFY(!fake.clientForKey(QStringLiteral("ryp.v21.client.communication.call")));
}

// What reaches a client is a call-state record it can use: the record's own fields with the
// right types and sizes; without a usable id and state nothing goes out and the phone system
// hears NO.
void TestProtocol::notificationPayloadsChecked_data()
{
    // Expected results come in three forms: the record unchanged, the record without its unusable
    // fields, or an invalid value for a record that is dropped.
    QTest::addColumn<QVariantMap>("given");
    QTest::addColumn<QVariant>("passed"); // invalid: dropped
    const QDateTime when = QDateTime::currentDateTimeUtc().addMSecs(-QDateTime::currentDateTimeUtc().time().msec());
    const QVariantMap full { { KVCallStateIdKey, "c1" }, { KVCallStateStateKey, "RINGING" },
        { KVCallStateTimestampKey, when }, { KVCallStateCallerNumberKey, "+4930123" },
        { KVCallStateCallerNameKey, "Alice" }, { KVCallStateCalledNumberKey, "+4930555" },
        { KVCallStateCalledNameKey, "" } };
    // The two required fields. Rows about optional fields expect exactly this record back, as the
    // bad field is taken out and the rest passed on.
    const QVariantMap minimal { { KVCallStateIdKey, "c1" }, { KVCallStateStateKey, "RINGING" } };
    // Copies the minimal record and sets one field. Setting the id replaces the good one, which is
    // how the rows with an empty or huge id are made.
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap m = minimal;
        m.insert(key, value);
        return m;
    };
    QVariantList longList;
    for (int i = 0; i < 200000; ++i)
        longList.append(i);
    // One character beyond the limit, so the row tests the boundary itself and follows the
    // constant if it changes.
    const QString huge(RYPClientService::MaxRecordTextLength + 1, QLatin1Char('x'));
    // The called name is empty here and still passes: empty text is acceptable in an optional
    // field, but not in the id.
    QTest::newRow("complete record") << full << QVariant(full);
    QTest::newRow("id a number") << QVariantMap { { KVCallStateIdKey, 42 }, { KVCallStateStateKey, "RINGING" } }
                                 << QVariant();
    QTest::newRow("state missing") << QVariantMap { { KVCallStateIdKey, "c1" } } << QVariant();
    QTest::newRow("empty id") << with(KVCallStateIdKey, QString("")) << QVariant();
    QTest::newRow("huge id") << with(KVCallStateIdKey, huge) << QVariant();
    // A wrong type in an optional field costs that field alone. The same mistake in the id, in the
    // row with the number 42, costs the whole record.
    QTest::newRow("name a record") << with(KVCallStateCallerNameKey, QVariantMap {}) << QVariant(minimal);
    QTest::newRow("number an integer") << with(KVCallStateCallerNumberKey, 4930123) << QVariant(minimal);
    QTest::newRow("huge name") << with(KVCallStateCalledNameKey, huge) << QVariant(minimal);
    QTest::newRow("timestamp as text") << with(KVCallStateTimestampKey, "yesterday") << QVariant(minimal);
    // Unknown fields are removed whatever they hold, so the 200000 entries do not travel on to the
    // client processes.
    QTest::newRow("unknown key with a long list") << with(QStringLiteral("junk"), longList) << QVariant(minimal);
}

void TestProtocol::notificationPayloadsChecked()
{
    QFETCH(QVariantMap, given);
    QFETCH(QVariant, passed);
    LogCapture log;
    FakeXMPPConnection fake;
    RecordingDelegate agent;
    RYPServer server(&agent, &fake);
    RYPClient *client = server.createRypClient();
    client->addClientClass<RYPClientCall>();
    QStringList order;
    Receiver a(QStringLiteral("a"), &order);
    QVERIFY(client->registerInvocation(new RYPInvocation(&a, "receiveNotice", &a), CallStateMethod));
    // Taken in any case, since the service exists; whether the record was good shows in the
    // response below.
    QVERIFY(fake.incoming("p1", CallStateMethod, { given }));
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(passed.isValid()), QStringLiteral("p1")));
    // Compares the whole list, so a record delivered twice would fail as well as one with a field
    // too many.
    QCOMPARE(a.got, passed.isValid() ? QVariantList { passed } : QVariantList {});
}

// Receivers registered, but none could be reached: NO, so the phone system knows.
void TestProtocol::notificationReachingNobodyAnsweredNo()
{
    LogCapture log;
    FakeXMPPConnection fake;
    RecordingDelegate agent;
    RYPServer server(&agent, &fake);
    RYPClient *client = server.createRypClient();
    client->addClientClass<RYPClientCall>();
    QStringList order;
    auto *gone = new Receiver(QStringLiteral("gone"), &order);
    // Outlives the receiver, so the invocation stays registered after its target is deleted. That
    // is what separates this case from having no receivers.
    QObject owner;
    QVERIFY(client->registerInvocation(new RYPInvocation(gone, "receiveNotice", &owner), CallStateMethod));
    delete gone;
    QVERIFY(fake.incoming(
        "q1", CallStateMethod, { QVariantMap { { KVCallStateIdKey, "c1" }, { KVCallStateStateKey, "HANGUP" } } }));
    // False although a receiver is registered: the answer depends on whether one was reached, not
    // on the number of entries.
    QCOMPARE(fake.responses.last(), qMakePair(QVariant(false), QStringLiteral("q1")));
    QVERIFY(log.text().contains(QLatin1String("reached none of 1 receivers")));
}

void TestProtocol::digestStream_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("block");
    QTest::addColumn<QList<int>>("reads");
    // 10000 bytes in blocks of 4000 give 4000, 4000 and 2000. The short read marks the end of the
    // file.
    QTest::newRow("two and a half blocks") << 10000 << 4000 << QList<int> { 4000, 4000, 2000 };
    // When the size is a multiple of the block, the last full read cannot know that the file is
    // finished. A further read that delivers 0 bytes is needed to complete the file's digest.
    QTest::newRow("exactly two blocks") << 8000 << 4000 << QList<int> { 4000, 4000, 0 };
    QTest::newRow("empty file") << 0 << 4000 << QList<int> { 0 };
    QTest::newRow("one byte") << 1 << 4000 << QList<int> { 1 };
}

void TestProtocol::digestStream()
{
    QFETCH(int, size);
    QFETCH(int, block);
    QFETCH(QList<int>, reads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fax.pdf"));
    QByteArray content(size, Qt::Uninitialized);
    // A pattern that drifts, so that the blocks differ and a block read twice or out of order
    // changes the result. Example: byte 13 is 13 * 7 + 1 = 92, and byte 37 is 259 + 2 = 261, cut
    // to 5.
    for (int i = 0; i < size; ++i)
        content[i] = char((i * 7 + i / 13) & 0xff);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what is buffered; the stream opens the file by its path and would
    // otherwise find it incomplete.
    file.close();

    for (const QString &type : { KVDigestTypeSHA, KVDigestTypeMD5 }) {
        const auto algorithm = type == KVDigestTypeMD5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1;
        auto stream = KVDigestStream::initWithFileAtPath(path, type);
        QVERIFY(stream);
        QVERIFY(stream->open());
        // Filled beforehand to show that read() replaces the content and does not append to it.
        QByteArray buffer("left over from before");
        QByteArray digest;
        QByteArray joined;
        for (int i = 0; i < reads.size(); ++i) {
            // Checked before each read, the last one included: the digest of the file must not be
            // available until its end has been seen.
            QVERIFY(stream->fileDigest().isEmpty());
            QCOMPARE(stream->read(buffer, block, digest), qint64(reads.at(i)));
            QCOMPARE(buffer.size(), reads.at(i));
            // The digest belongs to this block alone. For a read of 0 bytes it is the digest of
            // empty data, not an empty array.
            QCOMPARE(digest, QCryptographicHash::hash(buffer, algorithm));
            joined += buffer;
        }
        QCOMPARE(joined, content);
        // Built up over the reads, and equal to hashing the content in one go.
        QCOMPARE(stream->fileDigest(), QCryptographicHash::hash(content, algorithm));
        stream->close();
        // Closing also clears the digest, so fetch it before.
        QVERIFY(stream->fileDigest().isEmpty());
    }
}

void TestProtocol::digestStreamTypesAndFailures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    QCOMPARE(KVDigestStream::initWithFileAtPath(path, QStringLiteral("MD5"))->algorithm(), QCryptographicHash::Md5);
    QCOMPARE(KVDigestStream::initWithFileAtPath(path, QStringLiteral("SHA"))->algorithm(), QCryptographicHash::Sha1);
    // The name must match exactly; an unknown type falls back to SHA-1 instead of failing.
    QCOMPARE(KVDigestStream::initWithFileAtPath(path, QStringLiteral("md-5"))->algorithm(), QCryptographicHash::Sha1);
    // A file that does not exist, or no path at all, gives no stream, so callers have to check the
    // pointer before open().
    QVERIFY(!KVDigestStream::initWithFileAtPath(dir.filePath(QStringLiteral("missing")), QStringLiteral("SHA")));
    QVERIFY(!KVDigestStream::initWithFileAtPath(QString(), QStringLiteral("SHA")));
    // Not opened: reads deliver nothing.
    auto stream = KVDigestStream::initWithFileAtPath(path, QStringLiteral("SHA"));
    QByteArray buffer;
    QByteArray digest;
    // The file has three bytes, but without open() the read delivers none and reports 0 rather
    // than an error.
    QCOMPARE(stream->read(buffer, 10, digest), qint64(0));
    QVERIFY(buffer.isEmpty());
}

// Runs without a GUI. The generated moc file has to be included below because the classes with
// Q_OBJECT are defined in this source file and not in a header.
ORVANTI_TEST_GUILESS_MAIN(test_protocol, TestProtocol)
#include "tst_protocol.moc"
