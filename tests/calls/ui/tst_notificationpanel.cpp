// Panels as desktop notifications, against a notification server that records what it is
// sent, registered on a private session bus that this test starts.

#include "KVHUDWindowController.h"
#include "KVNotificationPanel.h"
#include "PanelTestSupport.h"
#include "Settings.h"
#include "TestCase.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// org.freedesktop.Notifications as a server implements it, keeping every request.
class RecordingNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived, with the id it was answered with. Notify() fills it by
    // position, so the order of the members must stay that of the initialiser there.
    struct Notification {
        QString application;
        uint replacesId = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = -1;
        uint id = 0;
    };
    QList<Notification> notifications;
    QList<uint> closeRequests;
    // A test may change this list before it shows a panel; without "body-markup" the body is
    // expected unescaped.
    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup") };
    bool holdReplies = false; // Notify answers wait for releaseReplies()

    // Sends the answers that Notify() kept back, in the order of the calls. The list is emptied
    // afterwards so that a second release does not answer the same call twice.
    void releaseReplies()
    {
        for (const QDBusMessage &reply : m_held)
            m_connection.send(reply);
        m_held.clear();
    }

public Q_SLOTS:
    uint Notify(const QString &application, uint replacesId, const QString &icon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        // A replacement keeps its id, a new notification takes the next one. The first call with
        // replacesId 0 gets 1; a later call with replacesId 1 gets 1 again and leaves m_lastId
        // alone. Counting starts at 1 because 0 stands for "replaces nothing".
        Notification n { application, replacesId, icon, summary, body, actions, hints, timeout,
            replacesId ? replacesId : ++m_lastId };
        notifications.append(n);
        if (holdReplies) {
            // Stops QtDBus from sending the return value as the answer. The reply has to be built
            // now, because message() and connection() belong to the call being handled and are not
            // available once the slot has returned.
            setDelayedReply(true);
            m_connection = connection();
            m_held.append(message().createReply(n.id));
        }
        return n.id;
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint id)
    {
        closeRequests.append(id);
        // The signal also goes out for a close the client asked for itself, with the reason for
        // that case, so the panel sees an echo of its own request.
        Q_EMIT NotificationClosed(id, 3);
    }
    // QtDBus sends the non-const reference parameters back as further output values after the
    // return value.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recording");
    }

Q_SIGNALS:
    // Registered with ExportAllSignals, so a test that emits one of these signals sends it over
    // the bus to the panel.
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    uint m_lastId = 0;
    QList<QDBusMessage> m_held;
    // QDBusConnection has no default constructor, so it needs some value here. Notify() sets the
    // connection along with the first held reply, before releaseReplies() has anything to send.
    QDBusConnection m_connection { QString() };
};

// Runs the recording server and the panels in one process but on two bus connections, so that
// requests, answers and signals travel over the bus as between two programs. init() gives each
// test a new server, delegate and owner object; the temporary home, the server's connection and
// the English texts last for the whole run. Since both sides answer through the event loop, the
// tests wait for what should arrive and then check what should not have happened.
class TestNotificationPanel : public QObject {
    Q_OBJECT
    QString m_address;
    QTemporaryDir m_home;
    std::unique_ptr<RecordingNotificationServer> m_server;
    std::unique_ptr<QDBusConnection> m_serverBus;
    RecordingDelegate *m_delegate = nullptr;
    std::unique_ptr<QTranslator> m_texts;
    QObject *m_calls = nullptr;

    // The object is registered before the service name, so a client that finds the name can
    // already call the object. False means that the path or the name could not be taken.
    bool serve()
    {
        if (!m_serverBus->registerObject(KVNotificationPanel::Path, m_server.get(),
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
            return false;
        return m_serverBus->registerService(KVNotificationPanel::Service);
    }

    // The caller still has to set the window id and the call or message before showWindow().
    std::unique_ptr<KVNotificationPanel> makePanel(const char *layout = KVHUDController::MonitorLayout)
    {
        auto panel = std::make_unique<KVNotificationPanel>(QLatin1String(layout));
        panel->setDelegate(m_delegate);
        return panel;
    }

    // The picture of a notification as the server receives it.
    static KVNotificationImage imageOf(const RecordingNotificationServer::Notification &n)
    {
        KVNotificationImage image;
        // The picture is a D-Bus structure inside the hints, so it arrives as a QDBusArgument and
        // is read out with the stream operator. Without the hint the default-made image is
        // returned, and the callers' size checks fail on it.
        const QVariant hint = n.hints.value(QStringLiteral("image-data"));
        if (hint.canConvert<QDBusArgument>())
            hint.value<QDBusArgument>() >> image;
        return image;
    }

public:
    explicit TestNotificationPanel(const QString &address)
        : m_address(address)
    {
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        quietOffscreenWarnings();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        // A connection with a name of its own, apart from sessionBus(), which the second check
        // below opens for the client side.
        m_serverBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("recording-notification-server")));
        QVERIFY(m_serverBus->isConnected());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // QtDBus can carry the picture's structure only after its type is registered.
        qDBusRegisterMetaType<KVNotificationImage>();
        // Kept in a member because the translator's destructor takes its texts out of the
        // application again; the tests compare English summaries and button labels.
        m_texts = installPanelTexts(QStringLiteral("en"));
        QVERIFY(m_texts);
    }

