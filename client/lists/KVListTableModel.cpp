/*
 * Presents one kind of list entry from the store as a flat, paged table that follows the store's
 * changes. Construction, filter, search, a changed sort order and change notices lead to load(),
 * which queries the store, replaces the rows in one model reset and sorts them here when the order
 * is not the store's own. While the store's order is in use, fetchMore() appends further pages
 * behind the rows held. display() and value() turn an entry into text or a raw value per column;
 * data() and the sorting build on them.
 */
#include "KVListTableModel.h"

#include "KVListStore.h"

#include <QCollator>
#include <QFont>
#include <QLocale>

#include <algorithm>

KVListTableModel::KVListTableModel(
    KVListKind kind, KVListStore *store, QObject *parent, int pageSize, int firstPageSize)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_filter(kind)
    , m_pageSize(qMax(1, pageSize))
    , m_firstPageSize(firstPageSize > 0 ? firstPageSize : m_pageSize)
{
    // With a zero interval the timer fires on the next turn of the event loop, so a burst of
    // entriesChanged signals, say fifty in a row, ends in a single reload.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(0);
    connect(&m_reloadTimer, &QTimer::timeout, this, &KVListTableModel::reloadLoadedRows);
    connect(m_store, &KVListStore::entriesChanged, this, [this](KVListKind k) {
        if (k == m_filter.kind())
            m_reloadTimer.start();
    });
    reload();
}

// The rows are reloaded before filterChanged goes out, so a receiver that reads the model finds
// rows matching the new filter.
void KVListTableModel::setFilterIndex(int index)
{
    m_filter.setFilterIndex(index);
    reload();
    Q_EMIT filterChanged();
}

void KVListTableModel::setSearchText(const QString &text)
{
    m_searchText = text;
    m_filter.setSearchText(text);
    reload();
    Q_EMIT filterChanged();
}

void KVListTableModel::reload() { load(m_firstPageSize); }

void KVListTableModel::reloadLoadedRows() { load(qMax(m_firstPageSize, m_rows.size())); }

void KVListTableModel::load(int rows)
{
    // A reload still pending would only repeat the query below, so it is dropped.
    m_reloadTimer.stop();
    QVariantList values;
    const QString condition = m_filter.condition(&values);
    const QList<KVListEntry> page
        = m_store->entriesWhere(m_filter.kind(), condition, values, storeOrder() ? rows : -1, 0);
    // The query is finished before the reset begins and the sorting happens inside it, so views
    // see one step from the old rows to the new ones in their final order.
    beginResetModel();
    m_rows = page;
    // A full page means there may be more. With exactly 2000 matches and a page of 2000 this is
    // set although nothing follows; the next fetchMore() then gets an empty page and clears it.
    m_more = storeOrder() && page.size() == rows;
    if (!storeOrder())
        sortRows();
    endResetModel();
}

// A negative column is let through and means the store's own order, see storeOrder(). Going from
// -1 to column 1 descending keeps the rows, since both name that order; a change to or from
// another order queries again.
void KVListTableModel::sort(int column, Qt::SortOrder order)
{
    if (column >= columnCount() || (column == m_sortColumn && order == m_sortOrder))
        return;
    const bool wasStoreOrder = storeOrder();
    m_sortColumn = column;
    m_sortOrder = order;
    if (!(wasStoreOrder && storeOrder())) // the rows loaded are already in this order
        reload();
}

int KVListTableModel::compareDescriptions(const QVariant &a, const QVariant &b)
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a.toString(), b.toString());
}

void KVListTableModel::sortRows()
{
    const int column = m_sortColumn;
    // The type of the first value picks the comparison, which works because value() gives one type
    // per column. The sort direction applies to the column only: rows that tie stay newest first
    // in ascending order too.
    auto less = [this, column](const KVListEntry &a, const KVListEntry &b) {
        const QVariant va = value(a, column);
        const QVariant vb = value(b, column);
        int c = 0;
        if (va.userType() == QMetaType::QDateTime)
            c = va.toDateTime() < vb.toDateTime() ? -1 : (vb.toDateTime() < va.toDateTime() ? 1 : 0);
        else if (va.userType() == QMetaType::LongLong)
            c = va.toLongLong() < vb.toLongLong() ? -1 : (vb.toLongLong() < va.toLongLong() ? 1 : 0);
        else
            c = compareDescriptions(va, vb);
        if (c == 0) // newest first among equals, as the store orders them
            return b.time < a.time;
        return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
}

bool KVListTableModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && m_more; }

// Appends the next page, using the number of rows held as the offset: with 100 rows loaded and a
// page size of 2000 it asks for 2000 entries from offset 100. That fits only while the rows are in
// the store's order, hence the storeOrder() test.
void KVListTableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_more || !storeOrder())
        return;
    QVariantList values;
    const QString condition = m_filter.condition(&values);
    const QList<KVListEntry> page
        = m_store->entriesWhere(m_filter.kind(), condition, values, m_pageSize, m_rows.size());
    m_more = page.size() == m_pageSize;
    if (page.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + page.size() - 1);
    for (const KVListEntry &e : page)
        m_rows.append(e);
    endInsertRows();
}

