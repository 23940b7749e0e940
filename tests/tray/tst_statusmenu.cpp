// The status menu offscreen: tags and titles, the connect item by state, the enable rules,
// the hidden items shown with Ctrl, and the recent calls.
#include "KVStatusMenu.h"
#include "Settings.h"
#include "TestCase.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Qt Test runs initTestCase() first, and the German texts expected below depend on the translator
// it installs. Tests that need a menu build a fresh one, so nothing passes from one to the next
// except what is written to Settings::client().
class StatusMenuTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // A member, because installTranslator() takes no ownership: the translator has to outlive the
    // tests that compare texts.
    QTranslator m_translator;

    // The texts a user would read, in menu order. Separators are left out because they are visible
    // actions too and would add empty entries.
    static QStringList visibleTitles(QMenu *menu)
    {
        QStringList titles;
        for (QAction *a : menu->actions()) {
            if (a->isVisible() && !a->isSeparator())
                titles.append(a->text());
        }
        return titles;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any test touches Settings, so that configuration looked up through this
        // variable lands in the temporary folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        QVERIFY(m_translator.load(QStringLiteral(":/translations/orvanti_de.qm")));
        QApplication::installTranslator(&m_translator);
    }

    void tagsAndTitles()
    {
        KVStatusMenu menu;
        QCOMPARE(menu.menu()->title(), QStringLiteral("KVStatus"));
        QCOMPARE(menu.recentCallsMenu()->objectName(), QStringLiteral("KVRecentCalls"));
        // Walks the tags as consecutive numbers: a tag added between these two without a menu item
        // fails here, and the message gives its number.
        for (int tag = KVStatusMenu::MNCallMenuTag; tag <= KVStatusMenu::MNDeinstallMenuTag; ++tag)
            QVERIFY2(menu.item(tag), qPrintable(QString::number(tag)));
        QCOMPARE(menu.item(KVStatusMenu::MNCallMenuTag)->text(), QStringLiteral("Neuer Anruf…"));
        QCOMPARE(menu.item(KVStatusMenu::MNUmleitungmenuTag)->text(), QStringLiteral("Umleitungen…"));
        QCOMPARE(menu.item(KVStatusMenu::MNRecentCallsMenuTag)->menu(), menu.recentCallsMenu());
    }

    // Before the first login no phone lines show (never a bare "Telefon: %1"); after a logout
    // the application clears them again.
    void phoneLinesOnlyWithAPhone()
    {
        KVStatusMenu menu;
        // A text that still holds its placeholder is accepted as long as the item is hidden.
        for (QAction *a : menu.menu()->actions())
            QVERIFY2(!a->isVisible() || !a->text().contains(QLatin1String("%1")), qPrintable(a->text()));
        QVERIFY(!menu.item(KVStatusMenu::MNPrimaryPhoneMenuTag)->isVisible());
        // The two lines are shown independently: with a device name and an empty number, the first
        // appears and the second stays hidden.
        menu.setPhoneInfo(QStringLiteral("DESK-1"), QString());
        QCOMPARE(menu.item(KVStatusMenu::MNPrimaryPhoneMenuTag)->text(), QStringLiteral("Telefon: DESK-1"));
        QVERIFY(menu.item(KVStatusMenu::MNPrimaryPhoneMenuTag)->isVisible());
        QVERIFY(!menu.item(KVStatusMenu::MNSignalledPhonenumberMenuTag)->isVisible());
        menu.setPhoneInfo(QString(), QString());
        QVERIFY(!menu.item(KVStatusMenu::MNPrimaryPhoneMenuTag)->isVisible());
    }

    void connectItemByState_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<uint>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("connectEnabled");
        QTest::addColumn<bool>("redirectEnabled");
        // In these rows the connect item is disabled only while connecting (1) or without a user
        // name, and the redirect item only while offline (0).
        QTest::newRow("offline") << "demo" << 0u << "Verbinden" << true << false;
        QTest::newRow("connecting") << "demo" << 1u << "Verbinde…" << false << true;
        QTest::newRow("connected") << "demo" << 2u << "Trennen" << true << true;
        QTest::newRow("disconnecting keeps the title") << "demo" << 3u << "Trennen" << true << true;
        QTest::newRow("no account") << "" << 0u << "Verbinden" << false << false;
    }
    void connectItemByState()
    {
        QFETCH(QString, user);
        QFETCH(uint, state);
        // Stored before the menu is built, so that the menu finds this user name from its
        // construction on. The empty name of the last row also replaces the one left by the rows
        // before it.
        Settings::client().setValue(QStringLiteral("UserName"), user);
        KVStatusMenu menu;
        // State 3 is expected to keep the title already there, so the menu passes through 2 first,
        // which sets "Trennen".
        if (state == 3)
            menu.setConnectionState(2);
        menu.setConnectionState(state);
        QTEST(menu.item(KVStatusMenu::MNConnectMenuTag)->text(), "title");
        QTEST(menu.item(KVStatusMenu::MNConnectMenuTag)->isEnabled(), "connectEnabled");
        QTEST(menu.item(KVStatusMenu::MNUmleitungmenuTag)->isEnabled(), "redirectEnabled");
        // These two do not depend on the state or the account, so they are checked in every row,
        // "no account" included.
        QVERIFY(menu.item(KVStatusMenu::MNQuitMenuTag)->isEnabled());
        QVERIFY(menu.item(KVStatusMenu::MNCallMenuTag)->isEnabled());
    }

    void removalLeavesOnlyQuit()
    {
        Settings::client().setValue(QStringLiteral("UserName"), QStringLiteral("demo"));
        KVStatusMenu menu;
        // One recent call, a user name and state 2 give the items reasons to be enabled; only then
        // does finding them disabled show that setUninstall() overrides the other rules.
        menu.setRecentCallsProvider([] {
            return KVStatusMenu::RecentCalls { { QString(), QStringLiteral("+4930") } };
        });
        menu.setConnectionState(2);
        menu.setUninstall(true);
        for (QAction *a : menu.menu()->actions()) {
            // An action without data yields 0 here. The condition below passes over values under
            // the first tag, the two phone lines and the hidden separator, so the rule is checked
            // on the remaining items alone.
            const int tag = a->data().toInt();
            if (tag >= KVStatusMenu::MNCallMenuTag && tag != KVStatusMenu::MNPrimaryPhoneMenuTag
                && tag != KVStatusMenu::MNSignalledPhonenumberMenuTag && tag != KVStatusMenu::MNHiddenSeparatorTag)
                QCOMPARE(a->isEnabled(), tag == KVStatusMenu::MNQuitMenuTag);
        }
    }

    void hiddenItemsWithControl()
    {
        KVStatusMenu menu;
        // Taken from the item instead of being spelled out, so the check does not depend on the
        // translation.
        const QString debugTitle = menu.item(KVStatusMenu::MNDebugMenuTag)->text();
        menu.menuWillOpen(false);
        QVERIFY(!visibleTitles(menu.menu()).contains(debugTitle));
        menu.menuWillOpen(true);
        QVERIFY(visibleTitles(menu.menu()).contains(debugTitle));
        QVERIFY(menu.item(KVStatusMenu::MNDeinstallMenuTag)->isVisible());
        QVERIFY(menu.item(KVStatusMenu::MNHiddenSeparatorTag)->isVisible());
        // Closing hides the extra items again, so holding Ctrl counts for one opening only.
        menu.menuDidClose();
        QVERIFY(!menu.item(KVStatusMenu::MNDeinstallMenuTag)->isVisible());

        menu.setDebugEnabled(true);
        QVERIFY(menu.item(KVStatusMenu::MNDebugMenuTag)->isChecked());
        QSignalSpy toggled(&menu, &KVStatusMenu::debugToggled);
        // trigger() flips a checkable action as a click would: it was checked by
        // setDebugEnabled(true), so the signal must carry false.
        menu.item(KVStatusMenu::MNDebugMenuTag)->trigger();
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.first().first().toBool(), false);
    }

    void recentCalls()
    {
        KVStatusMenu menu;
        KVStatusMenu::RecentCalls calls;
        // Captured by reference: the assignment further down changes what the provider returns
        // without setting it again.
        menu.setRecentCallsProvider([&calls] { return calls; });
        menu.validate();
        QVERIFY(!menu.item(KVStatusMenu::MNRecentCallsMenuTag)->isEnabled());
        // One call with a name and one without, for the two title forms: "name (number)" and the
        // bare number.
        calls = { { QStringLiteral("Erika Mustermann"), QStringLiteral("+4989123456") },
            { QString(), QStringLiteral("+4930555") } };
        // Opening the menu has to ask the provider again; the item was disabled a moment ago
        // because the list was empty.
        menu.menuWillOpen(false);
        QVERIFY(menu.item(KVStatusMenu::MNRecentCallsMenuTag)->isEnabled());
        menu.fillRecentCalls();
        QCOMPARE(visibleTitles(menu.recentCallsMenu()),
            (QStringList { QStringLiteral("Erika Mustermann (+4989123456)"), QStringLiteral("+4930555") }));
        QSignalSpy dial(&menu, &KVStatusMenu::dialRecentRequested);
        // The signal must carry the bare number even where the title shows a name as well.
        menu.recentCallsMenu()->actions().at(0)->trigger();
        menu.recentCallsMenu()->actions().at(1)->trigger();
        QCOMPARE(dial.size(), 2);
        QCOMPARE(dial.at(0).first().toString(), QStringLiteral("+4989123456"));
        QCOMPARE(dial.at(1).first().toString(), QStringLiteral("+4930555"));
        // Opening again rebuilds the list rather than appending.
        menu.fillRecentCalls();
        // Two calls filled in twice: appending would give 4 actions.
        QCOMPARE(menu.recentCallsMenu()->actions().size(), 2);
    }

    void iconsByState()
    {
        // The second argument matters only together with state 2 in these cases: with state 1 the
        // offline icon stays, although it is true.
        QCOMPARE(KVStatusMenu::iconName(0, false), QStringLiteral("menue-icon_offline"));
        QCOMPARE(KVStatusMenu::iconName(2, false), QStringLiteral("menue-icon_online"));
        QCOMPARE(KVStatusMenu::iconName(2, true), QStringLiteral("menue-icon_online_sw-trsp"));
        QCOMPARE(KVStatusMenu::iconName(1, true), QStringLiteral("menue-icon_offline"));
        // A name missing from the resources gives an icon without a picture, and thus a null
        // pixmap, rather than an error; loading each one here makes that visible.
        for (const char *name :
            { "menue-icon_offline", "menue-icon_online", "menue-icon_online_sw-trsp", "menue-icon_over" })
            QVERIFY2(!QIcon(QStringLiteral(":/tray/") + QLatin1String(name)).pixmap(16, 16).isNull(), name);
    }
};

ORVANTI_TEST_MAIN(test_statusmenu, StatusMenuTest)
#include "tst_statusmenu.moc"
