#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <KContacts/Addressee>

class KVAddressManager;

// The records the call window offers while the user types: one per matching person, shown by
// the quick-dial list. Keys are the system's; "title" and "organisation" are rich text (HTML,
// escaped) with the first case-sensitive occurrence of the typed text in bold. "image" is the
// person's picture (QImage) or the image name "unknown"; the phone images are image names the
// list resolves from its resources.
namespace KVSuggestion {

inline const QString kSuggestionLeanTitle = QStringLiteral("leanTitle");
inline const QString kSuggestionTitle = QStringLiteral("title");
inline const QString kSuggestionOrganisation = QStringLiteral("organisation");
inline const QString kSuggestionImage = QStringLiteral("image");
inline const QString kSuggestionNumber = QStringLiteral("number");
inline const QString kSuggestionNumbers = QStringLiteral("numbers");
inline const QString kSuggestionHighlighted = QStringLiteral("highlighted");
inline const QString kSuggestionPhoneImage = QStringLiteral("phoneImage");
inline const QString kSuggestionPhoneImageH = QStringLiteral("phoneImageH");
inline const QString kUnknownImage = QStringLiteral("unknown");

// Full name first name first, then ", " and the organisation; a company: the organisation.
QString leanTitle(const KContacts::Addressee &person);
// The list row's two lines: "title" is the name (a company: the organisation), "organisation"
// the line below it, empty where the title already is the organisation.
QString rowTitle(const KContacts::Addressee &person);
QString rowOrganisation(const KContacts::Addressee &person);
// The text as escaped HTML with the first occurrence of typed (case-sensitive) in bold.
QString styledText(const QString &text, const QString &typed);
// Case and diacritics removed: what "begins with, ignoring case and diacritics" compares.
QString foldedForPrefix(const QString &text);
// "phoneImage" and "phoneImageH" for an address-book label key ("mobile", "work", ...).
QPair<QString, QString> phoneImagesForLabel(const QString &label);

// The record for a person; typed only styles "title" and "organisation".
QVariantMap suggestionRecord(const KContacts::Addressee &person, const QString &typed);
// The record without the typed-text styling (title and organisation plain, escaped).
QVariantMap baseRecord(const KContacts::Addressee &person);
// Sorted by "leanTitle" (the user's collation); those beginning with typed come first.
void sortSuggestions(QList<QVariantMap> &records, const QString &typed);
// The records for typed text from recordsForString(), built and sorted anew on every call;
// the reference the suggestion index answers like.
QList<QVariantMap> suggestionsByScan(const KVAddressManager &addressManager, const QString &typed);

} // namespace KVSuggestion
