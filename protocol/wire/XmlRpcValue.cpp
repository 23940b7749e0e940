/*
 * Translates between QVariant trees and XML-RPC value elements, writing through a QXmlStreamWriter
 * and reading from a DOM. The writer picks the element from the variant's stored type, the reader
 * picks the variant from the element's tag, and both call themselves for the contents of arrays
 * and structs. Dates pass through a formatter and a parser that meet in UTC. A failure anywhere
 * inside a nested value makes the whole read fail, so callers get no partly filled list or map.
 */
#include "XmlRpcValue.h"

#include <QDateTime>
#include <QDomElement>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamWriter>

#include <limits>

namespace XmlRpc {

namespace {

    // Bool is left out because writeValue gives it a branch of its own. The char types count as
    // numbers, so a char holding 'A' is written as 65.
    bool isIntegerType(int type)
    {
        switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
        }
    }

    void writeInteger(QXmlStreamWriter &writer, const QVariant &value)
    {
        // Unsigned types narrower than these always fit a qint64, so they need no check.
        const bool isUnsigned = value.userType() == QMetaType::ULongLong || value.userType() == QMetaType::ULong
            || value.userType() == QMetaType::UInt;
        // This test must come before toLongLong(), which would wrap such values.
        if (isUnsigned && value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
            // Beyond i8; a string keeps the digits rather than wrapping to a negative number.
            writer.writeTextElement(QStringLiteral("string"), QString::number(value.toULongLong()));
            return;
        }
        const qint64 v = value.toLongLong();
        // 2147483647 still goes out as i4, 2147483648 becomes i8.
        const bool fits32 = v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
        writer.writeTextElement(fits32 ? QStringLiteral("i4") : QStringLiteral("i8"), QString::number(v));
    }

    // The invalid QVariant returned here looks just like a nil that was read correctly; only the
    // flag tells them apart.
    QVariant fail(bool *ok)
    {
        if (ok)
            *ok = false;
        return QVariant();
    }

} // namespace

// The text carries no zone, so the shift to UTC has to happen first: 14:08:55 at +02:00 is written
// as 12:08:55.
QString formatDateTime(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
}

// The back-references make both separators of a date, or of a time, agree: 1998-0717 is refused.
// Date and time are matched independently, which is what admits the canonical mix of a bare date
// and a time with colons.
QDateTime parseDateTime(const QString &text)
{
    // Canonical (19980717T14:08:55), basic (19980717T140855) and extended
    // (1998-07-17T14:08:55.123+02:00) forms; the offset is optional everywhere.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})(-?)(\\d{2})\\2(\\d{2})T(\\d{2})(:?)(\\d{2})\\6(\\d{2})"
                                                      "(?:[.,](\\d+))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.capturedRef(1).toInt(), m.capturedRef(3).toInt(), m.capturedRef(4).toInt());
    int msec = 0;
    // Padding, then cutting to three digits, turns a fraction of any length into milliseconds: "5"
    // becomes "500", and "123456" gives 123, truncated rather than rounded.
    if (m.capturedLength(9))
        msec = (m.captured(9) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.capturedRef(5).toInt(), m.capturedRef(7).toInt(), m.capturedRef(8).toInt(), msec);
    // The pattern checks digit counts only; month 13 or hour 25 is caught here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    int offsetSeconds = 0;
    const QString zone = m.captured(10);
    // Both "Z" and a missing offset leave the offset at zero.
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.at(0) == QLatin1Char('-') ? -1 : 1;
        QString digits = zone.mid(1);
        // With the colon gone, "+05:30" and "+0530" both read as 0530, giving 5 * 3600 + 30 * 60 =
        // 19800 seconds. A bare "+02" has no minutes.
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return QDateTime();
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    QDateTime result(date, time, Qt::OffsetFromUTC, offsetSeconds);
    return result.toUTC();
}

