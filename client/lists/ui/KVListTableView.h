#pragma once

#include <QTableView>

#include <functional>

class QMimeData;

// The table of a list view: rows dragged out become files (the controller makes the data,
// or refuses the drag), and the space bar asks for the preview of the selection.
class KVListTableView : public QTableView {
    Q_OBJECT
public:
    // Answers the data of a drag of these rows, or nullptr to refuse it.
    using DragProvider = std::function<QMimeData *(const QList<int> &rows)>;

    explicit KVListTableView(QWidget *parent = nullptr);

    void setDragProvider(DragProvider provider) { m_dragProvider = std::move(provider); }
    // The rows selected, in ascending order.
    QList<int> selectedRows() const;

Q_SIGNALS:
    void spacePressed();
    // A drag was refused (the controller said why).
    void dragRefused();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DragProvider m_dragProvider;
};
