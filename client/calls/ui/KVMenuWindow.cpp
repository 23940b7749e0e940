/*
 * Sets up a frameless window that takes no focus and runs the drag that resizes it. A press in the
 * corner starts the drag, moves change the size, and the release ends it and sends resized() once.
 * Other mouse events go to QWidget.
 */
#include "KVMenuWindow.h"

#include "KVRoundedCornersView.h"

#include <QMouseEvent>
#include <QVBoxLayout>

KVMenuWindow::KVMenuWindow(QWidget *parent, bool lines)
    // A tool tip kind of window: placed exactly where asked, above its window, and never
    // activated by the window system, so the field keeps the keyboard.
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_contentView(new KVRoundedCornersView(lines, this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_contentView);
    resize(20, 20);
}

void KVMenuWindow::setResizeEnabled(bool enabled)
{
    m_resizeEnabled = enabled;
    m_contentView->setResizable(enabled);
}

void KVMenuWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint corner(width(), height());
    // The distance to the corner is kept through the drag so the window does not jump. In a 300 x
    // 200 window a press at (290, 195) gives (10, 5); moving to (310, 205) then makes it 320 x
    // 210.
    const QPoint fromCorner = corner - event->pos();
    if (m_resizeEnabled && event->button() == Qt::LeftButton && fromCorner.x() <= GripSize
        && fromCorner.y() <= GripSize) {
        m_resizing = true;
        m_pressOffset = fromCorner;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KVMenuWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resizing) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint corner = event->pos() + m_pressOffset;
    resize(QSize(corner.x(), corner.y()).expandedTo(minimumSize()));
}

void KVMenuWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_resizing) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Applies the release position first, so resized() reports the final size.
    mouseMoveEvent(event);
    m_resizing = false;
    Q_EMIT resized(size());
}