    void init()
    {
        m_server = std::make_unique<RecordingNotificationServer>();
        QVERIFY(serve());
        m_delegate = new RecordingDelegate;
        m_calls = new QObject;
    }

    void cleanup()
    {
        // The name and the path are given up before the server object is deleted, and the next
        // init() can take them again. The panels are locals of the test functions, so they are
        // gone before the delegate and the calls are deleted here.
        m_serverBus->unregisterService(KVNotificationPanel::Service);
        m_serverBus->unregisterObject(KVNotificationPanel::Path);
        m_server.reset();
        delete m_delegate;
        delete m_calls;
        // missedCallCallsBackAndFades sets this; removing it here also covers a test that stopped
        // at a failed check.
        Settings::client().remove(KVHUDWindowController::FadeIntervalDefaultsKey);
    }

    void incomingCallFromRingToHangUp()
    {
        KVPhoneCall *call = makeCall(QStringLiteral("call-1"), true, QStringLiteral("INCOMING"), m_calls);
        call->setCompany(QStringLiteral("Berg & <Söhne>"));
        // Width and height differ and the colour is plain red, so swapped sides or a wrong channel
        // order would show in the checks below.
        QImage picture(20, 10, QImage::Format_ARGB32);
        picture.fill(QColor(255, 0, 0));
        call->setUserImage(picture);
        auto panel = makePanel();
        panel->setWindowId(call->callId());
        panel->setPhoneCall(call);
        panel->showWindow();
        QTRY_COMPARE(m_server->notifications.size(), 1);
        const auto first = m_server->notifications.first();
        QCOMPARE(first.application, QStringLiteral("Orvanti Client"));
        QCOMPARE(first.replacesId, 0u);
        const QString time = call->headerTitle().section(QLatin1Char('@'), 2);
        QCOMPARE(first.summary, QStringLiteral("Incoming Call, ") + time);
        // The server reads markup: the company's characters arrive escaped.
        QCOMPARE(first.body, QStringLiteral("Anna Berg\nBerg &amp; &lt;Söhne&gt;\n+49 89 1234"));
        // Actions come as pairs of key and label: ActionInvoked reports the key, the user reads
        // the label.
        QCOMPARE(first.actions, (QStringList { "reject", "Reject" }));
        QCOMPARE(first.timeout, 0); // stays while it rings
        QCOMPARE(first.hints.value(QStringLiteral("resident")).toBool(), true);
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.orvanti.Client"));
        const KVNotificationImage image = imageOf(first);
        QCOMPARE(image.width, 20);
        QCOMPARE(image.height, 10);
        QCOMPARE(image.channels, 4);
        QCOMPARE(image.bitsPerSample, 8);
        QVERIFY(image.hasAlpha);
        // A row takes at least 20 * 4 = 80 bytes. The check multiplies the reported rowstride, so
        // padded rows would pass too.
        QCOMPARE(image.data.size(), image.rowstride * image.height);
        // ARGB32 holds a pixel as one 32-bit number, which lies in memory as B, G, R, A on
        // little-endian machines. The bytes sent must be R, G, B, A, so opaque red starts with ff
        // 00 00 ff.
        QCOMPARE(image.data.left(4), QByteArray("\xff\x00\x00\xff", 4)); // R, G, B, A
        // The id comes with the server's answer, some time after the request has been recorded, so
        // it is waited for separately.
        QTRY_VERIFY(panel->notificationId() != 0);
        const uint id = panel->notificationId();

        // Connected: the notification is replaced in place and offers "hang up".
        call->setCallState(QStringLiteral("CONNECTED"));
        QTRY_COMPARE(m_server->notifications.size(), 2);
        QCOMPARE(m_server->notifications.last().replacesId, id);
        QCOMPARE(m_server->notifications.last().actions, (QStringList { "hangup", "Hang Up" }));
        QCOMPARE(m_server->notifications.last().summary, QStringLiteral("Connected, ") + time);

        // An action the notification does not offer now (a server may report a click on an older
        // form of it) does nothing.
        Q_EMIT m_server->ActionInvoked(id, QStringLiteral("recall"));
        // The user hangs up from the notification.
        Q_EMIT m_server->ActionInvoked(id, QStringLiteral("hangup"));
        // The signals arrive in the order they were emitted. Once the hang-up is recorded,
        // "recall" has been handled too, and the empty list of placed calls below shows that it
        // did nothing.
        QTRY_COMPARE(m_delegate->hungUp, QStringList { "call-1" });
        QVERIFY(m_delegate->placed.isEmpty());
        // Read before the server's echo has been waited for; the same comparison after the pause
        // shows that the echo adds no second report.
        QCOMPARE(m_delegate->closed, QStringList { "call-1" });
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(m_server->closeRequests, QList<uint> { id });
        QTest::qWait(50); // the server's NotificationClosed for our own close comes back
        QCOMPARE(m_delegate->closed, QStringList { "call-1" });
    }

