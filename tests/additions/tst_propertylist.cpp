/*
 * Tests ZNTPropertyList by sending values through write and read in both formats and by feeding it
 * input it has to refuse. Rows flow from the _data slots into the slot of the same name, which
 * fetches one row per run. Bad binaries come either from binaryPlist and nestedArrays, which
 * assemble object graphs by hand, or from output of write that is then cut or patched. The failure
 * tests prefill their output variable with a marker value, so a refused call must also leave the
 * caller's data alone.
 */
#include "ZNTPropertyList.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Format = ZNTPropertyList::Format;
// QTest::addColumn and QFETCH pass the format through the meta-type system, which needs this
// declaration. It has to stand at global scope and before the first use.
Q_DECLARE_METATYPE(ZNTPropertyList::Format)

namespace {
// A binary property list of hand-made objects (4-byte offsets and references), for shapes
// no writer produces.
QByteArray binaryPlist(const QVector<QByteArray> &objects)
{
    // The format stores numbers big-endian whatever the host's byte order, so an offset of 8
    // becomes the bytes 00 00 00 08.
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    auto be64 = [](quint64 v) {
        QByteArray b(8, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    QByteArray data = "bplist00";
    QByteArray offsets;
    for (const QByteArray &object : objects) {
        // The offset is taken before the object is appended, so it points at the object's marker
        // byte. The first object lands at 8, right after the magic.
        offsets += be32(quint32(data.size()));
        data += object;
    }
    const quint64 table = quint64(data.size());
    data += offsets;
    // The trailer is a fixed 32 bytes: six unused here, the offset size, the reference size, then
    // the object count, the root index and the table position. The root is object 0, so callers
    // must pass the outermost object first.
    data += QByteArray(6, 0) + char(4) + char(4);
    data += be64(quint64(objects.size())) + be64(0) + be64(table);
    return data;
}

// Object i is an array holding object i+1 `fanOut` times; the last one is "true".
QByteArray nestedArrays(int levels, int fanOut)
{
    QVector<QByteArray> objects;
    for (int i = 0; i < levels; ++i) {
        // The high nibble 0xa marks an array and the low nibble is its length, so fanOut must stay
        // below 15, which would announce a separate length object. With fanOut 2 the marker is
        // 0xa2.
        QByteArray array(1, char(0xa0 | fanOut));
        for (int k = 0; k < fanOut; ++k) {
            QByteArray ref(4, 0);
            qToBigEndian(quint32(i + 1), ref.data());
            array += ref;
        }
        objects.append(array);
    }
    // The innermost array refers to index levels, which is this object.
    objects.append(QByteArray(1, char(0x09)));
    return binaryPlist(objects);
}
} // namespace

// Qt Test runs the private slots in declaration order and calls a slot's _data partner before it.
// Q_OBJECT in a .cpp file is the reason for including the generated .moc at the end.
class TestPropertyList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void handMadeBinaryParses();
    void nestedRoundTripThroughFile();
    void readsHandWrittenXml();
    void malformedInput_data();
    void malformedInput();
    void unstorableValues_data();
    void unstorableValues();
};

void TestPropertyList::roundTrip_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QVariant>("value");

