/*
 * Builds a window with a list beside a stack of pages and tells each page when it becomes or stops
 * being the visible one. The window is built by createPreferencesWindowAndDisplay(), which the
 * other ways of opening it call first. A new row in the list leads to selectPane(), and showing or
 * hiding the window leads to eventFilter(). Both end in updateKeyPane(), which compares the pane
 * that should be key with m_keyPane and sends the notices.
 */
#include "ZNTPreferencesController.h"

#include "AboutPreferences.h"
#include "AccountPreferences.h"
#include "AddressBookPreferences.h"
#include "EventPreferences.h"
#include "GeneralPreferences.h"
#include "KVWindowActivation.h"
#include "RefreshPreferences.h"
#include "ui_ZNTPreferencesWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

namespace {
constexpr int PaneListPadding = 16;
} // namespace

// The panes' resources (RefreshDefaults, About pages) live in the library below.
static void initResources() { Q_INIT_RESOURCE(preferences); }

ZNTPreferencesController::ZNTPreferencesController(QObject *parent)
    : QObject(parent)
{
    // Runs before any pane is made, as panes read their resources by path. Q_INIT_RESOURCE must
    // not be used inside a namespace, hence the global helper function.
    initResources();
}

ZNTPreferencesController::~ZNTPreferencesController()
{
    // Deleting the window can hide it, and that event must not reach a controller that is being
    // destroyed.
    if (m_window)
        m_window->removeEventFilter(this);
    // The pane still exists here, because m_window is deleted with the members after this body has
    // run.
    if (m_keyPane)
        m_keyPane->resignKeyPane();
}

ZNTPreferencesController *ZNTPreferencesController::sharedPreferences()
{
    // The QPointer becomes null when the controller is deleted, so a later call makes a new one
    // instead of using a dangling pointer.
    static QPointer<ZNTPreferencesController> shared;
    if (!shared) {
        shared = new ZNTPreferencesController;
        // Widgets must go before the application object does.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared, [] { delete shared; });
    }
    return shared;
}

void ZNTPreferencesController::createPreferencesWindowAndDisplay(bool display)
{
    if (!m_window) {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
        // Only a holder of pointers: the widgets belong to m_window, so ui may go out of scope.
        Ui::ZNTPreferencesWindow ui;
        ui.setupUi(m_window.get());
        //% "Preferences"
        m_window->setWindowTitle(qtTrId("PrefsWindowTitle"));
        m_paneList = ui.paneList;
        //% "Sections"
        m_paneList->setAccessibleName(qtTrId("PrefsPaneListName"));
        m_stack = ui.paneStack;
        // This order fixes the rows: list row, stack page and index in m_panes must agree, since
        // selectPane() uses the row as the index.
        m_panes = { new GeneralPreferences, new AccountPreferences, new EventPreferences, new RefreshPreferences,
            new AddressBookPreferences, new AboutPreferences };
        for (ZNTPreferencePane *pane : m_panes) {
            m_stack->addWidget(pane);
            m_paneList->addItem(new QListWidgetItem(pane->paneIcon(), pane->paneName()));
        }
        // As wide as the longest pane name in the language shown.
        m_paneList->setFixedWidth(m_paneList->sizeHintForColumn(0) + 2 * m_paneList->frameWidth() + PaneListPadding);
        connect(m_paneList, &QListWidget::currentRowChanged, this, &ZNTPreferencesController::selectPane);
        //% "Close"
        ui.buttonBox->button(QDialogButtonBox::Close)->setText(qtTrId("PrefsClose"));
        // The panes joined the window after the buttons; put back after them, the buttons come
        // after the shown pane's controls in the Tab chain.
        ui.windowLayout->removeWidget(ui.buttonBox);
        ui.buttonBox->setParent(nullptr);
        ui.buttonBox->setParent(m_window.get());
        ui.windowLayout->addWidget(ui.buttonBox);
        connect(ui.buttonBox, &QDialogButtonBox::rejected, m_window.get(), &QWidget::close);
        // A plain QWidget doesn't close on Escape as a QDialog does.
        auto *escape = new QShortcut(QKeySequence::Cancel, m_window.get());
        connect(escape, &QShortcut::activated, m_window.get(), &QWidget::close);
        m_window->installEventFilter(this);
        // Set after the connection, so that selectPane() runs and activates the first pane. The
        // window is still hidden, so no pane becomes key before the Show event.
        m_paneList->setCurrentRow(0);
        // The arrow keys choose the pane from the start.
        m_paneList->setFocus();
    }
    if (display)
        showPreferencesWindow();
}

void ZNTPreferencesController::showPreferencesWindow()
{
    // Must pass false; with true the two methods would call each other without end.
    createPreferencesWindowAndDisplay(false);
    KVWindowActivation::activate(m_window.get());
}

bool ZNTPreferencesController::loadPrefsPaneNamed(const QString &name, bool display)
{
    createPreferencesWindowAndDisplay(false);
    for (int row = 0; row < m_panes.size(); ++row) {
        if (m_panes.at(row)->paneName() == name) {
            // selectPane() follows through the list's signal. If the row is already current, no
            // signal comes and none is needed.
            m_paneList->setCurrentRow(row);
            if (display)
                showPreferencesWindow();
            return true;
        }
    }
    return false;
}

ZNTPreferencePane *ZNTPreferencesController::currentPane() const
{
    return m_stack ? qobject_cast<ZNTPreferencePane *>(m_stack->currentWidget()) : nullptr;
}

void ZNTPreferencesController::selectPane(int row)
{
    // The list reports row -1 when no entry is current.
    if (row < 0 || row >= m_panes.size())
        return;
    ZNTPreferencePane *pane = m_panes.at(row);
    // The first activation comes before the page is turned, so the pane can fill itself before it
    // is seen.
    if (!pane->m_activated) {
        pane->m_activated = true;
        pane->paneDidActivate();
    }
    m_stack->setCurrentWidget(pane);
    updateKeyPane();
}

void ZNTPreferencesController::updateKeyPane()
{
    ZNTPreferencePane *wanted = m_window && m_window->isVisible() ? currentPane() : nullptr;
    if (wanted == m_keyPane)
        return;
    // The old pane resigns before the new one takes over: going from row 0 to row 3, General
    // resigns first, then Refresh becomes key. The flag changes before each call, so isKeyPane()
    // is already right inside it.
    if (m_keyPane) {
        m_keyPane->m_key = false;
        m_keyPane->resignKeyPane();
    }
    m_keyPane = wanted;
    if (m_keyPane) {
        m_keyPane->m_key = true;
        m_keyPane->becomeKeyPane();
    }
}

bool ZNTPreferencesController::eventFilter(QObject *watched, QEvent *event)
{
    // Qt updates isVisible() before it sends these events, so updateKeyPane() sees the new state.
    if (watched == m_window.get() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateKeyPane();
    return QObject::eventFilter(watched, event);
}
