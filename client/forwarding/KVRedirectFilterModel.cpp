/*
 * Narrows the redirect table to the rules of one type: a button tag is turned into a type text,
 * and a source row stays visible when its TypeRole value equals that text.
 */
#include "KVRedirectFilterModel.h"

#include "KVRedirectTableModel.h"
#include "RYPVocabulary.h"

QString KVRedirectFilterModel::redirectionFilterForTag(int tag)
{
    switch (tag) {
    case AlwaysTag:
        return KVRedirectSettingTypeAlways;
    case BusyTag:
        return KVRedirectSettingTypeBusy;
    case TimeoutTag:
        return KVRedirectSettingTypeTimeout;
    default:
        return QString();
    }
}

KVRedirectFilterModel::KVRedirectFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void KVRedirectFilterModel::setSelectedTag(int tag)
{
    m_selectedTag = tag;
    const QString filter = redirectionFilterForTag(tag);
    // Unknown tags share the empty filter, so going from 0 to 5 updates the stored tag without
    // filtering again.
    if (filter == m_redirectionFilter)
        return;
    m_redirectionFilter = filter;
    invalidateFilter();
}

bool KVRedirectFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_redirectionFilter.isEmpty())
        return true;
    // TypeRole gives the same answer in each column, so column 0 will do.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(KVRedirectTableModel::TypeRole).toString() == m_redirectionFilter;
}
