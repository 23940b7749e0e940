#include "ZNTString.h"

#include "SOASLLogger.h"
#include "ZNTPropertyList.h"

#include <QFileInfo>
#include <QHash>
#include <QTextCodec>

#include <limits>

namespace {

const QString &ellipsis()
{
    static const QString e(QChar(0x2026));
    return e;
}

// The entity table is compiled into the library and never changes, so it is read once.
const QHash<QString, QString> &entityTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        QString error;
        const QVariantMap map
            = ZNTPropertyList::fromFile(QStringLiteral(":/ZNTAppKitAdditions/HTMLEntities.plist"), &error).toMap();
        if (map.isEmpty())
            SOASLLogger::shared()->critical("HTML entity table cannot be read: %@", error);
        Q_ASSERT_X(!map.isEmpty(), "entityTable", "HTML entity table missing from the library");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            t.insert(it.key(), it.value().toString());
        return t;
    }();
    return table;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Scans an optionally signed decimal integer at `pos` after white space; saturates like a
// C scanner. Answers false (and leaves `pos`) when no digit follows.
bool scanInt(const QString &s, int *pos, qint64 *value)
{
    int i = *pos;
    while (i < s.size() && isBlank(s.at(i)))
        ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size() || !isDigit(s.at(i)))
        return false;
    qint64 v = 0;
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    while (i < s.size() && isDigit(s.at(i))) {
        v = qMin(limit, v * 10 + (s.at(i).unicode() - '0'));
        ++i;
    }
    *value = negative ? -v : v;
    *pos = i;
    return true;
}

int intValue(const QString &s)
{
    int pos = 0;
    qint64 v = 0;
    return scanInt(s, &pos, &v) ? int(v) : 0;
}

quint32 scanHex(const QString &s)
{
    int i = 0;
    while (i < s.size() && isBlank(s.at(i)))
        ++i;
    if (i + 2 < s.size() && s.at(i) == QLatin1Char('0')
        && (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X')) && hexDigit(s.at(i + 2)) >= 0)
        i += 2;
    quint64 v = 0;
    for (; i < s.size() && hexDigit(s.at(i)) >= 0; ++i)
        v = qMin<quint64>(std::numeric_limits<quint32>::max(), v * 16 + quint64(hexDigit(s.at(i))));
    return quint32(v);
}

} // namespace

namespace ZNTString {

QString stringByReplacingHTMLEntities(const QString &s)
{
    const QHash<QString, QString> &entities = entityTable();
    QString result;
    result.reserve(s.size());
    const int length = s.size();
    int semicolon = -1; // next ";" at or after the position, cached across ampersands
    auto nextSemicolon = [&](int from) {
        if (semicolon != length && semicolon < from) {
            semicolon = s.indexOf(QLatin1Char(';'), from);
            if (semicolon < 0)
                semicolon = length;
        }
        return semicolon < length ? semicolon : -1;
    };
    int pos = 0;
    while (pos < length) {
        const QChar c = s.at(pos);
        if (c == QLatin1Char('&')) {
            if (pos + 3 < length && s.at(pos + 1) == QLatin1Char('#')
                && (s.at(pos + 2) == QLatin1Char('x') || s.at(pos + 2) == QLatin1Char('X'))) {
                const int end = nextSemicolon(pos);
                if (end >= 0) {
                    result.append(QChar(ushort(scanHex(s.mid(pos + 3, end - pos - 3)) & 0xffff)));
                    pos = end + 1;
                    continue;
                }
            } else if (pos + 2 < length && s.at(pos + 1) == QLatin1Char('#')) {
                const int end = nextSemicolon(pos);
                if (end >= 0) {
                    result.append(QChar(ushort(quint32(intValue(s.mid(pos + 2, end - pos - 2))) & 0xffff)));
                    pos = end + 1;
                    continue;
                }
            } else if (pos + 2 < length) {
                const int end = nextSemicolon(pos);
                if (end >= 0) {
                    const auto it = entities.constFind(s.mid(pos + 1, end - pos - 1));
                    if (it != entities.constEnd()) {
                        result.append(it.value());
                        pos = end + 1;
                        continue;
                    }
                }
            }
        }
        result.append(c);
        ++pos;
    }
    return result;
}

QString stringByUnescaping(const QString &s)
{
    QString result;
    result.reserve(s.size());
    const int length = s.size();
    int pos = 0;
    while (pos < length) {
        const QChar c = s.at(pos);
        if (c != QLatin1Char('\\') || pos + 1 >= length) {
            result.append(c);
            ++pos;
            continue;
        }
        const QChar next = s.at(pos + 1);
        switch (next.unicode()) {
        case '\\':
            result.append(QLatin1Char('\\'));
            break;
        case 't':
            result.append(QLatin1Char('\t'));
            break;
        case 'r':
            result.append(QLatin1Char('\r'));
            break;
        case 'n':
            result.append(QLatin1Char('\n'));
            break;
        case '"':
            result.append(QLatin1Char('"'));
            break;
        case ' ':
            result.append(QLatin1Char(' '));
            break;
        default:
            if (isDigit(next) && pos + 3 < length) {
                result.append(QChar(ushort(intValue(s.mid(pos + 1, 3)))));
                pos += 4;
                continue;
            }
            result.append(c);
            result.append(next);
            break;
        }
        pos += 2;
    }
    return result;
}

QString stringByEscaping(const QString &s, const QString &characters)
{
    QString result;
    result.reserve(s.size() + s.size() / 8);
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || characters.contains(c))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

QStringList componentsSeparatedByString(const QString &s, const QString &separator, const QString &quote)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString doubledQuote = quote + quote;
    int pos = 0;
    while (pos < s.size()) {
        if (!quote.isEmpty() && s.midRef(pos).startsWith(doubledQuote)) {
            field.append(quote);
            pos += doubledQuote.size();
        } else if (!quote.isEmpty() && s.midRef(pos).startsWith(quote)) {
            quoted = !quoted;
            pos += quote.size();
        } else if (!quoted && !separator.isEmpty() && s.midRef(pos).startsWith(separator)) {
            fields.append(field);
            field.clear();
            pos += separator.size();
        } else {
            field.append(s.at(pos));
            ++pos;
        }
    }
    fields.append(field);
    return fields;
}

float versionNumberValue(const QString &s)
{
    double value = 0;
    double scale = 1;
    for (const QString &part : s.split(QLatin1Char('.'))) {
        value += intValue(part) * scale;
        scale /= 100;
    }
    return float(value);
}

int duplicationNumberForOriginalString(const QString &s, QString *baseText)
{
    QString base = s;
    qint64 number = 0;
    int pos = 0;
    for (;;) {
        const int space = s.indexOf(QLatin1Char(' '), pos);
        if (space < 0)
            break;
        base = s.left(space);
        pos = space + 1;
        qint64 value = 0;
        number = scanInt(s, &pos, &value) ? value : 0;
        if (number < 0) {
            number = 0;
            base = s;
        }
    }
    if (baseText)
        *baseText = base;
    return int(number);
}

QString stringUniqueForArray(const QString &s, const QStringList &array)
{
    QString base;
    qint64 number = duplicationNumberForOriginalString(s, &base);
    QString candidate = s;
    while (array.contains(candidate))
        candidate = QStringLiteral("%1 %2").arg(base).arg(++number);
    return candidate;
}

QString uniquePath(const QString &path)
{
    auto exists = [](const QString &p) {
        const QFileInfo info(p);
        return info.exists() || info.isSymLink();
    };
    if (path.isEmpty() || !exists(path))
        return path;
    // The extension is what follows the last "." of the last component, unless that "."
    // starts the name (".profile" has none).
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > slash + 1 && dot < path.size() - 1;
    const QString stem = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot) : QString();
    for (qint64 n = 1; n < std::numeric_limits<int>::max(); ++n) {
        const QString candidate = QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(extension);
        if (!exists(candidate))
            return candidate;
    }
    return QString();
}

