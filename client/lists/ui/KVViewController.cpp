/*
 * Runs one list of store entries: its table, menus, operation bar and preview window. Actions take
 * their entries from the table selection or from m_clickedRow, the row last clicked, and hand
 * entry ids to m_queue. The queue reports back through onFileReady(), which opens the preview,
 * announces a saved file or settles a file awaited by a drag. setUpView() creates the table and
 * the menus, which many methods use without a check, so it has to come first. Without a controller
 * from setListController() there is no queue, and the actions that need one only beep.
 */
#include "KVViewController.h"

#include "KVAddressManager.h"
#include "KVDateTransformer.h"
#include "KVDurationValueTransformer.h"
#include "KVListCellTextModel.h"
#include "KVListController.h"
#include "KVListStore.h"
#include "KVListTableModel.h"
#include "KVListTableView.h"
#include "KVPreviewWindow.h"
#include "KVServerOperationQueue.h"
#include "RYPVocabulary.h"
#include "SOASLLogger.h"
#include "ui_KVListView.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// The state column: the model names the image, this draws it.
class StateImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString name = index.data(KVListTableModel::StateImageRole).toString();
        // Without an image name the cell keeps its default drawing.
        if (name.isEmpty())
            return;
        QString base = name;
        base.remove(QLatin1String(".png"));
        // Each icon is made once and shared by all delegates of this class. A name such as x.png
        // is looked up as x and loaded from :/listsui/x.svg.
        static QHash<QString, QIcon> icons;
        auto it = icons.find(base);
        if (it == icons.end())
            it = icons.insert(base, QIcon(QStringLiteral(":/listsui/%1.svg").arg(base)));
        option->icon = *it;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationAlignment = Qt::AlignCenter;
        option->text.clear();
    }
};

// The folder column: the server's folder name in the user's words.
class FolderTitleDelegate : public QStyledItemDelegate {
public:
    FolderTitleDelegate(KVListKind kind, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_kind(kind)
    {
    }

    // Only the drawn text changes; the model's value stays the server's folder name.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return KVViewController::folderTitle(m_kind, value.toString());
    }

private:
    const KVListKind m_kind;
};

constexpr int StateColumnWidth = 28;
// Room beside a cell's text (the style's margins) and beside a title (the sort indicator).
constexpr int CellTextMargin = 14;
constexpr int SortIndicatorRoom = 24;
constexpr int LongNumberDigits = 13;

} // namespace

