// The simulator's model and request handling without a transport: configuration, list
// queries, redirect checks, parameter checking and injected failures.
#include "RYPVocabulary.h"
#include "SimConfig.h"
#include "SimControlServer.h"
#include "SimHttpServer.h"
#include "SimMedia.h"
#include "SimModel.h"
#include "SimService.h"
#include "TestCase.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Many expectations below rest on this text: alice owns +4930100, +4930101 and phone P1, bob owns
// +4930200 and has no phone listed. The delays of 5 ms let the call and fax flows run through
// quickly.
const QByteArray kModelConfig = "[sim]\nseed = 5\nhistory-months = 3\nstep-ms = 5\nconnected-ms = 5\nfax-step-ms = 5\n"
                                "[user alice]\npassword = a\nnumbers = +4930100, +4930101\nphones = P1\n"
                                "[user bob]\npassword = b\nnumbers = +4930200\n";

const QString kJid = QStringLiteral("alice@localhost/TALIMORE_MacClient");

// Returns a fresh copy for each use, so a test can alter its own, as historyIsDeterministic does
// with the seed. A parse failure aborts the whole run, because no later result would mean
// anything.
SimConfig config()
{
    SimConfig c;
    QString error;
    if (!SimConfig::parse(kModelConfig, &c, &error))
        qFatal("bad test configuration: %s", qPrintable(error));
    return c;
}

QDateTime utc(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }

} // namespace

// Requests go straight into SimService::handle with a user name, a full JID, a method and its
// parameters, so no server or socket is involved. Each test that needs a model builds its own,
// which keeps logins, deletions and injected failures from reaching the next test or data row.
class TestSimModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void configParsing_data();
    void configParsing();
    void historyIsDeterministic();
    void query_data();
    void query();
    void badRequests_data();
    void badRequests();
    void loginGatesRequests();
    void usersCannotReachEachOthersEntries();
    void injectedFailures();
    void redirectChangesAreAllOrNothing();
    void callFlows_data();
    void callFlows();
    void faxOutcomes_data();
    void faxOutcomes();
    void resetEndsLogins();
    void controlCommands_data();
    void controlCommands();
    void media();
};

void TestSimModel::configParsing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: parses
    QTest::newRow("full") << kModelConfig << QString();
    // A comment may also follow a section header on the same line, and an account needs no more
    // than a password and one number.
    QTest::newRow("comments and blanks") << QByteArray("# c\n\n[user x] # c\npassword = p\nnumbers = 1\n") << QString();
    QTest::newRow("unknown key") << QByteArray("[sim]\nsead = 1\n") << QStringLiteral("line 2");
    QTest::newRow("bad number") << QByteArray("[sim]\nstep-ms = fast\n") << QStringLiteral("line 2");
    QTest::newRow("unknown section") << QByteArray("[users]\n") << QStringLiteral("line 1");
    QTest::newRow("key before section") << QByteArray("seed = 1\n") << QStringLiteral("line 1");
    QTest::newRow("jid-unsafe user") << QByteArray("[user a@b]\n") << QStringLiteral("bad user name");
    // The first section is complete, so the second header for the same user is what must be
    // reported, ahead of the password and number that it lacks.
    QTest::newRow("repeated user") << QByteArray("[user a]\npassword=p\nnumbers=1\n[user a]\n")
                                   << QStringLiteral("repeated");
    QTest::newRow("no password") << QByteArray("[user a]\nnumbers = 1\n") << QStringLiteral("no password");
    QTest::newRow("no number") << QByteArray("[user a]\npassword = p\n") << QStringLiteral("no number");
}

void TestSimModel::configParsing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    SimConfig c;
    QString got;
    // The return value must agree with the error column in both directions: a good text that is
    // refused fails here just as a bad one that is accepted.
    QCOMPARE(SimConfig::parse(text, &c, &got), error.isEmpty());
    if (error.isEmpty()) {
        QVERIFY(!c.accounts.isEmpty());
    } else {
        // On a mismatch the message actually received is printed, since the fragment alone would
        // not show what the parser said.
        QVERIFY2(got.contains(error), qPrintable(got));
    }
}

// Pins the generated history to the seed. Other tests pick entries out of this history, so it has
// to be there and be plausible as well as repeatable.
void TestSimModel::historyIsDeterministic()
{
    const QDateTime now = utc(2026, 3, 3, 15);
    // The second model starts one minute later, at 15:01 instead of 15:00. Equal lists show that
    // the history does not shift with such a small difference in the start time.
    SimModel a(config(), now), b(config(), now.addSecs(60));
    QCOMPARE(a.user(QStringLiteral("alice"))->callList, b.user(QStringLiteral("alice"))->callList);
    QCOMPARE(a.user(QStringLiteral("bob"))->faxes, b.user(QStringLiteral("bob"))->faxes);

    SimConfig other = config();
    // Only the seed differs from model a (6 instead of 5), so a different call list can come from
    // nothing else.
    other.seed = 6;
    SimModel c(other, now);
    QVERIFY(c.user(QStringLiteral("alice"))->callList != a.user(QStringLiteral("alice"))->callList);

    // Months of history, nothing in the future, voicemails linked from missed calls.
    const SimUser *alice = a.user(QStringLiteral("alice"));
    // A lower bound rather than an exact count, so that the generator may change in detail while
    // still giving enough entries to page through.
    QVERIFY(alice->callList.size() > 200);
    QVERIFY(!alice->voicemails.isEmpty() && !alice->faxes.isEmpty());
    // Three months are configured, so the first entry must lie before 3 January 2026, 15:00, two
    // months before now. This also requires the list to begin with old entries.
    QVERIFY(alice->callList.first().value(KVCallListEntryStartTimeKey).toDateTime() < now.addMonths(-2));
    for (const QVariantMap &call : alice->callList) {
        QVERIFY(call.value(KVCallListEntryStartTimeKey).toDateTime() <= now);
        // Most checks on a call do not depend on a voicemail. Only when an id is present must the
        // result be the missed one.
        const QString vm = call.value(KVCallListEntryVoicemailIdKey).toString();
        if (!vm.isEmpty())
            QCOMPARE(call.value(KVCallListEntryResultKey).toString(), KVCallListEntryResultMissed);
    }
}

