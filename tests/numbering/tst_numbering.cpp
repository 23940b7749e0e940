/*
 * Checks how written telephone numbers become an E.164 form, a dialable digit string and a record
 * of their parts. Most cases come from tables: a slot ending in _data fills the rows, and Qt Test
 * runs the slot of the same name once per row. The usual subject is a German line with area code
 * 89, and one slot compares results with libphonenumber running in a Python process. The default
 * locale, the settings folder and the resource folder are shared by the whole process.
 * initTestCase fixes the first two, and the slots that change the locale or the resource folder
 * set them back at their end.
 */
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// libphonenumber (python3-phonenumbers) as the oracle: for each "REGION<tab>number" line, the
// number in E.164 and the digits that a line in REGION dials for it.
const char *const LibphonenumberOracle = R"(
import re, sys, phonenumbers as p
for line in sys.stdin:
    region, number = line.rstrip("\n").split("\t")
    n = p.parse(number, region)
    dial = p.format_out_of_country_calling_number(n, region)
    print(p.format_number(n, p.PhoneNumberFormat.E164) + "\t" + re.sub(r"[^0-9]", "", dial))
)";

// The slots run in the order of declaration. areaCodeFromSettings leaves its settings file behind,
// so a slot added after it should set its area code explicitly, as missingResources does.
class TestNumbering : public QObject {
    Q_OBJECT