KVViewController::KVViewController(
    KVListKind kind, KVListStore *store, KVAddressManager *addressManager, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_store(store)
    , m_addressManager(addressManager)
    , m_model(new KVListCellTextModel(kind, store, this, ViewPageSize, ViewFirstPageSize))
{
    // This connection is older than the one in setUpView() that restores the selection. Listeners
    // are therefore told of a reload first, and again through selectionChanged when rows are
    // selected anew.
    connect(m_model, &QAbstractItemModel::modelReset, this, &KVViewController::validationChanged);
}

KVViewController::~KVViewController()
{
    // The preview is at most a child of the view's window, not of this object, so it is deleted
    // here. A view that was placed in a parent widget belongs to that parent; only one without a
    // parent is deleted here.
    delete m_preview;
    if (m_view && !m_view->parent())
        delete m_view;
}

void KVViewController::setUpView(const char *name)
{
    auto *view = new QWidget;
    view->setObjectName(QLatin1String(name)); // kept by setupUi
    Ui::KVListView ui;
    ui.setupUi(view);
    m_view = view;
    m_table = ui.tableView;
    m_table->setModel(m_model);
    // The constructor makes m_model as a KVListCellTextModel, so the cast holds.
    static_cast<KVListCellTextModel *>(m_model)->setView(m_table);
    m_table->setItemDelegateForColumn(0, new StateImageDelegate(m_table));
    m_table->setItemDelegateForColumn(1, new KVDateTransformer(m_table));
    QHeaderView *header = m_table->horizontalHeader();
    header->resizeSection(0, StateColumnWidth);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    // The indicator is set before sort() is connected, so this only shows the initial order,
    // newest first, without sorting the model. Later changes of the indicator do call sort().
    header->setSortIndicator(1, Qt::DescendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, m_model, &KVListTableModel::sort);
    connect(
        m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &KVViewController::validationChanged);
    // The model reloads whenever the store changes (an entry read, a refresh): the selection
    // and the current row stay on the same entries.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The ids are taken before the reset, while the row numbers still belong to the old
        // entries. Afterwards the same row may hold another entry.
        m_keptSelection = selectedIds();
        const QModelIndex current = m_table->currentIndex();
        m_keptCurrent = current.isValid() && hasEntryAt(current.row()) ? entryAt(current.row()).id : QString();
    });
    // Finds the kept ids at their new rows. If entries at rows 2 and 5 were selected and one new
    // entry arrives on top, rows 3 and 6 are selected afterwards. Ids no longer in the model are
    // left out.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        QItemSelection selection;
        for (const QString &id : qAsConst(m_keptSelection)) {
            const int row = m_model->rowOfId(id);
            if (row >= 0)
                selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
        }
        if (!selection.isEmpty())
            m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        const int current = m_keptCurrent.isEmpty() ? -1 : m_model->rowOfId(m_keptCurrent);
        // NoUpdate moves the current row without touching the selection just restored.
        if (current >= 0)
            m_table->selectionModel()->setCurrentIndex(m_model->index(current, 0), QItemSelectionModel::NoUpdate);
        m_keptSelection.clear();
        m_keptCurrent.clear();
    });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            activateRow(index.row());
    });
    // The space key toggles the preview: it closes an open one, otherwise it shows the selected
    // entries if this list answers Show.
    connect(m_table, &KVListTableView::spacePressed, this, [this] {
        if (isPreviewOpen())
            closePreview();
        else if (answers(Show) && validateAction(Show))
            onShow();
    });
    connect(m_table, &KVListTableView::dragRefused, this, [this] {
        if (m_dragPending.isEmpty())
            alert(); // refused for good; otherwise the status bar shows the files coming
    });
    setUpOperationStatusBar();
    m_table->setDragProvider([this](const QList<int> &rows) { return dragData(rows); });

    // Context menu: items by tag, titled with the list's texts.
    m_contextMenu = new QMenu(m_table);
    struct Item {
        int tag;
        const char *key;
        std::function<void()> run;
    };
    const Item items[] = {
        { DialTag, "Dial", [this] { onDial(false); } },
        { DetailTag, "Detail", [this] { onShow(); } },
        { DeleteEntryTag, "DeleteEntry", [this] { onDelete(); } },
        { DeleteSelectionTag, "DeleteSelection", [this] { onDeleteSelection(); } },
        { SaveTag, "Save", [this] { onSave(); } },
        { LoadMoreTag, "LoadMore", [this] { onFetchMore(); } },
        { OpenAddressBookTag, "OpenAddressBook", [this] { onOpenAddressBook(); } },
        { AddToAddressBookTag, "AddToAddressBook", [this] { onAddToAddressBook(QString()); } },
    };
    for (const Item &item : items) {
        QAction *action = m_contextMenu->addAction(qtTrId(item.key));
        action->setProperty(TagProperty, item.tag);
        action->setObjectName(QLatin1String(item.key));
        // A copy is needed because the items array is gone when setUpView() returns, while the
        // lambda lives as long as its action.
        auto run = item.run;
        // This item reads its book name when it is triggered, because updateContextMenu() may put
        // a different name on the action each time the menu opens.
        if (item.tag == AddToAddressBookTag) {
            connect(action, &QAction::triggered, this,
                [this, action] { onAddToAddressBook(action->property(BookNameProperty).toString()); });
        } else {
            connect(action, &QAction::triggered, this, [run] { run(); });
        }
    }
    connect(m_table, &QWidget::customContextMenuRequested, this, &KVViewController::showContextMenu);
    connect(m_contextMenu, &QMenu::aboutToHide, this, [this] {
        // The clicked row belongs to this menu only; the chosen item runs before this.
        QTimer::singleShot(0, this, [this] { m_clickedRow = -1; });
    });

    // Column menu on the header: one checkable item per titled column.
    m_columnMenu = new QMenu(header);
    connect(header, &QWidget::customContextMenuRequested, this,
        [this, header](const QPoint &pos) { m_columnMenu->popup(header->mapToGlobal(pos)); });
    connect(m_columnMenu, &QMenu::triggered, this, &KVViewController::toggleColumnVisibility);
    updateColumnMenu();
    updateContextMenu();
}

