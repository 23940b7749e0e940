#pragma once

#include <QStyledItemDelegate>

// The time-out cell of a "TIMEOUT" rule: a pop-up of the offered time-outs with the rule's
// time-out chosen. A value that is not offered is shown as it is and kept until the user
// picks one of the offered ones.
class KVTimeoutPopupCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVTimeoutPopupCell(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};
