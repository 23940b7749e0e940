#include "Wire.h"

#include <QCborMap>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QtEndian>

namespace ipc::wire {

QByteArray frame(const QCborValue &payload)
{
    QCborValue copy = payload; // toCbor() is not const in Qt 5
    const QByteArray body = copy.toCbor();
    QByteArray out(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out.append(body);
    return out;
}

QCborValue callMessage(quint64 serial, quint64 handle, const QByteArray &method, const QCborArray &args, bool oneWay)
{
    return QCborArray { int(Type::Call), qint64(serial), qint64(handle), QString::fromLatin1(method), args, oneWay };
}

QCborValue replyMessage(quint64 serial, const QCborValue &result)
{
    return QCborArray { int(Type::Reply), qint64(serial), result };
}

QCborValue errorMessage(quint64 serial, int kind, const QString &text)
{
    return QCborArray { int(Type::Error), qint64(serial), kind, text };
}

QCborValue releaseMessage(quint64 handle, qint64 count)
{
    return QCborArray { int(Type::Release), qint64(handle), count };
}

QCborValue respondsToMessage(quint64 serial, quint64 handle, const QByteArray &method)
{
    return QCborArray { int(Type::RespondsTo), qint64(serial), qint64(handle), QString::fromLatin1(method) };
}

namespace {

    bool unsignedAt(const QCborArray &a, int i, quint64 *out)
    {
        const QCborValue v = a.at(i);
        if (!v.isInteger() || v.toInteger() < 0)
            return false;
        *out = quint64(v.toInteger());
        return true;
    }

    bool methodAt(const QCborArray &a, int i, QByteArray *out)
    {
        const QCborValue v = a.at(i);
        if (!v.isString())
            return false;
        const QString s = v.toString();
        if (s.isEmpty() || s.size() > 255)
            return false;
        for (const QChar c : s) {
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
                return false;
        }
        *out = s.toLatin1();
        return true;
    }

} // namespace

bool parseMessage(const QCborValue &payload, Message *out, QString *error)
{
    auto bad = [error](const char *why) {
        *error = QString::fromLatin1(why);
        return false;
    };
    if (!payload.isArray())
        return bad("message is not an array");
    const QCborArray a = payload.toArray();
    if (a.isEmpty() || !a.at(0).isInteger())
        return bad("message without a type");
    Message m;
    m.type = Type(a.at(0).toInteger());
    switch (m.type) {
    case Type::Call:
        if (a.size() != 6 || !unsignedAt(a, 1, &m.serial) || !unsignedAt(a, 2, &m.handle) || !methodAt(a, 3, &m.method)
            || !a.at(4).isArray() || !a.at(5).isBool())
            return bad("malformed call");
        m.args = a.at(4).toArray();
        m.oneWay = a.at(5).toBool();
        break;
    case Type::Reply:
        if (a.size() != 3 || !unsignedAt(a, 1, &m.serial))
            return bad("malformed reply");
        m.result = a.at(2);
        break;
    case Type::Error:
        if (a.size() != 4 || !unsignedAt(a, 1, &m.serial) || !a.at(2).isInteger() || !a.at(3).isString())
            return bad("malformed error");
        m.errorKind = int(a.at(2).toInteger());
        if (m.errorKind < 0 || m.errorKind > 3)
            return bad("unknown error kind");
        m.errorText = a.at(3).toString();
        break;
    case Type::Release:
        if (a.size() != 3 || !unsignedAt(a, 1, &m.handle) || !a.at(2).isInteger() || a.at(2).toInteger() <= 0)
            return bad("malformed release");
        m.count = a.at(2).toInteger();
        break;
    case Type::RespondsTo:
        if (a.size() != 4 || !unsignedAt(a, 1, &m.serial) || !unsignedAt(a, 2, &m.handle) || !methodAt(a, 3, &m.method))
            return bad("malformed respondsTo");
        break;
    default:
        return bad("unknown message type");
    }
    *out = std::move(m);
    return true;
}

void FrameReader::append(const QByteArray &bytes)
{
    if (m_failed)
        return;
    // Drop what was consumed before growing, so a long-lived stream does not keep it all.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 65536) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

FrameReader::Result FrameReader::fail(const QString &why)
{
    m_failed = true;
    m_error = why;
    m_buffer.clear();
    m_offset = 0;
    return Result::Malformed;
}

FrameReader::Result FrameReader::next(QCborValue *payload)
{
    if (m_failed)
        return Result::Malformed;
    const int available = m_buffer.size() - m_offset;
    if (available < HeaderSize)
        return Result::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length == 0)
        return fail(QStringLiteral("empty frame"));
    if (length > MaxFrameSize)
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (quint32(available - HeaderSize) < length)
        return Result::NeedMore;
    const QByteArray body = QByteArray::fromRawData(m_buffer.constData() + m_offset + HeaderSize, int(length));
    QCborParserError parseError;
    QCborValue value = QCborValue::fromCbor(body, &parseError);
    if (parseError.error != QCborError::NoError)
        return fail(QStringLiteral("undecodable frame: %1").arg(parseError.errorString()));
    if (parseError.offset != qint64(length))
        return fail(QStringLiteral("frame carries trailing bytes"));
    m_offset += HeaderSize + int(length);
    *payload = value;
    return Result::Payload;
}

namespace {

    bool encode(const QVariant &v, const ExportObject &exportObject, QCborValue *out, QString *error, int depth)
    {
        if (depth > MaxNesting) {
            *error = QStringLiteral("value nested too deeply");
            return false;
        }
        const int type = v.userType();
        if (!v.isValid()) {
            *out = QCborValue(nullptr);
            return true;
        }
        if (type == QMetaType::QObjectStar || (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)) {
            QObject *o = *static_cast<QObject *const *>(v.constData());
            *out = o ? exportObject(o) : QCborValue(nullptr);
            return true;
        }
        switch (type) {
        case QMetaType::Nullptr:
            *out = QCborValue(nullptr);
            return true;
        case QMetaType::Bool:
            *out = v.toBool();
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            *out = QCborValue(v.toLongLong());
            return true;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                *error = QStringLiteral("unsigned integer out of range");
                return false;
            }
            *out = QCborValue(v.toLongLong());
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            *out = v.toDouble();
            return true;
        case QMetaType::QString:
            *out = v.toString();
            return true;
        case QMetaType::QByteArray:
            *out = v.toByteArray();
            return true;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) {
                *out = QCborValue(nullptr);
                return true;
            }
            *out = QCborValue(dt.toUTC());
            return true;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QCborArray a;
            for (const QVariant &item : v.toList()) {
                QCborValue c;
                if (!encode(item, exportObject, &c, error, depth + 1))
                    return false;
                a.append(c);
            }
            *out = a;
            return true;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            QCborMap m;
            const QVariantMap map = v.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                QCborValue c;
                if (!encode(it.value(), exportObject, &c, error, depth + 1))
                    return false;
                m.insert(it.key(), c);
            }
            *out = m;
            return true;
        }
        default:
            *error = QStringLiteral("type %1 cannot travel").arg(QString::fromLatin1(v.typeName()));
            return false;
        }
    }

    bool decode(const QCborValue &c, const ResolveObject &resolve, QVariant *out, QString *error, int depth)
    {
        if (depth > MaxNesting) {
            *error = QStringLiteral("value nested too deeply");
            return false;
        }
        switch (c.type()) {
        case QCborValue::Null:
        case QCborValue::Undefined:
            *out = QVariant();
            return true;
        case QCborValue::False:
        case QCborValue::True:
            *out = c.toBool();
            return true;
        case QCborValue::Integer:
            *out = qint64(c.toInteger());
            return true;
        case QCborValue::Double:
            *out = c.toDouble();
            return true;
        case QCborValue::String:
            *out = c.toString();
            return true;
        case QCborValue::ByteArray:
            *out = c.toByteArray();
            return true;
        case QCborValue::DateTime: {
            const QDateTime dt = c.toDateTime();
            if (!dt.isValid()) {
                *error = QStringLiteral("invalid date");
                return false;
            }
            *out = dt.toUTC();
            return true;
        }
        case QCborValue::Array: {
            QVariantList list;
            const QCborArray a = c.toArray();
            list.reserve(int(a.size()));
            for (const QCborValue &item : a) {
                QVariant v;
                if (!decode(item, resolve, &v, error, depth + 1))
                    return false;
                list.append(v);
            }
            *out = list;
            return true;
        }
        case QCborValue::Map: {
            QVariantMap map;
            const QCborMap m = c.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                if (!it.key().isString()) {
                    *error = QStringLiteral("dictionary key is not text");
                    return false;
                }
                QVariant v;
                if (!decode(it.value(), resolve, &v, error, depth + 1))
                    return false;
                map.insert(it.key().toString(), v);
            }
            *out = map;
            return true;
        }
        case QCborValue::Tag: {
            const quint64 tag = quint64(c.tag());
            const QCborValue inner = c.taggedValue();
            if ((tag != TagSenderObject && tag != TagReceiverObject) || !inner.isInteger() || inner.toInteger() < 0) {
                *error = QStringLiteral("unknown tag %1").arg(tag);
                return false;
            }
            QObject *object = nullptr;
            if (!resolve(tag, quint64(inner.toInteger()), &object)) {
                *error = QStringLiteral("unknown object handle %1").arg(inner.toInteger());
                return false;
            }
            *out = QVariant::fromValue(object);
            return true;
        }
        default:
            *error = QStringLiteral("value of CBOR type %1 cannot travel").arg(int(c.type()));
            return false;
        }
    }

} // namespace

bool toCbor(const QVariant &value, const ExportObject &exportObject, QCborValue *out, QString *error)
{
    return encode(value, exportObject, out, error, 0);
}

bool fromCbor(const QCborValue &value, const ResolveObject &resolve, QVariant *out, QString *error)
{
    return decode(value, resolve, out, error, 0);
}

} // namespace ipc::wire
