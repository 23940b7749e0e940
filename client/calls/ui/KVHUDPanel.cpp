/*
 * Paints and moves the frameless window that the call and message layouts are placed in. Setters
 * store the state and ask for a repaint; paintEvent then draws background, title bar, footer and
 * outline from it, and drawTitle sets the window title into the bar. Having no window frame, the
 * panel handles dragging itself through the three mouse events. It decides nothing about calls: it
 * emits clicked and closing and leaves the reaction to its listener.
 */
#include "KVHUDPanel.h"

#include "KVHUDImages.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {
const QColor BackgroundColor(40, 40, 40, 191); // grey 40 at alpha 0.75
const QColor TitleBarColor(80, 80, 80, 191); // grey 80 at alpha 0.75
const QColor OutlineColor(255, 255, 255, 150);
const QColor SeparatorColor(255, 255, 255, 60);
} // namespace

KVHUDPanel::KVHUDPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setIcon(KVHUDImages::icon(QStringLiteral("hud_titlebar-close")));
    m_closeButton->setIconSize(QSize(CloseButtonSize, CloseButtonSize));
    // Centred in the title bar's height: (19 - 13) / 2 puts it 3 pixels from the top.
    m_closeButton->setGeometry(CloseButtonX, (TitleBarHeight - CloseButtonSize) / 2, CloseButtonSize, CloseButtonSize);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    m_closeButton->hide();
    // The button takes the same way as any other close, through closeEvent, so closing() is
    // emitted here too.
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
}

KVHUDPanel::~KVHUDPanel() = default;

void KVHUDPanel::setHUDStyleMask(quint64 mask)
{
    // The bits are not told apart: any value but 0 means a title bar with its close button.
    m_hudStyleMask = mask;
    m_closeButton->setVisible(mask != 0);
    // Widgets the layout adds later would otherwise lie above the button and take its clicks.
    m_closeButton->raise();
    update();
}

void KVHUDPanel::setShowsFooter(bool shows)
{
    m_showsFooter = shows;
    update();
}

void KVHUDPanel::setNameField(QLabel *name) { m_name = name; }

void KVHUDPanel::setDesignedSize(const QSize &size)
{
    // fitName compares with this height, so it has to be set after the layout has given the panel
    // its size.
    m_frameSize = size;
    resize(size);
}

void KVHUDPanel::fitName()
{
    // This check is what makes the growth happen once: after it the height is 105 + 16 = 121 and
    // no longer DesignedHeight. Panels designed with another height do not grow at all.
    if (!m_name || m_frameSize.height() != DesignedHeight)
        return;
    QFont font = m_name->font();
    font.setPointSizeF(NameFontPointSize);
    const int width = qMax(1, m_name->width());
    // The text wraps at the label's width with practically no limit on height, so the result tells
    // how tall the whole name would be.
    const QRect needed = QFontMetrics(font).boundingRect(
        QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_name->text());
    if (needed.height() < m_name->height())
        return;
    // Grow once, downwards: the top edge (and with it the close button) stays where it is.
    m_frameSize.setHeight(m_frameSize.height() + GrowthForLongNames);
    setGeometry(QRect(geometry().topLeft(), m_frameSize));
}

KVHUDPanel::TitleParts KVHUDPanel::titleParts(const QString &title)
{
    TitleParts parts;
    const QStringList split = title.split(QLatin1Char('@'));
    // Exactly two "@" make a split title: "in@today@14:05" gives kind "in", date "today" and time
    // "14:05". With one or three of them the title stays whole.
    if (split.size() == 3) {
        parts.split = true;
        parts.kind = split.at(0);
        parts.date = split.at(1);
        parts.time = split.at(2);
    } else {
        parts.whole = title;
    }
    return parts;
}

void KVHUDPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the one-pixel outline falls on whole pixels and is not cut off at the
    // window's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, CornerRadius, CornerRadius);

    // Source mode replaces the pixels together with their alpha instead of blending, so the
    // background gets exactly its own translucency.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(shape, BackgroundColor);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Keeps the title bar and footer bands inside the rounded corners.
    painter.setClipPath(shape);
    if (m_hudStyleMask != 0) {
        painter.fillRect(QRectF(0, 0, width(), TitleBarHeight), TitleBarColor);
        painter.setPen(SeparatorColor);
        painter.drawLine(QPointF(0, TitleBarHeight + 0.5), QPointF(width(), TitleBarHeight + 0.5));
    }
    if (m_showsFooter) {
        const qreal footerTop = height() - FooterHeight + 0.5;
        painter.fillRect(QRectF(0, footerTop, width(), FooterHeight), QColor(255, 255, 255, 12));
        painter.setPen(SeparatorColor);
        painter.drawLine(QPointF(8, footerTop), QPointF(width() - 8, footerTop));
    }
    // The outline is centred on the shape's edge; with the clip still set its outer half would be
    // missing.
    painter.setClipping(false);

    painter.setPen(QPen(OutlineColor, 1.0));
    painter.drawPath(shape);

    if (m_hudStyleMask != 0)
        drawTitle(painter);
}

void KVHUDPanel::drawTitle(QPainter &painter)
{
    QFont font = this->font();
    font.setPointSizeF(qMax(7.0, font.pointSizeF() - 1.0));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font);
    const TitleParts parts = titleParts(windowTitle());
    if (!parts.split) {
        // The same inset on both sides keeps the title centred in the panel and clear of the close
        // button: 3 + 13 + 4 = 20 pixels.
        const int inset = CloseButtonX + CloseButtonSize + 4;
        const QRect area(inset, 0, width() - 2 * inset, TitleBarHeight);
        painter.drawText(area, Qt::AlignCenter, metrics.elidedText(parts.whole, Qt::ElideMiddle, area.width()));
        return;
    }
    // Laid out from right to left, since each part's place depends on the width of the one after
    // it. In a panel 300 wide with a time of 30 and a date of 60, the time ends at 288 and the
    // date at 238.
    const int timeRight = width() - TimeInset;
    const int timeWidth = metrics.horizontalAdvance(parts.time);
    painter.drawText(QRect(0, 0, timeRight, TitleBarHeight), Qt::AlignRight | Qt::AlignVCenter, parts.time);
    const int dateRight = timeRight - timeWidth - DateToTimeGap;
    const int dateWidth = metrics.horizontalAdvance(parts.date);
    painter.drawText(QRect(0, 0, dateRight, TitleBarHeight), Qt::AlignRight | Qt::AlignVCenter, parts.date);
    // The kind of call never runs into the date; where a long date leaves it too little room
    // it starts closer to the close button rather than being cut short.
    const int kindRight = qMin(width() - TitleInset, dateRight - dateWidth - KindToDateGap);
    const int kindWidth = metrics.horizontalAdvance(parts.kind);
    // Continuing that example, the kind may reach to 172. If it is 100 wide it starts at 72 rather
    // than at 86 and fits whole; at 200 wide it starts at the limit of 22 and is elided to 150.
    const int kindLeft = qMax(CloseButtonX + CloseButtonSize + KindToDateGap, qMin(TitleInset, kindRight - kindWidth));
    const QRect kindArea(kindLeft, 0, qMax(0, kindRight - kindLeft), TitleBarHeight);
    painter.drawText(
        kindArea, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(parts.kind, Qt::ElideMiddle, kindArea.width()));
}

void KVHUDPanel::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT clicked();
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The distance from the panel's corner to the pointer. Pressed at (500, 300) with the
        // panel at (480, 290) it is (20, 10); moving the pointer to (510, 305) then puts the panel
        // at (490, 295).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void KVHUDPanel::mouseMoveEvent(QMouseEvent *event)
{
    // Movable by dragging its background.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void KVHUDPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void KVHUDPanel::closeEvent(QCloseEvent *event)
{
    Q_EMIT closing();
    event->accept();
}

void KVHUDPanel::changeEvent(QEvent *event)
{
    // The title is painted by drawTitle, not by a window frame, so a new one shows only after a
    // repaint.
    if (event->type() == QEvent::WindowTitleChange)
        update();
    QWidget::changeEvent(event);
}

void KVHUDPanel::resizeEvent(QResizeEvent *event)
{
    m_closeButton->raise();
    update();
    QWidget::resizeEvent(event);
}
