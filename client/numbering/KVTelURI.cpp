/*
 * Turns tel: and callto: links into the number to dial. phoneNumberFromURL() picks the parser by
 * scheme; each parser checks scheme and length before it decodes anything, and reports a refusal
 * as a null string. The two differ in order: tel: splits off its parameters and then decodes each
 * piece, callto: decodes the whole text and then splits it. Only a tel: link can set the immediate
 * flag, and a refused link leaves it false.
 */
#include "KVTelURI.h"

#include "SOASLLogger.h"

#include <QStringList>
#include <QTextCodec>

namespace {

const QString kTelScheme = QStringLiteral("tel:");
const QString kCalltoScheme = QStringLiteral("callto:");
const QString kSlashes = QStringLiteral("//");

// The value 0 to 15 of an ASCII hex digit in either case, -1 for any other character.
int hexValue(QChar c)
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

// Debug lines carry outside text: a bounded excerpt keeps a hostile link from flooding the log.
QString forLog(const QString &text)
{
    constexpr int kLoggedLength = 200;
    // A text of 250 characters is logged as its first 200 and three dots.
    return text.size() > kLoggedLength ? text.left(kLoggedLength) + QStringLiteral("...") : text;
}

// Appends the collected bytes as UTF-8 and empties them; false for invalid or cut-off UTF-8.
bool flushUtf8(QByteArray &bytes, QString &out)
{
    // Nothing collected counts as success, so the decoder can call this before each plain
    // character.
    if (bytes.isEmpty())
        return true;
    QTextCodec::ConverterState state;
    out += QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    bytes.clear();
    // remainingChars is not zero when the bytes end inside a character: C3 A9 decodes to one
    // letter, C3 alone is refused.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool tooLong(const QString &uri)
{
    if (uri.size() <= KVTelURI::MaximumURLLength)
        return false;
    SOASLLogger::shared()->debug("url refused: %d characters", uri.size());
    return true;
}

// The part after the scheme and an optional "//".
QString afterScheme(const QString &uri, const QString &scheme)
{
    QString rest = uri.mid(scheme.size());
    if (rest.startsWith(kSlashes))
        rest.remove(0, kSlashes.size());
    return rest;
}

} // namespace

namespace KVTelURI {

// Strict decoding: one bad escape, broken UTF-8 or forbidden character refuses the whole text. An
// empty text is valid and gives an empty result, so callers must test ok, which may not be null,
// and not the string.
QString percentDecoded(const QString &text, bool *ok)
{
    *ok = false;
    // Escaped bytes are collected and decoded together: one character may take several.
    QByteArray bytes;
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            // A plain character ends a run of escapes; flushing first keeps the order and catches
            // a sequence cut off by it.
            if (!flushUtf8(bytes, result))
                return QString();
            result += c;
            continue;
        }
        // Two digits must follow: "%4" at the end of the text is refused, "%41" gives 4 * 16 + 1 =
        // 65, the letter A.
        if (i + 2 >= text.size())
            return QString();
        const int high = hexValue(text.at(i + 1)), low = hexValue(text.at(i + 2));
        if (high < 0 || low < 0)
            return QString();
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    if (!flushUtf8(bytes, result))
        return QString();
    // Checked after decoding, so that an escaped line feed (%0A) is refused like a literal one.
    for (const QChar c : qAsConst(result))
        if (c.category() == QChar::Other_Control || c.isNonCharacter())
            return QString();
    *ok = true;
    return result;
}

QString phoneNumberFromTelURI(const QString &uri, bool *immediate)
{
    bool unused = false;
    // The caller may pass null; the reference then points to a local, and the code below can write
    // the flag without asking.
    bool &isImmediate = immediate ? *immediate : unused;
    isImmediate = false;
    if (!uri.startsWith(kTelScheme, Qt::CaseInsensitive)) {
        SOASLLogger::shared()->error("bogus url string %@", forLog(uri));
        return QString();
    }
    if (tooLong(uri))
        return QString();
    // Split before decoding, so that an escaped semicolon (%3B) stays part of its piece. The list
    // has at least one element, even for an empty rest.
    const QStringList parts = afterScheme(uri, kTelScheme).split(QLatin1Char(';'));
    bool ok = false;
    QString number = percentDecoded(parts.first(), &ok);
    if (!ok) {
        SOASLLogger::shared()->debug("tel URL: invalid: %@", forLog(uri));
        return QString();
    }
    for (int i = 1; i < parts.size(); ++i) {
        const QString parameter = percentDecoded(parts.at(i), &ok);
        if (!ok) {
            SOASLLogger::shared()->debug("tel URL: invalid: %@", forLog(uri));
            // An earlier x-immediate may already have set the flag, and a refused link must not
            // ask for immediate dialling.
            isImmediate = false;
            return QString();
        }
        const QStringList nameValue = parameter.split(QLatin1Char('='));
        if (nameValue.isEmpty() || nameValue.size() > 2)
            SOASLLogger::shared()->debug("tel URL: invalid parameter ignored: %@", forLog(parameter));
        const QString name = nameValue.value(0);
        const QString value = nameValue.size() == 2 ? nameValue.at(1) : QString();
        // Makes a local number global: 1234 with the context +49-30 becomes +49-30-1234. A number
        // that already starts with '+' stays unchanged, which also holds for a second context. A
        // context without '+' refuses the link.
        if (name == QLatin1String("phone-context")) {
            if (number.startsWith(QLatin1Char('+'))) {
                SOASLLogger::shared()->debug("tel URL: invalid: %@", forLog(uri));
            } else if (value.startsWith(QLatin1Char('+'))) {
                number = value + QLatin1Char('-') + number;
            } else {
                SOASLLogger::shared()->debug("tel URL: domain name context not supported: %@", forLog(uri));
                isImmediate = false;
                return QString();
            }
        } else if (name == QLatin1String("ext")) {
            SOASLLogger::shared()->debug("tel URL: extension ignored: %@", forLog(parameter));
        } else if (name == QLatin1String("isub")) {
            SOASLLogger::shared()->debug("tel URL: ISDN subaddress ignored: %@", forLog(parameter));
        } else if (name == QLatin1String("x-immediate")) {
            // The parameter's presence is enough; its value is not read.
            isImmediate = true;
        } else {
            SOASLLogger::shared()->debug("tel URL: unknown parameter ignored: %@", forLog(parameter));
        }
    }
    SOASLLogger::shared()->debug("number from tel URI: %@", number);
    return number;
}

QString phoneNumberFromCalltoURI(const QString &uri)
{
    if (!uri.startsWith(kCalltoScheme, Qt::CaseInsensitive)) {
        SOASLLogger::shared()->error("bogus url string %@", forLog(uri));
        return QString();
    }
    if (tooLong(uri))
        return QString();
    bool ok = false;
    const QString text = percentDecoded(afterScheme(uri, kCalltoScheme), &ok);
    if (!ok) {
        SOASLLogger::shared()->debug("callto URL: invalid: %@", forLog(uri));
        return QString();
    }
    QString number = text;
    // A leading '+' belongs to the number, so such a text is taken whole. Otherwise '+' separates
    // parameters: 5551234+type=phone gives 5551234.
    if (!text.startsWith(QLatin1Char('+'))) {
        const QStringList parts = text.split(QLatin1Char('+'));
        if (parts.size() >= 2) {
            number = parts.first();
            for (int i = 1; i < parts.size(); ++i) {
                const QStringList nameValue = parts.at(i).split(QLatin1Char('='));
                // A type other than "phone", or one without a value, refuses the link; parameters
                // with other names are only logged.
                if (nameValue.first() == QLatin1String("type")
                    && (nameValue.size() != 2 || nameValue.at(1) != QLatin1String("phone"))) {
                    SOASLLogger::shared()->debug("callto URL ignored: bogus type parameter: %@", parts.at(i));
                    return QString();
                }
                SOASLLogger::shared()->debug("callto URL: parameter ignored: %@", parts.at(i));
            }
        }
    }
    SOASLLogger::shared()->debug("number from callto URI: %@", number);
    return number;
}

QString phoneNumberFromURL(const QString &url, bool *immediate)
{
    // Cleared here because the callto: branch and the unknown schemes do not touch the flag.
    if (immediate)
        *immediate = false;
    SOASLLogger::shared()->debug("url: %@", forLog(url));
    if (url.startsWith(kTelScheme, Qt::CaseInsensitive))
        return phoneNumberFromTelURI(url, immediate);
    if (url.startsWith(kCalltoScheme, Qt::CaseInsensitive))
        return phoneNumberFromCalltoURI(url);
    return QString();
}

} // namespace KVTelURI
