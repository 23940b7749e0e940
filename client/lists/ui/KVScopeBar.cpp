#include "KVScopeBar.h"

#include <QLinearGradient>
#include <QPainter>

void KVScopeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().bottomLeft(), rect().topLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.90, 0.90, 0.90));
    gradient.setColorAt(1, QColor::fromRgbF(0.98, 0.98, 0.98));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor::fromRgbF(0.75, 0.75, 0.75));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
