#include "../agent/AgentTestSession.h"
#include "KVScriptCommands.h"
#include "KVScriptingService.h"
#include "ScriptTestSupport.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Counts the completions as well as keeping the last result, because a command that completed
// twice would otherwise look the same as one that completed once.
struct Outcome {
    int calls = 0;
    KVCommandResult result;
    // The returned function holds a pointer to this Outcome, so the object must stay where it is
    // and outlive any command that can still complete.
    KVScriptCommands::Completion completion()
    {
        return [this](const KVCommandResult &r) {
            ++calls;
            result = r;
        };
    }
};

// These bytes are written both with and without a .pdf extension, which lets the tests tell
// recognition by content from recognition by name.
const QByteArray Pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
const QByteArray Png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");
} // namespace

class TestScriptCommands : public QObject {
    Q_OBJECT
public:
    explicit TestScriptCommands(AgentTestSession *session)
        : m_session(session)
    {
    }

private:
    AgentTestSession *m_session;
    // The folder and the files in it are deleted when the test object is destroyed, so the tests
    // need no cleanup of their own.
    QTemporaryDir m_files;

    // Gives an absolute path, the form in which an accepted file must show up in the recorded
    // request.
    QString file(const QString &name) const { return m_files.path() + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(writeFile(file(QStringLiteral("letter.pdf")), Pdf));
        QVERIFY(writeFile(file(QStringLiteral("letter-without-extension")), Pdf));
        QVERIFY(writeFile(file(QStringLiteral("picture.png")), Png));
        QVERIFY(writeFile(file(QStringLiteral("picture-named.pdf")), Png));
        // A folder whose name ends in .pdf exists on disk and looks right by name, so only a check
        // that it is a regular file can refuse it.
        QVERIFY(QDir().mkpath(file(QStringLiteral("folder.pdf"))));
    }

    // The fax command's checks, before anything is sent.
    void faxChecks_data()
    {
        // The number is a QVariant so that rows can pass something other than text. In the error
        // column 0 means the fax is sent, 1 a refused number and 2 a refused file; sentNumber is
        // compared only for rows with error 0.
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("asUrl");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("sentNumber");
        const QVariant valid = QStringLiteral("030 1234");
        // The plus sign becomes 00, and blanks, brackets and the hyphen are dropped: "+49 (89)
        // 123-45" turns into 00, 49, 89 and 12345, which is 00498912345.
        QTest::newRow("international form")
            << QVariant(QStringLiteral("+49 (89) 123-45")) << "letter.pdf" << true << 0 << "00498912345";
        QTest::newRow("national form") << valid << "letter.pdf" << false << 0 << "0301234";
        QTest::newRow("PDF without extension") << valid << "letter-without-extension" << true << 0 << "0301234";
        QTest::newRow("letters only") << QVariant(QStringLiteral("abc")) << "letter.pdf" << true << 1 << "";
        QTest::newRow("plus only") << QVariant(QStringLiteral("+")) << "letter.pdf" << true << 1 << "";
        QTest::newRow("empty number") << QVariant(QString()) << "letter.pdf" << true << 1 << "";
        // An integer is refused even though its digits would make a valid number: the type counts,
        // and a leading zero would already be lost.
        QTest::newRow("number not text") << QVariant(301234) << "letter.pdf" << true << 1 << "";
        // Both arguments are wrong here and error 1 is expected, which fixes the order of the
        // checks: the number comes before the file.
        QTest::newRow("bad number and bad file") << QVariant(QStringLiteral("abc")) << "picture.png" << true << 1 << "";
        QTest::newRow("folder") << valid << "folder.pdf" << true << 2 << "";
        QTest::newRow("PNG") << valid << "picture.png" << true << 2 << "";
        // The reverse of the PDF without extension: the name promises a PDF but the content is not
        // one, and the content decides.
        QTest::newRow("PNG named .pdf") << valid << "picture-named.pdf" << false << 2 << "";
        QTest::newRow("missing file") << valid << "gone.pdf" << true << 2 << "";
        // An empty file name and the word "http" are markers, not names in the test folder;
        // faxChecks() replaces them with a relative path and a web address.
        QTest::newRow("relative path") << valid << "" << false << 2 << "";
        QTest::newRow("web address") << valid << "http" << false << 2 << "";
    }

