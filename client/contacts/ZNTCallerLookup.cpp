/*
 * Finds out who is behind a phone number from the local address books, a directory chosen by
 * country code, or a company directory. Each lookup decomposes the number, tries its own cache
 * under the normalized number, then asks its source and stores a dated answer; without a match the
 * caller still gets the decomposition. Queued lookups run on several pool threads, so the caches,
 * the clock and the company directory pointer are guarded by m_cacheMutex. A timer removes expired
 * entries, and address book changes remove the entries they affect.
 */
#include "ZNTCallerLookup.h"

#include "ABPhoneSearchElement.h"
#include "KVAddressManager.h"
#include "KVCompanyDirectory.h"
#include "PNLookupOperation.h"
#include "SOASLLogger.h"
#include "ZNTPerson.h"
#include "ZNTPhoneNumberLookup.h"
#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

const QString ZNTPhoneNumberLookupIsAddressBookLookupKey = QStringLiteral("isAddressBookLookup");
const QString ZNTPhoneNumberLookupAddressBookMatchesArrayKey = QStringLiteral("addressBookMatchesArray");
const QString ZNTPhoneNumberLookupABRecordUUIDArrayKey = QStringLiteral("addressBookUUIDArray");
const QString ZNTPhoneNumberLookupNameKey = QStringLiteral("name");
const QString ZNTPhoneNumberLookupPhoneNumberLabelKey = QStringLiteral("phoneNumberLabel");
const QString ZNTPhoneNumberLookupLocalizedPhoneNumberLabelKey = QStringLiteral("localizedPhoneNumberLabel");
const QString ZNTPhoneNumberLookupImageDataKey = QStringLiteral("imageData");
const QString ZNTPhoneNumberLookupIsDirectoryLookupKey = QStringLiteral("isDirectoryLookup");
const QString ZNTPhoneNumberLookupStreetKey = QStringLiteral("street");
const QString ZNTPhoneNumberLookupPostalCodeKey = QStringLiteral("postalCode");
const QString ZNTPhoneNumberLookupCityKey = QStringLiteral("city");
const QString ZNTPhoneNumberLookupFoundNumberKey = QStringLiteral("foundNumber");
const QString ZNTPhoneNumberLookupDateKey = QStringLiteral("lookupDate");
const QString ZNTPhoneNumberLookupSuppressDirectoryLookupKey
    = QStringLiteral("de.hollowbrook.ZNTPhoneNumberLookup.DirectoryLookupSuppressed");
const QString ZNTPhoneNumberLookupIsCompanyDirectoryLookupKey = QStringLiteral("isCompanyDirectoryLookup");
const QString ZNTPhoneNumberLookupCompanyKey = QStringLiteral("company");
const QString ZNTPhoneNumberLookupDirectoryEntryKey = QStringLiteral("companyDirectoryEntry");
const QString ZNTPhoneNumberLookupDirectoryPersonKey = QStringLiteral("companyDirectoryPerson");
const QString ZNTPhoneNumberLookupABChangedNotification = QStringLiteral("AddressBookChanged");

// One pool serves all lookup objects, so the limit on concurrent lookups holds across them. It is
// never deleted, so no pool destructor waits for unfinished lookups at exit.
QThreadPool *ZNTCallerLookup::lookupQueue()
{
    // Function-local static: created once, thread-safe.
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(MaximumConcurrentLookups);
        return pool;
    }();
    return queue;
}

ZNTCallerLookup::ZNTCallerLookup(const ZNTTelephoneNumbering *numbering, QObject *parent)
    : QObject(parent)
    , m_numbering(numbering)
{
}

ZNTCallerLookup::~ZNTCallerLookup()
{
    // Queued lookups hold the read lock while they run, so this blocks until they are done.
    // Operations still waiting in the pool share ownership of the guard, later find alive false
    // and do not touch this object.
    QWriteLocker lock(&m_life->lock);
    m_life->alive = false;
}

// True means the lookup was queued, not that anything was found; after false the delegate is not
// called.
bool ZNTCallerLookup::startLookupForNumber(
    const QString &number, QObject *delegate, void *context, uint lookupType, int queuePriority)
{
    if (number.isEmpty())
        return false;
    Q_ASSERT_X(delegate, Q_FUNC_INFO, "Delegate must not be nil.");
    Q_ASSERT_X(PNLookupOperation::respondsToLookupResult(delegate), Q_FUNC_INFO,
        "Delegate must respond to -numberLookupFoundResult:context:");
    // Q_ASSERT_X does nothing in release builds, so the same conditions are tested again and
    // refused with a log entry.
    if (!delegate || !PNLookupOperation::respondsToLookupResult(delegate)) {
        SOASLLogger::shared()->error("%s delegate %@ cannot take a lookup result", Q_FUNC_INFO, delegate);
        return false;
    }
    // The pool deletes the operation after running it, as auto-delete is set; a higher
    // queuePriority only moves it ahead of lookups still waiting.
    lookupQueue()->start(new PNLookupOperation(number, delegate, context, this, lookupType), queuePriority);
    return true;
}

