/*
 * Offers suggestion records as a flat, read-only list; setRecords replaces them all within a model
 * reset, so attached views drop their old indexes.
 */
#include "KVSuggestionModel.h"

#include "KVSuggestionRecord.h"

KVSuggestionModel::KVSuggestionModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void KVSuggestionModel::setRecords(const KVSuggestionList &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

int KVSuggestionModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_records.size(); }

QVariant KVSuggestionModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within the
    // records. Unsupported roles yield an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QVariantMap record = m_records.at(index.row());
    if (role == RecordRole)
        return record;
    if (role == Qt::DisplayRole)
        return record.contains(KVSuggestion::kSuggestionLeanTitle) ? record.value(KVSuggestion::kSuggestionLeanTitle)
                                                                   : record.value(KVSuggestion::kSuggestionNumber);
    return QVariant();
}
