/*
 * Paints the call window's small images with QPainter instead of loading them from files. pixmap()
 * looks in a cache first and otherwise picks a drawing function by name. The phone images share
 * one function driven by the glyph table, so a new phone label needs only a new row there.
 */
#include "KVCallWindowImages.h"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

struct PhoneGlyph {
    const char *name;
    QChar letter;
    QColor colour;
};

// Phone images: a coloured disc with the label's initial; "_over" is the white outline drawn on
// the selection colour.
const PhoneGlyph kPhoneGlyphs[] = {
    { "mobile", QLatin1Char('M'), QColor(0x2e, 0x86, 0xde) },
    { "home", QLatin1Char('H'), QColor(0x27, 0xae, 0x60) },
    { "buero", QLatin1Char('W'), QColor(0x8e, 0x44, 0xad) },
    { "fax", QLatin1Char('F'), QColor(0x7f, 0x8c, 0x8d) },
    { "intern", QLatin1Char('I'), QColor(0xd3, 0x54, 0x00) },
    { "Icon-tel-other", QLatin1Char('#'), QColor(0x95, 0xa5, 0xa6) },
};

QPixmap phoneImage(const PhoneGlyph &glyph, bool over, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so that the 1.5 pixel outline, half of which lies outside the ellipse, is
    // not cut off at the edge.
    const QRectF disc(1, 1, size - 2, size - 2);
    if (over) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph.colour);
    }
    p.drawEllipse(disc);
    QFont font = p.font();
    font.setBold(true);
    // Integer arithmetic: size 16 gives 96 / 10 = 9 pixels, while size 8 would give 4 and is
    // raised to 6.
    font.setPixelSize(qMax(6, size * 6 / 10));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, QString(glyph.letter));
    return pixmap;
}

QPixmap unknownPerson(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0xd3, 0xd4));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
    p.setBrush(QColor(0x95, 0xa5, 0xa6));
    p.drawEllipse(QRectF(size * 0.32, size * 0.14, size * 0.36, size * 0.36));
    // Angles count in sixteenths of a degree, so this fills the upper half of the ellipse as
    // shoulders, with the flat edge at 0.96 of the size.
    p.drawChord(QRectF(size * 0.14, size * 0.56, size * 0.72, size * 0.8), 0, 180 * 16);
    return pixmap;
}

QPixmap resizer(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1));
    for (int i = 1; i <= 3; ++i) {
        const qreal d = size * i / 4.0;
        // Each line joins the bottom edge to the right edge. At size 16, d is 4, 8 and 12, so the
        // strokes lengthen away from the bottom right corner.
        p.drawLine(QPointF(size - d, size - 1), QPointF(size - 1, size - d));
    }
    return pixmap;
}

} // namespace

namespace KVCallWindowImages {

QPixmap pixmap(const QString &name, int size)
{
    static QHash<QPair<QString, int>, QPixmap> cache;
    const auto key = qMakePair(name, size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QPixmap result;
    if (name == QLatin1String("unknown"))
        result = unknownPerson(size);
    else if (name == QLatin1String("resizer"))
        result = resizer(size);
    else
        for (const PhoneGlyph &glyph : kPhoneGlyphs) {
            const QString base = QLatin1String(glyph.name);
            if (name == base || name == base + QLatin1String("_over"))
                result = phoneImage(glyph, name != base, size);
        }
    // An unmatched name is cached as well, as a null pixmap, so the table is not searched again
    // for it.
    cache.insert(key, result);
    return result;
}

} // namespace KVCallWindowImages
