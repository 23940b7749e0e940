/*
 * Turns messages into length-prefixed CBOR frames and back. Calls and replies can be written
 * straight to bytes by Writer, while the message builders make a QCborArray for frame() to
 * serialise. On the way in, FrameReader cuts the stream into payloads, parseMessage checks their
 * shape and fromCbor turns a single value into a QVariant. The array layouts in the builders, the
 * encoders and parseMessage have to change together. Objects travel as a tag and a handle, which
 * the caller's callbacks translate from and to pointers.
 */
#include "Wire.h"

#include <QCborMap>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace ipc::wire {

QByteArray frame(const QCborValue &payload)
{
    QCborValue copy = payload; // toCbor() is not const in Qt 5
    const QByteArray body = copy.toCbor();
    // The header is left uninitialised because the next line fills its four bytes; a 5-byte body
    // gives 00 00 00 05 and then the body.
    QByteArray out(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out.append(body);
    return out;
}

QCborValue callMessage(quint64 serial, quint64 handle, const QByteArray &method, const QCborArray &args, bool oneWay)
{
    // CBOR integers are signed 64-bit in Qt, so serials and handles must stay below 2^63; a larger
    // one would turn negative here and be refused by unsignedAt at the other end.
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

    // Reads a serial or handle. *out is written on success only, and a missing element fails too,
    // since at() then yields an undefined value.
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
        // Checked before the conversion, so an overlong string is refused without being copied.
        // isMethodName then applies the character rules.
        if (s.size() > 255)
            return false;
        const QByteArray name = s.toLatin1();
        if (!isMethodName(name))
            return false;
        *out = name;
        return true;
    }

} // namespace

bool isMethodName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    // Plain ASCII ranges rather than a locale-dependent test, so both ends agree; "é" is refused.
    // A leading digit passes.
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Works on a local Message and moves it to *out at the end, so a refused payload leaves *out as it
// was. Array sizes must match exactly: a call with a seventh element is malformed rather than read
// in part. Fields that a type does not use keep their defaults.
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
    // The cast accepts numbers without an enumerator; a 9, for example, matches no case and ends
    // in the default branch.
    m.type = Type(a.at(0).toInteger());
    switch (m.type) {
    case Type::Call:
        // The size test comes first, so the element reads that follow stay within the array.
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
        // A release has to drop at least one reference, so a count of 0 or less is refused here
        // and does not reach the handle accounting.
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
    // After a failure, further bytes are dropped, so a broken stream cannot make the buffer grow.
    if (m_failed)
        return;
    // Drop what was consumed before growing, so a long-lived stream does not keep it all.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 65536) {
        // Removing the front shifts the unread tail, so this waits until more than 64 KiB has been
        // consumed instead of running for each small frame.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

// Makes the failure permanent: next() answers Malformed from now on and append() ignores its
// input. The buffered bytes are dropped, as no later frame boundary can be relied on.
FrameReader::Result FrameReader::fail(const QString &why)
{
    m_failed = true;
    m_error = why;
    m_buffer.clear();
    m_offset = 0;
    return Result::Malformed;
}

// Hands out one frame per call, so a caller repeats it until NeedMore to drain what a single
// append brought. NeedMore consumes nothing, and the same header is read again once more bytes are
// there.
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
    // Tested before waiting for the body, so an oversized frame is refused on its four header
    // bytes instead of being collected first.
    if (length > MaxFrameSize)
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (quint32(available - HeaderSize) < length)
        return Result::NeedMore;
    // A view into m_buffer without a copy; it is valid only while the buffer is unchanged, so it
    // must not outlive this call.
    const QByteArray body = QByteArray::fromRawData(m_buffer.constData() + m_offset + HeaderSize, int(length));
    QCborParserError parseError;
    QCborValue value = QCborValue::fromCbor(body, &parseError);
    if (parseError.error != QCborError::NoError)
        return fail(QStringLiteral("undecodable frame: %1").arg(parseError.errorString()));
    // The parser stops after one complete item. If a 5-byte frame holds an item of 3 bytes, the
    // offset is 3 and the frame is refused.
    if (parseError.offset != qint64(length))
        return fail(QStringLiteral("frame carries trailing bytes"));
    // Moves past the frame only once it has decoded fully: from offset 0, a 5-byte payload leaves
    // the offset at 9.
    m_offset += HeaderSize + int(length);
    *payload = value;
    return Result::Payload;
}

