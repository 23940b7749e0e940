// Persons of further address-book sources in KVAddressManager's index (a source of our own
// stands in for EDS), and the EDS source where no Evolution Data Server can be reached.
#include "ABPhoneSearchElement.h"
#include "KVAddressManager.h"
#include "KVAddressSource.h"
#include "KVEDSAddressSource.h"
#include "KVEDSRegistry.h"
#include "KVLdapQuery.h"
#include "KVModules.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"
#include "fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <KContacts/VCardConverter>

#include <memory>

class FakeSource : public KVAddressSource {
    Q_OBJECT
public:
    bool openPerson(const QString &uid) override
    {
        opened.append(uid);
        return true;
    }
    QStringList opened;
};

namespace {
KContacts::Addressee person(const QString &uid, const QString &given, const QStringList &tels)
{
    return KContacts::VCardConverter().parseVCard(vcard(uid, given, QStringLiteral("Quelle"), tels));
}
} // namespace

class TestSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(m_root->path() + "/Work/anna.vcf", vcard("anna", "Anna", "Karte", { "TYPE=WORK:030 1111" })));
        m_numbering = std::make_unique<ZNTTelephoneNumbering>();
        m_numbering->setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering->setTelephoneAreaCode(QStringLiteral("30"));
        m_manager = std::make_unique<KVAddressManager>(m_root->path(), m_numbering.get());
    }

    QStringList namesFor(const QString &number) const
    {
        QStringList names;
        const auto found = m_manager->recordsMatchingSearchElement(ABPhoneSearchElement(number, m_numbering.get()));
        for (const auto &p : found)
            names.append(p.givenName());
        // The index and the scan agree.
        const auto scanned
            = m_manager->recordsMatchingSearchElementByScan(ABPhoneSearchElement(number, m_numbering.get()));
        if (scanned.size() != found.size())
            names.append(QStringLiteral("<scan differs>"));
        return names;
    }

    void personsFollowTheSource()
    {
        auto source = std::make_unique<FakeSource>();
        m_manager->addSource(source.get());
        QSignalSpy changes(m_manager.get(), &KVAddressManager::databaseChanged);

        // Malformed numbers are left out; the readable one finds the person.
        Q_EMIT source->personsAdded(QStringLiteral("b1"),
            { person("s:1", "Sara", { "TYPE=WORK:030 1111" }),
                person("s:2", "Kurt", { "TYPE=WORK:call me", "TYPE=HOME:", "TYPE=CELL:++()--", "TYPE=FAX:030 2222" }),
                person("s:9", "Ohne", {}) });
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toStringList(), (QStringList { "s:1", "s:2", "s:9" }));
        // The folder's person first, then the source's, for a number both have.
        QCOMPARE(namesFor(QStringLiteral("+49301111")), (QStringList { "Anna", "Sara" }));
        QCOMPARE(namesFor(QStringLiteral("0302222")), QStringList { "Kurt" });
        QCOMPARE(m_manager->personsWithPhoneNumbers().size(), 3);
        QCOMPARE(m_manager->recordsForString(QStringLiteral("quel")).size(), 2);
        QVERIFY(m_manager->fileForUniqueId(QStringLiteral("s:1")).isEmpty());
        QVERIFY(m_manager->openPerson(QStringLiteral("s:2")));
        QCOMPARE(source->opened, QStringList { "s:2" });

        // A changed number: the old one no longer finds the person, the new one does.
        Q_EMIT source->personsChanged(QStringLiteral("b1"), { person("s:2", "Kurt", { "TYPE=WORK:030 3333" }) });
        QCOMPARE(changes.at(1).at(1).toStringList(), QStringList { "s:2" });
        QCOMPARE(namesFor(QStringLiteral("0302222")), QStringList());
        QCOMPARE(namesFor(QStringLiteral("0303333")), QStringList { "Kurt" });
        // Arriving again as "added" counts as a change, not a second person.
        Q_EMIT source->personsAdded(QStringLiteral("b1"), { person("s:2", "Kurt", { "TYPE=WORK:030 3333" }) });
        QCOMPARE(changes.at(2).at(1).toStringList(), QStringList { "s:2" });
        QCOMPARE(namesFor(QStringLiteral("0303333")), QStringList { "Kurt" });

        Q_EMIT source->personsRemoved(QStringLiteral("b1"), { "s:1", "unknown" });
        QCOMPARE(changes.at(3).at(2).toStringList(), QStringList { "s:1" });
        QCOMPARE(namesFor(QStringLiteral("0301111")), QStringList { "Anna" });
        QVERIFY(m_manager->recordForUniqueId(QStringLiteral("s:1")).isEmpty());

        // A second book; removing the first leaves it.
        Q_EMIT source->personsAdded(QStringLiteral("b2"), { person("s:3", "Vera", { "TYPE=WORK:030 4444" }) });
        Q_EMIT source->bookRemoved(QStringLiteral("b1"));
        QCOMPARE(changes.last().at(2).toStringList(), (QStringList { "s:2", "s:9" }));
        QCOMPARE(namesFor(QStringLiteral("0303333")), QStringList());
        QCOMPARE(namesFor(QStringLiteral("0304444")), QStringList { "Vera" });

        // Gone with its source.
        source.reset();
        QCOMPARE(changes.last().at(2).toStringList(), QStringList { "s:3" });
        QCOMPARE(namesFor(QStringLiteral("0304444")), QStringList());
        QCOMPARE(m_manager->uniqueIds(), QStringList { "anna" });
    }

    // A numbering change re-indexes the source's persons as well as the folders'.
    void numberingChangeReindexes()
    {
        FakeSource source;
        m_manager->addSource(&source);
        Q_EMIT source.personsAdded(QStringLiteral("b"), { person("s:1", "Lokal", { "TYPE=WORK:5555" }) });
        QCOMPARE(namesFor(QStringLiteral("+49305555")), QStringList { "Lokal" });
        m_numbering->setTelephoneAreaCode(QStringLiteral("89"));
        QCOMPARE(namesFor(QStringLiteral("+49895555")), QStringList { "Lokal" });
        QCOMPARE(namesFor(QStringLiteral("+49305555")), QStringList());
    }

    // No registry on the bus: the source stays empty, says why, and the folders still answer.
    void edsUnreachable()
    {
        const std::unique_ptr<KVEDSAddressSource> owned(KVEDSAddressSource::create());
        KVEDSAddressSource &source = *owned;
        m_manager->addSource(&source);
        source.start();
        QTRY_COMPARE_WITH_TIMEOUT(source.registry()->state(), KVEDSRegistry::State::Unavailable, 20000);
        QVERIFY(!source.registry()->problem().isEmpty());
        QVERIFY(source.loadedBooks().isEmpty());
        QCOMPARE(namesFor(QStringLiteral("0301111")), QStringList { "Anna" });
        QVERIFY(!m_manager->openPerson(QStringLiteral("eds:book/contact")));
    }

    // EDS and the company directory are modules beside the contacts library, found wherever the
    // library is; a module that is not there is said in words.
    void modules()
    {
        QString problem;
        QVERIFY2(KVModules::resolve("orvanti-eds", "orvantiCreateEDSSource", &problem), qPrintable(problem));
        QVERIFY2(KVModules::resolve("orvanti-eds", "orvantiCreateEDSRegistry", &problem), qPrintable(problem));
        QVERIFY2(KVModules::resolve("orvanti-ldap", KVRunLdapQuerySymbol, &problem), qPrintable(problem));
        QVERIFY(!KVModules::resolve("orvanti-none", "anything", &problem));
        QVERIFY2(problem.contains(QLatin1String("orvanti-none")), qPrintable(problem));
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering;
    std::unique_ptr<KVAddressManager> m_manager;
};

static int runSourcesTests(int argc, char **argv)
{
    // A session bus that is not there: as on a desktop without EDS (or without any bus).
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(nowhere.filePath(QStringLiteral("no-bus"))));
    QCoreApplication app(argc, argv);
    TestSources test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_sources, runSourcesTests)
#include "tst_sources.moc"