// Each row is one query over the same five records. An empty id list does not by itself mean
// refusal: "past the end" expects success with an empty page, and the error column tells the two
// apart.
void TestSimModel::query_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("orderProperty");
    QTest::addColumn<QString>("orderDirection");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QStringList>("ids"); // empty with error: refused
    QTest::addColumn<QString>("error");
    const QString asc = KVCallListEntryOrderAscending, desc = KVCallListEntryOrderDescending;
    // Records c1..c5 at hours 1..5, c3 and c5 inbound; the window is hours 2..5 inclusive.
    QTest::newRow("window, default order") << ""
                                           << ""
                                           << "" << 0ll << 100ll << QStringList { "c2", "c3", "c4", "c5" } << "";
    QTest::newRow("descending page 1") << ""
                                       << "startTime" << desc << 0ll << 2ll << QStringList { "c5", "c4" } << "";
    // Without paging the descending order is c5, c4, c3, c2. Skipping two and taking two leaves c3
    // and c2, so this page neither repeats nor loses a record of page 1.
    QTest::newRow("descending page 2") << ""
                                       << "startTime" << desc << 2ll << 2ll << QStringList { "c3", "c2" } << "";
    // Offset 9 lies beyond the four matches. That is a normal end of paging and must not be
    // reported as an error.
    QTest::newRow("past the end") << ""
                                  << "" << asc << 9ll << 2ll << QStringList {} << "";
    // The offset and limit apply to what is left after the restriction, here c3 and c5. The record
    // c1 has an odd number but is outbound, and it lies outside the window too.
    QTest::newRow("restricted") << "INBOUND"
                                << "" << asc << 0ll << 100ll << QStringList { "c3", "c5" } << "";
    // c4 and c5 last 60, c2 and c3 last 10. Within each pair the id decides, and it runs in the
    // requested direction, so descending gives c5 before c4 and c3 before c2.
    QTest::newRow("by duration, ties by id the same way")
        << ""
        << "duration" << desc << 0ll << 100ll << QStringList { "c5", "c4", "c3", "c2" } << "";
    QTest::newRow("unknown property") << ""
                                      << "colour" << asc << 0ll << 1ll << QStringList {} << "order property";
    QTest::newRow("unknown direction") << ""
                                       << ""
                                       << "UP" << 0ll << 1ll << QStringList {} << "order direction";
    QTest::newRow("negative offset") << ""
                                     << "" << asc << -1ll << 1ll << QStringList {} << "negative";
}

// Calls the static query function with hand-made records, so the expected pages do not depend on
// generated history.
void TestSimModel::query()
{
    QFETCH(QString, direction);
    QFETCH(QString, orderProperty);
    QFETCH(QString, orderDirection);
    QFETCH(qint64, offset);
    QFETCH(qint64, limit);
    QFETCH(QStringList, ids);
    QFETCH(QString, error);
    QList<QVariantMap> records;
    for (int i = 1; i <= 5; ++i) {
        // The condition i % 2 && i > 1 makes c3 and c5 inbound and leaves c1, c2 and c4 outbound.
        // Durations are 10 for c1 to c3 and 60 for c4 and c5, which creates the ties that the
        // duration row needs.
        records << QVariantMap { { KVCallListEntryIdKey, QStringLiteral("c%1").arg(i) },
            { KVCallListEntryStartTimeKey, utc(2026, 1, 1, i) }, { KVCallListEntryDurationKey, i >= 4 ? 60 : 10 },
            { KVCallListEntryDirectionKey,
                i % 2 && i > 1 ? KVCallListEntryDirectionInbound : KVCallListEntryDirectionOutbound } };
    }
    QVariantList page;
    QString got;
    // The later bound comes first: hour 5, then hour 2. Swapping them would turn the window round.
    // Both ends count as inside, which is why c2 and c5 appear in the results.
    const bool ok = SimModel::query(records, SimModel::callListKeys(), KVCallListEntryStartTimeKey, utc(2026, 1, 1, 5),
        utc(2026, 1, 1, 2), { { KVCallListEntryDirectionKey, direction } }, orderProperty, orderDirection, offset,
        limit, &page, &got);
    QCOMPARE(ok, error.isEmpty());
    // Every string contains the empty string, so this line checks something only in rows that
    // expect an error.
    QVERIFY2(got.contains(error), qPrintable(got));
    QStringList pageIds;
    for (const QVariant &r : page)
        pageIds << r.toMap().value(KVCallListEntryIdKey).toString();
    // Refused queries are compared as well, so a failed query must leave the page empty.
    QCOMPARE(pageIds, ids);
}

