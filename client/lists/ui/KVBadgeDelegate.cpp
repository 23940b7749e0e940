/*
 * Paints a source-list row in two steps: the style draws the row into a rectangle shortened at the
 * right, then the rounded count goes into the strip left free. paint() gets the group flag and the
 * count from the model, and badgeRect() turns the count's text into a position. An empty text
 * gives an empty rectangle, which paint() takes as the sign to leave the row at full width and
 * stop after the style's part.
 */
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
    // Never narrower than high, so that a short text gets a circle and not an upright oval: with a
    // metrics height of 16 the badge is 18 high, and a 5 pixel wide digit, needing 17, is widened
    // to 18.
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
    // Zero, a negative count and a row without the role (toInt() gives 0) all end as an empty
    // text.
    const QString badgeText = badge > 0 ? QString::number(badge) : QString();
    const QRect badgeArea = badgeRect(opt.rect, opt.fontMetrics, badgeText);
    if (!badgeArea.isEmpty())
        opt.rect.setRight(badgeArea.left() - BadgeMargin / 2);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (badgeArea.isEmpty())
        return;
    // The view goes on painting with the same painter, so the hint, font and pen set below must be
    // undone by restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    QPainterPath path;
    path.addRoundedRect(badgeArea, badgeArea.height() / 2.0, badgeArea.height() / 2.0);
    // Unselected: the text colour softened towards the background, with the background's
    // colour as text; selected: the selection's colours the other way round.
    const QColor text = option.palette.color(QPalette::Text);
    const QColor base = option.palette.color(QPalette::Base);
    // Black text on a white base gives 0.45 in all three channels, a middle grey.
    const QColor fill = selected
        ? option.palette.color(QPalette::HighlightedText)
        : QColor::fromRgbF(0.55 * text.redF() + 0.45 * base.redF(), 0.55 * text.greenF() + 0.45 * base.greenF(),
            0.55 * text.blueF() + 0.45 * base.blueF());
    painter->fillPath(path, fill);
    // Starts from the caller's font, not from opt's, which a group row has shrunk and capitalised.
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(selected ? option.palette.color(QPalette::Highlight) : base);
    painter->drawText(badgeArea, Qt::AlignCenter, badgeText);
    painter->restore();
}

QSize KVBadgeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(qMax(size.height(), RowHeight));
    return size;
}
