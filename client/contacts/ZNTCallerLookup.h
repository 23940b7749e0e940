#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class KVAddressManager;
class KVCompanyDirectory;
class QThreadPool;
class QTimer;
class ZNTTelephoneNumbering;

// Lookup result keys and the setting that turns directory lookups off.
extern const QString ZNTPhoneNumberLookupIsAddressBookLookupKey;
extern const QString ZNTPhoneNumberLookupAddressBookMatchesArrayKey;
extern const QString ZNTPhoneNumberLookupABRecordUUIDArrayKey;
extern const QString ZNTPhoneNumberLookupNameKey;
extern const QString ZNTPhoneNumberLookupPhoneNumberLabelKey;
extern const QString ZNTPhoneNumberLookupLocalizedPhoneNumberLabelKey;
extern const QString ZNTPhoneNumberLookupImageDataKey;
extern const QString ZNTPhoneNumberLookupIsDirectoryLookupKey;
extern const QString ZNTPhoneNumberLookupStreetKey;
extern const QString ZNTPhoneNumberLookupPostalCodeKey;
extern const QString ZNTPhoneNumberLookupCityKey;
extern const QString ZNTPhoneNumberLookupFoundNumberKey;
extern const QString ZNTPhoneNumberLookupDateKey;
extern const QString ZNTPhoneNumberLookupSuppressDirectoryLookupKey;
// A company-directory result: its flag, the entry's company and all its attributes (QVariantMap
// of QStringList), and the person made from it (KContacts::Addressee).
extern const QString ZNTPhoneNumberLookupIsCompanyDirectoryLookupKey;
extern const QString ZNTPhoneNumberLookupCompanyKey;
extern const QString ZNTPhoneNumberLookupDirectoryEntryKey;
extern const QString ZNTPhoneNumberLookupDirectoryPersonKey;
extern const QString ZNTPhoneNumberLookupABChangedNotification; // "AddressBookChanged"

// Caller lookup for one numbering: the address book first, then the company directory or the
// online directories of the number's country, each answer kept in a cache (address book 10
// minutes, company directory an hour, online directories a day, "not found" included; a
// company directory that did not answer is asked again next time). Queued lookups run on one process-wide pool of at
// most 8 threads. Its owner keeps the numbering alive longer than this object.
//
// Thread: lookups and the cache readers may run on any thread at the same time; the address
// manager, the clock and the cache-cleaning timer belong to the main thread.
class ZNTCallerLookup : public QObject {
    Q_OBJECT
public:
    static constexpr int AddressBookCacheLifetime = 600; // seconds
    static constexpr int DirectoryCacheLifetime = 86400; // seconds
    static constexpr int CompanyDirectoryCacheLifetime = 3600; // seconds
    static constexpr int CacheCleaningInterval = 600; // seconds
    static constexpr int MaximumConcurrentLookups = 8;
    // AddressBookThenCompanyDirectoryLookup asks the company directory only when no address book
    // knows the number; its answer takes as long as the directory does (bound by its time-outs).
    enum LookupType : uint {
        AddressBookLookup = 1,
        DirectoryLookup = 2,
        AddressBookThenCompanyDirectoryLookup = 4,
        CombinedLookup = 10
    };
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    // `numbering` decomposes the numbers and outlives this object.
    explicit ZNTCallerLookup(const ZNTTelephoneNumbering *numbering, QObject *parent = nullptr);
    // Waits for lookups that run; queued ones then find nothing to look up.
    ~ZNTCallerLookup() override;

    // The delegate must have the invokable numberLookupFoundResult(const QVariantMap &result,
    // void *context); the lookup runs on a worker thread of the shared queue and the result is
    // delivered in the delegate's own thread (its event loop), never to a delegate destroyed
    // meanwhile. The context is not owned. An empty number starts nothing; a delegate without
    // the invokable is refused (false).
    bool startLookupForNumber(const QString &number, QObject *delegate, void *context, uint lookupType = CombinedLookup,
        int queuePriority = Low);
    QVariantMap addressBookLookupNumber(const QString &number);
    QVariantMap directoryLookupNumber(const QString &number);
    // The company directory by the number's E.164 and national forms; the decomposed number
    // alone when no directory is set, none matches or it did not answer.
    QVariantMap companyDirectoryLookupNumber(const QString &number);
    QVariantMap addressBookThenCompanyDirectoryLookupNumber(const QString &number);
    QVariantMap lookupNumber(const QString &number);

    // Copies of the caches (creating one starts the cleaning timer).
    QHash<QString, QVariantMap> addressBookLookupCache();
    QHash<QString, QVariantMap> directoryLookupCache();
    QHash<QString, QVariantMap> companyDirectoryLookupCache();
    // The process-wide lookup queue (at most 8 at once).
    static QThreadPool *lookupQueue();

    // The address books that lookups search; not owned. Its change notices drop cache entries.
    void setAddressManager(KVAddressManager *manager);
    KVAddressManager *addressManager() const;
    // The company directory that lookups ask; not owned, may be null, outlives the lookups. Changing it (or its
    // settings, by calling this again) empties the company-directory cache.
    void setCompanyDirectory(KVCompanyDirectory *directory);
    KVCompanyDirectory *companyDirectory() const;
    // Time source of the caches (tests move it).
    void setClock(std::function<QDateTime()> clock);

    // Queued lookups hold this; the destructor waits for running ones and marks the rest void.
    struct LifeGuard {
        QReadWriteLock lock;
        bool alive = true;
    };
    std::shared_ptr<LifeGuard> lifeGuard() const { return m_life; }

public Q_SLOTS:
    void cleanCaches();
    void addressBookDidChange(const QStringList &inserted, const QStringList &updated, const QStringList &deleted);

private:
    QVariantMap cachedEntry(QHash<QString, QVariantMap> &cache, bool &created, const QString &key, int lifetime);
    void storeEntry(QHash<QString, QVariantMap> &cache, bool &created, const QString &key, QVariantMap &entry);
    void ensureCacheTimer();
    QDateTime now() const;

    const ZNTTelephoneNumbering *const m_numbering;
    // Caches, guarded by m_cacheMutex.
    mutable QMutex m_cacheMutex;
    QHash<QString, QVariantMap> m_addressBookCache;
    QHash<QString, QVariantMap> m_directoryCache;
    QHash<QString, QVariantMap> m_companyDirectoryCache;
    bool m_addressBookCacheCreated = false;
    bool m_directoryCacheCreated = false;
    bool m_companyDirectoryCacheCreated = false;
    QTimer *m_cacheTimer = nullptr;
    std::function<QDateTime()> m_clock;
    QPointer<KVAddressManager> m_addressManager;
    KVCompanyDirectory *m_companyDirectory = nullptr; // guarded by m_cacheMutex; outlives the lookups
    std::shared_ptr<LifeGuard> m_life = std::make_shared<LifeGuard>();
};
