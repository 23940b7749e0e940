#pragma once

#include "KVListTableModel.h"

#include <QPointer>

class QAbstractItemView;

// The list's table model as the list window shows it: a cell's accessible text
// (Qt::AccessibleTextRole) is the text its view's delegate draws — the worded time, the
// folder's title, the formatted duration — and the state column's image in words, so a screen
// reader reads what a sighted user sees rather than the stored value.
//
// Thread: main thread only. The view is not owned; without one the cells read their display text.
class KVListCellTextModel : public KVListTableModel {
    Q_OBJECT
public:
    using KVListTableModel::KVListTableModel;

    void setView(QAbstractItemView *view) { m_view = view; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The state image's meaning ("Missed call"), empty for an unknown image.
    static QString stateText(const QString &image);

private:
    QPointer<QAbstractItemView> m_view;
};
