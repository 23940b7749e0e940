/*
 * Turns phone numbers as people write them into one canonical "+" form, into the digits to dial
 * and into their parts, by the rules of a country. Country and area tables are loaded on first use
 * and shared by the numberings. A numbering condenses its settings into a Rules snapshot: setters
 * change members under m_mutex, release it, rebuild the snapshot and then emit, while the number
 * methods read the snapshot without that lock. Line prefixes are cut and letters become keypad
 * digits before access codes are compared, the international code before the national one.
 */
#include "ZNTTelephoneNumbering.h"

#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPropertyList.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <QVarLengthArray>

#include <mutex>

// Q_INIT_RESOURCE declares a function of the global namespace, so this wrapper has to stay outside
// the anonymous namespace below.
static void initNumberingResources() { Q_INIT_RESOURCE(numbering); }

const QString ZNTTelephoneNumberingTwoLetterCountryCodeKey = QStringLiteral("ZNTTNTwoLetterCountryCodeKey");
const QString ZNTTelephoneNumberingTelephoneCountryCodeKey = QStringLiteral("ZNTTNCountryCodeKey");
const QString ZNTTelephoneNumberingInternationalAccessCodeKey = QStringLiteral("ZNTTNInternationalAccessCodeKey");
const QString ZNTTelephoneNumberingNationalAccessCodeKey = QStringLiteral("ZNTTNNationalAccessCodeKey");
const QString ZNTTelephoneNumberingNationalAccessCodeBeginsNumbersKey
    = QStringLiteral("ZNTTNNationalAccessCodeBeginsNumbersKey");
const QString ZNTTelephoneNumberingMaximumSubscriberNumberLength
    = QStringLiteral("ZNTTNMaximumSubscriberNumberLengthKey");
const QString ZNTTelephoneNumberingDialingPlanKey = QStringLiteral("ZNTTNDialingPlan");
const QString ZNTTelephoneNumberingCountryKey = QStringLiteral("ZNTTNCountryKey");
const QString ZNTTelephoneNumberingCountryDisplayNameKey = QStringLiteral("displayName");
const QString ZNTTelephoneNumberingLinePrefixHeaderKey = QStringLiteral("ZNTTelephoneNumberingLinePrefixHeaderKey");
const QString ZNTTelephoneNumberingLinePrefixLengthKey = QStringLiteral("ZNTTelephoneNumberingLinePrefixLengthKey");
const QString ZNTTelephoneNumberingInternationalAccessCodeStandard = QStringLiteral("+");
// Set as the country code, this value makes a numbering follow the current QLocale; rebuildRules()
// then looks up the record of the locale's country.
const QString ZNTTelephoneNumberingCountryCodeFromLocale = QStringLiteral("ZZ");
const QString ZNTTelephoneNumberingTrimmedOriginalKey = QStringLiteral("trimmedOriginal");
const QString ZNTTelephoneNumberingAccessNumberKey = QStringLiteral("accessNumber");
const QString ZNTTelephoneNumberingOriginalTypeKey = QStringLiteral("originalType");
const QString ZNTTelephoneNumberingNormalizedPhoneNumberKey = QStringLiteral("normalizedPhoneNumber");
const QString ZNTTelephoneNumberingNationalPhoneNumberKey = QStringLiteral("nationalPhoneNumber");
const QString ZNTTelephoneNumberingAreaCodeKey = QStringLiteral("areaCode");
const QString ZNTTelephoneNumberingAreaKey = QStringLiteral("area");
const QString ZNTTelephoneNumberingSubscriberNumberKey = QStringLiteral("subscriberNumber");
const QString ZNTPhoneNumberTypeNormalized = QStringLiteral("normalized");
const QString ZNTPhoneNumberTypeInternational = QStringLiteral("international");
const QString ZNTPhoneNumberTypeNational = QStringLiteral("national");
const QString ZNTPhoneNumberTypeClosedDialling = QStringLiteral("closedDialling");
const QString ZNTPhoneNumberTypeLocal = QStringLiteral("local");

namespace {

const QString kAreaCodeSetting = QStringLiteral("ZNTTelephoneAreaCode");

// An empty prefix matches nothing, so missing codes never fire a rule.
inline bool hasPrefix(QStringView s, const QString &prefix) { return !prefix.isEmpty() && s.startsWith(prefix); }

QString localeCountryCode(const QLocale &locale)
{
    // "de_DE" gives "DE". A locale without a country, or a name without an underscore, gives a
    // null string, which the callers take as "no country".
    if (locale.country() == QLocale::AnyCountry)
        return QString();
    const QString name = locale.name();
    const int underscore = name.indexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : name.mid(underscore + 1).toUpper();
}

// Digit strings of up to 16 digits as one integer key (length in the top byte), so that
// prefix searches look up candidates without building strings. 0: not all digits.
quint64 digitKey(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 16)
        return 0;
    quint64 value = 0;
    for (QChar c : digits) {
        const ushort u = c.unicode();
        if (u < '0' || u > '9')
            return 0;
        value = value * 10 + (u - '0');
    }
    // The length keeps leading zeros apart: "040" and "40" share the value 40 but differ in the
    // top byte. Sixteen decimal digits stay below 2^56, so the value cannot reach that byte, and a
    // valid key is never 0 because its length is at least 1.
    return (quint64(digits.size()) << 56) | value;
}

