#pragma once

#include "KVHUDController.h"
#include "KVPhoneCall.h" // KVHUDController::phoneCall() needs the complete type

#include <QString>

class KVAddressManager;

// Which kind of panel the client shows: our own windows, or desktop notifications where
// the window system does not let a program place its windows (Wayland).
enum class KVPanelStyle { Panel, Notification };

// The client setting that chooses: "panel", "notification" or "auto" (the default).
extern const QString KVPanelStyleDefaultsKey; // "PanelStyle"
// The environment variable that overrides the setting (same values).
extern const char *const KVPanelStyleEnvironmentVariable; // "ORVANTI_PANEL_STYLE"

// The style in force now: the environment, else the setting; "auto" (and anything unknown)
// means notifications on Wayland and panels elsewhere.
KVPanelStyle KVCurrentPanelStyle();

// The factory the connection manager makes its panels with. The style is chosen for each
// panel when it is made. addressManager (not owned, may be null) must outlive the panels.
KVHUDFactory makeHUDFactory(KVAddressManager *addressManager);