    const QDateTime date(QDate(2024, 2, 29), QTime(13, 45, 7), Qt::UTC);
    // This is 31622401 seconds before the start of 2001, the format's reference date, so the
    // stored number is negative.
    const QDateTime beforeReference(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // Integers are given as qint64 because roundTrip compares types strictly and expects that type
    // back. The data row passes its length, since a leading NUL would otherwise end the literal at
    // once.
    const QVector<QPair<const char *, QVariant>> values = {
        { "string", QStringLiteral("Grüße & <tags>") },
        { "empty string", QString(QLatin1String("")) },
        { "integer", QVariant(qint64(42)) },
        { "negative integer", QVariant(qint64(-7)) },
        { "large integer", QVariant(qint64(1) << 40) },
        { "real", QVariant(3.25) },
        { "true", QVariant(true) },
        { "false", QVariant(false) },
        { "date", QVariant(date) },
        { "date before 2001", QVariant(beforeReference) },
        { "data", QVariant(QByteArray("\x00\x01\xfe\xff", 4)) },
        { "array", QVariant(QVariantList { QStringLiteral("a"), qint64(1), true }) },
        { "dict",
            QVariant(
                QVariantMap { { QStringLiteral("k"), QStringLiteral("v") }, { QStringLiteral("n"), qint64(2) } }) },
        { "empty dict", QVariant(QVariantMap()) },
        { "empty array", QVariant(QVariantList()) },
    };
    for (const auto &[name, value] : values) {
        QTest::addRow("xml %s", name) << Format::Xml << value;
        QTest::addRow("binary %s", name) << Format::Binary << value;
    }
}

void TestPropertyList::roundTrip()
{
    QFETCH(Format, format);
    QFETCH(QVariant, value);

    QByteArray bytes;
    QString error;
    QVERIFY2(ZNTPropertyList::write(value, format, &bytes, &error), qPrintable(error));
    QCOMPARE(bytes.startsWith("bplist00"), format == Format::Binary);

    QVariant back;
    // Starts as the other format, so the comparison below passes only if read has set it.
    Format detected = format == Format::Xml ? Format::Binary : Format::Xml;
    QVERIFY2(ZNTPropertyList::read(bytes, &back, &error, &detected), qPrintable(error));
    QCOMPARE(detected, format);
    // QVariant equality may convert between numeric types, so an int could pass for a qint64
    // without this check.
    QCOMPARE(back.userType(), value.userType());
    QCOMPARE(back, value);
    // QDateTime equality compares moments, so a local time for the same instant would pass; the
    // time spec needs its own check.
    if (value.userType() == QMetaType::QDateTime)
        QCOMPARE(back.toDateTime().timeSpec(), Qt::UTC);
}

void TestPropertyList::handMadeBinaryParses()
{
    // The fixture builder itself is sound: moderate nesting and sharing read fine.
    QVariant value;
    QString error;
    QVERIFY2(ZNTPropertyList::read(nestedArrays(3, 2), &value, &error), qPrintable(error));
    // Object 2 is the pair of true values, object 1 holds it twice and object 0 holds that twice,
    // so four stored objects expand to eight leaves.
    const QVariantList leaf { true, true };
    const QVariantList middle { leaf, leaf };
    QCOMPARE(value, QVariant(QVariantList { middle, middle }));
}

void TestPropertyList::nestedRoundTripThroughFile()
{
    // A plain date is written as its midnight in UTC and reads back as that moment.
    QByteArray dateOnly;
    QVERIFY(ZNTPropertyList::write(QDate(2020, 5, 17), Format::Binary, &dateOnly));
    QCOMPARE(ZNTPropertyList::fromData(dateOnly), QVariant(QDateTime(QDate(2020, 5, 17), QTime(0, 0), Qt::UTC)));

    QTemporaryDir dir;
    const QVariantMap value {
        { QStringLiteral("list"),
            QVariantList { QVariantMap { { QStringLiteral("deep"), QVariantList { 1.5, QByteArray("x") } } } } },
        { QStringLiteral("when"), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC) },
    };
    // Both passes use the same path, so writeFile has to replace the first file, and fromFile has
    // to tell the format from the content.
    for (Format format : { Format::Xml, Format::Binary }) {
        const QString path = dir.filePath(QStringLiteral("nested.plist"));
        QString error;
        QVERIFY2(ZNTPropertyList::writeFile(value, format, path, &error), qPrintable(error));
        QCOMPARE(ZNTPropertyList::fromFile(path, &error), QVariant(value));
    }
    QString error;
    QVERIFY(!ZNTPropertyList::fromFile(dir.filePath(QStringLiteral("missing.plist")), &error).isValid());
    QVERIFY(error.contains(QLatin1String("missing.plist")));
}

void TestPropertyList::readsHandWrittenXml()
{
    // Dates in XML are seconds since 2001 written as ISO text; integers are signed.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                           "<key>amp</key><string>&amp;</string>"
                           "<key>n</key><integer>-3</integer>"
                           "<key>d</key><date>2010-06-01T12:00:00Z</date>"
                           "<key>b</key><data>AAEC</data>"
                           "</dict></plist>";
    const QVariantMap map = ZNTPropertyList::fromData(xml).toMap();
    // An absent key yields an invalid QVariant, so a dropped entry fails here too. The data text
    // AAEC is Base64 for the bytes 0, 1 and 2.
    QCOMPARE(map.value(QStringLiteral("amp")), QVariant(QStringLiteral("&")));
    QCOMPARE(map.value(QStringLiteral("n")), QVariant(qint64(-3)));
    QCOMPARE(map.value(QStringLiteral("d")).toDateTime(), QDateTime(QDate(2010, 6, 1), QTime(12, 0), Qt::UTC));
    QCOMPARE(map.value(QStringLiteral("b")).toByteArray(), QByteArray("\x00\x01\x02", 3));
}

