/*
 * Builds the in-game menu tree and carries out what its items ask for. BuildInGameMenu closes the
 * old tree, shows a new root, lets the rules add their entries and then fills the branches
 * according to rights and connection. A chosen item reaches its handler, which reads the item's
 * value through currentItemValue. The inGameMenu field is only a remembered pointer, so
 * liveInGameMenu has to confirm it before use. Where a seam is set, it takes the place of the
 * direct call.
 */
#include "menus/InGameMenu.h"

#include <cwchar>
#include <string>

#include "app/TextUtils.h"
#include "data/ContentCache.h"
#include "blob/Blob.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/PostProcessShaders.h"
#include "gfx/PopupMessage.h"
#include "gfx/RenderGlobals.h"
#include "gfx/RenderScriptSupport.h"
#include "gfx/render2d/Render2D.h"
#include "gui/ContextMenuHost.h"
#include "map/Map.h"
#include "menus/MainMenu.h"
#include "menus/MenuSeams.h"
#include "net/NetObject.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Security.h"
#include "web/SteamUserStats.h"

namespace {

constexpr s32 kSpectatorTeam = 200;
constexpr s32 kMainMenuWindow = 12000;
constexpr s32 kSettingsWindow = 13000;
constexpr s32 kSaveMapItemCode = 74;
constexpr u8 kSuicideCommand = 14;

core::stringw label(const std::string& text) { return fromUtf8(menuText(text)); }

// Returns null when no item was made, so callers must test the result before using it.
CContextMenuItem* addAction(CMainMenu* menu, CContextMenu* to, const std::string& text,
                            CMainMenuCallback::Action action, const core::stringw& value = L"", s32 code = 0)
{
    CContextMenuItem* item =
        CContextMenu::AddItem(to, label(text).c_str(), new CMainMenuCallback(menu, action), code);
    if (item)
        item->value = value;
    return item;
}

CContextMenu* addSubmenu(CContextMenu* to, const core::stringw& text)
{
    CContextMenuItem* item = CContextMenu::AddItem(to, text.c_str(), nullptr, 0);
    return CContextMenu::CreateSubmenu(to, item);
}

// Looked up afresh on each call, so that nobody holds on to rules that a script may have replaced.
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

bool hosting()
{
    CNet* net = getNet();
    return net && net->serverHost;
}

bool connectedClient()
{
    CNet* net = getNet();
    return net && net->isConnectedToServer();
}

// Needs both the graphics object's driver and one that render2d can draw with; either alone is not
// enough.
bool hasDrawingDriver()
{
    CGraphics* graphics = getGraphics();
    return graphics && graphics->v_driver != 0 && render2d::drawingDriver();
}

// Brackets a build in which rules scripts run: a script closing every menu
// meanwhile is carried out after the build, never on a half-built tree.
struct HostScope
{
    HostScope() { contextMenuHostEnter(); }
    ~HostScope() { contextMenuHostLeave(); }
};

} // namespace

// On false the caller's string is left as it was. The item is the last one activated, so this is
// meant to be called from an item's handler.
bool currentItemValue(core::stringw& value)
{
    CContextMenuItem* item = CContextMenu::s_lastActivated;
    if (!item)
        return false;
    value = item->value;
    return true;
}

// Reads the leading number and ignores what follows: "12 10" gives 12. Empty text or text without
// a leading number gives 0.
s32 valueNumber(const core::stringw& value)
{
    if (value.size() == 0)
        return 0;
    wchar_t* end = nullptr;
    const long n = std::wcstol(value.c_str(), &end, 10);
    if (end == value.c_str())
        return 0;
    // long may be wider than 32 bits, so the result is clamped before the cast. 3000000000 becomes
    // 2147483647, and the lower end is its negative.
    if (n > 0x7FFFFFFFL)
        return 0x7FFFFFFF;
    if (n < -0x7FFFFFFFL)
        return -0x7FFFFFFF;
    return s32(n);
}

CContextMenu* CMainMenu::liveInGameMenu()
{
    // The remembered pointer is only compared, not followed, because its tree may be gone already.
    // When another menu or none is current, it is forgotten.
    if (inGameMenu && currentContextMenu() != inGameMenu)
        inGameMenu = nullptr;
    return inGameMenu;
}

