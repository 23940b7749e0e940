#pragma once

#include <QSortFilterProxyModel>

// The rules of one condition, chosen by the tag of the window's condition buttons.
class KVRedirectFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Tag { AlwaysTag = 100, BusyTag = 101, TimeoutTag = 102 };

    // "ALWAYS", "BUSY" or "TIMEOUT" for the three tags; empty (no filter) for any other.
    static QString redirectionFilterForTag(int tag);

    explicit KVRedirectFilterModel(QObject *parent = nullptr);

    int selectedTag() const { return m_selectedTag; }
    void setSelectedTag(int tag);
    QString redirectionFilter() const { return m_redirectionFilter; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int m_selectedTag = 0;
    QString m_redirectionFilter;
};
