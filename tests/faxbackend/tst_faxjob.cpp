// What the backend derives from a job's arguments: options, cache file names, queue names,
// fax-state numbering and message lines.
#include "KVFaxJob.h"
#include "KVLogMessage.h"
#include "TestCase.h"

#include <QtTest>

// Feeds plain values to the functions of KVFaxJob and KVLogMessage and compares what they return,
// without starting the program or touching a file. Most tests are pairs in which a _data function
// lists inputs with expected results and its partner checks one row at a time. An option string
// goes through parseOptions() and then faxNumber(), and a title through cacheFileName() and then
// withPdfExtension(), so these rows check the steps together. No state is kept between rows.
class TestFaxJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void cleanedNumbers_data();
    void cleanedNumbers();
    void cacheFileName_data();
    void cacheFileName();
    void longTitleKeepsOneValidComponent();
    void queueName_data();
    void queueName();
    void stateNumbers_data();
    void stateNumbers();
    void messageLines();
};

// The phone is the decoded text as the user gave it; the number is what is dialled, the prefix
// followed by the cleaned phone. In the first row "%2B49%20(89)%20123-45" decodes to "+49 (89)
// 123-45", is cleaned to "00498912345", and gets the prefix 0 in front: "000498912345".
void TestFaxJob::options_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<bool>("hasPhone");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number");

    // Option strings as the printing system hands them over: escapes kept, other job options around.
    QTest::newRow("phone and prefix") << QByteArray("job-uuid=urn:uuid:1 phone=%2B49%20(89)%20123-45 faxPrefix=0")
                                      << true << QStringLiteral("+49 (89) 123-45") << QStringLiteral("000498912345");
    QTest::newRow("phone only") << QByteArray("phone=0891234") << true << QStringLiteral("0891234")
                                << QStringLiteral("0891234");
    QTest::newRow("slash, no plus") << QByteArray("phone=0089/1234") << true << QStringLiteral("0089/1234")
                                    << QStringLiteral("00891234");
    // Quotes keep the spaces inside one value and are not part of it. The phone is cleaned to
    // "0049891" and the prefix 9 makes it "90049891".
    QTest::newRow("quoted values") << QByteArray("phone='+49 89 1' faxPrefix=\"9\"") << true
                                   << QStringLiteral("+49 89 1") << QStringLiteral("90049891");
    // The two escapes C3 A4 form a single character, so decoding must treat the bytes together as
    // UTF-8. Hex digits may be in lower case, as in "%2f".
    QTest::newRow("utf-8 escape") << QByteArray("phone=%C3%A4%2f1") << true << QStringLiteral("\u00e4/1")
                                  << QStringLiteral("1");
    // "%2G" has a wrong digit and "%4" is cut short, so both stay as text; cleaning then keeps
    // just the digits 12, 2 and 4.
    QTest::newRow("malformed escapes kept")
        << QByteArray("phone=12%2G%4") << true << QStringLiteral("12%2G%4") << QStringLiteral("1224");
    QTest::newRow("separators only") << QByteArray("phone=%2B%20()-") << true << QStringLiteral("+ ()-")
                                     << QStringLiteral("00");
    // An empty phone still counts as given, unlike in the next row. The number alone cannot tell
    // the two apart, as both yield just the prefix, so hasPhone has to.
    QTest::newRow("empty phone") << QByteArray("phone= faxPrefix=0") << true << QString() << QStringLiteral("0");
    QTest::newRow("no phone") << QByteArray("faxPrefix=0 copies=1") << false << QString() << QStringLiteral("0");
    QTest::newRow("nothing") << QByteArray("") << false << QString() << QString();
}

void TestFaxJob::options()
{
    QFETCH(QByteArray, options);
    QFETCH(bool, hasPhone);
    QFETCH(QString, phone);
    QFETCH(QString, number);
    const KVFaxJob::Options parsed = KVFaxJob::parseOptions(options);
    QCOMPARE(parsed.hasPhone, hasPhone);
    QCOMPARE(parsed.phone, phone);
    QCOMPARE(parsed.faxNumber(), number);
}

