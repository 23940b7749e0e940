/*
 * Draws and edits a table cell made of a radio button and a pop-up list of voicemail boxes.
 * Painting only imitates a combo box; a real QComboBox is created when editing starts. editorEvent
 * decides by the click position whether the radio is chosen or the list opens. Both routes end in
 * the model's setData with a destination record: a box index together with the selected flag set
 * to true.
 */
#include "KVRadioPopupCell.h"

#include "KVRadioTextCell.h"
#include "KVRedirectTableModel.h"
#include "KVRedirection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

// The mark is set by a user's pick; until then the property is invalid and reads as false.
bool KVRadioPopupCell::isPicked(const QWidget *editor) { return editor->property(PickedProperty).toBool(); }

KVRadioPopupCell::KVRadioPopupCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void KVRadioPopupCell::paintPopup(
    QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect, const QString &text)
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionComboBox box;
    box.rect = rect.adjusted(1, 1, -1, -1);
    // Just these two states are passed on, so the box is not drawn as selected or focused along
    // with its row.
    box.state = option.state & (QStyle::State_Enabled | QStyle::State_Active);
    box.palette = option.palette;
    box.fontMetrics = option.fontMetrics;
    box.direction = option.direction;
    box.currentText = text;
    box.editable = false;
    box.frame = true;
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, option.widget);
}

QWidget *KVRadioPopupCell::createPopupEditor(QStyledItemDelegate *delegate, QWidget *parent, const QStringList &items)
{
    auto *editor = new QComboBox(parent);
    editor->addItems(items);
    // activated reports a user's choice, also of the entry already shown, but not a
    // setCurrentIndex call. The mark must be set before commitData, because that makes the view
    // call setModelData, which returns early without it.
    QObject::connect(editor, QOverload<int>::of(&QComboBox::activated), delegate, [delegate, editor] {
        editor->setProperty(PickedProperty, true);
        Q_EMIT delegate->commitData(editor);
        Q_EMIT delegate->closeEditor(editor);
    });
    // Waits for the event loop, so the view can fill and place the editor before the list opens.
    // With the editor as context, nothing happens if it is deleted first.
    QTimer::singleShot(0, editor, &QComboBox::showPopup);
    return editor;
}

void KVRadioPopupCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool on = index.data(KVRedirectTableModel::RecordRole).toMap().value(KVRedirection::SelectedKey).toBool();
    const QRect rest = KVRadioTextCell::paintRadio(painter, opt, on);
    // A rule without boxes gets the radio button alone.
    if (!index.data(KVRedirectTableModel::MailboxNamesRole).toStringList().isEmpty())
        paintPopup(painter, opt, rest, index.data(Qt::DisplayRole).toString());
}

QSize KVRadioPopupCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width() + KVRadioTextCell::RadioAreaWidth + 30, qMax(size.height(), 24));
}

QWidget *KVRadioPopupCell::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // createEditor is const, but the editor's handler emits signals of the delegate, hence the
    // cast.
    return createPopupEditor(const_cast<KVRadioPopupCell *>(this), parent,
        index.data(KVRedirectTableModel::MailboxNamesRole).toStringList());
}

void KVRadioPopupCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        const QVariantMap record = index.data(KVRedirectTableModel::RecordRole).toMap();
        // List positions equal box positions, because the items were filled from the rule's
        // mailbox names in their order.
        box->setCurrentIndex(record.value(KVRedirection::MailboxIndexKey).toInt());
    }
}

void KVRadioPopupCell::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    // A view also commits an editor that merely loses focus; without a pick that must not switch
    // the destination to voicemail.
    if (!box || !isPicked(box) || box->currentIndex() < 0)
        return;
    // Picking a box chooses it as the destination.
    model->setData(index,
        QVariantMap { { KVRedirection::MailboxIndexKey, box->currentIndex() }, { KVRedirection::SelectedKey, true } },
        KVRedirectTableModel::RecordRole);
}

void KVRadioPopupCell::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Starts to the right of the radio button, which stays visible during editing.
    editor->setGeometry(option.rect.adjusted(KVRadioTextCell::RadioAreaWidth, 0, 0, 0));
}

bool KVRadioPopupCell::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsEnabled))
        return false;
    auto choose = [&] {
        // Built on the current record to keep its box index, since setMailboxDestination ignores a
        // record without one.
        QVariantMap record = index.data(KVRedirectTableModel::RecordRole).toMap();
        record.insert(KVRedirection::SelectedKey, true);
        model->setData(index, record, KVRedirectTableModel::RecordRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->pos()))
            return false;
        // A click in the radio area chooses voicemail at once with the current box. A click
        // further right opens the list, and the rule stays as it is until a box is picked.
        if (mouse->pos().x() < option.rect.left() + KVRadioTextCell::RadioAreaWidth) {
            choose();
        } else if (index.flags() & Qt::ItemIsEditable) {
            if (QAbstractItemView *view = KVRadioTextCell::viewOf(option))
                view->edit(index);
        }
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Other keys are left to the view, which needs them for moving between cells.
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        choose();
        return true;
    }
    default:
        return false;
    }
}
