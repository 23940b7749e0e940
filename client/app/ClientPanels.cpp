/*
 * Defers makeHUDFactory until the caller has an address manager to pass.
 */
#include "ClientPanels.h"

#include "KVHUDFactory.h"

ClientApp::PanelFactoryMaker ClientPanels::factoryMaker()
{
    return [](KVAddressManager *addressManager) { return makeHUDFactory(addressManager); };
}