struct CallingCode {
    QString iso;
    // The trunk prefix that a number written "+49 (0)40 ..." carries by mistake after this
    // calling code; empty where the country has none or its numbers may begin with it.
    QString strayTrunkPrefix;
};

struct CountryData {
    QVariantList countries;
    QHash<QString, QVariantMap> byIso; // first record per ISO code
    QHash<QString, QString> isoByCallingCode; // first record per calling code
    QHash<quint64, CallingCode> byCallingCodeKey;
    QHash<QString, QString> nationalAccessCodeByIso;
};

struct AreaData {
    QHash<QString, QHash<QString, QString>> tables; // calling code -> area code -> name
    QHash<QString, QHash<quint64, QString>> keyedTables; // calling code -> digitKey(area code) -> area code
};

// A null table pointer means "not loaded yet". The mutex must be recursive, because a loader holds
// it while readResource() reaches resourcePath(), which locks it again.
struct Resources {
    QRecursiveMutex mutex; // loading reads the folder setting under the same lock
    QString folder;
    std::atomic<const CountryData *> countries { nullptr };
    std::atomic<const AreaData *> areas { nullptr };
};

Resources g_resources;

Resources &resources() { return g_resources; }

QVariant readResource(const QString &name)
{
    const QString path = ZNTTelephoneNumbering::resourcePath(name);
    // A missing file gives an invalid value without a log line; only a file that exists but cannot
    // be parsed is logged here.
    if (!QFile::exists(path))
        return QVariant();
    QString error;
    const QVariant value = ZNTPropertyList::fromFile(path, &error);
    if (!value.isValid())
        SOASLLogger::shared()->error("Resource %@ unreadable: %@", path, error);
    return value;
}

const CountryData &countryData()
{
    Resources &r = resources();
    if (const CountryData *d = r.countries.load(std::memory_order_acquire))
        return *d;
    QMutexLocker lock(&r.mutex);
    // Checked again under the lock, since another thread may have loaded the table while this one
    // waited. The first check lets later calls go without the lock.
    if (const CountryData *d = r.countries.load(std::memory_order_acquire))
        return *d;
    auto *data = new CountryData;
    const QVariant file = readResource(QStringLiteral("ZNTTelephoneNumbering"));
    if (!file.isValid())
        SOASLLogger::shared()->error("Telephone country description file not found!");
    // A missing file leaves the list empty, and the empty table is still published, so the file is
    // not looked for again until setResourceFolder() drops the table.
    for (const QVariant &entry : file.toList()) {
        const QVariantMap record = entry.toMap();
        // Entries without an international access code are not taken as countries and enter none
        // of the tables.
        if (!record.contains(ZNTTelephoneNumberingInternationalAccessCodeKey))
            continue;
        data->countries.append(record);
        const QString iso = record.value(ZNTTelephoneNumberingTwoLetterCountryCodeKey).toString();
        const QString code = record.value(ZNTTelephoneNumberingTelephoneCountryCodeKey).toString();
        if (!iso.isEmpty() && !data->byIso.contains(iso)) {
            data->byIso.insert(iso, record);
            data->nationalAccessCodeByIso.insert(
                iso, record.value(ZNTTelephoneNumberingNationalAccessCodeKey).toString());
        }
        // Several countries may share a calling code; the first record in the file gives the code
        // its country, so the order of the file matters. Both calling-code tables are filled in
        // this one branch and therefore agree.
        if (!code.isEmpty() && !data->isoByCallingCode.contains(code)) {
            data->isoByCallingCode.insert(code, iso);
            const bool trunkBeginsNumbers
                = record.value(ZNTTelephoneNumberingNationalAccessCodeBeginsNumbersKey).toBool();
            // A code that is not all digits has key 0 and stays out of the keyed table, so a
            // prefix search cannot find it. The trunk prefix is left empty where numbers may begin
            // with it, which keeps withoutStrayTrunkPrefix() from cutting a real digit.
            if (const quint64 key = digitKey(code))
                data->byCallingCodeKey.insert(key,
                    { iso,
                        trunkBeginsNumbers ? QString()
                                           : record.value(ZNTTelephoneNumberingNationalAccessCodeKey).toString() });
        }
    }
    // Published once and kept for the life of the process.
    r.countries.store(data, std::memory_order_release);
    return *data;
}

const AreaData &areaData()
{
    Resources &r = resources();
    if (const AreaData *d = r.areas.load(std::memory_order_acquire))
        return *d;
    QMutexLocker lock(&r.mutex);
    if (const AreaData *d = r.areas.load(std::memory_order_acquire))
        return *d;
    auto *data = new AreaData;
    // An unreadable file becomes an empty map here, and lookups then simply find no area.
    const QVariantMap file = readResource(QStringLiteral("ZNTPhoneNumberLookup")).toMap();
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        const QVariantMap table = it.value().toMap();
        // Both tables get an entry for the calling code, even when it lists no areas. The first
        // maps an area code to its name; the second finds the area code from the leading digits of
        // a number without building strings.
        QHash<QString, QString> &areas = data->tables[it.key()];
        QHash<quint64, QString> &keyed = data->keyedTables[it.key()];
        areas.reserve(table.size());
        keyed.reserve(table.size());
        for (auto a = table.cbegin(); a != table.cend(); ++a) {
            areas.insert(a.key(), a.value().toString());
            if (const quint64 key = digitKey(a.key()))
                keyed.insert(key, a.key());
        }
    }
    r.areas.store(data, std::memory_order_release);
    return *data;
}