// The rows separate three kinds of refusal. A wrong number or type of parameters is BadParameters,
// a value of the right type that cannot be accepted is InvalidValue, and an id or slot that the
// user does not have is UnknownEntry. Each row aims to be wrong in a single respect, so that the
// fault code points to one check.
void TestSimModel::badRequests_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<qint64>("fault");
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QString e = QStringLiteral("");
    // Builds the eight parameters of a list request, later date first and one day apart. Only the
    // parts that rows vary are arguments; the limit stays at 10.
    auto list = [&](const QString &dir, const QString &order, qint64 offset) {
        return QVariantList { t, t.addDays(-1), dir, e, order, e, offset, 10 };
    };
    QTest::newRow("unknown method") << "ryp.v21.server.nothing" << QVariantList {} << qint64(SimService::UnknownMethod);
    QTest::newRow("missing parameter") << "ryp.v21.server.communication.call.getCallState" << QVariantList {}
                                       << qint64(SimService::BadParameters);
    QTest::newRow("extra parameter") << "ryp.v21.server.communication.call.getPhoneIds" << QVariantList { e }
                                     << qint64(SimService::BadParameters);
    // The number 7 must not be converted to the text "7" on the way in. Types are matched
    // strictly, and the next row demands the same for a nil value.
    QTest::newRow("integer for string") << "ryp.v21.server.communication.call.getCallState" << QVariantList { 7 }
                                        << qint64(SimService::BadParameters);
    QTest::newRow("nil for string") << "ryp.v21.server.communication.call.hangupCall" << QVariantList { QVariant() }
                                    << qint64(SimService::BadParameters);
    // The count of eight is right here, so the refusal must come from the empty strings standing
    // where dates belong.
    QTest::newRow("string for date") << "ryp.v21.server.communication.callList.getCallList"
                                     << QVariantList { e, e, e, e, e, e, 0, 10 } << qint64(SimService::BadParameters);
    // mid(1) drops the first date from a valid list of eight and leaves seven.
    QTest::newRow("seven list parameters") << "ryp.v21.server.communication.callList.getCallList"
                                           << list(e, e, 0).mid(1) << qint64(SimService::BadParameters);
    QTest::newRow("unknown direction") << "ryp.v21.server.communication.callList.getCallList"
                                       << list(QStringLiteral("SIDEWAYS"), e, 0) << qint64(SimService::InvalidValue);
    QTest::newRow("unknown order property") << "ryp.v21.server.communication.callList.getCallList"
                                            << list(e, QStringLiteral("x"), 0) << qint64(SimService::InvalidValue);
    QTest::newRow("negative offset") << "ryp.v21.server.communication.callList.getCallList" << list(e, e, -5)
                                     << qint64(SimService::InvalidValue);
    QTest::newRow("unknown phone") << "ryp.v21.server.communication.call.placeCallWithPhone"
                                   << QVariantList { QStringLiteral("+4930"), QStringLiteral("P9"), e }
                                   << qint64(SimService::UnknownEntry);
    // The calling number belongs to alice, which leaves the number to be dialled as the only thing
    // to object to.
    QTest::newRow("undialable number") << "ryp.v21.server.communication.call.placeCallWithNumber"
                                       << QVariantList { QStringLiteral("; rm -rf"), QStringLiteral("+4930100"), e }
                                       << qint64(SimService::InvalidValue);
    // A client may choose its own call id, as callFlows does with "my-call", but its length is
    // limited; 200 characters is over the limit.
    QTest::newRow("call id too long") << "ryp.v21.server.communication.call.placeCallWithPhone"
                                      << QVariantList { QStringLiteral("+4930"), e, QString(200, QLatin1Char('x')) }
                                      << qint64(SimService::InvalidValue);
    QTest::newRow("unknown entry") << "ryp.v21.server.communication.callList.deleteCallListEntry"
                                   << QVariantList { QStringLiteral("C9999999") } << qint64(SimService::UnknownEntry);
    QTest::newRow("unknown folder") << "ryp.v21.server.communication.faxList.getFaxList"
                                    << QVariantList { t, t, QStringLiteral("TRASH"), e, e, 0, 1 }
                                    << qint64(SimService::InvalidValue);
    QTest::newRow("unknown digest") << "ryp.v21.server.filetransfer.initializeTransfer"
                                    << QVariantList { e, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                           QStringLiteral("10"), QStringLiteral("SHA256") }
                                    << qint64(SimService::InvalidValue);
    // The size travels as text, so "ten" passes the type check and fails later, when its value is
    // read. That makes it InvalidValue and not BadParameters.
    QTest::newRow("size not a number") << "ryp.v21.server.filetransfer.initializeTransfer"
                                       << QVariantList { e, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                              QStringLiteral("ten"), QStringLiteral("SHA") }
                                       << qint64(SimService::InvalidValue);
    // File name, size and digest name are acceptable, so the request fails on the fax id, which no
    // earlier sendFax has created.
    QTest::newRow("transfer for no fax") << "ryp.v21.server.filetransfer.initializeTransfer"
                                         << QVariantList { QStringLiteral("nofax"), QStringLiteral("a.pdf"),
                                                QStringLiteral("application/pdf"), QStringLiteral("1"),
                                                QStringLiteral("SHA") }
                                         << qint64(SimService::UnknownEntry);
    QTest::newRow("block for no slot") << "ryp.v21.server.filetransfer.sendBlock"
                                       << QVariantList { QStringLiteral("S1"), 0, QByteArray("x"), QByteArray() }
                                       << qint64(SimService::UnknownEntry);
    // The rule is for alice's own number, but the mailbox named as its destination carries bob's
    // name. A destination outside the user's own mailboxes counts as a bad value, not as a missing
    // entry.
    QTest::newRow("redirect to unknown mailbox")
        << "ryp.v21.server.communication.redirect.setRedirectSetting"
        << QVariantList { QVariantMap { { KVRedirectSettingTypeKey, KVRedirectSettingTypeBusy },
               { KVRedirectSettingCalledNumberKey, QStringLiteral("+4930100") },
               { KVRedirectSettingIsEnabledKey, true },
               { KVRedirectSettingDestinationTypeKey, KVRedirectSettingDestinationTypeVoicemail },
               { KVRedirectSettingDestinationKey, QStringLiteral("MB-bob-1") } } }
        << qint64(SimService::InvalidValue);
    // +4930200 is bob's number in kModelConfig, while the request comes from alice.
    QTest::newRow("redirect of another number")
        << "ryp.v21.server.communication.redirect.setRedirectSetting"
        << QVariantList { QVariantMap { { KVRedirectSettingTypeKey, KVRedirectSettingTypeBusy },
               { KVRedirectSettingCalledNumberKey, QStringLiteral("+4930200") } } }
        << qint64(SimService::InvalidValue);
    // The parameter itself is a map, as it should be, so a field of the wrong type inside it gives
    // InvalidValue. BadParameters is kept for the outer parameter list.
    QTest::newRow("redirect flag as text")
        << "ryp.v21.server.communication.redirect.setRedirectSetting"
        << QVariantList { QVariantMap { { KVRedirectSettingTypeKey, KVRedirectSettingTypeAlways },
               { KVRedirectSettingCalledNumberKey, QStringLiteral("+4930100") },
               { KVRedirectSettingIsEnabledKey, QStringLiteral("yes") } } }
        << qint64(SimService::InvalidValue);
    QTest::newRow("timeout out of range")
        << "ryp.v21.server.communication.redirect.setRedirectSetting"
        << QVariantList { QVariantMap { { KVRedirectSettingTypeKey, KVRedirectSettingTypeTimeout },
               { KVRedirectSettingCalledNumberKey, QStringLiteral("+4930100") },
               { KVRedirectSettingTimeoutKey, 100000 } } }
        << qint64(SimService::InvalidValue);
}