void TestPropertyList::malformedInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // part of the message, where it matters
    QByteArray valid;
    QVERIFY(ZNTPropertyList::write(
        QVariantMap { { QStringLiteral("key"), QVariantList { 1, 2, 3 } } }, Format::Binary, &valid));
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("garbage") << QByteArray("not a property list at all") << QString();
    QTest::newRow("unclosed xml") << QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>b") << QString();
    QTest::newRow("bad key in xml") << QByteArray("<plist><dict><string>no key</string></dict></plist>") << QString();
    QTest::newRow("magic only") << QByteArray("bplist00") << QString();
    QTest::newRow("truncated binary") << valid.left(valid.size() - 10) << QString();
    QByteArray corruptTrailer = valid;
    // Leaves the six unused bytes of the trailer alone and overwrites the other 26, so both sizes,
    // the count, the root index and the table position are out of range.
    for (int i = corruptTrailer.size() - 26; i < corruptTrailer.size(); ++i)
        corruptTrailer[i] = char(0xff);
    QTest::newRow("corrupt trailer") << corruptTrailer << QString();
    // Shapes that crash or exhaust libplist's own parser.
    QTest::newRow("deeply nested binary") << nestedArrays(100000, 1) << QStringLiteral("nested too deeply");
    // Forty arrays and one leaf make a tiny file, yet expanding it would give 2 to the power of 40
    // values, so the refusal has to come long before that.
    QTest::newRow("shared references expand") << nestedArrays(40, 2) << QStringLiteral("too many objects");
    QByteArray cycle = nestedArrays(2, 1);
    // The marker is at 8 and the reference at 9 to 12. Byte 12 is its low byte, which changes from
    // 1 to 0.
    cycle[8 + 4] = 0; // the first array holds itself
    QTest::newRow("reference cycle") << cycle << QStringLiteral("reference cycle");
    // Keys with a NUL character make libplist abort; they must be refused before.
    for (const QString &key : { QStringLiteral("aXb"), QStringLiteral("äXb") }) {
        QByteArray withNul;
        QVERIFY(ZNTPropertyList::write(QVariantMap { { key, true } }, Format::Binary, &withNul));
        // ASCII keys are stored with one byte per character, others as big-endian UTF-16, where X
        // is 00 58. The replacement is as long as the marker, so the offsets in the file stay
        // valid.
        const QByteArray marker = key.at(0).unicode() < 128 ? QByteArray("X") : QByteArray("\0X", 2);
        const QByteArray nul = key.at(0).unicode() < 128 ? QByteArray(1, '\0') : QByteArray(2, '\0');
        QVERIFY(withNul.contains(marker));
        withNul.replace(marker, nul);
        QTest::addRow("NUL in %s key", key.at(0).unicode() < 128 ? "ASCII" : "UTF-16") << withNul << QString();
    }
}

void TestPropertyList::malformedInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QVariant value = QStringLiteral("untouched");
    QString error;
    QVERIFY(!ZNTPropertyList::read(bytes, &value, &error));
    QVERIFY(!error.isEmpty());
    // A null reason accepts any message, because contains is true for an empty needle.
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(value, QVariant(QStringLiteral("untouched")));
}

void TestPropertyList::unstorableValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    // The check has to reach into containers, not stop at the outer value.
    QTest::newRow("nested invalid") << QVariant(QVariantList { 1, QVariant() });
    QTest::newRow("point") << QVariant(QPoint(1, 2));
    QTest::newRow("NUL in string") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("NUL in key") << QVariant(QVariantMap { { QStringLiteral("a") + QChar(0), 1 } });
    QTest::newRow("date out of range") << QVariant(QDateTime(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC));
}

void TestPropertyList::unstorableValues()
{
    QFETCH(QVariant, value);
    QByteArray bytes = "untouched";
    QString error;
    QVERIFY(!ZNTPropertyList::write(value, Format::Binary, &bytes, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(bytes, QByteArray("untouched"));
}

// Returns 0 when all tests pass and otherwise the number of failures, which the caller adds up.
int runPropertyListTests(int argc, char **argv)
{
    TestPropertyList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_propertylist.moc"