// A leading plus becomes "00", and everything else that is not a digit from 0 to 9 is dropped,
// including a plus further on. Nothing but separators gives an empty string, while a lone leading
// plus still yields "00", as the options rows show.
void TestFaxJob::cleanedNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("plus with separators") << QStringLiteral("+49 (89) 123-45") << QStringLiteral("00498912345");
    QTest::newRow("slash, leading zeros") << QStringLiteral("0089/12 34") << QStringLiteral("00891234");
    QTest::newRow("separators only") << QStringLiteral(" ()-/") << QString();
    QTest::newRow("plus inside") << QStringLiteral("1+2") << QStringLiteral("12");
    // These are Arabic-Indic digits, which QChar::isDigit() would accept; a number to dial may
    // keep only the ASCII ones.
    QTest::newRow("other digits dropped") << QStringLiteral("\u0661\u0662 3") << QStringLiteral("3");
}

void TestFaxJob::cleanedNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, cleaned);
    QCOMPARE(KVFaxJob::cleanedNumber(number), cleaned);
}

void TestFaxJob::cacheFileName_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("plain") << QByteArray("12") << QByteArray("Letter") << QByteArray("12 - Letter.pdf");
    QTest::newRow("slash") << QByteArray("12") << QByteArray("a/b") << QByteArray("12 - a_b.pdf");
    // The dots may stay: once the slashes are gone, the name is one component and cannot lead to
    // another folder.
    QTest::newRow("parent folder") << QByteArray("12") << QByteArray("../../etc/passwd")
                                   << QByteArray("12 - .._.._etc_passwd.pdf");
    // Split before "d" because that letter would otherwise be read as a further digit of the hex
    // escape.
    QTest::newRow("control and delete") << QByteArray("7")
                                        << QByteArray("a\nb\tc\x7f"
                                                      "d")
                                        << QByteArray("7 - a_b_c_d.pdf");
    QTest::newRow("already pdf") << QByteArray("3") << QByteArray("report.pdf") << QByteArray("3 - report.pdf");
    // Only the lower-case ending is recognised, so this title gets ".pdf" added.
    QTest::newRow("PDF in capitals") << QByteArray("3") << QByteArray("report.PDF") << QByteArray("3 - report.PDF.pdf");
    // The job id comes from outside as well and is cleaned like the title.
    QTest::newRow("job id with slash") << QByteArray("../9") << QByteArray("x") << QByteArray(".._9 - x.pdf");
    QTest::newRow("utf-8 kept") << QByteArray("5")
                                << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                              "e")
                                << QByteArray("5 - Gr\xc3\xbc\xc3\x9f"
                                              "e.pdf");
}

void TestFaxJob::cacheFileName()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, name);
    // The ending is added after cleaning, so it is always the last part of the name.
    QCOMPARE(KVFaxJob::withPdfExtension(KVFaxJob::cacheFileName(job, title)), name);
}

void TestFaxJob::longTitleKeepsOneValidComponent()
{
    // Two-byte characters, so that a plain byte cut would split one.
    const QByteArray title = QByteArray("\xc3\xa4").repeated(600);
    const QByteArray name = KVFaxJob::withPdfExtension(KVFaxJob::cacheFileName("123", title));
    QVERIFY(name.size() <= KVFaxJob::MaxFileNameBytes);
    QVERIFY(name.startsWith("123 - \xc3\xa4"));
    QVERIFY(name.endsWith("\xc3\xa4.pdf"));
    // A character cut in half would be decoded to a replacement character, and the bytes coming
    // back would differ.
    QCOMPARE(QString::fromUtf8(name).toUtf8(), name); // still valid UTF-8

    // With "1 - " in front this is 308 bytes. Shortening has to take the x's and keep a single
    // ".pdf" at the end.
    const QByteArray pdfTitle = QByteArray(300, 'x') + ".pdf";
    const QByteArray cut = KVFaxJob::withPdfExtension(KVFaxJob::cacheFileName("1", pdfTitle));
    QVERIFY(cut.size() <= KVFaxJob::MaxFileNameBytes);
    QVERIFY(cut.endsWith("xxx.pdf"));
}

