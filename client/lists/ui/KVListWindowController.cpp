/*
 * Builds and runs the window that puts the call, voicemail and fax lists and the statistics behind
 * one source list, search field and toolbar. Choosing a source row makes its page on first use,
 * brings it to the front, sets the filter and updates title, message and toolbar. Toolbar actions
 * pass through forward to m_current, the list view on screen, which is null on the statistics
 * page. Refreshes by timer go to the list controllers instead, whether or not their views exist. A
 * new controller's first refresh waits until a visible window has painted.
 */
#include "KVListWindowController.h"

#include "KVBadgeDelegate.h"
#include "KVCallViewController.h"
#include "KVFaxViewController.h"
#include "KVListController.h"
#include "KVListExport.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "KVScopeBar.h"
#include "KVSourceListModel.h"
#include "KVStatisticsView.h"
#include "KVVoiceMailViewController.h"
#include "KVWindowActivation.h"
#include "SOASLLogger.h"
#include "Settings.h"
#include "ui_KVListWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>

#include <utility>

// The macro declares a global function and so cannot be expanded inside a namespace. When the
// resources are linked in from a static library, paths under :/listsui open only after this call.
static void initListsUiResources() { Q_INIT_RESOURCE(listsui); }

void KVListWindowController::initResources() { initListsUiResources(); }

namespace {
// The page after the three lists. Their pages are numbered by KVListKind: viewController inserts a
// view at int(kind), while sourceListSelectionChanged selects 1 for voicemail and 2 for fax, so
// these numbers must stay in step.
constexpr int StatisticsTab = 3;
constexpr int SidebarWidth = 200;
// A quick export finishes before its progress would show.
constexpr int ExportProgressDelayMs = 300;

// The window's images, kept for the run: an icon drawn from SVG is rendered once, not per window.
QIcon listIcon(const QString &name)
{
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(QStringLiteral(":/listsui/%1.svg").arg(name)));
    return *it;
}

QIcon standardIcon(QStyle *style, QStyle::StandardPixmap which)
{
    static QHash<int, QIcon> icons;
    auto it = icons.find(int(which));
    if (it == icons.end())
        it = icons.insert(int(which), style->standardIcon(which));
    return *it;
}

// One row of the source list. The prefix of the identifier decides the page and the list
// controller, filterIndex the sub-list within it. A null identifier ends a list that has fewer
// rows than the table allows.
struct SourceRow {
    const char *identifier;
    const char *titleKey;
    const char *icon; // nullptr: a sub-list
    int filterIndex;
};
} // namespace

KVListWindowController::KVListWindowController(KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_addressManager(addressManager)
    , m_ui(std::make_unique<Ui::KVListWindow>())
{
    // Comes before the widgets are built, because the toolbar and the source list load their icons
    // from these resources.
    initResources();
    m_window = new QMainWindow;
    m_ui->setupUi(m_window);
    m_window->setObjectName(QStringLiteral("KVListWindow"));
    m_window->setWindowTitle(qtTrId("RootItem"));
    // Lets eventFilter see the first paint and the closing of the window without a QMainWindow
    // subclass.
    m_window->installEventFilter(this);

    // The scope bar above the lists: the list shown and the search field.
    auto *scope = new KVScopeBar(m_ui->listArea);
    auto *scopeLayout = new QHBoxLayout(scope);
    scopeLayout->setContentsMargins(8, 4, 8, 4);
    m_scopeTitle = new QLabel(scope);
    m_scopeTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_scopeTitle->font();
    bold.setBold(true);
    m_scopeTitle->setFont(bold);
    m_search = new QLineEdit(scope);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(qtTrId("ListSearch"));
    m_search->setAccessibleName(qtTrId("ListSearchName"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    scopeLayout->addWidget(m_scopeTitle, 1);
    scopeLayout->addWidget(m_search);
    m_ui->listLayout->insertWidget(0, scope);

    // One page per list and the statistics; all but the call list are made when first chosen.
    for (int tab = 0; tab <= StatisticsTab; ++tab)
        m_ui->tabView->addWidget(new QWidget(m_ui->tabView));
    // Made at once rather than on demand: it is the first page shown, and restoreLayout uses it
    // without a null check.
    m_call = new KVCallViewController(store, addressManager, this);
    adoptView(m_call, 0);
    m_current = m_call;
    m_ui->tabView->setCurrentIndex(0);

    // Every list is searched with the same words (a view made later starts with them).
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
            // Views not made yet are skipped, so typing does not create them; viewController hands
            // them the words later.
            if (KVViewController *c = existingViewController(kind))
                c->onSearch(text);
        }
    });

    buildToolbar();
    buildExport();
    buildSourceList();
    m_ui->splitView->setStretchFactor(0, 0);
    m_ui->splitView->setStretchFactor(1, 1);
    // Gives the sidebar 200 pixels and the lists the rest, 760 in a window 960 wide. A stored
    // split replaces this in restoreLayout, which therefore has to come afterwards.
    m_ui->splitView->setSizes({ SidebarWidth, m_window->width() - SidebarWidth });
    restoreLayout();
    // Runs sourceListSelectionChanged, which fills the title, the filter and the button states, so
    // everything it touches has to be built by now.
    selectSourceListItem(QStringLiteral("CallsList"));

    connect(&m_refreshTimer, &QTimer::timeout, this, &KVListWindowController::fireRefresh);
    initRefreshTimer();
    connect(Settings::client().changes(), &SettingsChanges::valueChanged, this,
        [this](const QString &key, const QVariant &) { settingChanged(key); });
    validateToolbar();
}

