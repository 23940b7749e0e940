/*
 * Checks how a phone number is turned into a caller: by the address book, by the two result
 * caches, and by lookups queued to worker threads, along with the regexes and the shipped
 * directory definitions. Before each test a new temporary folder gets one card, and a numbering, a
 * lookup and an address manager are built over it. The lookup reads its time from m_now, so tests
 * age cache entries by moving that value instead of waiting. Queued lookups report to a
 * LookupDelegate, and the tests wait for its count before they look at what arrived.
 */
#include "KVAddressManager.h"
#include "TestCase.h"
#include "ZNTCallerLookup.h"
#include "ZNTPhoneNumberLookup.h"
#include "ZNTPropertyList.h"
#include "ZNTRegex.h"
#include "ZNTTelephoneNumbering.h"
#include "fixtures.h"

#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <regex.h>

// Receives lookup results the way the client's delegates do.
class LookupDelegate : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method in the meta-object, so code that holds only a QObject pointer
    // can find and call it by name.
    Q_INVOKABLE void numberLookupFoundResult(const QVariantMap &result, void *context)
    {
        // Result and context are appended under one lock, so the same index in both lists belongs
        // to the same call. queue() relies on this pairing.
        QMutexLocker lock(&mutex);
        results.append(result);
        contexts.append(context);
        // Sticky: once one call has run on the main thread it stays true, whatever thread later
        // calls use.
        onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    // Takes the lock because tests poll it while results may still be arriving.
    int count()
    {
        QMutexLocker lock(&mutex);
        return results.size();
    }
    // Held by both methods. The tests read the fields directly, without it, only after count() has
    // reached the number they expect.
    QMutex mutex;
    QList<QVariantMap> results;
    QList<void *> contexts;
    bool onMainThread = false;
};