    void missedCallCallsBackAndFades()
    {
        // A fraction, so that the timeout check below also shows the conversion to milliseconds:
        // 1.5 s is 1500 ms.
        Settings::client().setValue(KVHUDWindowController::FadeIntervalDefaultsKey, 1.5);
        KVPhoneCall *call = makeCall(QStringLiteral("call-2"), true, QStringLiteral("RINGING"), m_calls);
        auto panel = makePanel();
        panel->setWindowId(call->callId());
        panel->setPhoneCall(call);
        panel->showWindow();
        QTRY_VERIFY(panel->notificationId() != 0);
        const uint id = panel->notificationId();

        // As the manager ends a missed call: several changes in one go, one replacement.
        call->setRinging(false);
        call->setTitle(QStringLiteral("MissedCall"));
        call->setCallState(QStringLiteral("HANGUP"));
        panel->setShouldFadeWindow(true);
        QTRY_COMPARE(m_server->notifications.size(), 2);
        // The second notification is already there; the pause gives a separate send for one of the
        // other changes time to show up as a third.
        QTest::qWait(50);
        QCOMPARE(m_server->notifications.size(), 2);
        const auto missed = m_server->notifications.last();
        QCOMPARE(missed.replacesId, id);
        QVERIFY(missed.summary.startsWith(QStringLiteral("Missed Call, ")));
        QCOMPARE(missed.actions, (QStringList { "recall", "Call Back" }));
        // The server does the waiting here, so both spans go to it as one timeout: 1500 + 3000 =
        // 4500 ms.
        QCOMPARE(missed.timeout, 1500 + 3000); // the fade delay and the fade itself

        // Calling back leaves it open; its expiry closes it.
        Q_EMIT m_server->ActionInvoked(id, QStringLiteral("recall"));
        QTRY_COMPARE(m_delegate->placed, QStringList { "+49 89 1234" });
        QVERIFY(panel->isVisible());
        QVERIFY(m_server->closeRequests.isEmpty());
        // Signals for other programs' notifications reach the panel as well, so it has to compare
        // the id. Sent before the panel's own, this one would show up as an additional close.
        Q_EMIT m_server->NotificationClosed(id + 100, 1); // somebody else's
        Q_EMIT m_server->NotificationClosed(id, 1);
        QTRY_COMPARE(m_delegate->closed, QStringList { "call-2" });
        QVERIFY(!panel->isVisible());
        // Closing a panel that has already closed must not report to the delegate again.
        panel->close();
        QCOMPARE(m_delegate->closed, QStringList { "call-2" });
    }

    void outgoingCallRedials()
    {
        // The false makes it an outgoing call; it is over from the start, so the first
        // notification already offers the redial.
        KVPhoneCall *call = makeCall(QStringLiteral("call-3"), false, QStringLiteral("HANGUP"), m_calls);
        auto panel = makePanel();
        panel->setWindowId(call->callId());
        panel->setPhoneCall(call);
        panel->showWindow();
        QTRY_VERIFY(panel->notificationId() != 0);
        const auto n = m_server->notifications.last();
        QCOMPARE(n.actions, (QStringList { "repeat", "Redial" }));
        QVERIFY2(n.summary.startsWith(QStringLiteral("Call Ended, ")), qPrintable(n.summary));
        // This call has no company, and the body has no empty line in its place.
        QCOMPARE(n.body, QStringLiteral("Carl Dorn\n+49 30 9876"));
        // Without a looked-up picture the notification shows the unknown caller's.
        QCOMPARE(imageOf(n).width, KVNotificationPanel::ImageSize);
        Q_EMIT m_server->ActionInvoked(panel->notificationId(), QStringLiteral("repeat"));
        QTRY_COMPARE(m_delegate->placed, QStringList { "+49 30 9876" });
        // Unlike "recall" on a missed call, "repeat" closes the panel.
        QCOMPARE(m_delegate->closed, QStringList { "call-3" });
    }