// Runs one faulty request against a new service and expects a fault reply with the code from the
// row.
void TestSimModel::badRequests()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, params);
    QFETCH(qint64, fault);
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimHttpServer http;
    SimService service(config(), &model, &http);
    const QString alice = QStringLiteral("alice");
    // The login has to come first. Without it a request would be refused as NotLoggedIn and the
    // check under test might not be reached.
    QVERIFY(service.handle(alice, kJid, QStringLiteral("ryp.v21.server.connection.login"), {}, false).value.toBool());
    // The last argument tells handle whether the request had a parameter list at all. An empty
    // list is passed as none, which is how "missing parameter" is sent.
    const SimService::Reply reply = service.handle(alice, kJid, method, params, !params.isEmpty());
    QCOMPARE(reply.kind, SimService::Reply::Fault);
    QCOMPARE(reply.faultCode, fault);
    // The code is what clients act on, but a fault must also carry a readable text.
    QVERIFY(!reply.faultString.isEmpty());
}

// Follows one resource from before its login, through it, to the loss of the connection. The same
// harmless request is repeated at each stage, so a change in the reply can only come from the
// login state.
void TestSimModel::loginGatesRequests()
{
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimService service(config(), &model, nullptr);
    const QString alice = QStringLiteral("alice");
    const QString phones = QStringLiteral("ryp.v21.server.communication.call.getPhoneIds");
    QCOMPARE(service.handle(alice, kJid, phones, {}, false).faultCode, qint64(SimService::NotLoggedIn));
    // The probe is answered even without a login. Its value false reports that state, so a client
    // can ask without receiving a fault.
    QCOMPARE(service.handle(alice, kJid, QStringLiteral("ryp.v21.server.connection.probe"), {}, false).value,
        QVariant(false));
    service.handle(alice, kJid, QStringLiteral("ryp.v21.server.connection.login"), {}, false);
    // This proves that the refusal above was due to the missing login and not to the request
    // itself. P1 is the one phone in alice's configuration.
    QCOMPARE(service.handle(alice, kJid, phones, {}, false).value, QVariant(QStringList { QStringLiteral("P1") }));
    // Another resource of the same user has its own login.
    QCOMPARE(
        service.handle(alice, kJid + QLatin1Char('2'), phones, {}, false).faultCode, qint64(SimService::NotLoggedIn));
    // Losing the connection has to clear the login. Otherwise a later connection under the same
    // JID would be let in without logging in again.
    service.resourceGone(kJid);
    QCOMPARE(service.handle(alice, kJid, phones, {}, false).faultCode, qint64(SimService::NotLoggedIn));
    // A user without an account gets an IQ error, not a fault.
    QCOMPARE(service.handle(QStringLiteral("mallory"), QStringLiteral("mallory@localhost/x"), phones, {}, false).kind,
        SimService::Reply::Error);
}

// Bob is properly logged in and sends a well-formed request with an id that really exists, so
// ownership is the only ground left for refusing it.
void TestSimModel::usersCannotReachEachOthersEntries()
{
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimService service(config(), &model, nullptr);
    const QString bobJid = QStringLiteral("bob@localhost/r");
    service.handle(QStringLiteral("bob"), bobJid, QStringLiteral("ryp.v21.server.connection.login"), {}, false);
    // The id is read from the model directly, since bob has no request that would show it to him
    // in this test.
    const QString aliceEntry
        = model.user(QStringLiteral("alice"))->callList.first().value(KVCallListEntryIdKey).toString();
    const int before = model.user(QStringLiteral("alice"))->callList.size();
    const SimService::Reply reply = service.handle(QStringLiteral("bob"), bobJid,
        QStringLiteral("ryp.v21.server.communication.callList.deleteCallListEntry"), { aliceEntry }, true);
    // The code is the same as for an id that does not exist at all, as in the "unknown entry" row,
    // so the reply does not reveal that someone else has the entry.
    QCOMPARE(reply.faultCode, qint64(SimService::UnknownEntry));
    // A refusal alone would not show that nothing happened; the unchanged size shows that the
    // entry was not removed before the fault was sent.
    QCOMPARE(model.user(QStringLiteral("alice"))->callList.size(), before);
}

// Arms a failure for a method and checks that exactly one request takes it. No login is made,
// because the probe used here replies with a value without one.
void TestSimModel::injectedFailures()
{
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimService service(config(), &model, nullptr);
    const QString alice = QStringLiteral("alice");
    const QString probe = QStringLiteral("ryp.v21.server.connection.probe");
    QString error;
    // Arming is refused for a method the simulator does not have, and on the next line for a kind
    // it does not know. A misspelt test script therefore fails at once instead of waiting for a
    // failure that would not come.
    QVERIFY(!service.failNext(QStringLiteral("ryp.v21.server.nothing"), QStringLiteral("fault"), &error));
    QVERIFY(!service.failNext(probe, QStringLiteral("explode"), &error));
    // Pairs each name accepted by failNext with the kind of reply it must produce. Silence stands
    // for sending nothing, which lets a client's time-out be tried.
    const QList<QPair<QString, SimService::Reply::Kind>> kinds
        = { { QStringLiteral("fault"), SimService::Reply::Fault },
              { QStringLiteral("error"), SimService::Reply::Error },
              { QStringLiteral("silence"), SimService::Reply::Silence } };
    for (const auto &kind : kinds) {
        QVERIFY(service.failNext(probe, kind.first, &error));
        QCOMPARE(service.handle(alice, kJid, probe, {}, false).kind, kind.second);
        // Only the next request fails.
        QCOMPARE(service.handle(alice, kJid, probe, {}, false).kind, SimService::Reply::Value);
    }
}

