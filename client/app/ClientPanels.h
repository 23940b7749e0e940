#pragma once

#include "ClientApp.h"

// Which panels the client shows: the window system decides at run time (own panels on
// X11, desktop notifications on Wayland).
namespace ClientPanels {
ClientApp::PanelFactoryMaker factoryMaker();
}