// Swaps the controller together with everything that hangs on it: the old queue is deleted and the
// drag counts start again from zero. Setting the same controller again changes nothing, so a
// running queue survives. Null is allowed and leaves the list without a queue.
void KVViewController::setListController(KVListController *controller)
{
    if (m_listController == controller)
        return;
    // Cuts only the old controller's connections to this object; other listeners keep theirs. The
    // queue's connections end with the queue itself.
    if (m_listController)
        m_listController->disconnect(this);
    delete m_queue;
    m_queue = nullptr;
    m_dragPending.clear();
    m_dragTotal = 0;
    m_listController = controller;
    if (controller) {
        connect(controller, &KVListController::unreadCountsChanged, this, &KVViewController::newItemsChanged);
        connect(controller, &KVListController::transmissionError, this, &KVViewController::showTransmissionError);
        m_queue = new KVServerOperationQueue(controller, this);
        connectQueue();
    }
    updateOperationStatus();
    Q_EMIT newItemsChanged();
    Q_EMIT validationChanged();
}

void KVViewController::connectQueue()
{
    connect(m_queue, &KVServerOperationQueue::fileReady, this, &KVViewController::onFileReady);
    // A dropped operation also settles its file. Otherwise the operation bar would go on waiting
    // for a file that does not come.
    connect(
        m_queue, &KVServerOperationQueue::operationDropped, this, [this](const QString &id, const QString &message) {
            showMessage(message);
            dragFileSettled(id);
        });
    connect(m_queue, &KVServerOperationQueue::transmissionError, this, &KVViewController::showTransmissionError);
    connect(m_queue, &KVServerOperationQueue::statusChanged, this, &KVViewController::updateOperationStatus);
}

void KVViewController::setUpOperationStatusBar()
{
    // The bar is added at the end of the form's box layout. Without such a layout no bar is made,
    // and the methods that use it check for that.
    auto *layout = m_view ? qobject_cast<QBoxLayout *>(m_view->layout()) : nullptr;
    if (!layout)
        return;
    m_operationBar = new QWidget(m_view);
    m_operationBar->setObjectName(QStringLiteral("operationStatus"));
    auto *row = new QHBoxLayout(m_operationBar);
    row->setContentsMargins(6, 2, 6, 2);
    m_operationLabel = new QLabel(m_operationBar);
    m_operationLabel->setObjectName(QStringLiteral("operationStatusLabel"));
    m_operationLabel->setWordWrap(true);
    m_operationProgress = new QProgressBar(m_operationBar);
    m_operationProgress->setObjectName(QStringLiteral("operationProgress"));
    m_operationProgress->setAccessibleName(qtTrId("ListOperationsProgress"));
    m_operationProgress->setMaximumWidth(160);
    m_operationCancel = new QPushButton(qtTrId("ListOperationsCancel"), m_operationBar);
    m_operationCancel->setObjectName(QStringLiteral("operationCancel"));
    m_operationCancel->setAccessibleName(qtTrId("ListOperationsCancel"));
    connect(m_operationCancel, &QPushButton::clicked, this, &KVViewController::cancelOperations);
    row->addWidget(m_operationLabel, 1);
    row->addWidget(m_operationProgress);
    row->addWidget(m_operationCancel);
    layout->addWidget(m_operationBar);
    m_operationBar->hide();
}

QString KVViewController::operationStatus() const
{
    // isHidden() tells whether the bar itself was hidden, so the text is also returned while the
    // window around it is not on screen.
    return m_operationBar && !m_operationBar->isHidden() ? m_operationLabel->text() : QString();
}

void KVViewController::cancelOperations()
{
    // The pending ids go first. Should cancelling make the queue report dropped operations,
    // dragFileSettled() then finds nothing pending and does not announce the files as ready.
    m_dragPending.clear();
    m_dragTotal = 0;
    if (m_queue)
        m_queue->cancel();
    updateOperationStatus();
}

void KVViewController::dragFileSettled(const QString &id)
{
    // Ids that no drag is waiting for, such as those of a plain show or save, end here without any
    // message.
    if (!m_dragPending.removeAll(id))
        return;
    if (m_dragPending.isEmpty()) {
        // The total is kept until the last file has settled, because the progress is worked out
        // from it.
        m_dragTotal = 0;
        showMessage(qtTrId("ListDragFilesReady"));
    }
    updateOperationStatus();
}

