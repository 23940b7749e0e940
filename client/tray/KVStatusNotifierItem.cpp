/*
 * Puts a tray icon with its menu on the session bus. The constructor registers the bus types,
 * exports this object and the menu, claims a bus name and announces that name to the watcher.
 * Trays then read the properties; setIcon() and setToolTip() store the new value first and emit
 * the change signal afterwards, so that a tray reading in response gets the new one. Calls from a
 * tray arrive in the scriptable slots, two of which turn into activated().
 */
#include "KVStatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

#include <dbusmenuexporter.h>

namespace {

constexpr int PixmapSizes[] = { 16, 22, 32, 48 }; // px; trays scale the nearest
constexpr int WatcherTimeout = 5000; // ms for the watcher's answer

// Sends the image's real width and height, since QIcon may return a picture of another size than
// the one asked for. Sizes without a picture are skipped, so an empty icon gives an empty list. A
// 16 by 16 picture takes 16 * 16 * 4 = 1024 bytes.
KVStatusItemPixmaps toPixmaps(const QIcon &icon)
{
    KVStatusItemPixmaps pixmaps;
    for (int size : PixmapSizes) {
        // Format_ARGB32 holds each pixel as one 32-bit number with straight, not premultiplied,
        // alpha, which the loop below can copy as a whole.
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        KVStatusItemPixmap pixmap { image.width(), image.height(), QByteArray() };
        pixmap.data.resize(image.width() * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.data.data());
        // The pixel 0xFF102030 goes out as the bytes FF 10 20 30 whatever the byte order of the
        // host.
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

} // namespace

// The order of the fields is the wire format: Qt derives the D-Bus signature from this operator,
// and the reading one below has to use the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const KVStatusItemPixmap &pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVStatusItemPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

// Streams a list of pictures inside the structure, so the picture type has to be registered with
// D-Bus before this one.
QDBusArgument &operator<<(QDBusArgument &argument, const KVStatusItemToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, KVStatusItemToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

KVStatusNotifierItem::KVStatusNotifierItem(QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()))
{
    // Inner types come first: a list's signature is built from that of its element, and the
    // tooltip's from the list's.
    qDBusRegisterMetaType<KVStatusItemPixmap>();
    qDBusRegisterMetaType<KVStatusItemPixmaps>();
    // moc records the property type under its alias, which differs from the name Qt gives the list
    // itself, so the alias is registered as well.
    qRegisterMetaType<KVStatusItemPixmaps>("KVStatusItemPixmaps");
    qDBusRegisterMetaType<KVStatusItemToolTip>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Exports only the members marked scriptable, which keeps activated() and registered() inside
    // the program.
    bus.registerObject(QLatin1String(ObjectPath), this,
        QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
            | QDBusConnection::ExportAllProperties);
    m_exporter = new DBusMenuExporter(QLatin1String(MenuPath), m_menu, bus);
    // The object and the menu are exported before the name is claimed and announced, so a tray
    // that reacts at once finds both.
    bus.registerService(m_serviceName);
    m_watcher
        = new QDBusServiceWatcher(QLatin1String(WatcherService), bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &KVStatusNotifierItem::registerWithWatcher);
    // A watcher that is already running causes no serviceRegistered signal, hence this first
    // attempt; the connection above covers one that starts or restarts later.
    registerWithWatcher();
}

KVStatusNotifierItem::~KVStatusNotifierItem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name is given up first, so that trays drop the item before its object and menu
    // disappear.
    bus.unregisterService(m_serviceName);
    bus.unregisterObject(QLatin1String(ObjectPath));
    delete m_exporter; // unregisters the menu; the menu itself stays
}

// Asynchronous, so a slow or absent watcher does not block the user interface. An error reply is
// dropped, and the next attempt comes when a watcher appears. registered() can be emitted more
// than once, after each successful registration.
void KVStatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QLatin1String(WatcherService), QStringLiteral("/StatusNotifierWatcher"),
            QLatin1String(WatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, WatcherTimeout), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        // Deleted later because this runs inside a signal of that very object.
        pending->deleteLater();
        if (!pending->isError())
            Q_EMIT registered();
    });
}

void KVStatusNotifierItem::setIcon(const QIcon &icon)
{
    m_pixmaps = toPixmaps(icon);
    Q_EMIT NewIcon();
}

// An unchanged text sends no signal, which spares the tray a needless read.
void KVStatusNotifierItem::setToolTip(const QString &toolTip)
{
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    Q_EMIT NewToolTip();
}

QString KVStatusNotifierItem::id() const { return QCoreApplication::applicationName(); }

QString KVStatusNotifierItem::title() const { return QCoreApplication::applicationName(); }

// The text travels in the title field; icon name, pictures and description stay empty.
KVStatusItemToolTip KVStatusNotifierItem::toolTip() const { return { QString(), {}, m_toolTip, QString() }; }

void KVStatusNotifierItem::Activate(int, int) { Q_EMIT activated(); }

// Has nothing to do, but being exported it gives a tray a normal reply instead of an
// unknown-method error.
void KVStatusNotifierItem::SecondaryActivate(int, int) { }

void KVStatusNotifierItem::ContextMenu(int, int) { Q_EMIT activated(); }

void KVStatusNotifierItem::Scroll(int, const QString &) { }
