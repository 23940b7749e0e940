/*
 * Builds the filter strings the directory is asked with. Both filter functions first reduce the
 * configured attribute names to valid, distinct ones, then pair them with escaped values and join
 * the resulting terms as alternatives. They return an empty array when no usable attribute or
 * value remains, so a caller has to test for that before searching.
 */
#include "KVDirectoryFilter.h"

#include <QRegularExpression>

namespace KVDirectoryFilter {

// Works byte by byte in one pass, so the backslashes it adds are not escaped again. Bytes of
// multi-byte UTF-8 characters match no case and pass unchanged. For example, "a(b)*" becomes
// "a\28b\29\2a".
QByteArray escapedValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '*':
            out += "\\2a";
            break;
        case '(':
            out += "\\28";
            break;
        case ')':
            out += "\\29";
            break;
        case '\\':
            out += "\\5c";
            break;
        case '\0':
            out += "\\00";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isAttributeName(const QString &name)
{
    // The pattern admits ASCII only, so the later toLatin1() of a checked name loses nothing.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[A-Za-z][A-Za-z0-9-]*|[0-9]+(?:\\.[0-9]+)*)(?:;[A-Za-z0-9-]+)*$"));
    return pattern.match(name).hasMatch();
}

namespace {
    QStringList validAttributes(const QStringList &names)
    {
        QStringList out;
        for (const QString &name : names) {
            const QString trimmed = name.trimmed();
            // LDAP attribute names ignore case, so "Mobile" after "mobile" would only repeat a
            // term.
            if (isAttributeName(trimmed) && !out.contains(trimmed, Qt::CaseInsensitive))
                out.append(trimmed);
        }
        return out;
    }

    // Needs at least one term; both callers rule out an empty list first. A single term is
    // returned bare, without the "(|" wrapper.
    QByteArray disjunction(const QList<QByteArray> &terms)
    {
        if (terms.size() == 1)
            return terms.first();
        QByteArray out = "(|";
        for (const QByteArray &term : terms)
            out += term;
        return out + ')';
    }
} // namespace

QByteArray numberFilter(const QStringList &phoneAttributes, const QStringList &numbers)
{
    QStringList values;
    for (const QString &number : numbers)
        if (!number.trimmed().isEmpty() && !values.contains(number.trimmed()))
            values.append(number.trimmed());
    QList<QByteArray> terms;
    for (const QString &attribute : validAttributes(phoneAttributes))
        for (const QString &value : qAsConst(values))
            terms.append('(' + attribute.toLatin1() + '=' + escapedValue(value) + ')');
    return terms.isEmpty() ? QByteArray() : disjunction(terms);
}

QByteArray prefixFilter(const QString &nameAttribute, const QString &companyAttribute,
    const QStringList &phoneAttributes, const QString &typed)
{
    const QString text = typed.trimmed();
    const QStringList names = validAttributes({ nameAttribute, companyAttribute });
    const QStringList phones = validAttributes(phoneAttributes);
    if (text.isEmpty() || names.isEmpty() || phones.isEmpty())
        return QByteArray();
    QList<QByteArray> nameTerms;
    for (const QString &attribute : names) {
        // The wildcard is added after escaping, so it stays a wildcard while a typed '*' is
        // matched literally.
        nameTerms.append('(' + attribute.toLatin1() + '=' + escapedValue(text) + "*)");
        // A later word of the name ("Muster" finds "Erika Mustermann"), as the local index does.
        nameTerms.append('(' + attribute.toLatin1() + "=* " + escapedValue(text) + "*)");
    }
    QList<QByteArray> phoneTerms;
    for (const QString &attribute : phones)
        phoneTerms.append('(' + attribute.toLatin1() + "=*)");
    return "(&" + disjunction(nameTerms) + disjunction(phoneTerms) + ')';
}

} // namespace KVDirectoryFilter
