/*
 * Tests ZNTWorkspace against real processes and against desktop entries in a temporary folder.
 * initTestCase points the XDG data variables at that folder and writes an entry for the test
 * program itself, so it must run before the lookups. The tests then identify applications by
 * executable name or by desktop entry id, start and quit a child process, and check version limits
 * on further entries. writeEntry, m_dir and m_self are shared by the slots.
 */
#include "ZNTWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace ZNTWorkspace;

class TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void findsOwnProcess();
    void desktopEntryIdentifiers();
    void quitsRunningApplication();
    void installedVersions_data();
    void installedVersions();
    void hidingIsUnsupported();

private:
    void writeEntry(const QString &relative, const QByteArray &body);
    QTemporaryDir m_dir;
    QString m_self;
};

void TestWorkspace::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Replaces the data folders of the session, so entries installed on the machine cannot affect
    // the results. The paths must match the data/ and system/ prefixes given to writeEntry.
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (m_dir.path() + QStringLiteral("/system")).toLocal8Bit());
    m_self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Exec holds a quoted program followed by arguments, so a lookup has to extract the program's
    // name before it can match the running process.
    writeEntry(QStringLiteral("data/applications/org.orvanti.SelfTest.desktop"),
        "[Desktop Entry]\nType=Application\nName=Self Test\nName[de]=Selbsttest\nExec=\"" + m_self.toUtf8()
            + "\" --flag %u\n");
}

