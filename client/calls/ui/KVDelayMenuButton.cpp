#include "KVDelayMenuButton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

namespace {
// The menu sits just below the button's left edge, clear of its frame.
constexpr int kMenuOffsetX = 1;
constexpr int kMenuOffsetY = 6;
} // namespace

KVDelayMenuButton::KVDelayMenuButton(QWidget *parent)
    : QPushButton(parent)
    , m_holdTimer(new QTimer(this))
{
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &KVDelayMenuButton::showButtonMenu);
}

QPoint KVDelayMenuButton::menuPosition() const { return mapToGlobal(QPoint(kMenuOffsetX, height() + kMenuOffsetY)); }

void KVDelayMenuButton::mousePressEvent(QMouseEvent *event)
{
    m_menuOpenedByHold = false;
    QPushButton::mousePressEvent(event);
    // An empty menu (no phones known yet) would swallow the click for nothing.
    if (event->button() == Qt::LeftButton && m_buttonMenu && !m_buttonMenu->actions().isEmpty() && isDown())
        m_holdTimer->start(int(m_menuDelay * 1000));
}

void KVDelayMenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_holdTimer->stop();
    if (m_menuOpenedByHold) {
        // The hold already answered with the menu; this release must not click as well.
        m_menuOpenedByHold = false;
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void KVDelayMenuButton::showButtonMenu()
{
    if (!m_buttonMenu || !isDown())
        return;
    m_menuOpenedByHold = true;
    setDown(false);
    m_buttonMenu->popup(menuPosition());
    Q_EMIT menuShown();
}