QVector<ZNTTelephoneNumbering::LinePrefix> parseLinePrefixes(const QVariantList &entries)
{
    QVector<ZNTTelephoneNumbering::LinePrefix> result;
    result.reserve(entries.size());
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        // A missing length reads as 0, which removeLinePrefixes() takes as "cut just the header".
        result.append({ map.value(ZNTTelephoneNumberingLinePrefixHeaderKey).toString(),
            map.value(ZNTTelephoneNumberingLinePrefixLengthKey).toInt() });
    }
    return result;
}

// The first entry that applies decides; at most the whole number is cut.
QStringView removeLinePrefixes(QStringView number, const QVector<ZNTTelephoneNumbering::LinePrefix> &prefixes)
{
    for (const auto &prefix : prefixes) {
        // An entry with a header applies only to numbers that begin with it, and its length counts
        // the header too: header "010" with length 5 turns "01033040123" into "040123". With
        // length 0 only "010" goes. An entry without a header cuts its length from any number, so
        // it must come last in the list to leave the others a chance.
        int cut = 0;
        if (prefix.header.isEmpty()) {
            if (prefix.length < 1)
                continue;
            cut = prefix.length;
        } else {
            if (!number.startsWith(prefix.header))
                continue;
            cut = prefix.length > 0 ? prefix.length : prefix.header.size();
        }
        // Returning here keeps a second entry from cutting the already shortened number again.
        return number.mid(qMin(qsizetype(cut), number.size()));
    }
    return number;
}

// The calling code that begins `international` (the digits after "+"): the longest of its
// first 4, 3, 2 and 1 digits that a country record knows. Empty when none does.
QStringView findCallingCode(QStringView international, const CallingCode **found)
{
    const auto &byKey = countryData().byCallingCodeKey;
    // For "49404711" the candidates are "4940", "494", "49" and "4", and the search ends at "49"
    // if that is the longest known one. A candidate with a character that is no digit has key 0,
    // which is never stored.
    for (int n = qMin(4, int(international.size())); n >= 1; --n) {
        const auto it = byKey.constFind(digitKey(international.left(n)));
        if (it != byKey.cend()) {
            *found = &*it;
            return international.left(n);
        }
    }
    return QStringView();
}

// "+49 (0)40 4711-0" is "+49 40 4711-0": the trunk prefix after the calling code is dropped
// where the country's numbers never begin with it. `international` is the digits after "+".
QString withoutStrayTrunkPrefix(QStringView international)
{
    const CallingCode *callingCode = nullptr;
    const QStringView code = findCallingCode(international, &callingCode);
    // Without a known calling code there is no country whose trunk prefix could be dropped, so the
    // digits stay as they are.
    if (code.isEmpty())
        return international.toString();
    const QStringView rest = international.mid(code.size());
    if (!hasPrefix(rest, callingCode->strayTrunkPrefix))
        return international.toString();
    // With trunk prefix "0", "490404711" splits into "49" and "0404711" and becomes "49404711".
    // The prefix is removed once, not repeatedly.
    return code.toString() + rest.mid(callingCode->strayTrunkPrefix.size()).toString();
}

// Takes only 'A' to 'Z'; another character would index outside the map. 'S' is index 18 and gives
// '7'.
inline char keypadDigit(char upper)
{
    static const char map[] = "22233344455566677778889999";
    return map[upper - 'A'];
}

// Appends the keypad form of `number` to `out` (see vanityNumber()).
template <typename Buffer> void appendVanity(QStringView number, Buffer &out)
{
    const int size = number.size();
    // Remembers the first character that is not a space, since a "+" counts only there.
    int first = 0;
    while (first < size && number[first].isSpace())
        ++first;
    for (int i = 0; i < size; ++i) {
        ushort c = number[i].unicode();
        if (c >= 0x80) {
            // Upper case, then the ASCII base letter or digit of the character, if any.
            const QString decomposed = QString(QChar(c)).toUpper().normalized(QString::NormalizationForm_KD);
            // "Ä" decomposes to "A" and a combining mark, so it is dialled as 2. Only the first
            // character of the decomposed text is used, and 0 matches no branch below, which drops
            // the character.
            c = !decomposed.isEmpty() && decomposed[0].unicode() < 0x80 ? decomposed[0].unicode() : 0;
        }
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        if ((c >= '0' && c <= '9') || c == '*')
            out.append(QChar(c));
        else if (c >= 'A' && c <= 'Z')
            out.append(QChar(keypadDigit(char(c))));
        else if (c == '+') {
            // A "+" further inside the number is dropped, because the callers read a leading "+"
            // as the sign of an international number.
            if (i == first)
                out.append(QChar(c));
        } else if (c == '#') {
            // A "#" at the very end is dropped, while one inside the number is kept.
            if (i != size - 1)
                out.append(QChar(c));
        }
    }
}

} // namespace