// Shows, fills or hides the bar from the present state of the queue and the drag, so it can be
// called after any change. Waiting for the connection takes precedence over fetching.
void KVViewController::updateOperationStatus()
{
    if (!m_operationBar)
        return;
    const bool waiting = m_queue && m_queue->isWaitingForConnection();
    const bool fetching = m_queue && !m_dragPending.isEmpty();
    if (!waiting && !fetching) {
        m_operationBar->hide();
        return;
    }
    if (waiting) {
        m_operationLabel->setText(qtTrId("ListOperationsWaiting").arg(m_queue->operations().size()));
        m_operationProgress->setRange(0, 0); // busy until the login
    } else {
        // Files that are no longer pending count as ready: with a total of 5 and 2 still pending,
        // the bar shows 3 of 5.
        const int ready = m_dragTotal - m_dragPending.size();
        m_operationLabel->setText(qtTrId("ListDragFetching").arg(ready).arg(m_dragTotal));
        m_operationProgress->setRange(0, m_dragTotal);
        m_operationProgress->setValue(ready);
    }
    m_operationBar->show();
}

uint KVViewController::newItems() const { return m_listController ? m_listController->newItems() : 0; }

uint KVViewController::counter(int filterIndex) const { return counter(m_listController, filterIndex); }

// Index 0 is the controller's total of new items; 1 to 4 select a property by name from the row of
// the list's kind. Index 3 in the first row reads newMissed. Index 4 exists only in the last row
// and gives 0 in the others, as does an index outside the range.
uint KVViewController::counter(const KVListController *controller, int filterIndex)
{
    if (!controller)
        return 0;
    if (filterIndex == 0)
        return controller->newItems();
    // The rows are indexed by the number of the list kind, so their order has to match the values
    // 0 to 2 of that enum.
    static const char *const names[3][4] = {
        { "newIncoming", "newOutgoing", "newMissed", nullptr },
        { "newNew", "newOld", "newPrivate", nullptr },
        { "newNewFaxes", "newOldFaxes", "newPrivateFaxes", "newSentFaxes" },
    };
    const int kind = int(controller->kind());
    if (filterIndex < 1 || filterIndex > 4 || !names[kind][filterIndex - 1])
        return 0;
    return controller->property(names[kind][filterIndex - 1]).toUInt();
}

// Which actions this list offers at all, whatever is selected. An action not answered here has its
// menu item hidden, and Show also decides whether a double click or the space key does anything.
bool KVViewController::answers(Action action) const
{
    switch (action) {
    case Delete:
    case DeleteSelection:
    case Refresh:
    case FetchMore:
    case OpenAddressBook:
    case AddToAddressBook:
    case Search:
    case ToggleColumnVisibility:
        return true;
    default:
        return false;
    }
}

// Row numbers kept for a while, such as m_clickedRow, may be -1 or past the end after a reload, so
// they are checked here before entryAt() is called.
bool KVViewController::hasEntryAt(int row) const { return row >= 0 && row < m_model->rowCount(); }

KVListEntry KVViewController::entryAt(int row) const { return m_model->entry(row); }

// Whether the action has something to work on right now; answers() is a separate question, and the
// menu asks both. Actions on entries need a selected row or a valid clicked row. The two address
// book actions exclude each other: opening needs an entry linked to a person, adding needs one
// that is not.
bool KVViewController::validateAction(Action action) const
{
    switch (action) {
    case Dial:
    case Show:
    case Delete:
    case DeleteSelection:
    case Save:
    case Move:
        return (m_table && !m_table->selectedRows().isEmpty()) || hasEntryAt(m_clickedRow);
    case Refresh:
    case FetchMore:
    case ToggleColumnVisibility:
    case Search:
        return true;
    case OpenAddressBook: {
        KVListEntry entry;
        return targetEntry(&entry) && !entry.addressBookURI.isEmpty();
    }
    case AddToAddressBook: {
        KVListEntry entry;
        return targetEntry(&entry) && entry.addressBookURI.isEmpty();
    }
    }
    return false;
}

// Picks the one entry that single-entry actions work on. The first selected row comes before the
// clicked row, which counts only when the selection yields no entry. When the result is false, the
// caller's entry is left as it was.
bool KVViewController::targetEntry(KVListEntry *entry) const
{
    const QList<int> rows = m_table ? m_table->selectedRows() : QList<int>();
    if (!rows.isEmpty() && hasEntryAt(rows.first())) {
        *entry = entryAt(rows.first());
        return true;
    }
    if (hasEntryAt(m_clickedRow)) {
        *entry = entryAt(m_clickedRow);
        return true;
    }
    return false;
}