KVListWindowController::~KVListWindowController()
{
    stopRefreshTimer();
    // Reads the window's geometry and the columns of the views, so it must run before any of them
    // is deleted.
    saveLayout();
    // The views first: their tables live in the window's widgets.
    delete m_call;
    delete m_voiceMail;
    delete m_fax;
    // Deleting the window can still send events through eventFilter, which must not find a view
    // that is already gone.
    m_current = nullptr;
    delete m_window;
}

// Replaces the empty page at this index with the controller's widget and connects its signals. The
// other pages keep their numbers: for tab 1 the view goes in at 1, the placeholder slides to 2 and
// is then taken out.
void KVListWindowController::adoptView(KVViewController *controller, int tab)
{
    QWidget *placeholder = m_ui->tabView->widget(tab);
    m_ui->tabView->insertWidget(tab, controller->view());
    m_ui->tabView->removeWidget(placeholder);
    delete placeholder;
    // A table made later comes after the search field, not at the end of the window's Tab chain.
    QWidget::setTabOrder(m_search, controller->tableView());
    connect(controller, &KVViewController::validationChanged, this, [this, controller] {
        // The buttons describe the view on screen; a hidden view's state is looked up when it is
        // chosen.
        if (controller == m_current)
            validateToolbar();
    });
    connect(controller, &KVViewController::messageChanged, this, [this, controller](const QString &message) {
        // A message from a hidden view is dropped here, and sourceListSelectionChanged reads it
        // through message() once that view is chosen.
        if (controller != m_current)
            return;
        m_ui->messageLabel->setText(message);
        m_ui->messageLabel->setVisible(!message.isEmpty());
    });
}

// Returns null for a list that has not been opened yet. Callers that merely update or save views
// use this one, so that they do not create views as a side effect.
KVViewController *KVListWindowController::existingViewController(KVListKind kind) const
{
    switch (kind) {
    case KVListKind::Call:
        return m_call;
    case KVListKind::Voicemail:
        return m_voiceMail;
    case KVListKind::Fax:
        return m_fax;
    }
    return nullptr;
}

// Returns the view of a list, making it on first use. A new view has missed what happened so far,
// so it is given the list controller, the stored columns and the current search words before it is
// returned.
KVViewController *KVListWindowController::viewController(KVListKind kind)
{
    if (KVViewController *c = existingViewController(kind))
        return c;
    KVViewController *made = nullptr;
    // The call view exists since the constructor and was returned above, which leaves fax as the
    // other case.
    if (kind == KVListKind::Voicemail)
        made = m_voiceMail = new KVVoiceMailViewController(m_store, m_addressManager, this);
    else
        made = m_fax = new KVFaxViewController(m_store, m_addressManager, this);
    adoptView(made, int(kind));
    // setListControllers may have run before this view existed; the controller it kept is passed
    // on now.
    made->setListController(m_listControllers[int(kind)]);
    made->restoreColumnState(
        Settings::client().value(QLatin1String(ColumnsKey) + QString::number(int(kind))).toByteArray());
    if (!m_search->text().isEmpty())
        made->onSearch(m_search->text());
    return made;
}

KVVoiceMailViewController *KVListWindowController::voiceMailViewController()
{
    // Called for its effect: it fills m_voiceMail, which has the concrete type the caller wants.
    viewController(KVListKind::Voicemail);
    return m_voiceMail;
}

KVFaxViewController *KVListWindowController::faxViewController()
{
    // Fills m_fax if the fax list has not been opened yet.
    viewController(KVListKind::Fax);
    return m_fax;
}

