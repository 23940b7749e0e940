/*
 * Turns raw mouse events into row signals. Presses, moves and scrolling all go through hoverAt,
 * which compares the row under the mouse with the last one. The mouse handlers skip QListView's
 * own, so the mouse changes no selection here.
 */
#include "KVMenuView.h"

#include <QMouseEvent>
#include <QScrollBar>

KVMenuView::KVMenuView(QWidget *parent)
    : QListView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
}

// Signals only changes: from row 2 to row 3 there is one rowEntered(3) and no rowsExited. Empty
// space counts as -1. The row is stored first, so a nested call from a slot compares with the new
// one.
void KVMenuView::hoverAt(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    const int row = index.isValid() ? index.row() : -1;
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    if (row >= 0)
        Q_EMIT rowEntered(row);
    else
        Q_EMIT rowsExited();
}

void KVMenuView::mousePressEvent(QMouseEvent *event)
{
    hoverAt(event->pos());
    event->accept();
}

void KVMenuView::mouseMoveEvent(QMouseEvent *event)
{
    hoverAt(event->pos());
    event->accept();
}

void KVMenuView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The place of the release decides, not that of the press: pressed on row 1 and released over
    // row 4 reports 4.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        Q_EMIT rowReleased(index.row());
}

void KVMenuView::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

void KVMenuView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    if (m_hoveredRow >= 0) {
        m_hoveredRow = -1;
        Q_EMIT rowsExited();
    }
}

void KVMenuView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Rows moved under a resting mouse: the row now under it is the hovered one.
    if (underMouse())
        hoverAt(viewport()->mapFromGlobal(QCursor::pos()));
}
