#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class KVAddressManager;
class QTimer;

// Country record keys ("ZNTTelephoneNumbering" resource) and the decomposition keys.
extern const QString ZNTTelephoneNumberingTwoLetterCountryCodeKey;
extern const QString ZNTTelephoneNumberingTelephoneCountryCodeKey;
extern const QString ZNTTelephoneNumberingInternationalAccessCodeKey;
extern const QString ZNTTelephoneNumberingNationalAccessCodeKey;
// true where the country's own numbers may begin with its trunk prefix (it then stays after "+CC")
extern const QString ZNTTelephoneNumberingNationalAccessCodeBeginsNumbersKey;
extern const QString ZNTTelephoneNumberingMaximumSubscriberNumberLength;
extern const QString ZNTTelephoneNumberingDialingPlanKey;
extern const QString ZNTTelephoneNumberingCountryKey;
extern const QString ZNTTelephoneNumberingCountryDisplayNameKey;
extern const QString ZNTTelephoneNumberingLinePrefixHeaderKey;
extern const QString ZNTTelephoneNumberingLinePrefixLengthKey;
extern const QString ZNTTelephoneNumberingInternationalAccessCodeStandard; // "+"
extern const QString ZNTTelephoneNumberingCountryCodeFromLocale; // "ZZ"
extern const QString ZNTTelephoneNumberingTrimmedOriginalKey;
extern const QString ZNTTelephoneNumberingAccessNumberKey;
extern const QString ZNTTelephoneNumberingOriginalTypeKey;
extern const QString ZNTTelephoneNumberingNormalizedPhoneNumberKey;
extern const QString ZNTTelephoneNumberingNationalPhoneNumberKey;
extern const QString ZNTTelephoneNumberingAreaCodeKey;
extern const QString ZNTTelephoneNumberingAreaKey;
extern const QString ZNTTelephoneNumberingSubscriberNumberKey;
extern const QString ZNTPhoneNumberTypeNormalized;
extern const QString ZNTPhoneNumberTypeInternational;
extern const QString ZNTPhoneNumberTypeNational;
extern const QString ZNTPhoneNumberTypeClosedDialling;
extern const QString ZNTPhoneNumberTypeLocal;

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
extern const QString ZNTPhoneNumberLookupABChangedNotification; // "AddressBookChanged"

// String operations on telephone numbers.
// Letters to keypad digits, punctuation dropped; a leading "+" (after blanks) is kept.
QString vanityNumber(const QString &number);
// Cuts the first applicable line prefix (entries of header/length dictionaries) off the number.
QString telephoneNumberByRemovingLinePrefixes(const QString &number, const QVariantList &linePrefixes);

// The numbering rules of one country plus the user's area code and line prefixes: turns
// any written number into canonical form ("+" and digits), decomposes numbers and makes
// dialable digits. It also runs caller lookups (address book first, then online
// directories) with their two caches.
//
// Thread: setters and the cache-cleaning timer belong to the main thread; normalizing,
// decomposing and lookups may run on any thread at the same time. Readers work on an
// immutable snapshot of the rules that every change replaces.
class ZNTTelephoneNumbering : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString twoLetterCountryCode READ twoLetterCountryCode WRITE setTwoLetterCountryCode NOTIFY
            twoLetterCountryCodeChanged)
    Q_PROPERTY(QString telephoneCountryCode READ telephoneCountryCode NOTIFY telephoneCountryCodeChanged)
    Q_PROPERTY(QString internationalAccessCode READ internationalAccessCode NOTIFY internationalAccessCodeChanged)
    Q_PROPERTY(QString nationalAccessCode READ nationalAccessCode NOTIFY nationalAccessCodeChanged)
    Q_PROPERTY(int maximumSubscriberNumberLength READ maximumSubscriberNumberLength NOTIFY
            maximumSubscriberNumberLengthChanged)
    Q_PROPERTY(
        QString telephoneAreaCode READ telephoneAreaCode WRITE setTelephoneAreaCode NOTIFY telephoneAreaCodeChanged)
    Q_PROPERTY(int dialingPlan READ dialingPlan WRITE setDialingPlan NOTIFY dialingPlanChanged)
    Q_PROPERTY(QVariantList linePrefixes READ linePrefixes WRITE setLinePrefixes RESET resetLinePrefixes NOTIFY
            linePrefixesChanged)
    Q_PROPERTY(QVariantMap country READ country WRITE setCountry NOTIFY countryChanged)