// Replaces the controllers of all three lists. A kind absent from the argument loses its
// controller, and if a kind occurs twice the later one counts. New controllers are queued for a
// first refresh.
void KVListWindowController::setListControllers(const QList<KVListController *> &controllers)
{
    for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
        KVListController *found = nullptr;
        for (KVListController *c : controllers) {
            if (c && c->kind() == kind)
                found = c;
        }
        KVListController *previous = m_listControllers[int(kind)];
        // Passing the same controller again neither connects it twice nor refreshes it again.
        if (previous == found)
            continue;
        // Without this, a replaced controller would go on triggering badge updates in this window.
        if (previous)
            previous->disconnect(this);
        m_listControllers[int(kind)] = found;
        if (KVViewController *view = existingViewController(kind))
            view->setListController(found);
        if (found) {
            connect(found, &KVListController::unreadCountsChanged, this, &KVListWindowController::updateBadges);
            m_controllersToRefresh << found;
        }
    }
    // A new controller fills its list right away, but not before the stored entries are on
    // screen: asking the server writes to the store, which the first frame need not wait for.
    if (!m_controllersToRefresh.isEmpty())
        QTimer::singleShot(0, this, &KVListWindowController::refreshNewControllers);
    // Needed even when no controller was added, since the counts of a dropped one have to
    // disappear.
    updateBadges();
    validateToolbar();
}

QTreeView *KVListWindowController::sourceList() const { return m_ui->sourceList; }

QLabel *KVListWindowController::messageLabel() const { return m_ui->messageLabel; }

int KVListWindowController::currentTab() const { return m_ui->tabView->currentIndex(); }

// Refreshes the controllers queued by setListControllers. It is scheduled from there and again
// after the first paint; whichever call comes second finds the queue empty and does nothing.
void KVListWindowController::refreshNewControllers()
{
    // A hidden window has no frame to wait for, so its controllers are refreshed straight away.
    if (m_window->isVisible() && !m_framePainted)
        return; // the first frame calls again
    // Empties the queue before the loop. Should a refresh lead back to setListControllers, the
    // additions go into the new queue and not into the list being walked.
    const auto controllers = std::exchange(m_controllersToRefresh, {});
    for (const QPointer<KVListController> &c : controllers) {
        if (c && c == m_listControllers[int(c->kind())]) // not replaced in the meantime
            c->onRefresh();
    }
}

void KVListWindowController::showWindow()
{
    // Restoring just a minimised window leaves a maximised one maximised.
    if (m_window->isMinimized())
        m_window->showNormal();
    KVWindowActivation::activate(m_window);
}

void KVListWindowController::buildSourceList()
{
    m_sourceModel = new KVSourceListModel(this);
    // The first entry of a line becomes the top row and the rest its children. Identifiers in a
    // line share a prefix, "CallsList", "VoiceMail" or "Fax", by which selection and badges find
    // their list; a new row has to keep to it.
    static const SourceRow lists[3][5] = {
        { { "CallsList", "AllCalls", "rufliste", 0 }, { "CallsListIncoming", "IncomingCalls", nullptr, 1 },
            { "CallsListOutgoing", "OutgoingCalls", nullptr, 2 }, { "CallsListMissed", "MissedCalls", nullptr, 3 },
            { nullptr, nullptr, nullptr, 0 } },
        { { "VoiceMailList", "AllVoiceMail", "voicemailliste", 0 }, { "VoiceMailNewList", "NewVoice", nullptr, 1 },
            { "VoiceMailOldList", "OldVoice", nullptr, 2 }, { "VoiceMailPrivateList", "PrivateVoice", nullptr, 3 },
            { nullptr, nullptr, nullptr, 0 } },
        { { "FaxList", "AllFax", "faxlist", 0 }, { "FaxNewList", "NewFax", nullptr, 1 },
            { "FaxOldList", "OldFax", nullptr, 2 }, { "FaxPrivateList", "PrivateFax", nullptr, 3 },
            { "FaxSentList", "SentFax", nullptr, 4 } },
    };
    m_sourceModel->appendItem(SourceListItem::itemWithTitle(qtTrId("RootItem"), QStringLiteral("root")));
    for (const auto &list : lists) {
        const SourceRow &top = list[0];
        auto item = SourceListItem::itemWithTitle(
            qtTrId(top.titleKey), QLatin1String(top.identifier), listIcon(QLatin1String(top.icon)));
        // The null identifier stops the call list after index 3, whereas the fax list runs on to
        // index 4 for sent faxes.
        for (int i = 1; i < 5 && list[i].identifier; ++i) {
            auto child = SourceListItem::itemWithTitle(qtTrId(list[i].titleKey), QLatin1String(list[i].identifier));
            child->setFilterIndex(list[i].filterIndex);
            item->appendChild(std::move(child));
        }
        m_sourceModel->appendItem(std::move(item));
    }
    m_sourceModel->appendItem(SourceListItem::itemWithTitle(
        qtTrId("Statistics"), QLatin1String(StatisticsIdentifier), listIcon(QStringLiteral("statistics"))));

    QTreeView *tree = m_ui->sourceList;
    tree->setAccessibleName(qtTrId("ListSourceListName"));
    tree->setModel(m_sourceModel);
    tree->setItemDelegate(new KVBadgeDelegate(tree));
    tree->setContextMenuPolicy(Qt::NoContextMenu);
    tree->setIconSize(QSize(20, 20));
    tree->setUniformRowHeights(true); // a badge changing needs no new layout of the rows
    tree->expandAll();
    // setModel gives the tree a new selection model, so this connection has to come after it.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &KVListWindowController::sourceListSelectionChanged);
    updateBadges();
}

