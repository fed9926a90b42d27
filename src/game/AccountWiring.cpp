#include "gfx/NoXmlReader.h"
#include "game/AccountWiring.h"

#include <IGUIEnvironment.h>
#include <IGUIWindow.h>

#include <memory>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "game/GameModule.h"
#include "game/MenuWiring.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "menus/ScriptedBrowser.h"
#include "menus/ServerBrowser.h"
#include "net/session/Net.h"
#include "net/session/NetTask.h"
#include "web/ServerBrowserSupport.h"
#include "web/SteamAccountFlows.h"
#include "web/SteamManager.h"

namespace {
std::unique_ptr<ServerBrowserSupport> g_browserSupport;

void updateBrowserSupport()
{
    if (ServerBrowserSupport* support = getServerBrowserSupport())
        support->update();
    // A login result waiting for the menu.
    menuNetworkTick();
    // The browsers take the answers that arrived: the native browser's list
    // and minimap, the scripted browser's finished request (its hooks).
    updateServerBrowser();
    updateScriptedBrowser();
}

void blockServer(u32 address, u16 port, u32 minutes)
{
    if (ServerBrowserSupport* support = getServerBrowserSupport())
        support->blockList.block(u64(address) | (u64(port) << 32), minutes);
}

int videoDriver()
{
    const CGraphics* graphics = getGraphics();
    return graphics ? graphics->v_driver : 0;
}

// The join word's connection: the account counts as logged in (so the
// platform check loads no player info); in Steam mode with a logged-on
// platform the Steam id is checked first.
void beforeAutojoin()
{
    if (CNet* net = getNet())
        net->accountLoggedIn = true;
    CSteamManager* manager = getSteamManager();
    if (!steamMode || !manager || !manager->initialised || manager->notLoggedOn)
        return;
    if (manager->getSteamIDCheck() != 0)
        if (CConsole* console = getConsole())
            console->printDefault("Autojoin: Can't login through Steam");
}
} // namespace

// Its top goes 300 pixels above its bottom, its size kept.
void showServerScriptsFailed()
{
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* gui = graphics && render2d::drawingDriver() ? graphics->getGUIEnvironment() : nullptr;
    if (!gui)
        return;
    irr::gui::IGUIWindow* box = gui->addMessageBox(
        L"Connection failed",
        L"Errors compiling server scripts.\nIf the server is modded, this is likely due to a mod conflict or "
        L"incompatibility with this version of the game.\nCheck the console for details.",
        true, irr::gui::EMBF_OK);
    if (!box)
        return;
    const irr::core::rect<s32> r = box->getRelativePosition();
    box->setRelativePosition(irr::core::rect<s32>(r.UpperLeftCorner.X, r.LowerRightCorner.Y - 300,
                                                  r.UpperLeftCorner.X + r.getWidth(),
                                                  r.LowerRightCorner.Y - 300 + r.getHeight()));
}

void installAccountServices(CGameModule& module)
{
    g_browserSupport = std::make_unique<ServerBrowserSupport>();
    // Minimaps that scripts draw are decoded by the image reader.
    minimapVideo().makeTexture = makeCheckedMinimapTexture;
    // The server browser's texts in the player's language.
    serverBrowserHooks().translate = [](const std::string& text) {
        CGameModule* game = getGameModule();
        return game ? game->locales.translate(text) : text;
    };
    accountFrontEnd().videoDriver = videoDriver;
    if (module.networkTask) {
        module.networkTask->perTickServices = updateBrowserSupport;
        if (CNet* net = module.networkTask->net) {
            net->blockServer = blockServer;
            net->beforeAutojoin = beforeAutojoin;
            net->serverScriptsFailed = showServerScriptsFailed;
        }
    }
}

void removeAccountServices()
{
    accountFrontEnd() = AccountFrontEnd();
    finishScriptedBrowserWorkers();
    minimapVideo() = MinimapVideo();
    serverBrowserHooks() = ServerBrowserHooks();
    g_browserSupport.reset();
}
