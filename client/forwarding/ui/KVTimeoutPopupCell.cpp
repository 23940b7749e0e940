#include "KVTimeoutPopupCell.h"

#include "KVRadioPopupCell.h"
#include "KVRadioTextCell.h"
#include "KVRedirectTableModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

KVTimeoutPopupCell::KVTimeoutPopupCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void KVTimeoutPopupCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QStyleOptionViewItem background(opt);
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, opt.widget);
    // The rule's own value, also when it is not one of the offered ones: it is what the phone
    // system does, and what is sent back unless the user picks another.
    KVRadioPopupCell::paintPopup(painter, opt, opt.rect, index.data(Qt::DisplayRole).toString());
}

QSize KVTimeoutPopupCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(qMax(size.width() + 30, 70), qMax(size.height(), 24));
}

QWidget *KVTimeoutPopupCell::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return KVRadioPopupCell::createPopupEditor(
        const_cast<KVTimeoutPopupCell *>(this), parent, KVRedirectTableModel::timeouts());
}

void KVTimeoutPopupCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box)
        return;
    const QString value = index.data(Qt::DisplayRole).toString();
    if (!value.isEmpty() && !KVRedirectTableModel::timeouts().contains(value)) {
        // Shown first, so that opening the menu does not pretend another value is set; the
        // model refuses it, so picking it keeps the rule as it is.
        box->insertItem(0, value);
        box->setCurrentIndex(0);
        return;
    }
    box->setCurrentIndex(index.data(KVRedirectTableModel::TimeoutIndexRole).toInt());
}

void KVTimeoutPopupCell::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (box && KVRadioPopupCell::isPicked(box))
        model->setData(index, box->currentText(), Qt::EditRole);
}

bool KVTimeoutPopupCell::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsEditable))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->pos()))
        return false;
    if (QAbstractItemView *view = KVRadioTextCell::viewOf(option))
        view->edit(index);
    return true;
}
