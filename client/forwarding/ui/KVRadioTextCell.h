#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// The phone-number destination cell: a radio button in the cell's leftmost 19 points and the
// editable number to the right of it. Its value is the model's destination record
// ("text", "selected", KVRedirectTableModel::RecordRole). A click on the radio button of an
// enabled cell, or Space, chooses the number; a click into the text chooses it as well and
// starts editing. A disabled cell (rule off) shows the disabled radio image and edits nothing.
class KVRadioTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RadioAreaWidth = 19;
    static constexpr int RadioImageSize = 16;

    // Where a cell's radio image sits, and the image for a state.
    static QRect radioRect(const QRect &cell);
    static QPixmap radioImage(bool on, bool enabled);
    // Paints the cell's background and the radio image; answers the rect left for the rest.
    static QRect paintRadio(QPainter *painter, const QStyleOptionViewItem &option, bool on);
    static QAbstractItemView *viewOf(const QStyleOptionViewItem &option);

    explicit KVRadioTextCell(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    void choose(QAbstractItemModel *model, const QModelIndex &index) const;
};
