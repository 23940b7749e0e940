#pragma once

#include "KVSuggestionList.h"

#include <QAbstractListModel>
#include <QVariantMap>

// The rows of the quick-dial list: suggestion records (main list) or the number entries of one
// record (submenu), in the given order. Each role is one record key; Qt::DisplayRole gives
// "leanTitle" or, for number entries, "number".
class KVSuggestionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 }; // the whole record as QVariantMap

    explicit KVSuggestionModel(QObject *parent = nullptr);

    void setRecords(const KVSuggestionList &records);
    const KVSuggestionList &records() const { return m_records; }
    QVariantMap record(int row) const { return m_records.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    KVSuggestionList m_records;
};
