// The call hot key against the real global-shortcut service (kglobalaccel5), on a private
// session bus of this test without service activation: the service is there only while the
// test runs it, as on a desktop whose session starts it late.
#include "KVHotKey.h"
#include "PrivateBus.h"
#include "TestCase.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <KGlobalAccel>

namespace {
const QString Component = QStringLiteral("orvanti-client");

QTemporaryDir *folder()
{
    static QTemporaryDir dir;
    return &dir;
}
PrivateBus *bus()
{
    static PrivateBus b;
    return &b;
}
} // namespace

class TestHotKey : public QObject {
    Q_OBJECT
private:
    QProcess m_service;

    QList<QKeySequence> registered()
    {
        return KGlobalAccel::self()->globalShortcut(Component, QLatin1String(KVHotKey::Identifier));
    }

    void startService()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder()->path() + QStringLiteral("/service-config"));
        m_service.setProcessEnvironment(env);
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral("kglobalaccel5"), {});
        QVERIFY(m_service.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(KVHotKey::serviceAvailable(), 10000);
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_service.terminate();
        m_service.waitForFinished();
    }

    // A key set while the service is missing (and no X server to grab it from: offscreen, as on
    // Wayland) waits for the desktop's own binding; it is registered when the service appears,
    // and follows later changes.
    void keySetBeforeTheServiceAppears()
    {
        QVERIFY(!KVHotKey::serviceAvailable());
        KVHotKeyStatus status;
        KVHotKey key(&status);
        key.apply(QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(key.current(), QKeySequence(QStringLiteral("Ctrl+Alt+K")));
        QCOMPARE(status.state(), KVHotKeyStatus::State::DesktopBinding);
        startService();
        QTRY_COMPARE_WITH_TIMEOUT(
            registered(), QList<QKeySequence> { QKeySequence(QStringLiteral("Ctrl+Alt+K")) }, 10000);
        QCOMPARE(status.state(), KVHotKeyStatus::State::Active);
        key.apply(QStringLiteral("Meta+F9"));
        QCOMPARE(registered(), QList<QKeySequence> { QKeySequence(QStringLiteral("Meta+F9")) });
        key.apply(QVariant());
        QCOMPARE(registered(), QList<QKeySequence>());
        QCOMPARE(status.state(), KVHotKeyStatus::State::None);
    }
};

static int runHotkeyTests(int argc, char **argv)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder()->path() + QStringLiteral("/config")));
    if (!bus()->start(folder()->path())) {
        qCritical("tst_hotkey: no private session bus (dbus-daemon)");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus()->address.toUtf8());
    QApplication app(argc, argv);
    TestHotKey test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_hotkey, runHotkeyTests)

#include "tst_hotkey.moc"