// Sends a valid and an invalid rule in one request, expects neither to be stored, then sends the
// valid one alone. The second step shows that the first failed because of the bad rule.
void TestSimModel::redirectChangesAreAllOrNothing()
{
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimService service(config(), &model, nullptr);
    const QString alice = QStringLiteral("alice");
    service.handle(alice, kJid, QStringLiteral("ryp.v21.server.connection.login"), {}, false);
    // This is a copy, so later changes in the model do not alter what the comparison uses.
    const QList<QVariantMap> before = model.user(alice)->redirects;
    const QVariantMap good { { KVRedirectSettingTypeKey, KVRedirectSettingTypeAlways },
        { KVRedirectSettingCalledNumberKey, QStringLiteral("+4930100") }, { KVRedirectSettingIsEnabledKey, true },
        { KVRedirectSettingDestinationTypeKey, KVRedirectSettingDestinationTypePhonenumber },
        { KVRedirectSettingDestinationKey, QStringLiteral("+49 30 555") } };
    // The valid rule stands first in the request. An implementation that stored rules while still
    // checking them would have applied it by the time this one is refused, and the comparison with
    // before would show it.
    QVariantMap bad = good;
    bad.insert(KVRedirectSettingDestinationKey, QStringLiteral("$(reboot)"));
    const QString set = QStringLiteral("ryp.v21.server.communication.redirect.setRedirectSettings");
    // The inner QVariant makes the list of rules a single parameter. Without that wrapping the two
    // rules could be taken for two parameters.
    QCOMPARE(service.handle(alice, kJid, set, { QVariant(QVariantList { good, bad }) }, true).faultCode,
        qint64(SimService::InvalidValue));
    QCOMPARE(model.user(alice)->redirects, before);
    QCOMPARE(service.handle(alice, kJid, set, { QVariant(QVariantList { good }) }, true).value, QVariant(true));

    // The first parameter limits the answer to rules of the type ALWAYS; the two empty strings set
    // no further limits. The change is read back through a request, as a client would see it.
    const SimService::Reply got
        = service.handle(alice, kJid, QStringLiteral("ryp.v21.server.communication.redirect.getRedirectSettings"),
            { KVRedirectSettingTypeAlways, QStringLiteral(""), QStringLiteral("") }, true);
    const QVariantList rules = got.value.toList();
    QCOMPARE(rules.size(), 2); // one ALWAYS rule per number
    // The changed rule belongs to +4930100, the first of alice's two numbers, and is expected
    // first in the answer.
    const QVariantMap changed = rules.first().toMap();
    QCOMPARE(changed.value(KVRedirectSettingIsEnabledKey), QVariant(true));
    // The destination comes back exactly as it was sent, spaces included, so accepting a number
    // does not rewrite it.
    QCOMPARE(changed.value(KVRedirectSettingDestinationKey).toString(), QStringLiteral("+49 30 555"));
    // The rule sent above had no mailboxes in it. The server must supply them itself, and storing
    // a client's rule must not wipe them out.
    QCOMPARE(changed.value(KVRedirectSettingMailboxesKey).toList().size(), 2);
}

namespace {

// Logs kJid in, announces the client services and records the states sent to it.
struct Session {
    // The order of these two members matters: service receives the address of model, so model has
    // to be constructed before it and destroyed after it.
    SimModel model { config(), QDateTime::currentDateTimeUtc() };
    SimService service { config(), &model, nullptr };
    QList<QVariantMap> sent; // last parameter of every notification, in order
    QStringList methods;
    SimService::Reply provided;

    Session()
    {
        // A lambda connected without a context object runs directly inside the emit. Whatever a
        // request sends before it returns is therefore already recorded when call() returns. The
        // connection has to be in place before the login below, so that nothing sent during the
        // setup is lost.
        QObject::connect(&service, &SimService::notify,
            [this](const QString &jid, const QString &method, const QVariantList &params) {
                // Other resources of the same user may be logged in too, as in resetEndsLogins.
                // Their notifications are left out, so the recorded lists describe kJid alone.
                if (jid == kJid) {
                    // methods and sent grow together, so the same index in both belongs to the
                    // same notification.
                    methods << method;
                    // last() needs at least one parameter. If the last one is not a map, an empty
                    // map is stored, which states() then passes over.
                    sent << params.last().toMap();
                }
            });
        call(QStringLiteral("ryp.v21.server.connection.login"));
        // Announces which client services this resource offers, after the login and before any
        // call or fax starts. The reply is kept because a constructor cannot use QVERIFY usefully;
        // callFlows checks it.
        provided = call(QStringLiteral("ryp.v21.server.connection.setProvidedServices"),
            { QVariant(QVariantList { QStringLiteral("ryp.v21.client.connection"),
                QStringLiteral("ryp.v21.client.communication.call"),
                QStringLiteral("ryp.v21.client.communication.fax") }) });
    }
    // Sends a request as alice from kJid. An empty parameter list counts as none, so a method that
    // takes an empty list as its list cannot be tested through this.
    SimService::Reply call(const QString &method, const QVariantList &params = {})
    {
        return service.handle(QStringLiteral("alice"), kJid, method, params, !params.isEmpty());
    }
    // Picks the states of one call or fax by its id, in order of arrival. Repeated states are
    // kept, so a state that is sent twice makes an exact comparison fail.
    QStringList states(const QString &id) const
    {
        QStringList out;
        for (const QVariantMap &r : sent) {
            if (r.value(QStringLiteral("id")).toString() == id)
                out << r.value(QStringLiteral("state")).toString();
        }
        return out;
    }
    // HANGUP is the last state of each call flow below, so this can serve as the condition to wait
    // for.
    bool ended(const QString &id) const { return states(id).contains(QStringLiteral("HANGUP")); }
};

} // namespace

