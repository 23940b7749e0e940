// Sleep, wake and session switches from logind, with a stand-in logind on a private bus
// (a real one cannot be made to sleep in a test).
#include "KVSessionWatcher.h"
#include "TestCase.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// The class info sets the D-Bus interface under which the slot is exported. Without it Qt would
// make up a name from the class, and calls to the Manager interface would find nothing.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    // The process id is ignored. What matters is that this path equals the one on which
    // sleepWakeAndSwitches() later sends its property changes.
    QDBusObjectPath GetSessionByPID(uint)
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_31"));
    }
};

class SessionWatcherTest : public QObject {
    Q_OBJECT
    QProcess m_bus;
    // Read from the daemon in initTestCase(); each connection in these tests is opened with it.
    QString m_address;

    // connectToBus() returns the existing connection when the name is already open, so in
    // sleepWakeAndSwitches() the signal leaves from the connection that owns
    // org.freedesktop.login1. A receiver that filters by sender would ignore it from another one.
    void emitSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        QDBusConnection::connectToBus(m_address, QStringLiteral("logind")).send(signal);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") });
        // The daemon prints its address once it is up; reading before that would give an empty
        // address.
        QVERIFY(m_bus.waitForStarted() && m_bus.waitForReadyRead(5000));
        m_address = QString::fromLatin1(m_bus.readLine().trimmed());
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    // This must stay ahead of sleepWakeAndSwitches(), which registers the service on the same bus;
    // Qt Test runs the slots in the order of their declaration.
    void noLogind()
    {
        KVSessionWatcher watcher(QDBusConnection::connectToBus(m_address, QStringLiteral("client-a")));
        QVERIFY(!watcher.isWatching());
    }

    void sleepWakeAndSwitches()
    {
        QDBusConnection logind = QDBusConnection::connectToBus(m_address, QStringLiteral("logind"));
        FakeLogind fake;
        QVERIFY(
            logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &fake, QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so whoever sees the name can already
        // reach the object.
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        KVSessionWatcher watcher(QDBusConnection::connectToBus(m_address, QStringLiteral("client-b")));
        QVERIFY(watcher.isWatching());
        // The fake answers in this same thread, so the event loop has to turn before the session
        // is known.
        QTRY_VERIFY(watcher.isFollowingSession());
        QSignalSpy sleep(&watcher, &KVSessionWatcher::willSleep);
        QSignalSpy wake(&watcher, &KVSessionWatcher::didWake);
        QSignalSpy resign(&watcher, &KVSessionWatcher::sessionDidResignActive);
        QSignalSpy active(&watcher, &KVSessionWatcher::sessionDidBecomeActive);

        const QString manager = QStringLiteral("/org/freedesktop/login1");
        emitSignal(
            manager, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), { true });
        // The signal may already have arrived, and wait() only notices later ones, so the count is
        // checked first.
        QVERIFY(sleep.count() || sleep.wait(3000));
        emitSignal(
            manager, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), { false });
        QVERIFY(wake.count() || wake.wait(3000));

        const QString session = QStringLiteral("/org/freedesktop/login1/session/_31");
        const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
        const QString iface = QStringLiteral("org.freedesktop.login1.Session");
        emitSignal(session, props, QStringLiteral("PropertiesChanged"),
            { iface, QVariantMap { { QStringLiteral("Active"), false } }, QStringList() });
        QVERIFY(resign.count() || resign.wait(3000));
        // Another property, or the same value again, is no switch.
        emitSignal(session, props, QStringLiteral("PropertiesChanged"),
            { iface, QVariantMap { { QStringLiteral("IdleHint"), true } }, QStringList() });
        emitSignal(session, props, QStringLiteral("PropertiesChanged"),
            { iface, QVariantMap { { QStringLiteral("Active"), false } }, QStringList() });
        emitSignal(session, props, QStringLiteral("PropertiesChanged"),
            { iface, QVariantMap { { QStringLiteral("Active"), true } }, QStringList() });
        // Messages from one sender arrive in order. Once this last change is seen, the two before
        // it have been handled as well, so the count of one resign below is final.
        QVERIFY(active.count() || active.wait(3000));
        QCOMPARE(resign.count(), 1);
        QCOMPARE(sleep.count(), 1);
        QCOMPARE(wake.count(), 1);
    }
};

ORVANTI_TEST_GUILESS_MAIN(test_sessionwatcher, SessionWatcherTest)
#include "tst_sessionwatcher.moc"