// Searches the top level of the menu only. The items of the address book submenu carry the same
// tag as their parent item but are not found here.
QAction *KVViewController::contextAction(int tag) const
{
    if (!m_contextMenu)
        return nullptr;
    for (QAction *a : m_contextMenu->actions()) {
        if (a->property(TagProperty).toInt() == tag)
            return a;
    }
    return nullptr;
}

// Brings the menu up to date with the selection, the clicked row and the address books.
// showContextMenu() calls it each time before the menu opens.
void KVViewController::updateContextMenu()
{
    static const QList<QPair<int, Action>> actions = {
        { DialTag, Dial },
        { DetailTag, Show },
        { DeleteEntryTag, Delete },
        { DeleteSelectionTag, DeleteSelection },
        { SaveTag, Save },
        { LoadMoreTag, FetchMore },
        { OpenAddressBookTag, OpenAddressBook },
        { AddToAddressBookTag, AddToAddressBook },
    };
    for (const auto &pair : actions) {
        QAction *a = contextAction(pair.first);
        a->setVisible(answers(pair.second));
        a->setEnabled(validateAction(pair.second));
    }
    // Adding to an address book: one item per writable book, or the one book itself.
    QAction *add = contextAction(AddToAddressBookTag);
    const QStringList books = m_addressManager ? m_addressManager->writableAdressBookNames() : QStringList();
    // The submenu and the book name from the last time are removed first, so a book that has gone
    // leaves nothing behind.
    delete add->menu();
    add->setMenu(nullptr);
    add->setProperty(BookNameProperty, QVariant());
    // Several books give a submenu with one item each, and each item passes its own name. A single
    // book needs no submenu: its name is put on the action, where the handler connected in
    // setUpView() reads it.
    if (books.size() > 1) {
        auto *menu = new QMenu(m_contextMenu);
        for (const QString &name : books) {
            QAction *item = menu->addAction(name);
            item->setProperty(TagProperty, int(AddToAddressBookTag));
            item->setProperty(BookNameProperty, name);
            connect(item, &QAction::triggered, this, [this, name] { onAddToAddressBook(name); });
        }
        add->setMenu(menu);
    } else if (books.size() == 1) {
        add->setProperty(BookNameProperty, books.first());
    }
    // This comes after the loop above, because without a writable book the item must be disabled
    // even where validateAction() allowed it.
    if (books.isEmpty())
        add->setEnabled(false);
}

void KVViewController::updateColumnMenu()
{
    if (!m_columnMenu)
        return;
    m_columnMenu->clear();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal).toString();
        // A column without a title gets no item, so it cannot be hidden from this menu.
        if (title.isEmpty())
            continue;
        QAction *item = m_columnMenu->addAction(title);
        item->setCheckable(true);
        item->setChecked(!m_table->isColumnHidden(column));
        // The item carries its column number because its position in the menu can differ: if
        // column 0 has no title, the first item stands for column 1.
        item->setData(column);
        item->setProperty(TagProperty, int(ColumnTag));
    }
}

void KVViewController::toggleColumnVisibility(QAction *item)
{
    if (!item || item->property(TagProperty).toInt() != ColumnTag)
        return;
    const int column = item->data().toInt();
    const bool hide = !m_table->isColumnHidden(column);
    m_table->setColumnHidden(column, hide);
    // The check mark is set from the column's new state, so it is right both after a click, which
    // has already flipped it, and after a direct call.
    item->setChecked(!hide);
}

void KVViewController::showContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    // The row is stored before the menu is updated, because validateAction() reads it. A click
    // below the last row gives -1, which leaves only the selection to act on.
    m_clickedRow = index.isValid() ? index.row() : -1;
    updateContextMenu();
    m_contextMenu->popup(m_table->viewport()->mapToGlobal(pos));
}

QList<KVListEntry> KVViewController::selectedEntries() const
{
    QList<KVListEntry> out;
    if (!m_table)
        return out;
    for (int row : m_table->selectedRows()) {
        if (hasEntryAt(row))
            out << entryAt(row);
    }
    return out;
}

QStringList KVViewController::selectedIds() const
{
    QStringList ids;
    for (const KVListEntry &e : selectedEntries())
        ids << e.id;
    return ids;
}