QString vanityNumber(const QString &number)
{
    // "0800 FLOWERS" becomes "08003569377"; spaces, brackets and dashes disappear because no
    // branch appends them.
    QString out;
    out.reserve(number.size());
    appendVanity(QStringView(number), out);
    return out;
}

QString telephoneNumberByRemovingLinePrefixes(const QString &number, const QVariantList &linePrefixes)
{
    if (linePrefixes.isEmpty())
        return number;
    return removeLinePrefixes(number, parseLinePrefixes(linePrefixes)).toString();
}

// --- class operations ---

std::unique_ptr<ZNTTelephoneNumbering> ZNTTelephoneNumbering::telephoneNumberingWithTwoLetterCountryCode(
    const QString &twoLetterCountryCode, const QString &areaCode)
{
    auto numbering = std::make_unique<ZNTTelephoneNumbering>();
    // The country has to be set first: setTelephoneAreaCode() strips the trunk prefix of the rules
    // in force, so "040" is stored as "40" only once the country is known. An empty area code
    // falls back to the client's setting.
    numbering->setTwoLetterCountryCode(twoLetterCountryCode);
    numbering->setTelephoneAreaCode(
        areaCode.isEmpty() ? Settings::client().value(kAreaCodeSetting).toString() : areaCode);
    return numbering;
}

std::unique_ptr<ZNTTelephoneNumbering> ZNTTelephoneNumbering::telephoneNumberingFromLocaleWithAreaCode(
    const QString &areaCode)
{
    return telephoneNumberingWithTwoLetterCountryCode(ZNTTelephoneNumberingCountryCodeFromLocale, areaCode);
}

ZNTTelephoneNumbering::ZNTTelephoneNumbering(QObject *parent)
    : QObject(parent)
{
}

ZNTTelephoneNumbering::~ZNTTelephoneNumbering()
{
    {
        // Waits for lookups that hold the read lock, then marks the numbering as gone, so
        // operations still queued skip their lookup. This must come before the rules are deleted,
        // because a running lookup may be reading them.
        QWriteLocker lock(&m_life->lock);
        m_life->alive = false;
    }
    // Only the published snapshot is deleted here; replaced ones were handed to m_retiredRules.
    delete m_rules.load();
}

QVariantList ZNTTelephoneNumbering::telephoneCountries() { return countryData().countries; }

QString ZNTTelephoneNumbering::isoCodeForCountryCode(const QString &countryCode)
{
    return countryData().isoByCallingCode.value(countryCode);
}

QString ZNTTelephoneNumbering::nationalAccessCodeForTwoLetterCountryCode(const QString &isoCode)
{
    return countryData().nationalAccessCodeByIso.value(isoCode);
}

QString ZNTTelephoneNumbering::internationalAccessCodeForTwoLetterCountryCode(const QString &isoCode)
{
    // An unknown ISO code yields an empty record and so an empty string, which hasPrefix() never
    // matches.
    return countryData().byIso.value(isoCode).value(ZNTTelephoneNumberingInternationalAccessCodeKey).toString();
}

QVariantMap ZNTTelephoneNumbering::areaCodesForCountryCode(const QString &countryCode)
{
    // The result is a sorted copy of the area table, empty for a calling code that has none.
    const auto &tables = areaData().tables;
    const auto it = tables.constFind(countryCode);
    QVariantMap result;
    if (it == tables.cend())
        return result;
    for (auto a = it->cbegin(); a != it->cend(); ++a)
        result.insert(a.key(), a.value());
    return result;
}

QString ZNTTelephoneNumbering::areaForCode(const QString &areaCode, const QString &countryCode)
{
    return areaData().tables.value(countryCode).value(areaCode);
}

void ZNTTelephoneNumbering::setResourceFolder(const QString &folder)
{
    // The folder and both table pointers change under the loader's lock, so a load runs entirely
    // before or entirely after the switch. The next use reads the new folder, but numberings keep
    // the country record they have already copied.
    Resources &r = resources();
    QMutexLocker lock(&r.mutex);
    r.folder = folder;
    // The old tables are left allocated: a reader elsewhere may still use them.
    r.countries.store(nullptr);
    r.areas.store(nullptr);
}

QString ZNTTelephoneNumbering::resourcePath(const QString &name)
{
    // The built-in resources must be registered before a path into them is used; call_once does
    // this for the first caller and makes the others wait.
    static std::once_flag once;
    std::call_once(once, initNumberingResources);
    Resources &r = resources();
    QString folder;
    {
        QMutexLocker lock(&r.mutex);
        folder = r.folder;
    }
    // Without a folder of its own the name leads to the built-in files: "CarrierPrefixes" gives
    // ":/numbering/CarrierPrefixes.plist".
    if (folder.isEmpty())
        folder = QStringLiteral(":/numbering");
    return folder + QLatin1Char('/') + name + QStringLiteral(".plist");
}

// --- rules snapshot ---

const ZNTTelephoneNumbering::Rules &ZNTTelephoneNumbering::rules() const
{
    // The usual path takes no lock. A snapshot made from the locale also records its country, so a
    // changed default locale is noticed here at the next read and leads to a rebuild. The
    // reference returned stays valid after a rebuild, since replaced snapshots are retired rather
    // than deleted.
    const Rules *r = m_rules.load(std::memory_order_acquire);
    if (r && (!r->fromLocale || r->localeCountry == int(QLocale().country())))
        return *r;
    return *rebuildRules();
}