namespace {

    // Calls itself for array items and map values, with depth counting the levels. Containers are
    // built in locals, so *out is not written when an inner value fails, and the innermost reason
    // stays in *error.
    bool decode(const QCborValue &c, const ResolveObject &resolve, QVariant *out, QString *error, int depth)
    {
        // The outermost value has depth 0, so a value at depth 64 is still read and one at 65 is
        // refused. This bounds the stack that a payload can use.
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
        // Integers arrive as qint64 whatever width the sender had; narrowing to a parameter's type
        // is left to the receiver.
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
        // Qt's CBOR parser has already turned tagged dates into this type, which is why the Tag
        // case below does not deal with them.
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
                // QVariantMap has text keys only, so another key type is refused rather than
                // converted, which could make 1 and "1" collide.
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
            // The tag and its content are checked before resolve is called, so the callback sees
            // just the two object tags and a non-negative handle.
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

namespace {

    // Appends CBOR items to the caller's byte array, which it does not own. The constructor
    // discards old contents and reserves the header; finish() must come last, as the length is
    // known only then. Nothing checks that containers get as many items as their head announced,
    // so callers have to keep that count right.
    class Writer {
    public:
        explicit Writer(QByteArray *out)
            : m_out(out)
        {
            m_out->clear();
            m_out->append(HeaderSize, '\0');
        }

        // Writes a CBOR item head: the major type in the top three bits, and in the low five
        // either the value itself or a code for the width that follows. head(4, 6) gives the
        // single byte 86, head(0, 200) gives 18 c8 and head(0, 300) gives 19 01 2c.
        void head(quint8 major, quint64 value)
        {
            const char m = char(major << 5);
            if (value < 24) {
                m_out->append(char(m | char(value)));
            } else if (value <= 0xff) {
                m_out->append(char(m | 24));
                m_out->append(char(value));
            } else if (value <= 0xffff) {
                m_out->append(char(m | 25));
                appendBigEndian<quint16>(quint16(value));
            } else if (value <= 0xffffffffu) {
                m_out->append(char(m | 26));
                appendBigEndian<quint32>(quint32(value));
            } else {
                m_out->append(char(m | 27));
                appendBigEndian<quint64>(value);
            }
        }
        void integer(qint64 v)
        {
            if (v >= 0)
                head(0, quint64(v));
            else
                head(1, quint64(-1 - v));
        }
        void bytes(const QByteArray &b)
        {
            head(2, quint64(b.size()));
            m_out->append(b);
        }
        void text(const QString &s)
        {
            // The head counts UTF-8 bytes, not QChars, so the conversion has to come first: "é" is
            // one QChar but has length 2.
            const QByteArray utf8 = s.toUtf8();
            head(3, quint64(utf8.size()));
            m_out->append(utf8);
        }
        void simple(quint8 v) { m_out->append(char(0xe0 | v)); }
        void null() { simple(22); }
        void boolean(bool b) { simple(b ? 21 : 20); }
        void real(double d)
        {
            m_out->append(char(0xfb));
            quint64 bits;
            // Copies the bit pattern of the double, so that it can be byte-swapped like an
            // integer.
            std::memcpy(&bits, &d, sizeof bits);
            appendBigEndian<quint64>(bits);
        }

        bool finish(QString *error)
        {
            // The limit covers the payload without the header, the same measure that
            // FrameReader::next applies.
            const qint64 length = m_out->size() - HeaderSize;
            if (length > qint64(MaxFrameSize)) {
                *error = QStringLiteral("message of %1 bytes exceeds the frame limit").arg(length);
                return false;
            }
            qToBigEndian<quint32>(quint32(length), m_out->data());
            return true;
        }

    private:
        template <typename T> void appendBigEndian(T v)
        {
            char b[sizeof(T)];
            qToBigEndian<T>(v, b);
            m_out->append(b, int(sizeof(T)));
        }
        QByteArray *m_out;
    };

    // Appends one value, calling itself for list items and map values. On failure the output ends
    // in the middle of an item, so callers must give up the frame.
    bool write(Writer &w, const QVariant &v, const ExportHandle &exportObject, QString *error, int depth)
    {
        if (depth > MaxNesting) {
            *error = QStringLiteral("value nested too deeply");
            return false;
        }
        const int type = v.userType();
        // Comes before the type tests because an invalid variant has no data to read; it travels
        // as null.
        if (!v.isValid()) {
            w.null();
            return true;
        }
        if (type == QMetaType::QObjectStar || (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)) {
            // Reading a pointer to a derived class as QObject * relies on QObject being the first
            // base, as moc demands, so that both have the same address.
            QObject *o = *static_cast<QObject *const *>(v.constData());
            if (!o) {
                w.null();
                return true;
            }
            quint64 tag = 0, handle = 0;
            exportObject(o, &tag, &handle);
            // The handle is written as the tagged content, the pairing that decode expects in its
            // Tag case.
            w.head(6, tag);
            w.head(0, handle);
            return true;
        }
        switch (type) {
        case QMetaType::Nullptr:
            w.null();
            return true;
        case QMetaType::Bool:
            w.boolean(v.toBool());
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
            w.integer(v.toLongLong());
            return true;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // The reading side holds integers as qint64, so 2^63 and above are refused here
            // instead of arriving as something else.
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                *error = QStringLiteral("unsigned integer out of range");
                return false;
            }
            w.integer(v.toLongLong());
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            w.real(v.toDouble());
            return true;
        case QMetaType::QString:
            w.text(v.toString());
            return true;
        case QMetaType::QByteArray:
            w.bytes(v.toByteArray());
            return true;
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            // An invalid date is sent as null, since decode would refuse it as a date.
            if (!dt.isValid()) {
                w.null();
                return true;
            }
            // Tag 0 marks the text after it as a date string. Converting to UTC drops the sender's
            // zone but keeps the instant, to the millisecond.
            w.head(6, 0);
            w.text(dt.toUTC().toString(Qt::ISODateWithMs));
            return true;
        }
        // Arrives as a QVariantList of strings, since the wire has a single array type.
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            w.head(4, quint64(list.size()));
            for (const QString &item : list)
                w.text(item);
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            w.head(4, quint64(list.size()));
            for (const QVariant &item : list) {
                if (!write(w, item, exportObject, error, depth + 1))
                    return false;
            }
            return true;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = v.toMap();
            // The head counts pairs, not items: two entries are announced as 2 and followed by
            // four items.
            w.head(5, quint64(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                w.text(it.key());
                if (!write(w, it.value(), exportObject, error, depth + 1))
                    return false;
            }
            return true;
        }
        default:
            // Enumerations travel as their numbers; a parameter of the enum type takes them back.
            if (QMetaType::typeFlags(type) & QMetaType::IsEnumeration) {
                w.integer(v.toLongLong());
                return true;
            }
            *error = QStringLiteral("type %1 cannot travel").arg(QString::fromLatin1(v.typeName()));
            return false;
        }
    }

} // namespace