// The states column is the complete sequence, so an additional state is as wrong as a missing one.
// A call ended before it was connected is recorded as MISSED, whoever ended it.
void TestSimModel::callFlows_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("result"); // of the new call-list entry
    QTest::newRow("incoming answered") << "answer" << QStringList { "INCOMING", "RINGING", "CONNECTED", "HANGUP" }
                                       << "ANSWERED";
    QTest::newRow("incoming missed") << "missed" << QStringList { "INCOMING", "RINGING", "HANGUP" } << "MISSED";
    QTest::newRow("incoming rejected") << "hangup" << QStringList { "INCOMING", "RINGING", "HANGUP" } << "MISSED";
    // With the outcome "wait" the call stays at RINGING until the test acts, unlike "answer" and
    // "missed", which run on by themselves.
    QTest::newRow("ringing until answered by control")
        << "wait-answer" << QStringList { "INCOMING", "RINGING", "CONNECTED", "HANGUP" } << "ANSWERED";
    QTest::newRow("ringing until hung up by control")
        << "wait-hangup" << QStringList { "INCOMING", "RINGING", "HANGUP" } << "MISSED";
    // The client hangs up at once: none of the steps already armed may follow.
    QTest::newRow("outgoing hung up by the client") << "place-hangup" << QStringList { "HANGUP" } << "MISSED";
}

// Starts a call in one of two ways, lets it end, then checks the states sent, the live calls and
// the call list. The name of the flow chooses the path: a name beginning with "place" is an
// outgoing call, and the others ring alice.
void TestSimModel::callFlows()
{
    QFETCH(QString, flow);
    QFETCH(QStringList, states);
    QFETCH(QString, result);
    Session s;
    QCOMPARE(s.provided.value, QVariant(true));
    QString id, error;
    if (flow.startsWith(QLatin1String("place"))) {
        id = s.call(QStringLiteral("ryp.v21.server.communication.call.placeCallWithPhone"),
                  { QStringLiteral("+4930777"), QStringLiteral("P1"), QStringLiteral("my-call") })
                 .value.toString();
        QCOMPARE(id, QStringLiteral("my-call")); // the client's own call id is kept
        // No event loop runs between placing the call and this request, so no timed step can slip
        // in between. That is why HANGUP is the only state expected.
        QCOMPARE(s.call(QStringLiteral("ryp.v21.server.communication.call.hangupCall"), { id }).value, QVariant(true));
    } else {
        // "wait-answer" and "wait-hangup" both become the outcome "wait"; what follows the dash is
        // used later, when the test acts. The other flow names are outcomes already and pass
        // through unchanged.
        const QString outcome = flow.startsWith(QLatin1String("wait")) ? QStringLiteral("wait") : flow;
        SimService::Ring ring;
        ring.from = QStringLiteral("+4940555");
        ring.name = QStringLiteral("Ben");
        ring.outcome = outcome;
        // ring writes the id of the new call into id, and everything after this point depends on
        // it.
        QVERIFY2(s.service.ring(QStringLiteral("alice"), ring, &id, &error), qPrintable(error));
        if (outcome == QLatin1String("wait")) {
            // Waits until both states have arrived, so that the control action meets a call that
            // is really ringing. The extra parentheses keep the commas of the list from being read
            // as macro arguments.
            QTRY_COMPARE(s.states(id), (QStringList { "INCOMING", "RINGING" }));
            QCOMPARE(s.call(QStringLiteral("ryp.v21.server.communication.call.getCallIds")).value,
                QVariant(QStringList { id }));
            QVERIFY(flow == QLatin1String("wait-answer") ? s.service.answerCall(id, &error)
                                                         : s.service.hangupCall(id, &error));
        }
    }
    QTRY_VERIFY(s.ended(id));
    // With step-ms = 5 this is 15 ms, three steps' worth. Without the pause a late state could
    // arrive after the comparison and go unnoticed.
    QTest::qWait(3 * config().stepMs); // any step still armed would arrive by now
    QCOMPARE(s.states(id), states);
    // A finished call must leave the live calls and appear at the end of the call list, so the two
    // are checked together.
    QVERIFY(!s.model.user(QStringLiteral("alice"))->calls.contains(id));
    QCOMPARE(s.model.user(QStringLiteral("alice"))->callList.last().value(KVCallListEntryResultKey).toString(), result);
    // A finished call can neither be answered nor hung up again.
    QVERIFY(!s.service.answerCall(id, &error));
    // Hanging up a call that is over is answered with false and not with a fault, so a client that
    // is slightly late does not see an error.
    QCOMPARE(s.call(QStringLiteral("ryp.v21.server.communication.call.hangupCall"), { id }).value, QVariant(false));
}

// A damaged upload must yield FAILED alone, with no WAITING or SENDING before it, because those
// two belong to a fax whose document has been accepted.
void TestSimModel::faxOutcomes_data()
{
    QTest::addColumn<QString>("outcome"); // set before the upload; empty: default
    QTest::addColumn<int>("damage"); // 0 none, 1 block digest, 2 file digest, 3 short file, 4 block order
    QTest::addColumn<QStringList>("states");
    QTest::newRow("sent") << "" << 0 << QStringList { "WAITING", "SENDING", "SENT" };
    // The outcome set beforehand replaces just the last step; the fax still passes through WAITING
    // and SENDING.
    QTest::newRow("busy") << "BUSY" << 0 << QStringList { "WAITING", "SENDING", "BUSY" };
    QTest::newRow("block digest wrong") << "" << 1 << QStringList { "FAILED" };
    QTest::newRow("file digest wrong") << "" << 2 << QStringList { "FAILED" };
    QTest::newRow("fewer bytes than announced") << "" << 3 << QStringList { "FAILED" };
    QTest::newRow("block out of order") << "" << 4 << QStringList { "FAILED" };
}