const ZNTTelephoneNumbering::Rules *ZNTTelephoneNumbering::rebuildRules() const
{
    // The resource lock may be taken further down while m_mutex is held, so code that holds the
    // resource lock must not call into a numbering, or the two could deadlock.
    QMutexLocker lock(&m_mutex);
    auto rules = std::make_unique<Rules>();
    const bool fromLocale = m_twoLetterCountryCode == ZNTTelephoneNumberingCountryCodeFromLocale;
    rules->fromLocale = fromLocale;
    QString localeCode;
    if (fromLocale) {
        const QLocale locale;
        rules->localeCountry = int(locale.country());
        localeCode = localeCountryCode(locale);
        // m_cachedCode tells which locale country m_country belongs to. The table is searched only
        // when that changed, and an unknown country leaves the cached pair as it was.
        if (!localeCode.isEmpty() && localeCode != m_cachedCode) {
            const auto &byIso = countryData().byIso;
            const auto it = byIso.constFind(localeCode);
            if (it != byIso.cend()) {
                m_cachedCode = localeCode;
                m_country = *it;
                m_hasCountry = true;
            }
        }
        // The record applies only while it is the locale's; otherwise there is none.
        rules->hasCountry = !localeCode.isEmpty() && localeCode == m_cachedCode && m_hasCountry;
    } else {
        rules->hasCountry = m_hasCountry;
    }
    if (rules->hasCountry)
        rules->country = m_country;
    // Without a country this map is empty, so the codes below become empty strings and the maximum
    // length becomes 0, values that fire no rule in the number methods.
    const QVariantMap &c = rules->country;
    rules->isoCode
        = rules->hasCountry ? c.value(ZNTTelephoneNumberingTwoLetterCountryCodeKey).toString() : m_twoLetterCountryCode;
    rules->countryCode = c.value(ZNTTelephoneNumberingTelephoneCountryCodeKey).toString();
    rules->internationalAccessCode = c.value(ZNTTelephoneNumberingInternationalAccessCodeKey).toString();
    rules->nationalAccessCode = c.value(ZNTTelephoneNumberingNationalAccessCodeKey).toString();
    rules->maximumSubscriberNumberLength = c.value(ZNTTelephoneNumberingMaximumSubscriberNumberLength).toInt();
    rules->areaCode = m_areaCode;
    // A plan that was set wins, then the one in the country record. Failing both, a country
    // without a trunk prefix counts as closed dialling (2), where the area code is part of every
    // number, and one with a trunk prefix as open dialling (1).
    if (m_dialingPlan != 0)
        rules->dialingPlan = m_dialingPlan;
    else if (c.contains(ZNTTelephoneNumberingDialingPlanKey))
        rules->dialingPlan = c.value(ZNTTelephoneNumberingDialingPlanKey).toInt();
    else
        rules->dialingPlan = rules->nationalAccessCode.isEmpty() ? 2 : 1;

    // Prefixes that were set, even an empty list, take precedence over the carrier prefixes, which
    // are looked up only for a numbering that follows the locale.
    if (m_hasExplicitLinePrefixes) {
        rules->hasLinePrefixes = true;
        rules->linePrefixList = m_linePrefixes;
    } else if (fromLocale) {
        // The state also remembers that a country has no carrier prefixes, so further rebuilds do
        // not read the file again. The setters for country, code and prefixes put it back to
        // NotLoaded.
        if (m_carrierState == CarrierPrefixState::NotLoaded && !localeCode.isEmpty()) {
            const QVariantMap carriers = readResource(QStringLiteral("CarrierPrefixes")).toMap();
            const auto it = carriers.constFind(localeCode);
            if (it == carriers.cend()) {
                m_carrierState = CarrierPrefixState::None;
            } else {
                m_carrierState = CarrierPrefixState::Loaded;
                m_linePrefixesCached = it->toList();
            }
        }
        if (m_carrierState == CarrierPrefixState::Loaded) {
            rules->hasLinePrefixes = true;
            rules->linePrefixList = m_linePrefixesCached;
        }
    }
    rules->linePrefixes = parseLinePrefixes(rules->linePrefixList);

    const Rules *published = rules.release();
    // A reader may still hold a reference from rules(), which takes no lock, so the old snapshot
    // is kept rather than deleted.
    if (const Rules *old = m_rules.exchange(published, std::memory_order_acq_rel))
        m_retiredRules.emplace_back(const_cast<Rules *>(old));
    return published;
}

void ZNTTelephoneNumbering::emitAllChanged()
{
    // The new snapshot comes first so that slots reading the properties get the new values.
    // Callers must have released m_mutex, as rebuildRules() takes it itself.
    rebuildRules();
    Q_EMIT countryChanged();
    Q_EMIT telephoneCountryCodeChanged();
    Q_EMIT internationalAccessCodeChanged();
    Q_EMIT nationalAccessCodeChanged();
    Q_EMIT maximumSubscriberNumberLengthChanged();
    Q_EMIT twoLetterCountryCodeChanged();
    Q_EMIT linePrefixesChanged();
    Q_EMIT dialingPlanChanged();
    Q_EMIT rulesChanged();
}

