/*
 * Turns phone numbers as typed into a canonical "+" form, into the digits to dial, or into a
 * record of country, area and subscriber parts. Country and area tables are read from property
 * lists on first use and shared by the whole process through atomic pointers. Each numbering
 * object keeps its settings behind a mutex and derives an immutable snapshot from them; the
 * conversions read that snapshot without locking while it is current. A setter changes the
 * settings, releases the lock, rebuilds the snapshot and only then emits its signals, so a slot
 * reads the new values.
 */
#include "ZNTTelephoneNumbering.h"

#include "SOASLLogger.h"
#include "Settings.h"
#include "ZNTPropertyList.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QVarLengthArray>
#include <QVector>

#include <atomic>
#include <mutex>
#include <vector>

// Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one. resourcePath()
// runs it once before it hands out the first path.
static void initNumberingResources() { Q_INIT_RESOURCE(numbering); }

// countryData() and rebuildRules() read the country records by keys such as this one, so the text
// has to equal the key used in the property list.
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
// Stands for "the country of the current locale". setTwoLetterCountryCode() looks up no record for
// it; rebuildRules() finds the record from the locale instead.
const QString ZNTTelephoneNumberingCountryCodeFromLocale = QStringLiteral("ZZ");
// From here to the subscriber number: keys of the record that decomposeNumber() returns. Which
// ones are present depends on the number; an unknown calling code, for example, yields the
// normalized number alone.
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

// Calling codes have at most 4 digits (+1 684, +1 869 and the like count as +1).
constexpr int MaximumCallingCodeDigits = 4;
// The longest area code the area tables hold.
constexpr int MaximumAreaCodeDigits = 6;
// Digit strings up to this length fit one digitKey().
constexpr int MaximumKeyDigits = 16;
// Numbers up to this length are normalized without allocating on the way.
constexpr int TypicalNumberLength = 64;

// With a header, the entry applies to numbers that begin with it; without one, to any number. The
// length counts characters from the start of the number, header included; 0 beside a header means
// that just the header is cut.
struct LinePrefix {
    QString header;
    int length = 0;
};

// An empty prefix matches nothing, so missing codes never fire a rule.
inline bool hasPrefix(QStringView s, const QString &prefix) { return !prefix.isEmpty() && s.startsWith(prefix); }

QString localeCountryCode(const QLocale &locale)
{
    // A locale named "de_DE" gives "DE". A locale without a country gives an empty code, which
    // rebuildRules() treats as having no country record.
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
    // 16 digits stay below 2^56 and so leave the top byte free for the length; 17 digits could run
    // into it.
    if (digits.isEmpty() || digits.size() > MaximumKeyDigits)
        return 0;
    quint64 value = 0;
    for (QChar c : digits) {
        const ushort u = c.unicode();
        if (u < '0' || u > '9')
            return 0;
        value = value * 10 + (u - '0');
    }
    // The length keeps leading zeros significant: "040" and "40" both have the value 40 but differ
    // in the top byte, 3 against 2. Since the length is at least 1 here, no valid key is 0.
    return (quint64(digits.size()) << 56) | value;
}

struct CallingCode {
    QString iso;
    // The trunk prefix that a number written "+49 (0)40 ..." carries by mistake after this
    // calling code; empty where the country has none or its numbers may begin with it.
    QString strayTrunkPrefix;
};

// Filled completely by countryData() before it is published and not changed afterwards, which is
// what lets threads read it without a lock. Where records share a code, their order in the file
// decides.
struct CountryData {
    QVariantList countries;
    QHash<QString, QVariantMap> byIso; // first record per ISO code
    QHash<QString, QString> isoByCallingCode; // first record per calling code
    QHash<quint64, CallingCode> byCallingCodeKey;
    QHash<QString, QString> nationalAccessCodeByIso;
};

// The first table answers by text and holds the names; the second serves the longest-prefix search
// in searchArea() and gives back the area code as it was written in the file.
struct AreaData {
    QHash<QString, QHash<QString, QString>> tables; // calling code -> area code -> name
    QHash<QString, QHash<quint64, QString>> keyedTables; // calling code -> digitKey(area code) -> area code
};

struct Resources {
    QRecursiveMutex mutex; // loading reads the folder setting under the same lock
    QString folder;
    // Null means "not loaded"; the next call of countryData() or areaData() then loads the table.
    // setResourceFolder() uses this to force a new load.
    std::atomic<const CountryData *> countries { nullptr };
    std::atomic<const AreaData *> areas { nullptr };
};

Resources g_resources;

Resources &resources() { return g_resources; }

