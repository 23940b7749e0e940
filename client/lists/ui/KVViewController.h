#pragma once

#include "KVListController.h"
#include "KVListEntry.h"
#include "KVPreviewWindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class KVAddressManager;
class KVListController;
class KVListStore;
class KVListTableModel;
class KVListTableView;
class KVPreviewWindow;
class KVServerOperationQueue;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QWidget;

// What the call, voicemail and fax views share: the table over the list's model, the unread
// counts, the sub-list and search filters, the context menu and the column menu, the
// validation of the list actions, the per-entry server work (through the list's
// server-operation queue), the preview window and the address-book actions.
//
// The list controller (refresh cycle, unread counts) belongs to the application, which makes a
// new one for every connection manager; setListController() follows it and makes the queue
// anew. Without one, the view still shows the store and only the server actions give the
// alert sound.
//
// Thread: main thread only. The store and the address manager are not owned.
class KVViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint newItems READ newItems NOTIFY newItemsChanged)
public:
    enum Action {
        Dial,
        Show,
        Delete,
        DeleteSelection,
        Save,
        Move,
        Refresh,
        FetchMore,
        OpenAddressBook,
        AddToAddressBook,
        Search,
        ToggleColumnVisibility,
    };
    Q_ENUM(Action)
    // Tags of the context menu's items and of the column menu's items.
    enum MenuTag {
        DialTag = 301,
        DetailTag = 302,
        DeleteEntryTag = 303,
        DeleteSelectionTag = 304,
        SaveTag = 305,
        LoadMoreTag = 306,
        OpenAddressBookTag = 307,
        AddToAddressBookTag = 308,
        ColumnTag = 666,
    };
    // The property holding an action's tag, and the one holding an address book's name.
    static constexpr const char *TagProperty = "kvTag";
    static constexpr const char *BookNameProperty = "kvBookName";
    // Rows the table loads at a time: a screenful many times over, small enough to open at once.
    static constexpr int ViewPageSize = 500;
    // Rows loaded when the table opens or its filter changes: a tall screenful; the rest follows
    // in pages as the table scrolls.
    static constexpr int ViewFirstPageSize = 100;

    // Asks where to save an entry's file: the proposed path in, the chosen path out (empty: cancelled).
    using SavePathProvider = std::function<QString(const QString &proposedPath)>;
    // Opens a URL in the user's application for it (address cards, files).
    using UrlOpener = std::function<bool(const QUrl &url)>;

    ~KVViewController() override;

    KVListKind kind() const { return m_kind; }
    QWidget *view() const { return m_view; }
    KVListTableView *tableView() const { return m_table; }
    KVListTableModel *model() const { return m_model; }
    KVListStore *store() const { return m_store; }
    KVListController *listController() const { return m_listController; }
    void setListController(KVListController *controller);
    KVServerOperationQueue *queue() const { return m_queue; }
    KVAddressManager *addressManager() const { return m_addressManager; }

    // Unread entries of the list, and of a sub-list (0 = the whole list).
    uint newItems() const;
    uint counter(int filterIndex) const;
    // The unread count of a list's sub-list (0 = the whole list) as its controller keeps it.
    static uint counter(const KVListController *controller, int filterIndex);

    // Whether this list has the action at all (the window forwards only those), and whether it
    // can be carried out now for the selection and the clicked row.
    virtual bool answers(Action action) const;
    bool validateAction(Action action) const;

    // The row the context menu or the double click was for; -1 for none.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }
    QMenu *contextMenu() const { return m_contextMenu; }
    QMenu *columnMenu() const { return m_columnMenu; }
    // Brings the context menu's items up to date (titles, enabled state, address books).
    void updateContextMenu();
    void updateColumnMenu();
    QAction *contextAction(int tag) const;

    // The last message for the user shown above the table ("" when none).
    QString message() const { return m_message; }
    void showMessage(const QString &message);

    // Preview.
    KVPreviewWindow *previewWindow() const { return m_preview; }
    bool isPreviewOpen() const;
    void closePreview();
    QStringList quickViewItems() const { return m_quickViewItems; }

    void setSavePathProvider(SavePathProvider provider) { m_savePath = std::move(provider); }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // The data of a drag of these rows: the URLs of the files already here. The missing files
    // are fetched meanwhile (the operation status shows how far), to be dragged once they are
    // here; nullptr when none is here yet.
    QMimeData *dragData(const QList<int> &rows);

    // The line below the table that tells what the server operations wait for (the connection,
    // or the files of a drag), with a progress bar and a button to cancel them; hidden when
    // nothing waits. Its text; "" when hidden.
    QString operationStatus() const;
    QWidget *operationStatusBar() const { return m_operationBar; }
    // Drops the list's server operations that have not been done (the status bar's Cancel).
    void cancelOperations();

    // The title of a voicemail or fax folder the server names ("INBOX", "SENT", ...) in the
    // user's language; an unknown name is shown as it is.
    static QString folderTitle(KVListKind kind, const QString &folder);

    // The table's column widths, order and hidden columns, and the sort order.
    QByteArray saveColumnState() const;
    void restoreColumnState(const QByteArray &state);

