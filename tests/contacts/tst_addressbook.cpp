/*
 * Checks KVAddressManager on folders of vCard files: which folders count as books, how numbers and
 * names find people, how new people reach the disk and how changes made by others are noticed;
 * personAdditions covers the names and labels of ZNTPerson. init lays out a fresh root for each
 * test, and the tests build their own managers on it. The expected uids, their order and their
 * counts follow from that layout, so a card added there can change results in several tests. The
 * numbering is set once and shared, so a test that changes it has to use its own.
 */
#include "ABPhoneSearchElement.h"
#include "KVAddressManager.h"
#include "TestCase.h"
#include "ZNTPerson.h"
#include "ZNTTelephoneNumbering.h"
#include "fixtures.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <KContacts/VCardConverter>

#include <sys/stat.h>

using KContacts::Addressee;

class TestAddressBook : public QObject {
    Q_OBJECT

    QStringList uids(const QList<Addressee> &list)
    {
        // Keeps the order of the cards, so comparisons check the ranking as well as the matches.
        QStringList r;
        for (const auto &a : list)
            r.append(a.uid());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        // Written without the leading zero. With it, both "089 / 1234567" and plain "1234567"
        // stand for +49891234567.
        m_numbering.setTelephoneAreaCode(QStringLiteral("89"));
    }

    void init()
    {
        // A new folder for each test, so files written or removed by one do not reach the next.
        // The old folder is deleted on assignment.
        m_root = std::make_unique<QTemporaryDir>();
        const QString r = m_root->path();
        QVERIFY(writeFile(r + "/Work/anna.vcf",
            vcard(
                "anna", "Anna", "Schmidt", { "TYPE=WORK:089 / 1234567", "TYPE=CELL,PREF:0171 555" }, "ORG:Acme\r\n")));
        // The family name begins with "Anna", so a search for "anna" has to find Bob too.
        QVERIFY(writeFile(r + "/Work/bob.vcf", vcard("bob", "Bob", "Annaberg", { "TYPE=HOME:+49 30 999" })));
        // Counts among the unique ids, but name searches must leave it out for want of a number.
        QVERIFY(writeFile(r + "/Work/nophone.vcf", vcard("nophone", "Annette", "Nophone", {})));
        // Has no area code, so which number this is depends on the numbering in use.
        QVERIFY(writeFile(r + "/Private/anna2.vcf", vcard("anna2", "Anna", "Other", { "TYPE=HOME:1234567" })));
        QVERIFY(writeFile(r + "/Private/acme.vcf",
            vcard("acme", "", "", { "TYPE=WORK:+1 212 555 0100" }, "ORG:Acme Corp\r\nKIND:org\r\n")));
        // Things that are no cards must not stop the others.
        QVERIFY(writeFile(r + "/Private/garbage.vcf", QByteArray("\x00\x01 this is no vcard", 20)));
        // Breaks off before END:VCARD.
        QVERIFY(writeFile(r + "/Private/broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\n"));
        QVERIFY(QDir().mkpath(r + "/Private/folder.vcf"));
        // Opening a FIFO for reading blocks until somebody writes to it, so a manager that went by
        // the file name alone would hang here.
        QCOMPARE(mkfifo(QFile::encodeName(r + "/Private/fifo.vcf").constData(), 0600), 0);
        // A folder without cards; books() expects it not to be listed, and changeNotices later
        // gives it a first card.
        QVERIFY(QDir().mkpath(r + "/Empty"));
    }

    void books()
    {
        KVAddressManager manager(m_root->path(), &m_numbering);
        QCOMPARE(manager.writableAdressBookNames(), (QStringList { "Private", "Work" }));
        const QString id = manager.addressBooks().first().value("AddressBookUID").toString();
        QVERIFY(!id.isEmpty());
        // The id stays with the folder.
        KVAddressManager again(m_root->path(), &m_numbering);
        QCOMPARE(again.addressBooks().first().value("AddressBookUID").toString(), id);
        // The five are anna, bob, nophone, anna2 and acme; the broken entries add nothing.
        QCOMPARE(manager.uniqueIds().size(), 5);
        QCOMPARE(manager.recordForUniqueId("bob").givenName(), QStringLiteral("Bob"));
        // An unknown uid gives an empty card and no error.
        QVERIFY(manager.recordForUniqueId("nobody").isEmpty());

        QTemporaryDir empty;
        KVAddressManager local(empty.path(), &m_numbering);
        // A root without any folder still offers one book, named Local, whose id is empty until
        // something is stored.
        QCOMPARE(local.writableAdressBookNames(), QStringList { "Local" });
        QCOMPARE(local.addressBooks().first().value("AddressBookUID").toString(), QString());
    }