// --- properties ---

QVariantMap ZNTTelephoneNumbering::country() const { return rules().country; }

void ZNTTelephoneNumbering::setCountry(const QVariantMap &country)
{
    {
        QMutexLocker lock(&m_mutex);
        m_country = country;
        // An empty record means "no country". The code is taken from the record itself, and the
        // values cached for a locale are dropped so that they cannot be mixed with it.
        m_hasCountry = !country.isEmpty();
        m_twoLetterCountryCode = country.value(ZNTTelephoneNumberingTwoLetterCountryCodeKey).toString();
        m_cachedCode.clear();
        m_carrierState = CarrierPrefixState::NotLoaded;
        m_linePrefixesCached.clear();
    }
    emitAllChanged();
}

QString ZNTTelephoneNumbering::twoLetterCountryCode() const { return rules().isoCode; }

void ZNTTelephoneNumbering::setTwoLetterCountryCode(const QString &code)
{
    {
        QMutexLocker lock(&m_mutex);
        // The same code is ignored only once a snapshot exists; before that the call goes on, so
        // that the first snapshot is built and announced.
        if (code == m_twoLetterCountryCode && m_rules.load())
            return;
        if (code == ZNTTelephoneNumberingCountryCodeFromLocale) {
            // The record is left empty here, because rebuildRules() fills it from the locale in
            // force at that time.
            m_country.clear();
            m_hasCountry = false;
            m_cachedCode.clear();
        } else {
            const auto &byIso = countryData().byIso;
            const auto it = byIso.constFind(code);
            // An unknown code is kept without a record: twoLetterCountryCode() still returns it,
            // but the number rules are empty.
            m_hasCountry = it != byIso.cend();
            m_country = m_hasCountry ? *it : QVariantMap();
        }
        m_twoLetterCountryCode = code;
        m_carrierState = CarrierPrefixState::NotLoaded;
        m_linePrefixesCached.clear();
    }
    emitAllChanged();
}

QString ZNTTelephoneNumbering::telephoneCountryCode() const { return rules().countryCode; }

QString ZNTTelephoneNumbering::internationalAccessCode() const { return rules().internationalAccessCode; }

QString ZNTTelephoneNumbering::nationalAccessCode() const { return rules().nationalAccessCode; }

int ZNTTelephoneNumbering::maximumSubscriberNumberLength() const { return rules().maximumSubscriberNumberLength; }

QString ZNTTelephoneNumbering::telephoneAreaCode() const { return rules().areaCode; }

void ZNTTelephoneNumbering::setTelephoneAreaCode(const QString &areaCode)
{
    // Read before locking, since rules() may rebuild and take m_mutex itself. With trunk prefix
    // "0" both "040" and "40" are stored as "40", the form the number methods append to the
    // country code.
    const QString trunk = rules().nationalAccessCode;
    const QString stored = hasPrefix(areaCode, trunk) ? areaCode.mid(trunk.size()) : areaCode;
    {
        QMutexLocker lock(&m_mutex);
        if (stored == m_areaCode)
            return;
        m_areaCode = stored;
    }
    rebuildRules();
    Q_EMIT telephoneAreaCodeChanged();
    Q_EMIT rulesChanged();
}

int ZNTTelephoneNumbering::dialingPlan() const { return rules().dialingPlan; }

void ZNTTelephoneNumbering::setDialingPlan(int plan)
{
    {
        QMutexLocker lock(&m_mutex);
        if (plan == m_dialingPlan)
            return;
        // Setting 0 withdraws the choice, and the next rebuild takes the plan from the country
        // record or its default.
        m_dialingPlan = plan;
    }
    rebuildRules();
    Q_EMIT dialingPlanChanged();
    Q_EMIT rulesChanged();
}

QVariantList ZNTTelephoneNumbering::linePrefixes() const { return rules().linePrefixList; }

void ZNTTelephoneNumbering::setLinePrefixes(const QVariantList &linePrefixes)
{
    {
        QMutexLocker lock(&m_mutex);
        // An empty list is a choice too: no prefixes, not the carrier prefixes of the locale.
        m_hasExplicitLinePrefixes = true;
        m_linePrefixes = linePrefixes;
        m_carrierState = CarrierPrefixState::NotLoaded;
        m_linePrefixesCached.clear();
    }
    rebuildRules();
    Q_EMIT linePrefixesChanged();
    Q_EMIT rulesChanged();
}

void ZNTTelephoneNumbering::resetLinePrefixes()
{
    {
        QMutexLocker lock(&m_mutex);
        // Unlike setting an empty list, this hands the choice back: a numbering that follows the
        // locale gets its carrier prefixes again, any other gets none.
        m_hasExplicitLinePrefixes = false;
        m_linePrefixes.clear();
        m_carrierState = CarrierPrefixState::NotLoaded;
        m_linePrefixesCached.clear();
    }
    rebuildRules();
    Q_EMIT linePrefixesChanged();
    Q_EMIT rulesChanged();
}

// --- numbers ---

QString ZNTTelephoneNumbering::normalizedTelephoneNumberWithCountryCode(
    const QString &countryCode, const QString &areaCode, const QString &subscriberNumber)
{
    // Simply joins the parts. decomposeNumber() passes an empty area code when the last part
    // already begins with it.
    return QLatin1Char('+') + countryCode + areaCode + subscriberNumber;
}