// Selects a row from code with the same effect as a click, because the change runs
// sourceListSelectionChanged. An unknown identifier returns false and leaves the selection alone.
bool KVListWindowController::selectSourceListItem(const QString &identifier)
{
    const QModelIndex index = m_sourceModel->indexForIdentifier(identifier);
    if (!index.isValid())
        return false;
    m_ui->sourceList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_ui->sourceList->setCurrentIndex(index);
    return true;
}

bool KVListWindowController::showSourceListItem(const QString &identifier)
{
    if (!selectSourceListItem(identifier))
        return false;
    // The statistics page has no current list view, so the focus stays where it was.
    if (m_current)
        m_current->tableView()->setFocus();
    return true;
}

void KVListWindowController::sourceListSelectionChanged()
{
    const QModelIndexList rows = m_ui->sourceList->selectionModel()->selectedRows();
    // An empty selection keeps the page that is showing.
    if (rows.size() != 1)
        return;
    const SourceListItem *item = m_sourceModel->itemForIndex(rows.first());
    const QString id = item->identifier();
    int tab = -1;
    KVViewController *chosen = nullptr;
    // Sub-lists share the page of their list: "CallsListMissed" and "CallsList" both lead to page
    // 0 and differ by the filter index applied below.
    if (id.startsWith(QLatin1String("CallsList"))) {
        tab = 0;
        chosen = m_call;
    } else if (id.startsWith(QLatin1String("VoiceMail"))) {
        tab = 1;
        chosen = viewController(KVListKind::Voicemail);
    } else if (id.startsWith(QLatin1String("Fax"))) {
        tab = 2;
        chosen = viewController(KVListKind::Fax);
    } else if (id == QLatin1String(StatisticsIdentifier)) {
        tab = StatisticsTab;
        // The statistics view is made on the first visit and kept, taking the place of its empty
        // page as in adoptView.
        if (!m_statistics) {
            QWidget *placeholder = m_ui->tabView->widget(StatisticsTab);
            m_statistics = new KVStatisticsView(m_store, m_ui->tabView);
            m_ui->tabView->insertWidget(StatisticsTab, m_statistics);
            QWidget::setTabOrder(m_search, m_statistics);
            m_ui->tabView->removeWidget(placeholder);
            delete placeholder;
        }
    } else {
        return; // the group row changes nothing
    }
    // Also closes the preview when moving between two sub-lists of one list, where the view stays
    // but its rows change.
    if (m_current)
        m_current->closePreview();
    // Set before the filter is applied, so that signals the view sends while filtering pass the
    // comparison with m_current in adoptView.
    m_current = chosen;
    m_ui->tabView->setCurrentIndex(tab);
    m_scopeTitle->setText(item->title());
    if (chosen)
        chosen->tableView()->setAccessibleName(item->title()); // the table is named after the list it shows
    // The statistics have nothing to search; the words stay in the field for the lists.
    m_search->setEnabled(chosen != nullptr);
    if (chosen) {
        chosen->filterContentWithID(item->filterIndex());
        m_ui->messageLabel->setText(chosen->message());
        m_ui->messageLabel->setVisible(!chosen->message().isEmpty());
    } else {
        m_ui->messageLabel->hide();
    }
    validateToolbar();
}

