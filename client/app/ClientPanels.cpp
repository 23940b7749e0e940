#include "ClientPanels.h"

ClientApp::PanelFactoryMaker ClientPanels::factoryMaker() { return {}; }
