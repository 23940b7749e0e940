/*
 * Runs the quick-dial list below a text field, with a submenu for contacts that have several
 * numbers. setSuggestions stores the records, and beginForTextField shows them and starts watching
 * the application's events and focus. Mouse signals and the move methods change two row numbers,
 * which showSelection copies to the views. A choice ends in takeChoice, which emits choiceTaken
 * and then closes the list through cancelSuggestions, as a lost focus or a click elsewhere does.
 */
#include "KVMenuWindowController.h"

#include "KVHighlightingView.h"
#include "KVMenuView.h"
#include "KVMenuWindow.h"
#include "KVRoundedCornersView.h"
#include "KVSuggestionModel.h"
#include "KVSuggestionRecord.h"
#include "Settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

using namespace KVSuggestion;

const QString KVMenuWindowController::FrameKey = QStringLiteral("KVMenuWindow");

namespace {
constexpr int kSubmenuWidth = 180; // pixels
}

KVMenuWindowController::KVMenuWindowController(QObject *parent)
    : QObject(parent)
    , m_model(new KVSuggestionModel(this))
    , m_submenuModel(new KVSuggestionModel(this))
{
    // With no stored value toSize() gives an invalid size, and beginForTextField then works out a
    // default from the field.
    const QSize saved = Settings::client().value(FrameKey).toSize();
    if (saved.isValid() && !saved.isEmpty()) {
        m_savedSize = saved;
        m_loadedFromSavedFrame = true;
    }
}

KVMenuWindowController::~KVMenuWindowController()
{
    if (m_watching)
        qApp->removeEventFilter(this);
    delete m_window; // the submenu is its child
}

bool KVMenuWindowController::isVisible() const { return m_window && m_window->isVisible(); }

void KVMenuWindowController::createWindow(QWidget *parent)
{
    m_window = new KVMenuWindow(parent, false);
    m_window->setResizeEnabled(true);
    m_view = new KVMenuView;
    m_view->setModel(m_model);
    m_delegate = new KVHighlightingView(KVHighlightingView::Kind::Contact, m_view);
    m_view->setItemDelegate(m_delegate);
    m_window->contentView()->setRowsView(m_view);
    connect(m_view, &KVMenuView::rowEntered, this, &KVMenuWindowController::mainRowEntered);
    connect(m_view, &KVMenuView::rowsExited, this, [this] { userSetSelectedRow(-1); });
    connect(m_view, &KVMenuView::rowReleased, this, [this](int row) {
        // The row is selected before the choice is taken, so that the selected... methods describe
        // the released row when choiceTaken goes out.
        userSetSelectedRow(row);
        takeChoice();
    });
    connect(m_window, &KVMenuWindow::resized, this, [this](const QSize &size) {
        m_savedSize = size;
        m_loadedFromSavedFrame = true;
        // Only a finished drag by the user is written to the settings; sizes enlarged in
        // beginForTextField stay in memory.
        Settings::client().setValue(FrameKey, size);
    });
}

int KVMenuWindowController::rowHeight() const { return KVHighlightingView::ContactRowHeight; }

void KVMenuWindowController::beginForTextField(QLineEdit *field)
{
    if (!field)
        return;
    // A list window stays above its parent window, so a field in another window needs a new one.
    // Otherwise the old window is used again.
    if (!m_window || m_window->parentWidget() != field->window()) {
        delete m_window;
        createWindow(field->window());
    }
    m_parentTextField = field;

    const int chrome = int(KVRoundedCornersView::CornerRadius) + KVRoundedCornersView::FooterHeight;
    const QSize minimum(field->width(), VisibleRows * rowHeight() + 5 + KVRoundedCornersView::FooterHeight);
    // The size comes from the saved one or the default, but a list already on screen keeps its
    // present size. It then grows to the minimum if needed: a saved width of 200 under a field 250
    // wide becomes 250.
    QSize size = m_loadedFromSavedFrame ? m_savedSize : QSize(field->width(), VisibleRows * rowHeight() + chrome);
    if (m_window->isVisible())
        size = m_window->size();
    layoutMenu();
    m_loadedFromSavedFrame = true;
    m_savedSize = size.expandedTo(minimum);
    m_window->setMinimumSize(minimum);
    m_window->resize(m_savedSize);
    m_window->move(field->mapToGlobal(QPoint(0, field->height() + SpacingBelowField)));
    m_window->show();
    m_window->raise();

    // This may run again while the list is shown. Without the flag a second connection would make
    // each focus change arrive twice.
    if (!m_watching) {
        // Clicks anywhere in the application pass here first while the list is shown.
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &KVMenuWindowController::focusWindowChanged);
        m_watching = true;
    }
}

void KVMenuWindowController::setSuggestions(const KVSuggestionList &suggestions)
{
    m_suggestions = suggestions;
    if (isVisible()) {
        // The submenu belongs to a row of the old list. Hiding it also makes beginSubmenuForRow
        // fill it again, even if the new row has the same number.
        cancelSubmenu();
        layoutMenu();
    }
}

