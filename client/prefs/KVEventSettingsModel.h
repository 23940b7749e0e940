#pragma once

#include <QAbstractTableModel>
#include <QVariantList>

// The "Events" setting as a table: one row per entry, in the stored order, with the event's
// localised name and two check boxes, "ShowEvent" and "AutomaticCloseEvent". A check written
// here replaces the whole array in Settings::client(); changes of "Events" made anywhere in the
// program (another open pane, the defaults put back) show at once.
//
// An entry that is not a dictionary keeps its row but cannot be edited, so that the rows stay
// the array's indexes. Thread: main thread.
class KVEventSettingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, ShowColumn, AutomaticCloseColumn, ColumnCount };
    static constexpr int EventNameRole = Qt::UserRole; // the entry's "EventName"

    explicit KVEventSettingsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    static QString settingKey(int column);
    bool isEntry(const QModelIndex &index) const;
    void reload(const QVariant &events);

    QVariantList m_events;
};
