/*
 * Checks which persons are suggested for typed text, in what order, and what each suggestion
 * record holds. Each test that needs persons puts its own KVAddressManager over card files in a
 * temporary folder, and the answers come from a KVSuggestionIndex on that manager, from a plain
 * scan, or from both. The scan is the yardstick: the index has to give the same records. The card
 * files are written once and shared by the tests; the one test that changes files works on a
 * folder of its own.
 */
#include "KVAddressManager.h"
#include "KVSuggestionIndex.h"
#include "KVSuggestionRecord.h"
#include "SuggestionFixture.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace KVSuggestion;

class TestSuggestions : public QObject {
    Q_OBJECT

    static QStringList titles(const QList<QVariantMap> &records)
    {
        // Keeps order and duplicates, so comparing titles checks the ranking and also that nobody
        // is listed twice.
        QStringList r;
        for (const auto &record : records)
            r.append(record.value(kSuggestionLeanTitle).toString());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected lists are in collation order, so the locale is fixed before a manager or
        // index exists.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering.setTelephoneAreaCode(QStringLiteral("89"));
        QVERIFY(writeSuggestionBooks(m_root.path()));
    }

    void order_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        // Titles that begin with the text (case and diacritics aside) first, each group in
        // collation order; a person found by last and first name comes once.
        QTest::newRow("mei") << "mei"
                             << QStringList { "Meike Zander", "Meiko GmbH", "Meira Meise", "Anna Meier, Acme",
                                    "Anton Meister", "heinz meier" };
        // One letter more than the row above drops Meister, which goes on with s. Neither title
        // begins with the text, so collation order alone decides.
        QTest::newRow("upper case") << "MEIE" << QStringList { "Anna Meier, Acme", "heinz meier" };
        // The first title begins with the text only when the diacritic is ignored. By collation
        // alone Anna Ulm would come first.
        QTest::newRow("umlaut title first") << "ul" << QStringList { QStringLiteral("Ülla Ulrich"), "Anna Ulm" };
        // A typed umlaut is stricter than a plain letter: case is still ignored, but Ulm is no
        // longer found.
        QTest::newRow("umlaut typed") << QStringLiteral("ÜL") << QStringList { QStringLiteral("Ülla Ulrich") };
        QTest::newRow("organisation") << "acm" << QStringList { "Anna Meier, Acme" };
        QTest::newRow("no phone, no match") << "Meinr" << QStringList {};
        QTest::newRow("nothing typed") << "" << QStringList {};
    }

    void order()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        KVAddressManager manager(m_root.path(), &m_numbering);
        // Scan and index are each held against the same list, so a failure shows which of them is
        // off.
        QCOMPARE(titles(suggestionsByScan(manager, typed)), expected);
        KVSuggestionIndex index(&manager);
        QCOMPARE(titles(index.suggestionsForText(typed).toList()), expected);
    }

    void records()
    {
        KVAddressManager manager(m_root.path(), &m_numbering);
        KVSuggestionIndex index(&manager);
        const auto records = index.suggestionsForText(QStringLiteral("Mei")).toList();
        QCOMPARE(records.size(), 6);
        // Looking records up by title works only while titles are unique; a second record with the
        // same title would replace the first.
        QHash<QString, QVariantMap> byTitle;
        for (const auto &r : records)
            byTitle.insert(r.value(kSuggestionLeanTitle).toString(), r);

        const QVariantMap anna = byTitle.value(QStringLiteral("Anna Meier, Acme"));
        // The row names the person above the organisation's own line, not the organisation twice.
        QCOMPARE(anna.value(kSuggestionTitle).toString(), QStringLiteral("Anna <b>Mei</b>er"));
        QCOMPARE(anna.value(kSuggestionOrganisation).toString(), QStringLiteral("Acme"));
        // With no picture on the card this value is a name string, while a card with one gives a
        // QImage, so readers have to check the type.
        QCOMPARE(anna.value(kSuggestionImage).toString(), kUnknownImage);
        QCOMPARE(anna.value(kSuggestionNumber).toString(), QStringLiteral("089 111"));
        const QVariantList numbers = anna.value(kSuggestionNumbers).toList();
        QCOMPARE(numbers.size(), 3);
        // Both lists run parallel to the numbers in the record: entry i of each belongs to number
        // i. The image for the highlighted state is the same name with _over added.
        const QStringList expectedNumbers { "089 111", "0171 222", "089 333" };
        const QStringList expectedImages { "buero", "mobile", "fax" };
        for (int i = 0; i < 3; ++i) {
            const QVariantMap n = numbers.at(i).toMap();
            QCOMPARE(n.value(kSuggestionNumber).toString(), expectedNumbers.at(i));
            QCOMPARE(n.value(kSuggestionHighlighted).toBool(), false);
            QCOMPARE(n.value(kSuggestionPhoneImage).toString(), expectedImages.at(i));
            QCOMPARE(n.value(kSuggestionPhoneImageH).toString(), expectedImages.at(i) + QStringLiteral("_over"));
        }

        // A company: the organisation is the title, and no organisation line.
        const QVariantMap meiko = byTitle.value(QStringLiteral("Meiko GmbH"));
        QCOMPARE(meiko.value(kSuggestionTitle).toString(), QStringLiteral("<b>Mei</b>ko GmbH"));
        QCOMPARE(meiko.value(kSuggestionOrganisation).toString(), QString());
        // The key is missing altogether here, not present with an empty list.
        QVERIFY(!meiko.contains(kSuggestionNumbers));
        // Bold only where the typed text occurs with its case.
        QCOMPARE(byTitle.value(QStringLiteral("heinz meier")).value(kSuggestionTitle).toString(),
            QStringLiteral("heinz meier"));
        // A picture from the card.
        const QVariant photo = byTitle.value(QStringLiteral("Meike Zander")).value(kSuggestionImage);
        QCOMPARE(photo.userType(), int(QMetaType::QImage));
        QCOMPARE(photo.value<QImage>().size(), QSize(2, 2));
        // Label images: home and the fall-back for an unlisted label.
        QCOMPARE(phoneImagesForLabel(QStringLiteral("home")).first, QStringLiteral("home"));
        QCOMPARE(phoneImagesForLabel(QStringLiteral("main")).second, QStringLiteral("intern_over"));
        // A label that is not listed gets the general telephone image.
        QCOMPARE(phoneImagesForLabel(QStringLiteral("pager")).first, QStringLiteral("Icon-tel-other"));
    }

    void styledTextEscapes()
    {
        // The card's own angle brackets and ampersand are escaped; only the bold marks are real
        // markup.
        QCOMPARE(styledText(QStringLiteral("<i>Tom & Co"), QStringLiteral("Tom")),
            QStringLiteral("&lt;i&gt;<b>Tom</b> &amp; Co"));
        // The typed text is looked for before escaping: the bracket is found in the raw text and
        // its escaped form is put in bold. A search in escaped text would miss it.
        QCOMPARE(styledText(QStringLiteral("a<b"), QStringLiteral("<")), QStringLiteral("a<b>&lt;</b>b"));
    }

    // The index answers what a scan answers, for every prefix of every name in the books.
    void indexMatchesScan()
    {
        KVAddressManager manager(m_root.path(), &m_numbering);
        KVSuggestionIndex index(&manager);
        // Starting set with cases the names may not supply: an umlaut in both cases and a lone
        // blank.
        QSet<QString> prefixes { QStringLiteral("x"), QStringLiteral("Ü"), QStringLiteral("ü"), QStringLiteral(" ") };
        for (const auto &person : manager.personsWithPhoneNumbers())
            for (const QString &name : { person.familyName(), person.givenName(), person.organization() })
                for (int n = 1; n <= name.size(); ++n) {
                    // Starts at one character; empty text is covered in order(). The set drops
                    // prefixes that several names share.
                    prefixes.insert(name.left(n));
                    prefixes.insert(name.left(n).toUpper());
                }
        // Whole records are compared, not just titles, and the prefix is printed on failure.
        for (const QString &prefix : qAsConst(prefixes))
            QVERIFY2(
                index.suggestionsForText(prefix).toList() == suggestionsByScan(manager, prefix), qPrintable(prefix));
    }

    void indexFollowsChanges()
    {
        // Own folder, because cards are added and removed here and the shared one must stay as the
        // other tests expect it.
        QTemporaryDir root;
        QVERIFY(writeSuggestionBooks(root.path()));
        KVAddressManager manager(root.path(), &m_numbering);
        KVSuggestionIndex index(&manager);
        // Asked once before the change, so an answer kept from this moment would show up in the
        // check after it.
        QCOMPARE(titles(index.suggestionsForText(QStringLiteral("Zz")).toList()), QStringList {});
        const KVSuggestionList before = index.suggestionsForText(QStringLiteral("Meik"));
        // In place before the files change, so that a signal that comes early is counted too.
        QSignalSpy changed(&manager, &KVAddressManager::databaseChanged);
        QVERIFY(writeFile(root.path() + "/Work/zz.vcf", vcard("zz", "Zora", "Zz", { "TYPE=HOME:1" })));
        QVERIFY(QFile::remove(root.path() + "/Work/meike.vcf"));
        QVERIFY(changed.count() || changed.wait());
        QCOMPARE(titles(index.suggestionsForText(QStringLiteral("Zz")).toList()), QStringList { "Zora Zz" });
        QCOMPARE(titles(index.suggestionsForText(QStringLiteral("Meik")).toList()), QStringList { "Meiko GmbH" });
        // A list handed out before the change still shows what it showed.
        QCOMPARE(titles(before.toList()), (QStringList { "Meike Zander", "Meiko GmbH" }));
        // The old list also keeps the text it was asked for: Meik is still the part in bold.
        QCOMPARE(before.at(1).value(kSuggestionTitle).toString(), QStringLiteral("<b>Meik</b>o GmbH"));
        // The list has two entries, so 2 is past the end; that gives an empty record.
        QVERIFY(before.at(2).isEmpty());
    }

private:
    // The managers get its address, so it has to outlive them; they are local to each test and
    // gone before it.
    ZNTTelephoneNumbering m_numbering;
    QTemporaryDir m_root;
};

ORVANTI_TEST_MAIN(test_suggestions, TestSuggestions)
#include "tst_suggestions.moc"
