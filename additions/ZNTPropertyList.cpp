#include "ZNTPropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QVector>

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Owns one libplist node tree; plist_free releases the whole tree.
struct NodeDeleter {
    void operator()(void *node) const
    {
        if (node)
            plist_free(static_cast<plist_t>(node));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Owns a buffer handed out by plist_get_*_val (malloc'ed).
struct MallocDeleter {
    void operator()(char *p) const { free(p); }
};
using MallocBuffer = std::unique_ptr<char, MallocDeleter>;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// Nesting beyond this is refused: the conversion recurses, and no property list of this
// system comes anywhere near it.
constexpr int MaximumDepth = 512;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

bool toVariant(plist_t node, QVariant *out, QString *error, int depth)
{
    if (depth > MaximumDepth) {
        setError(error, QStringLiteral("property list nested too deeply"));
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *out = bool(b);
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        *out = qint64(v);
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        *out = qint64(v);
        return true;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        *out = v;
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *p = plist_get_string_ptr(node, &length);
        *out = p ? QString::fromUtf8(p, int(qMin<uint64_t>(length, std::numeric_limits<int>::max()))) : QString();
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *p = plist_get_data_ptr(node, &length);
        *out = p ? QByteArray(p, int(qMin<uint64_t>(length, std::numeric_limits<int>::max()))) : QByteArray();
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        *out = referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000);
        return true;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(int(qMin<uint32_t>(n, 1u << 20)));
        for (uint32_t i = 0; i < n; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item) {
                setError(error, QStringLiteral("array item %1 missing").arg(i));
                return false;
            }
            QVariant v;
            if (!toVariant(item, &v, error, depth + 1))
                return false;
            list.append(v);
        }
        *out = list;
        return true;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) {
            *out = map;
            return true;
        }
        bool ok = true;
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &rawKey, &value);
            MallocBuffer key(rawKey);
            if (!value)
                break;
            QVariant v;
            if (!toVariant(value, &v, error, depth + 1)) {
                ok = false;
                break;
            }
            map.insert(key ? QString::fromUtf8(key.get()) : QString(), v);
        }
        free(it);
        if (ok)
            *out = map;
        return ok;
    }
    default:
        setError(error, QStringLiteral("unsupported property list node type %1").arg(int(plist_get_node_type(node))));
        return false;
    }
}

// Binary input is checked before libplist sees it, for three faults of its parser: it
// aborts (an assertion) on a dictionary key that contains a NUL character; it recurses
// once per nesting level, so deep nesting overflows the stack; and it copies an object
// every time it is referenced, so a small file of shared references expands without
// bound. This walks the object table once; anything that does not add up is refused too
// (libplist would not accept it either).
class BinaryPreflight {
public:
    explicit BinaryPreflight(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(quint64(bytes.size()))
    {
    }

    bool check(QString *why)
    {
        if (m_size < 8 + 32)
            return fail(why, "truncated");
        const quint64 trailer = m_size - 32;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_objectCount = readUInt(trailer + 8, 8);
        const quint64 top = readUInt(trailer + 16, 8);
        m_offsetTable = readUInt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_offsetTable >= trailer
            || m_objectCount > (trailer - m_offsetTable) / quint64(m_offsetSize) || top >= m_objectCount)
            return fail(why, "bad trailer");

        // Depth-first over the reference graph with memoised results: the longest path
        // below each object and the number of nodes it expands to.
        const int objects = int(m_objectCount);
        QVector<quint8> state(objects); // 0 new, 1 on the path, 2 done
        QVector<int> depth(objects);
        QVector<quint64> expanded(objects);
        struct Frame {
            quint64 object;
            QVector<quint64> children;
            int next;
        };
        QVector<Frame> stack;
        auto enter = [&](quint64 object) {
            Frame frame { object, {}, 0 };
            if (!children(object, &frame.children))
                return false;
            state[int(object)] = 1;
            stack.append(frame);
            return true;
        };
        if (!enter(top))
            return fail(why, "bad object");
        while (!stack.isEmpty()) {
            Frame &frame = stack.last();
            if (frame.next < frame.children.size()) {
                const quint64 child = frame.children.at(frame.next++);
                if (child >= m_objectCount)
                    return fail(why, "bad reference");
                if (state[int(child)] == 1)
                    return fail(why, "reference cycle");
                if (state[int(child)] == 0) {
                    if (stack.size() >= MaximumDepth)
                        return fail(why, "nested too deeply");
                    if (!enter(child))
                        return fail(why, "bad object");
                }
                continue;
            }
            int d = 0;
            quint64 n = 1;
            for (quint64 child : qAsConst(frame.children)) {
                d = qMax(d, depth[int(child)] + 1);
                n = qMin(MaximumNodes + 1, n + expanded[int(child)]);
            }
            if (d > MaximumDepth)
                return fail(why, "nested too deeply");
            if (n > MaximumNodes)
                return fail(why, "too many objects");
            depth[int(frame.object)] = d;
            expanded[int(frame.object)] = n;
            state[int(frame.object)] = 2;
            stack.removeLast();
        }
        return true;
    }

