#pragma once
// What carrying asks of a blob's inventory: counting and taking items by
// name, storing a blob and taking one out.
// NOTE: a stand-in until the inventory component lands; until then no blob
// has an inventory, so none of these is reached with one.
#include <string>

#include "app/CoreTypes.h"

class CBlob;
class CInventory;

// The total quantity of the items of that name.
u16 inventoryCount(CInventory* inventory, const std::string& name);
// Takes up to `quantity` of the items of that name; answers how many.
u16 inventoryTakeItems(CInventory* inventory, const std::string& name, u16 quantity);
// Stores the blob; true when it was stored.
bool inventoryPutItem(CInventory* inventory, CBlob* blob);
// Takes the blob out; true when it was in.
bool inventoryRemoveItem(CInventory* inventory, CBlob* blob);