// Loads the stored suggestions into the model. The selection is dropped first because a row number
// means nothing in a new list; selectionChanged is not sent for this.
void KVMenuWindowController::layoutMenu()
{
    m_selectedRow = -1;
    m_model->setRecords(m_suggestions);
    showSelection();
    if (m_view)
        m_view->scrollToTop();
}

// Hides the list but keeps the window for the next use. It may be called when nothing is shown.
// The selection is gone afterwards, so whoever needs it must read it before.
void KVMenuWindowController::cancelSuggestions()
{
    cancelSubmenu();
    m_selectedRow = -1;
    showSelection();
    if (m_window)
        m_window->hide();
    if (m_watching) {
        qApp->removeEventFilter(this);
        disconnect(qApp, &QGuiApplication::focusWindowChanged, this, &KVMenuWindowController::focusWindowChanged);
        m_watching = false;
    }
}

QVariantMap KVMenuWindowController::selectedSuggestion() const
{
    return m_selectedRow >= 0 ? m_model->record(m_selectedRow) : QVariantMap();
}

QString KVMenuWindowController::selectedName() const
{
    return selectedSuggestion().value(kSuggestionLeanTitle).toString();
}

QString KVMenuWindowController::selectedNumber() const
{
    // A number picked in the submenu takes precedence over the main row's own number. With neither
    // selected the result is an empty string.
    if (m_selectedSubmenuRow >= 0)
        return m_submenuModel->record(m_selectedSubmenuRow).value(kSuggestionNumber).toString();
    return selectedSuggestion().value(kSuggestionNumber).toString();
}

// Row numbers are the source and the views' selection is only a copy, which the delegates draw as
// the highlight. Call it after changing either number.
void KVMenuWindowController::showSelection()
{
    if (m_view) {
        if (m_selectedRow >= 0)
            m_view->selectionModel()->select(m_model->index(m_selectedRow), QItemSelectionModel::ClearAndSelect);
        else
            m_view->selectionModel()->clearSelection();
    }
    if (m_submenuView) {
        if (m_selectedSubmenuRow >= 0)
            m_submenuView->selectionModel()->select(
                m_submenuModel->index(m_selectedSubmenuRow), QItemSelectionModel::ClearAndSelect);
        else
            m_submenuView->selectionModel()->clearSelection();
    }
}

void KVMenuWindowController::userSetSelectedRow(int row)
{
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    showSelection();
    // Clearing the selection sends no signal, nor does choosing the same row again.
    if (row >= 0)
        Q_EMIT selectionChanged();
}

void KVMenuWindowController::userSetSelectedSubmenuRow(int row)
{
    m_selectedSubmenuRow = row;
    showSelection();
}

void KVMenuWindowController::mainRowEntered(int row)
{
    // The row must be set first, since selectedSuggestion() reads it. Opening the submenu by mouse
    // leaves m_inSubmenu alone, so the arrow keys stay in the main list until moveRight.
    userSetSelectedRow(row);
    if (selectedSuggestion().contains(kSuggestionNumbers))
        beginSubmenuForRow(row);
    else
        cancelSubmenu();
}

// Goes down in the submenu if the keys are there, otherwise in the main list. There is no
// wrapping: with three rows the selection goes from none to 0, 1, 2 and stays at 2.
void KVMenuWindowController::moveDown()
{
    if (m_inSubmenu) {
        const int count = m_submenuModel->rowCount();
        if (m_selectedSubmenuRow < count - 1)
            userSetSelectedSubmenuRow(m_selectedSubmenuRow + 1);
        return;
    }
    const int count = m_model->rowCount();
    // The model is first filled when a window exists, so the empty case also covers m_view before
    // the list was ever shown.
    if (count == 0 || m_selectedRow == count - 1)
        return;
    cancelSubmenu();
    userSetSelectedRow(m_selectedRow < 0 ? 0 : m_selectedRow + 1);
    m_view->scrollTo(m_model->index(m_selectedRow));
}

// Mirrors moveDown: with nothing selected it starts at the last row, and it stops at row 0.
void KVMenuWindowController::moveUp()
{
    if (m_inSubmenu) {
        const int count = m_submenuModel->rowCount();
        if (m_selectedSubmenuRow < 0 && count > 0)
            userSetSelectedSubmenuRow(count - 1);
        else if (m_selectedSubmenuRow > 0)
            userSetSelectedSubmenuRow(m_selectedSubmenuRow - 1);
        return;
    }
    const int count = m_model->rowCount();
    if (count == 0 || m_selectedRow == 0)
        return;
    cancelSubmenu();
    userSetSelectedRow(m_selectedRow < 0 ? count - 1 : m_selectedRow - 1);
    m_view->scrollTo(m_model->index(m_selectedRow));
}

void KVMenuWindowController::moveRight()
{
    if (m_selectedRow < 0 || !selectedSuggestion().contains(kSuggestionNumbers))
        return;
    // From here on moveUp and moveDown act on the submenu. No number is selected by this alone;
    // the first key press down picks row 0, up the last one.
    m_inSubmenu = true;
    beginSubmenuForRow(m_selectedRow);
}

