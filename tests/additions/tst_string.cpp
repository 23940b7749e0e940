/*
 * Tests the free functions of ZNTString, largely through tables: a _data slot lists inputs with
 * expected results and the slot of the same name checks one row at a time. The rows pin down edge
 * cases such as cut-off escapes, names already taken and text that does not fit. Functions that
 * undo each other, such as escaping and unescaping, are also run back to back. uniquePaths works
 * on real files in a temporary folder, and the last slot feeds truncated input to many of the
 * functions.
 */
#include "ZNTString.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using namespace ZNTString;

class TestString : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void htmlEntities_data();
    void htmlEntities();
    void entityTableIsComplete();
    void unescaping_data();
    void unescaping();
    void escapingRoundTrip();
    void quotedComponents_data();
    void quotedComponents();
    void versionNumbers_data();
    void versionNumbers();
    void duplicationNumbers_data();
    void duplicationNumbers();
    void uniqueInArray();
    void uniquePaths();
    void ellipsis_data();
    void ellipsis();
    void lines_data();
    void lines();
    void messageBody();
    void messageHeaders();
    void integers_data();
    void integers();
    void smallHelpers();
    void percentEscapes();
    void pStrings();
    void fourCharCodesAndEncodings();
    void badInputNeverCrashes();
};

void TestString::htmlEntities_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const char *in, const QString &out) {
        QTest::newRow(name) << QString::fromUtf8(in) << out;
    };
    row("named", "a &lt;b&gt; &amp; c", QStringLiteral("a <b> & c"));
    row("apos and non-ascii", "&apos;&eacute;&euro;&hearts;", QString::fromUtf8("'é€♥"));
    // The ampersand produced by the first entity is not scanned again with the text behind it, so
    // each call decodes one level of escaping.
    row("decoded once", "&amp;lt;", QStringLiteral("&lt;"));
    row("decimal", "&#65;", QStringLiteral("A"));
    row("hexadecimal", "&#x41;", QStringLiteral("A"));
    row("hexadecimal upper X", "&#X41;", QStringLiteral("A"));
    // A numeric reference counts only with its closing semicolon; otherwise the text passes
    // through unchanged, like an unknown name.
    row("decimal without semicolon", "&#65 and more", QStringLiteral("&#65 and more"));
    row("hex without semicolon", "&#x41", QStringLiteral("&#x41"));
    row("unknown entity", "&bogus; x", QStringLiteral("&bogus; x"));
    row("ampersand semicolon", "a &; b", QStringLiteral("a &; b"));
    row("ampersand semicolon at end", "&;", QStringLiteral("&;"));
    row("lone ampersand at end", "x &", QStringLiteral("x &"));
    // Codes wrap to 16 bits: 65601 is 65536 + 65, which leaves 65, the letter A. The next row does
    // the same with 0x10000 + 0x41.
    row("code modulo 65536", "&#65601;", QStringLiteral("A"));
    row("hex modulo 65536", "&#x10041;", QStringLiteral("A"));
    row("entity names are case sensitive", "&Eacute;&EACUTE;", QString::fromUtf8("É&EACUTE;"));
    row("empty", "", QString());
}

void TestString::htmlEntities()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stringByReplacingHTMLEntities(input), expected);
}

void TestString::entityTableIsComplete()
{
    // The table is the HTML 4.01 set plus "apos": spot-check both ends of each block.
    const QVector<QPair<const char *, ushort>> samples = { { "nbsp", 0xa0 }, { "yuml", 0xff }, { "Alpha", 0x391 },
        { "diams", 0x2666 }, { "quot", 0x22 }, { "rsaquo", 0x203a }, { "apos", 0x27 }, { "thetasym", 0x3d1 } };
    // A name missing from the table would come back as the unchanged entity and fail the
    // comparison with the single character.
    for (const auto &[name, code] : samples)
        QCOMPARE(stringByReplacingHTMLEntities(QStringLiteral("&%1;").arg(QLatin1String(name))), QString(QChar(code)));
    // HTML5-only names are not part of it.
    QCOMPARE(stringByReplacingHTMLEntities(QStringLiteral("&NewLine;")), QStringLiteral("&NewLine;"));
}