// Searches the loaded rows only, so -1 can also mean that the entry lies on a page not fetched
// yet.
int KVListTableModel::rowOfId(const QString &id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return i;
    }
    return -1;
}

int KVListTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.size(); }

int KVListTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    switch (m_filter.kind()) {
    case KVListKind::Call:
        return CallColumnCount;
    case KVListKind::Voicemail:
        return VoicemailColumnCount;
    case KVListKind::Fax:
        return FaxColumnCount;
    }
    return 0;
}

namespace {
// Minutes are not split into hours and seconds get two digits: 65 gives "1:05" and 3725 gives
// "62:05".
QString durationText(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QVariant KVListTableModel::display(const KVListEntry &e, int column) const
{
    if (column == 1) // the time column of every list: the view's delegate words it
        return e.time;
    if (column == 2)
        return e.displayCallDescription();
    switch (m_filter.kind()) {
    case KVListKind::Call:
        switch (column) {
        case CallNumber:
            return e.phoneNumber();
        case CallLine:
            return e.incomingLine();
        case CallDuration:
            return durationText(e.duration);
        }
        break;
    case KVListKind::Voicemail:
        switch (column) {
        case VoicemailCaller:
            return e.callerNumber;
        case VoicemailMailbox:
            return e.mailboxName;
        case VoicemailFolder:
            return e.folder;
        case VoicemailDuration:
            return durationText(e.duration);
        }
        break;
    case KVListKind::Fax:
        switch (column) {
        case FaxNumber:
            return e.displayNumber();
        case FaxFolder:
            return e.folder;
        case FaxComplete:
            return e.isPartialText();
        }
        break;
    }
    return QVariant();
}

// Gives sortRows() and ValueRole something comparable: a duration stays a number of seconds, so 65
// sorts before 600 whatever their texts look like. The state column yields its image name and thus
// sorts by that.
QVariant KVListTableModel::value(const KVListEntry &e, int column) const
{
    if (column == 0)
        return e.stateImage();
    if (column == 1)
        return e.time;
    const bool duration = (m_filter.kind() == KVListKind::Call && column == CallDuration)
        || (m_filter.kind() == KVListKind::Voicemail && column == VoicemailDuration);
    if (duration)
        return e.duration;
    return display(e, column);
}

Qt::ItemFlags KVListTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && kind() != KVListKind::Call)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QVariant KVListTableModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indexes, so the row can be used below without a further
    // bounds check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const KVListEntry &e = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return display(e, index.column());
    case Qt::FontRole:
        if (e.displayCallDescriptionBold()) { // the whole row of an unread entry
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    case Qt::DecorationRole:
    case StateImageRole:
        return index.column() == 0 || role == StateImageRole ? QVariant(e.stateImage()) : QVariant();
    case IdRole:
        return e.id;
    case UnreadRole:
        return e.unread;
    case TimeRole:
        return e.time;
    case PhoneNumberRole:
        return e.phoneNumber();
    case ValueRole:
        return value(e, index.column());
    default:
        return QVariant();
    }
}

QVariant KVListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section is bounded by columnCount(), so each title array below needs one entry per
    // column, in the order of its enum in the header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QVariant();
    static const char *const call[] = { "", QT_TRID_NOOP("ListColumnTime"), QT_TRID_NOOP("ListColumnName"),
        QT_TRID_NOOP("ListColumnNumber"), QT_TRID_NOOP("ListColumnLine"), QT_TRID_NOOP("ListColumnDuration") };
    static const char *const voicemail[]
        = { "", QT_TRID_NOOP("ListColumnTime"), QT_TRID_NOOP("ListColumnName"), QT_TRID_NOOP("ListColumnCaller"),
              QT_TRID_NOOP("ListColumnMailbox"), QT_TRID_NOOP("ListColumnFolder"), QT_TRID_NOOP("ListColumnDuration") };
    static const char *const fax[] = { "", QT_TRID_NOOP("ListColumnTime"), QT_TRID_NOOP("ListColumnName"),
        QT_TRID_NOOP("ListColumnNumber"), QT_TRID_NOOP("ListColumnFolder"), QT_TRID_NOOP("ListColumnComplete") };
    const char *id = nullptr;
    switch (m_filter.kind()) {
    case KVListKind::Call:
        id = call[section];
        break;
    case KVListKind::Voicemail:
        id = voicemail[section];
        break;
    case KVListKind::Fax:
        id = fax[section];
        break;
    }
    // The state column has an icon and no title.
    return id && *id ? qtTrId(id) : QString();
    return QVariant();
}

QHash<int, QByteArray> KVListTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(UnreadRole, "unread");
    names.insert(StateImageRole, "stateImage");
    names.insert(TimeRole, "time");
    names.insert(PhoneNumberRole, "phoneNumber");
    names.insert(ValueRole, "value");
    return names;
}