void KVMenuWindowController::moveLeft() { cancelSubmenu(); }

void KVMenuWindowController::insertNewline() { takeChoice(); }

void KVMenuWindowController::beginSubmenuForRow(int row)
{
    if (!m_window)
        return;
    if (!m_submenuWindow) {
        m_submenuWindow = new KVMenuWindow(m_window, true);
        m_submenuView = new KVMenuView;
        m_submenuView->setModel(m_submenuModel);
        m_submenuView->setItemDelegate(new KVHighlightingView(KVHighlightingView::Kind::Number, m_submenuView));
        m_submenuView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_submenuWindow->contentView()->setRowsView(m_submenuView);
        connect(m_submenuView, &KVMenuView::rowEntered, this, &KVMenuWindowController::userSetSelectedSubmenuRow);
        connect(m_submenuView, &KVMenuView::rowsExited, this, [this] { userSetSelectedSubmenuRow(-1); });
        connect(m_submenuView, &KVMenuView::rowReleased, this, [this](int row) {
            userSetSelectedSubmenuRow(row);
            takeChoice();
        });
    }
    // Refilled only for another row or after being hidden, so a repeated call for the open row
    // keeps the number selected there.
    if (m_submenuForRow != row || !m_submenuWindow->isVisible()) {
        QList<QVariantMap> entries;
        for (const QVariant &entry : m_model->record(row).value(kSuggestionNumbers).toList())
            entries.append(entry.toMap());
        m_selectedSubmenuRow = -1;
        m_submenuModel->setRecords(KVSuggestionList(entries));
        m_submenuForRow = row;
    }
    const int radius = int(KVRoundedCornersView::CornerRadius);
    // Three numbers need 3 * 22 = 66 pixels plus two corner radii.
    m_submenuWindow->resize(
        kSubmenuWidth, m_submenuModel->rowCount() * KVHighlightingView::NumberRowHeight + 2 * radius);
    const QRect rowRect = m_view->visualRect(m_model->index(row));
    // visualRect is in viewport coordinates, hence the mapping. The submenu starts just right of
    // the row and one radius above its top, which is half of the extra height.
    m_submenuWindow->move(m_view->viewport()->mapToGlobal(rowRect.topRight()) + QPoint(1, -radius));
    m_submenuWindow->show();
    m_submenuWindow->raise();
    showSelection();
}

void KVMenuWindowController::cancelSubmenu()
{
    m_selectedSubmenuRow = -1;
    m_inSubmenu = false;
    if (m_submenuWindow)
        m_submenuWindow->hide();
    showSelection();
}

void KVMenuWindowController::takeChoice()
{
    // The signal must come before cancelSuggestions, which clears both row numbers. It is sent
    // even with no row selected; the selected values are then empty.
    if (m_parentTextField)
        Q_EMIT choiceTaken();
    cancelSuggestions();
}

void KVMenuWindowController::focusWindowChanged(QWindow *window)
{
    if (!m_parentTextField || !isVisible())
        return;
    // The list window never takes focus, so any other focus window means the field's window
    // stopped being the active one.
    const QWidget *fieldWindow = m_parentTextField->window();
    // A null window means that no window of the application has the focus, which closes the list
    // too.
    if (!window || window != fieldWindow->windowHandle())
        cancelSuggestions();
}

bool KVMenuWindowController::isListWindow(const QWidget *window) const
{
    // Without the first test a null window would match a submenu that has not been created yet.
    return window && (window == m_window || window == m_submenuWindow);
}

bool KVMenuWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The application filter also sees objects that are not widgets, such as QWindow. Leaving them
    // out here is what makes the cast to QWidget below valid.
    if (!watched->isWidgetType() || !isVisible())
        return false;
    // The list is a window of its own: it follows the field's window and goes with it.
    if (m_parentTextField && watched == m_parentTextField->window()) {
        if (event->type() == QEvent::Move) {
            // The submenu is placed once, from its row's screen position, so it is closed rather
            // than moved along.
            cancelSubmenu();
            m_window->move(m_parentTextField->mapToGlobal(QPoint(0, m_parentTextField->height() + SpacingBelowField)));
        } else if (event->type() == QEvent::Hide) {
            cancelSuggestions();
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    const QWidget *window = widget->window();
    // Presses in the list or submenu go on to their own handlers, which deal with rows and
    // resizing.
    if (isListWindow(window))
        return false;
    // A press in another window closes the list but still reaches its target, unlike the one
    // swallowed at the end.
    if (!m_parentTextField || window != m_parentTextField->window()) {
        cancelSuggestions();
        return false;
    }
    // In the field's own window: a click into the field keeps the list; anything else there
    // closes it and does nothing more.
    const bool inField = widget == m_parentTextField || m_parentTextField->isAncestorOf(widget);
    if (inField || !m_parentTextField->hasFocus())
        return false;
    cancelSuggestions();
    return true;
}