void TestString::unescaping_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simple escapes") << QStringLiteral(R"(a\\b\tc\rd\ne\"f\ g)") << QStringLiteral("a\\b\tc\rd\ne\"f g");
    // The three characters after the backslash form a decimal code: 065 is the letter A, and BC
    // follows as plain text.
    QTest::newRow("decimal code") << QStringLiteral(R"(\065BC)") << QStringLiteral("ABC");
    QTest::newRow("decimal needs three characters") << QStringLiteral(R"(x\06)") << QStringLiteral(R"(x\06)");
    // The escape takes the three characters 65x but reads the number from its leading digits, so x
    // is used up and y remains.
    QTest::newRow("decimal uses leading digits") << QStringLiteral(R"(\65xy)") << QStringLiteral("Ay");
    QTest::newRow("unknown pair kept") << QStringLiteral(R"(\q)") << QStringLiteral(R"(\q)");
    QTest::newRow("trailing backslash") << QStringLiteral(R"(end\)") << QStringLiteral(R"(end\)");
}

void TestString::unescaping()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(stringByUnescaping(input), expected);
}

void TestString::escapingRoundTrip()
{
    // The backslash is doubled although the list names just the quote. Otherwise a literal
    // backslash followed by t would come back from stringByUnescaping as a tab.
    QCOMPARE(stringByEscaping(QStringLiteral(R"(say "hi" \ bye)"), QStringLiteral("\"")),
        QStringLiteral(R"(say \"hi\" \\ bye)"));
    const QString original = QStringLiteral(R"(a "quoted" path\with spaces)");
    QCOMPARE(stringByUnescaping(stringByEscaping(original, QStringLiteral("\" "))), original);
}