QString stringByAbbreviatingWithEllipsis(const QString &s, const WidthFunction &width, float maximumWidth)
{
    if (!width || width(s) <= maximumWidth)
        return s;
    QString first = s.left(s.size() / 2);
    QString second = s.mid(s.size() / 2);
    // Characters are removed whole: a surrogate pair goes as one.
    auto dropLast = [](QString &part) {
        if (part.isEmpty())
            return;
        const int n = part.size() >= 2 && part.at(part.size() - 1).isLowSurrogate()
                && part.at(part.size() - 2).isHighSurrogate()
            ? 2
            : 1;
        part.chop(n);
    };
    auto dropFirst = [](QString &part) {
        if (part.isEmpty())
            return;
        const int n = part.size() >= 2 && part.at(0).isHighSurrogate() && part.at(1).isLowSurrogate() ? 2 : 1;
        part.remove(0, n);
    };
    // A pair split by the halving is kept together in the second part.
    if (!first.isEmpty() && first.at(first.size() - 1).isHighSurrogate()) {
        second.prepend(first.at(first.size() - 1));
        first.chop(1);
    }
    while (!first.isEmpty() || !second.isEmpty()) {
        dropLast(first);
        dropFirst(second);
        const QString joined = first + ellipsis() + second;
        if (width(joined) <= maximumWidth)
            return joined;
    }
    return QString(QLatin1String(""));
}

QStringList lineArray(const QString &s)
{
    QStringList lines;
    int start = 0;
    int pos = 0;
    while (pos < s.size()) {
        const ushort c = s.at(pos).unicode();
        if (c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            lines.append(s.mid(start, pos - start));
            pos += (c == '\r' && pos + 1 < s.size() && s.at(pos + 1) == QLatin1Char('\n')) ? 2 : 1;
            start = pos;
        } else {
            ++pos;
        }
    }
    if (start < s.size())
        lines.append(s.mid(start));
    return lines;
}

QString messageBodyAsString(const QString &s)
{
    const QStringList lines = s.split(QStringLiteral("\r\n"));
    const int separator = lines.indexOf(QString(QLatin1String("")));
    if (separator < 0)
        return QString(QLatin1String(""));
    QString body;
    for (int i = separator + 1; i < lines.size(); ++i)
        body += lines.at(i) + QStringLiteral("\r\n");
    return body.trimmed();
}

