#include "AccessibilityBridge.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QX11Info>

#include <xcb/xcb.h>

// What Qt 5.15's bridge (with Debian's patches) does:
// - It is made on the first question about accessibility. Made, it watches org.a11y.Bus on the
//   session bus; once that name has an owner it reads org.a11y.Status ScreenReaderEnabled once
//   (IsEnabled is ignored, and no later change is followed) or takes
//   QT_LINUX_ACCESSIBILITY_ALWAYS_ON instead, and then asks for the bus address asynchronously.
// - Right after it is made it checks, on the next turn of the event loop, whether it is enabled,
//   and if so registers at once, on whatever connection it has by then. With the bus up before
//   the program, the address is not there yet: the registration goes out on no connection, fails
//   ("Not connected to D-Bus server") and is never tried again. With the bus coming up later, it
//   registers once the address is known.
// - The one address it reads at once, while it is made, is the one an X11 desktop's bus launcher
//   puts on the root window (AT_SPI_BUS). The launcher does not always put it there (or not yet).
// So: always on (a screen reader started after the program would otherwise never be seen), and
// with the bus already up on X11, the address on the root window while the bridge is made; put
// there by us only for that moment, so that no stale address outlives the bus. Elsewhere (Wayland)
// the bridge has no such way in and joins only a bus that comes up after the program.
namespace {

const QString A11yService = QStringLiteral("org.a11y.Bus");

QByteArray busAddress()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            A11yService, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QByteArray();
    return reply.arguments().first().toString().toUtf8();
}

// The root window's AT_SPI_BUS atom, made if need be; 0 without X11.
xcb_atom_t addressAtom(xcb_connection_t *connection)
{
    static const char Name[] = "AT_SPI_BUS";
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof Name - 1, Name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

bool rootHasAddress(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t atom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_STRING, 0, 1024), nullptr);
    const bool has = reply && xcb_get_property_value_length(reply) > 0;
    free(reply);
    return has;
}

} // namespace

void AccessibilityBridge::start()
{
    const QDBusConnectionInterface *session = QDBusConnection::sessionBus().interface();
    // Without a session bus there is no accessibility bus either; NO_AT_BRIDGE is the user's no.
    if (!session || qEnvironmentVariableIsSet("NO_AT_BRIDGE")) {
        QAccessible::isActive();
        return;
    }
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    xcb_connection_t *x = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    bool published = false;
    xcb_atom_t atom = XCB_ATOM_NONE;
    const xcb_window_t root = x ? QX11Info::appRootWindow() : 0;
    if (x && session->isServiceRegistered(A11yService)) {
        atom = addressAtom(x);
        const QByteArray address
            = atom != XCB_ATOM_NONE && !rootHasAddress(x, root, atom) ? busAddress() : QByteArray();
        if (!address.isEmpty()) {
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8, uint32_t(address.size()),
                address.constData());
            xcb_flush(x);
            published = true;
        }
    }
    QAccessible::isActive(); // makes the bridge, which reads the root window's address at once
    if (published) {
        xcb_delete_property(x, root, atom);
        xcb_flush(x);
    }
}
