/*
 * Checks folders and socket paths derived from environment variables, the logger's level filter,
 * formatting and mirror files, and settings with registered defaults. The environment belongs to
 * the whole process and some variables stay set after a test, so a test that depends on one sets
 * it first. Files go to temporary folders that vanish with their test. A log message that passes
 * the filter ends up as one line in a mirror file whose descriptor is registered at that moment.
 */
#include "Paths.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "TestCase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// Qt Test runs the slots in the order declared here and takes a _data slot as the table for the
// test of the same name.
class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathsFollowXdg();
    void filterClamping_data();
    void filterClamping();
    void formatting_data();
    void formatting();
    void mirrorLinesAndFilter();
    void otherThreadPicksUpDescriptors();
    void settingsDefaultsAndFile();
};

// Variables change between calls and the next result must follow, so Paths can't keep a folder it
// worked out earlier.
void TestPlatform::pathsFollowXdg()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/state")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    // The runtime folder has to exist to be accepted, so the root itself is used; the missing
    // subfolder further down is turned down.
    qputenv("XDG_RUNTIME_DIR", root.toLocal8Bit());
    QCOMPARE(Paths::logsFolder(), root + QStringLiteral("/state/orvanti"));
    QCOMPARE(Paths::applicationSupportFolder(), root + QStringLiteral("/data/orvanti"));
    QCOMPARE(Paths::settingsFolder(), root + QStringLiteral("/config/orvanti"));
    QCOMPARE(Paths::userUnitsFolder(), root + QStringLiteral("/config/systemd/user"));
    QCOMPARE(Paths::contactsFolder(), root + QStringLiteral("/data/contacts"));
    QCOMPARE(
        Paths::agentSocketPath(QStringLiteral("anna")), root + QStringLiteral("/orvanti/com.orvanti.pro.RYV.anna"));
    QCOMPARE(Paths::launchSocketPath(QStringLiteral("anna")),
        root + QStringLiteral("/orvanti/com.orvanti.Client.anna.socket"));

    // A relative or missing value falls back below the home folder; no runtime folder means /var/tmp.
    qputenv("XDG_STATE_HOME", "relative/state");
    QCOMPARE(Paths::logsFolder(), Paths::homeFolder() + QStringLiteral("/.local/state/orvanti"));
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/missing")).toLocal8Bit());
    QCOMPARE(Paths::runtimeFolder(), QStringLiteral("/var/tmp"));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(Paths::runtimeFolder(), QStringLiteral("/var/tmp"));
    // There the sockets lie in /var/tmp itself, told apart by the user's name.
    QCOMPARE(
        Paths::launchSocketPath(QStringLiteral("anna")), QStringLiteral("/var/tmp/com.orvanti.Client.anna.socket"));

    qputenv("ORVANTI_CACHE_ROOT", root.toLocal8Bit());
    QCOMPARE(Paths::faxCacheFolder(QStringLiteral("Orvanti_Fax")), root + QStringLiteral("/Orvanti_Fax"));
    qunsetenv("ORVANTI_CACHE_ROOT");
    QCOMPARE(Paths::faxCacheFolder(QStringLiteral("Orvanti_Fax")), QStringLiteral("/var/cache/Orvanti_Fax"));
}

// Apart from the unchanged 0, a request is brought into the range 5 to 7: 3 becomes 5, 6 stays, 9
// becomes 7.
void TestPlatform::filterClamping_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    // An unchanged value is ignored, so a fresh logger keeps 0 until it is given another level.
    QTest::newRow("0 unchanged") << 0 << 0;
    for (int level : { 1, 3, 4 })
        QTest::addRow("%d", level) << level << 5;
    for (int level : { 5, 6, 7 })
        QTest::addRow("%d", level) << level << level;
    QTest::newRow("9") << 9 << 7;
    QTest::newRow("65535") << 65535 << 7;
}

