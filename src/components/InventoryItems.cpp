// Stand-ins until the inventory component lands (see InventoryItems.h).
#include "components/InventoryItems.h"

u16 inventoryCount(CInventory*, const std::string&) { return 0; }
u16 inventoryTakeItems(CInventory*, const std::string&, u16) { return 0; }
bool inventoryPutItem(CInventory*, CBlob*) { return false; }
bool inventoryRemoveItem(CInventory*, CBlob*) { return false; }