// Sets the unread badges from the list controllers' counters. It runs whenever a controller
// reports new counts and after controllers are exchanged.
void KVListWindowController::updateBadges()
{
    // There is nothing to label until buildSourceList has made the model.
    if (!m_sourceModel)
        return;
    bool changed = false;
    for (SourceListItem *item : m_sourceModel->allItems()) {
        const QString id = item->identifier();
        // Stays null for the root and statistics rows, and for lists whose controller is not set.
        KVListController *list = nullptr;
        if (id.startsWith(QLatin1String("CallsList")))
            list = m_listControllers[int(KVListKind::Call)];
        else if (id.startsWith(QLatin1String("VoiceMail")))
            list = m_listControllers[int(KVListKind::Voicemail)];
        else if (id.startsWith(QLatin1String("Fax")))
            list = m_listControllers[int(KVListKind::Fax)];
        const uint count = KVViewController::counter(list, item->filterIndex());
        // A count of zero removes the badge instead of showing a 0.
        const int badge = count ? int(count) : SourceListItem::NoBadge;
        changed = changed || badge != item->badgeValue();
        item->setBadgeValue(badge);
    }
    // One notification covers all rows, and none is sent when every badge kept its value.
    if (changed)
        m_sourceModel->badgesChanged();
}

void KVListWindowController::buildToolbar()
{
    QToolBar *bar = m_ui->toolbar;
    QStyle *style = m_window->style();
    struct Item {
        KVViewController::Action action;
        const char *key;
        QIcon icon;
    };
    // The order here is the order in the toolbar. The key serves both as translation id and as
    // object name.
    const Item items[] = {
        { KVViewController::Refresh, "Refresh", standardIcon(style, QStyle::SP_BrowserReload) },
        { KVViewController::FetchMore, "LoadMore", standardIcon(style, QStyle::SP_ArrowDown) },
        { KVViewController::DeleteSelection, "Delete", standardIcon(style, QStyle::SP_TrashIcon) },
        { KVViewController::Show, "Show", standardIcon(style, QStyle::SP_FileDialogContentsView) },
        { KVViewController::Save, "Save", standardIcon(style, QStyle::SP_DialogSaveButton) },
        { KVViewController::Dial, "CallBack", listIcon(QStringLiteral("rufliste")) },
    };
    for (const Item &item : items) {
        QAction *action = bar->addAction(item.icon, qtTrId(item.key));
        action->setObjectName(QLatin1String(item.key));
        m_actions.insert(item.action, action);
        // A tool bar's buttons take no focus by default; keyboard users need them in the Tab chain.
        bar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
        // Copied for the lambda, because the array is gone by the time the button is pressed.
        const KVViewController::Action which = item.action;
        connect(action, &QAction::triggered, this, [this, which] { forward(which); });
    }
    m_actions.value(KVViewController::DeleteSelection)->setShortcut(QKeySequence::Delete);
    // Limits the Delete key to the toolbar and the list pages, where the action is added. In the
    // search field, which sits in the scope bar, the key still edits the text.
    m_actions.value(KVViewController::DeleteSelection)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ui->tabView->addAction(m_actions.value(KVViewController::DeleteSelection));
    m_actions.value(KVViewController::Refresh)->setShortcut(QKeySequence::Refresh);

    // Address book: open the person, or add the caller when the entry has none.
    auto *open = new QAction(qtTrId("OpenAddressBook"), this);
    auto *add = new QAction(qtTrId("AddToAddressBook"), this);
    // These two have no toolbar button of their own, but being in m_actions lets validateToolbar
    // enable and disable them like the others.
    m_actions.insert(KVViewController::OpenAddressBook, open);
    m_actions.insert(KVViewController::AddToAddressBook, add);
    connect(open, &QAction::triggered, this, [this] { forward(KVViewController::OpenAddressBook); });
    connect(add, &QAction::triggered, this, [this] { forward(KVViewController::AddToAddressBook); });
    m_addressButton = new QToolButton(bar);
    m_addressButton->setObjectName(QStringLiteral("AddressBook"));
    m_addressButton->setText(qtTrId("AddressBook"));
    m_addressButton->setIcon(listIcon(QStringLiteral("NSUser")));
    m_addressButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_addressButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(m_addressButton);
    menu->addAction(open);
    menu->addAction(add);
    m_addressButton->setMenu(menu);
    // A click on the button itself runs whichever entry is enabled, opening before adding; the
    // arrow beside it shows both.
    connect(m_addressButton, &QToolButton::clicked, this, [this] {
        if (m_actions.value(KVViewController::OpenAddressBook)->isEnabled())
            forward(KVViewController::OpenAddressBook);
        else if (m_actions.value(KVViewController::AddToAddressBook)->isEnabled())
            forward(KVViewController::AddToAddressBook);
    });
    bar->addWidget(m_addressButton);
}

