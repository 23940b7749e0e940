#pragma once

#include <QStyledItemDelegate>

// Draws a source-list row: group rows in small capitals, list rows with their icon and title,
// and at the right edge a rounded badge with the unread count when the row has one.
class KVBadgeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The badge's rectangle inside a row's rectangle for a text (empty when no badge).
    static QRect badgeRect(const QRect &row, const QFontMetrics &metrics, const QString &text);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