void TestWorkspace::writeEntry(const QString &relative, const QByteArray &body)
{
    const QString path = m_dir.filePath(relative);
    // Creates the missing parent folders too, which entries in a subfolder such as orvanti/ need.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

void TestWorkspace::findsOwnProcess()
{
    // The comparisons in the loop run only for a matching pid, so without this flag a list lacking
    // the own process would pass.
    bool found = false;
    for (const RunningApplication &app : runningApplications()) {
        if (app.pid == ::getpid()) {
            found = true;
            QCOMPARE(app.executableName, m_self);
            QCOMPARE(app.executablePath, QCoreApplication::applicationFilePath());
        }
    }
    QVERIFY(found);
    QVERIFY(isAppRunningWithBundleIdentifier(m_self));
    // With an executable name as identifier the name comes back as it is, while a desktop id gives
    // the entry's Name.
    QCOMPARE(nameForRunningApplicationWithBundleIdentifier(m_self), m_self);
    const QString nobody = QStringLiteral("orvanti-not-running-%1").arg(QRandomGenerator::global()->generate());
    QVERIFY(!isAppRunningWithBundleIdentifier(nobody));
    QVERIFY(nameForRunningApplicationWithBundleIdentifier(nobody).isNull());
    QVERIFY(!isAppRunningWithBundleIdentifier(QString()));
    QVERIFY(!quitAppWithBundleIdentifier(nobody));
}

// The path with .. would lead back to the existing entry if it were simply joined to the folder,
// so the last check fails unless such ids are refused.
void TestWorkspace::desktopEntryIdentifiers()
{
    // The entry's Exec names this program, so its id identifies the running test.
    for (const char *id : { "org.orvanti.SelfTest", "org.orvanti.SelfTest.desktop" }) {
        QVERIFY(isAppRunningWithBundleIdentifier(QLatin1String(id)));
        QCOMPARE(nameForRunningApplicationWithBundleIdentifier(QLatin1String(id)), QStringLiteral("Self Test"));
    }
    // Ids never reach outside the applications folders.
    QVERIFY(!isAppInstalledWithBundleIdentifier(QStringLiteral("../applications/org.orvanti.SelfTest")));
}

void TestWorkspace::quitsRunningApplication()
{
    // A copy of sleep under a name no other process has.
    const QString name
        = QStringLiteral("orvanti-quit-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString program = m_dir.filePath(name);
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcess child;
    // Left alone the child would run for 30 seconds, so an end within the 5 seconds checked below
    // comes from the quit call.
    child.start(program, { QStringLiteral("30") });
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY(isAppRunningWithBundleIdentifier(name));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(quitAppWithBundleIdentifier(name));
    QVERIFY(clock.elapsed() < 5000);
    // Checked directly after the call, without waiting, so quitAppWithBundleIdentifier must return
    // only once the process has ended.
    QVERIFY(!isAppRunningWithBundleIdentifier(name));
    // QProcess learns of the exit later, through its own notification, so its state has to be
    // polled.
    QTRY_COMPARE(child.state(), QProcess::NotRunning);
    // QProcess reports an end by signal as CrashExit; sleep finishing by itself would give
    // NormalExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!quitAppWithBundleIdentifier(name)); // no longer runs
}

void TestWorkspace::installedVersions_data()
{
    // The entry carries two versions, 2.5 and 1.0, and it is enough for one of them to lie within
    // the limits.
    writeEntry(QStringLiteral("system/applications/org.orvanti.Versioned.desktop"),
        "[Desktop Entry]\nType=Application\nName=V\nExec=v\nX-Orvanti-Version=2.5\nVersion=1.0\n");
    writeEntry(QStringLiteral("system/applications/orvanti/nested-app.desktop"),
        "[Desktop Entry]\nType=Application\nName=N\nExec=n\n");
    writeEntry(QStringLiteral("system/applications/org.orvanti.Link.desktop"),
        "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org/\n");

    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("minVersion");
    QTest::addColumn<QString>("maxVersion");
    QTest::addColumn<bool>("expected");
    const QString none;
    const QString versioned = QStringLiteral("org.orvanti.Versioned");
    QTest::newRow("no limits") << versioned << none << none << true;
    QTest::newRow("short version above minimum") << versioned << QStringLiteral("2.0") << none << true;
    // The minimum is inclusive: 2.5 satisfies a limit of 2.5.
    QTest::newRow("within both") << versioned << QStringLiteral("2.5") << QStringLiteral("2.5.1") << true;
    QTest::newRow("below minimum") << versioned << QStringLiteral("3.0") << none << false;
    QTest::newRow("second version within maximum") << versioned << none << QStringLiteral("1.5") << true;
    // One version must meet both limits: 2.5 is above the minimum and 1.0 below the maximum, but
    // neither lies between 1.1 and 2.4.
    QTest::newRow("neither within") << versioned << QStringLiteral("1.1") << QStringLiteral("2.4") << false;
    // Subfolders become part of the id, joined with a dash: orvanti/nested-app.desktop is
    // orvanti-nested-app.
    QTest::newRow("nested id") << QStringLiteral("orvanti-nested-app") << none << none << true;
    // Without a version no limit can be met, though the same entry counts as installed when none
    // is given.
    QTest::newRow("no version, limited") << QStringLiteral("orvanti-nested-app") << QStringLiteral("1") << none
                                         << false;
    QTest::newRow("not an application") << QStringLiteral("org.orvanti.Link") << none << none << false;
    QTest::newRow("executable on PATH") << QStringLiteral("sh") << none << none << true;
    QTest::newRow("missing") << QStringLiteral("org.orvanti.Missing") << none << none << false;
    QTest::newRow("empty") << QString() << none << none << false;
}

void TestWorkspace::installedVersions()
{
    QFETCH(QString, id);
    QFETCH(QString, minVersion);
    QFETCH(QString, maxVersion);
    QFETCH(bool, expected);
    QCOMPARE(isAppInstalledWithBundleIdentifier(id, minVersion, maxVersion), expected);
}

void TestWorkspace::hidingIsUnsupported()
{
    QVERIFY(!hideAppWithBundleIdentifier(m_self));
    // The refused call must not have ended the process either.
    QVERIFY(isAppRunningWithBundleIdentifier(m_self));
}

int runWorkspaceTests(int argc, char **argv)
{
    TestWorkspace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workspace.moc"