    // A property list of this size is far beyond anything legitimate; the limit keeps the
    // expansion by shared references within memory.
    static constexpr quint64 MaximumNodes = quint64(1) << 22;

private:
    static bool fail(QString *why, const char *reason)
    {
        if (why)
            *why = QLatin1String(reason);
        return false;
    }

    quint64 readUInt(quint64 pos, int size) const
    {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | m_data[pos + quint64(i)];
        return v;
    }

    bool objectOffset(quint64 index, quint64 *offset) const
    {
        if (index >= m_objectCount)
            return false;
        *offset = readUInt(m_offsetTable + index * quint64(m_offsetSize), m_offsetSize);
        return *offset >= 8 && *offset < m_offsetTable;
    }

    // A length in the marker's low nibble, or 0xf followed by an integer object.
    bool readCount(uchar marker, quint64 *pos, quint64 *count) const
    {
        if ((marker & 0x0f) != 0x0f) {
            *count = marker & 0x0f;
            return true;
        }
        if (*pos >= m_offsetTable || (m_data[*pos] & 0xf0) != 0x10)
            return false;
        const int size = 1 << (m_data[*pos] & 0x0f);
        if (size > 8 || *pos + 1 + quint64(size) > m_offsetTable)
            return false;
        *count = readUInt(*pos + 1, size);
        *pos += 1 + quint64(size);
        return true;
    }

    // The references of a container (keys first for a dictionary); none for a scalar.
    bool children(quint64 index, QVector<quint64> *refs) const
    {
        quint64 offset = 0;
        if (!objectOffset(index, &offset))
            return false;
        const uchar marker = m_data[offset];
        const uchar type = marker & 0xf0;
        if (type != 0xa0 && type != 0xc0 && type != 0xd0)
            return true;
        quint64 count = 0, pos = offset + 1;
        if (!readCount(marker, &pos, &count))
            return false;
        const quint64 refCount = type == 0xd0 ? 2 * count : count;
        if (count > m_offsetTable || refCount > (m_offsetTable - pos) / quint64(m_refSize))
            return false;
        refs->reserve(int(refCount));
        for (quint64 k = 0; k < refCount; ++k)
            refs->append(readUInt(pos + k * quint64(m_refSize), m_refSize));
        if (type == 0xd0) {
            for (quint64 k = 0; k < count; ++k) {
                if (!keyIsSafe(refs->at(int(k))))
                    return false;
            }
        }
        return true;
    }

    bool keyIsSafe(quint64 index) const
    {
        quint64 offset = 0;
        if (!objectOffset(index, &offset))
            return false;
        const uchar marker = m_data[offset];
        const uchar type = marker & 0xf0;
        if (type != 0x50 && type != 0x60)
            return true; // not a string; libplist refuses it as a key
        quint64 length = 0, pos = offset + 1;
        if (!readCount(marker, &pos, &length))
            return false;
        const quint64 unit = type == 0x60 ? 2 : 1;
        if (length > (m_offsetTable - pos) / unit)
            return false;
        for (quint64 i = 0; i < length; ++i) {
            if (readUInt(pos + i * unit, int(unit)) == 0)
                return false;
        }
        return true;
    }

