#include "KVBadgeDelegate.h"

#include "KVSourceListModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int BadgeMargin = 6;
constexpr int BadgePadding = 6;
constexpr int RowHeight = 22;
} // namespace

QRect KVBadgeDelegate::badgeRect(const QRect &row, const QFontMetrics &metrics, const QString &text)
{
    if (text.isEmpty())
        return QRect();
    const int height = metrics.height() + 2;
    const int width = qMax(height, metrics.horizontalAdvance(text) + 2 * BadgePadding);
    return QRect(row.right() - BadgeMargin - width, row.center().y() - height / 2, width, height);
}

void KVBadgeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool group = index.data(KVSourceListModel::GroupRole).toBool();
    if (group) {
        opt.font.setBold(true);
        opt.font.setCapitalization(QFont::AllUppercase);
        opt.font.setPointSizeF(opt.font.pointSizeF() * 0.85);
        opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Disabled, QPalette::Text));
    }
    const int badge = index.data(KVSourceListModel::BadgeRole).toInt();
    const QString badgeText = badge > 0 ? QString::number(badge) : QString();
    const QRect badgeArea = badgeRect(opt.rect, opt.fontMetrics, badgeText);
    if (!badgeArea.isEmpty())
        opt.rect.setRight(badgeArea.left() - BadgeMargin / 2);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (badgeArea.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath path;
    path.addRoundedRect(badgeArea, badgeArea.height() / 2.0, badgeArea.height() / 2.0);
    painter->fillPath(path, selected ? QColor(Qt::white) : QColor(0x8a, 0x98, 0xad));
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
    painter->drawText(badgeArea, Qt::AlignCenter, badgeText);
    painter->restore();
}

QSize KVBadgeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(qMax(size.height(), RowHeight));
    return size;
}
