/*
 * Builds the texts and maps shown for a caller from KContacts cards: a display name, and phone
 * numbers with their labels. The functions only read the card; the one state they share is a
 * mutex-guarded table of localized label texts, filled as phone types turn up. Names are joined
 * from the parts that are not empty, so a missing field leaves no stray space. A phone's label
 * comes as a fixed key derived from its type flags and as a translated text, both taken from the
 * same phone entry.
 */
#include "ZNTPerson.h"

#include "ZNTTelephoneNumbering.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>

namespace {

// The address book's own label texts are slow to build and few: keep them per type.
QString localizedTypeLabel(const KContacts::PhoneNumber &phone)
{
    static QMutex mutex;
    static QHash<int, QString> labels;
    // The key is the whole flag combination, so Work|Voice and Work|Fax get separate entries. A
    // text stays as first built for the life of the process.
    const int type = int(phone.type());
    QMutexLocker lock(&mutex);
    auto it = labels.find(type);
    if (it == labels.end())
        it = labels.insert(type, phone.typeLabel());
    // The returned copy is made before the lock is released, so a rehash by another thread cannot
    // invalidate the iterator first.
    return *it;
}

QString untitled() { return QCoreApplication::translate("ZNTPerson", "untitled"); }

void appendIf(QStringList &parts, const QString &part)
{
    if (!part.isEmpty())
        parts.append(part);
}

} // namespace

namespace ZNTPerson {

bool firstNameFirst(const KContacts::Addressee &)
{
    // Family name first is the custom of these languages; cards do not record an order.
    switch (QLocale().language()) {
    // QLocale() is the application's default locale, the system's unless setDefault() changed it.
    // The card is not consulted.
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
    case QLocale::Hungarian:
    case QLocale::Vietnamese:
        return false;
    default:
        return true;
    }
}

bool showAsCompany(const KContacts::Addressee &person)
{
    if (person.kind().compare(QLatin1String("org"), Qt::CaseInsensitive) == 0)
        return true;
    const QStringList customs = person.customs();
    for (const QString &custom : customs) {
        const int colon = custom.indexOf(QLatin1Char(':'));
        // In "X-ABShowAs:COMPANY" the colon is at 10, leaving "X-ABShowAs" and "COMPANY" to
        // compare. A missing colon (-1) or an empty name (0) is passed over, and whatever stands
        // before "ABShowAs" is accepted.
        if (colon > 0 && custom.leftRef(colon).endsWith(QLatin1String("ABShowAs"), Qt::CaseInsensitive)
            && custom.midRef(colon + 1).compare(QLatin1String("COMPANY"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The prefix goes last here, unlike in displayName: "Ada", "Lang" and "Dr." give "Ada Lang Dr.".
QString fullNameStartingFirst(const KContacts::Addressee &person)
{
    QStringList parts;
    appendIf(parts, person.givenName());
    appendIf(parts, person.additionalName());
    appendIf(parts, person.familyName());
    appendIf(parts, person.suffix());
    appendIf(parts, person.prefix());
    return parts.isEmpty() ? untitled() : parts.join(QLatin1Char(' '));
}

QString displayName(const KContacts::Addressee &person)
{
    const bool company = showAsCompany(person);
    const QString organisation = person.organization();
    // The card's own formatted name plays the composite name.
    QString name = person.formattedName();
    if (!name.isEmpty()) {
        QStringList own;
        appendIf(own, person.givenName());
        appendIf(own, person.additionalName());
        appendIf(own, person.familyName());
        const QString full = own.join(QLatin1Char(' '));
        // A company card "Acme" with a contact becomes "Acme: Ada Lang"; a person's card becomes
        // "Ada Lang, Acme". The comparisons with the name keep the same text from appearing twice.
        if (company && !full.isEmpty() && full != name)
            name += QStringLiteral(": ") + full;
        else if (!company && !organisation.isEmpty() && organisation != name)
            name += QStringLiteral(", ") + organisation;
        return name;
    }

    QStringList parts;
    appendIf(parts, person.prefix());
    if (firstNameFirst(person)) {
        appendIf(parts, person.givenName());
        appendIf(parts, person.additionalName());
        appendIf(parts, person.familyName());
    } else {
        appendIf(parts, person.familyName());
        appendIf(parts, person.givenName());
        appendIf(parts, person.additionalName());
    }
    appendIf(parts, person.suffix());
    // Without a formatted name the result is "Acme: Dr. Ada Lang" for a company and "Dr. Ada Lang
    // (Acme)" for a person. An organisation that stands alone gets neither colon nor brackets.
    if (!organisation.isEmpty()) {
        if (company)
            parts.prepend(parts.isEmpty() ? organisation : organisation + QLatin1Char(':'));
        else
            parts.append(parts.isEmpty() ? organisation : QLatin1Char('(') + organisation + QLatin1Char(')'));
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    const auto impps = person.imppList();
    if (!impps.isEmpty())
        return impps.first().address().toString();
    return untitled();
}

QString phoneLabel(const KContacts::PhoneNumber &phone)
{
    // The type is a set of flags, so the order of the tests decides: Work|Fax is "fax", Work|Cell
    // is "mobile" and Work|Voice is "work".
    const auto type = phone.type();
    if (type & KContacts::PhoneNumber::Fax)
        return QStringLiteral("fax");
    if (type & KContacts::PhoneNumber::Cell)
        return QStringLiteral("mobile");
    if (type & KContacts::PhoneNumber::Pager)
        return QStringLiteral("pager");
    if (type & KContacts::PhoneNumber::Work)
        return QStringLiteral("work");
    if (type & KContacts::PhoneNumber::Home)
        return QStringLiteral("home");
    if (type & KContacts::PhoneNumber::Voice)
        return QStringLiteral("main");
    return QStringLiteral("other");
}

QVariantList phoneNumbers(const KContacts::Addressee &person)
{
    QVariantList result;
    const auto phones = person.phoneNumbers();
    bool primarySeen = false;
    for (const auto &phone : phones) {
        QVariantMap entry;
        const QString localized = localizedTypeLabel(phone);
        entry.insert(QStringLiteral("value"), phone.number());
        entry.insert(QStringLiteral("label"), phoneLabel(phone));
        entry.insert(QStringLiteral("localizedLabel"), localized);
        // The two-argument arg() substitutes both texts in one pass, so a "%2" inside a label is
        // left alone.
        entry.insert(QStringLiteral("displayString"), QStringLiteral("%1: %2").arg(localized, phone.number()));
        // A card may mark several numbers as preferred; the first one wins, and the others lack
        // the key instead of holding false.
        if (phone.isPreferred() && !primarySeen) {
            entry.insert(QStringLiteral("primaryValue"), true);
            primarySeen = true;
        }
        result.append(entry);
    }
    return result;
}

QString phoneLabelForNumber(const KContacts::Addressee &person, const QString &number,
    const ZNTTelephoneNumbering &numbering, QString *localizedLabel)
{
    if (number.isEmpty())
        return QString();
    const QString wanted = numbering.normalizeTelephoneNumber(number);
    const auto phones = person.phoneNumbers();
    for (const auto &phone : phones) {
        // Both sides go through the same normalization, so differences in spelling that it removes
        // do not prevent a match. localizedLabel is written only on a match and otherwise keeps
        // the caller's value.
        if (numbering.normalizeTelephoneNumber(phone.number()) == wanted) {
            if (localizedLabel)
                *localizedLabel = localizedTypeLabel(phone);
            return phoneLabel(phone);
        }
    }
    return QString();
}

} // namespace ZNTPerson
