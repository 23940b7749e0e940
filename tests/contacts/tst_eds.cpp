// The desktop's address books in a real Evolution Data Server (scripts/services/eds.sh): their
// persons join the caller lookup's index and follow changes while the client runs.
#include "EDSBooks.h"
#include "KVAddressManager.h"
#include "KVEDSAddressSource.h"
#include "KVEDSRegistry.h"
#include "TestCase.h"
#include "ZNTCallerLookup.h"
#include "ZNTPhoneNumberLookup.h"
#include "ZNTTelephoneNumbering.h"
#include "fixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// EDS starts a book's backend on first use; that can take seconds on a busy machine.
constexpr int EDSWaitMs = 30000;
} // namespace

// Contacts are changed through EDSBooks, in the role of another program, and the tests watch the
// change arrive by way of the source and the manager in the caller lookup. Arrival is
// asynchronous, so such checks wait with a timeout.
class TestEDS : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips the whole class, so the tests don't check for the server again.
        if (!qEnvironmentVariableIsSet("ORVANTI_TEST_EDS"))
            QSKIP("Evolution Data Server is not running on this session bus (scripts/services/eds.sh)");
        m_books = std::make_unique<EDSBooks>();
        QVERIFY2(m_books->available(), qPrintable(m_books->problem()));
        // Whatever the client caches goes to a temporary folder, away from the user's own cache.
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }

    // Builds the chain anew for each test but doesn't start the source; each test first fills its
    // books and calls start() itself.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(
            m_root->path() + "/Work/anna.vcf", vcard("anna", "Anna", "Schmidt", { "TYPE=WORK:089 1234567" })));
        m_numbering = std::make_unique<ZNTTelephoneNumbering>();
        m_numbering->setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering->setTelephoneAreaCode(QStringLiteral("30"));
        m_manager = std::make_unique<KVAddressManager>(m_root->path(), m_numbering.get());
        m_lookup = std::make_unique<ZNTCallerLookup>(m_numbering.get());
        m_lookup->setAddressManager(m_manager.get());
        // create() hands over ownership, which m_source keeps; the manager is given only the plain
        // pointer.
        m_source.reset(KVEDSAddressSource::create());
        m_manager->addSource(m_source.get());
    }

    // Takes the chain down from its outer end: the source while the manager it was added to still
    // exists, then the lookup, then the manager. The numbering stays until init() replaces it.
    void cleanup()
    {
        m_source.reset();
        m_lookup.reset();
        m_manager.reset();
    }

    void ringShowsNameAndFollowsChanges()
    {
        // Books of other tests may still be on the server, so each test makes its own and asks
        // whether that one is loaded, not how many there are.
        const QString book = m_books->createBook(QStringLiteral("Kunden"));
        QVERIFY2(!book.isEmpty(), qPrintable(m_books->problem()));
        // The card brings no uid of its own; add() returns the uids under which the contacts are
        // stored, and the checks below use those.
        const QStringList erika
            = m_books->add(book, { vcard({}, "Erika", "Mustermann", { "TYPE=WORK:+49 30 1234567" }) });
        QCOMPARE(erika.size(), 1);
        m_source->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_source->loadedBooks().contains(book), EDSWaitMs);
        QCOMPARE(m_source->registry()->state(), KVEDSRegistry::State::Available);

        // A ring from the number, written as the phone system sends it.
        QVariantMap found = m_lookup->addressBookLookupNumber(QStringLiteral("0301234567"));
        QCOMPARE(found.value(ZNTPhoneNumberLookupNameKey).toString(), QStringLiteral("Erika Mustermann"));
        // The book is part of the uid, so contacts with the same uid in two books stay apart.
        const QString erikaUid = KVEDSAddressSource::UidPrefix + book + '/' + erika.first();
        QCOMPARE(found.value(ZNTPhoneNumberLookupABRecordUUIDArrayKey).toStringList(), QStringList { erikaUid });
        QCOMPARE(m_manager->recordForUniqueId(erikaUid).familyName(), QStringLiteral("Mustermann"));
        // These persons live in the data server, so unlike those of the vCard folder they have no
        // file.
        QVERIFY(m_manager->fileForUniqueId(erikaUid).isEmpty());
        // The vCard folder's persons are still found beside them.
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("+49891234567")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Anna Schmidt")));
        QVERIFY(m_manager->recordsForString(QStringLiteral("muster")).size() == 1);

        // Added while the client runs: found without a restart, announced with its uid.
        QSignalSpy changes(m_manager.get(), &KVAddressManager::databaseChanged);
        // Asked before the contact exists, so the lookup has already answered this number with a
        // miss; the new contact must prevail over that.
        QVERIFY(m_lookup->addressBookLookupNumber(QStringLiteral("030 7654321"))
                    .value(ZNTPhoneNumberLookupNameKey)
                    .isNull());
        const QStringList max = m_books->add(book, { vcard({}, "Max", "Muster", { "TYPE=CELL:+49 30 7654321" }) });
        QCOMPARE(max.size(), 1);
        const QString maxUid = KVEDSAddressSource::UidPrefix + book + '/' + max.first();
        // The waiting macro handles events between its attempts, which lets the server's notice of
        // the change come in.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_lookup->addressBookLookupNumber(QStringLiteral("030 7654321")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Max Muster")), EDSWaitMs);
        QCOMPARE(changes.first().at(0).toStringList(), QStringList { maxUid });

        // Changed: the cached answer goes, the new name comes.
        QVERIFY(m_books->modify(book, erika.first(), vcard({}, "Erika", "Gabler", { "TYPE=WORK:+49 30 1234567" })));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_lookup->addressBookLookupNumber(QStringLiteral("0301234567")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Erika Gabler")), EDSWaitMs);

        // Removed: no longer found.
        QVERIFY(m_books->remove(book, max.first()));
        // Waits for the manager to drop the record. The lookup is then checked without waiting, as
        // its index must not lag behind the manager.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->recordForUniqueId(maxUid).isEmpty(), EDSWaitMs);
        QVERIFY(m_lookup->addressBookLookupNumber(QStringLiteral("030 7654321"))
                    .value(ZNTPhoneNumberLookupNameKey)
                    .isNull());
        QVERIFY(!m_manager->uniqueIds().contains(maxUid));
    }

    void malformedNumbersLeaveTheReadableOnes()
    {
        // Four of Kurt's five numbers are unusable: words, nothing, punctuation and far too many
        // digits. They must not cost him the fifth, "030 555 00 11", which is found as 0305550011.
        const QString book = m_books->createBook(QStringLiteral("Alt"));
        QVERIFY2(!book.isEmpty(), qPrintable(m_books->problem()));
        const QStringList uids = m_books->add(book,
            { vcard({}, "Kurt", "Kaputt",
                  { "TYPE=WORK:call me", "TYPE=HOME:", "TYPE=CELL:++--()//", "TYPE=FAX:+49 30 12345678901234567890123",
                      "TYPE=VOICE:030 555 00 11" }),
                vcard({}, "Nora", "Nummernlos", {}) });
        QCOMPARE(uids.size(), 2);
        m_source->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_source->loadedBooks().contains(book), EDSWaitMs);
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("0305550011")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Kurt Kaputt")));
        // A contact without numbers is still loaded and known by its uid; it just can't be found
        // by a call.
        QVERIFY(m_manager->uniqueIds().contains(KVEDSAddressSource::UidPrefix + book + '/' + uids.at(1)));
        // An area code alone is no one's number, so the unusable entries must not have left
        // anything behind that it would match.
        QVERIFY(m_lookup->addressBookLookupNumber(QStringLiteral("030")).value(ZNTPhoneNumberLookupNameKey).isNull());
    }

    void disabledBookIsNotSearched()
    {
        const QString kept = m_books->createBook(QStringLiteral("Privat"));
        const QString off = m_books->createBook(QStringLiteral("Verein"));
        QVERIFY2(!kept.isEmpty() && !off.isEmpty(), qPrintable(m_books->problem()));
        QCOMPARE(m_books->add(kept, { vcard({}, "Paula", "Privat", { "TYPE=HOME:030 111222" }) }).size(), 1);
        QCOMPARE(m_books->add(off, { vcard({}, "Viktor", "Verein", { "TYPE=HOME:030 333444" }) }).size(), 1);
        // Set before start(), so the book is left out from the first load on and not read and
        // dropped again.
        m_source->setDisabledBooks({ off });
        m_source->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_source->loadedBooks().contains(kept), EDSWaitMs);
        QVERIFY(!m_source->loadedBooks().contains(off));
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("030111222")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Paula Privat")));
        QVERIFY(
            m_lookup->addressBookLookupNumber(QStringLiteral("030333444")).value(ZNTPhoneNumberLookupNameKey).isNull());

        // Switched on: read; switched off again: its persons go at once.
        m_source->setDisabledBooks({});
        // The book was not read so far, so its contacts have to be fetched from the server first,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_lookup->addressBookLookupNumber(QStringLiteral("030333444")).value(ZNTPhoneNumberLookupNameKey),
            QVariant(QStringLiteral("Viktor Verein")), EDSWaitMs);
        // Switching off needs no answer from the server. The check follows directly, with no
        // events handled between, so the persons must be gone when the call returns.
        m_source->setDisabledBooks({ off });
        QVERIFY(
            m_lookup->addressBookLookupNumber(QStringLiteral("030333444")).value(ZNTPhoneNumberLookupNameKey).isNull());

        // A book removed from the registry takes its persons along.
        QVERIFY2(m_books->removeBook(kept), qPrintable(m_books->problem()));
        // The removal is made on the server and reaches the client as a notice, so unlike
        // switching off it needs a wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_lookup->addressBookLookupNumber(QStringLiteral("030111222")).value(ZNTPhoneNumberLookupNameKey).isNull(),
            EDSWaitMs);
    }

private:
    QTemporaryDir m_cache;
    // Made once in initTestCase() and kept for the whole run, while the members from m_root on are
    // replaced for each test.
    std::unique_ptr<EDSBooks> m_books;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering;
    std::unique_ptr<KVAddressManager> m_manager;
    std::unique_ptr<ZNTCallerLookup> m_lookup;
    // Declared last and so destroyed first, the same order that cleanup() follows.
    std::unique_ptr<KVEDSAddressSource> m_source;
};

ORVANTI_TEST_GUILESS_MAIN(test_eds, TestEDS)
#include "tst_eds.moc"
