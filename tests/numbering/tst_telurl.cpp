/*
 * Feeds links to KVTelURI::phoneNumberFromURL and compares three results: the number returned, the
 * immediate flag written through a pointer, and a piece of text in the captured debug log.
 * links_data() lays out the cases and Qt Test runs links() once for each row. An empty number
 * alone doesn't tell a refused link from one without digits, so the log text makes the difference.
 * A separate test calls the tel and callto parsers directly, each with the other's scheme.
 */
#include "../support/LogCapture.h"
#include "KVTelURI.h"
#include "TestCase.h"

#include <QtTest>

// Links as the desktop hands them over, with the number they give and what the debug log says.
class TestTelURL : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this table by the _data suffix and runs it before links(). The column names
    // and types must match the QFETCH lines there.
    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("immediate");
        QTest::addColumn<QString>("logged"); // a line the debug log must hold

        // Longer than the limit already: the four characters of tel: plus MaximumURLLength digits.
        // The last row of the table appends one more, and its 1029 characters fit a limit of 1024:
        // 4 + 1024 + 1. The longest accepted link is cut from the same string.
        const QString longNumber = QStringLiteral("tel:") + QString(KVTelURI::MaximumURLLength, QLatin1Char('1'));
        // Filled by position, so the members must keep the order used in the rows.
        struct Row {
            const char *name;
            QString url, number;
            bool immediate;
            const char *logged;
        };
        // How the parts combine: a context that starts with a plus goes before the local number
        // with a hyphen, so 123456 with +4989 gives +4989-123456, while a global number stays as
        // it is and its context is logged as invalid. A domain context empties the number and
        // clears the flag even after x-immediate. In callto links a plus starts a parameter,
        // unless the number itself begins with one: then +type=phone stays part of the number.
        const Row rows[] = {
            // tel: as the phone system's users write it
            { "immediate", "tel:+49-89-123456;x-immediate", "+49-89-123456", true,
                "number from tel URI: +49-89-123456" },
            { "local with global context", "tel:123456;phone-context=+4989", "+4989-123456", false,
                "number from tel URI: +4989-123456" },
            { "domain context", "tel:123456;phone-context=example.com", "", false,
                "tel URL: domain name context not supported: tel:123456;phone-context=example.com" },
            { "context without value", "tel:123456;phone-context", "", false, "domain name context not supported" },
            { "context on global number", "tel:+4989;phone-context=+1", "+4989", false,
                "tel URL: invalid: tel:+4989;phone-context=+1" },
            { "escaped plus", "tel:%2B4989123", "+4989123", false, "number from tel URI: +4989123" },
            { "slashes", "tel://+4989123", "+4989123", false, "number from tel URI: +4989123" },
            { "separators kept", "tel:(089) 12.34-5", "(089) 12.34-5", false, "number from tel URI: (089) 12.34-5" },
            { "ext", "tel:089;ext=12", "089", false, "tel URL: extension ignored: ext=12" },
            { "isub", "tel:089;isub=3", "089", false, "tel URL: ISDN subaddress ignored: isub=3" },
            { "unknown parameter", "tel:089;foo=bar", "089", false, "tel URL: unknown parameter ignored: foo=bar" },
            { "two equals", "tel:089;x-immediate=a=b", "089", true,
                "tel URL: invalid parameter ignored: x-immediate=a=b" },
            { "immediate then domain", "tel:089;x-immediate;phone-context=host", "", false, "domain name context" },
            { "escaped parameter", "tel:089;x%2Dimmediate", "089", true, "number from tel URI: 089" },
            { "empty", "tel:", "", false, "number from tel URI: " },
            // Schemes are case-insensitive: a link in capitals is dialled, not ignored.
            { "capitals", "TEL:+49-89-123456;x-immediate", "+49-89-123456", true,
                "number from tel URI: +49-89-123456" },
            { "callto capitals", "CallTo:0891234", "0891234", false, "number from callto URI: 0891234" },
            // callto:
            { "callto type phone", "callto://0891234+type=phone", "0891234", false,
                "callto URL: parameter ignored: type=phone" },
            { "callto type fax", "callto:0891234+type=fax", "", false,
                "callto URL ignored: bogus type parameter: type=fax" },
            { "callto global keeps plus", "callto:+49891234+type=phone", "+49891234+type=phone", false,
                "number from callto URI: +49891234+type=phone" },
            { "callto plain", "callto:0891234", "0891234", false, "number from callto URI: 0891234" },
            { "callto type without value", "callto:089+type", "", false, "bogus type parameter: type" },
            { "callto type two values", "callto:089+type=phone=fax", "", false, "bogus type parameter" },
            { "callto other parameter", "callto:089+foo=bar", "089", false, "callto URL: parameter ignored: foo=bar" },
            { "callto escaped plus", "callto:%2B4989", "+4989", false, "number from callto URI: +4989" },
            // other schemes and hostile input: no number, debug lines only
            { "http", "http://example.com/tel:089", "", false, "url: http://example.com/tel:089" },
            { "shell text", "sh:tel:$(reboot)", "", false, "url: sh:tel:$(reboot)" },
            { "bad escape", "tel:%ZZ12", "", false, "tel URL: invalid" },
            { "cut escape", "tel:12%4", "", false, "tel URL: invalid" },
            { "invalid utf-8", "tel:%C3%28", "", false, "tel URL: invalid" },
            { "overlong utf-8", "tel:%C0%AF", "", false, "tel URL: invalid" },
            { "surrogate", "tel:%ED%A0%80", "", false, "tel URL: invalid" },
            { "cut utf-8", "tel:%E2%82", "", false, "tel URL: invalid" },
            { "control character", "tel:089%0Aevil", "", false, "tel URL: invalid" },
            { "bad escape in parameter", "tel:089;x-immediate;ext=%FF", "", false, "tel URL: invalid" },
            { "callto invalid utf-8", "callto:089%FF", "", false, "callto URL: invalid" },
            { "valid utf-8", "tel:%E2%82%AC1", QStringLiteral("\u20ac1"), false, "number from tel URI: " },
            { "too long", longNumber + QLatin1Char('1'), "", false, "url refused: 1029 characters" },
        };
        for (const Row &r : rows)
            QTest::newRow(r.name) << r.url << r.number << r.immediate << QString::fromUtf8(r.logged);
        // Counterpart of the "too long" row: cut to exactly the limit, the link keeps 1024 - 4 =
        // 1020 digits, which must come back in full.
        QTest::newRow("longest accepted")
            << longNumber.left(KVTelURI::MaximumURLLength) << QString(KVTelURI::MaximumURLLength - 4, QLatin1Char('1'))
            << false << "number from tel URI: ";
    }

    void links()
    {
        QFETCH(QString, url);
        QFETCH(QString, number);
        QFETCH(bool, immediate);
        QFETCH(QString, logged);
        LogCapture log;
        // Starts as the opposite of the expected value, so the comparison fails if the call leaves
        // the flag untouched, for refused links as well.
        bool isImmediate = !immediate;
        const QString result = KVTelURI::phoneNumberFromURL(url, &isImmediate);
        QCOMPARE(result, number);
        QCOMPARE(isImmediate, immediate);
        // The row may hold just a fragment of the line. On failure the captured log is printed, to
        // show what was written instead.
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
    }

    // The parsers themselves are only for their own scheme.
    void wrongSchemeIsAProgrammingError()
    {
        LogCapture log;
        // True beforehand, so the check below shows that the tel parser clears the flag even when
        // it turns the link away.
        bool immediate = true;
        QVERIFY(KVTelURI::phoneNumberFromTelURI(QStringLiteral("callto:089"), &immediate).isEmpty());
        QVERIFY(!immediate);
        QVERIFY(KVTelURI::phoneNumberFromCalltoURI(QStringLiteral("tel:089")).isEmpty());
        // One message from each of the two calls, as the capture spans both.
        QCOMPARE(log.text().count(QStringLiteral("bogus url string")), 2);
    }
};

// The moc include after this has to stay: the Q_OBJECT class is defined in a .cpp file, and its
// generated code needs that definition.
ORVANTI_TEST_GUILESS_MAIN(test_telurl, TestTelURL)
#include "tst_telurl.moc"
