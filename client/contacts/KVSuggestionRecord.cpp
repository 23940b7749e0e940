/*
 * Turns an address book person into the map behind a suggestion row, and collects and sorts such
 * maps for a typed text. A scan takes the matching persons from the address manager, skips
 * repeated uids, builds a record for each and sorts them. A record starts from an unstyled base,
 * whose title and organisation are then replaced by versions with the typed text in bold. Sorting
 * reads the plain lean title, since those two hold HTML.
 */
#include "KVSuggestionRecord.h"

#include "KVAddressManager.h"
#include "ZNTPerson.h"

#include <QCollator>
#include <QImage>
#include <QSet>

#include <algorithm>

namespace KVSuggestion {

QString leanTitle(const KContacts::Addressee &person)
{
    const QString organisation = person.organization();
    if (ZNTPerson::showAsCompany(person))
        return organisation;
    const QString name = ZNTPerson::fullNameStartingFirst(person);
    return organisation.isEmpty() ? name : name + QStringLiteral(", ") + organisation;
}

QString rowTitle(const KContacts::Addressee &person)
{
    const QString organisation = person.organization();
    if (ZNTPerson::showAsCompany(person))
        return organisation;
    const QString name = ZNTPerson::fullNameStartingFirst(person);
    // A person without a name gets the organisation as title; rowOrganisation() then returns an
    // empty string, so the row does not show it twice.
    return name.isEmpty() ? organisation : name;
}

QString rowOrganisation(const KContacts::Addressee &person)
{
    if (ZNTPerson::showAsCompany(person) || ZNTPerson::fullNameStartingFirst(person).isEmpty())
        return QString();
    return person.organization();
}

QString styledText(const QString &text, const QString &typed)
{
    const int at = typed.isEmpty() ? -1 : text.indexOf(typed);
    if (at < 0)
        return text.toHtmlEscaped();
    // The search ran on the raw text and each piece is escaped on its own, so typing amp cannot
    // match inside an escaped ampersand. For North Hall and Ha, at is 6: North with its space, Ha
    // in bold, then ll.
    return text.left(at).toHtmlEscaped() + QStringLiteral("<b>") + text.mid(at, typed.size()).toHtmlEscaped()
        + QStringLiteral("</b>") + text.mid(at + typed.size()).toHtmlEscaped();
}

QString foldedForPrefix(const QString &text)
{
    // Decomposition splits a precomposed É into E and a combining accent; the loop drops the
    // accent and case folding gives e. Lengths can change, so positions in the result do not fit
    // the original text.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            result.append(c);
    return result.toCaseFolded();
}

QPair<QString, QString> phoneImagesForLabel(const QString &label)
{
    static const QHash<QString, QPair<QString, QString>> images {
        { QStringLiteral("mobile"), { QStringLiteral("mobile"), QStringLiteral("mobile_over") } },
        { QStringLiteral("home"), { QStringLiteral("home"), QStringLiteral("home_over") } },
        { QStringLiteral("work"), { QStringLiteral("buero"), QStringLiteral("buero_over") } },
        { QStringLiteral("fax"), { QStringLiteral("fax"), QStringLiteral("fax_over") } },
        { QStringLiteral("main"), { QStringLiteral("intern"), QStringLiteral("intern_over") } },
    };
    // Labels are compared exactly, so one in another case or a custom one gets the general phone
    // image.
    return images.value(label, { QStringLiteral("Icon-tel-other"), QStringLiteral("Icon-tel-other_over") });
}

QVariantMap baseRecord(const KContacts::Addressee &person)
{
    QVariantMap record;
    const QString lean = leanTitle(person);
    record.insert(kSuggestionLeanTitle, lean);
    record.insert(kSuggestionTitle, rowTitle(person).toHtmlEscaped());
    record.insert(kSuggestionOrganisation, rowOrganisation(person).toHtmlEscaped());
    const KContacts::Picture photo = person.photo();
    if (photo.isIntern() && !photo.data().isNull())
        record.insert(kSuggestionImage, photo.data());
    else
        record.insert(kSuggestionImage, kUnknownImage);
    const auto phones = person.phoneNumbers();
    // Without a phone number both number keys stay out of the record; with exactly one, only the
    // single number is set, as the array needs at least two.
    if (!phones.isEmpty())
        record.insert(kSuggestionNumber, phones.first().number());
    if (phones.size() > 1) {
        QVariantList numbers;
        for (const auto &phone : phones) {
            const auto images = phoneImagesForLabel(ZNTPerson::phoneLabel(phone));
            numbers.append(QVariantMap {
                { kSuggestionNumber, phone.number() },
                { kSuggestionHighlighted, false },
                { kSuggestionPhoneImage, images.first },
                { kSuggestionPhoneImageH, images.second },
            });
        }
        record.insert(kSuggestionNumbers, numbers);
    }
    return record;
}

QVariantMap suggestionRecord(const KContacts::Addressee &person, const QString &typed)
{
    QVariantMap record = baseRecord(person);
    record.insert(kSuggestionTitle, styledText(rowTitle(person), typed));
    record.insert(kSuggestionOrganisation, styledText(rowOrganisation(person), typed));
    return record;
}

void sortSuggestions(QList<QVariantMap> &records, const QString &typed)
{
    QCollator collator;
    const QString prefix = foldedForPrefix(typed);
    // The prefix test and collation key are worked out once per record, because sorting compares a
    // record many times.
    struct Keyed {
        bool prefixMatch;
        QCollatorSortKey key;
        QVariantMap record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(records.size()));
    for (const QVariantMap &r : qAsConst(records)) {
        const QString lean = r.value(kSuggestionLeanTitle).toString();
        keyed.push_back({ foldedForPrefix(lean).startsWith(prefix), collator.sortKey(lean), r });
    }
    // Prefix matches come first, each group in collation order: for typed ha, Hall precedes Alpha.
    // Stable sorting keeps records that compare equal in the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.prefixMatch != b.prefixMatch)
            return a.prefixMatch;
        return a.key.compare(b.key) < 0;
    });
    records.clear();
    for (const Keyed &k : keyed)
        records.append(k.record);
}

QList<QVariantMap> suggestionsByScan(const KVAddressManager &addressManager, const QString &typed)
{
    QList<QVariantMap> records;
    const auto persons = addressManager.recordsForString(typed);
    // The address books list a person once per name that matches; the list proposes it once.
    QSet<QString> proposed;
    for (const auto &person : persons) {
        // An empty uid identifies nobody, so persons without one are all kept.
        if (!person.uid().isEmpty() && proposed.contains(person.uid()))
            continue;
        proposed.insert(person.uid());
        records.append(suggestionRecord(person, typed));
    }
    sortSuggestions(records, typed);
    return records;
}

} // namespace KVSuggestion
