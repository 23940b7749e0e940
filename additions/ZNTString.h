#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QTextCodec;

// String helpers of the additions library. Each takes the string it works on first.
// All functions are reentrant and never throw; input they cannot use gives an empty or
// zero result as stated.
namespace ZNTString {

// One left-to-right pass over named (HTML 4.01 plus "apos"), decimal ("&#65;") and
// hexadecimal ("&#x41;") references; "&amp;lt;" gives "&lt;". A reference without its ";"
// and an unknown name stay as they are. Numeric codes are taken modulo 65536.
QString stringByReplacingHTMLEntities(const QString &s);

// Backslash escapes: \\ \t \r \n \" "\ " and \ddd (three decimal digits); other pairs stay.
QString stringByUnescaping(const QString &s);
// Precedes every character of `characters`, and every backslash, with a backslash.
QString stringByEscaping(const QString &s, const QString &characters);

// Splits at `separator` outside quotes; a doubled quote stands for one quote character,
// inside or outside quotes. An empty separator or quote never matches. Never empty.
QStringList componentsSeparatedByString(const QString &s, const QString &separator, const QString &quote);

// "1.2.3" -> 1.0203, "10.5" -> 10.05: part k counts 100^-k.
float versionNumberValue(const QString &s);

// The number after the last space of names such as "Untitled 3" (0 if there is none);
// `baseText` receives the text before that space, or the whole string.
int duplicationNumberForOriginalString(const QString &s, QString *baseText = nullptr);
// `s`, or "<base> <n>" counting on from its duplication number, whichever is not in `array`.
QString stringUniqueForArray(const QString &s, const QStringList &array);
// The path itself when nothing exists there, else "<path without extension> <n>.<extension>"
// with the first n from 1 that does not exist.
QString uniquePath(const QString &path);

// Measures a string in the caller's units (pixels of a font, for instance).
using WidthFunction = std::function<qreal(const QString &)>;
// `s` if it fits into `maximumWidth`; otherwise characters are removed from the middle and
// replaced by one ellipsis (U+2026) until it fits. When even the ellipsis alone is too wide
// the result is the empty string, so the answer always fits.
QString stringByAbbreviatingWithEllipsis(const QString &s, const WidthFunction &width, float maximumWidth);

// The lines without their terminators (\r\n, \n, \r, U+0085, U+2028, U+2029); a final
// terminator does not start another line.
QStringList lineArray(const QString &s);
// The part of a "\r\n"-separated message after its first empty line, trimmed.
QString messageBodyAsString(const QString &s);
// "Key: value" lines (split at "\r\n") as a map of strings; a line without a usable ":"
// continues the previous value after "\r\n". Continuation lines before the first header
// have no value to continue and are dropped.
QVariantMap propertyListFromMessageHeaderFormat(const QString &s);

QString stringByStandardizingNewlines(const QString &s);
// "/" becomes "_", then ":" becomes ".".
QString stringByReplacingPathSeparators(const QString &s);
// Whether `other` occurs in `s`; the empty string never occurs.
bool containsString(const QString &s, const QString &other);
// The first non-empty element of `prefixes` that `s` starts with, or a null string.
QString matchingPrefix(const QString &s, const QStringList &prefixes);
// The leading hexadecimal number (leading white space and "0x" allowed), or 0; saturates.
quint32 hexIntValue(const QString &s);
// The integer after trimming every non-digit from both ends ("(42)" -> 42, "-7" -> 7).
int robustIntValue(const QString &s);

// Percent-escapes the characters that may not appear in a URL (everything but the
// unreserved and reserved characters of RFC 3986 and "%"), encoding them with `codec`
// (UTF-8 when null). Characters in `leaveUnescaped` are kept, characters in `toBeEscaped`
// are escaped in any case (that set wins).
QString stringByAddingPercentEscapesUsingEncoding(const QString &s, QTextCodec *codec,
    const QString &leaveUnescaped = QString(), const QString &toBeEscaped = QString());

// Length-prefixed 8-bit strings in `codec`, or the application text encoding when null.
QString stringWithPString(const QByteArray &pString, QTextCodec *codec = nullptr);
// Writes at most 255 bytes of text (whole characters only) after the length byte. False,
// leaving `pString` alone, when the codec cannot represent the string.
bool getPString(const QString &s, QByteArray *pString, QTextCodec *codec = nullptr);

// Four Latin-1 characters as a big-endian code ("dlib" = 0x646c6962); any other string gives 0.
quint32 fourCharCodeValue(const QString &s);
QString stringWithFourCharCode(quint32 code);

// The codec of an IANA character-set name; names that are not recognised give ISO Latin 1.
QTextCodec *stringEncodingFromEncodingName(const QString &name);
// The system's encoding for application text (the locale's codec).
QTextCodec *applicationTextEncoding();

} // namespace ZNTString