// Makes the two export actions and offers them in the File menu and on a toolbar button. Both
// places share the same QAction objects, so validateToolbar has to enable or disable them just
// once.
void KVListWindowController::buildExport()
{
    //% "Export List…"
    m_exportList = new QAction(qtTrId("ExportList"), this);
    m_exportList->setObjectName(QStringLiteral("ExportList"));
    m_exportList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_exportList, &QAction::triggered, this, &KVListWindowController::exportList);
    //% "Save Charts as PNG…"
    m_exportCharts = new QAction(qtTrId("ExportCharts"), this);
    m_exportCharts->setObjectName(QStringLiteral("ExportCharts"));
    connect(m_exportCharts, &QAction::triggered, this, &KVListWindowController::exportCharts);

    //% "&File"
    QMenu *file = m_window->menuBar()->addMenu(qtTrId("ListMenuFile"));
    file->setObjectName(QStringLiteral("FileMenu"));
    file->addAction(m_exportList);
    file->addAction(m_exportCharts);
    file->addSeparator();
    //% "Close Window"
    QAction *close = file->addAction(qtTrId("ListCloseWindow"), m_window.data(), &QWidget::close);
    close->setShortcut(QKeySequence::Close);

    auto *button = new QToolButton(m_ui->toolbar);
    button->setObjectName(QStringLiteral("Export"));
    //% "Export"
    button->setText(qtTrId("Export"));
    button->setAccessibleName(qtTrId("Export"));
    button->setIcon(standardIcon(m_window->style(), QStyle::SP_DialogSaveButton));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The button has no action of its own, so a click opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("ExportMenu"));
    menu->addAction(m_exportList);
    menu->addAction(m_exportCharts);
    button->setMenu(menu);
    m_ui->toolbar->addWidget(button);
}

QString KVListWindowController::exportFolder(int standardLocation) const
{
    // The folder used last may have been removed or unmounted since, hence the check on disk.
    if (!m_lastExportFolder.isEmpty() && QDir(m_lastExportFolder).exists())
        return m_lastExportFolder;
    // The desktop's documents or pictures folder where it exists, else the home folder (never
    // the program's working folder, where the dialog would start otherwise).
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::StandardLocation(standardLocation));
    // The empty path needs its own test: QDir reads it as the working folder, which exists and
    // would be accepted.
    return !standard.isEmpty() && QDir(standard).exists() ? standard : QDir::homePath();
}

QString KVListWindowController::chooseExportPath(const QString &proposed, const QString &filter)
{
    // A provider that has been set replaces the dialog; it receives the proposed path but not the
    // filter.
    if (m_exportPathProvider)
        return m_exportPathProvider(proposed);
    //% "Export"
    return QFileDialog::getSaveFileName(m_window, qtTrId("Export"), proposed, filter);
}

// Asks for a path and starts exporting the list on screen. True means that the export has started;
// its outcome arrives later in exportFinished.
bool KVListWindowController::exportList()
{
    // Taken before the file dialog opens, so the export belongs to the list the user asked from.
    KVViewController *view = m_current;
    if (!view || (m_export && m_export->isRunning()))
        return false;
    const QString folder = exportFolder(QStandardPaths::DocumentsLocation);
    const QString name = m_scopeTitle->text().isEmpty() ? qtTrId("RootItem") : m_scopeTitle->text();
    const QString proposed = QDir(folder).filePath(
        name + QLatin1Char(' ') + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".csv"));
    //% "CSV files (*.csv)"
    QString path = chooseExportPath(proposed, qtTrId("ExportCsvFilter"));
    if (path.isEmpty())
        return false;
    // "calls" becomes "calls.csv", while "calls.txt" keeps the ending the user typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    m_lastExportFolder = QFileInfo(path).absolutePath();
    // The export object is reused. Connecting once, when it is made, keeps a later run from
    // reporting its progress and its end twice.
    if (!m_export) {
        m_export = new KVListExport(this);
        connect(m_export, &KVListExport::progress, this, [this](qint64 written, qint64 total) {
            if (m_exportProgress) {
                // For an empty list the range becomes 0 to 1, because a range of 0 to 0 would show
                // an endless busy bar.
                m_exportProgress->setMaximum(int(qMax<qint64>(total, 1)));
                // Capped at the total, so the value stays within the range even if more is
                // reported as written.
                m_exportProgress->setValue(int(qMin(written, total)));
            }
        });
        connect(m_export, &KVListExport::finished, this, &KVListWindowController::exportFinished);
    }
    if (!m_export->start(view->model(), m_store, path))
        return false;
    //% "Exporting %1 entries…"
    auto *progress = new QProgressDialog(qtTrId("ExportProgress").arg(m_export->total()),
        //% "Cancel"
        qtTrId("ExportCancel"), 0, int(qMax<qint64>(m_export->total(), 1)), m_window);
    progress->setObjectName(QStringLiteral("ExportProgress"));
    progress->setAccessibleName(qtTrId("Export"));
    progress->setWindowTitle(qtTrId("Export"));
    // Not modal: the export writes a snapshot, so the window stays usable meanwhile.
    progress->setWindowModality(Qt::NonModal);
    // Reaching the maximum would otherwise close the dialog by itself; exportFinished decides when
    // it goes.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(ExportProgressDelayMs);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, m_export, &KVListExport::cancel);
    m_exportProgress = progress;
    validateToolbar(); // one export at a time
    return true;
}

