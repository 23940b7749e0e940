// The preferences window offscreen in German: the pane list and loading a pane by name, the
// hot-key recorder writing "CallHotKey" and a second window following it, what became of the
// hot key told in words (and the command to bind where no program may take a key), the autostart entry,
// the secure switch, the refresh choices, the event settings and the About page's links.
#include "../support/KeyboardCheck.h"
#include "../support/SqueezeCheck.h"
#include "AboutPreferences.h"
#include "AccountPreferences.h"
#include "AddressBookPreferences.h"
#include "DescriptionTransformer.h"
#include "GeneralPreferences.h"
#include "KVClientSession.h"
#include "KVDirectorySettingsWidget.h"
#include "KVEDSAddressSource.h"
#include "KVEDSRegistry.h"
#include "KVEventSettingsModel.h"
#include "KVHotKeyStatus.h"
#include "KVListController.h"
#include "KVLoginItems.h"
#include "RefreshPreferences.h"
#include "Settings.h"
#include "TestCase.h"
#include "ZNTPreferencesController.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

// Opens real preferences windows with the German translation and checks that controls and the
// settings store agree in both directions: a click or keystroke must reach Settings::client(), and
// a value written to the store must show in the open windows. The tests share that one store, the
// hot-key status object and the list of opened links, and run in the order they are declared. A
// test therefore sets or removes the keys it depends on before it opens a window. initTestCase has
// to come first, because the pane names, the default values and the link handler used later are
// set up there.
class PreferencesTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // A member, not a local of initTestCase: the application keeps only a pointer to an installed
    // translator, so it has to live as long as the tests that look up German texts.
    QTranslator m_translator;
    QList<QUrl> m_opened; // links given to the desktop's handler

    // Builds a separate controller on each call, so a test can hold two windows side by side and
    // watch one follow the other. The name is the translated one, such as "Konto". The caller owns
    // the window, and pane or control pointers taken from it are good only while the returned
    // pointer is held.
    static std::unique_ptr<ZNTPreferencesController> shownOn(const QString &pane)
    {
        auto controller = std::make_unique<ZNTPreferencesController>();
        controller->loadPrefsPaneNamed(pane, true);
        return controller;
    }
    static QStringList itemTexts(QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    }
    // Plays the keys as one recording. QKeySequenceEdit may hold the recording open for a moment
    // after the last key in case another follows, so the helper returns only once editingFinished
    // has come; a check made earlier could still see the old setting.
    static void record(QKeySequenceEdit *recorder, QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys)
    {
        // The spy is set up before the first key because the recorder may finish while the keys
        // are still being sent.
        QSignalSpy finished(recorder, &QKeySequenceEdit::editingFinished);
        recorder->clear();
        for (const auto &key : keys)
            QTest::keyClick(recorder, key.first, key.second);
        // wait() counts only signals that arrive after it is called, so a signal already caught
        // has to be accepted first; otherwise a recording that ended early would wait five seconds
        // and fail.
        QVERIFY(finished.count() || finished.wait(5000));
    }