void ZNTCallerLookup::setAddressManager(KVAddressManager *manager)
{
    // Without this, setting the same manager twice would handle each change twice.
    if (m_addressManager)
        disconnect(m_addressManager, nullptr, this, nullptr);
    m_addressManager = manager;
    if (manager)
        connect(manager, &KVAddressManager::databaseChanged, this, &ZNTCallerLookup::addressBookDidChange);
}

KVAddressManager *ZNTCallerLookup::addressManager() const { return m_addressManager; }

void ZNTCallerLookup::setCompanyDirectory(KVCompanyDirectory *directory)
{
    QMutexLocker lock(&m_cacheMutex);
    m_companyDirectory = directory;
    // Entries so far came from the previous directory, and misses are cached too, so they could
    // hide persons the new one knows.
    m_companyDirectoryCache.clear();
}

KVCompanyDirectory *ZNTCallerLookup::companyDirectory() const
{
    QMutexLocker lock(&m_cacheMutex);
    return m_companyDirectory;
}

void ZNTCallerLookup::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&m_cacheMutex);
    m_clock = std::move(clock);
}

// Takes no lock itself: cachedEntry(), storeEntry() and cleanCaches() call it with m_cacheMutex
// held, the mutex under which setClock() swaps the function.
QDateTime ZNTCallerLookup::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

// Callers hold m_cacheMutex. On this object's own thread the lambda runs at once, inside that
// lock, so it takes no lock itself; from a worker thread it is queued.
void ZNTCallerLookup::ensureCacheTimer()
{
    // The timer lives on the main thread whichever thread created the cache.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_cacheTimer) {
                m_cacheTimer = new QTimer(this);
                connect(m_cacheTimer, &QTimer::timeout, this, &ZNTCallerLookup::cleanCaches);
            }
            // Reached once per cache, on its first use; starting a running timer restarts its
            // interval and adds no second one.
            m_cacheTimer->start(CacheCleaningInterval * 1000);
        },
        Qt::AutoConnection);
}

// Returns a snapshot: the hash is implicitly shared, so the copy is cheap and later changes to the
// cache do not reach it. It may still hold expired entries, since the age is not checked here.
QHash<QString, QVariantMap> ZNTCallerLookup::addressBookLookupCache()
{
    QMutexLocker lock(&m_cacheMutex);
    if (!m_addressBookCacheCreated) {
        m_addressBookCacheCreated = true;
        ensureCacheTimer();
    }
    return m_addressBookCache;
}

QHash<QString, QVariantMap> ZNTCallerLookup::directoryLookupCache()
{
    QMutexLocker lock(&m_cacheMutex);
    if (!m_directoryCacheCreated) {
        m_directoryCacheCreated = true;
        ensureCacheTimer();
    }
    return m_directoryCache;
}

QHash<QString, QVariantMap> ZNTCallerLookup::companyDirectoryLookupCache()
{
    QMutexLocker lock(&m_cacheMutex);
    if (!m_companyDirectoryCacheCreated) {
        m_companyDirectoryCacheCreated = true;
        ensureCacheTimer();
    }
    return m_companyDirectoryCache;
}

// An empty map means a miss: the key is unknown, the date is missing or the entry is too old.
// Expired entries stay in the hash until cleanCaches() removes them or a new store replaces them.
QVariantMap ZNTCallerLookup::cachedEntry(
    QHash<QString, QVariantMap> &cache, bool &created, const QString &key, int lifetime)
{
    QMutexLocker lock(&m_cacheMutex);
    if (!created) {
        created = true;
        ensureCacheTimer();
    }
    const auto it = cache.constFind(key);
    if (it == cache.cend())
        return QVariantMap();
    const QDateTime date = it->value(ZNTPhoneNumberLookupDateKey).toDateTime();
    // With a lifetime of 60 seconds, an entry is served at an age of 59 seconds and refused at 60.
    if (!date.isValid() || date.secsTo(now()) >= lifetime)
        return QVariantMap();
    return *it;
}