void CMainMenu::closeInGameMenu()
{
    // Closes the current menu only if it is the in-game one; a context menu opened by something
    // else stays.
    if (liveInGameMenu())
        closeContextMenu();
    // A close deferred until the running menu call returns leaves the field
    // to liveInGameMenu, which forgets it once the tree is gone.
    liveInGameMenu();
}

namespace {
void closeMainMenu(CMainMenu& menu)
{
    if (mainMenuSeams().closeMenu)
        mainMenuSeams().closeMenu(menu);
    else
        menu.closeInGameMenu();
}
} // namespace

void CMainMenu::BuildInGameMenu(s32 x, s32 y)
{
    const MainMenuSeams& seams = mainMenuSeams();
    CGraphics* graphics = getGraphics();
    // Both questions must have a seam and both must answer yes; a missing seam skips this step.
    if (seams.worldTaskExists && seams.worldTaskExists() && seams.isMenuOpen && seams.isMenuOpen(*this)) {
        closeMainMenu(*this);
        if (controls)
            controls->unlockCameraAndButtons();
    }
    // One in-game menu at a time.
    closeInGameMenu();

    // Set before the root is constructed, as is everything else the constructor is handed.
    CContextMenu::s_openPos = core::vector2di(x, y);
    s32 position[2] = {x, y};
    // The menu gets the addresses of the live button states, not their values at this moment.
    // Without graphics both are null.
    bool* primary = graphics ? &graphics->input.mouseLeft : nullptr;
    bool* secondary = graphics ? &graphics->input.mouseRight : nullptr;
    CContextMenu* root = new CContextMenu(controls, position, 0, primary, secondary, -1, false, true, 1, false);
    showContextMenu(root);
    if (currentContextMenu() != root)
        return; // refused (an old tree is closing): showContextMenu deleted it
    inGameMenu = root;

    // Entered once the new root is in place, and held until the method returns by whatever path.
    HostScope scope;
    CRules* rules = worldRules();
    CPlayer* local = CPlayer::localPlayer;
    const bool connected = connectedClient();
    const bool host = hosting();

    if (connected && local && rules) {
        // Rules with their own team menu get a single entry that opens it; the others get the list
        // built here.
        if (rules->hasShowTeamMenuHook()) {
            addAction(this, root, "Change Team", &CMainMenu::OnShowTeamMenu);
        } else {
            CContextMenu* teams = addSubmenu(root, label("Change Team"));
            const std::string templ = menuText("Switch to Team {NUMBER}");
            for (s32 i = 0; i < rules->getTeamsCount(); ++i) {
                if (i == s32(local->team))
                    continue;
                // The translated template is copied for each team because the replacement changes
                // it. The placeholder is 8 characters long; a translation without it is shown
                // unchanged.
                std::string text = templ;
                const std::size_t at = text.find("{NUMBER}");
                if (at != std::string::npos)
                    text.replace(at, 8, std::to_string(i + 1));
                // Added directly and not through addAction, which would send the finished text
                // through the translation again.
                CContextMenuItem* item = CContextMenu::AddItem(
                    teams, fromUtf8(text).c_str(), new CMainMenuCallback(this, &CMainMenu::OnChooseTeam), 0);
                if (item)
                    item->value = core::stringw(std::to_wstring(i).c_str());
            }
            // The text must agree with kSpectatorTeam, since OnChooseTeam turns it back into that
            // team number.
            addAction(this, teams, "Spectator", &CMainMenu::OnChooseTeam, L"200");
        }
        if (rules->allow_suicide)
            addAction(this, root, "Suicide", &CMainMenu::OnSuicide);
        CContextMenu::AddSeparator(root);
    }

    if (rules) {
        rules->OnMainMenuCreated(root->scriptHandle());
        // A script that closed the menu meanwhile has its close carried out
        // when this scope ends: the tree stays whole until then. What the
        // scripts may have changed is read again.
        rules = worldRules();
        local = CPlayer::localPlayer;
    }

    // The order matters: the code below picks rights by position. The first eight act on players,
    // while 8 and 9 act on the map.
    static const char* const kRights[10] = {"kickid", "banid",          "freezeid", "unfreezeid", "swapid",
                                            "muteid", "unmuteid",       "assignseclevid", "nextmap", "restartmap"};
    bool right[10] = {};
    CSecurity* security = getSecurity();
    // Without a local player or a security object all rights stay false, and only hosting opens
    // the admin branch.
    if (local && security)
        for (int i = 0; i < 10; ++i)
            right[i] = security->checkAccess_CommandLine(local, kRights[i], false);
    bool anyRight = false, anyPlayerRight = false;
    for (int i = 0; i < 10; ++i) {
        anyRight = anyRight || right[i];
        if (i < 8)
            anyPlayerRight = anyPlayerRight || right[i];
    }

    // The branches are created here to fix their place in the menu, and are filled further down
    // once the entries below them exist.
    CContextMenu* admin = (anyRight || host) ? addSubmenu(root, label("Admin")) : nullptr;
    CContextMenu* ignore = connected ? addSubmenu(root, label("Ignore Player")) : nullptr;
    if (admin || ignore)
        CContextMenu::AddSeparator(root);
    addAction(this, root, "Servers", &CMainMenu::OnServers);
    addAction(this, root, "Settings", &CMainMenu::OnSettings);
    // A plain item for now; it gets its submenu at the end, and only when a map is loaded.
    CContextMenuItem* mapItem = CContextMenu::AddItem(root, label("Map Utilities").c_str(), nullptr, 0);
    CContextMenu::AddSeparator(root);
    addAction(this, root, "Quit to Main Menu", &CMainMenu::ExitToMenu);

    // With no rules there are no teams to go through, but the spectator branch is still added.
    const s32 teamCount = rules ? rules->getTeamsCount() : 0;
    if (admin) {
        if (anyPlayerRight || host) {
            CContextMenu* players = addSubmenu(admin, label("Administrate Players"));
            for (s32 i = 0; i < teamCount; ++i)
                AddAdminTeamMenu(i, players, right[0], right[1], right[2], right[3], right[4], right[5], right[7]);
            AddAdminTeamMenu(kSpectatorTeam, players, right[0], right[1], right[2], right[3], right[4], right[5],
                             right[7]);
        }
        if (right[8] || host)
            addAction(this, admin, "Next Map", &CMainMenu::OnNextMap);
        if (right[9] || host)
            addAction(this, admin, "Restart Map", &CMainMenu::OnRestartMap);
    }
    if (ignore) {
        for (s32 i = 0; i < teamCount; ++i)
            AddIgnoreTeamMenu(i, ignore);
        AddIgnoreTeamMenu(kSpectatorTeam, ignore);
    }
    CWorldState* world = getWorldState();
    if (world && world->map && mapItem) {
        CContextMenu* utilities = CContextMenu::CreateSubmenu(root, mapItem);
        // The entry is given the address of the field, so this object must outlive the menu.
        // OnSaveMap reads its file name from the same field.
        CContextMenu::AddTextEntry(utilities, label("Map Filename").c_str(), &mapFileName, L"", false);
        addAction(this, utilities, "Save Map", &CMainMenu::OnSaveMap, L"", kSaveMapItemCode);
    }
    CContextMenu::AddBackItems(root);
}