void KVViewController::selectRow(int row)
{
    if (!hasEntryAt(row))
        return;
    // The first call replaces the selection with the whole row; the second moves the current index
    // there and leaves the selection alone.
    m_table->selectionModel()->select(m_model->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows | QItemSelectionModel::Current);
    m_table->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

// Makes the clicked row the selection unless it already belongs to it. With rows 2 to 4 selected,
// a click on row 3 keeps all three for the action, while a click on row 7 leaves only row 7
// selected.
void KVViewController::selectClickedRowIfUnselected()
{
    if (hasEntryAt(m_clickedRow) && !m_table->selectedRows().contains(m_clickedRow))
        selectRow(m_clickedRow);
}

void KVViewController::alert() { QApplication::beep(); }

bool KVViewController::openUrl(const QUrl &url)
{
    // A function set in m_openUrl takes the place of the desktop's handler, and its result is
    // returned.
    if (m_openUrl)
        return m_openUrl(url);
    return QDesktopServices::openUrl(url);
}

void KVViewController::showMessage(const QString &message)
{
    m_message = message;
    Q_EMIT messageChanged(message);
}

void KVViewController::placeCall(const QString &number)
{
    KVRequests *requests = m_listController ? m_listController->requests() : nullptr;
    if (number.isEmpty() || !requests) {
        alert();
        return;
    }
    // The answer may arrive after this object has been deleted; the guarded pointer is null then
    // and the answer is ignored. Only a failure is shown to the user.
    const QPointer<KVViewController> self(this);
    requests->placeCall(number, QString(), [self](const KVAnswer &answer) {
        if (self && !answer.ok())
            self->showMessage(answer.error);
    });
}

void KVViewController::showTransmissionError()
{
    KVRequests *requests = m_listController ? m_listController->requests() : nullptr;
    const QString text = qtTrId("TransmissionError");
    showMessage(text);
    if (requests)
        requests->showErrorMessage(text);
}

void KVViewController::activateRow(int row)
{
    // The row is set just for this call. onShow() turns it into the selection before returning,
    // and the reset keeps later actions from using it.
    m_clickedRow = row;
    if (answers(Show))
        onShow();
    m_clickedRow = -1;
}

// --- actions -------------------------------------------------------------------------------------

void KVViewController::onDial(bool) { alert(); }

void KVViewController::onShow()
{
    if (!m_queue) {
        alert();
        return;
    }
    selectClickedRowIfUnselected();
    // Each request starts with an empty preview list, which onFileReady() fills as the files come
    // in. Without this, files of the previous request would be shown again.
    setQuickViewItems({});
    m_queue->showEntries(selectedIds());
}

void KVViewController::onDelete()
{
    // A clicked row outside the selection replaces it first, so only that entry is deleted;
    // otherwise the whole selection is.
    selectClickedRowIfUnselected();
    onDeleteSelection();
}

void KVViewController::onDeleteSelection()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || !m_queue) {
        alert();
        return;
    }
    m_queue->deleteEntries(ids);
}

void KVViewController::onSave()
{
    if (!m_queue) {
        alert();
        return;
    }
    selectClickedRowIfUnselected();
    // One dialog for each entry. The entries are copied before the first dialog opens, so a reload
    // of the model in the meantime does not change what is saved.
    for (const KVListEntry &entry : selectedEntries()) {
        const QString path = chooseSavePath(proposedSavePath(KVServerOperationQueue::generatedFileName(entry)));
        if (path.isEmpty())
            break; // cancelled: what was chosen so far is still saved
        // Remembered inside the loop, so the dialog for the next entry already opens in the folder
        // just chosen.
        m_lastSaveFolder = QFileInfo(path).absolutePath();
        m_queue->saveEntry(entry.id, path);
    }
}

void KVViewController::onMove() { alert(); }

void KVViewController::onRefresh()
{
    if (m_listController)
        m_listController->onRefresh();
}

void KVViewController::onFetchMore()
{
    if (m_listController)
        m_listController->onFetchMore();
}

