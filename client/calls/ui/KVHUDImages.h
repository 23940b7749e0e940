#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

// The panels' images, by the names the system gives them ("anrufen", "UnknownCaller",
// "icon-meldung-fehler", ...), drawn from the SVG files under ":/images/".
class KVHUDImages {
public:
    // ":/images/<name>.svg"; empty when there is no such image.
    static QString path(const QString &name);
    // Rendered at `size` (the drawing's own size when invalid); null for an unknown name.
    static QImage image(const QString &name, const QSize &size = QSize());
    // Scales with the device pixel ratio; null for an unknown name.
    static QIcon icon(const QString &name);
};
