/*
 * Presents a tree of SourceListItem objects as a Qt item model with one column. m_items owns the
 * top items, and the items below them are reached through children(). Each valid index carries a
 * bare pointer to its item, from which parent(), data() and setData() find their way back, so an
 * item must outlive the indexes made for it. index() and rowCount() would follow deeper levels,
 * but allItems() and badgesChanged() go no further than one level below the top.
 */
#include "KVSourceListModel.h"

KVSourceListModel::KVSourceListModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

KVSourceListModel::~KVSourceListModel() = default;

// Takes ownership and returns a plain pointer, which stays valid when more items are added, since
// the container holds pointers and not the items themselves.
SourceListItem *KVSourceListModel::appendItem(std::unique_ptr<SourceListItem> item)
{
    const int row = int(m_items.size());
    // Views must be told before the container changes; the new row is the old size, so 3 when
    // there are three items.
    beginInsertRows(QModelIndex(), row, row);
    m_items.push_back(std::move(item));
    endInsertRows();
    return m_items.back().get();
}

SourceListItem *KVSourceListModel::itemForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<SourceListItem *>(index.internalPointer()) : nullptr;
}

QList<SourceListItem *> KVSourceListModel::allItems() const
{
    QList<SourceListItem *> out;
    for (const auto &top : m_items) {
        out << top.get();
        out << top->children();
    }
    return out;
}

// Gives -1 for an item that has no parent and is not among the top items.
int KVSourceListModel::rowOf(const SourceListItem *item) const
{
    if (item->parent())
        return item->row();
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).get() == item)
            return int(i);
    }
    return -1;
}

// The first match in tree order wins if an identifier occurs twice. The row is the item's place
// among its siblings, not in the flat list: the first top item's second child is entry 2 there but
// row 1.
QModelIndex KVSourceListModel::indexForIdentifier(const QString &identifier) const
{
    for (SourceListItem *item : allItems()) {
        if (item->identifier() == identifier)
            return createIndex(rowOf(item), 0, item);
    }
    return QModelIndex();
}

void KVSourceListModel::badgesChanged()
{
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex top = index(row, 0);
        Q_EMIT dataChanged(top, top, { BadgeRole });
        // One signal covers a single parent's rows, so the children need their own. Without
        // children there is no last row to name, and none is sent.
        if (const int n = rowCount(top))
            Q_EMIT dataChanged(index(0, 0, top), index(n - 1, 0, top), { BadgeRole });
    }
}

QModelIndex KVSourceListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < int(m_items.size()) ? createIndex(row, 0, m_items.at(size_t(row)).get()) : QModelIndex();
    const SourceListItem *p = itemForIndex(parent);
    return p && row < p->children().size() ? createIndex(row, 0, p->children().at(row)) : QModelIndex();
}

QModelIndex KVSourceListModel::parent(const QModelIndex &child) const
{
    const SourceListItem *item = itemForIndex(child);
    if (!item || !item->parent())
        return QModelIndex();
    // The row must be the parent's own place among its siblings, because Qt compares indexes by
    // row as well as by pointer.
    return createIndex(rowOf(item->parent()), 0, item->parent());
}

int KVSourceListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_items.size());
    if (parent.column() != 0)
        return 0;
    // No null check is needed: a valid index of this model was made with an item's pointer.
    return itemForIndex(parent)->children().size();
}

int KVSourceListModel::columnCount(const QModelIndex &) const { return 1; }

QVariant KVSourceListModel::data(const QModelIndex &index, int role) const
{
    const SourceListItem *item = itemForIndex(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->title();
    case Qt::DecorationRole:
        return item->hasIcon() ? QVariant(item->icon()) : QVariant();
    case IdentifierRole:
        return item->identifier();
    case BadgeRole:
        return item->badgeValue();
    case FilterIndexRole:
        return item->filterIndex();
    case GroupRole:
        // Worked out at each call, so a top item stops being a group as soon as it gets a child or
        // an icon.
        return !item->parent() && !item->hasChildren() && !item->hasIcon();
    default:
        return QVariant();
    }
}

bool KVSourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    SourceListItem *item = itemForIndex(index);
    if (!item || role != Qt::EditRole)
        return false;
    item->setTitle(value.toString());
    // Both roles are named because data() answers both with the title.
    Q_EMIT dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

// Every valid index can be selected and edited, including those for which GroupRole is true.
Qt::ItemFlags KVSourceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
