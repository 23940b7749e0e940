#include "../support/DarkPalette.h"
#include "../support/KeyboardCheck.h"
#include "../support/SqueezeCheck.h"
#include "KVRadioPopupCell.h"
#include "KVRadioTextCell.h"
#include "KVRedirectFilterModel.h"
#include "KVRedirectTableModel.h"
#include "KVRedirectWindowController.h"
#include "KVRedirection.h"
#include "RYPVocabulary.h"
#include "RedirectFixtures.h"
#include "RedirectTestManager.h"
#include "TestCase.h"
#include "ZNTPropertyList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTranslator>
#include <QWindow>

namespace {
// The names under which the manager records reading and writing; count() and answerLast() are
// asked with them.
const QString Get = QStringLiteral("readRedirects");
const QString Set = QStringLiteral("writeRedirects");
// The two called numbers of the standard answer. A's busy rule starts on a voice box and its
// "always" rule is off; B's "always" rule is on, points to a phone number and has no boxes to
// choose from.
const QString A = QStringLiteral("+4930555010"), B = QStringLiteral("+4930555011");

// Packs a value as an XML property list, the form in which the window expects the rules and in
// which it sends them back.
QByteArray plist(const QVariant &value)
{
    QByteArray data;
    ZNTPropertyList::write(value, ZNTPropertyList::Format::Xml, &data);
    return data;
}

// Looks at visible children only: a dialog that was closed may remain a child of the window for a
// while, and finding it by name alone would take it for an open one. Null means that no such
// dialog is showing, which several tests check for.
template <typename T> T *openDialog(QWidget *window, const QString &name)
{
    for (T *child : window->findChildren<T *>(name)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// Compares the whole text, so callers pass the same qtTrId text the box was built with. Gives null
// when no button carries it.
QAbstractButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}
} // namespace

// The ways closeAsks tries to close the window. The metatype declaration lets a test data column
// hold the enum, so that QFETCH can read it back.
enum class CloseBy { CancelButton, Escape, WindowSystem };
Q_DECLARE_METATYPE(CloseBy)

class TestRedirectWindow : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<RedirectTestManager> m_manager;
    // Holds a plain pointer to the manager, so it is declared after it and destroyed before it.
    std::unique_ptr<KVRedirectWindowController> m_controller;

    QTableView *table() { return m_controller->tableView(); }
    KVRedirectTableModel *rules() { return m_controller->redirectList(); }

    // The window as the status menu opens it, with the rules answered.
    void openLoaded(const QVariantList &answer = twoNumbersRedirects())
    {
        // Works for the first opening on a new manager only, since exactly one read request is
        // expected. The table has to stay disabled until that request is answered, so nobody edits
        // rules that are about to be replaced. The answer takes effect inside answerLast, which is
        // why nothing is waited for after it. A failed check in here leaves this helper but not
        // the calling test.
        m_controller->showAndRefresh();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        QCOMPARE(m_manager->count(Get), 1);
        QVERIFY(!table()->isEnabled());
        m_manager->answerLast(Get, KVAnswer::success(plist(answer)));
        QCOMPARE(rules()->rowCount(), answer.size());
        QVERIFY(table()->isEnabled());
    }