// Closes the progress dialog and reports an error, if there is one. The toolbar is validated
// first, which makes the export available again.
void KVListWindowController::exportFinished(bool ok, const QString &error)
{
    validateToolbar();
    if (m_exportProgress) {
        m_exportProgress->hide();
        // Deferred, because this may run while the dialog is still handling its own Cancel click.
        m_exportProgress->deleteLater();
    }
    // An export that ends without success and without an error text closes quietly.
    if (!ok && !error.isEmpty()) {
        //% "The list could not be exported to %1: %2"
        auto *box = new QMessageBox(QMessageBox::Warning, qtTrId("Export"),
            qtTrId("ExportFailed").arg(QDir::toNativeSeparators(m_export->path()), error), QMessageBox::Ok, m_window);
        box->setObjectName(QStringLiteral("ExportFailed"));
        // The box is opened without blocking and nobody keeps a pointer to it, so it deletes
        // itself on closing.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

bool KVListWindowController::exportCharts()
{
    // The statistics view exists only after its page was first chosen, so both conditions are
    // tested.
    if (!m_statistics || currentTab() != StatisticsTab)
        return false;
    const QString folder = exportFolder(QStandardPaths::PicturesLocation);
    const QString proposed = QDir(folder).filePath(
        qtTrId("Statistics") + QLatin1Char(' ') + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".png"));
    //% "PNG images (*.png)"
    QString path = chooseExportPath(proposed, qtTrId("ExportPngFilter"));
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    m_lastExportFolder = QFileInfo(path).absolutePath();
    // The result is known on return, unlike that of the list export, so a failure is reported
    // right here.
    if (m_statistics->saveCharts(path))
        return true;
    auto *box = new QMessageBox(QMessageBox::Warning, qtTrId("Export"),
        qtTrId("ExportFailed").arg(QDir::toNativeSeparators(path), qtTrId("ExportNotWritten")), QMessageBox::Ok,
        m_window);
    box->setObjectName(QStringLiteral("ExportFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

// Null for an action that has neither a button nor a menu entry in this window.
QAction *KVListWindowController::toolbarAction(KVViewController::Action action) const
{
    return m_actions.value(action);
}

// Works out afresh which actions can be used. An action needs a current view that answers it and
// then accepts it through validateAction; on the statistics page m_current is null, which turns
// all of m_actions off.
void KVListWindowController::validateToolbar()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        const auto action = KVViewController::Action(it.key());
        bool enabled = m_current && m_current->answers(action);
        if (enabled && action == KVViewController::Dial && m_current == m_call)
            enabled = m_call->model()->rowCount() > 0; // the button dials the first row without a selection
        else if (enabled)
            enabled = m_current->validateAction(action);
        it.value()->setEnabled(enabled);
    }
    // A view's signal can lead here while the constructor is still running, before buildExport has
    // made these actions.
    if (m_exportList) {
        m_exportList->setEnabled(m_current && !(m_export && m_export->isRunning()));
        m_exportCharts->setEnabled(m_statistics && currentTab() == StatisticsTab);
    }
    // The button is a way into two actions and stays usable as long as one of them is.
    if (m_addressButton)
        m_addressButton->setEnabled(m_actions.value(KVViewController::OpenAddressBook)->isEnabled()
            || m_actions.value(KVViewController::AddToAddressBook)->isEnabled());
}

// Hands a toolbar or menu action to the view on screen, then updates the buttons. Actions the view
// does not answer are dropped.
void KVListWindowController::forward(KVViewController::Action action)
{
    KVViewController *c = m_current;
    if (action == KVViewController::Show)
        SOASLLogger::shared()->debug(
            "%s %s %@", Q_FUNC_INFO, c && c->answers(action) ? "Ja" : "Nee", c ? c->metaObject()->className() : "");
    if (!c || !c->answers(action))
        return;
    // Clears the clicked row, so that a toolbar action is not applied to a row clicked earlier.
    c->setClickedRow(-1);
    switch (action) {
    case KVViewController::Dial:
        c->onDial(true);
        break;
    case KVViewController::Show:
        c->onShow();
        break;
    case KVViewController::Delete:
        c->onDelete();
        break;
    case KVViewController::DeleteSelection:
        c->onDeleteSelection();
        break;
    case KVViewController::Save:
        c->onSave();
        break;
    case KVViewController::Move:
        c->onMove();
        break;
    case KVViewController::Refresh:
        c->onRefresh();
        break;
    case KVViewController::FetchMore:
        c->onFetchMore();
        break;
    case KVViewController::OpenAddressBook:
        c->onOpenAddressBook();
        break;
    case KVViewController::AddToAddressBook:
        c->onAddToAddressBook(QString());
        break;
    case KVViewController::Search:
        c->onSearch(m_search->text());
        break;
    case KVViewController::ToggleColumnVisibility:
        break;
    }
    // The action may have changed the rows or the selection, on which the buttons depend.
    validateToolbar();
}

// Starts the automatic refresh with the interval from the settings, ending any earlier one. It is
// called again when that setting changes.
void KVListWindowController::initRefreshTimer()
{
    stopRefreshTimer();
    // A missing or non-numeric setting reads as 0, which leaves the timer off.
    const double minutes = Settings::client().value(QStringLiteral("RefreshInterval")).toDouble();
    // Fractions count: 0.5 minutes gives 30000 ms. The upper limit of an int lies near 35791
    // minutes. The test below is written as a negation so that NaN, which fails every comparison,
    // is turned away as well.
    const double ms = minutes * SecondsPerMinute * 1000.0;
    // No period (or nonsense): no automatic refresh, rather than a timer that never rests.
    if (!(ms >= 1.0) || ms > double(std::numeric_limits<int>::max()))
        return;
    m_refreshTimer.start(int(ms));
}

void KVListWindowController::stopRefreshTimer() { m_refreshTimer.stop(); }

// Asks the controllers and not the views, so lists that have not been opened yet are refreshed too
// and their badges stay current.
void KVListWindowController::fireRefresh()
{
    for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
        if (KVListController *c = m_listControllers[int(kind)])
            c->onRefresh();
    }
}

void KVListWindowController::settingChanged(const QString &key)
{
    if (key == QLatin1String("RefreshInterval")) {
        // Refreshes now and restarts the timer afterwards, so the next automatic refresh comes one
        // full new period later.
        fireRefresh();
        initRefreshTimer();
    } else if (key == QLatin1String("RequestLimit")) {
        // The limit concerns what is fetched, not how often, so the timer keeps running as it was.
        fireRefresh();
    }
}

bool KVListWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_framePainted) {
        // Set at the first paint and not reset, so later paints cost just this comparison.
        m_framePainted = true;
        // Queued and not called directly, so the paint event is finished before the controllers
        // start working.
        QTimer::singleShot(0, this, &KVListWindowController::refreshNewControllers);
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        // Stores the layout at closing, without waiting for the destructor to do so.
        saveLayout();
        if (m_current)
            m_current->closePreview();
    }
    // Paint and close events are merely observed here and go on to the window.
    return QObject::eventFilter(watched, event);
}

