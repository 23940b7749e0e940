#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Search filters for the company directory (LDAP string filters). Every value the user or a
// caller supplies goes through escapedValue(), so that no typed text can add a term, a wildcard
// or close a parenthesis: a filter always asks exactly the question its function names.
// Attribute names come from the settings and are checked, not escaped (an invalid one makes
// the filter empty, which the directory client treats as "nothing to ask").
namespace KVDirectoryFilter {

// The value's UTF-8 with '*', '(', ')', '\' and NUL written as \2a, \28, \29, \5c, \00.
QByteArray escapedValue(const QString &value);
// An attribute description: a name (letter, then letters, digits, '-') or a numeric OID,
// options (";lang-de") allowed.
bool isAttributeName(const QString &name);
// (|(a=n1)(a=n2)(b=n1)...) over every phone attribute and every number form; empty values
// and duplicates are left out. Empty when nothing is left to ask.
QByteArray numberFilter(const QStringList &phoneAttributes, const QStringList &numbers);
// Entries whose name or company, or a later word of them, begins with the typed text and that
// have a phone number: (&(|(name=typed*)(name=* typed*)(company=typed*)(company=* typed*))
// (|(phone1=*)(phone2=*)...)). Empty for blank text.
QByteArray prefixFilter(const QString &nameAttribute, const QString &companyAttribute,
    const QStringList &phoneAttributes, const QString &typed);

} // namespace KVDirectoryFilter