void KVViewController::onOpenAddressBook()
{
    KVListEntry entry;
    if (!targetEntry(&entry) || entry.addressBookURI.isEmpty() || !m_addressManager) {
        alert();
        return;
    }
    if (!m_table->selectedRows().isEmpty())
        selectClickedRowIfUnselected();
    // The person's card: the user's application for vCards opens it (an address-book program
    // where one is registered, else whatever shows the card).
    // A person of the desktop's address book has no file: its own program shows it.
    const QString file = m_addressManager->fileForUniqueId(entry.addressBookURI);
    const bool opened
        = file.isEmpty() ? m_addressManager->openPerson(entry.addressBookURI) : openUrl(QUrl::fromLocalFile(file));
    if (!opened) {
        showMessage(qtTrId("ListNoAddressCard"));
        SOASLLogger::shared()->error("No address card for %@", entry.addressBookURI);
    }
}

void KVViewController::onAddToAddressBook(const QString &bookName)
{
    KVListEntry entry;
    if (!targetEntry(&entry) || !m_addressManager) {
        alert();
        return;
    }
    if (!m_table->selectedRows().isEmpty())
        selectClickedRowIfUnselected();
    QString book = bookName;
    // Without a name the first writable book is used. If there is none, value(0) gives an empty
    // string, which is passed on to createPerson().
    if (book.isEmpty()) {
        const QStringList books = m_addressManager->writableAdressBookNames();
        book = books.value(0);
    }
    const QString uid = m_addressManager->createPerson(entry.callDescription, addressBookNumber(entry), book);
    // An empty id means that no person was created.
    if (uid.isEmpty()) {
        showMessage(qtTrId("ListAddToAddressBookFailed"));
        return;
    }
    const QString file = m_addressManager->fileForUniqueId(uid);
    if (!file.isEmpty())
        openUrl(QUrl::fromLocalFile(file));
    // The person exists only now, so the entry is looked up again.
    if (m_listController)
        m_listController->lookUpEntry(entry.id);
}

void KVViewController::onSearch(const QString &text) { m_model->setSearchText(text); }

void KVViewController::filterContentWithID(int filterIndex)
{
    if (filterIndex != m_model->filterIndex())
        m_model->setFilterIndex(filterIndex);
}

// --- files and preview ---------------------------------------------------------------------------

void KVViewController::onFileReady(const QString &id, const QString &path, uint reason)
{
    // Done whatever the reason, since a drag may be waiting for the same entry; other ids are
    // ignored there.
    dragFileSettled(id);
    if (reason == KVServerOperation::Show) {
        // Files arrive one at a time, and each one reopens the panel with the list so far: for
        // three different files the preview gets one, then two, then three items.
        addQuickViewItem(path);
        openQuickLookPanel();
    } else if (reason == KVServerOperation::Save) {
        showMessage(qtTrId("ListFileSaved").arg(QDir::toNativeSeparators(path)));
    }
}

void KVViewController::setQuickViewItems(const QStringList &paths) { m_quickViewItems = paths; }

void KVViewController::addQuickViewItem(const QString &path)
{
    if (!m_quickViewItems.contains(path))
        m_quickViewItems << path;
}

KVPreviewWindow *KVViewController::ensurePreview()
{
    // The window is made on first use and then kept, so its signals are connected only once.
    if (!m_preview) {
        m_preview = new KVPreviewWindow(m_view ? m_view->window() : nullptr);
        connect(m_preview, &KVPreviewWindow::keyForwarded, this, &KVViewController::previewKey);
        connect(m_preview, &KVPreviewWindow::fileNotShown, this,
            [this](const QString &, const QString &message) { showMessage(message); });
    }
    return m_preview;
}

void KVViewController::openQuickLookPanel()
{
    if (m_quickViewItems.isEmpty())
        return;
    ensurePreview()->setItems(m_quickViewItems);
}

bool KVViewController::isPreviewOpen() const { return m_preview && m_preview->isVisible(); }

void KVViewController::closePreview()
{
    if (m_preview)
        m_preview->close();
}

void KVViewController::previewKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Space) {
        closePreview();
        return;
    }
    // The table moves its selection; the preview follows it.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    // sendEvent() returns after the table has handled the key, so the selection has already moved
    // when onShow() reads it.
    QApplication::sendEvent(m_table, &press);
    if (validateAction(Show))
        onShow();
}

QString KVViewController::proposedSavePath(const QString &fileName) const
{
    // The folder of the last save comes first, then the documents folder, then the home folder.
    QString folder = m_lastSaveFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(fileName);
}