QVariant readResource(const QString &name)
{
    // A file that does not exist gives an invalid value without a message, so the caller decides
    // whether that matters: countryData() logs it, while the area and carrier tables just stay
    // empty. A file that exists but cannot be read is logged here.
    const QString path = ZNTTelephoneNumbering::resourcePath(name);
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
    // The usual path takes no lock. The acquire load pairs with the release store below, so
    // whoever sees the pointer also sees the filled tables behind it.
    if (const CountryData *d = r.countries.load(std::memory_order_acquire))
        return *d;
    QMutexLocker lock(&r.mutex);
    // Another thread may have loaded the table while this one waited for the lock; without the
    // second look it would be built twice.
    if (const CountryData *d = r.countries.load(std::memory_order_acquire))
        return *d;
    auto *data = new CountryData;
    const QVariant file = readResource(QStringLiteral("ZNTTelephoneNumbering"));
    // Without a file the loop below has nothing to do and an empty table is published. Later calls
    // then find no country and do not read again until setResourceFolder() clears the pointer.
    if (!file.isValid())
        SOASLLogger::shared()->error("Telephone country description file not found!");
    for (const QVariant &entry : file.toList()) {
        const QVariantMap record = entry.toMap();
        // Only the presence of the key counts. Its value may be empty, since hasPrefix() lets an
        // empty access code match nothing.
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
        // If two records both carry calling code "1", the earlier one supplies the ISO code and
        // the trunk prefix for numbers written with +1. The later one can still be found through
        // its own ISO code.
        if (!code.isEmpty() && !data->isoByCallingCode.contains(code)) {
            data->isoByCallingCode.insert(code, iso);
            const bool trunkBeginsNumbers
                = record.value(ZNTTelephoneNumberingNationalAccessCodeBeginsNumbersKey).toBool();
            // A code with anything but digits has key 0 and stays out of the prefix search, though
            // isoCodeForCountryCode() still finds it by its text.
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
    // Same loading scheme as countryData(): look without the lock, look again under it, publish
    // when complete.
    if (const AreaData *d = r.areas.load(std::memory_order_acquire))
        return *d;
    QMutexLocker lock(&r.mutex);
    if (const AreaData *d = r.areas.load(std::memory_order_acquire))
        return *d;
    auto *data = new AreaData;
    const QVariantMap file = readResource(QStringLiteral("ZNTPhoneNumberLookup")).toMap();
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        const QVariantMap table = it.value().toMap();
        // Both references stay valid through the inner loop because the outer hashes get no
        // further entry until the next calling code.
        QHash<QString, QString> &areas = data->tables[it.key()];
        QHash<quint64, QString> &keyed = data->keyedTables[it.key()];
        areas.reserve(table.size());
        keyed.reserve(table.size());
        for (auto a = table.cbegin(); a != table.cend(); ++a) {
            areas.insert(a.key(), a.value().toString());
            // Area codes that are not plain digits, or are longer than 16, keep their name in the
            // text table but cannot be found as the prefix of a number.
            if (const quint64 key = digitKey(a.key()))
                keyed.insert(key, a.key());
        }
    }
    r.areas.store(data, std::memory_order_release);
    return *data;
}

QVector<LinePrefix> parseLinePrefixes(const QVariantList &entries)
{
    // Done once per snapshot, so that normalizing a number reads plain structs and no variant
    // maps. A missing header becomes empty and a missing length 0; an entry lacking both is
    // skipped when prefixes are removed.
    QVector<LinePrefix> result;
    result.reserve(entries.size());
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        result.append({ map.value(ZNTTelephoneNumberingLinePrefixHeaderKey).toString(),
            map.value(ZNTTelephoneNumberingLinePrefixLengthKey).toInt() });
    }
    return result;
}

// The first entry that applies decides; at most the whole number is cut.
QStringView removeLinePrefixes(QStringView number, const QVector<LinePrefix> &prefixes)
{
    // The result is a view into the caller's text, which therefore has to outlive it. Order
    // matters: once an entry has cut something, later entries are not tried on the remainder.
    for (const auto &prefix : prefixes) {
        int cut = 0;
        if (prefix.header.isEmpty()) {
            if (prefix.length < 1)
                continue;
            cut = prefix.length;
        } else {
            if (!number.startsWith(prefix.header))
                continue;
            // Header "99" with length 5 turns "9912340" into "40", because the length includes the
            // header. With length 0 only "99" goes and "12340" remains.
            cut = prefix.length > 0 ? prefix.length : prefix.header.size();
        }
        // The limit covers numbers shorter than the cut: length 5 on "123" leaves an empty view.
        return number.mid(qMin(qsizetype(cut), number.size()));
    }
    return number;
}

