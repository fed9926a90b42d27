#pragma once
// The inventory's grid menus, made on the one HUD (see components/InventoryMenus.h).
class IInventoryMenus;

IInventoryMenus& inventoryMenuMaker();