    void messageNotification()
    {
        // Set before the panel is shown. The server is new for each test, so the shorter list does
        // not reach the next one.
        m_server->capabilities = QStringList { QStringLiteral("body") }; // no markup: text as is
        auto panel = makePanel(KVHUDController::MessageLayout);
        panel->setWindowId(QStringLiteral("msg"));
        panel->setMessage({ { QStringLiteral("message"), QStringLiteral("Fax to <Berg> & Co sent") },
            { QStringLiteral("titel"), QStringLiteral("Message") },
            { QStringLiteral("image"), QStringLiteral("icon-meldung-fax-ok") } });
        panel->showWindow();
        QTRY_COMPARE(m_server->notifications.size(), 1);
        const auto n = m_server->notifications.first();
        QCOMPARE(n.summary, QStringLiteral("Message"));
        QCOMPARE(n.body, QStringLiteral("Fax to <Berg> & Co sent"));
        QVERIFY(n.actions.isEmpty());
        QCOMPARE(imageOf(n).width, KVNotificationPanel::ImageSize);
        // Closed before the server answered: closed on the server as soon as the id is known.
        auto early = makePanel(KVHUDController::MessageLayout);
        early->setWindowId(QStringLiteral("early"));
        early->setMessage({ { QStringLiteral("message"), QStringLiteral("x") } });
        // Held from here on: the server records the request, but the panel does not learn the id
        // and so cannot name the notification it wants closed.
        m_server->holdReplies = true;
        early->showWindow();
        QTRY_COMPARE(m_server->notifications.size(), 2);
        early->close();
        // The delegate hears of the close at once; only the request to the server has to wait for
        // the id.
        QCOMPARE(m_delegate->closed, QStringList { "early" });
        QVERIFY(m_server->closeRequests.isEmpty());
        m_server->releaseReplies();
        QTRY_COMPARE(m_server->closeRequests, QList<uint> { m_server->notifications.last().id });
        // The close request makes the server emit NotificationClosed, and the delegate's list
        // still has the one entry.
        QCOMPARE(m_delegate->closed, QStringList { "early" });
    }

    void withoutServerThePanelCloses()
    {
        // Only the name goes, so the panel's request finds no receiver. cleanup() gives the name
        // up a second time and ignores the result.
        m_serverBus->unregisterService(KVNotificationPanel::Service);
        auto panel = makePanel();
        panel->setWindowId(QStringLiteral("lost"));
        panel->setPhoneCall(makeCall(QStringLiteral("lost"), true, QStringLiteral("INCOMING"), m_calls));
        panel->showWindow();
        // The failed request closes the panel and tells the delegate, just as a close by the user
        // would.
        QTRY_COMPARE(m_delegate->closed, QStringList { "lost" });
        QVERIFY(!panel->isVisible());
    }
};

// Starts the bus, runs the tests and stops the bus again. Returns 1 without running a test when no
// bus address could be read, otherwise the result of qExec.
static int runNotificationpanelTests(int argc, char **argv)
{
    // The panels talk to "the" session bus: a private one, started before anything uses it.
    QProcess bus;
    bus.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the child that QProcess knows, so kill() below reaches it.
    // --print-address=1 writes the address to standard output, where it is read as one line.
    bus.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
        QStringLiteral("--print-address=1") });
    bus.start();
    QByteArray address;
    // Each wait gives up after 5 seconds. If the program is not there or prints nothing, the
    // address stays empty and the run ends below.
    if (bus.waitForStarted(5000) && bus.waitForReadyRead(5000))
        address = bus.readLine().trimmed();
    if (address.isEmpty()) {
        qWarning("cannot start a private session bus (dbus-daemon)");
        return 1;
    }
    // Set before the QApplication exists, because the default session bus is looked up through
    // this variable when it is first used.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    int result;
    {
        // The inner block destroys the test object and the application while the bus is still
        // running; the daemon is killed after that.
        QApplication app(argc, argv);
        TestNotificationPanel test(QString::fromUtf8(address));
        result = QTest::qExec(&test, argc, argv);
    }
    bus.kill();
    bus.waitForFinished(2000);
    return result;
}
ORVANTI_TEST_ENTRY(test_notificationpanel, runNotificationpanelTests)

#include "tst_notificationpanel.moc"