void TestString::quotedComponents_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QStringList>("expected");
    const QString comma = QStringLiteral(","), dq = QStringLiteral("\"");
    QTest::newRow("quoted comma") << QStringLiteral(R"(a,"b,c",d)") << comma << dq
                                  << QStringList { QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d") };
    // Inside quotes, a doubled quote stands for one. Three meet at the end of the first field: two
    // give the literal quote and the third closes the field.
    QTest::newRow("doubled quote inside") << QStringLiteral(R"("say ""hi""",x)") << comma << dq
                                          << QStringList { QStringLiteral("say \"hi\""), QStringLiteral("x") };
    // Outside quotes a pair also gives one literal quote and does not open a quoted part, so the
    // comma still separates.
    QTest::newRow("doubled quote outside")
        << QStringLiteral(R"(a""b,c)") << comma << dq << QStringList { QStringLiteral("a\"b"), QStringLiteral("c") };
    // A separator at the end is followed by one more, empty component. In the same way, empty
    // input gives a list with one empty string, not an empty list.
    QTest::newRow("trailing separator") << QStringLiteral("a,b,") << comma << dq
                                        << QStringList { QStringLiteral("a"), QStringLiteral("b"), QString() };
    QTest::newRow("empty input") << QString() << comma << dq << QStringList { QString() };
    QTest::newRow("multi-character separator") << QStringLiteral("a::b:c") << QStringLiteral("::") << dq
                                               << QStringList { QStringLiteral("a"), QStringLiteral("b:c") };
    // A null quote turns quoting off, so the comma splits and the quote characters stay in the
    // parts. A null separator turns splitting off.
    QTest::newRow("no quote") << QStringLiteral(R"(a,"b,c")") << comma << QString()
                              << QStringList { QStringLiteral("a"), QStringLiteral("\"b"), QStringLiteral("c\"") };
    QTest::newRow("no separator") << QStringLiteral("a,b") << QString() << dq << QStringList { QStringLiteral("a,b") };
    // An unclosed quote runs to the end of the input, and its opening character is dropped.
    QTest::newRow("unterminated quote") << QStringLiteral(R"(a,"b,c)") << comma << dq
                                        << QStringList { QStringLiteral("a"), QStringLiteral("b,c") };
}

void TestString::quotedComponents()
{
    QFETCH(QString, input);
    QFETCH(QString, separator);
    QFETCH(QString, quote);
    QFETCH(QStringList, expected);
    QCOMPARE(componentsSeparatedByString(input, separator, quote), expected);
}

void TestString::versionNumbers_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<float>("expected");
    // Each further component weighs a hundredth of the one before: 1 + 2/100 + 3/10000 = 1.0203.
    // That is why 10.5 gives 10.05 while 10.50 gives 10.5.
    QTest::newRow("1.2.3") << QStringLiteral("1.2.3") << 1.0203f;
    QTest::newRow("10.5") << QStringLiteral("10.5") << 10.05f;
    QTest::newRow("10.50 is not 10.5") << QStringLiteral("10.50") << 10.5f;
    QTest::newRow("single") << QStringLiteral("7") << 7.0f;
    QTest::newRow("suffix ignored") << QStringLiteral("2.1b3") << 2.01f;
    QTest::newRow("empty") << QString() << 0.0f;
}

void TestString::versionNumbers()
{
    QFETCH(QString, version);
    QFETCH(float, expected);
    // QCOMPARE allows floats a small relative difference, so rounding in the sum does no harm. For
    // an expected 0 that tolerance is nil and the result must be exactly 0.
    QCOMPARE(versionNumberValue(version), expected);
}

void TestString::duplicationNumbers_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("base");
    QTest::newRow("numbered") << QStringLiteral("Untitled 3") << 3 << QStringLiteral("Untitled");
    QTest::newRow("no space") << QStringLiteral("Untitled") << 0 << QStringLiteral("Untitled");
    QTest::newRow("last space wins") << QStringLiteral("My File 12") << 12 << QStringLiteral("My File");
    // The split is at the last space. The word behind it is no number, so the result is 0, yet the
    // base still loses that word.
    QTest::newRow("word after number") << QStringLiteral("Copy 2 of") << 0 << QStringLiteral("Copy 2");
    // A negative number is not accepted as a counter, and here the whole string stays as the base.
    QTest::newRow("negative") << QStringLiteral("Temp -4") << 0 << QStringLiteral("Temp -4");
    QTest::newRow("trailing space") << QStringLiteral("Name ") << 0 << QStringLiteral("Name");
}

void TestString::duplicationNumbers()
{
    QFETCH(QString, input);
    QFETCH(int, number);
    QFETCH(QString, base);
    QString actualBase;
    QCOMPARE(duplicationNumberForOriginalString(input, &actualBase), number);
    QCOMPARE(actualBase, base);
}

void TestString::uniqueInArray()
{
    const QStringList taken = { QStringLiteral("Untitled"), QStringLiteral("Untitled 1"), QStringLiteral("Untitled 3"),
        QStringLiteral("Report 7") };
    QCOMPARE(stringUniqueForArray(QStringLiteral("Free"), taken), QStringLiteral("Free"));
    // The plain name and number 1 are taken, so counting up stops at the gap, 2.
    QCOMPARE(stringUniqueForArray(QStringLiteral("Untitled"), taken), QStringLiteral("Untitled 2"));
    // A name that already carries a number counts on from it, 3 to 4, and does not go back to the
    // free 2.
    QCOMPARE(stringUniqueForArray(QStringLiteral("Untitled 3"), taken), QStringLiteral("Untitled 4"));
    QCOMPARE(stringUniqueForArray(QStringLiteral("Report 7"), taken), QStringLiteral("Report 8"));
}

void TestString::uniquePaths()
{
    QTemporaryDir dir;
    auto touch = [&](const QString &name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    const QString fax = dir.filePath(QStringLiteral("fax.pdf"));
    QCOMPARE(uniquePath(fax), fax);
    touch(QStringLiteral("fax.pdf"));
    touch(QStringLiteral("fax 1.pdf"));
    // The number goes before the extension, and 2 is the first one free.
    QCOMPARE(uniquePath(fax), dir.filePath(QStringLiteral("fax 2.pdf")));
    touch(QStringLiteral("notes"));
    QCOMPARE(uniquePath(dir.filePath(QStringLiteral("notes"))), dir.filePath(QStringLiteral("notes 1")));
    // The leading dot of a hidden file does not start an extension, so the number goes at the end
    // of the name.
    touch(QStringLiteral(".profile"));
    QCOMPARE(uniquePath(dir.filePath(QStringLiteral(".profile"))), dir.filePath(QStringLiteral(".profile 1")));
    // A dangling link occupies its name too.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("link.txt"))));
    // QFile::exists follows links and would report false here, so the link itself has to be looked
    // at.
    QCOMPARE(uniquePath(dir.filePath(QStringLiteral("link.txt"))), dir.filePath(QStringLiteral("link 1.txt")));
}

void TestString::ellipsis_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<QString>("expected");
    const QString e(QChar(0x2026));
    QTest::newRow("fits") << QStringLiteral("abcdef") << 6.0f << QStringLiteral("abcdef");
    // A maximum of 5 leaves room for four characters beside the ellipsis, two from each end.
    QTest::newRow("middle removed") << QStringLiteral("abcdefgh") << 5.0f
                                    << QStringLiteral("ab") + e + QStringLiteral("gh");
    // Three characters fit beside the ellipsis, and the end of the text gets the extra one.
    QTest::newRow("odd length") << QStringLiteral("abcdefg") << 4.0f << QStringLiteral("a") + e + QStringLiteral("fg");
    QTest::newRow("only ellipsis fits") << QStringLiteral("abcd") << 1.0f << e;
    QTest::newRow("nothing fits") << QStringLiteral("abcd") << 0.5f << QString();
    // The text measures 5, one more than allowed. The cut takes b and both halves of the emoji,
    // which leaves a, the ellipsis and cd, exactly 4.
    QTest::newRow("surrogate pair kept whole") << QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600")
            + QStringLiteral("cd") << 4.0f << QStringLiteral("a") + e + QStringLiteral("cd");
}

void TestString::ellipsis()
{
    QFETCH(QString, input);
    QFETCH(float, maximum);
    QFETCH(QString, expected);
    // One unit per code point, so a split surrogate pair would show up as a lone half.
    const WidthFunction width = [](const QString &s) { return qreal(s.toUcs4().size()); };
    const QString result = stringByAbbreviatingWithEllipsis(input, width, maximum);
    QCOMPARE(result, expected);
    QVERIFY(width(result) <= maximum);
}

void TestString::lines_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    // CR LF counts as one terminator, while a lone CR, a lone LF and U+2028 each end a line on
    // their own.
    QTest::newRow("mixed terminators") << QStringLiteral("a\r\nb\nc\rd") + QChar(0x2028) + QStringLiteral("e")
                                       << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                              QStringLiteral("d"), QStringLiteral("e") };
    // The terminator after b ends that line without starting another. Empty input has no lines at
    // all, whereas componentsSeparatedByString returns one empty component for it.
    QTest::newRow("empty lines kept") << QStringLiteral("a\n\nb\n")
                                      << QStringList { QStringLiteral("a"), QString(), QStringLiteral("b") };
    QTest::newRow("empty") << QString() << QStringList();
}

void TestString::lines()
{
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QCOMPARE(lineArray(input), expected);
}

void TestString::messageBody()
{
    // The body starts after the first blank line. White space and line breaks at both ends are
    // removed, but the blank line inside the body stays.
    QCOMPARE(messageBodyAsString(QStringLiteral("Subject: x\r\nFrom: y\r\n\r\n  Hello\r\n\r\nWorld \r\n\r\n")),
        QStringLiteral("Hello\r\n\r\nWorld"));
    QCOMPARE(messageBodyAsString(QStringLiteral("Subject: no body")), QString());
}

void TestString::messageHeaders()
{
    // The first line has no colon and no header before it to continue, so it is dropped. Later
    // lines that start no header are appended to the previous value with their line break and
    // indentation; a name with nothing after its colon, such as Empty:, counts as such a line. The
    // blank line does not end the parsing, so Time is still found, and its value keeps the later
    // colons.
    const QString message = QStringLiteral("orphan continuation\r\n"
                                           "Content-Type: \ttext/plain \r\n"
                                           "Subject: first\r\n"
                                           "  second line\r\n"
                                           "Empty:\r\n"
                                           "\r\n"
                                           "Time: 12:30:00\r\n");
    const QVariantMap expected {
        { QStringLiteral("Content-Type"), QStringLiteral("text/plain") },
        { QStringLiteral("Subject"), QStringLiteral("first\r\n  second line\r\nEmpty:") },
        { QStringLiteral("Time"), QStringLiteral("12:30:00") },
    };
    QCOMPARE(propertyListFromMessageHeaderFormat(message), expected);
    QCOMPARE(propertyListFromMessageHeaderFormat(QStringLiteral("no header at all")), QVariantMap());
}

void TestString::integers_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("robust");
    QTest::addColumn<quint32>("hex");
    // robustIntValue skips anything before the first digit, a minus sign included. hexIntValue
    // does not skip such text, so the bracket makes it return 0.
    QTest::newRow("parenthesised") << QStringLiteral("(42)") << 42 << 0u;
    QTest::newRow("sign dropped") << QStringLiteral("-17") << 17 << 0u;
    QTest::newRow("inner text stops") << QStringLiteral("x12ab34y") << 12 << 0u;
    QTest::newRow("hex digits") << QStringLiteral("ff") << 0 << 0xffu;
    // The first run of decimal digits is just 0, ended by the x. hexIntValue passes over the space
    // and the prefix and stops at g.
    QTest::newRow("hex prefix") << QStringLiteral(" 0x1A2g") << 0 << 0x1a2u;
    // Overflow clamps to the largest value of the result type, signed in one case and unsigned in
    // the other. Read as hex, the eleven digits need 44 bits.
    QTest::newRow("saturates") << QStringLiteral("99999999999") << 2147483647 << 0xffffffffu;
    QTest::newRow("nothing") << QStringLiteral("abc") << 0 << 0xabcu;
}

void TestString::integers()
{
    QFETCH(QString, input);
    QFETCH(int, robust);
    QFETCH(quint32, hex);
    QCOMPARE(robustIntValue(input), robust);
    QCOMPARE(hexIntValue(input), hex);
}

void TestString::smallHelpers()
{
    // LF CR, in this order, is two line breaks, hence the two newlines at the end.
    QCOMPARE(stringByStandardizingNewlines(QStringLiteral("a\r\nb\rc\n\r")), QStringLiteral("a\nb\nc\n\n"));
    QCOMPARE(stringByReplacingPathSeparators(QStringLiteral("a/b:c")), QStringLiteral("a_b.c"));
    QVERIFY(containsString(QStringLiteral("hello"), QStringLiteral("ell")));
    // QString::contains would be true for an empty needle; containsString answers false.
    QVERIFY(!containsString(QStringLiteral("hello"), QString()));
    const QStringList prefixes = { QString(), QStringLiteral("+49"), QStringLiteral("+4") };
    // The null entry comes first and would match any text, so it has to be passed over. Both +49
    // and +4 fit, and +49 is expected.
    QCOMPARE(matchingPrefix(QStringLiteral("+4930123"), prefixes), QStringLiteral("+49"));
    QVERIFY(matchingPrefix(QStringLiteral("0049"), prefixes).isNull());
}

void TestString::percentEscapes()
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    // Escapes are built from the bytes the codec yields: ü is C3 BC in UTF-8 but FC in Latin-1.
    // Characters such as / and ? stay as they are.
    QCOMPARE(stringByAddingPercentEscapesUsingEncoding(QStringLiteral("a b/ü?x=1"), utf8),
        QStringLiteral("a%20b/%C3%BC?x=1"));
    QCOMPARE(stringByAddingPercentEscapesUsingEncoding(QStringLiteral("ü"), latin1), QStringLiteral("%FC"));
    // The third argument lists characters to leave alone and the fourth extra ones to escape, so
    // the space stays and the ampersand becomes %26.
    QCOMPARE(stringByAddingPercentEscapesUsingEncoding(
                 QStringLiteral("a b&c"), utf8, QStringLiteral(" "), QStringLiteral("&")),
        QStringLiteral("a b%26c"));
    // Both halves of the surrogate pair have to reach the codec together to give this four-byte
    // sequence.
    QCOMPARE(stringByAddingPercentEscapesUsingEncoding(QString::fromUcs4(U"\U0001F600"), utf8),
        QStringLiteral("%F0%9F%98%80"));
}

// The format is one length byte followed by the text bytes. In a C++ literal a \x escape takes in
// the hex digits after it, which is why the length 9 is split from abc below.
void TestString::pStrings()
{
    QTextCodec *latin1 = QTextCodec::codecForName("ISO-8859-1");
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QByteArray p;
    QVERIFY(getPString(QStringLiteral("Grüß"), &p, latin1));
    QCOMPARE(p, QByteArray("\x04Gr\xfc\xdf"));
    QCOMPARE(stringWithPString(p, latin1), QStringLiteral("Grüß"));

    // 300 two-byte characters: only whole characters that fit into 255 bytes are written.
    QVERIFY(getPString(QString(300, QChar(0xe9)), &p, utf8));
    // Each character takes two bytes, so 127 of them fill 254 and another would pass 255. The cast
    // matters where char is signed, as 254 would read as -2.
    QCOMPARE(int(uchar(p.at(0))), 254);
    QCOMPARE(stringWithPString(p, utf8), QString(127, QChar(0xe9)));

    // Latin-1 has no euro sign, so the call has to fail without writing to its output.
    p = "untouched";
    QVERIFY(!getPString(QStringLiteral("€"), &p, latin1));
    QCOMPARE(p, QByteArray("untouched"));
    // A length byte larger than the data reads what is there.
    QCOMPARE(stringWithPString(QByteArray("\x09"
                                          "abc"),
                 latin1),
        QStringLiteral("abc"));
    QCOMPARE(stringWithPString(QByteArray(), latin1), QString());
}

void TestString::fourCharCodesAndEncodings()
{
    // The first character is the highest byte: d, l, i and b are 64, 6c, 69 and 62.
    QCOMPARE(fourCharCodeValue(QStringLiteral("dlib")), 0x646c6962u);
    QCOMPARE(stringWithFourCharCode(0x6c6f6773u), QStringLiteral("logs"));
    QCOMPARE(fourCharCodeValue(QStringLiteral("abc")), 0u);
    // The length is right here, but the euro sign, U+20AC, does not fit into one byte, so the
    // result is 0 as for a wrong length.
    QCOMPARE(fourCharCodeValue(QStringLiteral("ab€c")), 0u);
    QCOMPARE(stringEncodingFromEncodingName(QStringLiteral("utf-8"))->mibEnum(), 106);
    QCOMPARE(stringEncodingFromEncodingName(QStringLiteral("windows-1252"))->mibEnum(), 2252);
    // An unknown or null name yields a fallback codec, not a null pointer; 4 is the registered
    // number of ISO-8859-1.
    QCOMPARE(stringEncodingFromEncodingName(QStringLiteral("no-such-charset"))->mibEnum(), 4);
    QCOMPARE(stringEncodingFromEncodingName(QString())->mibEnum(), 4);
    QVERIFY(applicationTextEncoding() != nullptr);
}

void TestString::badInputNeverCrashes()
{
    // Truncated constructs at every possible end position.
    const QString nasty = QStringLiteral("&#x&#&;&amp\\0\\12\\\"\"\",,&#xZZ;&#;") + QChar(0xd800);
    // The upper bound is inclusive because the lone surrogate is the last character and appears
    // only in the full string. Results are dropped; getting through the loop is the test.
    for (int n = 0; n <= nasty.size(); ++n) {
        const QString s = nasty.left(n);
        stringByReplacingHTMLEntities(s);
        stringByUnescaping(s);
        componentsSeparatedByString(s, QStringLiteral(","), QStringLiteral("\""));
        duplicationNumberForOriginalString(s);
        propertyListFromMessageHeaderFormat(s);
        messageBodyAsString(s);
        robustIntValue(s);
        versionNumberValue(s);
        stringByAbbreviatingWithEllipsis(
            s, [](const QString &t) { return qreal(t.size()); }, 2);
        QByteArray p;
        getPString(s, &p, QTextCodec::codecForName("UTF-8"));
        stringWithPString(s.toUtf8());
    }
}

int runStringTests(int argc, char **argv)
{
    TestString test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_string.moc"
