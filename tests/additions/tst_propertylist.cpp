#include "ZNTPropertyList.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using Format = ZNTPropertyList::Format;
Q_DECLARE_METATYPE(ZNTPropertyList::Format)

class TestPropertyList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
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
    const QDateTime beforeReference(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC);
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
    Format detected = format == Format::Xml ? Format::Binary : Format::Xml;
    QVERIFY2(ZNTPropertyList::read(bytes, &back, &error, &detected), qPrintable(error));
    QCOMPARE(detected, format);
    QCOMPARE(back.userType(), value.userType());
    QCOMPARE(back, value);
    if (value.userType() == QMetaType::QDateTime)
        QCOMPARE(back.toDateTime().timeSpec(), Qt::UTC);
}

void TestPropertyList::nestedRoundTripThroughFile()
{
    QTemporaryDir dir;
    const QVariantMap value {
        { QStringLiteral("list"),
            QVariantList { QVariantMap { { QStringLiteral("deep"), QVariantList { 1.5, QByteArray("x") } } } } },
        { QStringLiteral("when"), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC) },
    };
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
    QCOMPARE(map.value(QStringLiteral("amp")), QVariant(QStringLiteral("&")));
    QCOMPARE(map.value(QStringLiteral("n")), QVariant(qint64(-3)));
    QCOMPARE(map.value(QStringLiteral("d")).toDateTime(), QDateTime(QDate(2010, 6, 1), QTime(12, 0), Qt::UTC));
    QCOMPARE(map.value(QStringLiteral("b")).toByteArray(), QByteArray("\x00\x01\x02", 3));
}

void TestPropertyList::malformedInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray valid;
    QVERIFY(ZNTPropertyList::write(
        QVariantMap { { QStringLiteral("key"), QVariantList { 1, 2, 3 } } }, Format::Binary, &valid));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not a property list at all");
    QTest::newRow("unclosed xml") << QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>b");
    QTest::newRow("bad key in xml") << QByteArray("<plist><dict><string>no key</string></dict></plist>");
    QTest::newRow("magic only") << QByteArray("bplist00");
    QTest::newRow("truncated binary") << valid.left(valid.size() - 10);
    QByteArray corruptTrailer = valid;
    for (int i = corruptTrailer.size() - 26; i < corruptTrailer.size(); ++i)
        corruptTrailer[i] = char(0xff);
    QTest::newRow("corrupt trailer") << corruptTrailer;
}

void TestPropertyList::malformedInput()
{
    QFETCH(QByteArray, bytes);
    QVariant value = QStringLiteral("untouched");
    QString error;
    QVERIFY(!ZNTPropertyList::read(bytes, &value, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(value, QVariant(QStringLiteral("untouched")));
}

void TestPropertyList::unstorableValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("nested invalid") << QVariant(QVariantList { 1, QVariant() });
    QTest::newRow("point") << QVariant(QPoint(1, 2));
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

int runPropertyListTests(int argc, char **argv)
{
    TestPropertyList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_propertylist.moc"