// Qt Test runs the private slots: initTestCase() once, init() before each test function and again
// before each row of a data-driven one. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestLookup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before init() creates the first object, so code that follows this variable uses the
        // temporary folder and not the settings of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Keeps locale-dependent results the same on every machine.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        // The number is written with trunk zero, area code, slash and blanks, so a match with
        // another way of writing it needs normalising and not a plain text comparison.
        QVERIFY(writeFile(m_root->path() + "/Work/anna.vcf",
            vcard("anna", "Anna", "Schmidt", { "TYPE=WORK:089 / 1234567" },
                "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=\r\n")));
        // The previous test's lookup was built on the previous numbering, which the next line
        // destroys, so the lookup has to go first.
        m_lookup.reset();
        m_numbering = std::make_unique<ZNTTelephoneNumbering>();
        // Country DE and area 89 complete short numbers: 1234567 and 0891234567 both stand for +49
        // 89 1234567.
        m_numbering->setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering->setTelephoneAreaCode(QStringLiteral("89"));
        m_lookup = std::make_unique<ZNTCallerLookup>(m_numbering.get());
        m_manager = std::make_unique<KVAddressManager>(m_root->path(), m_numbering.get());
        m_lookup->setAddressManager(m_manager.get());
        // A fixed UTC start, so adding seconds never crosses a daylight-saving change.
        m_now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        // The lambda reads m_now on each call, so assigning m_now is enough to move the lookup's
        // time.
        m_lookup->setClock([this] { return m_now; });
    }

    void addressBookMatch()
    {
        const QVariantMap r = m_lookup->addressBookLookupNumber(QStringLiteral("+49 89 1234567"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool(), true);
        QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QStringLiteral("Anna Schmidt"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupABRecordUUIDArrayKey).toStringList(), QStringList { "anna" });
        QCOMPARE(r.value(ZNTPhoneNumberLookupAddressBookMatchesArrayKey).toList().size(), 1);
        QCOMPARE(r.value(ZNTPhoneNumberLookupPhoneNumberLabelKey).toString(), QStringLiteral("work"));
        QVERIFY(!r.value(ZNTPhoneNumberLookupLocalizedPhoneNumberLabelKey).toString().isEmpty());
        QCOMPARE(r.value(ZNTPhoneNumberLookupImageDataKey).toByteArray(), QByteArray::fromBase64("iVBORw0KGgo="));
        // A match also carries the numbering's own breakdown of the number, such as the area name.
        // Without a match that breakdown is all there is, see noMatchIsNotCached().
        QCOMPARE(r.value(ZNTTelephoneNumberingAreaKey).toString(), QStringLiteral("München"));
        QCOMPARE(r.value(ZNTPhoneNumberLookupDateKey).toDateTime(), m_now);

        // Within 600 s the cached entry answers, even for another way of writing the number.
        m_now = m_now.addSecs(599);
        // The date tells a cached answer from a new one: it is still that of the first lookup, 599
        // s back.
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("1234567"))
                     .value(ZNTPhoneNumberLookupDateKey)
                     .toDateTime(),
            m_now.addSecs(-599));
        // 599 + 1 = 600 s: the entry has reached its limit and no longer answers, so the lookup
        // runs again and carries the new date.
        m_now = m_now.addSecs(1);
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("1234567"))
                     .value(ZNTPhoneNumberLookupDateKey)
                     .toDateTime(),
            m_now);
        // The combined lookup stops at the address book.
        QCOMPARE(m_lookup->lookupNumber(QStringLiteral("0891234567")).value(ZNTPhoneNumberLookupNameKey).toString(),
            QStringLiteral("Anna Schmidt"));
        // A directory lookup leaves an entry even when it finds nothing, as cleaning() shows, so
        // an empty cache means the directory step did not run.
        QVERIFY(m_lookup->directoryLookupCache().isEmpty());
    }

    void noMatchIsNotCached()
    {
        const QVariantMap r = m_lookup->addressBookLookupNumber(QStringLiteral("0301234"));
        QVERIFY(!r.contains(ZNTPhoneNumberLookupIsAddressBookLookupKey));
        // Without a match the result is exactly the decomposed number, with no lookup keys added.
        QCOMPARE(r, m_numbering->decomposeNumber(QStringLiteral("0301234")));
        QVERIFY(m_lookup->addressBookLookupCache().isEmpty());
        // A card added a second later is found at once.
        QVERIFY(writeFile(m_root->path() + "/Work/ben.vcf", vcard("ben", "Ben", "B", { "TYPE=HOME:030 1234" })));
        // Called directly so that the check does not depend on when a change in the folder is
        // noticed.
        m_manager->rescan();
        QCOMPARE(
            m_lookup->addressBookLookupNumber(QStringLiteral("0301234")).value(ZNTPhoneNumberLookupNameKey).toString(),
            QStringLiteral("Ben B"));
        // Nothing dialable gives no result at all.
        QVERIFY(m_lookup->addressBookLookupNumber(QString()).isEmpty());
        QVERIFY(m_lookup->lookupNumber(QStringLiteral("()")).isEmpty());
    }

    void cardChangeDropsCacheEntry()
    {
        // Created before the card is written, so that no signal is missed.
        QSignalSpy posted(m_manager.get(), &KVAddressManager::addressBookChanged);
        m_lookup->addressBookLookupNumber(QStringLiteral("0891234567"));
        QCOMPARE(m_lookup->addressBookLookupCache().size(), 1);
        // Same file and same id, so this counts as a change to the person already in the cache.
        QVERIFY(writeFile(
            m_root->path() + "/Work/anna.vcf", vcard("anna", "Anna", "Schmidt-Neu", { "TYPE=WORK:089 / 1234567" })));
        // wait() only sees signals that come after it starts. Testing count() first avoids a
        // five-second timeout when the signal is already in.
        QVERIFY(posted.count() || posted.wait(5000));
        QVERIFY(m_lookup->addressBookLookupCache().isEmpty());
        QCOMPARE(m_lookup->addressBookLookupNumber(QStringLiteral("0891234567"))
                     .value(ZNTPhoneNumberLookupNameKey)
                     .toString(),
            QStringLiteral("Anna Schmidt-Neu"));
        // Another person's change keeps the entry.
        QVERIFY(writeFile(m_root->path() + "/Work/zed.vcf", vcard("zed", "Zed", "Z", { "TYPE=HOME:1" })));
        // The spy keeps counting from the first change, so 2 means one more signal.
        QTRY_COMPARE(posted.count(), 2);
        // This is the entry made again by the lookup above, after the first change had emptied the
        // cache.
        QCOMPARE(m_lookup->addressBookLookupCache().size(), 1);
    }

    void cleaning_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("addressBookEntries");
        QTest::addColumn<int>("directoryEntries");
        // Entries go when their age reaches the limit, not after it: 600 s for the address book
        // and 86400 s for directories. At 599 both stay, at 600 only the directory entry does, at
        // 86400 neither.
        QTest::newRow("fresh") << 0 << 1 << 1;
        QTest::newRow("599 s") << 599 << 1 << 1;
        QTest::newRow("600 s") << 600 << 0 << 1;
        QTest::newRow("86399 s") << 86399 << 0 << 1;
        QTest::newRow("a day") << 86400 << 0 << 0;
    }
    void cleaning()
    {
        QFETCH(int, age);
        QFETCH(int, addressBookEntries);
        QFETCH(int, directoryEntries);
        // With no directory definitions in this folder the lookup below has no directory to ask,
        // so the test needs no network.
        ZNTTelephoneNumbering::setResourceFolder(emptyResourcesWithCountries());
        m_lookup->addressBookLookupNumber(QStringLiteral("1234567"));
        m_lookup->directoryLookupNumber(QStringLiteral("0301234")); // no directories: cached negative
        // The folder is set through a static function and outlives this test's objects. It is
        // cleared before the first check because a failing QCOMPARE returns at once and would
        // leave it set for later tests.
        ZNTTelephoneNumbering::setResourceFolder(QString());
        QCOMPARE(m_lookup->directoryLookupCache().size(), 1);
        m_now = m_now.addSecs(age);
        m_lookup->cleanCaches();
        QCOMPARE(m_lookup->addressBookLookupCache().size(), addressBookEntries);
        QCOMPARE(m_lookup->directoryLookupCache().size(), directoryEntries);
    }

    void cleaningTimer()
    {
        // No timer exists until a lookup has been started.
        QVERIFY(!m_lookup->findChild<QTimer *>());
        // Created from a worker thread, the timer still runs on the main thread.
        LookupDelegate delegate;
        QVERIFY(m_lookup->startLookupForNumber(
            QStringLiteral("1234567"), &delegate, nullptr, ZNTCallerLookup::AddressBookLookup));
        // findChild() gives null until the timer exists, hence the test before isActive(). The
        // macro runs the event loop between tries.
        QTRY_VERIFY(m_lookup->findChild<QTimer *>() && m_lookup->findChild<QTimer *>()->isActive());
        QTimer *timer = m_lookup->findChild<QTimer *>();
        QCOMPARE(timer->interval(), 600 * 1000);
        QCOMPARE(timer->thread(), QCoreApplication::instance()->thread());
        m_now = m_now.addSecs(600);
        // Moving the time alone removes nothing: an expired entry stays in the cache until it is
        // cleaned.
        QCOMPARE(m_lookup->addressBookLookupCache().size(), 1);
        // start(1) also replaces the interval, so the interval has to be checked before this.
        timer->start(1); // let it fire now
        QTRY_COMPARE(m_lookup->addressBookLookupCache().size(), 0);
    }

    void queue()
    {
        LookupDelegate delegate;
        // Only the addresses matter, as tokens to recognise each lookup by; the values are never
        // read.
        int contexts[3];
        QVERIFY(m_lookup->startLookupForNumber(
            QStringLiteral("089-1234567"), &delegate, &contexts[0], ZNTCallerLookup::AddressBookLookup));
        QVERIFY(m_lookup->startLookupForNumber(QStringLiteral("0301234"), &delegate, &contexts[1],
            ZNTCallerLookup::AddressBookLookup, ZNTCallerLookup::High));
        // An empty number never reaches the delegate.
        QVERIFY(!m_lookup->startLookupForNumber(QString(), &delegate, &contexts[2]));
        QTRY_COMPARE(delegate.count(), 2);
        // After both results are in, the queue is drained and pending events are handled, so a
        // third result for the empty number would show up in the second count.
        QVERIFY(ZNTCallerLookup::lookupQueue()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(delegate.count(), 2);
        // The work ran on the queue's workers; the result reaches the delegate in its own thread.
        QVERIFY(delegate.onMainThread);
        QCOMPARE(ZNTCallerLookup::lookupQueue()->maxThreadCount(), 8);
        for (int i = 0; i < 2; ++i) {
            // The two results may come in either order, so the expected context is chosen by
            // content: the address book match belongs to the first number, the other to the
            // second.
            const bool found = delegate.results[i].value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool();
            QCOMPARE(delegate.contexts[i], static_cast<void *>(found ? &contexts[0] : &contexts[1]));
        }
#ifdef QT_NO_DEBUG
        // Release builds refuse a delegate that cannot take the result (debug builds assert).
        QObject mute;
        QVERIFY(!m_lookup->startLookupForNumber(QStringLiteral("1"), &mute, nullptr));
        QVERIFY(!m_lookup->startLookupForNumber(QStringLiteral("1"), nullptr, nullptr));
#endif
    }

    void concurrentLookups()
    {
        // Many workers on one instance while the main thread changes the rules.
        LookupDelegate delegate;
        // Both ways of writing lead to the same card, so each result must carry the same name
        // whichever dialing plan is set when its worker runs.
        for (int i = 0; i < 200; ++i)
            m_lookup->startLookupForNumber(i % 2 ? QStringLiteral("0891234567") : QStringLiteral("+49 89 1234567"),
                &delegate, nullptr, ZNTCallerLookup::AddressBookLookup);
        for (int i = 0; i < 50; ++i)
            m_numbering->setDialingPlan(i % 2 + 1);
        // Blocks the main thread without running its event loop; the results reach the delegate
        // while the next line polls.
        QVERIFY(ZNTCallerLookup::lookupQueue()->waitForDone(20000));
        QTRY_COMPARE(delegate.count(), 200);
        for (const QVariantMap &r : delegate.results)
            QCOMPARE(r.value(ZNTPhoneNumberLookupNameKey).toString(), QStringLiteral("Anna Schmidt"));
    }

    void lookupGoneBeforeQueuedLookups()
    {
        // Lookups still queued when the lookup and its numbering go answer empty; none touches
        // the dead instances.
        LookupDelegate delegate;
        // Local objects and not the members, because they are destroyed in mid-test. The address
        // manager is the shared one and stays alive.
        auto numbering = std::make_unique<ZNTTelephoneNumbering>();
        numbering->setTwoLetterCountryCode(QStringLiteral("DE"));
        auto lookup = std::make_unique<ZNTCallerLookup>(numbering.get());
        lookup->setAddressManager(m_manager.get());
        for (int i = 0; i < 100; ++i)
            lookup->startLookupForNumber(
                QStringLiteral("+49891234567"), &delegate, nullptr, ZNTCallerLookup::AddressBookLookup);
        lookup.reset();
        numbering.reset();
        QVERIFY(ZNTCallerLookup::lookupQueue()->waitForDone(20000));
        // The count must still be 100: a lookup that lost its instance reports once, like the
        // others.
        QTRY_COMPARE(delegate.count(), 100);
    }

    void delegateGoneBeforeResult()
    {
        // A delegate destroyed while its lookups run is never called, even though the
        // workers finish after it went.
        auto delegate = std::make_unique<LookupDelegate>();
        QPointer<LookupDelegate> watch(delegate.get());
        int calledAfterDeath = 0;
        for (int i = 0; i < 100; ++i)
            m_lookup->startLookupForNumber(
                QStringLiteral("+49891234567"), delegate.get(), &calledAfterDeath, ZNTCallerLookup::AddressBookLookup);
        delegate.reset();
        // No events are handled while this blocks, so results posted to the delegate's thread wait
        // until qWait() runs the event loop.
        QVERIFY(ZNTCallerLookup::lookupQueue()->waitForDone(20000));
        QTest::qWait(50); // the posted results are handled (and dropped) now
        QVERIFY(!watch);
        // A delegate that stays gets every result of its own.
        LookupDelegate alive;
        // Shows that the results dropped above did not disturb delivery to a living delegate.
        for (int i = 0; i < 20; ++i)
            m_lookup->startLookupForNumber(
                QStringLiteral("+49891234567"), &alive, nullptr, ZNTCallerLookup::AddressBookLookup);
        QTRY_COMPARE(alive.count(), 20);
    }

    void regex_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // The whole match first, then the groups in order. No match and an invalid pattern both
        // give an empty list.
        QTest::addColumn<QStringList>("captured");
        QTest::newRow("groups") << "([a-z]+)-([0-9]+)"
                                << "xx abc-123 yy" << QStringList { "abc-123", "abc", "123" };
        // A group that takes no part keeps its place as an empty string, so later groups do not
        // shift.
        QTest::newRow("group not taking part") << "a(x)?b"
                                               << "ab" << QStringList { "ab", "" };
        // The umlaut is two bytes in UTF-8 but one QChar, so match positions counted in bytes
        // would cut the text wrongly if used on the QString.
        QTest::newRow("utf-8") << "Name: ([^<]+)<" << QString::fromUtf8("Name: Müller<")
                               << QStringList { QString::fromUtf8("Name: Müller<"), QString::fromUtf8("Müller") };
        QTest::newRow("no match") << "z+"
                                  << "abc" << QStringList {};
        // The text equals the pattern, so falling back to a literal comparison would be noticed.
        QTest::newRow("does not compile") << "([a-"
                                          << "([a-" << QStringList {};
    }
    void regex()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(QStringList, captured);
        QCOMPARE(ZNTRegexString::substringsCapturedByPattern(text, pattern), captured);
        QCOMPARE(ZNTRegexString::matchedByPattern(text, pattern), !captured.isEmpty());
        const auto regex = ZNTRegex::regexWithPattern(pattern);
        // value(0) of an empty list is an empty string, which covers the rows without a match too.
        QCOMPARE(regex->matchedSubstringOfString(text), captured.value(0));
        if (!regex->isValid())
            QVERIFY(regex->errorString().startsWith(QStringLiteral("Could not compile regex \"([a-\": ")));
        // An empty pattern gives no regex object at all, unlike a broken one, which gives an
        // object that is not valid.
        QVERIFY(!ZNTRegex::regexWithPattern(QString()));
    }

    void shippedDirectoryDefinitions()
    {
        // The hand-kept definitions: every template fetchable, every encoding known, every pattern compiles.
        const auto germany = ZNTPhoneNumberLookup::lookupForCountryCode(QStringLiteral("49"));
        QVERIFY(germany);
        QVERIFY(!ZNTPhoneNumberLookup::lookupForCountryCode(QStringLiteral("999")));
        const QVariantMap all = ZNTPropertyList::fromFile(
            ZNTTelephoneNumbering::resourcePath(QStringLiteral("ZNTPhoneNumberReverseLookup")))
                                    .toMap();
        QVERIFY(all.contains(QStringLiteral("49")));
        for (auto country = all.cbegin(); country != all.cend(); ++country) {
            for (const QVariant &d : country.value().toList()) {
                const QVariantMap definition = d.toMap();
                const QString url = definition.value(QStringLiteral("URLString")).toString();
                QVERIFY2(url.startsWith(QLatin1String("https://")) && url.contains(QLatin1Char('$')), qPrintable(url));
                QVERIFY(
                    QList<uint>({ 1, 4, 5, 12 }).contains(definition.value(QStringLiteral("PageEncoding")).toUInt()));
                const QVariantList sets = definition.value(QStringLiteral("LookupPattern")).toList();
                // Without this an empty list would skip the loop below and pass with no pattern
                // checked.
                QVERIFY(!sets.isEmpty());
                for (const QVariant &set : sets) {
                    const QVariantMap patterns = set.toMap();
                    QVERIFY(patterns.contains(QStringLiteral("NamePattern")));
                    for (const QVariant &pattern : patterns) {
                        const ZNTRegex regex(pattern.toString(), 0);
                        QVERIFY2(regex.isValid(), qPrintable(regex.errorString()));
                    }
                }
            }
        }
        const QVariantList carriers
            = ZNTPropertyList::fromFile(ZNTTelephoneNumbering::resourcePath(QStringLiteral("CarrierPrefixes")))
                  .toMap()
                  .value(QStringLiteral("DE"))
                  .toList();
        // Only the five digits of the prefix 01088 go; the blank after them stays at the front of
        // the result.
        QCOMPARE(telephoneNumberByRemovingLinePrefixes(QStringLiteral("01088 0301234"), carriers),
            QStringLiteral(" 0301234"));
    }

private:
    // Country and area data only: no directory definitions.
    QString emptyResourcesWithCountries()
    {
        const QString folder = m_config.path() + "/resources";
        QDir().mkpath(folder);
        // QFile::copy() does not overwrite, so from the second cleaning() row on the copies of the
        // first row stay in use.
        for (const char *name : { "ZNTTelephoneNumbering", "ZNTPhoneNumberLookup" })
            QFile::copy(QStringLiteral(":/numbering/%1.plist").arg(QLatin1String(name)),
                QStringLiteral("%1/%2.plist").arg(folder, QLatin1String(name)));
        return folder;
    }

    // Lives as long as the test object, since XDG_CONFIG_HOME points into it for the whole run.
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<ZNTTelephoneNumbering> m_numbering;
    std::unique_ptr<ZNTCallerLookup> m_lookup; // declared after the numbering: goes first
    std::unique_ptr<KVAddressManager> m_manager;
    QDateTime m_now;
};

ORVANTI_TEST_GUILESS_MAIN(test_lookup, TestLookup)
#include "tst_lookup.moc"
