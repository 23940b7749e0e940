/*
 * Moves XDG activation tokens between processes and spends them to focus a window. launchToken()
 * obtains a token in the starting process, from the environment or over a short-lived Wayland
 * connection of its own. In the running client setToken() stores the token, and the next
 * activate() on Wayland takes it out and sends it with the window's surface over Qt's connection.
 * Both sides find the compositor's activation global through bindActivation(); on other platforms
 * activate() uses Qt's own request.
 */
#include "KVWindowActivation.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <cstring>
#include <wayland-client.h>

namespace {

constexpr int TokenRoundTrips = 5; // the compositor answers a token request within one or two

QByteArray &pendingToken()
{
    static QByteArray token;
    return token;
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Called once per announced global; `data` points to the caller's activation pointer, which stays
// null if the interface is not announced. Version 1 is requested, which any compositor offering
// the global supports.
void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    Q_UNUSED(version)
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *static_cast<xdg_activation_v1 **>(data)
            = static_cast<xdg_activation_v1 *>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) { }

const wl_registry_listener RegistryListener = { registryGlobal, registryGlobalRemove };

// The compositor's activation global on the given connection, bound through a private event
// queue so that Qt's own dispatching never sees our objects.
xdg_activation_v1 *bindActivation(wl_display *display, wl_event_queue *queue)
{
    // Objects created through the wrapper start out on its queue. Moving the registry to the queue
    // after creating it would leave a moment in which another dispatch could take its events.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    xdg_activation_v1 *activation = nullptr;
    wl_registry_add_listener(registry, &RegistryListener, &activation);
    // The round trip returns after the initial globals have been delivered, so `activation` is
    // filled by then. The registry must go before this function returns, because its listener data
    // is a local variable.
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    return activation;
}

// Qt's connection and the activation global on it; looked up once.
xdg_activation_v1 *qtActivation(wl_display *display)
{
    static wl_display *boundTo = nullptr;
    static xdg_activation_v1 *activation = nullptr;
    // A null result is remembered too, so a compositor without the global is not asked again on
    // the same connection. The queue is kept because the bound object stays attached to it.
    if (boundTo != display) {
        boundTo = display;
        activation = bindActivation(display, wl_display_create_queue(display));
    }
    return activation;
}

// The string is valid only during the callback, so it is copied. A non-empty copy is also what
// ends the waiting loop in launchToken().
void tokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    *static_cast<QByteArray *>(data) = QByteArray(token);
}

const xdg_activation_token_v1_listener TokenListener = { tokenDone };

} // namespace

namespace KVWindowActivation {

void setToken(const QByteArray &token) { pendingToken() = token; }

void activate(QWidget *window)
{
    QWidget *top = window->window();
    top->show();
    top->raise();
    if (!onWayland()) {
        top->activateWindow();
        return;
    }
    // Taken and cleared before the checks below, so a token is spent even when the window has no
    // handle or surface.
    const QByteArray token = pendingToken();
    pendingToken().clear();
    QWindow *handle = top->windowHandle();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (token.isEmpty() || !handle || !native)
        return;
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", handle));
    if (!display || !surface)
        return;
    if (xdg_activation_v1 *activation = qtActivation(display)) {
        xdg_activation_v1_activate(activation, token.constData(), surface);
        // Wayland requests are buffered on the client side; the flush sends this one now instead
        // of at Qt's next dispatch.
        wl_display_flush(display);
    }
}

QByteArray launchToken()
{
    QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        return token;
    }
    // Without this test wl_display_connect(nullptr) would fall back to the default socket name
    // when the variable is unset.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    wl_event_queue *queue = wl_display_create_queue(display);
    if (xdg_activation_v1 *activation = bindActivation(display, queue)) {
        xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(activation);
        xdg_activation_token_v1_add_listener(request, &TokenListener, &token);
        const QByteArray appId = QGuiApplication::desktopFileName().toUtf8();
        if (!appId.isEmpty())
            xdg_activation_token_v1_set_app_id(request, appId.constData());
        // The app id has to be set before the commit, which asks for the token with the parameters
        // given so far.
        xdg_activation_token_v1_commit(request);
        // Ends as soon as tokenDone() has filled `token`, after five round trips, or on a
        // connection error; in the last two cases the result may be empty.
        for (int i = 0; i < TokenRoundTrips && token.isEmpty(); ++i) {
            if (wl_display_roundtrip_queue(display, queue) < 0)
                break;
        }
        xdg_activation_token_v1_destroy(request);
        xdg_activation_v1_destroy(activation);
    }
    // Teardown runs from the inside out: the objects on the queue first, then the queue, then the
    // connection that owns it.
    wl_event_queue_destroy(queue);
    wl_display_disconnect(display);
    return token;
}

} // namespace KVWindowActivation
