#include "game/HudWiring.h"

#include <IVideoDriver.h>

#include "app/GameSettings.h"
#include "blob/BlobChatBubble.h"
#include "blob/BlobHud.h"
#include "components/InventoryMenus.h"
#include "gui/ChatBubble.h"
#include "gui/GridMenuInventory.h"
#include "gui/HelpText.h"
#include "gui/Hud.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

std::unique_ptr<CHUD> makeHud(CGraphics& graphics)
{
    auto hud = std::make_unique<CHUD>(&graphics);
    // A minimap the map made before this HUD existed.
    if (irr::video::IVideoDriver* driver = graphics.hasDrawingDriver() ? graphics.getVideoDriver() : nullptr)
        hud->minimapTexture = driver->findTexture("minimap");
    // The local player's blob reaches the HUD through this; the HUD takes
    // itself off again when it goes.
    setBlobHud(hud.get());
    // A blob that speaks makes its bubble through this. Bubbles hide while
    // g_videorecording clears the screen for a recording, and give way to
    // the HUD's cursor.
    setChatBubbles(&chatBubbleMaker());
    ChatBubbleSeams& bubbles = chatBubbleSeams();
    bubbles.chatHidden = [] {
        const CGameSettings* game = getGameSettings();
        return game && game->g_videorecording;
    };
    bubbles.hudCursorShown = [] {
        const CHUD* shown = getHUD();
        return shown && shown->cursorShown;
    };
    // Inventories open their grid menus on it.
    setInventoryMenus(&inventoryMenuMaker());
    return hud;
}

std::unique_ptr<CHelpText> makeHelpText(CGraphics& graphics) { return std::make_unique<CHelpText>(&graphics); }

void installScoreboard()
{
    GraphicsServices& services = graphicsServices();
    // While the player list is asked for in the game: nothing while the
    // console is open or before the world has started; else the rules
    // scripts' own scoreboard.
    services.renderScoreboardHook = [] {
        const CConsole* console = getConsole();
        const CGameSettings* game = getGameSettings();
        if ((console && console->isVisible() && console->open) || !game || !game->worldReady)
            return true;
        CWorldState* world = getWorldState();
        return world && world->rules && world->rules->OnRenderScoreboard();
    };
    // Else the built-in player list, when the rules show it.
    services.renderPlayerList = [] {
        CWorldState* world = getWorldState();
        if (world && world->rules && world->rules->showscoreboard && world->players)
            world->players->RenderPlayerList();
    };
}
