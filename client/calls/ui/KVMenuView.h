#pragma once

#include <QListView>

// The rows of a quick-dial window, in a scroll view with a vertical scroller only. Rows follow
// the mouse like a menu: moving over a row reports it, leaving the view reports that, a release
// over a row reports the choice. A press selects nothing by itself and the view never takes
// keyboard focus; the controller decides what is highlighted.
class KVMenuView : public QListView {
    Q_OBJECT
public:
    explicit KVMenuView(QWidget *parent = nullptr);

    // The row under the mouse when it last moved, or -1.
    int hoveredRow() const { return m_hoveredRow; }

Q_SIGNALS:
    void rowEntered(int row);
    void rowsExited();
    void rowReleased(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void hoverAt(const QPoint &pos);

    int m_hoveredRow = -1;
};