// The calling code that begins `international` (the digits after "+"): the longest of its
// first 4, 3, 2 and 1 digits that a country record knows. Empty when none does.
QStringView findCallingCode(QStringView international, const CallingCode **found)
{
    const auto &byKey = countryData().byCallingCodeKey;
    // Longest first, so that a short code cannot hide a longer one. For "49404711" the candidates
    // are "4940", "494", "49" and "4". A candidate containing "*" or "#" has key 0, which is never
    // in the table, and so cannot match.
    for (int n = qMin(MaximumCallingCodeDigits, int(international.size())); n >= 1; --n) {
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
    // With trunk prefix "0" recorded for code 49, "490404711" splits into "49" and "0404711" and
    // comes back as "49404711". Digits with an unknown calling code come back unchanged.
    const CallingCode *callingCode = nullptr;
    const QStringView code = findCallingCode(international, &callingCode);
    if (code.isEmpty())
        return international.toString();
    const QStringView rest = international.mid(code.size());
    if (!hasPrefix(rest, callingCode->strayTrunkPrefix))
        return international.toString();
    return code.toString() + rest.mid(callingCode->strayTrunkPrefix.size()).toString();
}

inline char keypadDigit(char upper)
{
    static const char map[] = "22233344455566677778889999";
    // `upper` must lie between 'A' and 'Z', because the difference is used as an index unchecked.
    // appendVanity() converts to upper case and tests the range before it calls.
    return map[upper - 'A'];
}

// Appends the keypad form of `number` to `out` (see vanityNumber()).
template <typename Buffer> void appendVanity(QStringView number, Buffer &out)
{
    const int size = number.size();
    // Position of the first character that is not a space, so that " +49" still counts as
    // beginning with a plus sign.
    int first = 0;
    while (first < size && number[first].isSpace())
        ++first;
    for (int i = 0; i < size; ++i) {
        ushort c = number[i].unicode();
        // Accented letters and full-width digits are reduced to ASCII here: "é" becomes "É", which
        // decomposes into "E" and a combining accent, and the "E" is kept. A character with no
        // ASCII base becomes 0, matches no branch below and is dropped.
        if (c >= 0x80) {
            // Upper case, then the ASCII base letter or digit of the character, if any.
            const QString decomposed = QString(QChar(c)).toUpper().normalized(QString::NormalizationForm_KD);
            c = !decomposed.isEmpty() && decomposed[0].unicode() < 0x80 ? decomposed[0].unicode() : 0;
        }
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        // Whatever matches none of these branches is left out, which is how spaces, brackets and
        // hyphens disappear: "+49 (0)40" becomes "+49040".
        if ((c >= '0' && c <= '9') || c == '*')
            out.append(QChar(c));
        else if (c >= 'A' && c <= 'Z')
            out.append(QChar(keypadDigit(char(c))));
        else if (c == '+') {
            // A plus sign has a meaning only at the front, where callers test for it; one further
            // inside the text is dropped.
            if (i == first)
                out.append(QChar(c));
        } else if (c == '#') {
            // A "#" as the very last character is dropped, others stay: "*21#" becomes "*21", and
            // "#31#40" becomes "#3140".
            if (i != size - 1)
                out.append(QChar(c));
        }
    }
}

} // namespace

QString vanityNumber(const QString &number)
{
    QString out;
    // Each input character adds at most one character, so this space is enough for the whole loop.
    out.reserve(number.size());
    appendVanity(QStringView(number), out);
    return out;
}

QString telephoneNumberByRemovingLinePrefixes(const QString &number, const QVariantList &linePrefixes)
{
    // Parses the list on each call. The class itself works with the parsed list in its snapshot.
    if (linePrefixes.isEmpty())
        return number;
    return removeLinePrefixes(number, parseLinePrefixes(linePrefixes)).toString();
}

// What normalizing needs, fixed at one moment; replaced as a whole on every change.
struct ZNTTelephoneNumbering::Rules {
    bool hasCountry = false;
    QVariantMap country;
    QString isoCode; // record's ISO code, else the stored code
    QString countryCode, internationalAccessCode, nationalAccessCode, areaCode;
    // 0 means that no limit is known, and normalizeTelephoneNumber() then skips its length test.
    int maximumSubscriberNumberLength = 0;
    int dialingPlan = AreaCodeOptionalDialingPlan;
    bool hasLinePrefixes = false;
    QVector<LinePrefix> linePrefixes;
    // The list as it was set or loaded, for linePrefixes() to return; numbers are matched against
    // the parsed form above.
    QVariantList linePrefixList;
    bool fromLocale = false; // country follows the locale ("ZZ")
    int localeCountry = -1; // QLocale::Country the snapshot was made for
};

// What the setters change, guarded by `mutex`, and the published snapshot of the rules.
struct ZNTTelephoneNumbering::State {
    QMutex mutex;
    // The code as it was set, which may be "ZZ" or a code without a record.
    QString twoLetterCountryCode;
    // Used only while the country follows the locale: the locale code to which the record in
    // `country` belongs. Empty when no locale record has been looked up yet.
    QString cachedCode;
    QVariantMap country;
    bool hasCountry = false;
    QString areaCode;
    // This default means that no plan was chosen here, so rebuildRules() takes it from the
    // country.
    int dialingPlan = FromCountryDialingPlan;
    bool hasExplicitLinePrefixes = false;
    QVariantList linePrefixes;
    // "None" remembers that the file was read and had no entry, so that later rebuilds do not read
    // it again.
    enum class CarrierPrefixState { NotLoaded, None, Loaded };
    CarrierPrefixState carrierState = CarrierPrefixState::NotLoaded;
    QVariantList linePrefixesCached;

    std::atomic<const Rules *> rules { nullptr };
    // Earlier snapshots stay alive: a reader on another thread may still hold one. Rules
    // change a handful of times per run.
    std::vector<std::unique_ptr<const Rules>> retiredRules;