void KVListWindowController::saveLayout()
{
    // Without a window there is no geometry to read, and the stored layout stays as it is.
    if (!m_window)
        return;
    Settings &settings = Settings::client();
    settings.setValue(QLatin1String(FrameKey), m_window->saveGeometry());
    settings.setValue(QLatin1String(SplitKey), m_ui->splitView->saveState());
    // A list that was not opened in this run is skipped, which leaves its stored columns
    // untouched.
    for (KVListKind kind : { KVListKind::Call, KVListKind::Voicemail, KVListKind::Fax }) {
        if (KVViewController *c = existingViewController(kind))
            settings.setValue(QLatin1String(ColumnsKey) + QString::number(int(kind)), c->saveColumnState());
    }
}

// Applies the stored window frame, split and call list columns. Entries that are empty, as on a
// first run, leave the sizes set by the constructor in place.
void KVListWindowController::restoreLayout()
{
    Settings &settings = Settings::client();
    const QByteArray frame = settings.value(QLatin1String(FrameKey)).toByteArray();
    if (!frame.isEmpty())
        m_window->restoreGeometry(frame);
    const QByteArray split = settings.value(QLatin1String(SplitKey)).toByteArray();
    if (!split.isEmpty())
        m_ui->splitView->restoreState(split);
    // The other views do not exist yet; viewController restores their columns when it makes them.
    m_call->restoreColumnState(
        settings.value(QLatin1String(ColumnsKey) + QString::number(int(KVListKind::Call))).toByteArray());
}
