/*
 * Draws and edits a table cell that is split at RadioAreaWidth into a radio image and a text part.
 * Painting, size hint, editor placement and click handling all use that same split, so they must
 * change together. The static helpers keep no state and take what they need from the style option.
 * Every change goes to the model through RecordRole, either from a closing editor in setModelData
 * or from a click or key in choose, and the next paint reads the selected flag back from there.
 */
#include "KVRadioTextCell.h"

#include "KVRedirectTableModel.h"
#include "KVRedirection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

// Centres the image in the radio area, with the odd point going to the left: (19 - 16 + 1) / 2 = 2
// points before it and 1 after. In a row 26 high it starts 5 below the top.
QRect KVRadioTextCell::radioRect(const QRect &cell)
{
    return QRect(cell.left() + (RadioAreaWidth - RadioImageSize + 1) / 2,
        cell.top() + (cell.height() - RadioImageSize) / 2, RadioImageSize, RadioImageSize);
}

// The two flags pick one of four resource names, for example KVRadioButtonOn.png or
// KVRadioButtonOffDis.png.
QPixmap KVRadioTextCell::radioImage(bool on, bool enabled)
{
    const QString name = QStringLiteral(":/forwarding/KVRadioButton%1%2.png")
                             .arg(on ? QLatin1String("On") : QLatin1String("Off"))
                             .arg(enabled ? QLatin1String("") : QLatin1String("Dis"));
    return QIcon(name).pixmap(RadioImageSize, RadioImageSize);
}

// Null when the option carries no widget or one that is not an item view, so callers must check.
// The const_cast is needed because the option holds a const pointer, while starting an edit
// changes the view.
QAbstractItemView *KVRadioTextCell::viewOf(const QStyleOptionViewItem &option)
{
    return qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
}

QRect KVRadioTextCell::paintRadio(QPainter *painter, const QStyleOptionViewItem &option, bool on)
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    // With text and icon removed, the style draws just the background across the full cell, so a
    // selection also runs beneath the radio image.
    QStyleOptionViewItem background(option);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const bool enabled = option.state & QStyle::State_Enabled;
    painter->drawPixmap(radioRect(option.rect), radioImage(on, enabled));
    return option.rect.adjusted(RadioAreaWidth, 0, 0, 0);
}

KVRadioTextCell::KVRadioTextCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void KVRadioTextCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool on = index.data(KVRedirectTableModel::RecordRole).toMap().value(KVRedirection::SelectedKey).toBool();
    QStyleOptionViewItem text(opt);
    // The radio goes first, because paintRadio fills the whole cell and would cover text drawn
    // earlier.
    text.rect = paintRadio(painter, opt, on);
    text.state &= ~QStyle::State_HasFocus; // the focus frame was drawn with the background
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, opt.widget);
}

QSize KVRadioTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The height is at least 20, which leaves 2 points above and below the image.
    return QSize(size.width() + RadioAreaWidth, qMax(size.height(), RadioImageSize + 4));
}

QWidget *KVRadioTextCell::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // Phone numbers: digits and the usual separators, "+" for the international form.
    editor->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    return editor;
}

void KVRadioTextCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The text comes from EditRole but is written back through RecordRole, so the model has to
    // serve both.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(index.data(Qt::EditRole).toString());
}

void KVRadioTextCell::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line)
        return;
    // Typing a number chooses it as the destination.
    model->setData(index,
        QVariantMap { { KVRedirection::TextKey, line->text().trimmed() }, { KVRedirection::SelectedKey, true } },
        KVRedirectTableModel::RecordRole);
}

void KVRadioTextCell::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Leaves the radio image visible beside the open editor.
    editor->setGeometry(option.rect.adjusted(RadioAreaWidth, 0, 0, 0));
}

void KVRadioTextCell::choose(QAbstractItemModel *model, const QModelIndex &index) const
{
    // Starts from the full record so that its other entries, such as the number, go back
    // unchanged.
    QVariantMap record = index.data(KVRedirectTableModel::RecordRole).toMap();
    record.insert(KVRedirection::SelectedKey, true);
    model->setData(index, record, KVRedirectTableModel::RecordRole);
}

bool KVRadioTextCell::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!(index.flags() & Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->pos()))
            return false;
        // Choosing comes before editing, so the destination stays chosen even if the editor is
        // then left without a commit.
        choose(model, index);
        // In a cell starting at x = 100, a release at 118 just chooses, while one at 119 also
        // opens the editor. The explicit edit call works whatever edit triggers the view has set.
        if (mouse->pos().x() >= option.rect.left() + RadioAreaWidth && (index.flags() & Qt::ItemIsEditable)) {
            if (QAbstractItemView *view = viewOf(option))
                view->edit(index);
        }
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Other keys are reported as unhandled, which leaves them to the view.
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        choose(model, index);
        return true;
    }
    default:
        return false;
    }
}
