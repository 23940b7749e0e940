#pragma once

#include <QByteArray>

class QWidget;

// Bringing a window of the client to the front when the user asked for it (a second start with
// --show, a tel: link, the status menu). X11 window managers take the program's request. A
// Wayland compositor moves the focus only for an XDG activation token: one the launching
// program got from the compositor, handed to the running client with the command line. Without
// a token the window is shown and the compositor decides (Qt's own request does nothing there
// but log a warning, so it is not made).
//
// Main thread.
namespace KVWindowActivation {

// The token the next activate() spends; empty forgets it. A token is good for one activation.
void setToken(const QByteArray &token);

// Shows and raises the window's top level, and gives it the focus where the window system lets
// a program do that.
void activate(QWidget *window);

// A token for the running client, asked for by a second start before it hands over its command
// line: the launcher's (XDG_ACTIVATION_TOKEN, taken out of the environment so that nothing
// started later reuses it), else one from the compositor for this process. Empty without
// Wayland or when the compositor offers no activation.
QByteArray launchToken();

} // namespace KVWindowActivation