void TestPlatform::filterClamping()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    // A new logger for each row, so that the level set by an earlier row can't change the starting
    // point.
    SOASLLogger logger(QStringLiteral("com.orvanti.test"), 0);
    QCOMPARE(logger.filterLevel(), quint16(0));
    logger.setFilterLevel(quint16(requested));
    QCOMPARE(int(logger.filterLevel()), expected);
}

// formatMessage() runs while the table is built, so the test is left with the comparison.
// Arguments arrive as text and a specifier just takes the next one, which is why %5.2f gives 1.5,
// without padding or a second decimal.
void TestPlatform::formatting_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    QTest::newRow("object and int") << SOASLLogger::formatMessage(
        "%s %d Exception: %@", { QStringLiteral("placeCall"), QStringLiteral("12"), QStringLiteral("boom") })
                                    << QStringLiteral("placeCall 12 Exception: boom");
    // A doubled percent sign prints one and uses up no argument, so 1.5 still goes to the first
    // real specifier.
    QTest::newRow("percent and modifiers")
        << SOASLLogger::formatMessage("100%% %5.2f %lu", { QStringLiteral("1.5"), QStringLiteral("7") })
        << QStringLiteral("100% 1.5 7");
    QTest::newRow("too few arguments") << SOASLLogger::formatMessage("a %@ b %@", { QStringLiteral("x") })
                                       << QStringLiteral("a x b (missing)");
    QTest::newRow("trailing percent") << SOASLLogger::formatMessage("50%", {}) << QStringLiteral("50%");
    QTest::newRow("null values") << SOASLLogger::formatMessage(
        "%@ %@", { SOASLLogger::toText(static_cast<QObject *>(nullptr)), SOASLLogger::toText(true) })
                                 << QStringLiteral("(null) YES");
}

void TestPlatform::formatting()
{
    QFETCH(QString, result);
    QFETCH(QString, expected);
    QCOMPARE(result, expected);
}

// Gives an empty list when the file can't be opened, so callers compare the size before they
// index. Empty parts are dropped, or the newline at the end would count as one more line.
static QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each run leaves three lines: header, debug line and notice. Two runs give 6, with the headers at
// index 0 and 3. The "hidden" line is stopped by the filter at level 5; "after close" passes the
// filter but finds no descriptor.
void TestPlatform::mirrorLinesAndFilter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.txt"));
    auto logger = SOASLLogger::loggerForFacility(QString(), 0);
    QCOMPARE(logger->ASLClient()->facility(), QStringLiteral("com.apple.console"));
    logger->setFilterLevel(5);

    // Two runs of the debug switch append to the same file, each with its header line.
    for (int run = 0; run < 2; ++run) {
        // O_APPEND without O_TRUNC, so the second run adds below the lines of the first.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        QVERIFY(fd >= 0);
        const QByteArray header = "--- Log started at run " + QByteArray::number(run) + " ---\n";
        QCOMPARE(::write(fd, header.constData(), size_t(header.size())), ssize_t(header.size()));
        logger->addMirrorFileDescriptor(fd);
        logger->debug("hidden %d", run);
        logger->setFilterLevel(7);
        // The newline inside the message must come out as a blank, so that one message stays one
        // line of the file.
        logger->debug("debug %d\nsecond line", run);
        logger->notice("notice %@", QStringLiteral("text"));
        // Must come before the close: the system may reuse the number for another file, and the
        // logger would then write there.
        logger->removeMirrorFileDescriptor(fd);
        // Back to 5, so the next run can check its hidden line again.
        logger->setFilterLevel(5);
        ::close(fd);
        logger->notice("after close");
    }

    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("--- Log started at run 0 ---"));
    QCOMPARE(lines.at(3), QStringLiteral("--- Log started at run 1 ---"));
    // Month, day padded to two places, time, two words of which the second carries this process's
    // id in brackets, then level and message as the two captures. arg() puts the id in place of
    // %1.
    const QRegularExpression shape(QStringLiteral(R"(^\w{3} [ \d]\d \d\d:\d\d:\d\d \S+ \S+\[%1\] <(\w+)>: (.*)$)")
                                       .arg(QCoreApplication::applicationPid()));
    const auto m1 = shape.match(lines.at(1));
    QVERIFY2(m1.hasMatch(), qPrintable(lines.at(1)));
    QCOMPARE(m1.captured(1), QStringLiteral("Debug"));
    QCOMPARE(m1.captured(2), QStringLiteral("debug 0 second line"));
    const auto m2 = shape.match(lines.at(2));
    QVERIFY(m2.hasMatch());
    QCOMPARE(m2.captured(1), QStringLiteral("Notice"));
    QCOMPARE(m2.captured(2), QStringLiteral("notice text"));
    QVERIFY(lines.at(4).endsWith(QStringLiteral("debug 1 second line")));
}