    static std::unique_ptr<ZNTTelephoneNumbering> german(const QString &area = QStringLiteral("89"))
    {
        // The country is set before the area code, because the trunk prefix that is cut from a
        // code such as 089 belongs to the country. The caller owns the object.
        auto n = std::make_unique<ZNTTelephoneNumbering>();
        n->setTwoLetterCountryCode(QStringLiteral("DE"));
        n->setTelephoneAreaCode(area);
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Points the settings at an empty temporary folder, so an area code in the settings of
        // whoever runs the test cannot change results. It has to happen before the first numbering
        // object is made.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Numberings made from the locale read this default; fixing it makes the results
        // independent of the machine.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void germanRecord()
    {
        auto n = german();
        QCOMPARE(n->telephoneCountryCode(), QStringLiteral("49"));
        QCOMPARE(n->internationalAccessCode(), QStringLiteral("00"));
        QCOMPARE(n->nationalAccessCode(), QStringLiteral("0"));
        // Here 0 means that no length is known, so length does not decide between local and
        // national. The row with 500 nines in normalize_data is still read as a local number.
        QCOMPARE(n->maximumSubscriberNumberLength(), 0);
        QCOMPARE(n->dialingPlan(), 1);
        // Calling codes 1 and 44 are shared by several countries and territories, and the lookup
        // has to settle on one of them. An unassigned code such as 999 gives an empty string.
        QCOMPARE(ZNTTelephoneNumbering::isoCodeForCountryCode(QStringLiteral("1")), QStringLiteral("US"));
        QCOMPARE(ZNTTelephoneNumbering::isoCodeForCountryCode(QStringLiteral("44")), QStringLiteral("GB"));
        QVERIFY(ZNTTelephoneNumbering::isoCodeForCountryCode(QStringLiteral("999")).isEmpty());
        QCOMPARE(ZNTTelephoneNumbering::internationalAccessCodeForTwoLetterCountryCode(QStringLiteral("US")),
            QStringLiteral("011"));
        QCOMPARE(ZNTTelephoneNumbering::nationalAccessCodeForTwoLetterCountryCode(QStringLiteral("XX")), QString());
        // Area codes are looked up without trunk prefix, 89 and not 089, together with the calling
        // code, since the same area code can occur in several countries.
        QCOMPARE(
            ZNTTelephoneNumbering::areaForCode(QStringLiteral("89"), QStringLiteral("49")), QStringLiteral("München"));
        QCOMPARE(ZNTTelephoneNumbering::areaForCode(QStringLiteral("1"), QStringLiteral("43")), QStringLiteral("Wien"));
        QCOMPARE(
            ZNTTelephoneNumbering::areaForCode(QStringLiteral("20"), QStringLiteral("44")), QStringLiteral("London"));
        QVERIFY(!ZNTTelephoneNumbering::areaForCode(QStringLiteral("212"), QStringLiteral("1")).isEmpty());
        QVERIFY(ZNTTelephoneNumbering::areaCodesForCountryCode(QStringLiteral("41")).size() >= 20);
        // Every record that counts can be dialled into from abroad.
        const QVariantList countries = ZNTTelephoneNumbering::telephoneCountries();
        // A lower bound and not an exact count, so that records can be added without touching the
        // test.
        QVERIFY(countries.size() > 200);
        for (const QVariant &c : countries)
            QVERIFY(!c.toMap().value(ZNTTelephoneNumberingInternationalAccessCodeKey).toString().isEmpty());
    }

    void areaCodeDropsTrunkPrefix()
    {
        auto n = german(QStringLiteral("089"));
        QCOMPARE(n->telephoneAreaCode(), QStringLiteral("89"));
        // The spy is attached after german() has set 89, so it counts only the changes made below.
        QSignalSpy spy(n.get(), &ZNTTelephoneNumbering::telephoneAreaCodeChanged);
        n->setTelephoneAreaCode(QStringLiteral("30"));
        QCOMPARE(spy.count(), 1);
        n->setTelephoneAreaCode(QStringLiteral("030"));
        QCOMPARE(spy.count(), 1); // same value after the cut
    }

    void vanity_data()
    {
        // Letters become the digits of the telephone keypad: FLOWERS gives 3569377. The hash is
        // dropped at the end of the input but kept inside it, where service codes need it.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letters, trailing hash") << "0800-FLOWERS#"
                                                << "08003569377";
        QTest::newRow("inner hash kept") << "*31#123"
                                         << "*31#123";
        QTest::newRow("inner plus dropped") << "12+34"
                                            << "1234";
        // A plus counts only as the first character that matters. Blanks before it do not hide it,
        // while the zero in brackets is a digit and stays.
        QTest::newRow("leading plus") << "+49 (0)89"
                                      << "+49089";
        QTest::newRow("plus after blanks") << "  +1 555"
                                           << "+1555";
        // The umlaut is reduced to its base letter first, so bäckerei is read as backerei and
        // gives 22253734.
        QTest::newRow("lower case and umlaut") << "0800 bäckerei"
                                               << "080022253734";
        // Digits of other widths are folded to ASCII. Characters without such a form are left out
        // and do not end the number, as the next row shows.
        QTest::newRow("full-width digits") << QString::fromUtf8("０８９") << "089";
        QTest::newRow("no ascii form") << QString::fromUtf8("12€✆34") << "1234";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only punctuation") << "-/()."
                                          << "";
    }
    void vanity()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(vanityNumber(input), expected);
    }

