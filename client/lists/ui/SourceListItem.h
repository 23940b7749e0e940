#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

// One row of the list window's source list: a list or one of its sub-lists, or a group row.
// The badge shows a count of unread entries; -1 shows none.
class SourceListItem {
public:
    static constexpr int NoBadge = -1;

    static std::unique_ptr<SourceListItem> itemWithTitle(
        const QString &title, const QString &identifier, const QIcon &icon = QIcon());

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString identifier() const { return m_identifier; }
    QIcon icon() const { return m_icon; }
    int badgeValue() const { return m_badgeValue; }
    void setBadgeValue(int value) { m_badgeValue = value; }
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }

    bool hasBadge() const { return m_badgeValue != NoBadge; }
    bool hasChildren() const { return !m_children.isEmpty(); }
    bool hasIcon() const { return !m_icon.isNull(); }

    // Takes ownership.
    SourceListItem *appendChild(std::unique_ptr<SourceListItem> child);
    const QList<SourceListItem *> &children() const { return m_children; }
    SourceListItem *parent() const { return m_parent; }
    int row() const;

    ~SourceListItem();

private:
    SourceListItem() = default;

    QString m_title;
    QString m_identifier;
    QIcon m_icon;
    int m_badgeValue = NoBadge;
    int m_filterIndex = 0;
    QList<SourceListItem *> m_children;
    SourceListItem *m_parent = nullptr;
};
