#include "KVScopeBar.h"

#include <QLinearGradient>
#include <QPainter>

void KVScopeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // From the window's own colour, a little darker below: light and dark palettes alike.
    const QColor window = palette().color(QPalette::Window);
    QLinearGradient gradient(rect().bottomLeft(), rect().topLeft());
    gradient.setColorAt(0, window.darker(108));
    gradient.setColorAt(1, window.lighter(102));
    painter.fillRect(rect(), gradient);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