    void linePrefixes_data()
    {
        QTest::addColumn<QVariantList>("prefixes");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A null header or a negative length leaves its key out of the map, so the rows can tell a
        // missing length from a length of 0.
        auto entry = [](const QString &header, int length) {
            QVariantMap m;
            if (!header.isNull())
                m.insert(ZNTTelephoneNumberingLinePrefixHeaderKey, header);
            if (length >= 0)
                m.insert(ZNTTelephoneNumberingLinePrefixLengthKey, length);
            return QVariant(m);
        };
        QTest::newRow("none") << QVariantList() << "0123"
                              << "0123";
        // Without a header the entry fits any number and cuts that many characters, whatever they
        // are: 0123 loses one and leaves 123.
        QTest::newRow("length only") << QVariantList { entry(QString(), 1) } << "0123"
                                     << "123";
        // An entry with neither header nor positive length does not count as applicable. The next
        // one is tried and cuts two characters.
        QTest::newRow("length 0 skipped") << QVariantList { entry(QString(), 0), entry(QString(), 2) } << "0123"
                                          << "23";
        // With a header and no length, the header itself is what gets cut: two characters here.
        QTest::newRow("header, its own length") << QVariantList { entry(QStringLiteral("99"), -1) } << "99123"
                                                << "123";
        // The length counts from the start of the number and includes the header: 01013 goes, not
        // 010 and five more.
        QTest::newRow("header with length") << QVariantList { entry(QStringLiteral("010"), 5) } << "0101330123"
                                            << "30123";
        QTest::newRow("header not matching") << QVariantList { entry(QStringLiteral("010"), 5) } << "030123"
                                             << "030123";
        // The order of the list matters. The first entry cuts the six characters 010012 and leaves
        // 30301; the second would have cut 01001 and left 230301.
        QTest::newRow("first applicable decides")
            << QVariantList { entry(QStringLiteral("0100"), 6), entry(QStringLiteral("010"), 5) } << "01001230301"
            << "30301";
        // A length beyond the end of the number empties it.
        QTest::newRow("cut bounded by length") << QVariantList { entry(QString(), 10) } << "123"
                                               << "";
    }
    void linePrefixes()
    {
        QFETCH(QVariantList, prefixes);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(telephoneNumberByRemovingLinePrefixes(input, prefixes), expected);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The access code 00 of the country becomes the plus. It has to be looked for before the
        // trunk prefix 0, which it also starts with.
        QTest::newRow("international access") << "DE"
                                              << "89"
                                              << "0049 30 1234567"
                                              << "+49301234567";
        QTest::newRow("national") << "DE"
                                  << "89"
                                  << "030/1234567"
                                  << "+49301234567";
        // Without access code or trunk prefix the number is local, so calling code and own area
        // code go in front: 49, 89, 1234567.
        QTest::newRow("local") << "DE"
                               << "89"
                               << "1234567"
                               << "+49891234567";
        QTest::newRow("already canonical") << "DE"
                                           << "89"
                                           << "+1 (555) 123-4567"
                                           << "+15551234567";
        QTest::newRow("canonical after blanks") << "DE"
                                                << "89"
                                                << " +1 555 0100"
                                                << "+15550100";
        // The digits already begin with the own area code, so it is not added a second time; the
        // result is not +4989891234567.
        QTest::newRow("own area written") << "DE"
                                          << "89"
                                          << "891234567"
                                          << "+49891234567";
        // A local number cannot be completed without an area code, so it comes back without a
        // calling code.
        QTest::newRow("no area code: unchanged") << "DE"
                                                 << ""
                                                 << "1234567"
                                                 << "1234567";
        QTest::newRow("vanity national") << "DE"
                                         << "89"
                                         << "0800-FLOWERS"
                                         << "+498003569377";
        QTest::newRow("empty") << "DE"
                               << "89"
                               << ""
                               << "";
        // The trailing hash goes as in vanity_data, and the remaining *31 is handled like a local
        // number.
        QTest::newRow("service code") << "DE"
                                      << "89"
                                      << "*31#"
                                      << "+4989*31";
        // US: 7-digit subscriber numbers, so 10 digits are a national number.
        QTest::newRow("US longer than subscriber") << "US"
                                                   << "212"
                                                   << "415 555 0100"
                                                   << "+14155550100";
        // Seven digits do not exceed the subscriber length, so the area code 212 is added. In the
        // row before, ten digits do exceed it and only the calling code is put in front.
        QTest::newRow("US local") << "US"
                                  << "212"
                                  << "555-0100"
                                  << "+12125550100";
        // The trunk prefix 1 has the same digit as the calling code. It is removed before +1 is
        // added, so the 1 appears once.
        QTest::newRow("US trunk 1") << "US"
                                    << "212"
                                    << "1-415-555-0100"
                                    << "+14155550100";
        QTest::newRow("US to Germany") << "US"
                                       << "212"
                                       << "011 49 89 1234"
                                       << "+49891234";
        QTest::newRow("GB national") << "GB"
                                     << "20"
                                     << "020 7946 0018"
                                     << "+442079460018";
        QTest::newRow("AT Vienna local") << "AT"
                                         << "1"
                                         << "5879988"
                                         << "+4315879988";
        QTest::newRow("CH closed") << "CH"
                                   << "44"
                                   << "044 668 18 00"
                                   << "+41446681800";
        QTest::newRow("absurd") << "DE"
                                << "89" << QString(500, QLatin1Char('9')) << "+4989" + QString(500, QLatin1Char('9'));
    }
    void normalize()
    {
        QFETCH(QString, iso);
        QFETCH(QString, area);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The country goes in before the area code, as in german(), and a new object per row keeps
        // one row from influencing the next.
        ZNTTelephoneNumbering n;
        n.setTwoLetterCountryCode(iso);
        n.setTelephoneAreaCode(area);
        QCOMPARE(n.normalizeTelephoneNumber(input), expected);
    }