bool CMainMenu::OnShowTeamMenu()
{
    CRules* rules = worldRules();
    if (!rules)
        return true;
    // The close comes first, so that it cannot hit the menu the script is about to open.
    closeMainMenu(*this);
    rules->ShowTeamMenu();
    return true;
}

bool CMainMenu::OnChooseTeam()
{
    CPlayer* local = CPlayer::localPlayer;
    core::stringw value;
    if (!local || !currentItemValue(value))
        return true;
    CNet* net = getNet();
    if (!net)
        return true;
    // The choice is stored even while unconnected; only the spawn request needs a connection.
    net->cl_team = valueNumber(value);
    if (net->isConnectedToServer())
        net->client_RequestSpawn(local->getConnectID(), local->spawnPoint);
    // With the storefront in use, the team-switch achievement.
    if (CSteamUserStats* stats = steamUserStatsGate())
        stats->onTeamChosen();
    return true;
}

bool CMainMenu::OnSuicide()
{
    CPlayer* local = CPlayer::localPlayer;
    // A player without a blob has nothing to send the command through, so nothing happens and
    // nothing is counted.
    if (!local || !local->blob)
        return true;
    CBitStream params;
    local->blob->SendRawCommand(kSuicideCommand, params, false);
    if (CSteamUserStats* stats = steamUserStatsGate())
        stats->onSuicide();
    return true;
}

