#pragma once
// Script registration of CInventory.
void RegisterCInventoryBindings();