    // The atomic holds a plain pointer, so the current snapshot has to be deleted by hand; the
    // retired ones belong to the vector.
    ~State() { delete rules.load(); }

    // A changed setting: what was derived from the country is looked up again.
    void forgetCarrierPrefixes()
    {
        // Callers hold the mutex; this function does not lock it itself.
        carrierState = CarrierPrefixState::NotLoaded;
        linePrefixesCached.clear();
    }
};

// --- class operations ---

std::unique_ptr<ZNTTelephoneNumbering> ZNTTelephoneNumbering::telephoneNumberingWithTwoLetterCountryCode(
    const QString &twoLetterCountryCode, const QString &areaCode)
{
    auto numbering = std::make_unique<ZNTTelephoneNumbering>();
    // The country has to be set before the area code, because setTelephoneAreaCode() strips the
    // trunk prefix of the country in force: "040" is stored as "40" only if the "0" is already
    // known.
    numbering->setTwoLetterCountryCode(twoLetterCountryCode);
    // An empty area code means "use the one from the client settings", not "none".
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
    , d(std::make_unique<State>())
{
}

ZNTTelephoneNumbering::~ZNTTelephoneNumbering() = default;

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
    // An unknown ISO code gives an empty record and so an empty string.
    return countryData().byIso.value(isoCode).value(ZNTTelephoneNumberingInternationalAccessCodeKey).toString();
}

QVariantMap ZNTTelephoneNumbering::areaCodesForCountryCode(const QString &countryCode)
{
    const auto &tables = areaData().tables;
    const auto it = tables.constFind(countryCode);
    // Copied into a QVariantMap, which sorts by area code; a calling code without a table gives an
    // empty map.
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
    // Nothing is loaded here; the next lookup does that. Numbering objects that already exist hold
    // their own copy of the country record and keep it.
    Resources &r = resources();
    QMutexLocker lock(&r.mutex);
    r.folder = folder;
    // The old tables are left allocated: a reader elsewhere may still use them.
    r.countries.store(nullptr);
    r.areas.store(nullptr);
}

QString ZNTTelephoneNumbering::resourcePath(const QString &name)
{
    static std::once_flag once;
    // The built-in resources have to be registered before a ":/numbering" path can be opened.
    // call_once makes this hold for whichever thread comes first.
    std::call_once(once, initNumberingResources);
    Resources &r = resources();
    QString folder;
    {
        // countryData() and areaData() already hold this mutex when they get here through
        // readResource(), so it has to be recursive; a plain one would deadlock.
        QMutexLocker lock(&r.mutex);
        folder = r.folder;
    }
    if (folder.isEmpty())
        folder = QStringLiteral(":/numbering");
    return folder + QLatin1Char('/') + name + QStringLiteral(".plist");
}

// --- rules snapshot ---

const ZNTTelephoneNumbering::Rules &ZNTTelephoneNumbering::rules() const
{
    // The reference stays valid for the life of the object, because replaced snapshots are retired
    // and not freed. A snapshot that follows the locale is also compared with the current default
    // locale, so a locale change takes effect at the next read, without a signal.
    const Rules *r = d->rules.load(std::memory_order_acquire);
    if (r && (!r->fromLocale || r->localeCountry == int(QLocale().country())))
        return *r;
    return *rebuildRules();
}

