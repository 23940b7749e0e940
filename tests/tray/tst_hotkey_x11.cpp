// The call hot key on X11 without a global-shortcut service, on an X server of the test's own
// (Xvfb) and a private session bus: the key is grabbed on the root window and pressed through the
// server (xdotool), also with NumLock and CapsLock on; a key changed or cleared is given back; a
// key another X client holds first is told in words, in the log and in the General pane.
#include "../support/LogCapture.h"
#include "GeneralPreferences.h"
#include "KVHotKey.h"
#include "KVHotKeyStatus.h"
#include "OtherXClient.h"
#include "PrivateBus.h"
#include "TestCase.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

constexpr uint16_t CtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr uint16_t NumLock = XCB_MOD_MASK_2; // as Xvfb's keyboard maps it

void press(const char *keys)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QLatin1String(keys) }), 0);
}

} // namespace

class TestHotKeyX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(!KVHotKey::serviceAvailable()); }

    void pressesOfTheKey()
    {
        KVHotKeyStatus status;
        KVHotKey key(&status);
        QSignalSpy activated(&key, &KVHotKey::activated);
        key.apply(QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(status.state(), KVHotKeyStatus::State::Active);

        press("ctrl+alt+k");
        QTRY_COMPARE(activated.count(), 1);
        // The lock keys change the modifiers the server sees; the key works with them on.
        for (const char *lock : { "Num_Lock", "Caps_Lock" }) {
            press(lock);
            press("ctrl+alt+k");
            press(lock);
        }
        QTRY_COMPARE(activated.count(), 3);
        // Another combination of the same key is not ours (the presses arrive in order: once the
        // next press of ours is in, the other one was seen and let through).
        press("ctrl+k");
        press("ctrl+alt+k");
        QTRY_COMPARE(activated.count(), 4);
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 4);

        // A new key gives the old one back (another client can take it now) and works at once.
        key.apply(QStringLiteral("Meta+F9"));
        QCOMPARE(status.state(), KVHotKeyStatus::State::Active);
        {
            OtherXClient other;
            QVERIFY(other.grab(other.codeOf('k'), CtrlAlt));
        }
        press("super+F9");
        QTRY_COMPARE(activated.count(), 5);
        key.apply(QVariant());
        QCOMPARE(status.state(), KVHotKeyStatus::State::None);
        OtherXClient other;
        QVERIFY(other.grab(other.codeOf(0xffc6 /* F9 */), XCB_MOD_MASK_4));
    }

    // Another program grabbed the key first: the user reads so in the pane, the log says so,
    // and none of the key's lock states stays ours. Once the other program is gone, the key is had.
    void keyTakenByAnotherProgram()
    {
        auto other = std::make_unique<OtherXClient>();
        const uint8_t j = other->codeOf('j');
        QVERIFY(other->grab(j, CtrlAlt));
        LogCapture log;
        GeneralPreferences pane;
        pane.show();
        KVHotKey key(KVHotKeyStatus::shared());
        key.apply(QStringLiteral("Ctrl+Alt+J"));
        QCOMPARE(KVHotKeyStatus::shared()->state(), KVHotKeyStatus::State::Taken);
        QVERIFY2(pane.hotKeyStatusLabel()->isVisible(), "no word in the pane");
        QCOMPARE(pane.hotKeyStatusLabel()->text(),
            QStringLiteral("Ctrl+Alt+J is already used by another program. Choose another key."));
        QVERIFY2(log.text().contains(QLatin1String("hot key Ctrl+Alt+J is taken by another program")),
            qPrintable(log.text()));
        QVERIFY(other->grab(j, CtrlAlt | NumLock));

        other.reset();
        key.apply(QStringLiteral("Ctrl+Alt+J"));
        QCOMPARE(KVHotKeyStatus::shared()->state(), KVHotKeyStatus::State::Active);
        QVERIFY(pane.hotKeyStatusLabel()->isHidden());
    }
};

static int runHotkeyX11Tests(int argc, char **argv)
{
    QTemporaryDir folder;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!xvfb.waitForStarted() || !xvfb.waitForReadyRead(10000)) {
        qCritical("tst_hotkey_x11: Xvfb did not start");
        return 1;
    }
    qputenv("DISPLAY", ":" + xvfb.readAll().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path() + QStringLiteral("/config")));
    int rc = 1;
    {
        PrivateBus bus;
        if (!bus.start(folder.path())) {
            qCritical("tst_hotkey_x11: no private session bus (dbus-daemon)");
            return 1;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        QApplication app(argc, argv);
        QTranslator translator;
        if (!translator.load(QStringLiteral(":/translations/orvanti_en.qm"))) {
            qCritical("tst_hotkey_x11: no English texts");
            return 1;
        }
        QApplication::installTranslator(&translator);
        TestHotKeyX11 test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    return rc;
}
ORVANTI_TEST_ENTRY(test_hotkey_x11, runHotkeyX11Tests)

#include "tst_hotkey_x11.moc"