// Walks through the whole upload: announce the fax, open a slot, send one block, finish. One kind
// of damage is introduced on the way, and the replies, the notified states and the stored fax are
// then compared.
void TestSimModel::faxOutcomes()
{
    QFETCH(QString, outcome);
    QFETCH(int, damage);
    QFETCH(QStringList, states);
    Session s;
    QString error;
    if (!outcome.isEmpty())
        QVERIFY(s.service.setNextFaxOutcome(outcome, &error));
    // Made after the valid setting on purpose. The refused name must leave the earlier outcome in
    // place, or the "busy" row would end in SENT.
    QVERIFY(!s.service.setNextFaxOutcome(QStringLiteral("LOST"), &error));
    const QString faxId = QStringLiteral("fx-1");
    QCOMPARE(
        s.call(QStringLiteral("ryp.v21.server.communication.fax.sendFax"), { QStringLiteral("+4930888"), faxId }).value,
        QVariant(faxId));
    // Five bytes repeated 1000 times give 5000 bytes, sent below as a single block.
    const QByteArray doc = QByteArray("page ").repeated(1000);
    // For damage 3 the announced size is 5001 while 5000 bytes follow, so the upload comes up one
    // byte short. The fax id ties the slot to the sendFax request above, which therefore has to
    // come first.
    const QString slot = s.call(QStringLiteral("ryp.v21.server.filetransfer.initializeTransfer"),
                              { faxId, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                  QString::number(doc.size() + (damage == 3 ? 1 : 0)), QStringLiteral("MD5") })
                             .value.toString();
    QVERIFY(!slot.isEmpty());
    auto md5 = [](const QByteArray &d) { return QCryptographicHash::hash(d, QCryptographicHash::Md5); };
    // There is only one block, so its digest and that of the file are the same value unless one is
    // damaged.
    QByteArray blockDigest = md5(doc);
    if (damage == 1)
        blockDigest = md5("other");
    // Numbering starts at 0, so a first block with the number 1 is out of order.
    const qint64 blockNumber = damage == 4 ? 1 : 0;
    // A wrong block digest and a wrong block number are noticed here. A wrong file digest or a
    // short file cannot be known yet, so for damage 2 and 3 the block is still accepted.
    QCOMPARE(
        s.call(QStringLiteral("ryp.v21.server.filetransfer.sendBlock"), { slot, blockNumber, doc, blockDigest }).value,
        QVariant(damage != 1 && damage != 4));
    const QByteArray fileDigest = damage == 2 ? md5("other") : md5(doc);
    // After a refused block the slot is still there: finishing it gives false, not an UnknownEntry
    // fault. Only an undamaged upload gives true.
    QCOMPARE(s.call(QStringLiteral("ryp.v21.server.filetransfer.finishTransfer"), { slot, fileDigest }).value,
        QVariant(damage == 0));
    // Waits for the number of states first, since they arrive over several timed steps. The
    // comparison after it then checks their names and order.
    QTRY_COMPARE(s.states(faxId).size(), states.size());
    QCOMPARE(s.states(faxId), states);
    QCOMPARE(s.methods.last(), QStringLiteral("ryp.v21.client.communication.fax.receiveFaxState"));
    // Asking for the state must give the same answer as the last notification, so a client that
    // missed one can catch up.
    QCOMPARE(s.call(QStringLiteral("ryp.v21.server.communication.fax.getFaxState"), { faxId })
                 .value.toMap()
                 .value(QStringLiteral("state"))
                 .toString(),
        states.last());
    // The slot is closed after the finish request.
    QCOMPARE(s.call(QStringLiteral("ryp.v21.server.filetransfer.finishTransfer"), { slot, fileDigest }).faultCode,
        qint64(SimService::UnknownEntry));
    // A sent document lands in the SENT folder and is what the client uploaded.
    const SimUser *alice = s.model.user(QStringLiteral("alice"));
    const QVariantMap last = alice->faxes.last();
    // Both sides are truth values. In the "sent" row the newest fax must be in the SENT folder
    // with the very bytes uploaded; in the other rows the two must not hold together, whatever the
    // newest fax is.
    QCOMPARE(last.value(KVFaxListEntryFolderKey).toString() == KVFaxListFolderSent
            && alice->faxDocuments.value(last.value(KVFaxListEntryIdKey).toString()) == doc,
        states.last() == QLatin1String("SENT"));
}

// Uses two logged-in resources of alice to show the difference between resetting one connection
// and resetting the user.
void TestSimModel::resetEndsLogins()
{
    Session s;
    QString error;
    const QString second = QStringLiteral("alice@localhost/second");
    const QString getCallIds = QStringLiteral("ryp.v21.server.communication.call.getCallIds");
    s.service.handle(QStringLiteral("alice"), second, QStringLiteral("ryp.v21.server.connection.login"), {}, false);
    // An unknown user and a resource that is not logged in are both refused. Neither may have a
    // side effect, which the exact list of notifications further down confirms.
    QVERIFY(!s.service.resetConnection(QStringLiteral("nobody"), QString(), &error));
    QVERIFY(!s.service.resetConnection(QStringLiteral("alice"), QStringLiteral("alice@localhost/gone"), &error));
    // One resource: only it is told and logged out.
    QVERIFY(s.service.resetConnection(QStringLiteral("alice"), kJid, &error));
    // The list is compared as a whole, so this also shows that the setup and the two refused
    // resets sent nothing to kJid.
    QCOMPARE(s.methods, QStringList { QStringLiteral("ryp.v21.client.connection.reset") });
    QCOMPARE(s.call(getCallIds).faultCode, qint64(SimService::NotLoggedIn));
    QCOMPARE(s.service.handle(QStringLiteral("alice"), second, getCallIds, {}, false).kind, SimService::Reply::Value);
    // The whole user.
    QVERIFY(s.service.resetConnection(QStringLiteral("alice"), QString(), &error));
    // Here kJid was already logged out, so the second resource shows that a reset with an empty
    // JID reaches the logins that remain.
    QCOMPARE(s.service.handle(QStringLiteral("alice"), second, getCallIds, {}, false).faultCode,
        qint64(SimService::NotLoggedIn));
}