public Q_SLOTS:
    // QDesktopServices calls this by name through the meta-object system, so it must stay a slot
    // taking one QUrl. Qt Test runs private slots as tests, which is why it stands among the
    // public ones.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be set before the settings are first used below, so that what is looked up under
        // the configuration folder lands in the temporary one and not in the home of whoever runs
        // the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        QVERIFY(m_translator.load(QStringLiteral(":/translations/orvanti_de.qm")));
        QApplication::installTranslator(&m_translator);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanti Client"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        // Registers the values a key falls back to when it is not stored. refreshChoices and
        // eventSettings remove their keys and then expect these defaults.
        KVClientSession::setupUserDefaults();
        // Catches https links only, so aboutPageAndLinks can read them from m_opened and no
        // browser is started.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }
    // The handler table keeps a pointer to this object, so the entry is taken out before the
    // object is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void panesByName()
    {
        ZNTPreferencesController controller;
        controller.createPreferencesWindowAndDisplay(true);
        QStringList names;
        for (ZNTPreferencePane *pane : controller.panes())
            names.append(pane->paneName());
        // Compares the order as well as the names, so moving a pane in the list fails here too.
        QCOMPARE(names,
            (QStringList { QStringLiteral("Allgemein"), QStringLiteral("Konto"), QStringLiteral("Ereignisse"),
                QStringLiteral("Aktualisierung"), QStringLiteral("Adressbücher"), QStringLiteral("Über") }));
        QCOMPARE(controller.currentPane(), controller.pane<GeneralPreferences>());
        QVERIFY(controller.pane<GeneralPreferences>()->isKeyPane());

        // The application asks for the pane by the localised name of "Account".
        QVERIFY(controller.loadPrefsPaneNamed(qtTrId("Account"), true));
        QCOMPARE(controller.currentPane(), controller.pane<AccountPreferences>());
        QVERIFY(controller.pane<AccountPreferences>()->isKeyPane());
        QVERIFY(!controller.pane<GeneralPreferences>()->isKeyPane());
        QVERIFY(!controller.loadPrefsPaneNamed(QStringLiteral("Account"), true)); // the key, not the name
        // A refused name must leave the chosen pane alone, not fall back to the first one.
        QCOMPARE(controller.currentPane(), controller.pane<AccountPreferences>());

        // A closed window has no key pane; showing it again brings back the chosen one.
        controller.window()->close();
        QVERIFY(!controller.pane<AccountPreferences>()->isKeyPane());
        controller.showPreferencesWindow();
        QVERIFY(controller.pane<AccountPreferences>()->isKeyPane());
        // Two calls must give the same pointer; a function that built a new controller each time
        // would fail here.
        QCOMPARE(ZNTPreferencesController::sharedPreferences(), ZNTPreferencesController::sharedPreferences());
    }

    // From the pane list Tab goes into the pane shown before it reaches Close, and on every
    // pane each control Tab reaches has a name.
    void keyboardAndNames()
    {
        ZNTPreferencesController controller;
        controller.createPreferencesWindowAndDisplay(true);
        // Keyboard focus moves only in an active window, so the Tab walk below would mean nothing
        // before this.
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        auto *close = controller.window()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close);
        for (ZNTPreferencePane *pane : controller.panes()) {
            QVERIFY(controller.loadPrefsPaneNamed(pane->paneName(), true));
            auto *list = controller.window()->findChild<QListWidget *>();
            list->setFocus();
            // The walk starts from the focused list, and its first entry is where the first Tab
            // lands, not the list itself. The limit of 20 has to be enough to get through the
            // fullest pane to Close, or the check on closeAt fails.
            const QList<QWidget *> path = KeyboardCheck::tabPath(controller.window(), 20);
            const int closeAt = path.indexOf(close);
            QVERIFY2(closeAt >= 0, qPrintable(pane->paneName()));
            const auto children = pane->findChildren<QWidget *>();
            // Tells whether the pane has anything Tab can stop at. The TabFocus bit is also part
            // of StrongFocus and WheelFocus, so testing the bit covers those policies. For a pane
            // with labels only this is false, and the first Tab stop must then lie outside the
            // pane.
            const bool hasControls = std::any_of(children.begin(), children.end(), [pane](QWidget *w) {
                return w->isVisibleTo(pane) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
            });
            QVERIFY2(pane->isAncestorOf(path.first()) == hasControls,
                qPrintable(pane->paneName() + QStringLiteral(": ") + KeyboardCheck::describe(path.first())));
            // Joining the list and comparing it with an empty text makes a failure print the
            // offending controls, where a check on the size would give only a number.
            QCOMPARE(KeyboardCheck::unnamedControls(controller.window()).join(QStringLiteral(", ")), QString());
        }
    }

    // The desktop's address books, each with a switch that writes the books switched off; a
    // section added below (the company directory's) follows the switches in the Tab chain.
    void addressBooksPane()
    {
        if (!qEnvironmentVariableIsSet("ORVANTI_TEST_EDS"))
            QSKIP("Evolution Data Server is not running on this session bus (scripts/services/eds.sh)");
        Settings &settings = Settings::client();
        const QString key = QLatin1String(KVEDSAddressSource::DisabledBooksKey);
        // With no list of disabled books stored, the first switch starts checked, which the clicks
        // below rely on.
        settings.remove(key);
        ZNTPreferencesController controller;
        controller.createPreferencesWindowAndDisplay(true);
        auto *pane = controller.pane<AddressBookPreferences>();
        QVERIFY(controller.loadPrefsPaneNamed(QStringLiteral("Adressbücher"), true));
        // The registry connects in the background. Waiting for it to leave Connecting, and not for
        // Available, lets a failed connection end the wait early, and the next line then prints
        // the registry's own problem text.
        QTRY_VERIFY_WITH_TIMEOUT(pane->registry()->state() != KVEDSRegistry::State::Connecting, 30000);
        QVERIFY2(pane->registry()->state() == KVEDSRegistry::State::Available, qPrintable(pane->registry()->problem()));
        const QList<KVEDSRegistry::Book> books = pane->registry()->books();
        QVERIFY(!books.isEmpty()); // EDS always has its own "Personal" book
        QCOMPARE(pane->bookSwitches().size(), books.size());
        QCOMPARE(pane->desktopStatus()->text(),
            QStringLiteral("Anrufer werden in den eingeschalteten Adressbüchern gesucht:"));
        QCheckBox *first = pane->bookSwitches().first();
        QVERIFY(first->isChecked());
        QCOMPARE(first->text(), books.first().name);

        first->click();
        // The setting lists the books switched off, by uid and not by the name shown. Switching
        // the first book off stores its uid, and switching it on again leaves an empty list.
        QCOMPARE(settings.value(key).toStringList(), QStringList { books.first().uid });
        first->click();
        QCOMPARE(settings.value(key).toStringList(), QStringList());
        settings.setValue(key, QStringList { books.first().uid });
        // Asks the pane for the switch again instead of using the pointer from above, since the
        // pane may have replaced its switches after the setting changed.
        QVERIFY(!pane->bookSwitches().first()->isChecked());
        settings.remove(key);

        auto *section = new QGroupBox(QStringLiteral("Firmenverzeichnis"));
        auto *server = new QLineEdit(section);
        server->setAccessibleName(QStringLiteral("Server"));
        auto *test = new QPushButton(QStringLiteral("Verbindung testen"), section);
        auto *layout = new QVBoxLayout(section);
        layout->addWidget(server);
        layout->addWidget(test);
        pane->addSection(section);
        QVERIFY(section->isVisibleTo(pane) && pane->isAncestorOf(section));
        // EDS may still be settling the books an earlier test removed: a walk during which the
        // registry announced a change may have met switches made anew, so it is walked again.
        QList<QWidget *> path;
        // The attempts wait 0, 200, 400, 600 and 800 ms, two seconds in all. The spy is made
        // before the wait, so a change during either the wait or the walk discards the result. If
        // all five are disturbed, the last path is the one checked.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QSignalSpy changes(pane->registry(), &KVEDSRegistry::booksChanged);
            QTest::qWait(attempt * 200);
            pane->folderField()->setFocus();
            path = KeyboardCheck::tabPath(controller.window(), 60);
            if (changes.isEmpty())
                break;
        }
        QList<QWidget *> expected { pane->openFolderButton() };
        for (QCheckBox *box : pane->bookSwitches()) {
            if (box->isEnabled()) // a book switched off in the desktop's settings takes no focus
                expected.append(box);
        }
        // Comparing descriptions instead of pointers makes a failure name the controls that came
        // in the wrong order.
        const auto names = [](const QList<QWidget *> &widgets) {
            QStringList described;
            for (QWidget *w : widgets)
                described << KeyboardCheck::describe(w);
            return described.join(QStringLiteral(", "));
        };
        QCOMPARE(names(path.mid(0, expected.size())), names(expected));
        // Then the company directory's settings (the pane's own section), then the added one,
        // then Close.
        QVERIFY(pane->directorySettings()->isAncestorOf(path.value(expected.size())));
        const int atServer = path.indexOf(server);
        // Strictly greater, so at least one directory control must come between the last book
        // switch and the added server field.
        QVERIFY2(atServer > expected.size(), "the added section follows the directory's settings");
        for (int i = expected.size(); i < atServer; ++i)
            QVERIFY(pane->directorySettings()->isAncestorOf(path.at(i)));
        QCOMPARE(path.value(atServer + 1), test);
        QCOMPARE(path.value(atServer + 2),
            controller.window()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close));
        QCOMPARE(KeyboardCheck::unnamedControls(controller.window()).join(QStringLiteral(", ")), QString());
    }

    // Made as small as it goes, every pane still shows its texts whole.
    void minimumSize()
    {
        ZNTPreferencesController controller;
        controller.createPreferencesWindowAndDisplay(true);
        for (ZNTPreferencePane *pane : controller.panes()) {
            QVERIFY(controller.loadPrefsPaneNamed(pane->paneName(), true));
            QCOMPARE(SqueezeCheck::cutTexts(controller.window()).join(QStringLiteral(", ")), QString());
        }
    }

    // Goes through one setting with up to three windows: recording in the first, following in the
    // second, starting from the stored value in the third. Clearing is done in the second window
    // so that the first has to follow as well.
    void hotKeyThroughTheSetting()
    {
        Settings &settings = Settings::client();
        settings.remove(QStringLiteral("CallHotKey"));
        auto first = shownOn(QStringLiteral("Allgemein"));
        auto second = shownOn(QStringLiteral("Allgemein"));
        QKeySequenceEdit *recorder = first->pane<GeneralPreferences>()->hotKeyControl();
        QKeySequenceEdit *follower = second->pane<GeneralPreferences>()->hotKeyControl();

        record(recorder, { { Qt::Key_K, Qt::ControlModifier | Qt::AltModifier } });
        // The setting holds the portable form "Ctrl+Alt+K", not the translated key names a German
        // user may see, so the stored value does not depend on the language.
        QCOMPARE(settings.value(QStringLiteral("CallHotKey")).toString(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(follower->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+K")));

        // A global hot key is one combination: a second one recorded after it is dropped.
        record(recorder, { { Qt::Key_F5, Qt::ShiftModifier }, { Qt::Key_L, Qt::ControlModifier } });
        // The two keys alone would make the sequence "Shift+F5, Ctrl+L"; the setting and both
        // recorders must end with the first part only.
        QCOMPARE(settings.value(QStringLiteral("CallHotKey")).toString(), QStringLiteral("Shift+F5"));
        QCOMPARE(recorder->keySequence(), QKeySequence(QStringLiteral("Shift+F5")));
        QCOMPARE(follower->keySequence(), QKeySequence(QStringLiteral("Shift+F5")));

        // A window opened later starts from the setting.
        auto third = shownOn(QStringLiteral("Allgemein"));
        QCOMPARE(third->pane<GeneralPreferences>()->hotKeyControl()->keySequence(),
            QKeySequence(QStringLiteral("Shift+F5")));

        // A pane that is not shown does not follow, until it is shown again.
        second->window()->close();
        settings.setValue(QStringLiteral("CallHotKey"), QStringLiteral("Meta+F9"));
        QCOMPARE(follower->keySequence(), QKeySequence(QStringLiteral("Shift+F5")));
        second->showPreferencesWindow();
        QCOMPARE(follower->keySequence(), QKeySequence(QStringLiteral("Meta+F9")));

        // Clearing leaves no value, which unregisters the key.
        second->pane<GeneralPreferences>()->clearHotKeyButton()->click();
        QVERIFY(settings.value(QStringLiteral("CallHotKey")).isNull());
        QVERIFY(recorder->keySequence().isEmpty());
    }

    // What became of the key, as the hot key reports it: nothing to say while it works; a key
    // another program holds or the keyboard lacks, in words; where programs cannot take global
    // keys, the command for the desktop's keyboard settings, reached by Tab, named and copied.
    void hotKeyStatusInWords()
    {
        // The status object is shared by the whole process and the window is open before the first
        // report, so the loop checks that a pane already shown reacts to each new state.
        KVHotKeyStatus *status = KVHotKeyStatus::shared();
        const QKeySequence key(QStringLiteral("Ctrl+Alt+J"));
        auto window = shownOn(QStringLiteral("Allgemein"));
        QVERIFY(QTest::qWaitForWindowActive(window->window()));
        GeneralPreferences *pane = window->pane<GeneralPreferences>();
        QLabel *label = pane->hotKeyStatusLabel();
        // One reported state and what the pane must then show; words is a fragment of the German
        // label, not the whole text.
        struct Case {
            KVHotKeyStatus::State state;
            const char *words; // empty: nothing shown
            bool command;
        };
        // The order matters: None comes after DesktopBinding, so the command field and its button
        // must disappear again, and the shared status is left with nothing to report.
        const Case cases[] = {
            { KVHotKeyStatus::State::Active, "", false },
            { KVHotKeyStatus::State::Taken, "wird schon von einem anderen Programm verwendet", false },
            { KVHotKeyStatus::State::Unavailable, "Die Tastatur hat keine Taste", false },
            { KVHotKeyStatus::State::DesktopBinding, "Tastatureinstellungen der Arbeitsumgebung", true },
            { KVHotKeyStatus::State::None, "", false },
        };
        for (const Case &c : cases) {
            status->report(c.state, key);
            const QString what = QString::number(int(c.state));
            // Looks at the first character, so an empty text means a hidden label. For those rows
            // this is the real check, as the contains() below is true for an empty fragment.
            QCOMPARE(label->isVisible(), *c.words != 0);
            QVERIFY2(label->text().contains(QLatin1String(c.words)), qPrintable(what + label->text()));
            if (c.state == KVHotKeyStatus::State::Taken || c.state == KVHotKeyStatus::State::Unavailable)
                QVERIFY2(label->text().contains(key.toString(QKeySequence::NativeText)), qPrintable(label->text()));
            QCOMPARE(pane->commandField()->isVisible(), c.command);
            QCOMPARE(pane->copyCommandButton()->isVisible(), c.command);
            if (!c.command)
                continue;
            QCOMPARE(pane->commandField()->text(), QStringLiteral("orvanti-client --show call"));
            QVERIFY(pane->commandField()->isReadOnly());
            QCOMPARE(pane->copyCommandButton()->text(), QStringLiteral("Befehl &kopieren"));
            QVERIFY(!pane->commandField()->accessibleName().isEmpty());
            // Tab goes from the recorder's Clear button to the command and its button.
            pane->clearHotKeyButton()->setFocus();
            const QList<QWidget *> path = KeyboardCheck::tabPath(window->window(), 2);
            QCOMPARE(path.value(0), pane->commandField());
            QCOMPARE(path.value(1), static_cast<QWidget *>(pane->copyCommandButton()));
            QCOMPARE(KeyboardCheck::unnamedControls(window->window()).join(QStringLiteral(", ")), QString());
            // Emptied first, so the text found afterwards can only have come from the button.
            QGuiApplication::clipboard()->clear();
            pane->copyCommandButton()->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("orvanti-client --show call"));
        }
    }

    void autoStartWritesTheEntry()
    {
        // Stored before the window opens, so the box starts unchecked and the first click switches
        // autostart on.
        Settings::client().setValue(QStringLiteral("AutoStart"), false);
        auto window = shownOn(QStringLiteral("Allgemein"));
        QAbstractButton *box = window->pane<GeneralPreferences>()->autoStartBox();
        QVERIFY(!box->isChecked());
        const QString program = QCoreApplication::applicationFilePath();
        QVERIFY(!KVLoginItems::isInSessionLoginItems(program));
        box->click();
        QCOMPARE(Settings::client().value(QStringLiteral("AutoStart")).toBool(), true);
        QVERIFY(KVLoginItems::isInSessionLoginItems(program));
        box->click();
        QCOMPARE(Settings::client().value(QStringLiteral("AutoStart")).toBool(), false);
        // Switching off must remove the entry file itself, not leave a disabled entry behind.
        QVERIFY(!QFile::exists(KVLoginItems::entryPath()));
    }

    // Runs the test once in each direction; the value is the state before the click, so "switched
    // on" starts from false.
    void secureSwitchSetsTheStandardPort_data()
    {
        QTest::addColumn<bool>("secureBefore");
        QTest::newRow("switched on") << false;
        QTest::newRow("switched off") << true;
    }
    void secureSwitchSetsTheStandardPort()
    {
        QFETCH(bool, secureBefore);
        Settings &settings = Settings::client();
        settings.setValue(QStringLiteral("SecureConnection"), secureBefore);
        // A port that differs from the expected 5222, so the change made by the click is visible
        // in both rows.
        settings.setValue(QStringLiteral("ServerPort"), 4711);
        auto window = shownOn(QStringLiteral("Konto"));
        AccountPreferences *pane = window->pane<AccountPreferences>();
        QCOMPARE(pane->serverPort()->value(), 4711);
        QVERIFY(!pane->nextLoginNote()->isVisibleTo(pane));
        pane->secureSwitch()->click();
        QCOMPARE(settings.value(QStringLiteral("SecureConnection")).toBool(), !secureBefore);
        QCOMPARE(settings.value(QStringLiteral("ServerPort")).toInt(), 5222);
        QCOMPARE(pane->serverPort()->value(), 5222);
        QVERIFY(pane->nextLoginNote()->isVisibleTo(pane));
    }

    void accountFieldsWriteAndFollow()
    {
        Settings &settings = Settings::client();
        settings.setValue(QStringLiteral("ServerName"), QStringLiteral("pbx.example.org"));
        auto editor = shownOn(QStringLiteral("Konto"));
        auto other = shownOn(QStringLiteral("Konto"));
        QLineEdit *server = editor->pane<AccountPreferences>()->serverName();
        QCOMPARE(server->text(), QStringLiteral("pbx.example.org"));
        server->selectAll();
        // The blanks around the name are part of the test: they are typed over the selected old
        // name and must be gone from the stored value. Return ends the edit.
        QTest::keyClicks(server, QStringLiteral(" talimore.local "));
        QTest::keyClick(server, Qt::Key_Return);
        QCOMPARE(settings.value(QStringLiteral("ServerName")).toString(), QStringLiteral("talimore.local"));
        QCOMPARE(other->pane<AccountPreferences>()->serverName()->text(), QStringLiteral("talimore.local"));
        // Unlike the text field, the port is stored as soon as its value changes, without Return.
        editor->pane<AccountPreferences>()->serverPort()->setValue(5223);
        QCOMPARE(settings.value(QStringLiteral("ServerPort")).toInt(), 5223);
        QCOMPARE(other->pane<AccountPreferences>()->serverPort()->value(), 5223);
    }

    void refreshChoices()
    {
        Settings &settings = Settings::client();
        settings.remove(QStringLiteral("RefreshInterval"));
        settings.setValue(QStringLiteral("StorePeriod"), 7); // set by hand: not among the choices
        auto window = shownOn(QStringLiteral("Aktualisierung"));
        RefreshPreferences *pane = window->pane<RefreshPreferences>();
        QComboBox *interval = pane->refreshIntervalButton();
        QCOMPARE(itemTexts(interval),
            (QStringList { QStringLiteral("1 Minute"), QStringLiteral("5 Minuten"), QStringLiteral("10 Minuten"),
                QStringLiteral("15 Minuten"), QStringLiteral("30 Minuten"), QStringLiteral("60 Minuten") }));
        QCOMPARE(interval->currentText(), QStringLiteral("10 Minuten")); // the registered default
        QCOMPARE(pane->fetchCountButton()->currentText(), QStringLiteral("25 Einträge"));
        QComboBox *period = pane->storePeriodButton();
        // 7 is not one of the offered periods, yet it must be shown as it is and not replaced by a
        // nearby choice.
        QCOMPARE(period->currentText(), QStringLiteral("7 Monate"));

        struct Choice {
            QComboBox *button;
            QString text;
            const char *key;
            qint64 value;
        };
        for (const Choice &c : { Choice { interval, QStringLiteral("30 Minuten"), "RefreshInterval", 30 },
                 Choice { pane->fetchCountButton(), QStringLiteral("100 Einträge"), "RequestLimit", 100 },
                 Choice { period, QStringLiteral("Für immer"), "StorePeriod", KVListController::KeepForEver } }) {
            const int index = c.button->findText(c.text);
            QVERIFY2(index >= 0, qPrintable(c.text));
            c.button->setCurrentIndex(index);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
            // user, so the test sends it by hand to stand for that choice.
            Q_EMIT c.button->activated(index);
            QCOMPARE(settings.value(QLatin1String(c.key)).toLongLong(), c.value);
        }
        settings.setValue(QStringLiteral("RefreshInterval"), 5);
        // The box stood at "30 Minuten" after the loop, so this shows that it follows a value
        // written from outside.
        QCOMPARE(interval->currentText(), QStringLiteral("5 Minuten"));
    }

    void eventSettings()
    {
        Settings &settings = Settings::client();
        settings.remove(QStringLiteral("Events"));
        KVEventSettingsModel model;
        // Checks the model's rows, indexes and signals whenever it changes and reports a breach as
        // a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        KVEventSettingsModel follower;
        // The key was just removed, so these are the registered defaults, and both models must
        // start from them.
        const QVariantList defaults = settings.value(QStringLiteral("Events")).toList();
        QCOMPARE(model.rowCount(), defaults.size());
        int incoming = -1;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data(KVEventSettingsModel::EventNameRole) == QLatin1String("IncomingCallEvent"))
                incoming = row;
            QVERIFY2(!model.index(row, 0).data().toString().isEmpty(), qPrintable(QString::number(row)));
        }
        QVERIFY(incoming >= 0);
        QCOMPARE(model.index(incoming, 0).data().toString(), QStringLiteral("Eingehender Anruf"));

        QSignalSpy followed(&follower, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(
            model.index(incoming, KVEventSettingsModel::AutomaticCloseColumn), Qt::Unchecked, Qt::CheckStateRole));
        // The expected list is the defaults with one value changed, so a write that dropped or
        // altered another entry or key would fail.
        QVariantList expected = defaults;
        QVariantMap entry = expected.at(incoming).toMap();
        entry.insert(QStringLiteral("AutomaticCloseEvent"), false);
        expected[incoming] = entry;
        QCOMPARE(settings.value(QStringLiteral("Events")).toList(), expected);
        // Exactly one signal: the second model must report the changed cell, not every row.
        QCOMPARE(followed.count(), 1);
        QCOMPARE(follower.index(incoming, KVEventSettingsModel::AutomaticCloseColumn).data(Qt::CheckStateRole),
            QVariant(Qt::Unchecked));
        QCOMPARE(
            follower.index(incoming, KVEventSettingsModel::ShowColumn).data(Qt::CheckStateRole), QVariant(Qt::Checked));

        // An array edited by hand: an entry that is no dictionary keeps its row but stays as it is.
        settings.setValue(QStringLiteral("Events"),
            QVariantList { QStringLiteral("junk"),
                QVariantMap { { QStringLiteral("EventName"), QStringLiteral("ErrorEvent") },
                    { QStringLiteral("ShowEvent"), true } } });
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.flags(model.index(0, KVEventSettingsModel::ShowColumn)), Qt::NoItemFlags);
        QVERIFY(!model.setData(model.index(0, KVEventSettingsModel::ShowColumn), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Fehler"));
        // The entry has no AutomaticCloseEvent key, and a missing switch counts as off.
        QCOMPARE(model.index(1, KVEventSettingsModel::AutomaticCloseColumn).data(Qt::CheckStateRole),
            QVariant(Qt::Unchecked));

        // A text that names the account shows the account set now, never a bare placeholder.
        settings.setValue(QStringLiteral("Events"),
            QVariantList {
                QVariantMap { { QStringLiteral("EventName"), QStringLiteral("WrongIdentificationEvent") } } });
        QCOMPARE(model.index(0, 0).data().toString(),
            QStringLiteral(
                "Die Telefonanlage hat das Konto … nicht angenommen. Bitte Benutzername und Passwort prüfen."));
        // Only the user name changes here, not "Events", so the model has to put the name in anew
        // for the text to read "demo" in place of "…".
        settings.setValue(QStringLiteral("UserName"), QStringLiteral("demo"));
        QVERIFY(
            model.index(0, 0).data().toString().startsWith(QStringLiteral("Die Telefonanlage hat das Konto demo ")));
        settings.remove(QStringLiteral("UserName"));
        settings.remove(QStringLiteral("Events"));
    }

    // Only a known event name gives a text. The other rows expect an empty one, so an unknown key
    // must not appear as itself, and a number or an invalid value must not be turned into text.
    void descriptionTransformer_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("event name") << QVariant(QStringLiteral("MissedIncomingCallEvent")) << "Verpasster Anruf";
        QTest::newRow("unknown key") << QVariant(QStringLiteral("NoSuchEvent")) << "";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("number") << QVariant(7) << "";
        QTest::newRow("nothing") << QVariant() << "";
    }
    void descriptionTransformer()
    {
        QFETCH(QVariant, value);
        QTEST(DescriptionTransformer::transformedValue(value), "text");
    }

    void aboutPageAndLinks()
    {
        auto window = shownOn(QStringLiteral("Über"));
        AboutPreferences *pane = window->pane<AboutPreferences>();
        // Made from the application name and version that initTestCase sets.
        QCOMPARE(pane->version()->text(), QStringLiteral("Orvanti Client (1.2.3)"));
        QTextBrowser *view = pane->webView();
        QCOMPARE(view->source(), QUrl(QStringLiteral("qrc:/preferences/About_de.html")));
        QVERIFY(view->toPlainText().contains(QStringLiteral("Telefonanlage")));

        // The program's own page opens in the pane.
        Q_EMIT view->anchorClicked(QUrl(QStringLiteral("Credits_de.html")));
        QCOMPARE(view->source(), QUrl(QStringLiteral("qrc:/preferences/Credits_de.html")));
        QVERIFY(view->toPlainText().contains(QStringLiteral("QXmpp")));
        // Another site goes to the desktop's browser; the pane stays where it was.
        m_opened.clear();
        Q_EMIT view->anchorClicked(QUrl(QStringLiteral("https://www.qt.io/")));
        // Compares the whole list, so the link must be handed over exactly once.
        QCOMPARE(m_opened, (QList<QUrl> { QUrl(QStringLiteral("https://www.qt.io/")) }));
        QCOMPARE(view->source(), QUrl(QStringLiteral("qrc:/preferences/Credits_de.html")));
    }
};

ORVANTI_TEST_MAIN(test_preferences, PreferencesTest)
#include "tst_preferences.moc"