bool encodeCall(QByteArray *frame, quint64 serial, quint64 handle, const QByteArray &method, const QVariantList &args,
    bool oneWay, const ExportHandle &exportObject, QString *error)
{
    Writer w(frame);
    // Announces six elements: type, serial, handle, method, args and oneWay. The count is written
    // first, so an element added below has to be added here as well.
    w.head(4, 6);
    w.integer(int(Type::Call));
    w.head(0, serial);
    w.head(0, handle);
    // The name's bytes go out as text without conversion, so they must be valid UTF-8, which names
    // passing isMethodName are.
    w.head(3, quint64(method.size()));
    frame->append(method);
    w.head(4, quint64(args.size()));
    for (const QVariant &a : args) {
        // Starts at depth 1 because the value sits inside the message array; fromCbor starts at 0,
        // so nesting accepted here is within the reader's limit too.
        if (!write(w, a, exportObject, error, 1))
            return false;
    }
    w.boolean(oneWay);
    return w.finish(error);
}

bool encodeReply(
    QByteArray *frame, quint64 serial, const QVariant &result, const ExportHandle &exportObject, QString *error)
{
    Writer w(frame);
    w.head(4, 3);
    w.integer(int(Type::Reply));
    w.head(0, serial);
    // finish() runs only if the value was written, so a failed reply keeps the reason given by
    // write.
    return write(w, result, exportObject, error, 1) && w.finish(error);
}

bool fromCbor(const QCborValue &value, const ResolveObject &resolve, QVariant *out, QString *error)
{
    return decode(value, resolve, out, error, 0);
}

} // namespace ipc::wire