const ZNTTelephoneNumbering::Rules *ZNTTelephoneNumbering::rebuildRules() const
{
    // The mutex is not recursive, so callers must have released it. Resource loading takes its own
    // mutex while this one is held; that order must stay, and loading code must not lock a
    // numbering object.
    QMutexLocker lock(&d->mutex);
    auto rules = std::make_unique<Rules>();
    const bool fromLocale = d->twoLetterCountryCode == ZNTTelephoneNumberingCountryCodeFromLocale;
    rules->fromLocale = fromLocale;
    QString localeCode;
    if (fromLocale) {
        const QLocale locale;
        rules->localeCountry = int(locale.country());
        localeCode = localeCountryCode(locale);
        // The record is looked up only when the locale has moved to another country. If the new
        // country has no record, the old record and its code stay stored, but the comparison below
        // finds different codes and reports no country. Returning to the old locale then needs no
        // lookup.
        if (!localeCode.isEmpty() && localeCode != d->cachedCode) {
            const auto &byIso = countryData().byIso;
            const auto it = byIso.constFind(localeCode);
            if (it != byIso.cend()) {
                d->cachedCode = localeCode;
                d->country = *it;
                d->hasCountry = true;
            }
        }
        // The record applies only while it is the locale's; otherwise there is none.
        rules->hasCountry = !localeCode.isEmpty() && localeCode == d->cachedCode && d->hasCountry;
    } else {
        rules->hasCountry = d->hasCountry;
    }
    if (rules->hasCountry)
        rules->country = d->country;
    // Without a record this map is empty, so the codes below become empty strings and the length
    // 0, and no rule based on them fires.
    const QVariantMap &c = rules->country;
    rules->isoCode = rules->hasCountry ? c.value(ZNTTelephoneNumberingTwoLetterCountryCodeKey).toString()
                                       : d->twoLetterCountryCode;
    rules->countryCode = c.value(ZNTTelephoneNumberingTelephoneCountryCodeKey).toString();
    rules->internationalAccessCode = c.value(ZNTTelephoneNumberingInternationalAccessCodeKey).toString();
    rules->nationalAccessCode = c.value(ZNTTelephoneNumberingNationalAccessCodeKey).toString();
    rules->maximumSubscriberNumberLength = c.value(ZNTTelephoneNumberingMaximumSubscriberNumberLength).toInt();
    rules->areaCode = d->areaCode;
    // An explicit plan wins, then the plan in the country record. With neither, a country without
    // a trunk prefix counts as closed, and one that has a trunk prefix lets the area code be left
    // out.
    if (d->dialingPlan != FromCountryDialingPlan)
        rules->dialingPlan = d->dialingPlan;
    else if (c.contains(ZNTTelephoneNumberingDialingPlanKey))
        rules->dialingPlan = c.value(ZNTTelephoneNumberingDialingPlanKey).toInt();
    else
        rules->dialingPlan = rules->nationalAccessCode.isEmpty() ? ClosedDialingPlan : AreaCodeOptionalDialingPlan;

    // Prefixes set by hand win, even an empty list. Carrier prefixes are considered only when the
    // country follows the locale; a country chosen by code has none unless they are set.
    if (d->hasExplicitLinePrefixes) {
        rules->hasLinePrefixes = true;
        rules->linePrefixList = d->linePrefixes;
    } else if (fromLocale) {
        if (d->carrierState == State::CarrierPrefixState::NotLoaded && !localeCode.isEmpty()) {
            const QVariantMap carriers = readResource(QStringLiteral("CarrierPrefixes")).toMap();
            const auto it = carriers.constFind(localeCode);
            if (it == carriers.cend()) {
                d->carrierState = State::CarrierPrefixState::None;
            } else {
                d->carrierState = State::CarrierPrefixState::Loaded;
                d->linePrefixesCached = it->toList();
            }
        }
        if (d->carrierState == State::CarrierPrefixState::Loaded) {
            rules->hasLinePrefixes = true;
            rules->linePrefixList = d->linePrefixesCached;
        }
    }
    rules->linePrefixes = parseLinePrefixes(rules->linePrefixList);

    // The exchange returns the previous snapshot to exactly one caller, which moves it into the
    // vector. The vector is touched only under the mutex, so this has to happen before the lock
    // ends.
    const Rules *published = rules.release();
    if (const Rules *old = d->rules.exchange(published, std::memory_order_acq_rel))
        d->retiredRules.emplace_back(old);
    return published;
}

void ZNTTelephoneNumbering::emitAllChanged()
{
    // Runs first so that slots see the new rules, and needs the mutex free. The signals go out
    // without comparing old and new values; the area code has none here because a change of
    // country leaves it as it is.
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
        QMutexLocker lock(&d->mutex);
        // The record is taken as given, without a lookup in the country table. An empty map means
        // that there is no country.
        d->country = country;
        d->hasCountry = !country.isEmpty();
        d->twoLetterCountryCode = country.value(ZNTTelephoneNumberingTwoLetterCountryCodeKey).toString();
        d->cachedCode.clear();
        d->forgetCarrierPrefixes();
    }
    emitAllChanged();
}

QString ZNTTelephoneNumbering::twoLetterCountryCode() const { return rules().isoCode; }

