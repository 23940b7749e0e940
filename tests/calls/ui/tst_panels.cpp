// The call and message panels as our own windows: placement, buttons and menus by call
// state, fading, the address menu over real vCard folders, and the factory's choice.

#include "KVAddressManager.h"
#include "KVHUDFactory.h"
#include "KVHUDPanel.h"
#include "KVHUDWindowController.h"
#include "KVNotificationPanel.h"
#include "PanelTestSupport.h"
#include "Settings.h"
#include "TestCase.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <memory>

// Receives the URLs the panels hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order of opening; a test reads the newest from the end.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, given as "open" to setUrlHandler, so it has to stay
    // a slot that takes a QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// Opens real panel windows on a screen area of fixed size and drives them as the application and
// the user would: through changes to the call, clicks, menu entries and time. Most tests build
// panels with openCallPanel, which keeps them in m_panels until cleanup; what the panels ask for
// ends up in m_delegate. Settings and environment variables are shared by the whole process, so
// cleanup also removes those a test may have set.
class TestPanels : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    RecordingDelegate *m_delegate = nullptr;
    // Owns the panels beyond the end of the test function. cleanup() clears it before it deletes
    // the delegate the panels point to.
    std::vector<std::unique_ptr<KVHUDWindowController>> m_panels;

    static constexpr int Width = 340; // the layouts' designed size
    static constexpr int Height = 105;
    // Rows start at 20, 130 and 240, each 105 high plus a gap of 5, and the third ends at 345. A
    // fourth would start at 350 and end at 455, below the edge at 400.
    const QRect m_screen { 0, 0, 1000, 400 }; // three panels per column

    // Opens a panel without an address manager. Delegate, window id and call are set before
    // showWindow(), so the panel is complete when it appears. The returned pointer does not own
    // the panel and is good until cleanup() or until the entry is taken out of m_panels.
    KVHUDWindowController *openCallPanel(KVPhoneCall *call)
    {
        m_panels.push_back(
            std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MonitorLayout), nullptr));
        KVHUDWindowController *panel = m_panels.back().get();
        panel->setDelegate(m_delegate);
        panel->setWindowId(call->callId());
        panel->setPhoneCall(call);
        panel->showWindow();
        return panel;
    }

    // An invalid QVariant removes the setting, which is different from storing a zero or an empty
    // value.
    static void setFadeInterval(const QVariant &seconds)
    {
        if (seconds.isValid())
            Settings::client().setValue(KVHUDWindowController::FadeIntervalDefaultsKey, seconds);
        else
            Settings::client().remove(KVHUDWindowController::FadeIntervalDefaultsKey);
    }

    // Gives the entries a user would see as "tag:text", for example "202:Reject", so that one
    // comparison covers visibility, order, tag and label.
    static QStringList visibleEntries(QMenu *menu)
    {
        QStringList entries;
        for (QAction *action : menu->actions())
            if (action->isVisible())
                entries.append(QStringLiteral("%1:%2").arg(KVHUDWindowController::tagOf(action)).arg(action->text()));
        return entries;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        quietOffscreenWarnings();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        // Fixes the area the panels are placed in, so the expected positions do not depend on the
        // screen of the machine.
        KVHUDWindowController::setScreenAreaOverride(m_screen);
    }

    void init() { m_delegate = new RecordingDelegate; }

    void cleanup()
    {
        // The panels go first, because they hold a plain pointer to the delegate that is deleted
        // next.
        m_panels.clear();
        delete m_delegate;
        setFadeInterval(QVariant());
        qunsetenv(KVPanelStyleEnvironmentVariable);
        Settings::client().remove(KVPanelStyleDefaultsKey);
    }

    void placementStacksAndOpensColumns()
    {
        QObject calls;
        QList<KVHUDWindowController *> panels;
        for (int i = 0; i < 5; ++i)
            panels.append(openCallPanel(makeCall(QString::number(i), true, QStringLiteral("INCOMING"), &calls)));
        // 1000 - 20 - 340 = 640, the x of the first column.
        const int right = m_screen.width() - 20 - Width; // top-right corner, 20 points in
        // 640 - 340 - 5 = 295, one panel's width and a gap of 5 further left.
        const int left = right - Width - 5;
        const QList<QPoint> expected { { right, 20 }, { right, 20 + Height + 5 }, { right, 20 + 2 * (Height + 5) },
            // The fourth would leave the screen: a new column at the top, left of the panel it overlapped.
            { left, 20 }, { left, 20 + Height + 5 } };
        for (int i = 0; i < panels.size(); ++i) {
            QVERIFY(panels[i]->isVisible());
            QCOMPARE(panels[i]->panel()->size(), QSize(Width, Height));
            QCOMPARE(panels[i]->panel()->pos(), expected[i]);
        }

        // A closed panel leaves its place to the next one; showing an open panel again keeps it where it is.
        panels[1]->close();
        KVHUDWindowController *next
            = openCallPanel(makeCall(QStringLiteral("5"), true, QStringLiteral("INCOMING"), &calls));
        // The freed place at (640, 130) lies between panels that are still open. It is filled
        // before the stack is continued at its end in the second column.
        QCOMPARE(next->panel()->pos(), expected[1]);
        // Moved by hand to a place the stacking would not choose, so a new placement on the second
        // showWindow() would be noticed.
        panels[4]->panel()->move(10, 300);
        panels[4]->showWindow();
        QCOMPARE(panels[4]->panel()->pos(), QPoint(10, 300));
    }

    void panelNeverTakesFocus()
    {
        QObject calls;
        KVHUDPanel *panel
            = openCallPanel(makeCall(QStringLiteral("1"), true, QStringLiteral("INCOMING"), &calls))->panel();
        // Together these keep the panel above other windows without a frame and without taking the
        // keyboard from the program the user is typing in.
        const Qt::WindowFlags flags = panel->windowFlags();
        for (Qt::WindowType flag :
            { Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus })
            QVERIFY(flags.testFlag(flag));
        // The window flag keeps focus away later on; this attribute keeps the window from being
        // activated when it is shown.
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(panel->closeButton()->isVisible());
        QCOMPARE(panel->closeButton()->geometry(), QRect(3, 3, 13, 13));
    }

    void callValuesShown()
    {
        QObject calls;
        KVPhoneCall *call = makeCall(QStringLiteral("c1"), true, QStringLiteral("INCOMING"), &calls);
        call->setCompany(QStringLiteral("Berg <b>GmbH</b>"));
        KVHUDWindowController *controller = openCallPanel(call);
        KVHUDPanel *panel = controller->panel();
        auto *name = panel->findChild<QLabel *>(QStringLiteral("name"));
        // Checked before use: a renamed label would otherwise crash the test instead of failing
        // it.
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Anna Berg\nBerg <b>GmbH</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText); // names from outside are never markup
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("remoteNumber"))->text(), QStringLiteral("+49 89 1234"));
        // An incoming call shows the number that was called. After the change to outgoing further
        // down, the same label shows "from" and the caller's number.
        QCOMPARE(controller->eigeneNummer(), QStringLiteral("to 200"));
        QCOMPARE(panel->windowTitle(), call->headerTitle());
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("userImage"))->pixmap(Qt::ReturnByValue).isNull());
        // isHidden() asks about the label's own state, while isVisible() would also be false if
        // just its window were not shown.
        QVERIFY(panel->findChild<QLabel *>(QStringLiteral("callCount"))->isHidden());

        // The panel follows the call: a lookup's name, a repeated call's count, the direction.
        call->setCallerName(QStringLiteral("Anna Maria Berg"));
        call->setCallCount(3);
        call->setRinging(false);
        // Read right after the changes, with no wait: the panel has to update within the setters.
        QCOMPARE(name->text(), QStringLiteral("Anna Maria Berg\nBerg <b>GmbH</b>"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("callCount"))->text(), QStringLiteral("3"));
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("callCount"))->isHidden());
        call->setIncoming(false);
        QCOMPARE(controller->eigeneNummer(), QStringLiteral("from +49 89 1234"));

        // Texts of the user's language.
        auto german = installPanelTexts(QStringLiteral("de"));
        // The translator has to be kept for as long as the German texts are wanted; its destructor
        // takes them out again at the end of the test.
        QVERIFY(german);
        // The direction was outgoing until now, so this is a real change that makes the panel
        // build its texts anew, now in German.
        call->setIncoming(true);
        QCOMPARE(controller->eigeneNummer(), QStringLiteral("an 200"));
        QVERIFY(panel->windowTitle().startsWith(QStringLiteral("Eingehende Anrufe@"))); // count 3: the plural
    }

    void longNamesGrowThePanelOnce()
    {
        QObject calls;
        KVPhoneCall *call = makeCall(QStringLiteral("g"), true, QStringLiteral("INCOMING"), &calls);
        // Short enough for the designed height, so the growth measured below comes from the texts
        // set later.
        call->setCallerName(QStringLiteral("Bob"));
        KVHUDWindowController *controller = openCallPanel(call);
        KVHUDPanel *panel = controller->panel();
        QCOMPARE(panel->height(), Height);
        const QPoint top = panel->pos();
        call->setCallerName(QStringLiteral("Maximiliane Theodora Friederike von und zu Hohenberg-Schwarzenfels"));
        call->setCompany(QStringLiteral("Hohenberg-Schwarzenfels Maschinenbau und Anlagentechnik"));
        // Name and company are both too long, yet the panel grows by one step: 105 + 16 = 121.
        QCOMPARE(panel->height(), Height + 16);
        // The designed size has to grow with the window, so that it still agrees with the window's
        // real height.
        QCOMPARE(panel->designedSize().height(), Height + 16);
        QCOMPARE(panel->pos(), top); // grows downwards
        QCOMPARE(panel->closeButton()->geometry().top(), 3); // still in the title bar
        // Even longer than before. A second step would make it 105 + 32 = 137.
        call->setCallerName(call->callerName() + QStringLiteral(" und noch ein sehr langer Name dazu"));
        QCOMPARE(panel->height(), Height + 16); // only once
    }

    // A title is split when it holds exactly two "@". One or three leave it whole, and an empty
    // first part still counts as a part.
    void titleParts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("header") << "Incoming Call@16.12.2026@12:05" << true
                                << QStringList { "Incoming Call", "16.12.2026", "12:05" };
        QTest::newRow("one @") << "Message@12:05" << false << QStringList { "Message@12:05" };
        QTest::newRow("three @") << "a@b@c@d" << false << QStringList { "a@b@c@d" };
        QTest::newRow("empty kind") << "@16.12.2026@12:05" << true << QStringList { "", "16.12.2026", "12:05" };
        QTest::newRow("plain") << "Message" << false << QStringList { "Message" };
    }

    void titleParts()
    {
        QFETCH(QString, title);
        QFETCH(bool, split);
        QFETCH(QStringList, parts);
        const KVHUDPanel::TitleParts result = KVHUDPanel::titleParts(title);
        QCOMPARE(result.split, split);
        // Which fields are meaningful depends on split: kind, date and time when it is set,
        // otherwise whole. Comparing a list covers both cases with one check.
        const QStringList got
            = split ? QStringList { result.kind, result.date, result.time } : QStringList { result.whole };
        QCOMPARE(got, parts);
    }

    // Calling is offered after the call has ended, hanging up while it rings or is connected. In
    // REQUESTED and PROCEEDING neither button is enabled.
    void buttonsByCallState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("callEnabled");
        QTest::addColumn<bool>("hangupEnabled");
        QTest::newRow("REQUESTED") << "REQUESTED" << false << false;
        QTest::newRow("PROCEEDING") << "PROCEEDING" << false << false;
        QTest::newRow("INCOMING") << "INCOMING" << false << true;
        QTest::newRow("RINGBACK") << "RINGBACK" << false << true;
        QTest::newRow("RINGING") << "RINGING" << false << true;
        QTest::newRow("CONNECTED") << "CONNECTED" << false << true;
        QTest::newRow("HANGUP") << "HANGUP" << true << false;
    }

    void buttonsByCallState()
    {
        QFETCH(QString, state);
        QFETCH(bool, callEnabled);
        QFETCH(bool, hangupEnabled);
        QObject calls;
        KVPhoneCall *call = makeCall(QStringLiteral("b"), true, state, &calls);
        KVHUDWindowController *panel = openCallPanel(call);
        QCOMPARE(panel->callButton()->isEnabled(), callEnabled);
        QCOMPARE(panel->hangupButton()->isEnabled(), hangupEnabled);
        // A state name the panel does not know leaves the buttons alone.
        call->setCallState(QStringLiteral("ON-HOLD"));
        // "ON-HOLD" has to leave what the row's state had set, so both buttons are compared with
        // the same expectations as before.
        QCOMPARE(panel->callButton()->isEnabled(), callEnabled);
        QCOMPARE(panel->hangupButton()->isEnabled(), hangupEnabled);
        // The panel observes the call it shows now, not the one before.
        KVPhoneCall *next = makeCall(QStringLiteral("b2"), true, QStringLiteral("HANGUP"), &calls);
        // The new call has ended, which enables the call button and disables the other one.
        panel->setPhoneCall(next);
        QVERIFY(panel->callButton()->isEnabled());
        // If the panel still listened to the first call, CONNECTED would turn both buttons round,
        // so both are checked.
        call->setCallState(QStringLiteral("CONNECTED"));
        QVERIFY(panel->callButton()->isEnabled());
        QVERIFY(!panel->hangupButton()->isEnabled());
    }

    // The numbers are the entries' tags: 201 calls back, 202 rejects or hangs up, 203 redials. Tag
    // 202 has two labels: "Reject" for an incoming call that still rings, "Hang Up" otherwise.
    void contextMenuByState_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("incoming ringing") << true << "RINGING" << QStringList { "202:Reject" };
        QTest::newRow("incoming connected") << true << "CONNECTED" << QStringList { "202:Hang Up" };
        QTest::newRow("incoming over") << true << "HANGUP" << QStringList { "201:Call Back" };
        QTest::newRow("outgoing ringing") << false << "RINGBACK" << QStringList { "202:Hang Up" };
        QTest::newRow("outgoing over") << false << "HANGUP" << QStringList { "203:Redial" };
    }

    void contextMenuByState()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, state);
        QFETCH(QStringList, entries);
        auto english = installPanelTexts(QStringLiteral("en"));
        // Installed before the panel is opened and kept to the end of the test, since the labels
        // are compared in English.
        QVERIFY(english);
        QObject calls;
        KVHUDWindowController *panel = openCallPanel(makeCall(QStringLiteral("m"), incoming, state, &calls));
        QVERIFY(panel->contextMenu());
        // The three entries exist in each state; the state decides which of them can be seen.
        QCOMPARE(panel->contextMenu()->actions().size(), 3);
        // Settles visibility and labels for the current call, so the entries are compared after
        // this call. It is called directly, which saves opening a popup.
        panel->menuWillOpen();
        QCOMPARE(visibleEntries(panel->contextMenu()), entries);
        // An entry that is not offered must have no label either, so no text of an earlier state
        // is left on it.
        for (QAction *action : panel->contextMenu()->actions())
            QVERIFY(action->isVisible() || action->text().isEmpty());
    }

    // Each step builds on the lists the steps before it left in the delegate, so the order of the
    // blocks matters: "out" closes before "ring", and "ring" before "menu".
    void actionsReachTheDelegate()
    {
        QObject calls;
        // Calling an incoming caller back leaves the panel open.
        KVHUDWindowController *in
            = openCallPanel(makeCall(QStringLiteral("in"), true, QStringLiteral("HANGUP"), &calls));
        // The number dialled is that of the other side: the caller's for an incoming call, the
        // called one for the outgoing call below.
        in->callButton()->click();
        QCOMPARE(m_delegate->placed, QStringList { "+49 89 1234" });
        QVERIFY(in->isVisible());
        QVERIFY(m_delegate->closed.isEmpty());

        // Redialling an outgoing call closes it.
        KVHUDWindowController *out
            = openCallPanel(makeCall(QStringLiteral("out"), false, QStringLiteral("HANGUP"), &calls));
        out->callButton()->click();
        QCOMPARE(m_delegate->placed, (QStringList { "+49 89 1234", "+49 30 9876" }));
        QVERIFY(!out->isVisible());
        QCOMPARE(m_delegate->closed, QStringList { "out" });

        // Rejecting hangs up by call id and closes; the context menu's entries do the same.
        KVHUDWindowController *ringing
            = openCallPanel(makeCall(QStringLiteral("ring"), true, QStringLiteral("RINGING"), &calls));
        ringing->hangupButton()->click();
        // The delegate gets the id of the call, not a number, so it can end the right one of
        // several calls with the same caller.
        QCOMPARE(m_delegate->hungUp, QStringList { "ring" });
        QCOMPARE(m_delegate->closed, (QStringList { "out", "ring" }));

        KVHUDWindowController *menu
            = openCallPanel(makeCall(QStringLiteral("menu"), true, QStringLiteral("CONNECTED"), &calls));
        // Needed before the entries are triggered: it decides which of them are visible for a
        // connected call, and the loop uses just those.
        menu->menuWillOpen();
        // actions() returns a copy of the list, and a closed panel stays alive in m_panels, so the
        // loop can go on after the entry has closed the panel.
        for (QAction *action : menu->contextMenu()->actions())
            if (action->isVisible())
                action->trigger();
        QCOMPARE(m_delegate->hungUp, (QStringList { "ring", "menu" }));
        QCOMPARE(m_delegate->closed.last(), QStringLiteral("menu"));

        // A delegate without the operations is not asked; the panel still closes.
        KVHUDWindowController *bare
            = openCallPanel(makeCall(QStringLiteral("bare"), true, QStringLiteral("RINGING"), &calls));
        // A plain QObject can be set as a delegate but has none of the operations the panel would
        // call, so they have to be looked up at run time.
        QObject nothing;
        bare->setDelegate(&nothing);
        bare->doReject();
        QVERIFY(!bare->isVisible());
    }

    // The close button, close() and doReject() come one after the other on the same panel. The
    // whole list is compared, so a second report from the later two would show.
    void closedIsReportedOnce()
    {
        QObject calls;
        KVHUDWindowController *panel
            = openCallPanel(makeCall(QStringLiteral("x"), true, QStringLiteral("RINGING"), &calls));
        QTest::mouseClick(panel->panel()->closeButton(), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        panel->close();
        panel->doReject();
        QCOMPARE(m_delegate->closed, QStringList { "x" });
    }

    // A missing, zero, negative or unreadable setting gives the default of 2 seconds. A number
    // written as text is accepted.
    void fadeInterval_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<double>("seconds");
        QTest::newRow("absent") << QVariant() << 2.0;
        QTest::newRow("zero") << QVariant(0) << 2.0;
        QTest::newRow("negative") << QVariant(-4.0) << 2.0;
        QTest::newRow("text") << QVariant(QStringLiteral("soon")) << 2.0;
        QTest::newRow("fraction") << QVariant(0.75) << 0.75;
        QTest::newRow("as text") << QVariant(QStringLiteral("12.5")) << 12.5;
        // 1e12 seconds would be 1e15 milliseconds, far more than the int of a timer's interval can
        // hold, so the value is cut to the maximum.
        QTest::newRow("huge") << QVariant(1e12) << KVHUDWindowController::MaximumFadeInterval;
    }

    void fadeInterval()
    {
        QFETCH(QVariant, setting);
        QFETCH(double, seconds);
        // For the "absent" row the value is invalid, so this removes the setting instead of
        // storing it.
        setFadeInterval(setting);
        QCOMPARE(KVHUDWindowController::fadeInterval(), seconds);
    }

    void fadeTimerFollowsTheFlag()
    {
        QObject calls;
        // Asked to fade before it is shown: the timer starts with the panel.
        auto hidden = std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MonitorLayout), nullptr);
        hidden->setPhoneCall(makeCall(QStringLiteral("h"), true, QStringLiteral("HANGUP"), &calls));
        hidden->setShouldFadeWindow(true);
        // The flag is remembered but the timer waits: time counted while the panel is hidden would
        // be missing from what the user sees.
        QVERIFY(!hidden->fadeTimer()->isActive());
        hidden->showWindow();
        QVERIFY(hidden->fadeTimer()->isActive());
        // No interval is set at this point, so the 2 seconds of the default apply: 2.0 * 1000 =
        // 2000 ms.
        QCOMPARE(hidden->fadeTimer()->interval(), 2000); // the default

        KVPhoneCall *call = makeCall(QStringLiteral("f"), true, QStringLiteral("CONNECTED"), &calls);
        KVHUDWindowController *panel = openCallPanel(call);
        QVERIFY(!panel->fadeTimer()->isActive());
        // Set after the panel was opened and before the flag: the interval is read when the timer
        // starts, so a changed setting applies to panels that are already open. 7.5 s becomes 7500
        // ms.
        setFadeInterval(7.5);
        panel->setShouldFadeWindow(true);
        QVERIFY(panel->fadeTimer()->isActive());
        QCOMPARE(panel->fadeTimer()->interval(), 7500);
        panel->setShouldFadeWindow(false);
        QVERIFY(!panel->fadeTimer()->isActive());

        // A panel taken over by the next call of the number keeps it: that call is ringing.
        panel->setShouldFadeWindow(true);
        // The timer is running when the new call arrives. After showWindow() both the flag and the
        // timer must be off, or the panel would vanish under a ringing call.
        panel->setPhoneCall(makeCall(QStringLiteral("f2"), true, QStringLiteral("INCOMING"), &calls));
        panel->showWindow();
        QVERIFY(!panel->shouldFadeWindow());
        QVERIFY(!panel->fadeTimer()->isActive());
    }

    void fadesOutAndCloses()
    {
        // Shortens the wait before the fade to 50 ms. The fade itself still takes its full 3000
        // ms.
        setFadeInterval(0.05);
        QObject calls;
        KVHUDWindowController *panel
            = openCallPanel(makeCall(QStringLiteral("fade"), true, QStringLiteral("HANGUP"), &calls));
        panel->setShouldFadeWindow(true);
        // The animation does not exist until the timer has fired, so its presence marks the start
        // of the fade.
        QTRY_VERIFY(panel->fadeAnimation());
        QCOMPARE(panel->fadeAnimation()->duration(), 3000);
        // While it fades the panel still counts as visible; it closes when the animation ends.
        QVERIFY(panel->isVisible());
        // Wait and fade take about 50 + 3000 = 3050 ms, and 6 seconds leave room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 6000);
        QCOMPARE(m_delegate->closed, QStringList { "fade" });
    }

    void clickKeepsThePanel()
    {
        setFadeInterval(0.05);
        QObject calls;
        KVHUDWindowController *panel
            = openCallPanel(makeCall(QStringLiteral("keep"), true, QStringLiteral("HANGUP"), &calls));
        panel->setShouldFadeWindow(true);
        // The animation alone could still be at full opacity. Waiting for less than 0.95 makes
        // sure the click has something to undo.
        QTRY_VERIFY(panel->fadeAnimation() && panel->panel()->windowOpacity() < 0.95);
        // A point in the body of the panel, well away from the close button in the corner, which
        // would close it.
        QTest::mouseClick(panel->panel(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
        QVERIFY(!panel->fadeAnimation());
        QVERIFY(!panel->fadeTimer()->isActive());
        // Stopping the animation alone would leave the panel half transparent, so the opacity has
        // to be put back as well.
        QCOMPARE(panel->panel()->windowOpacity(), 1.0);
        // Longer than the fade would have taken: the panel is still there.
        QTest::qWait(KVHUDWindowController::FadeDuration + 500);
        QVERIFY(panel->isVisible());
        QVERIFY(m_delegate->closed.isEmpty());
    }

    void messagePanels()
    {
        auto message = std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MessageLayout), nullptr);
        message->setDelegate(m_delegate);
        message->setWindowId(QStringLiteral("m-1"));
        message->setMessage({ { QStringLiteral("message"), QStringLiteral("The fax <was> sent.") },
            { QStringLiteral("titel"), QStringLiteral("Message") },
            { QStringLiteral("image"), QStringLiteral("icon-meldung-fax-ok") } });
        message->showWindow();
        KVHUDPanel *panel = message->panel();
        // The window title comes from the "titel" entry of the message, the label's text from
        // "message".
        QCOMPARE(panel->windowTitle(), QStringLiteral("Message"));
        auto *text = panel->findChild<QLabel *>(QStringLiteral("message"));
        QCOMPARE(text->text(), QStringLiteral("The fax <was> sent."));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("image"))->pixmap(Qt::ReturnByValue).isNull());
        // The message layout has neither, and the accessors return null. Code that handles both
        // layouts has to check before it uses them.
        QVERIFY(!message->callButton() && !message->contextMenu());
        // The first place of the stack, at 1000 - 20 - 340 = 640 across and 20 down.
        QCOMPARE(panel->pos(), QPoint(m_screen.width() - 20 - Width, 20));

        // Message and call panels share the stack.
        QObject calls;
        KVHUDWindowController *call
            = openCallPanel(makeCall(QStringLiteral("c"), true, QStringLiteral("INCOMING"), &calls));
        // The message panel holds the first place, so the call goes below it at 20 + 105 + 5 =
        // 130.
        QCOMPARE(call->panel()->pos(), QPoint(m_screen.width() - 20 - Width, 20 + Height + 5));

        // An image name the client does not have shows none; it fades like a call panel.
        auto unknown = std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MessageLayout), nullptr);
        unknown->setMessage({ { QStringLiteral("message"), QStringLiteral("x") },
            { QStringLiteral("image"), QStringLiteral("../../etc/passwd") } });
        QVERIFY(unknown->panel()->findChild<QLabel *>(QStringLiteral("image"))->pixmap(Qt::ReturnByValue).isNull());

        setFadeInterval(0.05);
        message->setShouldFadeWindow(true);
        QTRY_VERIFY(message->fadeAnimation());
        // Dismissed in the middle of the fade: the animation has to go too, or its end would close
        // the panel a second time. The delegate's list shows a single report.
        message->dismissMessage();
        QVERIFY(!message->isVisible());
        QVERIFY(!message->fadeAnimation());
        QCOMPARE(m_delegate->closed, QStringList { "m-1" });
    }

    void addressMenu()
    {
        auto english = installPanelTexts(QStringLiteral("en"));
        QTemporaryDir root;
        const QString work = root.path() + QStringLiteral("/Work");
        // The "&" in the folder's name is there for the menu check below, where an unescaped one
        // would turn into a shortcut mark.
        const QString home = root.path() + QStringLiteral("/Home & Office");
        QVERIFY(QDir().mkpath(work) && QDir().mkpath(home));
        QFile card(work + QStringLiteral("/anna.vcf"));
        QVERIFY(card.open(QIODevice::WriteOnly));
        // The UID is what ties a call to this card: the test sets "anna-1" on the call later and
        // expects this very file to be opened.
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna-1\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
                   "TEL;TYPE=WORK:+49 89 1234\r\nEND:VCARD\r\n");
        card.close();
        QFile other(home + QStringLiteral("/x.vcf"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x-1\r\nFN:X\r\nTEL:1\r\nEND:VCARD\r\n");
        other.close();
        // Made after both folders and their cards have been written.
        KVAddressManager books(root.path(), nullptr);

        UrlRecorder desktop;
        // Sends file links to the recorder, so the test starts no program on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        // Runs when a failed check leaves the test early, too. It is declared after the recorder
        // and so runs before the recorder is destroyed, which leaves no handler pointing to a dead
        // object.
        auto cleanupHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

        QObject calls;
        KVPhoneCall *call = makeCall(QStringLiteral("a"), true, QStringLiteral("HANGUP"), &calls);
        // Built by hand because openCallPanel passes no address manager.
        m_panels.push_back(
            std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MonitorLayout), &books));
        KVHUDWindowController *panel = m_panels.back().get();
        panel->setDelegate(m_delegate);
        panel->setPhoneCall(call);
        panel->showWindow();
        QVERIFY(panel->addressButton()->isEnabled());

        QMenu *menu = panel->addressMenu();
        // Both entries stay in the menu, and validateMenuItem() decides which of them is enabled
        // for the call shown. The second carries a submenu with one entry for each address book.
        QCOMPARE(menu->actions().size(), 2);
        QAction *open = menu->actions().at(0);
        QAction *add = menu->actions().at(1);
        QCOMPARE(KVHUDWindowController::tagOf(open), 211);
        QCOMPARE(open->text(), QStringLiteral("Open Address Card"));
        QCOMPARE(KVHUDWindowController::tagOf(add), 212);
        QStringList names;
        for (QAction *entry : add->menu()->actions()) {
            QCOMPARE(KVHUDWindowController::tagOf(entry), 210);
            QVERIFY(panel->validateMenuItem(entry));
            names.append(entry->text());
        }
        // "Home & Office" becomes "Home && Office", which the menu draws with a single "&". The
        // order checked here is also what the index used for homeEntry below relies on.
        QCOMPARE(names, (QStringList { "Home && Office", "Work" })); // "&" is no mnemonic

        // Without a card: only "add"; with one: only "open".
        QVERIFY(!panel->validateMenuItem(open));
        QVERIFY(panel->validateMenuItem(add));
        // An empty UID has to count as no card, the same as one that was never set.
        call->setAddressBookUID(QStringLiteral(""));
        QVERIFY(!panel->validateMenuItem(open));
        call->setAddressBookUID(QStringLiteral("anna-1"));
        QVERIFY(panel->validateMenuItem(open));
        QVERIFY(!panel->validateMenuItem(add));
        // The validator also receives entries that are not from the address menu; this one from
        // the context menu is turned down.
        QVERIFY(!panel->validateMenuItem(panel->contextMenu()->actions().first()));

        panel->onOpenAddressBook();
        // The card is found through the UID on the call, and its file is handed over as a local
        // URL.
        QCOMPARE(desktop.urls, QList<QUrl> { QUrl::fromLocalFile(work + QStringLiteral("/anna.vcf")) });

        // Adding the caller to a book writes the card there, opens it and looks the caller up again.
        KVPhoneCall *stranger = makeCall(QStringLiteral("s"), true, QStringLiteral("HANGUP"), &calls);
        stranger->setCallerName(QStringLiteral("Eva Ost"));
        stranger->setCallerNumber(QStringLiteral("+49 40 5555"));
        // The same panel now shows another call, so the card has to be made from this one and not
        // from the call the panel was opened with.
        panel->setPhoneCall(stranger);
        // Index 0 is "Home & Office", by the order of the names checked above.
        QAction *homeEntry = add->menu()->actions().at(0);
        panel->onAddToAddressBook(homeEntry);
        // One URL from opening Anna's card and one from the new card.
        QCOMPARE(desktop.urls.size(), 2);
        const QString created = desktop.urls.last().toLocalFile();
        // The test does not choose the name of the new file, so it checks the folder and then the
        // content.
        QCOMPARE(QFileInfo(created).absolutePath(), QFileInfo(home).absoluteFilePath());
        QFile written(created);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray vcf = written.readAll();
        QVERIFY(vcf.contains("Eva") && vcf.contains("+49 40 5555"));
        // The delegate gets the call object itself, so the lookup can put the new card's data on
        // the call the panel is showing.
        QCOMPARE(m_delegate->lookedUp, QList<QObject *> { stranger });

        // Without an address manager there is nothing to offer.
        KVHUDWindowController *bare
            = openCallPanel(makeCall(QStringLiteral("n"), true, QStringLiteral("HANGUP"), &calls));
        QVERIFY(!bare->addressButton()->isEnabled());
        // The menu object exists even then, but it is empty.
        QVERIFY(bare->addressMenu()->actions().isEmpty());
    }

    // A caller the company directory named: "open" shows its entry read-only, no program asked.
    void directoryEntryReadOnly()
    {
        auto english = installPanelTexts(QStringLiteral("en"));
        // A folder without address books, so the entry the test opens can come from nowhere but
        // the directory data on the call.
        QTemporaryDir root;
        KVAddressManager books(root.path(), nullptr);
        UrlRecorder desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        auto cleanupHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QObject calls;
        KVPhoneCall *call = makeCall(QStringLiteral("d"), true, QStringLiteral("HANGUP"), &calls);
        call->setCallerName(QStringLiteral("Erika Mustermann"));
        m_panels.push_back(
            std::make_unique<KVHUDWindowController>(QLatin1String(KVHUDController::MonitorLayout), &books));
        KVHUDWindowController *panel = m_panels.back().get();
        panel->setDelegate(m_delegate);
        panel->setPhoneCall(call);
        panel->showWindow();
        QAction *open = panel->addressMenu()->actions().at(0);
        // The call has a name but neither a card nor a directory entry yet, and a name alone gives
        // nothing to open.
        QVERIFY(!panel->validateMenuItem(open));
        // Each attribute carries a list of values. No UID is set, so it is this data that enables
        // the entry.
        call->setDirectoryEntry({ { QStringLiteral("cn"), QStringList { QStringLiteral("Erika Mustermann") } },
            { QStringLiteral("telephoneNumber"), QStringList { QStringLiteral("+49 89 1234-567") } },
            { QStringLiteral("mobile"), QStringList { QStringLiteral("+49 171 1"), QStringLiteral("+49 171 2") } } });
        QVERIFY(panel->validateMenuItem(open));
        panel->onOpenAddressBook();
        QVERIFY(desktop.urls.isEmpty());
        // A QPointer turns null when its object is deleted. That lets the test see that the dialog
        // outlives the panel, and later that closing it deletes it.
        QPointer<KVDirectoryEntryDialog> dialog = panel->directoryEntryDialog();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(dialog->windowTitle().contains(QStringLiteral("Erika Mustermann")));
        QTableWidget *table = dialog->table();
        // One name, one telephone number and two mobile numbers: 1 + 1 + 2 = 4.
        QCOMPARE(table->rowCount(), 4); // a row per value
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Collected as "attribute=value" and searched with contains(), so the order of the rows is
        // left open.
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows.append(table->item(row, 0)->text() + QLatin1Char('=') + table->item(row, 1)->text());
        QVERIFY(rows.contains(QStringLiteral("telephoneNumber=+49 89 1234-567")));
        QVERIFY(rows.contains(QStringLiteral("mobile=+49 171 2")));
        // The panel may fade; the entry stays until the user closes it (Escape).
        m_panels.pop_back();
        // The panel has just been destroyed; a dialog owned by it would be gone too.
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Polled, because the deletion may come with a later turn of the event loop and not inside
        // the key press.
        QTRY_VERIFY(!dialog);
    }

    // Columns: the environment variable, the stored setting, and whether a notification is
    // expected instead of a window of our own. The rows that come down to "auto" expect our own
    // window, which holds when the test does not run on Wayland.
    void factoryChoosesTheStyle_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("notification");
        QTest::newRow("auto off Wayland") << ""
                                          << "" << false;
        QTest::newRow("setting auto") << ""
                                      << "auto" << false;
        QTest::newRow("setting notification") << ""
                                              << "notification" << true;
        QTest::newRow("setting panel") << ""
                                       << "panel" << false;
        // The two sources disagree in this row and the next, once in each direction, so a fixed
        // result could not pass both.
        QTest::newRow("environment wins") << "notification"
                                          << "panel" << true;
        // The capital letter shows that the value is compared without regard to case.
        QTest::newRow("environment panel") << "Panel"
                                           << "notification" << false;
        QTest::newRow("unknown is auto") << ""
                                         << "bubbles" << false;
    }

    void factoryChoosesTheStyle()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(bool, notification);
        // An empty column means that the variable or the setting stays absent, as cleanup() of the
        // test before left it.
        if (!environment.isEmpty())
            qputenv(KVPanelStyleEnvironmentVariable, environment.toUtf8());
        if (!setting.isEmpty())
            Settings::client().setValue(KVPanelStyleDefaultsKey, setting);
        // Made after the environment and the settings are in place, so it does not matter whether
        // they are read here or when a panel is made.
        const KVHUDFactory factory = makeHUDFactory(nullptr);
        for (const char *layout : { KVHUDController::MonitorLayout, KVHUDController::MessageLayout }) {
            // The factory returns a plain pointer and the caller owns the panel, so it is taken
            // over at once.
            std::unique_ptr<KVHUDController> made(factory(QLatin1String(layout)));
            QVERIFY(made);
            if (notification) {
                // The common base type does not tell which kind was made; the cast gives null for
                // the other class.
                auto *panel = qobject_cast<KVNotificationPanel *>(made.get());
                QVERIFY(panel);
                QCOMPARE(panel->layoutName(), QLatin1String(layout));
            } else {
                auto *panel = qobject_cast<KVHUDWindowController *>(made.get());
                QVERIFY(panel);
                QCOMPARE(panel->layoutName(), QLatin1String(layout));
            }
        }
        // A layout name that is neither of the two gives null, so callers have to check the
        // result.
        QVERIFY(!factory(QStringLiteral("KVCallWindow")));
    }
};

ORVANTI_TEST_MAIN(test_panels, TestPanels)
#include "tst_panels.moc"