QString ZNTTelephoneNumbering::normalizeTelephoneNumber(const QString &number) const
{
    if (number.isEmpty())
        return number;
    // One snapshot serves all the steps below, so a setter on another thread cannot mix old and
    // new codes within a number. With country 49, access codes "00" and "0" and area 40, the
    // inputs "0049 40 4711", "040 4711" and "4711" all become "+49404711".
    const Rules &r = rules();
    // Line prefixes are cut from the number as written, before the keypad conversion, so a header
    // has to match the written characters.
    const QStringView trimmed = removeLinePrefixes(number, r.linePrefixes);
    QVarLengthArray<QChar, 64> digits;
    appendVanity(trimmed, digits);
    const QStringView d(digits.constData(), digits.size());
    if (d.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + withoutStrayTrunkPrefix(d.mid(1));

    QString result;
    auto build = [&](QStringView a, QStringView b, QStringView c) {
        result.reserve(1 + a.size() + b.size() + c.size());
        result.append(QLatin1Char('+'));
        result.append(a.data(), a.size());
        result.append(b.data(), b.size());
        result.append(c.data(), c.size());
        return result;
    };
    // Tested before the national code, because "0049..." also begins with "0" and would otherwise
    // be read as a national number.
    if (hasPrefix(d, r.internationalAccessCode))
        return QLatin1Char('+') + withoutStrayTrunkPrefix(d.mid(r.internationalAccessCode.size()));
    // Without an own country code a "+" form would be a wrong number, not a canonical one.
    if (r.countryCode.isEmpty())
        return d.toString();
    if (hasPrefix(d, r.nationalAccessCode))
        return build(r.countryCode, d.mid(r.nationalAccessCode.size()), {});
    // A number longer than a subscriber number can be must already contain its area code: with a
    // maximum of 8, the nine digits "891234567" become "+49891234567". A maximum of 0 means that
    // no limit is known.
    if (r.maximumSubscriberNumberLength != 0 && d.size() > r.maximumSubscriberNumberLength)
        return build(r.countryCode, d, {});
    // Digits that begin with the own area code are taken as already containing it, so "404711"
    // becomes "+49404711" and not "+4940404711".
    if (hasPrefix(d, r.areaCode))
        return build(r.countryCode, d, {});
    // Without an area code the number cannot be completed, so the bare digits are returned and the
    // missing "+" tells the caller.
    if (r.areaCode.isEmpty())
        return d.toString();
    return build(r.countryCode, r.areaCode, d);
}

QString ZNTTelephoneNumbering::prepareForDialing(const QString &number) const
{
    const QString normalized = normalizeTelephoneNumber(number);
    // Without a "+" the number could not be completed, and its digits are dialled as they are.
    if (!normalized.startsWith(QLatin1Char('+')))
        return normalized;
    const Rules &r = rules();
    QStringView s = QStringView(normalized).mid(1);
    // With country 49, area 40 and plan 1, "+49404711" is dialled as "4711" and "+49891234" as
    // "0891234". Under plan 2 the area code is always dialled. An empty own country code matches
    // nothing, so such a number goes out with the international access code.
    if (hasPrefix(s, r.countryCode)) {
        s = s.mid(r.countryCode.size());
        if (r.dialingPlan == 1 && hasPrefix(s, r.areaCode))
            return s.mid(r.areaCode.size()).toString();
        return r.nationalAccessCode + s.toString();
    }
    return r.internationalAccessCode + s.toString();
}

QVariantMap ZNTTelephoneNumbering::decomposeNumber(const QString &number) const
{
    // Here the keypad form is made first and line prefixes are cut from it; the trimmed original
    // therefore still contains the prefix.
    const QString trimmedOriginal = vanityNumber(number);
    // Nothing dialable: no record rather than one made of the own codes alone.
    if (trimmedOriginal.isEmpty() || trimmedOriginal == ZNTTelephoneNumberingInternationalAccessCodeStandard)
        return QVariantMap();
    const Rules &r = rules();
    const QString v = removeLinePrefixes(trimmedOriginal, r.linePrefixes).toString();

    QVariantMap result;
    result.insert(ZNTTelephoneNumberingTrimmedOriginalKey, trimmedOriginal);
    QString accessNumber, rest, numberIso, numberCountryCode;
    bool areaSearch = true;
    bool viaCountryCode = false;
    QString international;
    if (v.startsWith(QLatin1Char('+'))) {
        international = v.mid(1);
        // The access number is the form to dial, so the "+" is replaced by the country's own
        // international access code.
        accessNumber = r.internationalAccessCode + international;
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, ZNTPhoneNumberTypeNormalized);
        viaCountryCode = true;
    } else if (hasPrefix(v, r.internationalAccessCode)) {
        accessNumber = v;
        international = v.mid(r.internationalAccessCode.size());
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, ZNTPhoneNumberTypeInternational);
        viaCountryCode = true;
    } else if (hasPrefix(v, r.nationalAccessCode)) {
        accessNumber = v;
        rest = v.mid(r.nationalAccessCode.size());
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, ZNTPhoneNumberTypeNational);
    } else if (r.dialingPlan != 2) {
        accessNumber = v;
        rest = v;
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, ZNTPhoneNumberTypeLocal);
        areaSearch = false;
    } else {
        accessNumber = v;
        rest = v;
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, ZNTPhoneNumberTypeClosedDialling);
    }

    if (viaCountryCode) {
        const QString written = international;
        international = withoutStrayTrunkPrefix(written);
        // The access number is rebuilt only when a stray trunk prefix was dropped: "+490404711"
        // first gives "00490404711" and then "0049404711".
        if (international != written)
            accessNumber = r.internationalAccessCode + international;
        const CallingCode *callingCode = nullptr;
        numberCountryCode = findCallingCode(international, &callingCode).toString();
        if (callingCode)
            numberIso = callingCode->iso;
        // With an unknown calling code the number cannot be split, so the entries collected so far
        // are dropped and the record holds the normalized number alone.
        if (numberCountryCode.isEmpty())
            return { { ZNTTelephoneNumberingNormalizedPhoneNumberKey, QString(QLatin1Char('+') + international) } };
        result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey, QString(QLatin1Char('+') + international));
        rest = international.mid(numberCountryCode.size());
        // A number of the own country is dialled nationally even if written internationally:
        // "+49404711" leaves the rest "404711" and gives "0404711".
        if (numberCountryCode == r.countryCode)
            accessNumber = r.nationalAccessCode + rest;
    } else {
        // A number written without a country code belongs to the numbering's own country.
        numberIso = r.isoCode;
        numberCountryCode = r.countryCode;
    }

    const bool own = numberCountryCode == r.countryCode;
    result.insert(ZNTTelephoneNumberingTwoLetterCountryCodeKey, numberIso);
    result.insert(ZNTTelephoneNumberingTelephoneCountryCodeKey, numberCountryCode);
    // Countries can share a calling code, so a number with the own code but another ISO code takes
    // the trunk prefix of that country. For a foreign number the international form stands here.
    result.insert(ZNTTelephoneNumberingNationalPhoneNumberKey,
        own ? (numberIso == r.isoCode ? r.nationalAccessCode : nationalAccessCodeForTwoLetterCountryCode(numberIso))
                + rest
            : accessNumber);
    // Stored before the area search, because a country without an area table returns from there;
    // with a table, own numbers get a more exact value below.
    result.insert(ZNTTelephoneNumberingAccessNumberKey, accessNumber);

    if (areaSearch) {
        const AreaData &areas = areaData();
        const auto table = areas.keyedTables.constFind(numberCountryCode);
        if (table == areas.keyedTables.cend())
            return result;
        QString areaCode;
        // The longest match wins: for "404711" the search goes from six digits down to "40" if no
        // longer code is known, leaving "4711" as the subscriber number.
        for (int n = qMin(6, int(rest.size())); n >= 1; --n) {
            const auto found = table->constFind(digitKey(QStringView(rest).left(n)));
            if (found != table->cend()) {
                areaCode = *found;
                result.insert(ZNTTelephoneNumberingAreaCodeKey, areaCode);
                result.insert(ZNTTelephoneNumberingAreaKey, areas.tables.value(numberCountryCode).value(areaCode));
                break;
            }
        }
        // Has to run before the next step, which cuts the area code off the rest. Without a match
        // nothing is cut, and the whole rest is the subscriber number.
        result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey,
            normalizedTelephoneNumberWithCountryCode(numberCountryCode, QString(), rest));
        rest = rest.mid(areaCode.size());
        result.insert(ZNTTelephoneNumberingSubscriberNumberKey, rest);
        if (own) {
            // Within the own area an open plan needs only the subscriber number, "4711"; a number
            // in area 89 gives "089" followed by its subscriber number.
            result.insert(ZNTTelephoneNumberingAccessNumberKey,
                areaCode == r.areaCode && r.dialingPlan == 1 ? rest : r.nationalAccessCode + areaCode + rest);
        }
    } else {
        // A local number is completed with the own codes only when both are known: "4711" gets the
        // national form "0404711" and the normalized form "+49404711", while the access number
        // stays "4711". Otherwise the record has no normalized number.
        if (!r.areaCode.isEmpty() && !r.countryCode.isEmpty()) {
            result.insert(ZNTTelephoneNumberingNationalPhoneNumberKey, r.nationalAccessCode + r.areaCode + rest);
            result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey,
                normalizedTelephoneNumberWithCountryCode(r.countryCode, r.areaCode, rest));
            result.insert(ZNTTelephoneNumberingAreaCodeKey, r.areaCode);
            const QString area = areaForCode(r.areaCode, r.countryCode);
            // The area name is left out when the table does not know the own area code.
            if (!area.isEmpty())
                result.insert(ZNTTelephoneNumberingAreaKey, area);
        }
        result.insert(ZNTTelephoneNumberingSubscriberNumberKey, rest);
    }
    return result;
}

QString ZNTTelephoneNumbering::description() const
{
    const Rules &r = rules();
    QString country;
    // The temporary QDebug ends with this statement, which writes its buffered text into the
    // string before it is used below.
    QDebug(&country).nospace().noquote() << r.country;
    return QStringLiteral("<%1> with area %2 country %3 (%4)")
        .arg(QString::fromLatin1(metaObject()->className()), r.areaCode, r.isoCode, country);
}
