/*
 * Builds the tree behind the source list: an item is made detached, then handed to a parent, which
 * deletes it together with itself.
 */
#include "SourceListItem.h"

std::unique_ptr<SourceListItem> SourceListItem::itemWithTitle(
    const QString &title, const QString &identifier, const QIcon &icon)
{
    std::unique_ptr<SourceListItem> item(new SourceListItem);
    item->m_title = title;
    item->m_identifier = identifier;
    item->m_icon = icon;
    return item;
}

SourceListItem::~SourceListItem() { qDeleteAll(m_children); }

SourceListItem *SourceListItem::appendChild(std::unique_ptr<SourceListItem> child)
{
    child->m_parent = this;
    m_children.append(child.get());
    return child.release();
}

int SourceListItem::row() const
{
    // A linear search among the siblings; an item without a parent reports row 0.
    return m_parent ? m_parent->m_children.indexOf(const_cast<SourceListItem *>(this)) : 0;
}
