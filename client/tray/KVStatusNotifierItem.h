#pragma once

#include <QByteArray>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class DBusMenuExporter;
class QDBusArgument;
class QDBusServiceWatcher;
class QMenu;

// One picture of a status item on the bus: (iiay) width, height, ARGB32 in network byte order.
struct KVStatusItemPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};
using KVStatusItemPixmaps = QList<KVStatusItemPixmap>;
// The tooltip: (sa(iiay)ss) icon name, pictures, title, text.
struct KVStatusItemToolTip {
    QString iconName;
    KVStatusItemPixmaps pixmaps;
    QString title;
    QString text;
};
Q_DECLARE_METATYPE(KVStatusItemPixmap)
Q_DECLARE_METATYPE(KVStatusItemToolTip)
QDBusArgument &operator<<(QDBusArgument &argument, const KVStatusItemPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVStatusItemPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &argument, const KVStatusItemToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &argument, KVStatusItemToolTip &toolTip);

// The status item as a StatusNotifierItem (org.kde.StatusNotifierItem) of our own, for Wayland
// desktops. It says it is a menu (ItemIsMenu) and exports the status menu (com.canonical.dbusmenu
// at /MenuBar), so that the tray shows the menu itself, at the item, as a popup of its own
// surface that the compositor places. Qt's item says it is no menu, so trays ask the program to
// show it; on Wayland a program's menu can only be a popup of a window of the program, and a tray
// program has none: the compositor lays the menu out as an ordinary window.
//
// A tray that does not show menus itself still calls Activate or ContextMenu: activated() then
// asks the application to show the menu as it can. The item registers with the tray's watcher
// (org.kde.StatusNotifierWatcher), again whenever a watcher appears.
//
// Main thread; the bus is the session bus.
class KVStatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(KVStatusItemPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(KVStatusItemPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString OverlayIconName READ iconName)
    Q_PROPERTY(KVStatusItemPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(KVStatusItemToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
public:
    static constexpr const char *ObjectPath = "/StatusNotifierItem";
    static constexpr const char *MenuPath = "/MenuBar";
    static constexpr const char *WatcherService = "org.kde.StatusNotifierWatcher";

    // The menu stays the caller's.
    explicit KVStatusNotifierItem(QMenu *menu, QObject *parent = nullptr);
    ~KVStatusNotifierItem() override;

    void setIcon(const QIcon &icon);
    void setToolTip(const QString &toolTip);
    // The item's bus name ("org.kde.StatusNotifierItem-<pid>-1").
    QString serviceName() const { return m_serviceName; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return QString(); }
    KVStatusItemPixmaps iconPixmap() const { return m_pixmaps; }
    KVStatusItemPixmaps noPixmaps() const { return {}; }
    KVStatusItemToolTip toolTip() const;
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menuPath() const { return QDBusObjectPath(QLatin1String(MenuPath)); }

public Q_SLOTS:
    // D-Bus: what the tray reports; x and y are screen positions the program cannot use on Wayland.
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString &orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewStatus(const QString &status);

    // A tray asked the program to show the menu (it shows none itself).
    void activated();
    // The watcher took the item: a tray shows it.
    void registered();

private:
    void registerWithWatcher();

    QMenu *const m_menu;
    const QString m_serviceName;
    DBusMenuExporter *m_exporter = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    KVStatusItemPixmaps m_pixmaps;
    QString m_toolTip;
};