QVariantMap propertyListFromMessageHeaderFormat(const QString &s)
{
    QVariantMap headers;
    QString lastKey;
    for (const QString &line : s.split(QStringLiteral("\r\n"))) {
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0 && colon < line.size() - 1) {
            lastKey = line.left(colon);
            QString value = line.mid(colon + 1);
            int b = 0, e = value.size();
            while (b < e && (value.at(b) == QLatin1Char(' ') || value.at(b) == QLatin1Char('\t')))
                ++b;
            while (e > b && (value.at(e - 1) == QLatin1Char(' ') || value.at(e - 1) == QLatin1Char('\t')))
                --e;
            headers.insert(lastKey, value.mid(b, e - b));
        } else if (headers.contains(lastKey)) {
            headers.insert(lastKey, headers.value(lastKey).toString() + QStringLiteral("\r\n") + line);
        }
    }
    return headers;
}

QString stringByStandardizingNewlines(const QString &s)
{
    QString result = s;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString stringByReplacingPathSeparators(const QString &s)
{
    QString result = s;
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QLatin1Char(':'), QLatin1Char('.'));
    return result;
}

bool containsString(const QString &s, const QString &other) { return !other.isEmpty() && s.contains(other); }

QString matchingPrefix(const QString &s, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes) {
        if (!prefix.isEmpty() && s.startsWith(prefix))
            return prefix;
    }
    return QString();
}

quint32 hexIntValue(const QString &s) { return scanHex(s); }

int robustIntValue(const QString &s)
{
    int b = 0, e = s.size();
    while (b < e && !isDigit(s.at(b)))
        ++b;
    while (e > b && !isDigit(s.at(e - 1)))
        --e;
    return intValue(s.mid(b, e - b));
}

QString stringByAddingPercentEscapesUsingEncoding(
    const QString &s, QTextCodec *codec, const QString &leaveUnescaped, const QString &toBeEscaped)
{
    static const QByteArray legal = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                      "-._~:/?#[]@!$&'()*+,;=%");
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    QString result;
    result.reserve(s.size());
    const QByteArray hex = QByteArrayLiteral("0123456789ABCDEF");
    for (int i = 0; i < s.size(); ++i) {
        // A surrogate pair is one character.
        const int n = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString ch = s.mid(i, n);
        i += n - 1;
        const bool isLegal = n == 1 && ch.at(0).unicode() < 128 && legal.contains(char(ch.at(0).unicode()));
        const bool escape = toBeEscaped.contains(ch) || (!isLegal && !leaveUnescaped.contains(ch));
        if (!escape) {
            result.append(ch);
            continue;
        }
        for (const char byte : codec->fromUnicode(ch)) {
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(hex.at((uchar(byte) >> 4) & 0xf)));
            result.append(QLatin1Char(hex.at(uchar(byte) & 0xf)));
        }
    }
    return result;
}

QString stringWithPString(const QByteArray &pString, QTextCodec *codec)
{
    if (pString.isEmpty())
        return QString(QLatin1String(""));
    if (!codec)
        codec = applicationTextEncoding();
    const int length = qMin(int(uchar(pString.at(0))), pString.size() - 1);
    return codec->toUnicode(pString.constData() + 1, length);
}

bool getPString(const QString &s, QByteArray *pString, QTextCodec *codec)
{
    if (!codec)
        codec = applicationTextEncoding();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QByteArray bytes = codec->fromUnicode(s.constData(), s.size(), &state);
    if (state.invalidChars > 0)
        return false;
    // Cut at a character boundary: shorten the text until its encoding fits.
    int characters = s.size();
    while (bytes.size() > 255 && characters > 0) {
        characters
            -= (characters >= 2 && s.at(characters - 1).isLowSurrogate() && s.at(characters - 2).isHighSurrogate()) ? 2
                                                                                                                    : 1;
        QTextCodec::ConverterState partial(QTextCodec::IgnoreHeader);
        bytes = codec->fromUnicode(s.constData(), characters, &partial);
    }
    if (pString) {
        *pString = bytes;
        pString->prepend(char(uchar(bytes.size())));
    }
    return true;
}

quint32 fourCharCodeValue(const QString &s)
{
    if (s.size() != 4)
        return 0;
    quint32 code = 0;
    for (const QChar c : s) {
        if (c.unicode() > 0xff)
            return 0;
        code = (code << 8) | c.unicode();
    }
    return code;
}

QString stringWithFourCharCode(quint32 code)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.append(QChar(ushort((code >> shift) & 0xff)));
    return s;
}

QTextCodec *stringEncodingFromEncodingName(const QString &name)
{
    QTextCodec *codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name.trimmed().toLatin1());
    return codec ? codec : QTextCodec::codecForName("ISO-8859-1");
}

QTextCodec *applicationTextEncoding() { return QTextCodec::codecForLocale(); }

} // namespace ZNTString
