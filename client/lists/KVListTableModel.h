#pragma once

#include "KVListEntry.h"
#include "KVListFilter.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QVector>

class KVListStore;

// One server list as a table, newest first, with the list window's columns:
//   call list   state image, time, description, number (other party), own line, duration
//   voicemail   state image, time, description, caller, mailbox, folder, duration
//   fax list    state image, time, description, number (displayNumber), folder, complete
// The content filter (sub-list and search words, KVListFilter) runs in the store's query, with
// bound values. Rows arrive in pages of PageSize (fetchMore); the model follows the store's
// changes of its list on the next turn of the event loop. It never calls the server.
//
// Thread: main thread only. The store is not owned and must outlive the model.
class KVListTableModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
public:
    static constexpr int PageSize = 2000;
    enum Role {
        IdRole = Qt::UserRole + 1, // the entry's server id
        UnreadRole, // bool
        StateImageRole, // image resource name
        TimeRole, // QDateTime (UTC)
        PhoneNumberRole,
        // The column's value before it is made text: QDateTime (UTC) for the time, qint64
        // seconds for a duration, else the text shown. Item delegates format it.
        ValueRole,
    };
    enum CallColumn { CallState, CallTime, CallDescription, CallNumber, CallLine, CallDuration, CallColumnCount };
    enum VoicemailColumn {
        VoicemailState,
        VoicemailTime,
        VoicemailDescription,
        VoicemailCaller,
        VoicemailMailbox,
        VoicemailFolder,
        VoicemailDuration,
        VoicemailColumnCount
    };
    enum FaxColumn { FaxState, FaxTime, FaxDescription, FaxNumber, FaxFolder, FaxComplete, FaxColumnCount };

    // The first page after every reload holds firstPageSize rows (0: a whole page); later pages pageSize.
    KVListTableModel(
        KVListKind kind, KVListStore *store, QObject *parent = nullptr, int pageSize = PageSize, int firstPageSize = 0);

    KVListKind kind() const { return m_filter.kind(); }
    // Rows loaded per page; a window opens faster with a smaller first page.
    int pageSize() const { return m_pageSize; }
    int filterIndex() const { return m_filter.filterIndex(); }
    void setFilterIndex(int index);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const KVListFilter &filter() const { return m_filter; }

    // The entry shown in `row` (as loaded; the store may have changed since).
    const KVListEntry &entry(int row) const { return m_rows.at(row); }
    // The entries loaded, in the order shown (every matching one once canFetchMore() is false).
    const QList<KVListEntry> &loadedEntries() const { return m_rows; }
    int rowOfId(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Voicemail and fax rows are dragged out as their files; call rows have none.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // The time column newest first is the store's own order (paged); any other order loads
    // every matching entry and sorts them here. Texts compare as plain text, localized and
    // ignoring case.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // How the description column orders two values: by their plain text, localized and
    // ignoring case (negative, 0 or positive).
    static int compareDescriptions(const QVariant &a, const QVariant &b);

public Q_SLOTS:
    // Loads the first page again from the store.
    void reload();
    // Reloads as many rows as are loaded now (at least the first page): the store changed under them.
    void reloadLoadedRows();

Q_SIGNALS:
    void filterChanged();

private:
    void load(int rows);
    QVariant display(const KVListEntry &e, int column) const;
    QVariant value(const KVListEntry &e, int column) const;
    bool storeOrder() const { return m_sortColumn < 0 || (m_sortColumn == 1 && m_sortOrder == Qt::DescendingOrder); }
    void sortRows();

    KVListStore *const m_store;
    KVListFilter m_filter;
    QString m_searchText;
    QList<KVListEntry> m_rows;
    bool m_more = false;
    const int m_pageSize;
    const int m_firstPageSize;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QTimer m_reloadTimer;
};
