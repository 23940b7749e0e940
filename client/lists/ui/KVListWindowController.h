#pragma once

#include "KVViewController.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <functional>
#include <memory>

class KVAddressManager;
class KVCallViewController;
class KVFaxViewController;
class KVListController;
class KVListExport;
class KVListStore;
class KVSourceListModel;
class KVStatisticsView;
class KVVoiceMailViewController;
class QLabel;
class QLineEdit;
class QMainWindow;
class QToolButton;
class QTreeView;

namespace Ui {
class KVListWindow;
}

// The list window: the source list (lists, sub-lists, unread badges, statistics) on the left,
// the call, voicemail and fax views on the right, the toolbar whose actions go to the view
// shown, the search field, and the automatic refresh every "RefreshInterval" minutes. The
// window's size, its split and each table's columns are kept in the settings.
//
// The list controllers belong to the application and change with the connection manager:
// setListControllers() hands the current ones to the views. The window opens filled from the
// store, before any server answer.
//
// Thread: main thread only. Store and address manager are not owned and outlive the window.
class KVListWindowController : public QObject {
    Q_OBJECT
public:
    // Settings keys of what the window remembers.
    static constexpr const char *FrameKey = "ListWindowFrame";
    static constexpr const char *SplitKey = "ListWindowSplit";
    static constexpr const char *ColumnsKey = "ListWindowColumns"; // + the list's index
    static constexpr double SecondsPerMinute = 60.0;
    // The source list's entry after the three lists.
    static constexpr const char *StatisticsIdentifier = "Statistics";

    KVListWindowController(KVListStore *store, KVAddressManager *addressManager, QObject *parent = nullptr);
    ~KVListWindowController() override;

    // The library's images and templates (a static library's resources are registered
    // by hand); the window does it itself, tests that use a view alone call it.
    static void initResources();

    // The application's list controllers (any order; matched by their kind); nullptr entries
    // or a missing kind leave that view without server actions.
    void setListControllers(const QList<KVListController *> &controllers);

    QMainWindow *window() const { return m_window; }
    void showWindow();

    KVViewController *currentViewController() const { return m_current; }
    // The views; the voicemail and fax views are made when first shown or asked for.
    KVCallViewController *callViewController() const { return m_call; }
    KVVoiceMailViewController *voiceMailViewController();
    KVFaxViewController *faxViewController();
    KVViewController *viewController(KVListKind kind);
    // The view if it was made already, else nullptr.
    KVViewController *existingViewController(KVListKind kind) const;
    // Made when the "Statistics" entry is first chosen; nullptr before.
    KVStatisticsView *statisticsView() const { return m_statistics; }

    KVSourceListModel *sourceListModel() const { return m_sourceModel; }
    QTreeView *sourceList() const;
    QLineEdit *searchField() const { return m_search; }
    QLabel *messageLabel() const;
    QTimer *refreshTimer() { return &m_refreshTimer; }
    // The toolbar's item for an action.
    QAction *toolbarAction(KVViewController::Action action) const;
    // The tab shown: 0 calls, 1 voicemails, 2 faxes, 3 statistics.
    int currentTab() const;

    // Export: the shown list as CSV, the statistics' charts as PNG, from the toolbar's "Export"
    // menu and the File menu, after a save dialog. The provider stands in for the dialog
    // (tests, screenshots): it gets the proposed path and answers the chosen one, empty to cancel.
    using ExportPathProvider = std::function<QString(const QString &proposed)>;
    void setExportPathProvider(ExportPathProvider provider) { m_exportPathProvider = std::move(provider); }
    QAction *exportListAction() const { return m_exportList; }
    QAction *exportChartsAction() const { return m_exportCharts; }
    // The running or last export of a list; nullptr before the first.
    KVListExport *listExport() const { return m_export; }
    QProgressDialog *exportProgress() const { return m_exportProgress; }
    // Starts exporting the shown list, or saves the charts; false when cancelled or impossible.
    bool exportList();
    bool exportCharts();

    // Selects the source list's item with this identifier; false when there is none.
    bool selectSourceListItem(const QString &identifier);
    // Selects the item and puts the keyboard focus into its list (scripts and screenshots).
    bool showSourceListItem(const QString &identifier);

public Q_SLOTS:
    void initRefreshTimer();
    void stopRefreshTimer();
    void fireRefresh();
    void validateToolbar();
    void updateBadges();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSourceList();
    void buildToolbar();
    void buildExport();
    // Where the save dialog starts: the folder of the last export, else a QStandardPaths location.
    QString exportFolder(int standardLocation) const;
    QString chooseExportPath(const QString &proposed, const QString &filter);
    void exportFinished(bool ok, const QString &error);
    void sourceListSelectionChanged();
    void forward(KVViewController::Action action);
    void settingChanged(const QString &key);
    void saveLayout();
    void restoreLayout();
    void adoptView(KVViewController *controller, int tab);
    void refreshNewControllers();

    KVListStore *const m_store;
    KVAddressManager *const m_addressManager;
    std::unique_ptr<Ui::KVListWindow> m_ui;
    QPointer<QMainWindow> m_window;
    KVCallViewController *m_call = nullptr;
    KVVoiceMailViewController *m_voiceMail = nullptr;
    KVFaxViewController *m_fax = nullptr;
    QPointer<KVListController> m_listControllers[3];
    KVViewController *m_current = nullptr;
    KVStatisticsView *m_statistics = nullptr;
    KVSourceListModel *m_sourceModel = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_scopeTitle = nullptr;
    QHash<int, QAction *> m_actions;
    QToolButton *m_addressButton = nullptr;
    QAction *m_exportList = nullptr;
    QAction *m_exportCharts = nullptr;
    KVListExport *m_export = nullptr;
    QPointer<QProgressDialog> m_exportProgress;
    ExportPathProvider m_exportPathProvider;
    QString m_lastExportFolder;
    QTimer m_refreshTimer;
    // Controllers that fill their lists once the window's first frame is on screen.
    QList<QPointer<KVListController>> m_controllersToRefresh;
    bool m_framePainted = false;
};