// Each start element opened here must be closed on the same path, or the enclosing array or struct
// ends up wrongly nested.
void writeValue(QXmlStreamWriter &writer, const QVariant &value)
{
    writer.writeStartElement(QStringLiteral("value"));
    // The stored type decides, not what the value could convert to: a QString "12" stays a string.
    const int type = value.userType();
    if (!value.isValid()) {
        writer.writeEmptyElement(QStringLiteral("nil"));
    } else if (type == QMetaType::Bool) {
        writer.writeTextElement(QStringLiteral("boolean"), value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (isIntegerType(type)) {
        writeInteger(writer, value);
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        // Seventeen significant digits are enough for any finite double to read back unchanged.
        writer.writeTextElement(QStringLiteral("double"), QString::number(value.toDouble(), 'g', 17));
    } else if (type == QMetaType::QByteArray) {
        writer.writeTextElement(QStringLiteral("base64"), QString::fromLatin1(value.toByteArray().toBase64()));
    } else if (type == QMetaType::QDateTime || type == QMetaType::QDate) {
        const QDateTime dt = type == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
        writer.writeTextElement(QStringLiteral("dateTime.iso8601"), formatDateTime(dt));
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        writer.writeStartElement(QStringLiteral("array"));
        writer.writeStartElement(QStringLiteral("data"));
        // An empty list still writes its data element, which readValue requires.
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            writeValue(writer, item);
        writer.writeEndElement();
        writer.writeEndElement();
    } else if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        writer.writeStartElement(QStringLiteral("struct"));
        const QVariantMap map = value.toMap();
        // QMap iterates in ascending key order, so the members come out sorted by name.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writer.writeStartElement(QStringLiteral("member"));
            writer.writeTextElement(QStringLiteral("name"), it.key());
            writeValue(writer, it.value());
            writer.writeEndElement();
        }
        writer.writeEndElement();
    } else {
        // Strings and anything else that has a text form; a null string is still "".
        writer.writeTextElement(QStringLiteral("string"), value.toString());
    }
    writer.writeEndElement();
}

// Takes the type from the first child element and ignores later siblings. Every failure leaves
// through fail(), so the flag set at the top holds for the other returns.
QVariant readValue(const QDomElement &valueElement, bool *ok)
{
    if (ok)
        *ok = true;
    if (valueElement.tagName() != QLatin1String("value"))
        return fail(ok);
    const QDomElement typed = valueElement.firstChildElement();
    // Without a child element the text itself is the value, so an empty value element reads as an
    // empty string, not as nil.
    if (typed.isNull())
        return valueElement.text();

    const QString tag = typed.tagName();
    const QString text = typed.text();
    // Strings keep their surrounding blanks, which are data; the number, boolean and date branches
    // trim theirs.
    if (tag == QLatin1String("string"))
        return text;
    if (tag == QLatin1String("i4") || tag == QLatin1String("int") || tag == QLatin1String("i8")) {
        bool good = false;
        // All three tags share one 64-bit parse, which refuses empty text, stray characters and
        // numbers beyond qint64.
        const qint64 v = text.trimmed().toLongLong(&good);
        if (!good)
            return fail(ok);
        return v;
    }
    if (tag == QLatin1String("boolean")) {
        const QString t = text.trimmed();
        if (t == QLatin1String("1") || t == QLatin1String("true"))
            return true;
        if (t == QLatin1String("0") || t == QLatin1String("false"))
            return false;
        return fail(ok);
    }
    if (tag == QLatin1String("double")) {
        bool good = false;
        const double v = text.trimmed().toDouble(&good);
        if (!good)
            return fail(ok);
        return v;
    }
    if (tag == QLatin1String("base64")) {
        // Common writers break base64 into lines (MIME style); whitespace carries nothing.
        QByteArray encoded;
        // A character outside ASCII becomes '!', which is not in the base64 alphabet, so decoding
        // fails. Cutting it to eight bits could forge a valid digit: U+0141 would turn into 'A'.
        for (const QChar c : text)
            if (!c.isSpace())
                encoded.append(char(c.unicode() < 0x80 ? c.unicode() : '!'));
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail(ok);
        return *decoded;
    }
    if (tag == QLatin1String("dateTime.iso8601")) {
        const QDateTime dt = parseDateTime(text);
        if (!dt.isValid())
            return fail(ok);
        return dt;
    }
    if (tag == QLatin1String("array")) {
        QVariantList list;
        const QDomElement data = typed.firstChildElement(QStringLiteral("data"));
        if (data.isNull())
            return fail(ok);
        for (QDomElement v = data.firstChildElement(QStringLiteral("value")); !v.isNull();
             v = v.nextSiblingElement(QStringLiteral("value"))) {
            // Each item needs its own flag: the caller's may be null, and an invalid QVariant may
            // be a genuine nil.
            bool good = true;
            list.append(readValue(v, &good));
            if (!good)
                return fail(ok);
        }
        return list;
    }
    if (tag == QLatin1String("struct")) {
        QVariantMap map;
        for (QDomElement member = typed.firstChildElement(QStringLiteral("member")); !member.isNull();
             member = member.nextSiblingElement(QStringLiteral("member"))) {
            const QDomElement name = member.firstChildElement(QStringLiteral("name"));
            const QDomElement v = member.firstChildElement(QStringLiteral("value"));
            if (name.isNull() || v.isNull())
                return fail(ok);
            bool good = true;
            // A repeated member name replaces the earlier value, so the last one wins.
            map.insert(name.text(), readValue(v, &good));
            if (!good)
                return fail(ok);
        }
        return map;
    }
    // The flag is still true here, which marks this invalid QVariant as a value and not an error.
    if (tag == QLatin1String("nil"))
        return QVariant();
    return fail(ok);
}

} // namespace XmlRpc