    // The shown row of `number` in the chosen condition.
    QModelIndex cell(const QString &number, int column)
    {
        // Searches the filtered view, so the result depends on the condition chosen at the time.
        // The index is invalid when the number has no row there.
        QAbstractItemModel *shown = table()->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            if (shown->index(r, KVRedirectTableModel::CalledNumberColumn).data().toString() == number)
                return shown->index(r, column);
        }
        return {};
    }
    // The pointer belongs to the rule in the unfiltered list, not to a row of the view, so tests
    // can keep it while they switch to another condition and back.
    KVRedirection *ruleOf(const QString &number)
    {
        const QModelIndex shown = cell(number, 0);
        return rules()->ruleAt(m_controller->arrayController()->mapToSource(shown).row());
    }
    void click(const QModelIndex &index, int x)
    {
        // The rectangle is in viewport coordinates, so the viewport gets the click. Only x varies,
        // because it decides between the radio button and the content beside it.
        const QRect rect = table()->visualRect(index);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + x, rect.center().y()));
    }
    // Half the radio area's width lands in its middle; 20 pixels past the area lands on the menu
    // or the text.
    void clickRadio(const QModelIndex &index) { click(index, KVRadioTextCell::RadioAreaWidth / 2); }
    void clickMenuOrText(const QModelIndex &index) { click(index, KVRadioTextCell::RadioAreaWidth + 20); }
    // Finds the button by its "tag" property and clicks it as a user would, so the filter is
    // switched through the window's own wiring. A tag that no button carries clicks nothing and
    // fails the comparison, unless it was already selected.
    void choose(int tag)
    {
        for (QAbstractButton *b :
            { m_controller->alwaysButton(), m_controller->busyButton(), m_controller->timeoutButton() }) {
            if (b->property("tag").toInt() == tag)
                QTest::mouseClick(b, Qt::LeftButton);
        }
        QCOMPARE(m_controller->selectedTag(), tag);
    }
    // An empty result means that the user sees no message: a label in a hidden window is not
    // visible either, whatever text it still holds.
    QString status()
    {
        return m_controller->statusLabel()->isVisible() ? m_controller->statusLabel()->text() : QString();
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so request counts start at
    // 0 and no edits carry over.
    void init()
    {
        m_manager = std::make_unique<RedirectTestManager>();
        m_controller = std::make_unique<KVRedirectWindowController>(m_manager.get());
    }
    void cleanup()
    {
        // The controller was given the manager's plain pointer, so it has to go first.
        m_controller.reset();
        m_manager.reset();
    }

    void conditionButtons_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("timeoutShown");
        QTest::addColumn<QString>("type");
        QTest::newRow("always") << 100 << false << KVRedirectSettingTypeAlways;
        QTest::newRow("busy") << 101 << false << KVRedirectSettingTypeBusy;
        QTest::newRow("timeout") << 102 << true << KVRedirectSettingTypeTimeout;
    }
    void conditionButtons()
    {
        QFETCH(int, tag);
        QFETCH(bool, timeoutShown);
        QFETCH(QString, type);
        // The window opens on "always".
        QCOMPARE(m_controller->selectedTag(), 100);
        QVERIFY(m_controller->alwaysButton()->isChecked());
        openLoaded();
        choose(KVRedirectFilterModel::TimeoutTag); // from another condition, so the column must move
        choose(tag);
        for (QAbstractButton *b :
            { m_controller->alwaysButton(), m_controller->busyButton(), m_controller->timeoutButton() })
            QCOMPARE(b->isChecked(), b->property("tag").toInt() == tag);
        // In the "busy" row the tag went 102, then 101: the column was shown and has to be hidden
        // again. In the "timeout" row 102 is chosen twice and the column has to stay.
        QCOMPARE(!table()->isColumnHidden(KVRedirectTableModel::TimeoutColumn), timeoutShown);
        if (timeoutShown) {
            // Third of the shown columns.
            int shownBefore = 0;
            // The header can show columns in another order than the model has them, so the
            // position is counted in visual order. Hidden sections are skipped and each shown one
            // adds 1; a sum of 2 makes the time-out the third column the user sees.
            const int timeoutPosition = table()->horizontalHeader()->visualIndex(KVRedirectTableModel::TimeoutColumn);
            for (int v = 0; v < timeoutPosition; ++v)
                shownBefore
                    += !table()->horizontalHeader()->isSectionHidden(table()->horizontalHeader()->logicalIndex(v));
            QCOMPARE(shownBefore, 2);
            QCOMPARE(cell(A, KVRedirectTableModel::TimeoutColumn).data().toString(), QStringLiteral("45"));
        }
        // Two numbers with one rule per condition leave two rows, and both must be of the chosen
        // type.
        QCOMPARE(table()->model()->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(table()->model()->index(r, 0).data(KVRedirectTableModel::TypeRole).toString(), type);
    }

    // Radio buttons of a row with boxes switch each other; without boxes the number stays chosen.
    void radioButtons()
    {
        openLoaded();
        choose(KVRedirectFilterModel::BusyTag);
        KVRedirection *busy = ruleOf(A);
        QVERIFY(busy->mailboxDestinationEnabled());
        clickRadio(cell(A, KVRedirectTableModel::RedirectDestinationColumn));
        QVERIFY(busy->phoneDestinationEnabled());
        QVERIFY(!busy->mailboxDestinationEnabled());
        QVERIFY(!cell(A, KVRedirectTableModel::VoiceboxNameColumn)
                     .data(KVRedirectTableModel::RecordRole)
                     .toMap()
                     .value(KVRedirection::SelectedKey)
                     .toBool());
        // The way back. The voice box is chosen once more, as it was when the rules were loaded.
        clickRadio(cell(A, KVRedirectTableModel::VoiceboxNameColumn));
        QVERIFY(busy->mailboxDestinationEnabled());
        QVERIFY(!busy->phoneDestinationEnabled());
        // The rule ends on the voice box it started with and still counts as changed: undoing a
        // choice by hand does not clear the mark.
        QVERIFY(busy->isChanged());

        choose(KVRedirectFilterModel::AlwaysTag);
        KVRedirection *noBoxes = ruleOf(B);
        // This rule has no boxes, so the click must neither move the choice nor mark the rule as
        // changed; otherwise an untouched rule would be sent with the next save.
        clickRadio(cell(B, KVRedirectTableModel::VoiceboxNameColumn));
        QVERIFY(noBoxes->phoneDestinationEnabled());
        QVERIFY(!noBoxes->mailboxDestinationEnabled());
        QVERIFY(!noBoxes->isChanged());

        // Keyboard: Space on a destination cell chooses it.
        choose(KVRedirectFilterModel::BusyTag);
        table()->setFocus();
        // The key acts on the current cell, so the destination cell is made current first. The
        // rule is on its voice box at this point, which makes the switch visible.
        table()->setCurrentIndex(cell(A, KVRedirectTableModel::RedirectDestinationColumn));
        QTest::keyClick(table(), Qt::Key_Space);
        QVERIFY(busy->phoneDestinationEnabled());
    }

    void editNumberAndBox()
    {
        openLoaded();
        choose(KVRedirectFilterModel::BusyTag);
        KVRedirection *busy = ruleOf(A);
        // A click into the number chooses it and starts editing.
        const QModelIndex number = cell(A, KVRedirectTableModel::RedirectDestinationColumn);
        clickMenuOrText(number);
        QVERIFY(busy->phoneDestinationEnabled());
        auto *editor = qobject_cast<QLineEdit *>(table()->indexWidget(number));
        QVERIFY(editor);
        // The editor has to begin to the right of the radio area, or it would cover the radio
        // button of its own cell.
        QVERIFY(editor->geometry().left() >= table()->visualRect(number).left() + KVRadioTextCell::RadioAreaWidth);
        // The editor opens with the present number in it; selecting all makes the typed text
        // replace it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("+49 30 123"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The spaces are kept as typed. The comparison is retried because the editor may commit
        // only after the event loop has run.
        QTRY_COMPARE(busy->phoneDestinationText(), QStringLiteral("+49 30 123"));

        // Opening the box menu and leaving it without a pick changes nothing.
        const QModelIndex boxCell = cell(A, KVRedirectTableModel::VoiceboxNameColumn);
        clickMenuOrText(boxCell);
        QVERIFY(table()->indexWidget(boxCell));
        table()->setCurrentIndex(cell(A, KVRedirectTableModel::CalledNumberColumn));
        // Moving to another cell ends the editing. Item views delete an editor later through the
        // event loop, so its disappearance is waited for.
        QTRY_VERIFY(!table()->indexWidget(boxCell));
        QVERIFY(busy->phoneDestinationEnabled());

        // Picking a box from the menu chooses that box.
        clickMenuOrText(boxCell);
        auto *menu = qobject_cast<QComboBox *>(table()->indexWidget(boxCell));
        QVERIFY(menu);
        QCOMPARE(menu->count(), 2);
        // Index 1 is the second box. The emitted signal stands for the user's pick, since
        // setCurrentIndex does not send activated itself.
        menu->setCurrentIndex(1);
        Q_EMIT menu->activated(1);
        QVERIFY(busy->mailboxDestinationEnabled());
        QCOMPARE(busy->mailboxDestinationText(), QStringLiteral("Team"));
        // The menu shows the name "Team", but the dictionary built for sending carries the box's
        // id "MB-2".
        QCOMPARE(busy->dictionaryRepresentation().value(KVRedirectSettingDestinationKey), QVariant("MB-2"));
    }

    void timeoutMenu()
    {
        openLoaded();
        choose(KVRedirectFilterModel::TimeoutTag);
        // A time-out that is not offered stays unless the user picks one.
        const QModelIndex odd = cell(B, KVRedirectTableModel::TimeoutColumn);
        clickMenuOrText(odd);
        auto *menu = qobject_cast<QComboBox *>(table()->indexWidget(odd));
        QVERIFY(menu);
        QCOMPARE(menu->currentText(), QStringLiteral("33")); // shown as it is, not as another value
        QCOMPARE(menu->count(), 11);
        table()->setCurrentIndex(cell(A, 1)); // editing ends without a pick
        // Makes sure the editor is closed even if moving to another cell did not do it, so the
        // checks below see the state after an editing without a pick.
        table()->closePersistentEditor(odd);
        QTRY_VERIFY(!table()->indexWidget(odd));
        // Still 33 and nothing marked as changed: looking at the menu must not swap the value for
        // one of the offered ones.
        QCOMPARE(ruleOf(B)->timeout(), QVariant(33));
        QVERIFY(!rules()->hasChangedRules());

        const QModelIndex set = cell(A, KVRedirectTableModel::TimeoutColumn);
        clickMenuOrText(set);
        menu = qobject_cast<QComboBox *>(table()->indexWidget(set));
        QVERIFY(menu);
        QCOMPARE(menu->currentText(), QStringLiteral("45"));
        // Entry 8 of this menu is 90, which replaces the 45 loaded for A.
        menu->setCurrentIndex(8);
        Q_EMIT menu->activated(8);
        QCOMPARE(ruleOf(A)->timeout(), QVariant(qint64(90)));
    }

    // An off rule's destination and time-out cells ignore clicks; its check box still works.
    void disabledRule()
    {
        openLoaded();
        // No condition is chosen here because the window opens on "always".
        KVRedirection *off = ruleOf(A); // "always" of A is off
        QVERIFY(!off->isEnabled());
        // The check box column is left out of this list on purpose. It has to stay usable, or a
        // rule that is off could never be switched on.
        for (int column : { KVRedirectTableModel::TimeoutColumn, KVRedirectTableModel::RedirectDestinationColumn,
                 KVRedirectTableModel::VoiceboxNameColumn, KVRedirectTableModel::CalledNumberColumn })
            QVERIFY(!(cell(A, column).flags() & Qt::ItemIsEnabled));
        // Both parts of a cell are tried: the radio button of the box and the text of the number.
        // Neither may open an editor, move the choice or mark the rule as changed.
        clickRadio(cell(A, KVRedirectTableModel::VoiceboxNameColumn));
        clickMenuOrText(cell(A, KVRedirectTableModel::RedirectDestinationColumn));
        QVERIFY(!table()->indexWidget(cell(A, KVRedirectTableModel::RedirectDestinationColumn)));
        QVERIFY(off->phoneDestinationEnabled());
        QVERIFY(!off->isChanged());

        table()->setFocus();
        table()->setCurrentIndex(cell(A, KVRedirectTableModel::IsEnabledColumn));
        QTest::keyClick(table(), Qt::Key_Space);
        QVERIFY(off->isEnabled());
        QVERIFY(m_controller->isDirty());
        // The same click that was ignored above works now, so it was the off state that held it
        // back.
        clickRadio(cell(A, KVRedirectTableModel::VoiceboxNameColumn));
        QVERIFY(off->mailboxDestinationEnabled());
    }

    void saveWithoutChanges()
    {
        openLoaded();
        QTest::mouseClick(m_controller->saveButton(), Qt::LeftButton);
        // With nothing changed, the save button sends no request and leaves the window open with a
        // hint, instead of closing as it does after a real save.
        QCOMPARE(m_manager->count(Set), 0);
        QVERIFY(m_controller->window()->isVisible());
        QCOMPARE(status(), qtTrId("RedirectNothingToSave"));
    }

    void saveSends_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("save and close") << true;
        QTest::newRow("apply") << false;
    }
    void saveSends()
    {
        QFETCH(bool, close);
        openLoaded();
        choose(KVRedirectFilterModel::BusyTag);
        // Two edits of different kinds: A's busy rule moves from its box to the phone number, and
        // B's is switched on below.
        clickRadio(cell(A, KVRedirectTableModel::RedirectDestinationColumn));
        table()->setCurrentIndex(cell(B, 0));
        QTest::keyClick(table(), Qt::Key_Space); // B's busy rule on
        QTest::mouseClick(close ? m_controller->saveButton() : m_controller->applyButton(), Qt::LeftButton);
        QCOMPARE(m_manager->count(Set), 1);
        const RedirectTestManager::Request set = m_manager->requests.last();
        QVERIFY(set.args.first().toByteArray().startsWith("<?xml"));
        // The list carries only the changed rules, not the whole table. A's comes first and B's
        // second, and each holds the value just edited.
        const QVariantList sent = ZNTPropertyList::fromData(set.args.first().toByteArray()).toList();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).toMap().value(KVRedirectSettingCalledNumberKey).toString(), A);
        QCOMPARE(sent.at(0).toMap().value(KVRedirectSettingDestinationTypeKey).toString(),
            KVRedirectSettingDestinationTypePhonenumber);
        QCOMPARE(sent.at(1).toMap().value(KVRedirectSettingIsEnabledKey), QVariant(true));
        QVERIFY(!m_controller->saveButton()->isEnabled()); // one save at a time
        QVERIFY(!table()->isEnabled()); // no edits that the answer would overtake

        // Success ends both variants without pending changes. Save closes the window and leaves
        // the read count at 1; apply keeps it open and asks for the rules again, which makes 2.
        m_manager->answerLast(Set, KVAnswer::success(true));
        QCOMPARE(m_controller->window()->isVisible(), !close);
        QVERIFY(!m_controller->isDirty());
        QCOMPARE(m_manager->count(Get), close ? 1 : 2); // apply reads the rules back
        // After apply the second read is still unanswered here, yet saving is already possible
        // again: the button waits for the save and not for the reload.
        QVERIFY(m_controller->saveButton()->isEnabled());
    }

    // A failed save keeps the window and the edits, and says why.
    void saveFault_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("fault") << 0;
        QTest::newRow("error answer") << 1;
        QTest::newRow("no answer") << 2;
        QTest::newRow("not sent") << 3;
    }
    void saveFault()
    {
        QFETCH(int, kind);
        openLoaded();
        table()->setFocus();
        table()->setCurrentIndex(cell(A, 0));
        QTest::keyClick(table(), Qt::Key_Space);
        // For "not sent" the manager turns the request down at once and no answer follows. It
        // still records the attempt, so the count below is 1 in this row too.
        m_manager->accept = kind != 3;
        QTest::mouseClick(m_controller->saveButton(), Qt::LeftButton);
        QCOMPARE(m_manager->count(Set), 1);
        QString reason;
        // When the failure carries details, the status has to show their faultString; "refused"
        // alone would not tell the user what was wrong.
        if (kind == 0) {
            m_manager->answerLast(Set,
                KVAnswer::failure(QStringLiteral("refused"),
                    QVariantMap {
                        { QStringLiteral("faultCode"), 4 }, { QStringLiteral("faultString"), "unknown mailbox" } }));
            reason = QStringLiteral("unknown mailbox");
        } else if (kind == 1) {
            m_manager->answerLast(Set, KVAnswer::failure(QStringLiteral("service unavailable")));
            reason = QStringLiteral("service unavailable");
        } else if (kind == 2) {
            m_manager->answerLast(Set, KVAnswer::failure(QStringLiteral("the phone system did not answer")));
            reason = QStringLiteral("the phone system did not answer");
        } else {
            // Nothing was sent, so the text shown is the manager's own.
            reason = RedirectTestManager::NotSent;
        }
        QVERIFY(m_controller->window()->isVisible());
        // The save button asked for closing after success. That wish has to be dropped on failure,
        // or a later apply could close the window.
        QVERIFY(!m_controller->shouldClose());
        QVERIFY(ruleOf(A)->isEnabled());
        QVERIFY(rules()->hasChangedRules());
        QVERIFY2(status().contains(reason), qPrintable(status()));
        QVERIFY(m_controller->saveButton()->isEnabled());
        // One general message goes to the manager, while the specific reason stays in the window's
        // status text.
        QCOMPARE(m_manager->errorMessages, QStringList { qtTrId("TransmissionError") });
        // Trying again sends the same edits.
        m_manager->accept = true;
        // Apply is used although save was clicked before: the pending edits do not depend on the
        // button. The count includes the failed attempt, so it is 2.
        QTest::mouseClick(m_controller->applyButton(), Qt::LeftButton);
        QCOMPARE(m_manager->count(Set), 2);
    }

    // Made as small as it goes, the window still shows its texts whole.
    void minimumSize()
    {
        openLoaded();
        // Joined into one string and compared with an empty one, a failure prints the texts that
        // were cut.
        QCOMPARE(SqueezeCheck::cutTexts(m_controller->window()).join(QStringLiteral(", ")), QString());
    }

    // Every control Tab reaches has a name, the rules table among them, and Tab leaves the table.
    void keyboardAndNames()
    {
        openLoaded();
        QApplication::setActiveWindow(m_controller->window());
        // Tab moves the focus within the active window, so the window has to be active before the
        // path is walked.
        QVERIFY(QTest::qWaitForWindowActive(m_controller->window()));
        QCOMPARE(KeyboardCheck::unnamedControls(m_controller->window()).join(QStringLiteral(", ")), QString());
        table()->setFocus();
        const QList<QWidget *> path = KeyboardCheck::tabPath(m_controller->window(), 10);
        // Starting on the table, the first stop must be another widget, or Tab would be caught
        // inside the cells. The table still has to come up later in the path.
        QVERIFY(path.first() != table());
        QVERIFY(path.contains(table()));
        QVERIFY(path.contains(m_controller->saveButton()));
    }

    // Closing with unsent edits asks first: keep editing, or drop them. The window system's
    // close (title bar, Alt+F4, a compositor) arrives as a close event Qt is still handling.
    void closeAsks_data()
    {
        QTest::addColumn<CloseBy>("by");
        QTest::newRow("cancel button") << CloseBy::CancelButton;
        QTest::newRow("escape") << CloseBy::Escape;
        QTest::newRow("window system") << CloseBy::WindowSystem;
    }
    void closeAsks()
    {
        QFETCH(CloseBy, by);
        openLoaded();
        // Escape is sent to the table and not to the window, so it also has to get past the widget
        // that has the focus. The platform window's close() takes the route of the title bar,
        // through the close event.
        auto close = [&] {
            switch (by) {
            case CloseBy::Escape:
                QApplication::setActiveWindow(m_controller->window());
                table()->setFocus();
                QTest::keyClick(table(), Qt::Key_Escape);
                break;
            case CloseBy::CancelButton:
                QTest::mouseClick(m_controller->cancelButton(), Qt::LeftButton);
                break;
            case CloseBy::WindowSystem:
                m_controller->window()->windowHandle()->close();
                break;
            }
        };
        KVRedirection *rule = ruleOf(B);
        // Edits the rule directly, without an editor. B's "always" number goes from "+4930777" to
        // "+4930999", and both values are looked for below.
        rule->setPhoneDestination(
            { { KVRedirection::TextKey, QStringLiteral("+4930999") }, { KVRedirection::SelectedKey, true } });
        close();
        QMessageBox *question = openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectSaveQuestion"));
        QVERIFY(question);
        QVERIFY(m_controller->window()->isVisible());
        QTest::mouseClick(buttonWithText(question, qtTrId("RedirectCancel")), Qt::LeftButton);
        QVERIFY(m_controller->window()->isVisible());
        QCOMPARE(rule->phoneDestinationText(), QStringLiteral("+4930999"));

        // The first question was answered with Cancel, so closing again has to ask again.
        close();
        question = openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectSaveQuestion"));
        QVERIFY(question);
        QTest::mouseClick(buttonWithText(question, qtTrId("RedirectDontSave")), Qt::LeftButton);
        QVERIFY(!m_controller->window()->isVisible());
        QCOMPARE(m_manager->count(Set), 0);
        QVERIFY(!rules()->hasChangedRules());
        // Dropping the edits puts back the loaded number without a new read, and no write request
        // was made.
        QCOMPARE(rule->phoneDestinationText(), QStringLiteral("+4930777"));

        // Without edits the window closes at once; the next opening reads the rules again.
        m_controller->showAndRefresh();
        QCOMPARE(m_manager->count(Get), 2);
        // The second read has not been answered yet; closing has to work at once in that state
        // too.
        close();
        QVERIFY(!m_controller->window()->isVisible());
    }

    void closeAndSave()
    {
        openLoaded();
        // One changed rule is enough to bring up the question when the window is closed.
        ruleOf(B)->setIsEnabled(false);
        m_controller->window()->close();
        QMessageBox *question = openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectSaveQuestion"));
        QVERIFY(question);
        QTest::mouseClick(buttonWithText(question, qtTrId("RedirectSave")), Qt::LeftButton);
        QCOMPARE(m_manager->count(Set), 1);
        // Choosing Save in the question sends the request, and the window closes with the
        // successful answer.
        m_manager->answerLast(Set, KVAnswer::success(true));
        QVERIFY(!m_controller->window()->isVisible());
    }

    void connectionLost_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("nothing edited") << false;
        QTest::newRow("unsent edits") << true;
    }
    void connectionLost()
    {
        QFETCH(bool, edited);
        openLoaded();
        if (edited)
            ruleOf(B)->setIsEnabled(false);
        m_manager->setConnectionState(1); // logging in again: not a loss
        QVERIFY(!openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectConnectionLost")));
        m_manager->setConnectionState(0);
        QMessageBox *sheet = openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectConnectionLost"));
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // The text tells the user about lost work only when there was some: the edited row expects
        // the "Unsaved" variant.
        QCOMPARE(sheet->text(), qtTrId(edited ? "RedirectConnectionLostUnsaved" : "RedirectConnectionLost"));
        // Closing while the sheet is up asks nothing more.
        QTest::mouseClick(m_controller->cancelButton(), Qt::LeftButton);
        QVERIFY(!openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectSaveQuestion")));
        QTest::mouseClick(sheet->button(QMessageBox::Ok), Qt::LeftButton);
        QVERIFY(!m_controller->window()->isVisible());
        // The connection is gone, so the edits end with the window and no save may be tried.
        QCOMPARE(m_manager->count(Set), 0);

        // A hidden window ignores the connection.
        m_manager->setConnectionState(2);
        m_manager->setConnectionState(0);
        QVERIFY(!openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectConnectionLost")));
    }

    // An answer that cannot be read leaves the rules shown as they were.
    void unreadableAnswer_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("asPlist");
        // These two rows hold a list whose only rule is incomplete. With no usable rule left, the
        // whole answer counts as unreadable, whereas incompleteRuleLeftOut has usable rules beside
        // the broken ones.
        QVariantMap noType = twoNumbersRedirects().first().toMap();
        noType.remove(KVRedirectSettingTypeKey);
        QVariantMap noNumber = twoNumbersRedirects().first().toMap();
        noNumber.insert(KVRedirectSettingCalledNumberKey, QStringLiteral(""));
        QTest::newRow("not a property list") << QVariant(QByteArray("<html>bad gateway</html>")) << true;
        // A valid property list of the wrong shape: one rule without the array around it.
        QTest::newRow("a dictionary") << QVariant(plist(twoNumbersRedirects().first())) << true;
        QTest::newRow("an array of strings") << QVariant(plist(QStringList { QStringLiteral("x") })) << true;
        QTest::newRow("rule without type") << QVariant(plist(QVariantList { noType })) << true;
        QTest::newRow("rule without number") << QVariant(plist(QVariantList { noNumber })) << true;
    }
    void unreadableAnswer()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, asPlist);
        openLoaded();
        // Asks for the rules a second time, so the bad answer arrives while good rules are on
        // screen. Those must still be there afterwards, in full number.
        m_controller->onAktualisieren();
        QVERIFY(asPlist);
        m_manager->answerLast(Get, KVAnswer::success(answer));
        QCOMPARE(rules()->rowCount(), twoNumbersRedirects().size());
        QVERIFY2(status().contains(qtTrId("RedirectUnreadableAnswer")), qPrintable(status()));
        QCOMPARE(m_manager->errorMessages, QStringList { qtTrId("TransmissionError") });

        // A good answer clears the message.
        m_controller->onAktualisieren();
        // Only the first two rules are sent back, so a row count of 2 shows that the new answer
        // replaced the old rules.
        m_manager->answerLast(Get, KVAnswer::success(plist(twoNumbersRedirects().mid(0, 2))));
        QCOMPARE(rules()->rowCount(), 2);
        QVERIFY(status().isEmpty());
    }

    // An incomplete rule is left out; the others show and can be saved, and the one left out
    // is never sent back (the phone system keeps it as it is).
    void incompleteRuleLeftOut()
    {
        QVariantMap noType = twoNumbersRedirects().at(1).toMap();
        noType.remove(KVRedirectSettingTypeKey);
        QVariantMap noNumber = twoNumbersRedirects().at(4).toMap();
        noNumber.insert(KVRedirectSettingCalledNumberKey, QStringLiteral(""));
        QVariantList answer = twoNumbersRedirects();
        // One broken entry sits in the middle and two at the end, the last of them not even a
        // dictionary. The answer is three entries longer than the standard one, and the table must
        // show just the standard number.
        answer.insert(2, noType);
        answer.append(noNumber);
        answer.append(QStringLiteral("junk"));
        // openLoaded cannot be used here: it expects as many rows as the answer has entries.
        m_controller->showAndRefresh();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->window()));
        m_manager->answerLast(Get, KVAnswer::success(plist(answer)));
        QCOMPARE(rules()->rowCount(), twoNumbersRedirects().size());
        QVERIFY2(status().isEmpty(), qPrintable(status()));
        QVERIFY(m_manager->errorMessages.isEmpty());
        QVERIFY(table()->isEnabled());

        choose(KVRedirectFilterModel::BusyTag);
        table()->setCurrentIndex(cell(B, 0));
        QTest::keyClick(table(), Qt::Key_Space); // B's busy rule on
        QTest::mouseClick(m_controller->applyButton(), Qt::LeftButton);
        QCOMPARE(m_manager->count(Set), 1);
        const QVariantList sent
            = ZNTPropertyList::fromData(m_manager->requests.last().args.first().toByteArray()).toList();
        // Only B's busy rule was touched, so it is the only one sent. Its number and type are
        // checked to make sure that the skipped entries did not shift the rows onto another rule.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toMap().value(KVRedirectSettingCalledNumberKey).toString(), B);
        QCOMPARE(sent.first().toMap().value(KVRedirectSettingTypeKey).toString(), KVRedirectSettingTypeBusy);
    }

    void loadFault()
    {
        openLoaded();
        m_controller->onAktualisieren();
        // The details' faultString has to reach the status text, and the rules loaded before stay
        // in the table.
        m_manager->answerLast(
            Get, KVAnswer::failure(QStringLiteral("refused"), { { QStringLiteral("faultString"), "database busy" } }));
        QCOMPARE(rules()->rowCount(), twoNumbersRedirects().size());
        QVERIFY(status().contains(QStringLiteral("database busy")));
        QCOMPARE(m_manager->errorMessages.size(), 1);
        // The error's red reads on the window's colour, in a light and in a dark palette.
        for (const QPalette &palette : { QPalette(QColor(0xee, 0xee, 0xee)), DarkPalette::palette() }) {
            // The palette is set before the next failure, so the label's colour is checked for a
            // message shown under that palette.
            m_controller->window()->setPalette(palette);
            m_controller->onAktualisieren();
            m_manager->answerLast(Get,
                KVAnswer::failure(QStringLiteral("refused"), { { QStringLiteral("faultString"), "database busy" } }));
            const QColor text = m_controller->statusLabel()->palette().color(QPalette::WindowText);
            const QColor window = palette.color(QPalette::Window);
            // Lightness runs from 0 to 1. The light window, 0xee of 0xff, is at about 0.93, so the
            // text has to be darker than about 0.58. The second check keeps it red, since plain
            // black or white would pass the first.
            QVERIFY2(qAbs(text.lightnessF() - window.lightnessF()) > 0.35, qPrintable(text.name()));
            QVERIFY(text.red() > text.green());
        }
    }

    // A second opening while the user edits keeps the edits.
    void reopenWhileEditing()
    {
        openLoaded();
        ruleOf(B)->setIsEnabled(false);
        m_controller->showAndRefresh();
        // Still one read: an answer to a second one would overwrite the pending edit.
        QCOMPARE(m_manager->count(Get), 1);
        QVERIFY(rules()->hasChangedRules());
        // Refreshing on purpose asks first.
        QTest::mouseClick(m_controller->refreshButton(), Qt::LeftButton);
        QMessageBox *question = openDialog<QMessageBox>(m_controller->window(), QStringLiteral("RedirectSaveQuestion"));
        QVERIFY(question);
        QTest::mouseClick(buttonWithText(question, qtTrId("RedirectDontSave")), Qt::LeftButton);
        // Here "Don't save" leads on to the refresh that was asked for, and not to closing the
        // window.
        QCOMPARE(m_manager->count(Get), 2);
    }

    // Every text of the window has its German form.
    void germanTexts()
    {
        QTranslator german;
        QVERIFY(german.load(QStringLiteral(":/translations/orvanti_de.qm")));
        // Qt asks the translator installed last first, so German wins over the English texts that
        // main installed.
        QCoreApplication::installTranslator(&german);
        // The controller from init was built with English texts, so the test needs one of its own.
        KVRedirectWindowController controller(m_manager.get());
        // Removed as soon as the window is built, before any check can fail and leave German
        // installed for the tests after it. The texts were taken at construction and have to stay
        // German.
        QCoreApplication::removeTranslator(&german);
        QCOMPARE(controller.window()->windowTitle(), QStringLiteral("Umleitungen"));
        QCOMPARE(controller.refreshButton()->text(), QStringLiteral("&Aktualisieren"));
        QStringList texts;
        for (QAbstractButton *b : controller.window()->findChildren<QAbstractButton *>())
            texts << b->text();
        // An id without a translation comes back as the id itself, and ids such as RedirectSave
        // would show up in this filter.
        QCOMPARE(texts.filter(QStringLiteral("Redirect")), QStringList());
        // A set drops duplicates, so equal sizes mean that no two buttons have the same text.
        QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
    }
};

static int runRedirectwindowTests(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTranslator english;
    if (!english.load(QStringLiteral(":/translations/orvanti_en.qm")))
        qFatal("the English texts are missing");
    // Installed before the tests run, so windows and expected texts both come out in English.
    // Without it, comparisons with qtTrId would only compare one id with the other.
    QCoreApplication::installTranslator(&english);
    TestRedirectWindow test;
    return QTest::qExec(&test, argc, argv);
}
ORVANTI_TEST_ENTRY(test_redirectwindow, runRedirectwindowTests)

#include "tst_redirectwindow.moc"