// A queue name becomes a folder below the cache root, so it must be one real component: "." would
// be the root itself and ".." its parent. Dots within a longer name, as in "a..b", do no harm.
void TestFaxJob::queueName_data()
{
    QTest::addColumn<QByteArray>("queue");
    QTest::addColumn<bool>("safe");
    QTest::newRow("queue") << QByteArray("Orvanti_Fax") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("slash") << QByteArray("../etc") << false;
    QTest::newRow("newline") << QByteArray("a\nb") << false;
    QTest::newRow("too long") << QByteArray(128, 'q') << false;
    QTest::newRow("dots inside") << QByteArray("a..b") << true;
}

void TestFaxJob::queueName()
{
    QFETCH(QByteArray, queue);
    QFETCH(bool, safe);
    QCOMPARE(KVFaxJob::isSafeQueueName(queue), safe);
}

// Each known state has its own number from 0 to 8. Any other text, be it empty, in lower case or
// unknown, gets 8, the number of FAILED, so that an unexpected state ends the job as failed.
void TestFaxJob::stateNumbers_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("outcome");
    using O = KVFaxJob::Outcome;
    const QList<std::tuple<const char *, int, O>> rows = {
        { "WAITING", 0, O::KeepWaiting },
        { "NOFILE", 1, O::Failed },
        { "PROCEEDING", 2, O::InProgress },
        { "NOANSWER", 3, O::Failed },
        { "BUSY", 4, O::Failed },
        { "SENDING", 5, O::InProgress },
        { "NOFAX", 6, O::Failed },
        { "SENT", 7, O::Sent },
        { "FAILED", 8, O::Failed },
        { "", 8, O::Failed },
        { "sent", 8, O::Failed },
        { "RINGING", 8, O::Failed },
    };
    // The enum is stored as an int to match the column type, and the empty state gets a readable
    // row name.
    for (const auto &[name, number, outcome] : rows)
        QTest::newRow(*name ? name : "empty") << QString::fromLatin1(name) << number << int(outcome);
}

void TestFaxJob::stateNumbers()
{
    QFETCH(QString, state);
    QFETCH(int, number);
    QFETCH(int, outcome);
    QCOMPARE(KVFaxJob::faxStateNumber(state), number);
    QCOMPARE(int(KVFaxJob::outcomeForState(number)), outcome);
    // A number outside the table means keep waiting, in contrast to an unknown state text, which
    // has already become 8.
    QCOMPARE(KVFaxJob::outcomeForState(9), KVFaxJob::Outcome::KeepWaiting);
}

void TestFaxJob::messageLines()
{
    QCOMPARE(KVLogMessage::messageLine("ERROR", "Unable to open print file - %s", { QStringLiteral("No such file") }),
        QByteArray("ERROR: Unable to open print file - No such file\n"));
    // Arguments are passed as strings even for "%d".
    QCOMPARE(KVLogMessage::messageLine("DEBUG", "Fax state: %d", { QStringLiteral("7") }),
        QByteArray("DEBUG: Fax state: 7\n"));
    // A text of 2047 UTF-8 bytes is written, one more byte is not.
    const QString filler(2100, QLatin1Char('a'));
    // The two umlauts take 4 bytes and ": " takes 2, hence the 6: 2041 letters make exactly 2047
    // bytes, and 2042 in the next check make 2048. Counted in characters, that second text would
    // be only 2046 long and would wrongly pass. The "INFO: " in front and the line end do not
    // count towards the limit.
    QVERIFY(!KVLogMessage::messageLine("INFO", "%s: %s", { QStringLiteral("\u00e4\u00e4"), filler.left(2047 - 6) })
                 .isEmpty());
    QVERIFY(KVLogMessage::messageLine("INFO", "%s: %s", { QStringLiteral("\u00e4\u00e4"), filler.left(2047 - 5) })
                .isEmpty());
}

ORVANTI_TEST_GUILESS_MAIN(test_faxjob, TestFaxJob)
#include "tst_faxjob.moc"
