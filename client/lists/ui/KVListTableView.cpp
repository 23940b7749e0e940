/*
 * Sets up a read-only drag source with whole-row selection and hands the decisions to its owner:
 * the drag provider makes the data for the selected rows, and a signal reports the space bar.
 */
#include "KVListTableView.h"

#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

KVListTableView::KVListTableView(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setSortingEnabled(false); // the controller sets the model's order itself
    setWordWrap(false);
    // Tab leaves the table for the next control; the arrow keys move between the rows.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
}

QList<int> KVListTableView::selectedRows() const
{
    QList<int> rows;
    // A view has no selection model until a model is set.
    if (!selectionModel())
        return rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection lists rows in the order of its ranges; rows picked as 5, 2, 9 come out as 2,
    // 5, 9.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void KVListTableView::startDrag(Qt::DropActions supportedActions)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !m_dragProvider)
        return;
    QMimeData *data = m_dragProvider(rows);
    if (!data) {
        // Announces a provider's refusal; an empty selection or a missing provider ends silently.
        Q_EMIT dragRefused();
        return;
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // Masking out the move action keeps a drop target from asking for the rows to be removed here.
    drag->exec(supportedActions & (Qt::CopyAction | Qt::LinkAction), Qt::CopyAction);
}

void KVListTableView::keyPressEvent(QKeyEvent *event)
{
    // Kept from the base class, which would use the key for selecting; Ctrl+Space still reaches
    // it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Q_EMIT spacePressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