QString KVViewController::chooseSavePath(const QString &proposedPath)
{
    // A function set in m_savePath replaces the dialog. In both cases an empty result means
    // cancelled, which is how onSave() reads it.
    if (m_savePath)
        return m_savePath(proposedPath);
    // The proposed name decides the filter: a name ending in .pdf gets the PDF filter, any other
    // the wave filter.
    const QString suffix = QFileInfo(proposedPath).suffix();
    const QString filter = suffix == QLatin1String("pdf") ? qtTrId("ListPdfFilter") : qtTrId("ListWaveFilter");
    return QFileDialog::getSaveFileName(m_view, qtTrId("Save"), proposedPath, filter);
}

// Collects the local files of the given rows. If one of three rows has its file here, that one is
// dragged now and the other two are requested from the queue. A null result means there is nothing
// to drag yet, or that the list is a call list or has no queue.
QMimeData *KVViewController::dragData(const QList<int> &rows)
{
    if (!m_queue || m_kind == KVListKind::Call)
        return nullptr;
    QList<QUrl> urls;
    QStringList missing;
    for (int row : rows) {
        if (!hasEntryAt(row))
            continue;
        const QString id = entryAt(row).id;
        const QString path = m_queue->localFile(id);
        if (path.isEmpty())
            missing << id;
        else
            urls << QUrl::fromLocalFile(path);
    }
    // A drag cannot wait for the server: what is missing is fetched now and dragged later.
    for (const QString &id : m_queue->fetchEntries(missing)) {
        // Only ids returned by fetchEntries() are counted. The total adds to a drag still under
        // way: 2 more files on top of an unfinished total of 3 make 5.
        m_dragPending << id;
        ++m_dragTotal;
    }
    updateOperationStatus();
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QString KVViewController::folderTitle(KVListKind kind, const QString &folder)
{
    return KVListEntry::folderTitle(kind, folder);
}

void KVViewController::showFolderTitles(int column)
{
    // A view does not take ownership of a column delegate, so the table is made its parent and
    // deletes it.
    m_table->setItemDelegateForColumn(column, new FolderTitleDelegate(m_kind, m_table));
}

// The width in pixels that fits all the given texts and the column's title. Cells are measured in
// bold so that a bold row fits too. If the widest text takes 110 and the title 70, the cells need
// 124 and the header 108, so the result is 124.
int KVViewController::columnWidthFor(int column, const QStringList &texts) const
{
    QFont bold = m_table->font();
    bold.setBold(true);
    const QFontMetrics cell(bold);
    int width = 0;
    for (const QString &text : texts)
        width = qMax(width, cell.horizontalAdvance(text) + CellTextMargin);
    const QString title = m_model->headerData(column, Qt::Horizontal).toString();
    const QFontMetrics header(m_table->horizontalHeader()->font());
    return qMax(width, header.horizontalAdvance(title) + CellTextMargin + SortIndicatorRoom);
}

// Ten sample texts: a short date with time, today, yesterday and the seven weekdays, each with the
// time. Weekday names differ in length with the locale, so all are listed and columnWidthFor() can
// find the widest.
QStringList KVViewController::widestTimeTexts()
{
    const QLocale locale;
    // Two-digit days and months, and an afternoon hour where the locale counts to twelve.
    const QDateTime late(QDate(2026, 12, 28), QTime(22, 58));
    const QString time = locale.toString(late.time(), QLocale::ShortFormat);
    QStringList texts { locale.toString(late, QLocale::ShortFormat), qtTrId("Today") + QLatin1Char(' ') + time,
        qtTrId("Yesterday") + QLatin1Char(' ') + time };
    for (int day = 1; day <= 7; ++day)
        texts << locale.dayName(day, QLocale::LongFormat) + QLatin1Char(' ') + time;
    return texts;
}

// A plus sign and thirteen zeros, a sample for measuring the width of a long number.
QString KVViewController::longNumberText() { return QLatin1Char('+') + QString(LongNumberDigits, QLatin1Char('0')); }

QByteArray KVViewController::saveColumnState() const
{
    return m_table ? m_table->horizontalHeader()->saveState() : QByteArray();
}

void KVViewController::restoreColumnState(const QByteArray &state)
{
    if (!m_table || state.isEmpty())
        return;
    m_table->horizontalHeader()->restoreState(state);
    // The restored state can hide or show columns, so the check marks in the column menu are
    // rebuilt from it.
    updateColumnMenu();
}
