/*
 * Turns an image name into a resource path, a rendered picture or an icon. Both image and icon go
 * through path, which registers the resources on its first call and refuses unknown names.
 */
#include "KVHUDImages.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE does not work inside a namespace, so it stays in a function at file level.
static void initPanelImages() { Q_INIT_RESOURCE(panelimages); }

QString KVHUDImages::path(const QString &name)
{
    // A static library keeps its resources only when something registers them.
    static const bool registered = (initPanelImages(), true);
    Q_UNUSED(registered)
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    const QString file = QStringLiteral(":/images/") + name + QStringLiteral(".svg");
    return QFile::exists(file) ? file : QString();
}

QImage KVHUDImages::image(const QString &name, const QSize &size)
{
    const QString file = path(name);
    if (file.isEmpty())
        return QImage();
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return QImage();
    // The default argument QSize() is invalid, which selects the drawing's own size.
    QImage image(size.isValid() ? size : renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this, areas the drawing leaves open would show
    // garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon KVHUDImages::icon(const QString &name)
{
    const QString file = path(name);
    return file.isEmpty() ? QIcon() : QIcon(file);
}
