#pragma once

#include "SourceListItem.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

// The source list as a tree model over SourceListItem: top-level items and their sub-lists.
// Titles are editable; the badge and the group flag are data roles the badge delegate draws.
class KVSourceListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1, // QString
        BadgeRole, // int, SourceListItem::NoBadge for none
        FilterIndexRole, // int
        GroupRole, // bool: a group row (not a list)
    };

    explicit KVSourceListModel(QObject *parent = nullptr);
    ~KVSourceListModel() override;

    // Takes ownership of the top-level item.
    SourceListItem *appendItem(std::unique_ptr<SourceListItem> item);
    SourceListItem *itemForIndex(const QModelIndex &index) const;
    QModelIndex indexForIdentifier(const QString &identifier) const;
    // Every item, depth first.
    QList<SourceListItem *> allItems() const;
    // The badges changed: repaint every row.
    void badgesChanged();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int rowOf(const SourceListItem *item) const;

    std::vector<std::unique_ptr<SourceListItem>> m_items;
};