void ZNTCallerLookup::storeEntry(
    QHash<QString, QVariantMap> &cache, bool &created, const QString &key, QVariantMap &entry)
{
    QMutexLocker lock(&m_cacheMutex);
    if (!created) {
        created = true;
        ensureCacheTimer();
    }
    // entry is the caller's own map, so the answer it goes on to return carries the same date as
    // the cached copy.
    entry.insert(ZNTPhoneNumberLookupDateKey, now());
    cache.insert(key, entry);
}

void ZNTCallerLookup::cleanCaches()
{
    QMutexLocker lock(&m_cacheMutex);
    const QDateTime current = now();
    auto clean = [&current](QHash<QString, QVariantMap> &cache, int lifetime) {
        for (auto it = cache.begin(); it != cache.end();) {
            const QDateTime date = it->value(ZNTPhoneNumberLookupDateKey).toDateTime();
            // The same test as in cachedEntry(), so only entries that would no longer be served
            // are removed.
            if (!date.isValid() || date.secsTo(current) >= lifetime)
                it = cache.erase(it);
            else
                ++it;
        }
    };
    clean(m_directoryCache, DirectoryCacheLifetime);
    clean(m_companyDirectoryCache, CompanyDirectoryCacheLifetime);
    clean(m_addressBookCache, AddressBookCacheLifetime);
}

// Drops cached matches that contain an updated or deleted person; other entries stay until they
// expire.
void ZNTCallerLookup::addressBookDidChange(const QStringList &, const QStringList &updated, const QStringList &deleted)
{
    {
        QMutexLocker lock(&m_cacheMutex);
        for (auto it = m_addressBookCache.begin(); it != m_addressBookCache.end();) {
            const QStringList uids = it->value(ZNTPhoneNumberLookupABRecordUUIDArrayKey).toStringList();
            bool stale = false;
            for (const QString &uid : uids)
                stale = stale || updated.contains(uid) || deleted.contains(uid);
            it = stale ? m_addressBookCache.erase(it) : std::next(it);
        }
    }
    // Called after the mutex is released, so whoever reacts with a new lookup can take it and no
    // longer finds the dropped entries.
    if (m_addressManager)
        m_addressManager->postAddressBookChanged();
}

QVariantMap ZNTCallerLookup::addressBookLookupNumber(const QString &number)
{
    QVariantMap decomposed = m_numbering->decomposeNumber(number);
    if (decomposed.isEmpty())
        return decomposed;
    const QString key = decomposed.value(ZNTTelephoneNumberingNormalizedPhoneNumberKey).toString();
    // Without a normalized number there is no key: the lookup still runs but neither reads nor
    // fills the cache.
    if (!key.isEmpty()) {
        const QVariantMap cached
            = cachedEntry(m_addressBookCache, m_addressBookCacheCreated, key, AddressBookCacheLifetime);
        if (!cached.isEmpty())
            return cached;
    }
    KVAddressManager *manager = m_addressManager.data();
    if (!manager)
        return decomposed;
    const QList<KContacts::Addressee> matches
        = manager->recordsMatchingSearchElement(ABPhoneSearchElement(number, m_numbering));
    // This miss is not cached, unlike those of the two directories, so a person added later is
    // found on the next call.
    if (matches.isEmpty())
        return decomposed;

    QVariantMap result = std::move(decomposed);
    QVariantList persons;
    QStringList uids;
    for (const auto &person : matches) {
        persons.append(QVariant::fromValue(person));
        uids.append(person.uid());
    }
    // Several persons can share a number: the two arrays list them all in the same order, while
    // name, label and picture come from the first.
    const KContacts::Addressee &first = matches.first();
    result.insert(ZNTPhoneNumberLookupIsAddressBookLookupKey, true);
    result.insert(ZNTPhoneNumberLookupAddressBookMatchesArrayKey, persons);
    result.insert(ZNTPhoneNumberLookupABRecordUUIDArrayKey, uids);
    result.insert(ZNTPhoneNumberLookupNameKey, ZNTPerson::displayName(first));
    QString localizedLabel;
    const QString label = ZNTPerson::phoneLabelForNumber(first, number, *m_numbering, &localizedLabel);
    if (!label.isEmpty()) {
        result.insert(ZNTPhoneNumberLookupPhoneNumberLabelKey, label);
        result.insert(ZNTPhoneNumberLookupLocalizedPhoneNumberLabelKey, localizedLabel);
    }
    const QByteArray image = first.photo().rawData();
    if (!image.isEmpty())
        result.insert(ZNTPhoneNumberLookupImageDataKey, image);
    if (!key.isEmpty())
        storeEntry(m_addressBookCache, m_addressBookCacheCreated, key, result);
    return result;
}

