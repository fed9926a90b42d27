#include "gui/GridMenuInventory.h"

#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/Inventory.h"
#include "components/InventoryMenus.h"
#include "gfx/Graphics.h"
#include "gui/GridMenu.h"
#include "gui/Hud.h"

namespace {

// Engine commands of the inventory's item buttons.
constexpr u8 kTransferInventory = 5;
constexpr u8 kPutInInventory = 16;
// The script id whose engine id is 4, taking an item out (241 + 19 in 8 bits).
constexpr u8 kPutOutScriptId = 241;

class InventoryMenuMaker : public IInventoryMenus
{
public:
    CGridMenu* open(CInventory& inventory, core::vector2di position, CGridMenu** keeper) override
    {
        // A HUD without a drawing driver (a dedicated server's) opens none.
        CHUD* hud = getHUD();
        if (!hud || !hud->graphics || hud->graphics->v_driver == 0 || !inventory.blob)
            return nullptr;
        auto* menu = new CGridMenu(hud, inventory.blob, core::vector2di(inventory.getColumns(), inventory.getRows()),
                                   position, inventory.getMenuName());
        if (inventory.getItemsCount() >= 2)
            menu->deleteAfterClick = false;
        if (keeper) {
            *keeper = menu;
            menu->AddReference(keeper);
        }
        return menu;
    }

    void fill(CInventory& inventory, CGridMenu* menu, CBlob* viewer) override
    {
        // A hook that refills the menu while it is being filled changes
        // nothing (it would fill it again without end).
        if (!menu || menu->isDropped() || filling)
            return;
        filling = true;
        fillNow(inventory, menu, viewer);
        filling = false;
    }

    void fillNow(CInventory& inventory, CGridMenu* menu, CBlob* viewer)
    {
        menu->ClearButtons();
        inventory.runCreateMenuHooks(viewer, menu);
        // A hook may have closed the menu: then it takes no buttons.
        CBlob* holder = inventory.blob;
        if (menu->isDropped() || !holder)
            return;
        for (CBlob* item : inventory.getItems()) {
            CBitStream params;
            params.write_u16(item->getNetworkID());
            if (viewer) {
                params.write_u16(viewer->getNetworkID());
                params.write_u16(holder->getNetworkID());
                menu->addItemButton(item, kTransferInventory, params, false);
                continue;
            }
            CBlob* carried = holder->attachment ? holder->attachment->getAttachedBlob("PICKUP", 0) : nullptr;
            if (carried && carried->canBePutInInventory(item)) {
                params.write_u16(carried->getNetworkID());
                params.write_u16(holder->getNetworkID());
                menu->addItemButton(item, kPutInInventory, params, true);
                continue;
            }
            CBlob* menuOwner = menu->getOwner();
            if (!menuOwner)
                continue;
            params.write_u16(menuOwner->getNetworkID());
            menu->addItemButton(item, gridEngineCommand(kPutOutScriptId), params, false);
        }
    }

    void forget(CGridMenu* menu, CGridMenu** keeper) override
    {
        if (menu && !menu->isDropped())
            menu->RemoveReference(keeper);
    }

private:
    bool filling = false;
};

} // namespace

IInventoryMenus& inventoryMenuMaker()
{
    static InventoryMenuMaker maker;
    return maker;
}