bool CMainMenu::OnServers()
{
    if (!liveInGameMenu())
        return true;
    CGraphics* graphics = getGraphics();
    // A narrow screen gives up the menu for the browser: at a width of 1279 it closes, at 1280 it
    // stays.
    if (graphics && graphics->getScreenWidth() < 1280)
        closeInGameMenu();
    if (mainMenuSeams().openServerBrowser)
        mainMenuSeams().openServerBrowser(*this, 2, 0);
    return true;
}

bool CMainMenu::OnSettings()
{
    if (mainMenuSeams().showWindow)
        mainMenuSeams().showWindow(*this, kSettingsWindow);
    return true;
}

namespace {
void sendRcon(const core::stringw& line)
{
    // A set seam takes the line instead of the network. With neither a seam nor a network object
    // the line is dropped.
    if (mainMenuSeams().sendRcon) {
        mainMenuSeams().sendRcon(std::wstring(line.c_str()));
        return;
    }
    if (CNet* net = getNet())
        net->client_SendRcon(line);
}
} // namespace

// Lets the admin actions in the other menu source use sendRcon, which is local to this one.
void sendMenuRconLine(const core::stringw& line) { sendRcon(line); }

bool CMainMenu::OnNextMap()
{
    sendRcon(L"/nextmap");
    closeMainMenu(*this);
    return true;
}

bool CMainMenu::OnRestartMap()
{
    sendRcon(L"/restartmap");
    closeMainMenu(*this);
    return true;
}

bool CMainMenu::OnSaveMap()
{
    CWorldState* world = getWorldState();
    if (!world || !world->map) {
        showPopupMessage(label("Run a map or join game"), true);
        return true;
    }
    // Too short a name is passed over without a message and the menu stays open: "map1" is
    // refused, "a.png" goes on.
    if (mapFileName.size() < 5)
        return true;
    std::string path;
    for (u32 i = 0; i < mapFileName.size(); ++i)
        path += char(u8(mapFileName[i] & 0xFF));
    if (mainMenuSeams().saveMap)
        mainMenuSeams().saveMap(path);
    closeMainMenu(*this);
    return true;
}

// Ends the session and returns to the main menu. The order counts: connections go first, then the
// menu and the world's objects, and the main menu window is shown last.
bool CMainMenu::ExitToMenu()
{
    CGraphics* graphics = getGraphics();
    // Checked before anything is torn down, so that without a driver the running session is left
    // untouched.
    if (!graphics || graphics->v_driver == 0 || !render2d::drawingDriver())
        return true;
    const MainMenuSeams& seams = mainMenuSeams();
    if (CNet* net = getNet()) {
        // Tested separately because one process may hold both a server and a client; the server is
        // disconnected first.
        if (net->serverHost)
            net->DisconnectServer();
        if (net->clientHost)
            net->DisconnectClient();
    }
    closeMainMenu(*this);
    if (seams.removeAllBlobs)
        seams.removeAllBlobs();
    DestroyServerBrowser();
    if (CWorldState* world = getWorldState(); world && world->map)
        world->map->DeleteDebris();
    resetChatLayout();
    graphics->shaders().Clear();
    graphics->setGameState(1);
    // The objects stay; only the list of them is emptied (each one still
    // leaves its id when it goes).
    CNetObject::UnlistFromAllWhere([](const CNetObject*) { return true; });
    if (seams.resetParticles)
        seams.resetParticles();
    if (controls)
        controls->unlockCameraAndButtons();
    // Runs after the blobs and lists above are cleared, so that deletions those steps put off are
    // carried out before the main menu appears.
    if (seams.runDeferredDeletions)
        seams.runDeferredDeletions();
    if (CContentCache* cache = getContentCache())
        cache->serverFileHashes.clear();
    if (seams.showWindow)
        seams.showWindow(*this, kMainMenuWindow);
    return true;
}

void scriptExitToMenu()
{
    // ExitToMenu makes the same test but returns silently; testing here first lets the script's
    // author see why nothing happened.
    if (!hasDrawingDriver()) {
        // Rate-bounded: scripts a server sends may call it every tick.
        static const char kind[] = "ExitToMenu without a driver";
        renderscript::refuse(kind, "ExitToMenu: there is no main menu without a video driver; nothing done");
        return;
    }
    if (CMainMenu* menu = activeMainMenu())
        menu->ExitToMenu();
}