// The JSON stands in raw strings with the delimiter j. A plain raw string would end at the first
// )" and the text "$(id)" contains just that.
void TestSimModel::controlCommands_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("error"); // empty: succeeds
    QTest::newRow("ring") << QByteArray(R"j({"cmd":"ring","user":"alice","from":"+4940123","outcome":"wait"})j") << "";
    QTest::newRow("ring, default outcome") << QByteArray(R"j({"cmd":"ring","user":"alice","from":"+4940123"})j") << "";
    QTest::newRow("ring nobody") << QByteArray(R"j({"cmd":"ring","user":"zed","from":"+4940123"})j") << "no user";
    QTest::newRow("ring from text") << QByteArray(R"j({"cmd":"ring","user":"alice","from":"$(id)"
})j") << "not a phone number";
    // The caller "1" also appears in the mailbox row below. It is accepted as a number in both, so
    // the error must name the other field.
    QTest::newRow("ring, odd outcome") << QByteArray(R"j({"cmd":"ring","user":"alice","from":"1","outcome":"x"})j")
                                       << "outcome";
    QTest::newRow("answer unknown call") << QByteArray(R"j({"cmd":"answer","call":"C1"})j") << "no ringing";
    QTest::newRow("voicemail") << QByteArray(R"j({"cmd":"voicemail","user":"alice","from":"+4940123"})j") << "";
    QTest::newRow("voicemail, other's box")
        << QByteArray(R"j({"cmd":"voicemail","user":"alice","from":"1","mailbox":"MB-bob-1"})j") << "no mailbox";
    QTest::newRow("fax") << QByteArray(R"j({"cmd":"fax","user":"bob","from":"+4940123"})j") << "";
    QTest::newRow("fail") << QByteArray(
        R"j({"cmd":"fail","method":"ryp.v21.server.connection.probe","kind":"silence"})j")
                          << "";
    QTest::newRow("fax outcome") << QByteArray(R"j({"cmd":"fax-outcome","state":"NOANSWER"})j") << "";
    QTest::newRow("dump one user") << QByteArray(R"j({"cmd":"dump","user":"bob"})j") << "";
    QTest::newRow("dump nobody") << QByteArray(R"j({"cmd":"dump","user":"zed"})j") << "no user";
    QTest::newRow("unknown command") << QByteArray(R"j({"cmd":"explode"})j") << "unknown command";
}

// Passes the command object straight to execute, so neither a socket nor the splitting of a stream
// into requests plays a part.
void TestSimModel::controlCommands()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, error);
    SimModel model(config(), QDateTime::currentDateTimeUtc());
    SimService service(config(), &model, nullptr);
    SimControlServer control(&service, &model);
    // The generated history already contains voicemails, so the test compares with the count
    // before the command.
    const int voicemails = model.user(QStringLiteral("alice"))->voicemails.size();
    const QJsonObject answer = control.execute(QJsonDocument::fromJson(request).object());
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), error.isEmpty());
    // In rows that expect success the fragment is empty and this passes for whatever text is
    // there; the check of "ok" above decides those.
    QVERIFY2(answer.value(QStringLiteral("error")).toString().contains(error),
        qPrintable(answer.value(QStringLiteral("error")).toString()));
    const QString cmd = QJsonDocument::fromJson(request).object().value(QStringLiteral("cmd")).toString();
    // The id in the answer must lead to a live call. The event loop has not run since execute, so
    // the call cannot have been ended by a timer yet.
    if (error.isEmpty() && cmd == QLatin1String("ring"))
        QVERIFY(model.user(QStringLiteral("alice"))->calls.contains(answer.value(QStringLiteral("call")).toString()));
    if (error.isEmpty() && cmd == QLatin1String("voicemail"))
        QCOMPARE(model.user(QStringLiteral("alice"))->voicemails.size(), voicemails + 1);
    // The dump row that succeeds asks for bob alone, so alice must not appear in it.
    if (error.isEmpty() && cmd == QLatin1String("dump"))
        QCOMPARE(answer.value(QStringLiteral("users")).toObject().keys(), QStringList { QStringLiteral("bob") });
}

// Reads the generated files by their byte layout instead of comparing them with stored copies, so
// their content may change as long as the structure stays valid.
void TestSimModel::media()
{
    const QByteArray wav = SimMedia::voicemailWav(2, 7);
    QVERIFY(wav.startsWith("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The length field at offset 4 counts everything after itself, which is the file size less the
    // first eight bytes.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    // With a 16-byte format block the length of the sound data stands at offset 40. The expected
    // value is 2 * 8000 * 2 = 32000 bytes.
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(2 * 8000 * 2));

    const QByteArray pdf = SimMedia::faxPdf({ QStringLiteral("Fax (1) \\ test") });
    QVERIFY(pdf.startsWith("%PDF-1.4"));
    QVERIFY(pdf.endsWith("%%EOF\n"));
    // Every cross-reference entry points at its object.
    const int xref = pdf.mid(pdf.lastIndexOf("startxref\n") + 10).split('\n').first().toInt();
    // The number after startxref is a byte offset from the start of the file. The table found
    // there must cover six objects, 0 to 5.
    QVERIFY(pdf.mid(xref).startsWith("xref\n0 6\n"));
    const QList<QByteArray> entries = pdf.mid(xref).split('\n').mid(3, 5);
    for (int i = 0; i < entries.size(); ++i)
        QVERIFY(pdf.mid(entries.at(i).left(10).toInt()).startsWith(QByteArray::number(i + 1) + " 0 obj"));
    QVERIFY(pdf.contains("(Fax \\(1\\) \\\\ test) Tj"));
}

ORVANTI_TEST_GUILESS_MAIN(test_sim_model, TestSimModel)
#include "tst_simmodel.moc"