    // Numbers of business cards and signatures, written nationally, internationally and mixed
    // ("+49 (0)40": a trunk prefix after the country code), as a line in each country reads them.
    void agreesWithLibphonenumber()
    {
        // No area code is set for these, so the numbers are national or international and not
        // local. Trunk prefixes differ by country: +49 040 47110 loses its 0 and gives +494047110,
        // the Russian 8 (812) 123-45-67 gives +78121234567, and Italian numbers keep the 0 after
        // +39 because it belongs to the number.
        const QList<QPair<QString, QString>> numbers {
            { "DE", "+49 (0)40 4711-0" },
            { "DE", "+49 040 47110" },
            { "DE", "0049 (0)40 47110" },
            { "DE", "040 47110" },
            { "DE", "+49 40 47110" },
            { "DE", "+41 (0)31 322 21 11" },
            { "DE", "+44 (0) 161 496 0000" },
            { "DE", "+33 (0)1 42 68 53 00" },
            { "DE", "+39 06 6982 1234" },
            { "DE", "+7 812 123-45-67" },
            { "DE", "+1 (212) 736-5000" },
            { "AT", "01 5131234" },
            { "AT", "+43 (0)1 5131234" },
            { "AT", "+49 (0)89 1234567" },
            { "CH", "031 322 21 11" },
            { "CH", "0041 (0)31 322 21 11" },
            { "CH", "+41 31 322 21 11" },
            { "GB", "0161 496 0000" },
            { "GB", "+44 (0)161 496 0000" },
            { "GB", "00 44 (0)20 7946 0018" },
            { "GB", "+49 (0)40 47110" },
            { "FR", "01 42 68 53 00" },
            { "FR", "+33 (0)1 42 68 53 00" },
            { "FR", "0033 1 42 68 53 00" },
            { "NL", "020 123 4567" },
            { "NL", "+31 (0)20 123 4567" },
            { "IT", "+39 06 6982 1234" },
            { "IT", "0039 06 6982 1234" },
            { "IT", "+39 347 123 4567" },
            { "IT", "+49 (0)30 1234567" },
            { "ES", "+34 91 123 45 67" },
            { "ES", "0034 91 123 45 67" },
            { "US", "(212) 736-5000" },
            { "US", "1 212 736 5000" },
            { "US", "+1 212 736 5000" },
            { "US", "011 49 (0)40 47110" },
            { "US", "011 44 20 7946 0018" },
            { "RU", "8 (812) 123-45-67" },
            { "RU", "+7 812 123 45 67" },
        };
        // One line per number in list order. The answers come back in the same order, and the
        // lines serve again as labels in the comparisons.
        QStringList lines;
        for (const auto &number : numbers)
            lines.append(number.first + QLatin1Char('\t') + number.second);
        QProcess python;
        // An environment variable can name another interpreter, for instance one that has the
        // phonenumbers module installed.
        python.start(qEnvironmentVariable("ORVANTI_PYTHON3", QStringLiteral("python3")),
            { QStringLiteral("-c"), QString::fromUtf8(LibphonenumberOracle) });
        QVERIFY2(python.waitForStarted(10000), "no Python for the libphonenumber oracle");
        python.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        // The script reads until its input ends. Without closing the channel it would keep
        // waiting, and waitForFinished would run into its timeout.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        // The script ends with an error when the module is missing or a number cannot be parsed;
        // its error output then becomes the failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QStringList answers
            = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The empty part after the last line break is skipped above, so the counts must be equal.
        // The indexing below relies on it.
        QCOMPARE(answers.size(), numbers.size());
        for (int i = 0; i < numbers.size(); ++i) {
            const QStringList expected = answers.at(i).split(QLatin1Char('\t'));
            ZNTTelephoneNumbering n;
            n.setTwoLetterCountryCode(numbers.at(i).first);
            // The input is put before both sides of each comparison, so that a failure names the
            // number concerned.
            const QString row = lines.at(i) + QStringLiteral(": ");
            QCOMPARE(row + n.normalizeTelephoneNumber(numbers.at(i).second), row + expected.value(0));
            // The oracle's second field has its punctuation stripped, so it is compared with bare
            // digits: for a line in DE, 040 47110 is dialled as 04047110.
            QCOMPARE(row + n.prepareForDialing(numbers.at(i).second), row + expected.value(1));
            // A national number of a country without area table is not decomposed that far.
            const QVariantMap decomposed = n.decomposeNumber(numbers.at(i).second);
            if (decomposed.contains(ZNTTelephoneNumberingNormalizedPhoneNumberKey))
                QCOMPARE(row + decomposed.value(ZNTTelephoneNumberingNormalizedPhoneNumberKey).toString(),
                    row + expected.value(0));
        }
    }