// A thread that has already logged must notice a descriptor added later by another thread. The
// sleeps set the order: "before" at the start, the descriptor after about 20 ms, "after" at about
// 50 ms, so the file gets one line.
void TestPlatform::otherThreadPicksUpDescriptors()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thread.txt"));
    SOASLLogger logger(QStringLiteral("com.orvanti.test"), 0);
    logger.setFilterLevel(7);
    QThread *worker = QThread::create([&] {
        logger.info("before"); // creates this thread's client without descriptors
        QThread::msleep(50);
        logger.info("after");
    });
    worker->start();
    QThread::msleep(20);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    logger.addMirrorFileDescriptor(fd);
    // The thread uses the local logger by reference and must end before it goes away. A QThread
    // must not be deleted while running either, and the descriptor has to stay open until the last
    // line is written.
    worker->wait();
    delete worker;
    ::close(fd);
    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).endsWith(QStringLiteral("<Info>: after")));
}

void TestPlatform::settingsDefaultsAndFile()
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    {
        // The block ends this instance before the next one opens the same file, so the values read
        // below have come through the file.
        Settings settings(QStringLiteral("client"));
        QCOMPARE(settings.fileName(), dir.path() + QStringLiteral("/orvanti/client.conf"));
        settings.registerDefaults({ { QStringLiteral("AutoLogin"), true }, { QStringLiteral("Port"), 5222 } });
        QCOMPARE(settings.value(QStringLiteral("AutoLogin")).toBool(), true);
        // A default answers value() but doesn't count as stored.
        QVERIFY(!settings.contains(QStringLiteral("AutoLogin")));
        settings.setValue(QStringLiteral("AutoLogin"), false);
        settings.setValue(QStringLiteral("UserName"), QStringLiteral("anna"));
    }
    Settings reread(QStringLiteral("client"));
    // Counts changes of the effective value: 10 over a default of 10 gives no signal, 5 gives one,
    // removing it gives one that carries the default 10, and removing an unknown key gives none.
    QSignalSpy changed(reread.changes(), &SettingsChanges::valueChanged);
    reread.registerDefaults({ { QStringLiteral("RefreshInterval"), 10 } });
    reread.setValue(QStringLiteral("RefreshInterval"), 10); // same as the default: nothing changed
    reread.setValue(QStringLiteral("RefreshInterval"), 5);
    reread.remove(QStringLiteral("RefreshInterval")); // back to the default
    reread.remove(QStringLiteral("NeverSet"));
    QCOMPARE(changed.size(), 2);
    // The extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(changed.at(0), (QVariantList { QStringLiteral("RefreshInterval"), 5 }));
    QCOMPARE(changed.at(1), (QVariantList { QStringLiteral("RefreshInterval"), 10 }));
    QCOMPARE(reread.value(QStringLiteral("AutoLogin")).toBool(), false);
    QCOMPARE(reread.value(QStringLiteral("UserName")).toString(), QStringLiteral("anna"));
    QVERIFY(!reread.value(QStringLiteral("Port")).isValid()); // defaults belong to one instance
}

ORVANTI_TEST_GUILESS_MAIN(test_platform, TestPlatform)
#include "tst_platform.moc"