public:
    enum LookupType : uint { AddressBookLookup = 1, DirectoryLookup = 2, CombinedLookup = 10 };
    enum QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };
    static constexpr int AddressBookCacheLifetime = 600; // seconds
    static constexpr int DirectoryCacheLifetime = 86400; // seconds
    static constexpr int CacheCleaningInterval = 600; // seconds
    static constexpr int MaximumConcurrentLookups = 8;

    // areaCode empty: the stored "ZNTTelephoneAreaCode" setting applies.
    static std::unique_ptr<ZNTTelephoneNumbering> telephoneNumberingWithTwoLetterCountryCode(
        const QString &twoLetterCountryCode, const QString &areaCode = QString());
    static std::unique_ptr<ZNTTelephoneNumbering> telephoneNumberingFromLocaleWithAreaCode(
        const QString &areaCode = QString());

    explicit ZNTTelephoneNumbering(QObject *parent = nullptr);
    ~ZNTTelephoneNumbering() override;

    // Country records that have an international access code, loaded once.
    static QVariantList telephoneCountries();
    static QString isoCodeForCountryCode(const QString &countryCode);
    static QString nationalAccessCodeForTwoLetterCountryCode(const QString &isoCode);
    static QString internationalAccessCodeForTwoLetterCountryCode(const QString &isoCode);
    // Area code -> area name for a calling code; empty when there is no table.
    static QVariantMap areaCodesForCountryCode(const QString &countryCode);
    static QString areaForCode(const QString &areaCode, const QString &countryCode);

    // Where the numbering and lookup resources are read from: the built-in copies unless a
    // folder is set. Setting a folder drops what was loaded (tests and tools only; not while
    // lookups run).
    static void setResourceFolder(const QString &folder);
    static QString resourcePath(const QString &name);

    QVariantMap country() const;
    void setCountry(const QVariantMap &country);
    QString twoLetterCountryCode() const;
    void setTwoLetterCountryCode(const QString &code);
    QString telephoneCountryCode() const;
    QString internationalAccessCode() const;
    QString nationalAccessCode() const;
    int maximumSubscriberNumberLength() const;
    QString telephoneAreaCode() const;
    void setTelephoneAreaCode(const QString &areaCode);
    int dialingPlan() const;
    void setDialingPlan(int plan);
    // The explicit prefixes (an empty list: none) or, until set and after a reset, the carrier
    // prefixes of the locale's country when the country follows the locale.
    QVariantList linePrefixes() const;
    void setLinePrefixes(const QVariantList &linePrefixes);
    void resetLinePrefixes();

    static QString normalizedTelephoneNumberWithCountryCode(
        const QString &countryCode, const QString &areaCode, const QString &subscriberNumber);
    QString normalizeTelephoneNumber(const QString &number) const;
    QString prepareForDialing(const QString &number) const;
    QVariantMap decomposeNumber(const QString &number) const;
    QString description() const;

    // Caller lookup. The delegate must have the invokable
    // numberLookupFoundResult(const QVariantMap &result, void *context); it is called on a
    // worker thread of the shared queue. The context is not owned. An empty number starts
    // nothing; a delegate without the invokable is refused (false).
    bool startLookupForNumber(const QString &number, QObject *delegate, void *context, uint lookupType = CombinedLookup,
        int queuePriority = Low);
    QVariantMap addressBookLookupNumber(const QString &number);
    QVariantMap directoryLookupNumber(const QString &number);
    QVariantMap lookupNumber(const QString &number);

    QHash<QString, QVariantMap> addressBookLookupCache();
    QHash<QString, QVariantMap> directoryLookupCache();
    // The process-wide lookup queue (at most 8 at once).
    static class QThreadPool *lookupQueue();

    // The address books that lookups search; not owned. Its change notices drop cache entries.
    void setAddressManager(KVAddressManager *manager);
    KVAddressManager *addressManager() const;
    // Time source of the caches (tests move it).
    void setClock(std::function<QDateTime()> clock);