    void maximumSubscriberLength()
    {
        QVariantMap record = ZNTTelephoneNumbering::telephoneCountries().first().toMap();
        record = german()->country();
        // Gives the German record a length limit, which it does not have by itself. Then 1234567
        // with seven digits is local and gets 89, while 30123456 with eight is taken as national
        // and gets only +49.
        record.insert(ZNTTelephoneNumberingMaximumSubscriberNumberLength, 7);
        ZNTTelephoneNumbering n;
        n.setCountry(record);
        n.setTelephoneAreaCode(QStringLiteral("89"));
        // The two-letter code is taken from the record passed to setCountry; it was not set on its
        // own.
        QCOMPARE(n.twoLetterCountryCode(), QStringLiteral("DE"));
        QCOMPARE(n.normalizeTelephoneNumber(QStringLiteral("1234567")), QStringLiteral("+49891234567"));
        QCOMPARE(n.normalizeTelephoneNumber(QStringLiteral("30123456")), QStringLiteral("+4930123456"));
    }

    void noCountry()
    {
        ZNTTelephoneNumbering n;
        // The code is kept although no record belongs to it; only the record is empty.
        n.setTwoLetterCountryCode(QStringLiteral("XX"));
        QVERIFY(n.country().isEmpty());
        QCOMPARE(n.twoLetterCountryCode(), QStringLiteral("XX"));
        // Without a country the access code is unknown, so 00 is not turned into a plus and just
        // the punctuation goes. Dialling likewise only drops the plus.
        QCOMPARE(n.normalizeTelephoneNumber(QStringLiteral("0049 30-12")), QStringLiteral("00493012"));
        QCOMPARE(n.prepareForDialing(QStringLiteral("+4930")), QStringLiteral("4930"));
        // A calling code after a plus can be recognised without an own country, because it is
        // looked up among all records.
        QCOMPARE(n.decomposeNumber(QStringLiteral("+4930123"))
                     .value(ZNTTelephoneNumberingTelephoneCountryCodeKey)
                     .toString(),
            QStringLiteral("49"));
    }

