/*
 * Checks how typed text and phone numbers become LDAP search filters, comparing exact bytes
 * without a server. First the escaping of a single value is tested, then the two builders that put
 * escaped values into number and prefix filters. The builders run while the data rows are made, so
 * filters() itself only compares. An empty filter stands for a search with nothing to ask.
 */
#include "KVDirectoryFilter.h"
#include "TestCase.h"

#include <QtTest>

// The company directory's search filters: typed text never changes a filter's structure.
class TestDirectoryFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapedValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << "Erika Mustermann" << QByteArray("Erika Mustermann");
        QTest::newRow("number") << "+49 89 1234-567" << QByteArray("+49 89 1234-567");
        QTest::newRow("wildcard") << "*" << QByteArray("\\2a");
        QTest::newRow("injection") << "x*)(cn=*" << QByteArray("x\\2a\\29\\28cn=\\2a");
        // The backslash is escaped too: left alone, "\29" in the typed text would be read as an
        // escaped ")". The digits behind it stay as they are.
        QTest::newRow("backslash") << "a\\29" << QByteArray("a\\5c29");
        // Built from a QChar because a C string would end at the zero character.
        QTest::newRow("nul") << QString(QChar(0)) + "a" << QByteArray("\\00a");
        QTest::newRow("umlaut stays UTF-8") << QString::fromUtf8("Jörg") << QByteArray("J\xc3\xb6rg");
    }
    void escapedValue()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(KVDirectoryFilter::escapedValue(value), escaped);
    }

    void filters_data()
    {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QByteArray>("expected");
        const QStringList phones { "telephoneNumber", "mobile" };
        QTest::newRow("number forms") << KVDirectoryFilter::numberFilter(phones, { "+49891234567", "0891234567" })
                                      << QByteArray("(|(telephoneNumber=+49891234567)(telephoneNumber=0891234567)"
                                                    "(mobile=+49891234567)(mobile=0891234567))");
        // Attribute names that differ only in case count as one. With a single term left, the
        // surrounding "(|...)" is dropped.
        QTest::newRow("one term, duplicates and blanks left out")
            << KVDirectoryFilter::numberFilter({ "telephoneNumber", "TelephoneNumber" }, { "123", " ", "123" })
            << QByteArray("(telephoneNumber=123)");
        QTest::newRow("number with filter syntax") << KVDirectoryFilter::numberFilter(
            { "mobile" }, { "*)(objectClass=*" }) << QByteArray("(mobile=\\2a\\29\\28objectClass=\\2a)");
        // A numeric OID and a name with an option are valid attribute descriptions and stay; the
        // name with filter syntax and the empty one are left out.
        QTest::newRow("invalid attribute names dropped")
            << KVDirectoryFilter::numberFilter({ "mobile)(cn=*", "", "2.5.4.20", "telephoneNumber;x-work" }, { "1" })
            << QByteArray("(|(2.5.4.20=1)(telephoneNumber;x-work=1))");
        // With no valid attribute the result is empty, not a filter that would match everybody.
        QTest::newRow("nothing to ask") << KVDirectoryFilter::numberFilter({ "(bad" }, { "1" }) << QByteArray();
        // The typed text is trimmed, then asked for twice per attribute: "cn=Eri*" finds it at the
        // start and "cn=* Eri*" at a later word. The second half demands that at least one phone
        // attribute is present.
        QTest::newRow("prefix") << KVDirectoryFilter::prefixFilter("cn", "o", phones,
            " Eri ") << QByteArray("(&(|(cn=Eri*)(cn=* Eri*)(o=Eri*)(o=* Eri*))(|(telephoneNumber=*)(mobile=*)))");
        QTest::newRow("prefix with filter syntax")
            << KVDirectoryFilter::prefixFilter("displayName", "company", { "telephoneNumber" }, "*)(")
            << QByteArray("(&(|(displayName=\\2a\\29\\28*)(displayName=* \\2a\\29\\28*)(company=\\2a\\29\\28*)"
                          "(company=* \\2a\\29\\28*))(telephoneNumber=*))");
        QTest::newRow("blank prefix") << KVDirectoryFilter::prefixFilter("cn", "o", phones, "  ") << QByteArray();
        QTest::newRow("prefix without phone attributes")
            << KVDirectoryFilter::prefixFilter("cn", "o", {}, "Eri") << QByteArray();
    }
    void filters()
    {
        QFETCH(QByteArray, filter);
        QFETCH(QByteArray, expected);
        QCOMPARE(filter, expected);
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_directoryfilter, TestDirectoryFilter)
#include "tst_directoryfilter.moc"