    void matchByNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("canonical") << "+49891234567" << QStringList { "anna2", "anna" }; // book after book
        // 00 stands for the plus sign and the spaces do not count, so this is +49891234567 again.
        QTest::newRow("international written") << "0049 89 123 45 67" << QStringList { "anna2", "anna" };
        QTest::newRow("mobile") << "+49171555" << QStringList { "anna" };
        // The single leading zero is replaced by the country code: 030-999 becomes +4930999, the
        // number on Bob's card.
        QTest::newRow("other area") << "030-999" << QStringList { "bob" };
        // 001 is read as +1, which leads to +12125550100.
        QTest::newRow("abroad") << "001 212 5550100" << QStringList { "acme" };
        // Differs from Anna's number in the last digit only, so near matches are not enough.
        QTest::newRow("nobody") << "+49891234568" << QStringList {};
        QTest::newRow("empty") << "" << QStringList {};
        QTest::newRow("absurd") << QString(3000, QLatin1Char('#')) << QStringList {};
    }
    void matchByNumber()
    {
        QFETCH(QString, number);
        QFETCH(QStringList, expected);
        KVAddressManager manager(m_root->path(), &m_numbering);
        const ABPhoneSearchElement element(number, &m_numbering);
        QCOMPARE(uids(manager.recordsMatchingSearchElement(element)), expected);
        // The plain scan must give the same cards in the same order as the ordinary lookup, row by
        // row.
        QCOMPARE(uids(manager.recordsMatchingSearchElementByScan(element)), expected);
    }

    void indexFollowsNumbering()
    {
        // A numbering of its own, because changing m_numbering would affect the tests that follow.
        ZNTTelephoneNumbering numbering;
        numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        numbering.setTelephoneAreaCode(QStringLiteral("89"));
        // Built while the area code is still 89, when anna2's number means +49891234567. After the
        // change it has to be found as +49301234567 without a rescan.
        KVAddressManager manager(m_root->path(), &numbering);
        // The local number 1234567 of anna2 belongs to Berlin once the own area moves there.
        numbering.setTelephoneAreaCode(QStringLiteral("30"));
        QCOMPARE(uids(manager.recordsMatchingSearchElement(ABPhoneSearchElement("+49301234567", &numbering))),
            QStringList { "anna2" });
    }

    void recordsForString()
    {
        KVAddressManager manager(m_root->path(), &m_numbering);
        // Last names first (Annaberg), then first names (Anna Other, Anna Schmidt); no phone, no entry.
        QCOMPARE(uids(manager.recordsForString("anna")), (QStringList { "bob", "anna2", "anna" }));
        // Case does not matter. The company itself comes first, then Anna, whose card names Acme
        // as her organization.
        QCOMPARE(uids(manager.recordsForString("ACME")), (QStringList { "acme", "anna" }));
        // An empty text finds nobody, although every name could be said to begin with it.
        QVERIFY(manager.recordsForString(QString()).isEmpty());
        const QString r = m_root->path();
        QVERIFY(writeFile(r + "/Work/twice.vcf", vcard("twice", "Miller", "Millerton", { "TYPE=WORK:12" })));
        // The file was written after the manager had read the folder, and no event loop has run
        // since to deliver a notice.
        manager.rescan();
        // Both names begin with "mill", so the card is listed once for its last name and once for
        // its first.
        QCOMPARE(uids(manager.recordsForString("mill")), (QStringList { "twice", "twice" }));
    }

    void personAdditions()
    {
        KVAddressManager manager(m_root->path(), &m_numbering);
        const Addressee anna = manager.recordForUniqueId("anna");
        QCOMPARE(ZNTPerson::displayName(anna), QStringLiteral("Anna Schmidt, Acme"));
        // This card has no personal name and its FN is empty, so the organization stands in.
        QCOMPARE(ZNTPerson::displayName(manager.recordForUniqueId("acme")), QStringLiteral("Acme Corp"));
        QVERIFY(ZNTPerson::showAsCompany(manager.recordForUniqueId("acme")));
        const QVariantList phones = ZNTPerson::phoneNumbers(anna);
        QCOMPARE(phones.size(), 2);
        QCOMPARE(phones[0].toMap().value("label").toString(), QStringLiteral("work"));
        // The key is missing altogether for an ordinary number; only the one marked PREF carries
        // it.
        QVERIFY(!phones[0].toMap().contains("primaryValue"));
        QCOMPARE(phones[1].toMap().value("primaryValue").toBool(), true);
        // The card says "0171 555". The two spellings meet only through the numbering, which reads
        // both as +49171555.
        QCOMPARE(ZNTPerson::phoneLabelForNumber(anna, "+49 171 555", m_numbering), QStringLiteral("mobile"));
        QCOMPARE(ZNTPerson::phoneLabelForNumber(anna, QString(), m_numbering), QString());

        // Without a formatted name the parts are put together.
        Addressee company;
        // The kind decides the layout: a company puts its own name first and the person after a
        // colon, while a person gets the organization in parentheses, as below.
        company.setKind("org");
        company.setOrganization("Acme");
        QCOMPARE(ZNTPerson::displayName(company), QStringLiteral("Acme"));
        company.setGivenName("Jo");
        QCOMPARE(ZNTPerson::displayName(company), QStringLiteral("Acme: Jo"));
        Addressee person;
        person.setFamilyName("Doe");
        person.setPrefix("Dr.");
        person.setOrganization("Acme");
        QCOMPARE(ZNTPerson::displayName(person), QStringLiteral("Dr. Doe (Acme)"));
        // Has no KIND line, so the X-ABShowAs property alone must mark it as a company.
        Addressee showAs = KContacts::VCardConverter().parseVCard(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nORG:Shop\r\nX-ABShowAs:COMPANY\r\nEND:VCARD\r\n");
        QVERIFY(ZNTPerson::showAsCompany(showAs));
        QVERIFY(!ZNTPerson::displayName(Addressee()).isEmpty()); // "untitled"
    }

    void createPerson_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("existing"); // uid that gets the number, empty: a new card
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("family");
        // Only the first and last words are compared, so "Maria" does not keep Anna Schmidt from
        // being found.
        QTest::newRow("first and last word find a card") << "Anna Maria Schmidt"
                                                         << "Work"
                                                         << "anna"
                                                         << "Anna"
                                                         << "Schmidt";
        // "an" begins Anna and "schm" begins Schmidt; both must fit the same card.
        QTest::newRow("prefixes, any case") << "an schm"
                                            << "Work"
                                            << "anna"
                                            << "Anna"
                                            << "Schmidt";
        QTest::newRow("one word, last or first name") << "schmidt"
                                                      << "Work"
                                                      << "anna"
                                                      << "Anna"
                                                      << "Schmidt";
        // Bob's card is in Work. With Private as the target he is not found, and a second card is
        // made there.
        QTest::newRow("only the target book is searched") << "Bob Annaberg"
                                                          << "Private"
                                                          << ""
                                                          << "Bob"
                                                          << "Annaberg";
        // No Meier exists, so a card is made from the first and last words; the middle one is
        // dropped.
        QTest::newRow("new card") << "Anna Maria Meier"
                                  << "Work"
                                  << ""
                                  << "Anna"
                                  << "Meier";
        // Only "Schmidt" is searched for; the part after the comma plays no role in finding the
        // card.
        QTest::newRow("comma: search before it") << "Schmidt, Acme"
                                                 << "Work"
                                                 << "anna"
                                                 << "Anna"
                                                 << "Schmidt";
        // The search stops at the comma, but a new card is filled from the words of the whole
        // text, so the comma stays with the given name.
        QTest::newRow("comma, new card") << "Berger, Acme"
                                         << "Work"
                                         << ""
                                         << "Berger,"
                                         << "Acme";
        // An empty name matches no card; it makes a new one with empty names.
        QTest::newRow("no name") << ""
                                 << "Work"
                                 << ""
                                 << ""
                                 << "";
    }
    void createPerson()
    {
        QFETCH(QString, name);
        QFETCH(QString, book);
        QFETCH(QString, existing);
        QFETCH(QString, given);
        QFETCH(QString, family);
        KVAddressManager manager(m_root->path(), &m_numbering);
        // Set up before the call, because the signal has to be counted from the start.
        QSignalSpy changes(&manager, &KVAddressManager::databaseChanged);
        const QString uid = manager.createPerson(name, "+49 40 777", book);
        QVERIFY(!uid.isEmpty());
        if (!existing.isEmpty())
            QCOMPARE(uid, existing);
        // Exactly one notice: the manager's own write must not be reported twice by the time
        // createPerson returns.
        QCOMPARE(changes.count(), 1);
        // The signal carries the added, changed and removed uids in that order. A new card is
        // looked for in list 0, an extended one in list 1.
        QCOMPARE(changes[0][existing.isEmpty() ? 0 : 1].toStringList(), QStringList { uid });

        // Read the card back from disk as any other program would.
        const QString folder = m_root->path() + QLatin1Char('/') + book;
        Addressee card;
        // QDir::Files also keeps out the folder and the FIFO in Private; opening the latter would
        // block.
        for (const QFileInfo &f : QDir(folder).entryInfoList({ "*.vcf" }, QDir::Files)) {
            QFile file(f.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const Addressee a = KContacts::VCardConverter().parseVCard(file.readAll());
            if (a.uid() == uid)
                card = a;
        }
        QCOMPARE(card.uid(), uid);
        QCOMPARE(card.givenName(), given);
        QCOMPARE(card.familyName(), family);
        const auto phones = card.phoneNumbers();
        // The new number goes behind those already on the card.
        QCOMPARE(phones.last().number(), QStringLiteral("+49 40 777"));
        // A bit test, as the type may carry further flags.
        QVERIFY(phones.last().type() & KContacts::PhoneNumber::Work);
        if (existing == "anna")
            QCOMPARE(phones.size(), 3); // the card keeps its numbers
        // Found at once, without a rescan, and by the national spelling: 040777 and +49 40 777 are
        // the same number.
        QCOMPARE(uids(manager.recordsMatchingSearchElement(ABPhoneSearchElement("040777", &m_numbering))),
            QStringList { uid });
    }

    void createPersonTargets()
    {
        KVAddressManager manager(m_root->path(), &m_numbering);
        // With more than one book to choose from, an unknown name is refused.
        QVERIFY(manager.createPerson("X", "1", "No such book").isEmpty()); // several books: none fits
        QTemporaryDir one;
        QVERIFY(writeFile(one.path() + "/Only/a.vcf", vcard("a", "A", "B", { "TYPE=WORK:1" })));
        KVAddressManager single(one.path(), &m_numbering);
        // With a single book the given name is ignored and that book takes the card.
        QVERIFY(!single.createPerson("New One", "2", "Whatever").isEmpty());
        QCOMPARE(single.uniqueIds().size(), 2);
        QTemporaryDir empty;
        KVAddressManager local(empty.path(), &m_numbering);
        // The root is empty, so the card goes into the Local book offered in its place, which is
        // then still the only one.
        QVERIFY(!local.createPerson("Fresh", "3", "Local").isEmpty());
        QCOMPARE(local.writableAdressBookNames(), QStringList { "Local" });
        QCOMPARE(local.uniqueIds().size(), 1);
        // The root is not a folder: nothing can be written, and that is said.
        KVAddressManager broken(m_root->path() + "/Work/anna.vcf", &m_numbering);
        QVERIFY(broken.createPerson("Nobody", "4", "Local").isEmpty());
    }

    void changeNotices()
    {
        KVAddressManager manager(m_root->path(), &m_numbering);
        QSignalSpy spy(&manager, &KVAddressManager::databaseChanged);
        const QString r = m_root->path();
        QVERIFY(writeFile(r + "/Work/carl.vcf", vcard("carl", "Carl", "New", { "TYPE=WORK:0221 42" })));
        // wait() sees only signals that arrive after it has started, so one that is already there
        // has to be counted first.
        QVERIFY(spy.count() || spy.wait(5000));
        QCOMPARE(spy.last()[0].toStringList(), QStringList { "carl" });
        // A notice alone is not enough; the number must be found by then, with 0221 42 read as
        // +4922142.
        QCOMPARE(uids(manager.recordsMatchingSearchElement(ABPhoneSearchElement("+4922142", &m_numbering))),
            QStringList { "carl" });

        spy.clear();
        QVERIFY(writeFile(r + "/Work/carl.vcf", vcard("carl", "Carl", "New", { "TYPE=WORK:0221 43 and more" })));
        QVERIFY(spy.count() || spy.wait(5000));
        // The uid was known before, so it comes in the second list and not among the added ones.
        QCOMPARE(spy.last()[1].toStringList(), QStringList { "carl" });
        // The old number must be gone from the lookup, not just joined by the new one.
        QVERIFY(manager.recordsMatchingSearchElement(ABPhoneSearchElement("+4922142", &m_numbering)).isEmpty());

        spy.clear();
        QVERIFY(QFile::remove(r + "/Private/anna2.vcf"));
        QVERIFY(spy.count() || spy.wait(5000));
        QCOMPARE(spy.last()[2].toStringList(), QStringList { "anna2" });
        // A new book appears with its first card.
        spy.clear();
        QVERIFY(writeFile(r + "/Empty/dora.vcf", vcard("dora", "Dora", "D", { "TYPE=WORK:5" })));
        QVERIFY(spy.count() || spy.wait(5000));
        // Polled, since the signal above only shows that some change was reported, not that the
        // list of books is up to date.
        QTRY_VERIFY(manager.writableAdressBookNames().contains("Empty"));
    }

private:
    // The managers get a pointer to this. They are locals of the tests, so it outlives them.
    ZNTTelephoneNumbering m_numbering;
    std::unique_ptr<QTemporaryDir> m_root;
};

ORVANTI_TEST_GUILESS_MAIN(test_addressbook, TestAddressBook)
#include "tst_addressbook.moc"
