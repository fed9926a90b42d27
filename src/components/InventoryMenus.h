#pragma once
// The inventory's way to its grid menu, which lives in the GUI layer above:
// opening the menu on the HUD, filling it with the items' buttons and
// forgetting the pointer through which the inventory keeps it. The start-up
// root installs the implementation with the HUD; without one (a dedicated
// server) no inventory menu opens.
#include "app/CoreTypes.h"

class CBlob;
class CGridMenu;
class CInventory;

class IInventoryMenus
{
public:
    virtual ~IInventoryMenus() = default;
    // A new menu for the inventory at the screen position; the menu clears
    // `*keeper` when it goes. Null without a HUD.
    virtual CGridMenu* open(CInventory& inventory, core::vector2di position, CGridMenu** keeper) = 0;
    // Empties the menu and adds one button per item (the viewer may be null).
    virtual void fill(CInventory& inventory, CGridMenu* menu, CBlob* viewer) = 0;
    // The keeper no longer points at the menu.
    virtual void forget(CGridMenu* menu, CGridMenu** keeper) = 0;
};

void setInventoryMenus(IInventoryMenus* menus);
IInventoryMenus* inventoryMenus();
