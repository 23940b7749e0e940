// The call hot key against the real global-shortcut service (kglobalaccel5), on a private
// session bus of this test without service activation: the service is there only while the
// test runs it, as on a desktop whose session starts it late.
#include "KVHotKey.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <KGlobalAccel>

namespace {
const QString Component = QStringLiteral("orvanti-client");

// A session bus of our own: no service files, so nothing starts by being called.
class PrivateBus {
public:
    bool start(const QString &folder)
    {
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                     "</policy></busconfig>\n");
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address") });
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    QString address;

private:
    QProcess m_daemon;
};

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

    // A key set while the service is missing is registered when it appears, and follows
    // later changes.
    void keySetBeforeTheServiceAppears()
    {
        QVERIFY(!KVHotKey::serviceAvailable());
        KVHotKey key;
        key.apply(QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(key.current(), QKeySequence(QStringLiteral("Ctrl+Alt+K")));
        startService();
        QTRY_COMPARE_WITH_TIMEOUT(
            registered(), QList<QKeySequence> { QKeySequence(QStringLiteral("Ctrl+Alt+K")) }, 10000);
        key.apply(QStringLiteral("Meta+F9"));
        QCOMPARE(registered(), QList<QKeySequence> { QKeySequence(QStringLiteral("Meta+F9")) });
        key.apply(QVariant());
        QCOMPARE(registered(), QList<QKeySequence>());
    }
};

int main(int argc, char *argv[])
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

#include "tst_hotkey.moc"