    const uchar *m_data;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_offsetTable = 0;
};

Node fromVariant(const QVariant &value, QString *error, int depth)
{
    if (depth > MaximumDepth) {
        setError(error, QStringLiteral("value nested too deeply"));
        return nullptr;
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        return Node(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return Node(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Node(plist_new_uint(uint64_t(value.toULongLong())));
    case QMetaType::Double:
    case QMetaType::Float:
        return Node(plist_new_real(value.toDouble()));
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.contains(QChar(0))) {
            setError(error, QStringLiteral("a property list string cannot contain a NUL character"));
            return nullptr;
        }
        return Node(plist_new_string(text.toUtf8().constData()));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return Node(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // A calendar date stands for its midnight in UTC, whatever the local time zone.
        const QDateTime date = value.userType() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0), Qt::UTC)
                                                                    : value.toDateTime();
        if (!date.isValid()) {
            setError(error, QStringLiteral("invalid date"));
            return nullptr;
        }
        const qint64 ms = referenceDate().msecsTo(date);
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
            setError(error, QStringLiteral("date out of range: %1").arg(date.toString(Qt::ISODate)));
            return nullptr;
        }
        return Node(plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000)));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Node array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            Node child = fromVariant(item, error, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Node dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(QChar(0))) {
                setError(error, QStringLiteral("a property list key cannot contain a NUL character"));
                return nullptr;
            }
            Node child = fromVariant(it.value(), error, depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
        }
        return dict;
    }
    default:
        setError(error,
            QStringLiteral("cannot store a value of type %1 in a property list")
                .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")));
        return nullptr;
    }
}

} // namespace

bool ZNTPropertyList::read(const QByteArray &bytes, QVariant *value, QString *error, Format *format)
{
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("empty property list"));
        return false;
    }
    const bool binary = plist_is_binary(bytes.constData(), uint32_t(bytes.size())) != 0;
    plist_t raw = nullptr;
    if (binary) {
        QString why;
        if (!BinaryPreflight(bytes).check(&why)) {
            setError(error, QStringLiteral("malformed binary property list (%1)").arg(why));
            return false;
        }
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &raw);
    } else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &raw);
    Node root(raw);
    if (!root) {
        setError(error,
            binary ? QStringLiteral("malformed binary property list") : QStringLiteral("malformed XML property list"));
        return false;
    }
    QVariant result;
    if (!toVariant(root.get(), &result, error, 0))
        return false;
    if (value)
        *value = result;
    if (format)
        *format = binary ? Format::Binary : Format::Xml;
    return true;
}

bool ZNTPropertyList::readFile(const QString &path, QVariant *value, QString *error, Format *format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    return read(file.readAll(), value, error, format);
}

bool ZNTPropertyList::write(const QVariant &value, Format format, QByteArray *bytes, QString *error)
{
    Node root = fromVariant(value, error, 0);
    if (!root)
        return false;
    char *raw = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &raw, &length);
    else
        plist_to_xml(root.get(), &raw, &length);
    if (!raw) {
        setError(error, QStringLiteral("property list could not be encoded"));
        return false;
    }
    if (bytes)
        *bytes = QByteArray(raw, int(length));
    if (format == Format::Binary)
        plist_to_bin_free(raw);
    else
        plist_to_xml_free(raw);
    return true;
}

bool ZNTPropertyList::writeFile(const QVariant &value, Format format, const QString &path, QString *error)
{
    QByteArray bytes;
    if (!write(value, format, &bytes, error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

QVariant ZNTPropertyList::fromData(const QByteArray &bytes, QString *error)
{
    QVariant value;
    return read(bytes, &value, error) ? value : QVariant();
}

QVariant ZNTPropertyList::fromFile(const QString &path, QString *error)
{
    QVariant value;
    return readFile(path, &value, error) ? value : QVariant();
}