QVariantMap ZNTCallerLookup::directoryLookupNumber(const QString &number)
{
    const QVariantMap decomposed = m_numbering->decomposeNumber(number);
    if (decomposed.isEmpty())
        return decomposed;
    const QString key = decomposed.value(ZNTTelephoneNumberingNormalizedPhoneNumberKey).toString();
    if (!key.isEmpty()) {
        const QVariantMap cached = cachedEntry(m_directoryCache, m_directoryCacheCreated, key, DirectoryCacheLifetime);
        if (!cached.isEmpty())
            return cached;
    }
    QVariantMap found;
    // No lookup for the country code leaves found empty, which is then cached like a number that
    // is not listed.
    if (const auto lookup = ZNTPhoneNumberLookup::lookupForCountryCode(
            decomposed.value(ZNTTelephoneNumberingTelephoneCountryCodeKey).toString()))
        found = lookup->decomposedNumberDirectoryLookup(decomposed);
    if (found.isEmpty()) {
        // Not found is cached as well, so the directories are not asked again for a day.
        QVariantMap negative = decomposed;
        if (!key.isEmpty())
            storeEntry(m_directoryCache, m_directoryCacheCreated, key, negative);
        return decomposed;
    }
    QVariantMap result = decomposed;
    // Directory values replace decomposition values under the same key.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        result.insert(it.key(), it.value());
    if (!key.isEmpty())
        storeEntry(m_directoryCache, m_directoryCacheCreated, key, result);
    return result;
}

QVariantMap ZNTCallerLookup::companyDirectoryLookupNumber(const QString &number)
{
    const QVariantMap decomposed = m_numbering->decomposeNumber(number);
    if (decomposed.isEmpty())
        return decomposed;
    KVCompanyDirectory *directory = companyDirectory();
    // Tested before the cache, so without a configured directory earlier answers are not served
    // either.
    if (!directory || !directory->isConfigured())
        return decomposed;
    const QString key = decomposed.value(ZNTTelephoneNumberingNormalizedPhoneNumberKey).toString();
    if (!key.isEmpty()) {
        const QVariantMap cached
            = cachedEntry(m_companyDirectoryCache, m_companyDirectoryCacheCreated, key, CompanyDirectoryCacheLifetime);
        if (!cached.isEmpty())
            return cached;
    }
    // The directory compares numbers ignoring spaces and hyphens only, so it is asked for each
    // form a colleague may have written: E.164 and national (and the number as it came).
    QStringList forms { key, decomposed.value(ZNTTelephoneNumberingNationalPhoneNumberKey).toString(),
        decomposed.value(ZNTTelephoneNumberingTrimmedOriginalKey).toString() };
    const KVDirectoryAnswer answer = directory->findNumbers(forms);
    if (!answer.ok())
        return decomposed; // not cached: a directory that is back answers the next ring
    QVariantMap result = decomposed;
    // Only the first entry is used. With none, result is the plain decomposition and is cached
    // below, so the directory is not asked again for that number until the entry expires.
    if (!answer.entries.isEmpty()) {
        const KVDirectoryEntry &entry = answer.entries.first();
        QVariantMap attributes;
        for (auto it = entry.attributes.cbegin(); it != entry.attributes.cend(); ++it)
            attributes.insert(it.key(), it.value());
        result.insert(ZNTPhoneNumberLookupIsCompanyDirectoryLookupKey, true);
        result.insert(ZNTPhoneNumberLookupNameKey, entry.name);
        if (!entry.company.isEmpty())
            result.insert(ZNTPhoneNumberLookupCompanyKey, entry.company);
        result.insert(ZNTPhoneNumberLookupDirectoryEntryKey, attributes);
        result.insert(ZNTPhoneNumberLookupDirectoryPersonKey, QVariant::fromValue(entry.toAddressee()));
    }
    if (!key.isEmpty())
        storeEntry(m_companyDirectoryCache, m_companyDirectoryCacheCreated, key, result);
    return result;
}

QVariantMap ZNTCallerLookup::addressBookThenCompanyDirectoryLookupNumber(const QString &number)
{
    const QVariantMap result = addressBookLookupNumber(number);
    // A missing flag reads as false, so any answer without an address book match goes on to the
    // company directory, which decomposes the number afresh.
    if (result.value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool())
        return result;
    return companyDirectoryLookupNumber(number);
}

// Falls back to the directory for the country code and does not ask the company directory. An
// operation whose lookup type matches none of its cases runs this one.
QVariantMap ZNTCallerLookup::lookupNumber(const QString &number)
{
    const QVariantMap result = addressBookLookupNumber(number);
    if (result.value(ZNTPhoneNumberLookupIsAddressBookLookupKey).toBool())
        return result;
    return directoryLookupNumber(number);
}