void ZNTTelephoneNumbering::setTwoLetterCountryCode(const QString &code)
{
    {
        QMutexLocker lock(&d->mutex);
        // Setting the same code again does nothing, but only once a snapshot exists: the first
        // call on a new object still builds the rules and emits the signals, even for an empty
        // code.
        if (code == d->twoLetterCountryCode && d->rules.load())
            return;
        // Only clears the old record. rebuildRules() looks up the locale's record, now and again
        // whenever the locale changes.
        if (code == ZNTTelephoneNumberingCountryCodeFromLocale) {
            d->country.clear();
            d->hasCountry = false;
            d->cachedCode.clear();
        } else {
            const auto &byIso = countryData().byIso;
            const auto it = byIso.constFind(code);
            // An unknown code removes the record but is still stored, so twoLetterCountryCode()
            // returns it while the codes and the length are empty or 0.
            d->hasCountry = it != byIso.cend();
            d->country = d->hasCountry ? *it : QVariantMap();
        }
        d->twoLetterCountryCode = code;
        d->forgetCarrierPrefixes();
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
    // Read before locking, because rules() may rebuild the snapshot and would then lock the same
    // mutex. With trunk prefix "0", "040" is stored as "40", the form that normalizing puts after
    // the country code.
    const QString trunk = rules().nationalAccessCode;
    const QString stored = hasPrefix(areaCode, trunk) ? areaCode.mid(trunk.size()) : areaCode;
    {
        QMutexLocker lock(&d->mutex);
        // Compares the stripped form, so "040" after "40" is no change and emits nothing.
        if (stored == d->areaCode)
            return;
        d->areaCode = stored;
    }
    rebuildRules();
    Q_EMIT telephoneAreaCodeChanged();
    Q_EMIT rulesChanged();
}

int ZNTTelephoneNumbering::dialingPlan() const { return rules().dialingPlan; }

void ZNTTelephoneNumbering::setDialingPlan(int plan)
{
    {
        QMutexLocker lock(&d->mutex);
        if (plan == d->dialingPlan)
            return;
        // Passing FromCountryDialingPlan gives up an explicit choice and returns to the plan of
        // the country.
        d->dialingPlan = plan;
    }
    rebuildRules();
    Q_EMIT dialingPlanChanged();
    Q_EMIT rulesChanged();
}

QVariantList ZNTTelephoneNumbering::linePrefixes() const { return rules().linePrefixList; }

void ZNTTelephoneNumbering::setLinePrefixes(const QVariantList &linePrefixes)
{
    {
        QMutexLocker lock(&d->mutex);
        // An empty list is a choice too: no prefixes, not the carrier prefixes of the locale.
        d->hasExplicitLinePrefixes = true;
        d->linePrefixes = linePrefixes;
        d->forgetCarrierPrefixes();
    }
    rebuildRules();
    Q_EMIT linePrefixesChanged();
    Q_EMIT rulesChanged();
}

void ZNTTelephoneNumbering::resetLinePrefixes()
{
    {
        QMutexLocker lock(&d->mutex);
        // Unlike setting an empty list, this lets the carrier prefixes of the locale apply again
        // when the country follows the locale.
        d->hasExplicitLinePrefixes = false;
        d->linePrefixes.clear();
        d->forgetCarrierPrefixes();
    }
    rebuildRules();
    Q_EMIT linePrefixesChanged();
    Q_EMIT rulesChanged();
}

// --- numbers ---

QString ZNTTelephoneNumbering::normalizedTelephoneNumberWithCountryCode(
    const QString &countryCode, const QString &areaCode, const QString &subscriberNumber)
{
    // Joins the parts unchecked: they have to be bare digits, without "+" and without a trunk
    // prefix.
    return QLatin1Char('+') + countryCode + areaCode + subscriberNumber;
}

QString ZNTTelephoneNumbering::normalizeTelephoneNumber(const QString &number) const
{
    // The tests below run from the most explicit way of writing a number to the least, and the
    // first that fits decides. With country 49, access codes "00" and "0" and area 40, the inputs
    // "+49 40 4711", "0049 40 4711", "040 4711" and "4711" all give "+49404711".
    if (number.isEmpty())
        return number;
    const Rules &r = rules();
    const QStringView trimmed = removeLinePrefixes(number, r.linePrefixes);
    QVarLengthArray<QChar, TypicalNumberLength> digits;
    appendVanity(trimmed, digits);
    // From here on `d` is the digit string and hides the member of the same name. It is a view
    // into `digits`, which must not grow any more.
    const QStringView d(digits.constData(), digits.size());
    if (d.startsWith(QLatin1Char('+')))
        return QLatin1Char('+') + withoutStrayTrunkPrefix(d.mid(1));

    QString result;
    // Reserves the final size first, so that joining the three parts allocates once. `result`
    // lives outside the lambda and is appended to, so one run of the method may call it only once.
    auto build = [&](QStringView a, QStringView b, QStringView c) {
        result.reserve(1 + a.size() + b.size() + c.size());
        result.append(QLatin1Char('+'));
        result.append(a.data(), a.size());
        result.append(b.data(), b.size());
        result.append(c.data(), c.size());
        return result;
    };
    // Has to come before the trunk prefix test: "0049404711" also begins with "0" and would
    // otherwise be taken for a national number.
    if (hasPrefix(d, r.internationalAccessCode))
        return QLatin1Char('+') + withoutStrayTrunkPrefix(d.mid(r.internationalAccessCode.size()));
    // Without an own country code a "+" form would be a wrong number, not a canonical one.
    if (r.countryCode.isEmpty())
        return d.toString();
    if (hasPrefix(d, r.nationalAccessCode))
        return build(r.countryCode, d.mid(r.nationalAccessCode.size()), {});
    // A number longer than any subscriber number must already contain its area code. With country
    // 1 and a maximum of 7, the ten digits "2125550100" become "+12125550100".
    if (r.maximumSubscriberNumberLength != 0 && d.size() > r.maximumSubscriberNumberLength)
        return build(r.countryCode, d, {});
    // Digits that begin with the own area code are taken to include it: with area 40, "404711"
    // becomes "+49404711" and not "+4940404711".
    if (hasPrefix(d, r.areaCode))
        return build(r.countryCode, d, {});
    // Without an area code the number cannot be completed, so the digits are returned without "+".
    // prepareForDialing() recognises this case by the missing sign.
    if (r.areaCode.isEmpty())
        return d.toString();
    return build(r.countryCode, r.areaCode, d);
}

QString ZNTTelephoneNumbering::prepareForDialing(const QString &number) const
{
    const QString normalized = normalizeTelephoneNumber(number);
    // No "+" means that normalizing could not complete the number, and its digits are dialled as
    // they are.
    if (!normalized.startsWith(QLatin1Char('+')))
        return normalized;
    const Rules &r = rules();
    // A view into `normalized`, which therefore has to stay alive until the result has been built.
    QStringView s = QStringView(normalized).mid(1);
    if (hasPrefix(s, r.countryCode)) {
        s = s.mid(r.countryCode.size());
        // For "+49404711" with own country 49 and area 40, the optional plan dials "4711"; other
        // plans dial "0404711". Without a trunk prefix nothing is put in front. A foreign number
        // gets the international access code instead.
        if (r.dialingPlan == AreaCodeOptionalDialingPlan && hasPrefix(s, r.areaCode))
            return s.mid(r.areaCode.size()).toString();
        return r.nationalAccessCode + s.toString();
    }
    return r.internationalAccessCode + s.toString();
}

// decomposeNumber() in its steps; each reads the rules and fills the record.
struct ZNTTelephoneNumbering::Decomposition {
    explicit Decomposition(const Rules &rules)
        : r(rules)
    {
    }

    // One snapshot serves all steps, so a setting changed meanwhile cannot mix two sets of rules
    // in one record. The reference holds because snapshots live as long as the numbering object.
    const Rules &r;
    QVariantMap result;
    QString accessNumber; // the digits to dial from the user's line
    QString international; // a number written with its calling code: the digits after it
    QString rest; // what follows the calling code or trunk prefix
    QString numberIso, numberCountryCode;
    // True when the number was written with a calling code; findCountry() must then run before the
    // country can be recorded.
    bool viaCountryCode = false;
    // False for local numbers, which carry no area code to search for; completeLocal() takes the
    // own one instead.
    bool areaSearch = true;

    // How the number (line prefixes already cut) was written.
    void classify(const QString &v)
    {
        // Tests in the same order as normalizeTelephoneNumber(), international before national,
        // because "00" also begins with "0". For "+49404711" the access number becomes
        // "0049404711", since "+" itself is not a digit to dial.
        QString type;
        accessNumber = v;
        if (v.startsWith(QLatin1Char('+'))) {
            international = v.mid(1);
            accessNumber = r.internationalAccessCode + international;
            type = ZNTPhoneNumberTypeNormalized;
            viaCountryCode = true;
        } else if (hasPrefix(v, r.internationalAccessCode)) {
            international = v.mid(r.internationalAccessCode.size());
            type = ZNTPhoneNumberTypeInternational;
            viaCountryCode = true;
        } else if (hasPrefix(v, r.nationalAccessCode)) {
            rest = v.mid(r.nationalAccessCode.size());
            type = ZNTPhoneNumberTypeNational;
        } else if (r.dialingPlan != ClosedDialingPlan) {
            // Without any prefix the dialing plan decides. In a closed plan the number already
            // contains its area code, so the area search stays on; otherwise it is a subscriber
            // number in the own area.
            rest = v;
            type = ZNTPhoneNumberTypeLocal;
            areaSearch = false;
        } else {
            rest = v;
            type = ZNTPhoneNumberTypeClosedDialling;
        }
        // A number written without a calling code belongs to the own country.
        if (!viaCountryCode) {
            numberIso = r.isoCode;
            numberCountryCode = r.countryCode;
        }
        result.insert(ZNTTelephoneNumberingOriginalTypeKey, type);
    }

    // The calling code of a number written with one, as the longest code a record knows;
    // false when none does.
    bool findCountry()
    {
        // When a stray trunk prefix was removed, the access number made by classify() is out of
        // date and is built again. "+490404711" leaves "49404711" here and "0049404711" as access
        // number.
        const QString written = international;
        international = withoutStrayTrunkPrefix(written);
        if (international != written)
            accessNumber = r.internationalAccessCode + international;
        const CallingCode *callingCode = nullptr;
        numberCountryCode = findCallingCode(international, &callingCode).toString();
        if (numberCountryCode.isEmpty())
            return false;
        numberIso = callingCode->iso;
        // Entered already here because searchArea() adds nothing for a country without an area
        // table.
        result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey, QString(QLatin1Char('+') + international));
        rest = international.mid(numberCountryCode.size());
        // A number of the own country is dialled nationally even if it was written with the
        // calling code: "49404711" becomes "0404711".
        if (isOwnCountry())
            accessNumber = r.nationalAccessCode + rest;
        return true;
    }

    // Compares calling codes and not ISO codes, so countries that share a calling code count as
    // one for dialling.
    bool isOwnCountry() const { return numberCountryCode == r.countryCode; }

    // The number's country, and the number as dialled inside it (or from abroad).
    void recordCountry()
    {
        result.insert(ZNTTelephoneNumberingTwoLetterCountryCodeKey, numberIso);
        result.insert(ZNTTelephoneNumberingTelephoneCountryCodeKey, numberCountryCode);
        // The own trunk prefix comes from the snapshot, because a record given to setCountry()
        // need not be in the country table. For another ISO code the table is asked.
        const QString trunk
            = numberIso == r.isoCode ? r.nationalAccessCode : nationalAccessCodeForTwoLetterCountryCode(numberIso);
        result.insert(ZNTTelephoneNumberingNationalPhoneNumberKey, isOwnCountry() ? trunk + rest : accessNumber);
        result.insert(ZNTTelephoneNumberingAccessNumberKey, accessNumber);
    }

    // The area code as the longest known prefix of the rest; the subscriber number after it.
    // Without an area table for the country the record ends here.
    void searchArea()
    {
        const AreaData &areas = areaData();
        const auto table = areas.keyedTables.constFind(numberCountryCode);
        if (table == areas.keyedTables.cend())
            return;
        QString areaCode;
        // Longest first: for "404711" six digits are tried, then five, down to "40", which leaves
        // "4711" as subscriber number. If nothing matches, `areaCode` stays empty, the area
        // entries are missing and the whole rest counts as subscriber number.
        for (int n = qMin(MaximumAreaCodeDigits, int(rest.size())); n >= 1; --n) {
            const auto found = table->constFind(digitKey(QStringView(rest).left(n)));
            if (found != table->cend()) {
                areaCode = *found;
                result.insert(ZNTTelephoneNumberingAreaCodeKey, areaCode);
                result.insert(ZNTTelephoneNumberingAreaKey, areas.tables.value(numberCountryCode).value(areaCode));
                break;
            }
        }
        // Numbers written without a calling code get their canonical form here. The rest still
        // contains the area code, so the area argument is empty.
        result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey,
            normalizedTelephoneNumberWithCountryCode(numberCountryCode, QString(), rest));
        const QString subscriber = rest.mid(areaCode.size());
        result.insert(ZNTTelephoneNumberingSubscriberNumberKey, subscriber);
        if (isOwnCountry()) {
            // Replaces the access number from recordCountry() by the same rule as
            // prepareForDialing(): inside the own area, with the optional plan, the subscriber
            // number alone is enough. Foreign numbers keep the access number they have.
            const bool ownArea = areaCode == r.areaCode && r.dialingPlan == AreaCodeOptionalDialingPlan;
            result.insert(ZNTTelephoneNumberingAccessNumberKey,
                ownArea ? subscriber : r.nationalAccessCode + areaCode + subscriber);
        }
    }

    // A local number lies in the own area, when there is one.
    void completeLocal()
    {
        // With country 49, trunk prefix "0" and area 40, "4711" gets the national form "0404711"
        // and the canonical form "+49404711"; the access number stays "4711". If either own code
        // is missing, only the subscriber number is added.
        if (!r.areaCode.isEmpty() && !r.countryCode.isEmpty()) {
            result.insert(ZNTTelephoneNumberingNationalPhoneNumberKey, r.nationalAccessCode + r.areaCode + rest);
            result.insert(ZNTTelephoneNumberingNormalizedPhoneNumberKey,
                normalizedTelephoneNumberWithCountryCode(r.countryCode, r.areaCode, rest));
            result.insert(ZNTTelephoneNumberingAreaCodeKey, r.areaCode);
            const QString area = areaForCode(r.areaCode, r.countryCode);
            if (!area.isEmpty())
                result.insert(ZNTTelephoneNumberingAreaKey, area);
        }
        result.insert(ZNTTelephoneNumberingSubscriberNumberKey, rest);
    }
};

