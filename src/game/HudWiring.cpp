#include "game/HudWiring.h"

#include "blob/BlobChatBubble.h"
#include "blob/BlobHud.h"
#include "components/InventoryMenus.h"
#include "gui/ChatBubble.h"
#include "gui/GridMenuInventory.h"
#include "gui/HelpText.h"
#include "gui/Hud.h"

std::unique_ptr<CHUD> makeHud(CGraphics& graphics)
{
    auto hud = std::make_unique<CHUD>(&graphics);
    // The local player's blob reaches the HUD through this; the HUD takes
    // itself off again when it goes.
    setBlobHud(hud.get());
    // A blob that speaks makes its bubble through this.
    setChatBubbles(&chatBubbleMaker());
    // Inventories open their grid menus on it.
    setInventoryMenus(&inventoryMenuMaker());
    return hud;
}

std::unique_ptr<CHelpText> makeHelpText(CGraphics& graphics) { return std::make_unique<CHelpText>(&graphics); }
