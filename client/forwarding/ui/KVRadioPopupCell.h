#pragma once

#include <QStyledItemDelegate>

// The voicemail-box destination cell: the radio button of KVRadioTextCell in the leftmost 19
// points and a pop-up menu of the rule's boxes to the right of it. Its value is the model's
// record ("selected", "mailboxIndex", KVRedirectTableModel::RecordRole). A click on the radio
// button of an enabled cell, or Space, chooses the shown box; a click on the menu part opens
// the menu, and picking a box chooses it.
class KVRadioPopupCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KVRadioPopupCell(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Paints a pop-up button showing `text` in `rect` (shared with the time-out cell).
    static void paintPopup(
        QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QString &text);
    // A pop-up editor that commits as soon as an item is picked and opens its menu at once.
    static QWidget *createPopupEditor(QStyledItemDelegate *delegate, QWidget *parent, const QStringList &items);
    // Whether the user picked an item in such an editor: leaving it without a pick (focus
    // moving away) must not change the rule.
    static bool isPicked(const QWidget *editor);
    static constexpr const char *PickedProperty = "kvPicked";

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};