    void faxChecks()
    {
        QFETCH(QVariant, number);
        QFETCH(QString, fileName);
        QFETCH(bool, asUrl);
        QFETCH(int, error);
        QFETCH(QString, sentNumber);
        QVariant faxFile;
        // The markers are handled before asUrl is looked at, so that column has no effect for
        // them. Other names become an absolute path in the test folder, given either as a file URL
        // or as a plain path.
        if (fileName.isEmpty())
            faxFile = QStringLiteral("letter.pdf");
        else if (fileName == QLatin1String("http"))
            faxFile = QStringLiteral("http://localhost/letter.pdf");
        else
            faxFile = asUrl ? QUrl::fromLocalFile(file(fileName)).toString() : file(fileName);

        RequestsDouble requests;
        KVScriptCommands commands(&requests);
        Outcome outcome;
        commands.sendFax(number, faxFile, outcome.completion());
        // A refused fax completes inside sendFax() itself, since the count is already 1 without
        // any answer or event loop in between. No request may have been recorded by then.
        if (error) {
            QCOMPARE(outcome.calls, 1);
            QCOMPARE(outcome.result.ok, false);
            QCOMPARE(outcome.result.errorNumber, error);
            QCOMPARE(outcome.result.errorText,
                error == 1 ? QStringLiteral("'to number' parameter - Supplied number is not a valid faxnumber.")
                           : QStringLiteral("'with file' parameter - Supplied file is invalid."));
            QVERIFY(requests.requests.isEmpty());
            return;
        }
        QCOMPARE(requests.requests.size(), 1);
        QCOMPARE(requests.requests.at(0).kind, QStringLiteral("sendFax"));
        // The request carries the plain local path even when the command was given a file URL,
        // along with the cleaned number.
        QCOMPARE(requests.requests.at(0).args, (QVariantList { sentNumber, file(fileName) }));
        QCOMPARE(outcome.calls, 0); // waits for the accepted fax id
        // The index is the position in the list of recorded requests. The text of the answer
        // becomes the value of the command, here the fax id.
        requests.answer(0, KVAnswer::success(QStringLiteral("FAX-1")));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.ok);
        QCOMPARE(outcome.result.value.toString(), QStringLiteral("FAX-1"));
    }

    // Each command completes with the answer to its own request, in whatever order they come.
    void answersMatchTheirRequests()
    {
        RequestsDouble requests;
        KVScriptCommands commands(&requests);
        // One Outcome for each command, so an answer delivered to the wrong completion shows up as
        // a wrong value or a wrong count.
        Outcome first, second, ids, state, notText;
        commands.placeCall(QStringLiteral("0301"), first.completion());
        commands.placeCall(QStringLiteral("0302"), second.completion());
        commands.getPhoneIds(ids.completion());
        commands.getCallState(QStringLiteral("C-9"), state.completion());
        QCOMPARE(requests.requests.size(), 4);
        // placeCall() was given only a number, and the request still has two arguments, the second
        // being an empty string.
        QCOMPARE(requests.requests.at(0).args, (QVariantList { "0301", QString() }));
        QCOMPARE(requests.requests.at(1).args, (QVariantList { "0302", QString() }));
        QCOMPARE(requests.requests.at(2).kind, QStringLiteral("requestPhoneIds"));
        QCOMPARE(requests.requests.at(3).kind, QStringLiteral("requestCallState"));
        QCOMPARE(requests.requests.at(3).args, QVariantList { "C-9" });
        const QVariantMap callState { { "id", "C-9" }, { "state", "CONNECTED" } };
        // The answers arrive in the order 3, 1, 2, 0. Matching by order of arrival would give the
        // first call the state map; instead it must still be waiting after the other three are
        // answered.
        requests.answer(3, KVAnswer::success(callState));
        requests.answer(1, KVAnswer::success(QStringLiteral("CALL-2")));
        requests.answer(2, KVAnswer::success(QVariantList { "DESK-1" }));
        QCOMPARE(first.calls, 0);
        requests.answer(0, KVAnswer::success(QStringLiteral("CALL-1")));
        QCOMPARE(first.calls, 1);
        QCOMPARE(first.result.value.toString(), QStringLiteral("CALL-1"));
        QCOMPARE(second.result.value.toString(), QStringLiteral("CALL-2"));
        QCOMPARE(ids.result.value.toList(), QVariantList { "DESK-1" });
        QCOMPARE(state.result.value.toMap(), callState);
        // A list is not accepted as a number, even with a valid number inside. The command fails
        // at once with -1700, and the request count stays at 4.
        commands.placeCall(QVariantList { "0301" }, notText.completion());
        QCOMPARE(notText.calls, 1);
        QCOMPARE(notText.result.errorNumber, -1700);
        QCOMPARE(requests.requests.size(), 4);

        // Without a session nothing can be sent.
        KVScriptCommands detached(nullptr);
        Outcome none;
        // The completion runs before getCallIds() returns even though there is no session, so a
        // caller waiting for its result is not left hanging.
        detached.getCallIds(none.completion());
        QCOMPARE(none.calls, 1);
        QCOMPARE(none.result.errorNumber, int(KVCommandNotSent));
    }

    // The error numbers scripts see, from the session's answers.
    void errorNumbers_data()
    {
        // The number depends on more than the text: connected sets the state of the session, and
        // fault adds the fault details to the answer.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<int>("number");
        const QString refused = QStringLiteral("The phone system refused the request: no such fax (3).");
        QTest::newRow("fault") << "getFaxState" << true << refused << true << int(KVCommandServerError);
        QTest::newRow("server error code") << "hangupCall" << true << "The phone system answered with error 404."
                                           << false << int(KVCommandServerError);
        // Here the text itself makes the difference. The session is connected and there is no
        // fault, as in the row before, but the fixed texts of KVAgentRequest lead to their own
        // numbers.
        QTest::newRow("no answer") << "getCallIds" << true << KVAgentRequest::noAnswerText() << false
                                   << int(KVCommandNoAnswer);
        QTest::newRow("not sent") << "getPhoneIds" << true << KVAgentRequest::notSentText() << false
                                  << int(KVCommandNotSent);
        // In this row and the next the session is still connecting, so a failure counts as not
        // sent, whatever its text says.
        QTest::newRow("login never came") << "placeCall" << false << "The phone system could not be reached in time."
                                          << false << int(KVCommandNotSent);
        QTest::newRow("login refused") << "getCallState" << false << "Wrong password." << false
                                       << int(KVCommandNotSent);
        QTest::newRow("fax not accepted") << "sendFax" << true << refused << true << int(KVCommandServerError);
    }

    void errorNumbers()
    {
        QFETCH(QString, command);
        QFETCH(bool, connected);
        QFETCH(QString, error);
        QFETCH(bool, fault);
        QFETCH(int, number);
        RequestsDouble requests;
        // Set before the command runs, so that both the command and the later failure meet the
        // session in this state.
        requests.setConnectionState(connected ? KVRequests::ConnectionConnected : KVRequests::ConnectionConnecting);
        KVScriptCommands commands(&requests);
        Outcome outcome;
        const QString id = QStringLiteral("X-1");
        if (command == QLatin1String("getFaxState"))
            commands.getFaxState(id, outcome.completion());
        else if (command == QLatin1String("hangupCall"))
            commands.hangupCall(id, outcome.completion());
        else if (command == QLatin1String("getCallIds"))
            commands.getCallIds(outcome.completion());
        else if (command == QLatin1String("getPhoneIds"))
            commands.getPhoneIds(outcome.completion());
        else if (command == QLatin1String("placeCall"))
            commands.placeCall(QStringLiteral("0301"), outcome.completion());
        else if (command == QLatin1String("getCallState"))
            commands.getCallState(id, outcome.completion());
        else
            commands.sendFax(QStringLiteral("0301"), file(QStringLiteral("letter.pdf")), outcome.completion());
        // The request is recorded even while the session is still connecting, and the command
        // waits for its answer instead of failing immediately.
        QCOMPARE(requests.requests.size(), 1);
        QCOMPARE(outcome.calls, 0);
        // Only the fault rows carry faultCode and faultString; the others get an empty map, which
        // leaves the text and the connection state to decide.
        requests.answer(0,
            KVAnswer::failure(error,
                fault ? QVariantMap { { QStringLiteral("faultCode"), 3 }, { QStringLiteral("faultString"), "x" } }
                      : QVariantMap()));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.result.ok);
        QCOMPARE(outcome.result.errorNumber, number);
        // The session's text reaches the script unchanged; only the number is worked out.
        QCOMPARE(outcome.result.errorText, error);
    }

    void dbusValues()
    {
        const QDateTime when(QDate(2026, 12, 16), QTime(11, 50, 0), Qt::UTC);
        // The conversion goes down into nested maps and lists. Dates become ISO 8601 text, with Z
        // for UTC, an invalid QVariant becomes an empty string because D-Bus has no null value,
        // and the integer 3 stays as it is.
        const QVariant value = KVScriptingService::toDBusValue(
            QVariantMap { { "timestamp", when }, { "list", QVariantList { when, QVariant() } }, { "n", 3 } });
        QCOMPARE(value,
            QVariant(QVariantMap { { "timestamp", "2026-12-16T11:50:00Z" },
                { "list", QVariantList { "2026-12-16T11:50:00Z", "" } }, { "n", 3 } }));
    }

    // The D-Bus interface on a private session bus: delayed replies matched to their callers,
    // errors with the command's number.
    void dbusInterface()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        RequestsDouble requests;
        KVScriptCommands commands(&requests);
        KVScriptingService service(&commands);
        // The service must be on the bus before the first call goes out, or the bus has no owner
        // to deliver it to.
        QVERIFY(service.registerOn(bus, true));

        // A separate named connection makes the caller a different bus peer from the service,
        // although both live in this process.
        QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        // Not QDBusInterface: it introspects synchronously, and the service answers from this thread.
        struct {
            QDBusConnection *bus;
            // An argument left at its default is an invalid QVariant and is skipped, so
            // getPhoneIds goes out with no arguments and sendFax with two. An empty string would
            // still be sent, because it is a valid QVariant.
            QDBusPendingCall asyncCall(const QString &method, const QVariant &a = {}, const QVariant &b = {})
            {
                QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(KVScriptingService::ServiceName),
                    QLatin1String(KVScriptingService::ObjectPath), QStringLiteral("com.orvanti.Client"), method);
                QVariantList args;
                for (const QVariant &v : { a, b }) {
                    if (v.isValid())
                        args << v;
                }
                m.setArguments(args);
                return bus->asyncCall(m);
            }
        } client { &caller };
        QDBusPendingReply<QString> one = client.asyncCall(QStringLiteral("placeCall"), QStringLiteral("0301"));
        QDBusPendingReply<QString> two = client.asyncCall(QStringLiteral("placeCall"), QStringLiteral("0302"));
        // Waiting here runs the event loop, which delivers the calls to the service. Both must
        // have arrived before answers are given by index, and the next check confirms that index 0
        // belongs to the first caller.
        QTRY_COMPARE(requests.requests.size(), 2);
        QCOMPARE(requests.requests.at(0).args.at(0).toString(), QStringLiteral("0301"));
        // The second call is answered first, so replies sent in order of arrival would reach the
        // wrong callers.
        requests.answer(1, KVAnswer::success(QStringLiteral("CALL-2")));
        requests.answer(0, KVAnswer::success(QStringLiteral("CALL-1")));
        QTRY_VERIFY(one.isFinished());
        QTRY_VERIFY(two.isFinished());
        QCOMPARE(one.value(), QStringLiteral("CALL-1"));
        QCOMPARE(two.value(), QStringLiteral("CALL-2"));

        QDBusPendingReply<QVariantMap> state = client.asyncCall(QStringLiteral("getCallState"), QStringLiteral("C-1"));
        QTRY_COMPARE(requests.requests.size(), 3);
        // The index is 2 because the two placeCall requests are still in the list. The date goes
        // in as a QDateTime and must come out as text in the reply.
        requests.answer(2,
            KVAnswer::success(QVariantMap {
                { "id", "C-1" }, { "timestamp", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC) } }));
        QTRY_VERIFY(state.isFinished());
        QCOMPARE(state.value(), (QVariantMap { { "id", "C-1" }, { "timestamp", "2026-01-02T03:04:05Z" } }));

        QDBusPendingReply<QString> badNumber
            = client.asyncCall(QStringLiteral("sendFax"), QStringLiteral("abc"), file(QStringLiteral("letter.pdf")));
        // No answer is given here: the command refuses the number itself, so the error reply comes
        // without a recorded request.
        QTRY_VERIFY(badNumber.isFinished());
        // The error number appears twice in the reply: it selects the D-Bus error name, and it
        // leads the message as "1: ".
        QCOMPARE(badNumber.error().name(), QStringLiteral("com.orvanti.Client.Error.InvalidFaxNumber"));
        QCOMPARE(badNumber.error().message(),
            QStringLiteral("1: 'to number' parameter - Supplied number is not a valid faxnumber."));
        // The number is valid, so the check gets as far as the file and the PNG content produces
        // error 2.
        QDBusPendingReply<QString> badFile = client.asyncCall(
            QStringLiteral("sendFax"), QStringLiteral("+49 30 1"), file(QStringLiteral("picture.png")));
        QTRY_VERIFY(badFile.isFinished());
        QCOMPARE(badFile.error().name(), QStringLiteral("com.orvanti.Client.Error.InvalidFaxFile"));
        QCOMPARE(badFile.error().message(), QStringLiteral("2: 'with file' parameter - Supplied file is invalid."));

        refuseRequests(requests);
        QDBusPendingReply<QStringList> refused = client.asyncCall(QStringLiteral("getPhoneIds"));
        QTRY_VERIFY(refused.isFinished());
        QCOMPARE(refused.error().name(), QStringLiteral("com.orvanti.Client.Error.NotConnected"));
        QVERIFY(refused.error().message().startsWith(QStringLiteral("3: ")));
        // Qt keeps a named connection until it is told to drop it. This comes last because the
        // pending calls above need the connection for their replies.
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a source file;
// without it the meta-object code would be missing at link time.
AGENT_TEST_MAIN(test_scriptcommands, TestScriptCommands)
#include "tst_scriptcommands.moc"
