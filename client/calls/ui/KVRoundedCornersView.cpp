/*
 * Paints the rounded background of a quick-dial window and keeps its rows view clear of the
 * corners and the footer. The layout margins reserve the space that paintEvent draws in, so
 * setResizable changes both together.
 */
#include "KVRoundedCornersView.h"

#include "KVCallWindowImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kGripImageSize = 12;
}

KVRoundedCornersView::KVRoundedCornersView(bool lines, QWidget *parent)
    : QWidget(parent)
    , m_lines(lines)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, int(CornerRadius), 0, int(CornerRadius));
}

void KVRoundedCornersView::setResizable(bool resizable)
{
    m_resizable = resizable;
    layout()->setContentsMargins(0, int(CornerRadius), 0, resizable ? FooterHeight : int(CornerRadius));
    update();
}

void KVRoundedCornersView::setRowsView(QWidget *view)
{
    // The view owns its rows view: a new one replaces and deletes the old.
    delete m_rowsView;
    m_rowsView = view;
    layout()->addWidget(view);
}

void KVRoundedCornersView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    // Insetting by half a pixel centres the one-pixel outline on pixel centres, which keeps it
    // sharp and inside the widget.
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    p.fillPath(body, palette().color(m_lines ? QPalette::Base : QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawPath(body);
    if (m_resizable) {
        // At a height of 100 the footer starts at 77, where the layout's bottom margin begins too.
        const int y = height() - FooterHeight;
        p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
        p.drawPixmap(width() - kGripImageSize - 3, height() - kGripImageSize - 3,
            KVCallWindowImages::pixmap(QStringLiteral("resizer"), kGripImageSize));
    }
}