public Q_SLOTS:
    void cleanCaches();
    void addressBookDidChange(const QStringList &inserted, const QStringList &updated, const QStringList &deleted);

Q_SIGNALS:
    void twoLetterCountryCodeChanged();
    void telephoneCountryCodeChanged();
    void internationalAccessCodeChanged();
    void nationalAccessCodeChanged();
    void maximumSubscriberNumberLengthChanged();
    void telephoneAreaCodeChanged();
    void dialingPlanChanged();
    void linePrefixesChanged();
    void countryChanged();
    // Any change of the rules: canonical forms computed before may be stale.
    void rulesChanged();

public:
    struct LinePrefix {
        QString header;
        int length = 0;
    };
    // What normalizing needs, fixed at one moment; replaced as a whole on every change.
    struct Rules {
        bool hasCountry = false;
        QVariantMap country;
        QString isoCode; // record's ISO code, else the stored code
        QString countryCode, internationalAccessCode, nationalAccessCode, areaCode;
        int maximumSubscriberNumberLength = 0;
        int dialingPlan = 1;
        bool hasLinePrefixes = false;
        QVector<LinePrefix> linePrefixes;
        QVariantList linePrefixList;
        bool fromLocale = false; // country follows the locale ("ZZ")
        int localeCountry = -1; // QLocale::Country the snapshot was made for
    };
    const Rules &rules() const;

private:
    const Rules *rebuildRules() const;
    void emitAllChanged();
    QVariantMap cachedEntry(QHash<QString, QVariantMap> &cache, bool &created, const QString &key, int lifetime);
    void storeEntry(QHash<QString, QVariantMap> &cache, bool &created, const QString &key, QVariantMap &entry);
    void ensureCacheTimer();
    QDateTime now() const;

    // State, guarded by m_mutex.
    mutable QMutex m_mutex;
    QString m_twoLetterCountryCode;
    mutable QString m_cachedCode;
    mutable QVariantMap m_country;
    mutable bool m_hasCountry = false;
    QString m_areaCode;
    int m_dialingPlan = 0;
    bool m_hasExplicitLinePrefixes = false;
    QVariantList m_linePrefixes;
    enum class CarrierPrefixState { NotLoaded, None, Loaded };
    mutable CarrierPrefixState m_carrierState = CarrierPrefixState::NotLoaded;
    mutable QVariantList m_linePrefixesCached;

    mutable std::atomic<const Rules *> m_rules { nullptr };
    // Earlier snapshots stay alive: a reader on another thread may still hold one. Rules
    // change a handful of times per run.
    mutable std::vector<std::unique_ptr<Rules>> m_retiredRules;

    // Caches, guarded by m_cacheMutex.
    QMutex m_cacheMutex;
    QHash<QString, QVariantMap> m_addressBookCache;
    QHash<QString, QVariantMap> m_directoryCache;
    bool m_addressBookCacheCreated = false;
    bool m_directoryCacheCreated = false;
    QTimer *m_cacheTimer = nullptr;
    std::function<QDateTime()> m_clock;
    QPointer<KVAddressManager> m_addressManager;

public:
    // Queued lookups hold this; the destructor waits for running ones and marks the rest void.
    struct LifeGuard {
        QReadWriteLock lock;
        bool alive = true;
    };
    std::shared_ptr<LifeGuard> lifeGuard() const { return m_life; }

private:
    std::shared_ptr<LifeGuard> m_life = std::make_shared<LifeGuard>();
};