QVariantMap ZNTTelephoneNumbering::decomposeNumber(const QString &number) const
{
    // For "+49 40 4711", with own country 49, area 40 and the optional plan, the steps give
    // "+49404711", then calling code 49 with rest "404711", national form "0404711" and, if the
    // table for 49 lists 40, subscriber and access number "4711".
    const QString trimmedOriginal = vanityNumber(number);
    // Nothing dialable: no record rather than one made of the own codes alone.
    if (trimmedOriginal.isEmpty() || trimmedOriginal == ZNTTelephoneNumberingInternationalAccessCodeStandard)
        return QVariantMap();
    Decomposition steps(rules());
    steps.result.insert(ZNTTelephoneNumberingTrimmedOriginalKey, trimmedOriginal);
    steps.classify(removeLinePrefixes(trimmedOriginal, steps.r.linePrefixes).toString());
    if (steps.viaCountryCode && !steps.findCountry()) {
        // An unknown calling code: only the canonical form can be told.
        return { { ZNTTelephoneNumberingNormalizedPhoneNumberKey, QString(QLatin1Char('+') + steps.international) } };
    }
    // Has to run before the area steps: it enters national and access numbers that they may
    // replace with more exact ones.
    steps.recordCountry();
    if (steps.areaSearch)
        steps.searchArea();
    else
        steps.completeLocal();
    return steps.result;
}

// --- caller lookup, run by the ZNTCallerLookup ---
