/*
 * Supplies a fixed dark QPalette and averages the lightness of an image region, so that a picture
 * drawn in those colours can be judged by one number. The two functions share no state.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>

// A dark palette as a dark desktop theme gives it, and how light a picture of a widget is.
namespace DarkPalette {

inline QPalette palette()
{
    QPalette p;
    // By lightnessF, (max + min) / 2 of the channels, window is about 0.18, base 0.12 and text
    // 0.93.
    const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xee);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, window);
        // Text and WindowText turn grey when disabled; ButtonText below stays light in all three
        // groups.
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : text);
        p.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
        p.setColor(group, QPalette::Light, QColor(0x50, 0x50, 0x55));
        p.setColor(group, QPalette::Midlight, QColor(0x40, 0x40, 0x44));
        p.setColor(group, QPalette::Mid, QColor(0x60, 0x60, 0x66));
        p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor(0x2a, 0x6f, 0xc9));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return p;
}

// The mean lightness (0 black … 1 white) of the picture's pixels inside rect.
inline double lightness(const QImage &image, const QRect &rect)
{
    double sum = 0;
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside, hence <=. rect is in image pixels
    // and must lie within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // QColor(QRgb) drops alpha, so a transparent pixel counts by its colour channels.
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++n;
        }
    }
    // An empty rect gives 0, the same as all black.
    return n ? sum / n : 0;
}

} // namespace DarkPalette
