#pragma once

#include <QSize>
#include <QWidget>

class KVRoundedCornersView;

// The frameless, rounded window of the quick-dial list and of its number submenu. It never
// takes keyboard focus (the call window's field keeps it) and it stays above the window it
// belongs to. With resizeEnabled, dragging in the bottom right corner resizes it, keeping the
// top left corner and never going below the minimum size; resized() tells when a drag ended.
class KVMenuWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int GripSize = 20; // pixels, the corner area that resizes

    // parent: the window the list belongs to (it stays above it).
    explicit KVMenuWindow(QWidget *parent, bool lines);

    KVRoundedCornersView *contentView() const { return m_contentView; }
    bool resizeEnabled() const { return m_resizeEnabled; }
    void setResizeEnabled(bool enabled);

Q_SIGNALS:
    void resized(const QSize &size);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    KVRoundedCornersView *m_contentView;
    bool m_resizeEnabled = false;
    bool m_resizing = false;
    QPoint m_pressOffset; // from the bottom right corner to the press point
};