protected:
    // Shows the folder column's server names as folderTitle(); the model keeps the names for
    // filtering and sorting.
    void showFolderTitles(int column);
    // The width a column needs to show each of these texts whole, in the bold font of unread
    // rows, and its title with the sort indicator.
    int columnWidthFor(int column, const QStringList &texts) const;
    // The widest text the time column shows: weekday names near today, else short dates.
    static QStringList widestTimeTexts();
    // A long phone number: a mobile number with its country code.
    static QString longNumberText();

public Q_SLOTS:
    // sender: fromButton is the toolbar's Dial, else the context menu's.
    virtual void onDial(bool fromButton = false);
    virtual void onShow();
    void onDelete();
    void onDeleteSelection();
    virtual void onSave();
    void onMove();
    void onRefresh();
    void onFetchMore();
    void onOpenAddressBook();
    void onAddToAddressBook(const QString &bookName);
    void onSearch(const QString &text);
    void filterContentWithID(int filterIndex);
    void toggleColumnVisibility(QAction *item);

Q_SIGNALS:
    void newItemsChanged();
    void messageChanged(const QString &message);
    // The selection or the rows changed: the window re-validates its toolbar.
    void validationChanged();

protected:
    KVViewController(KVListKind kind, KVListStore *store, KVAddressManager *addressManager, QObject *parent);

    // Called by the subclass's constructor: makes the view (the one layout of the three lists)
    // under the name given (the object name screen readers and tests see).
    void setUpView(const char *name);

    // The number the list gives a new address-book person.
    virtual QString addressBookNumber(const KVListEntry &entry) const = 0;
    virtual void activateRow(int row); // double click

    // The entries of the selection, in row order; the entry of a row.
    QList<KVListEntry> selectedEntries() const;
    QStringList selectedIds() const;
    bool hasEntryAt(int row) const;
    KVListEntry entryAt(int row) const;
    // The context menu's rule: a clicked row that is not selected becomes the selection.
    void selectClickedRowIfUnselected();
    void selectRow(int row);
    // The entry an address-book action is for: the first selected, else the clicked row's.
    bool targetEntry(KVListEntry *entry) const;

    void alert();
    bool openUrl(const QUrl &url);
    void setQuickViewItems(const QStringList &paths);
    void addQuickViewItem(const QString &path);
    void openQuickLookPanel();
    KVPreviewWindow *ensurePreview();
    QString proposedSavePath(const QString &fileName) const;
    QString chooseSavePath(const QString &proposedPath);
    void placeCall(const QString &number);
    void showTransmissionError();

private:
    void connectQueue();
    void setUpOperationStatusBar();
    void updateOperationStatus();
    void dragFileSettled(const QString &id);
    void onFileReady(const QString &id, const QString &path, uint reason);
    void showContextMenu(const QPoint &pos);
    void previewKey(int key, Qt::KeyboardModifiers modifiers);

    const KVListKind m_kind;
    KVListStore *const m_store;
    KVAddressManager *const m_addressManager;
    QPointer<KVListController> m_listController;
    KVServerOperationQueue *m_queue = nullptr;
    KVListTableModel *m_model = nullptr;
    QPointer<QWidget> m_view;
    KVListTableView *m_table = nullptr;
    QMenu *m_contextMenu = nullptr;
    QMenu *m_columnMenu = nullptr;
    int m_clickedRow = -1;
    QString m_message;
    QStringList m_quickViewItems;
    QPointer<KVPreviewWindow> m_preview;
    SavePathProvider m_savePath;
    UrlOpener m_openUrl;
    QString m_lastSaveFolder;
    QStringList m_keptSelection;
    QString m_keptCurrent;
    QWidget *m_operationBar = nullptr;
    QLabel *m_operationLabel = nullptr;
    QProgressBar *m_operationProgress = nullptr;
    QPushButton *m_operationCancel = nullptr;
    // Entries whose files a drag asked for and that are not here yet, of dragTotal.
    QStringList m_dragPending;
    int m_dragTotal = 0;
};