    void prepareForDialing_data()
    {
        QTest::addColumn<int>("plan");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Plan 1 dials within the own area without area code, plan 2 with trunk prefix and area
        // code. That is why the same number gives 1234567 here and 0891234567 in the next row.
        QTest::newRow("own area, plan 1") << 1 << "+49891234567"
                                          << "1234567";
        QTest::newRow("own area, plan 2") << 2 << "+49891234567"
                                          << "0891234567";
        // For another area of the same country +49 is replaced by the trunk prefix 0; for a number
        // abroad the plus is replaced by 00.
        QTest::newRow("other area") << 1 << "+49301234567"
                                    << "0301234567";
        QTest::newRow("abroad") << 1 << "+15551234567"
                                << "0015551234567";
        QTest::newRow("local input") << 1 << "1234567"
                                     << "1234567";
        QTest::newRow("empty") << 1 << ""
                               << "";
    }
    void prepareForDialing()
    {
        QFETCH(int, plan);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        auto n = german();
        n->setDialingPlan(plan);
        QCOMPARE(n->prepareForDialing(input), expected);
    }

    void decompose_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QVariantMap>("expected");
        // Builds the part of the record that a row cares about; other keys of the result are not
        // compared. The keys are written out as text, so a changed key string in the class fails
        // here.
        auto m = [](std::initializer_list<std::pair<QString, QString>> l) {
            QVariantMap r;
            for (const auto &p : l)
                r.insert(p.first, p.second);
            return r;
        };
        // 4930, 493 are no calling codes; 49 is found before 4 is tried.
        QTest::newRow("canonical") << "+4930123456"
                                   << m({ { "originalType", "normalized" }, { "normalizedPhoneNumber", "+4930123456" },
                                          { "ZNTTNCountryCodeKey", "49" }, { "ZNTTNTwoLetterCountryCodeKey", "DE" },
                                          { "areaCode", "30" }, { "area", "Berlin" }, { "subscriberNumber", "123456" },
                                          { "nationalPhoneNumber", "030123456" }, { "accessNumber", "030123456" } });
        // The longest known prefix wins: 2041 (Bottrop) over 20.. and 204.
        QTest::newRow("longest area code")
            << "0204112345"
            << m({ { "originalType", "national" }, { "areaCode", "2041" }, { "area", "Bottrop" },
                   { "subscriberNumber", "12345" }, { "normalizedPhoneNumber", "+49204112345" },
                   { "accessNumber", "0204112345" } });
        // The access number is what the line dials, and with the default plan it is short within
        // the own area. The national form still carries 089.
        QTest::newRow("own area, dial short")
            << "089 1234"
            << m({ { "originalType", "national" }, { "areaCode", "89" }, { "accessNumber", "1234" },
                   { "nationalPhoneNumber", "0891234" } });
        QTest::newRow("local") << "1234567"
                               << m({ { "originalType", "local" }, { "normalizedPhoneNumber", "+49891234567" },
                                      { "nationalPhoneNumber", "0891234567" }, { "areaCode", "89" },
                                      { "area", "München" }, { "subscriberNumber", "1234567" },
                                      { "accessNumber", "1234567" } });
        // For a number abroad the national form also starts with the access code 00, so it equals
        // the access number.
        QTest::newRow("international written")
            << "0044 20 7946 0018"
            << m({ { "originalType", "international" }, { "ZNTTNTwoLetterCountryCodeKey", "GB" }, { "areaCode", "20" },
                   { "area", "London" }, { "subscriberNumber", "79460018" },
                   { "nationalPhoneNumber", "00442079460018" }, { "accessNumber", "00442079460018" } });
        QTest::newRow("NANP") << "+1 212 555 0100"
                              << m({ { "ZNTTNTwoLetterCountryCodeKey", "US" }, { "areaCode", "212" },
                                     { "subscriberNumber", "5550100" }, { "accessNumber", "0012125550100" } });
        // The calling code is enough for country, canonical form and access number. The split into
        // area and subscriber needs an area table; decomposeEdges checks that the subscriber is
        // then left out.
        QTest::newRow("country without table")
            << "+33 1 23 45 67 89"
            << m({ { "ZNTTNTwoLetterCountryCodeKey", "FR" }, { "normalizedPhoneNumber", "+33123456789" },
                   { "accessNumber", "0033123456789" } });
        QTest::newRow("vanity") << "0800-FLOWERS#" << m({ { "trimmedOriginal", "08003569377" } });
    }
    void decompose()
    {
        QFETCH(QString, input);
        QFETCH(QVariantMap, expected);
        const QVariantMap result = german()->decomposeNumber(input);
        // The key is appended to both sides so that a failure names it. A key missing from the
        // result reads as an empty string and so fails against the expected text.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(result.value(it.key()).toString() + " <" + it.key(), it.value().toString() + " <" + it.key());
    }

    void decomposeEdges()
    {
        auto n = german();
        // An unknown calling code leaves only the canonical form.
        const QVariantMap unknown = n->decomposeNumber(QStringLiteral("+999123"));
        // Compares the whole map, so any further key, such as a guessed country, would fail.
        QCOMPARE(
            unknown, (QVariantMap { { ZNTTelephoneNumberingNormalizedPhoneNumberKey, QStringLiteral("+999123") } }));
        QVERIFY(!n->decomposeNumber(QStringLiteral("+33 1 23")).contains(ZNTTelephoneNumberingSubscriberNumberKey));
        // Nothing dialable gives no record.
        QVERIFY(n->decomposeNumber(QString()).isEmpty());
        QVERIFY(n->decomposeNumber(QStringLiteral("--")).isEmpty());
        QVERIFY(n->decomposeNumber(QStringLiteral("+")).isEmpty());
        // A single digit after the plus is enough for a record, even though 4 alone is no complete
        // calling code.
        QVERIFY(!n->decomposeNumber(QStringLiteral("+4")).isEmpty());
        // Very long input must still give a record; there is no upper limit that empties it.
        QVERIFY(!n->decomposeNumber(QString(10000, QLatin1Char('7'))).isEmpty());
        // Closed dialling searches the area code in a number without trunk prefix.
        n->setDialingPlan(2);
        // In plan 1 these digits would be local and get the own area 89. In plan 2 local dialling
        // does not exist, so the area 30 is found at their start.
        const QVariantMap closed = n->decomposeNumber(QStringLiteral("30123456"));
        QCOMPARE(closed.value(ZNTTelephoneNumberingOriginalTypeKey).toString(), ZNTPhoneNumberTypeClosedDialling);
        QCOMPARE(closed.value(ZNTTelephoneNumberingAreaCodeKey).toString(), QStringLiteral("30"));
        // Local without own area code: no canonical form.
        auto noArea = german(QString());
        noArea->setTelephoneAreaCode(QString());
        // The digits are still reported as the subscriber number, although no canonical form can
        // be made from them.
        const QVariantMap local = noArea->decomposeNumber(QStringLiteral("1234"));
        QVERIFY(!local.contains(ZNTTelephoneNumberingNormalizedPhoneNumberKey));
        QCOMPARE(local.value(ZNTTelephoneNumberingSubscriberNumberKey).toString(), QStringLiteral("1234"));
    }

    void fromLocaleWithCarrierPrefixes()
    {
        // No country is fixed here: the object takes it from the default locale whenever it is
        // asked, which the locale changes below depend on.
        auto n = ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode(QStringLiteral("089"));
        QCOMPARE(n->twoLetterCountryCode(), QStringLiteral("DE"));
        QCOMPARE(n->telephoneAreaCode(), QStringLiteral("89"));
        QCOMPARE(n->linePrefixes().size(), 2);
        // Call-by-call prefixes of the line are cut before normalizing.
        QCOMPARE(n->normalizeTelephoneNumber(QStringLiteral("01013 030 123456")), QStringLiteral("+4930123456"));
        // Here the longer prefix 010012 is cut, six digits against five for 01013 above. What is
        // left starts with 00 and is read as international.
        QCOMPARE(n->normalizeTelephoneNumber(QStringLiteral("010012 0049 30 123456")), QStringLiteral("+4930123456"));
        // An empty list of the user's own means no prefixes; a reset brings the carriers back.
        n->setLinePrefixes({});
        QVERIFY(n->linePrefixes().isEmpty());
        // With no prefixes the carrier digits stay in the number: only the first 0 is cut as trunk
        // prefix, and 1013030123456 follows +49.
        QCOMPARE(n->normalizeTelephoneNumber(QStringLiteral("01013 030 123456")), QStringLiteral("+491013030123456"));
        n->resetLinePrefixes();
        QCOMPARE(n->linePrefixes().size(), 2);
        // The locale moves: the rules follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(n->telephoneCountryCode(), QStringLiteral("1"));
        QCOMPARE(n->twoLetterCountryCode(), QStringLiteral("US"));
        // The C locale names no country, so the record is empty and the code is ZZ.
        QLocale::setDefault(QLocale::c());
        QVERIFY(n->country().isEmpty());
        QCOMPARE(n->twoLetterCountryCode(), QStringLiteral("ZZ"));
        // Needed for the check that follows and for later slots too, because the default locale
        // holds for the whole process.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(n->telephoneCountryCode(), QStringLiteral("49"));
        // An explicit country has no carrier prefixes.
        QVERIFY(german()->linePrefixes().isEmpty());
    }

    void areaCodeFromSettings()
    {
        {
            // The file object lives in a block of its own, so it is closed and its content written
            // out before the settings are read below.
            QFile f(m_config.path() + QStringLiteral("/orvanti/client.conf"));
            // Opening a file for writing does not create its folder, so the folder has to be made
            // first.
            QDir().mkpath(m_config.path() + QStringLiteral("/orvanti"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nZNTTelephoneAreaCode=030\n");
        }
        // No area code is passed, so the factory takes it from the settings. The stored 030 loses
        // its trunk prefix like one given to the setter.
        auto n = ZNTTelephoneNumbering::telephoneNumberingWithTwoLetterCountryCode(QStringLiteral("DE"));
        QCOMPARE(n->telephoneAreaCode(), QStringLiteral("30"));
    }

    void missingResources()
    {
        QTemporaryDir empty;
        // The folder is static and so affects all numbering objects in the process, not just the
        // one made below.
        ZNTTelephoneNumbering::setResourceFolder(empty.path());
        ZNTTelephoneNumbering n;
        n.setTwoLetterCountryCode(QStringLiteral("DE"));
        n.setTelephoneAreaCode(QStringLiteral("89"));
        QVERIFY(ZNTTelephoneNumbering::telephoneCountries().isEmpty());
        // Without country records the class falls back to removing punctuation. The area code 89
        // is set but not used, since there is no calling code to put before it.
        QCOMPARE(n.normalizeTelephoneNumber(QStringLiteral("030-123")), QStringLiteral("030123"));
        QVERIFY(n.decomposeNumber(QStringLiteral("+4930123")).size() == 1);
        // A null string brings the usual folder back. The lookup after it proves that the tables
        // are read again and the empty result was not kept.
        ZNTTelephoneNumbering::setResourceFolder(QString());
        QCOMPARE(ZNTTelephoneNumbering::isoCodeForCountryCode(QStringLiteral("49")), QStringLiteral("DE"));
    }

private:
    // Created with the test object, so its path is valid in initTestCase, and removed with it
    // together with the settings file written there.
    QTemporaryDir m_config;
};

ORVANTI_TEST_GUILESS_MAIN(test_numbering, TestNumbering)
#include "tst_numbering.moc"
