/*
 * Sends key and mouse events to a KVCallWindowController and checks what the field, the suggestion
 * list and its submenu show and which calls reach StandInManager. Typed text is looked up in
 * contact books that initTestCase() writes to a temporary folder. Picking a contact only puts its
 * number into the field; dialling is a separate step through the call button, the phone menu or a
 * link, and the button and menu tests also check the entry left in RecentCallsInMemory. The tests
 * share the manager, the recent calls and the saved list size, so init() resets these before each
 * one.
 */
#include "../../contacts/SuggestionFixture.h"
#include "../../support/DarkPalette.h"
#include "../../support/KeyboardCheck.h"
#include "../../support/SqueezeCheck.h"
#include "CallWindowTestPeers.h"
#include "KVAddressManager.h"
#include "KVCallWindowController.h"
#include "KVDelayMenuButton.h"
#include "KVMenuView.h"
#include "KVMenuWindow.h"
#include "KVMenuWindowController.h"
#include "KVSuggestionRecord.h"
#include "Settings.h"
#include "TestCase.h"
#include "ZNTTelephoneNumbering.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace KVSuggestion;

// The call window and its quick-dial list driven like a user does, offscreen.
class TestCallWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<KVCallWindowController> makeWindow()
    {
        // The controller is handed pointers to members of the test object, which outlive it; the
        // window itself goes away with the returned pointer at the end of the test.
        auto controller = std::make_unique<KVCallWindowController>(&m_manager, m_addressManager.get(), &m_recent);
        controller->showWindow();
        // Key events and focus checks need an active window. QVERIFY cannot be used here, since it
        // returns without a value on failure, so this only warns.
        if (!QTest::qWaitForWindowActive(controller->window()))
            qWarning("call window did not become active");
        return controller;
    }
    static KVMenuWindowController *list(KVCallWindowController &c) { return c.menuWindowController(); }
    // Copes with a null list controller. rowTitles() does not, so call it only after typing has
    // opened a list.
    static bool listVisible(KVCallWindowController &c) { return list(c) && list(c)->isVisible(); }
    static QStringList rowTitles(KVCallWindowController &c)
    {
        QStringList r;
        for (const auto &s : list(c)->suggestions().toList())
            r.append(s.value(kSuggestionLeanTitle).toString());
        return r;
    }
    static void key(KVCallWindowController &c, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // Keys meant for the list go to the field too, because the field keeps the focus and the
        // list is steered from there.
        QTest::keyClick(c.searchField(), k, m);
    }
    static QPoint rowCenter(KVMenuView *view, int row)
    {
        // The point is in viewport coordinates, so events using it have to be sent to
        // view->viewport().
        return view->visualRect(view->model()->index(row, 0)).center();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before any window is made, so that settings kept under this folder stay apart from
        // the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Locale, country and area code are fixed so that results do not depend on the machine.
        m_numbering.setTwoLetterCountryCode(QStringLiteral("DE"));
        m_numbering.setTelephoneAreaCode(QStringLiteral("89"));
        // The books are written before the address manager is made, so it finds them whenever it
        // reads the folder.
        QVERIFY(writeSuggestionBooks(m_books.path()));
        m_addressManager = std::make_unique<KVAddressManager>(m_books.path(), &m_numbering);
    }

    void init()
    {
        m_manager.calls.clear();
        m_manager.setPhoneIDs({});
        m_recent.entries.clear();
        // A size saved by resizedListKeepsItsSize() would otherwise carry over, and the list would
        // no longer be as wide as the field.
        Settings::client().remove(KVMenuWindowController::FrameKey);
    }

    void typingShowsSuggestionsBelowTheField()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        QCOMPARE(rowTitles(*c).first(), QStringLiteral("Meike Zander"));
        QCOMPARE(rowTitles(*c).size(), 6); // a person found by two names is proposed once
        // The first row counts as the suggestion before any arrow key is pressed.
        QCOMPARE(c->suggestedObject().value(kSuggestionLeanTitle).toString(), QStringLiteral("Meike Zander"));
        const QRect field(c->searchField()->mapToGlobal(QPoint(0, 0)), c->searchField()->size());
        const QRect listFrame = list(*c)->menuWindow()->geometry();
        // QRect::bottomLeft() is the last pixel row inside the field, hence the added 1. A field
        // at y 100 with height 30 has its bottom at 129, so the list starts at 130 plus the
        // spacing.
        QCOMPARE(listFrame.topLeft(), field.bottomLeft() + QPoint(0, 1 + KVMenuWindowController::SpacingBelowField));
        QCOMPARE(listFrame.width(), field.width());
        // The list follows its window.
        c->window()->move(c->window()->pos() + QPoint(30, 40));
        QTRY_COMPARE(list(*c)->menuWindow()->pos(), listFrame.topLeft() + QPoint(30, 40));
        // The field keeps the keyboard while the list is open.
        QCOMPARE(QApplication::focusWidget(), c->searchField());
        QVERIFY(QApplication::activeWindow() == c->window());
        // No contact for the text: no list.
        QTest::keyClicks(c->searchField(), QStringLiteral("xyz"));
        // The field now holds meixyz. The old suggestion has to go along with the list, or a dial
        // could be recorded under a contact that no longer fits.
        QVERIFY(!listVisible(*c));
        QVERIFY(c->suggestedObject().isEmpty());
    }

    void arrowsAndReturnPickANumber()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("Mei"));
        key(*c, Qt::Key_Down);
        QCOMPARE(list(*c)->selectedRow(), 0);
        // The name goes into the field; what was not typed stays selected.
        QCOMPARE(c->searchField()->text(), QStringLiteral("Meike Zander"));
        // The three typed letters Mei are left out of the selection, so a further letter would
        // replace only the proposed rest.
        QCOMPARE(c->searchField()->selectedText(), QStringLiteral("ke Zander"));
        // From row 0, five presses reach row 5, the last of six; the other five must change
        // nothing and not wrap to the top.
        for (int i = 0; i < 10; ++i)
            key(*c, Qt::Key_Down);
        QCOMPARE(list(*c)->selectedRow(), 5); // stops at the last row
        QCOMPARE(c->searchField()->text(), QStringLiteral("heinz meier"));
        key(*c, Qt::Key_Up);
        QCOMPARE(list(*c)->selectedRow(), 4);
        QCOMPARE(c->searchField()->text(), QStringLiteral("Anton Meister"));
        // Return swaps the name in the field for the contact's number and closes the list, but
        // does not dial.
        key(*c, Qt::Key_Return);
        QVERIFY(!listVisible(*c));
        QCOMPARE(c->searchField()->text(), QStringLiteral("0172 555"));
        QVERIFY(m_manager.calls.isEmpty());

        // Dialling: blanks removed, the contact's name kept with the recent call.
        QTest::mouseClick(c->callButton(), Qt::LeftButton);
        // An inner list with one element means that no phone id was given; an id would be the
        // second element.
        QCOMPARE(m_manager.calls, (QList<QStringList> { { "0172555" } }));
        QCOMPARE(m_recent.entries.size(), 1);
        QCOMPARE(m_recent.entries.first(), qMakePair(QStringLiteral("0172555"), QStringLiteral("Anton Meister")));
    }

    void severalNumbersOpenASubmenu()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("meie"));
        QCOMPARE(rowTitles(*c), (QStringList { "Anna Meier, Acme", "heinz meier" }));
        key(*c, Qt::Key_Right); // nothing highlighted yet: nothing to open
        // The submenu window may not have been created yet or may exist hidden; both count as
        // closed.
        QVERIFY(!list(*c)->submenuWindow() || !list(*c)->submenuWindow()->isVisible());
        key(*c, Qt::Key_Down);
        key(*c, Qt::Key_Right);
        QVERIFY(list(*c)->submenuWindow()->isVisible());
        QVERIFY(list(*c)->inSubmenu());
        QCOMPARE(list(*c)->submenuView()->model()->rowCount(), 3);
        // Beside the row, not over the list.
        QVERIFY(list(*c)->submenuWindow()->geometry().left() >= list(*c)->menuWindow()->geometry().right());
        // Entering the submenu highlights nothing, so the first Down goes to row 0 and the second
        // to row 1.
        key(*c, Qt::Key_Down);
        key(*c, Qt::Key_Down);
        QCOMPARE(list(*c)->selectedSubmenuRow(), 1);
        QCOMPARE(list(*c)->selectedNumber(), QStringLiteral("0171 222"));
        key(*c, Qt::Key_Left); // back in the main list, which keeps its row
        QVERIFY(!list(*c)->submenuWindow()->isVisible());
        // With the submenu closed, the selected number is the contact's first one again and not
        // the 0171 222 highlighted before.
        QCOMPARE(list(*c)->selectedNumber(), QStringLiteral("089 111"));
        key(*c, Qt::Key_Right);
        // The submenu opens without a highlight again, and Up from there goes to the last of its
        // three rows, row 2.
        key(*c, Qt::Key_Up);
        QCOMPARE(list(*c)->selectedSubmenuRow(), 2);
        key(*c, Qt::Key_Return);
        QCOMPARE(c->searchField()->text(), QStringLiteral("089 333"));
        QVERIFY(!listVisible(*c));
        QVERIFY(!list(*c)->submenuWindow()->isVisible());
        QCOMPARE(QApplication::focusWidget(), c->searchField());

        // By mouse: moving onto the contact opens its numbers, a click takes one.
        c->searchField()->clear();
        QTest::keyClicks(c->searchField(), QStringLiteral("meie"));
        KVMenuView *view = list(*c)->menuView();
        // Row 1 comes first because its single number must keep the submenu closed; the move to
        // row 0 is then seen to open it.
        QTest::mouseMove(view->viewport(), rowCenter(view, 1));
        QCOMPARE(list(*c)->selectedRow(), 1);
        QVERIFY(!list(*c)->submenuWindow()->isVisible()); // heinz has one number
        QTest::mouseMove(view->viewport(), rowCenter(view, 0));
        QCOMPARE(list(*c)->selectedRow(), 0);
        QVERIFY(list(*c)->submenuWindow()->isVisible());
        KVMenuView *numbers = list(*c)->submenuView();
        QTest::mouseMove(numbers->viewport(), rowCenter(numbers, 2));
        QCOMPARE(list(*c)->selectedSubmenuRow(), 2);
        QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {}, rowCenter(numbers, 2));
        QCOMPARE(c->searchField()->text(), QStringLiteral("089 333"));
        QVERIFY(!listVisible(*c));
        // Numbers were taken once by key and once by mouse, and neither may dial.
        QVERIFY(m_manager.calls.isEmpty());
    }

    void deletingNeverReproposes()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        // The remaining me could still match Meike, yet a deletion has to hide the list and drop
        // the suggestion.
        key(*c, Qt::Key_Backspace);
        QCOMPARE(c->searchField()->text(), QStringLiteral("me"));
        QVERIFY(!listVisible(*c));
        QVERIFY(c->suggestedObject().isEmpty());
        // Left puts the cursor between m and e, so Delete removes the e in front of it. Deleting
        // forwards follows the same rule as Backspace.
        key(*c, Qt::Key_Left);
        key(*c, Qt::Key_Delete);
        QCOMPARE(c->searchField()->text(), QStringLiteral("m"));
        QVERIFY(!listVisible(*c));
        // Typing on proposes again, also after a delete in an empty field that changed nothing.
        c->searchField()->clear();
        // If the key press alone marked the next text change as a deletion, the mark would still
        // be set when the u arrives, and nothing would be proposed.
        key(*c, Qt::Key_Backspace);
        QTest::keyClicks(c->searchField(), QStringLiteral("u"));
        QTRY_VERIFY(listVisible(*c));
        QCOMPARE(rowTitles(*c), (QStringList { QStringLiteral("Ülla Ulrich"), "Anna Ulm" }));
        // Complete closes the list and opens it again; escape closes it, then clears the field.
        key(*c, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(!listVisible(*c));
        key(*c, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(listVisible(*c));
        key(*c, Qt::Key_Escape);
        QVERIFY(!listVisible(*c));
        QCOMPARE(c->searchField()->text(), QStringLiteral("u"));
        key(*c, Qt::Key_Escape);
        QCOMPARE(c->searchField()->text(), QString());
        // Emptied at once (select all, cut): nothing stays proposed.
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        c->searchField()->selectAll();
        // Cutting empties the field without Backspace or Delete, so closing the list cannot hang
        // on those two keys alone.
        key(*c, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(!listVisible(*c));
        QVERIFY(c->suggestedObject().isEmpty());
    }

    void clicksOutsideCloseTheList()
    {
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        // Into the field: the list stays.
        QTest::mouseClick(c->searchField(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(listVisible(*c));
        // Onto the call button: the list closes and the click does nothing else.
        QTest::mouseClick(c->callButton(), Qt::LeftButton);
        QVERIFY(!listVisible(*c));
        QVERIFY(m_manager.calls.isEmpty());
        // A second click dials.
        QTest::mouseClick(c->callButton(), Qt::LeftButton);
        // Nothing was picked from the list, so the typed text itself is dialled and not a number
        // of the suggested contact.
        QCOMPARE(m_manager.calls, (QList<QStringList> { { "mei" } }));
    }

    // Both controls carry names for screen readers (a placeholder is no name), and Tab goes to
    // the Call button also while suggestions are shown, closing them.
    void keyboardAndNames()
    {
        auto c = makeWindow();
        QCOMPARE(KeyboardCheck::unnamedControls(c->window()), QStringList());
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        key(*c, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c->callButton());
        QVERIFY(!listVisible(*c));
        // The button has the focus now, so it gets the key. Tab has to lead back to the field,
        // which makes the two controls a closed ring.
        QTest::keyClick(c->callButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c->searchField());
    }

    // Made as small as it goes, the window still shows its field and button whole.
    void minimumSize()
    {
        auto c = makeWindow();
        // Joined into one string so that a failure prints the cut texts. Without any, the result
        // is empty, which compares equal to a null QString.
        QCOMPARE(SqueezeCheck::cutTexts(c->window()).join(QStringLiteral(", ")), QString());
    }

    // In a dark palette the suggestion list is dark with light text, not a white block.
    void darkPalette()
    {
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application, so it is set before the window is made and
        // put back at the end.
        QApplication::setPalette(DarkPalette::palette());
        auto c = makeWindow();
        QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(*c));
        KVMenuView *view = c->menuWindowController()->menuWindow()->findChild<KVMenuView *>();
        QVERIFY(view);
        const QImage picture = view->viewport()->grab().toImage();
        // The rectangle is in viewport coordinates and the picture was grabbed from the viewport,
        // so no conversion is needed at a device pixel ratio of 1.
        const QRect secondRow = view->visualRect(view->model()->index(1, 0));
        QVERIFY(DarkPalette::lightness(picture, secondRow) < 0.4);
        // The window goes before the palette is put back, so it never sees the change.
        c.reset();
        QApplication::setPalette(before);
    }

    void holdingTheCallButtonOpensThePhoneMenu()
    {
        auto c = makeWindow();
        c->searchField()->setText(QStringLiteral("0 89 123"));
        // No phones known yet: holding the button is an ordinary click.
        QTest::mousePress(c->callButton(), Qt::LeftButton);
        // The delay is in seconds and qWait() takes milliseconds. The extra 100 ms make sure that
        // a menu about to open would be open by now.
        QTest::qWait(int(KVCallWindowController::PhoneMenuDelay * 1000) + 100);
        QVERIFY(!c->phoneIdMenu()->isVisible());
        QTest::mouseRelease(c->callButton(), Qt::LeftButton);
        QCOMPARE(m_manager.calls, (QList<QStringList> { { "089123" } }));
        // Cleared so that the totals of 3 further down count only the dials made with phones
        // known.
        m_manager.calls.clear();
        m_recent.entries.clear();

        m_manager.setPhoneIDs({ QStringLiteral("desk&1"), QStringLiteral("sip-2") }); // after the window was made
        // setPhoneIDs() emits phoneIdsChanged(), which gives a window that already exists the
        // chance to fill its menu.
        QCOMPARE(c->phoneIdMenu()->actions().size(), 2);

        QElapsedTimer held;
        held.start();
        QTest::mousePress(c->callButton(), Qt::LeftButton);
        QTRY_VERIFY(c->phoneIdMenu()->isVisible());
        // Waiting for the menu would also accept one that opens at once; the elapsed time adds the
        // lower bound.
        QVERIFY(held.elapsed() >= 450);
        QVERIFY(m_manager.calls.isEmpty());
        QAction *second = c->phoneIdMenu()->actions().at(1);
        QTest::mouseClick(c->phoneIdMenu(), Qt::LeftButton, {}, c->phoneIdMenu()->actionGeometry(second).center());
        QCOMPARE(m_manager.calls, (QList<QStringList> { { "089123", "sip-2" } }));
        // The release after the hold clicks nothing.
        QTest::mouseRelease(c->callButton(), Qt::LeftButton);
        QCOMPARE(m_manager.calls.size(), 1);

        // The id travels as it is, even with characters menus treat specially.
        c->phoneIdMenu()->actions().at(0)->trigger();
        // An & in a menu text marks the shortcut letter, so an id read back from the entry's text
        // could come out as desk1 or desk&&1.
        QCOMPARE(m_manager.calls.last(), (QStringList { "089123", "desk&1" }));

        // A short click dials on the default phone; every dial is a recent call.
        QTest::mouseClick(c->callButton(), Qt::LeftButton);
        QCOMPARE(m_manager.calls.last(), (QStringList { "089123" }));
        // Three dials since the lists were cleared: sip-2 by click, desk&1 by trigger and the
        // default phone. No contact was picked, so the name is empty.
        QCOMPARE(m_recent.entries.size(), 3);
        QCOMPARE(m_recent.entries.last(), qMakePair(QStringLiteral("089123"), QString()));

        // An empty field or one of blanks dials nothing.
        c->searchField()->setText(QStringLiteral("  "));
        QTest::mouseClick(c->callButton(), Qt::LeftButton);
        c->phoneIdMenu()->actions().at(1)->trigger();
        // Two attempts with blanks, one by the button and one by the menu, leave both totals at 3.
        QCOMPARE(m_manager.calls.size(), 3);
        QCOMPARE(m_recent.entries.size(), 3);
    }

    void resizedListKeepsItsSize()
    {
        QSize resized;
        {
            // The inner scope destroys the first window, so the size the second one shows can come
            // only from the settings.
            auto c = makeWindow();
            QTest::keyClicks(c->searchField(), QStringLiteral("mei"));
            KVMenuWindow *w = list(*c)->menuWindow();
            const QSize before = w->size();
            QVERIFY(!list(*c)->loadedFromSavedFrame() || before.height() > 0);
            // The press has to land in the resize corner, 5 pixels in from the lower right. The
            // size follows the pointer's offset from there, so a drag by (60, 90) adds exactly
            // that.
            const QPoint grip(w->width() - 5, w->height() - 5);
            QTest::mousePress(w, Qt::LeftButton, {}, grip);
            QTest::mouseMove(w, grip + QPoint(60, 90));
            QTest::mouseRelease(w, Qt::LeftButton, {}, grip + QPoint(60, 90));
            resized = w->size();
            QCOMPARE(resized, before + QSize(60, 90));
            // Never below the minimum.
            const QPoint corner(w->width() - 5, w->height() - 5);
            QTest::mousePress(w, Qt::LeftButton, {}, corner);
            // No move event comes before this release, so its position alone has to set the size;
            // 400 pixels inwards is stopped at the minimum.
            QTest::mouseRelease(w, Qt::LeftButton, {}, corner - QPoint(400, 400));
            QCOMPARE(w->size(), w->minimumSize());
            // Leaves the list 60 by 90 above the minimum, so finding this size again cannot come
            // from the limit just tested.
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->width() - 5, w->height() - 5));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() - 5, w->height() - 5) + QPoint(60, 90));
            resized = w->size();
        }
        // Only width and height are stored; the position is worked out from the field each time.
        QCOMPARE(Settings(QStringLiteral("client")).value(KVMenuWindowController::FrameKey).toSize(), resized);
        auto again = makeWindow();
        QTest::keyClicks(again->searchField(), QStringLiteral("mei"));
        QVERIFY(list(*again)->loadedFromSavedFrame());
        QCOMPARE(list(*again)->menuWindow()->size(), resized);
    }

    void links_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QList<QStringList>>("calls");
        // With x-immediate the link dials at once; the rows without it only fill the field and
        // leave the call to the user.
        QTest::newRow("immediate") << "tel:+49-89-123456;x-immediate" << true << "+49-89-123456"
                                   << QList<QStringList> { { "+49-89-123456" } };
        // A numeric context goes in front of the number with a hyphen: +4989 and 123456 give
        // +4989-123456.
        QTest::newRow("context") << "tel:123456;phone-context=+4989" << true << "+4989-123456" << QList<QStringList> {};
        // The slashes and everything from the plus sign on are dropped, which leaves 0891234.
        QTest::newRow("callto") << "callto://0891234+type=phone" << true << "0891234" << QList<QStringList> {};
        // A domain is no prefix that could be dialled, so the link is refused as a whole and the
        // window stays hidden.
        QTest::newRow("domain context") << "tel:123456;phone-context=example.com" << false << ""
                                        << QList<QStringList> {};
        QTest::newRow("other scheme") << "https://example.com/" << false << "" << QList<QStringList> {};
        // The byte FF never occurs in UTF-8. The link is refused before x-immediate can dial
        // anything.
        QTest::newRow("invalid utf-8") << "tel:%FF;x-immediate" << false << "" << QList<QStringList> {};
    }

    void links()
    {
        QFETCH(QString, url);
        QFETCH(bool, shown);
        QFETCH(QString, field);
        QFETCH(QList<QStringList>, calls);
        // Made without makeWindow(), which would show the window, because its visibility is part
        // of the result here.
        KVCallWindowController c(&m_manager, m_addressManager.get(), &m_recent);
        c.openURL(url);
        QCOMPARE(c.window()->isVisible(), shown);
        QCOMPARE(c.searchField()->text(), field);
        QCOMPARE(m_manager.calls, calls);
    }

    void toggleWindow()
    {
        KVCallWindowController c(&m_manager, m_addressManager.get(), &m_recent);
        c.toggleWindow();
        QVERIFY(c.window()->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(c.window()));
        QTest::keyClicks(c.searchField(), QStringLiteral("mei"));
        QVERIFY(listVisible(c));
        c.toggleWindow();
        QVERIFY(!c.window()->isVisible());
        // The list has a window of its own, so hiding the call window has to close it as well.
        QVERIFY(!listVisible(c));
        // Called twice because, unlike toggleWindow(), a repeated showWindow() must not hide the
        // window.
        c.showWindow();
        c.showWindow();
        QVERIFY(c.window()->isVisible());
    }

private:
    // Members are destroyed in reverse order, so the address manager goes before the numbering and
    // the books folder it was given. Keep it declared after both.
    QTemporaryDir m_config, m_books;
    ZNTTelephoneNumbering m_numbering;
    std::unique_ptr<KVAddressManager> m_addressManager;
    StandInManager m_manager;
    RecentCallsInMemory m_recent;
};

ORVANTI_TEST_MAIN(test_callwindow, TestCallWindow)
#include "tst_callwindow.moc"
