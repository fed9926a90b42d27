// The in-game menu on the software renderer: it opens as a context menu
// with its fixed items, a posted click on an item runs its action (the
// settings window is asked for through the front end's seam); the hosting
// process gets the admin branch; admin actions send slash-command lines as
// remote-console lines, ignore actions run locally; quitting returns to
// the main menu; "Map Utilities" edits the map file name and saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ContentCache.h"
#include "game/WorldTask.h"
#include "gfx/PostProcessShaders.h"
#include "gfx/PopupMessage.h"
#include "map/Map.h"
#include "map/LegacyPhysics.h"
#include "net/NetObject.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include "menus/InGameMenu.h"
#include "menus/MainMenu.h"
#include "MenuFrameFixture.h"

namespace {

// Collects the labels in item order, separators included, so that one comparison checks both which
// items exist and where they stand. A separator adds an empty string. The menu pointer is used
// unchecked, which is why callers assert that it is not null first.
std::vector<std::wstring> labels(const CContextMenu* menu)
{
    std::vector<std::wstring> out;
    for (u32 i = 0; i < menu->items.size(); ++i)
        out.push_back(menu->items[i]->label.c_str());
    return out;
}

// Returns the first item whose label matches the text exactly. The null check sits in the loop
// condition, so a missing menu gives the same null result as a missing label, and activate() turns
// that null into a test failure.
CContextMenuItem* itemLabelled(CContextMenu* menu, const wchar_t* text)
{
    for (u32 i = 0; menu && i < menu->items.size(); ++i)
        if (menu->items[i]->label == core::stringw(text))
            return menu->items[i];
    return nullptr;
}

// Replaces the front end's seams with recorders: an action leaves its trace in one of the vectors
// below instead of opening a window, sending a line or writing a file. The recorders capture the
// fixture, so they hold only as long as the fixture lives.
class InGameMenu : public MenuFrame
{
protected:
    void SetUp() override
    {
        MenuFrame::SetUp();
        MainMenuSeams& seams = mainMenuSeams();
        seams.showWindow = [this](CMainMenu&, s32 id) { windows.push_back(id); };
        seams.sendRcon = [this](const std::wstring& line) { rcon.push_back(line); };
        seams.runConsoleLine = [this](const std::string& line) { local.push_back(line); };
        // The recorder answers true, so "Save Map" sees a successful save.
        seams.saveMap = [this](const std::string& path) {
            saved.push_back(path);
            return true;
        };
        setActiveMainMenu(&mainMenu);
    }
    void TearDown() override
    {
        // The pointer is static and outlives the test, while the item it names may belong to a
        // menu on the test's stack. Left set, it would reach the next test dangling.
        CContextMenu::s_lastActivated = nullptr;
        MenuFrame::TearDown();
    }
    // Runs an item's action as a click does: the item is the activated one.
    void activate(CContextMenuItem* item)
    {
        // In a void helper a failed ASSERT leaves only the helper: the test is marked as failed,
        // but its remaining lines still run.
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->action, nullptr);
        // The action methods take no arguments and read the player id or team from the activated
        // item's value, so this must be set before the action runs.
        CContextMenu::s_lastActivated = item;
        runMenuAction(item->action);
    }

    CMainMenu mainMenu;
    // Window ids in the order they were asked for; these tests expect 13000 for the settings and
    // 12000 for the main menu.
    std::vector<s32> windows;
    // Lines bound for the server are kept apart from lines run on this machine, so a test can tell
    // which way an action went.
    std::vector<std::wstring> rcon;
    std::vector<std::string> local;
    std::vector<std::string> saved;
};

TEST_F(InGameMenu, OpensAsAContextMenuAndAPostedClickOnSettingsAsksForTheSettingsWindow)
{
    mainMenu.BuildInGameMenu(8, 8);
    CContextMenu* menu = mainMenu.liveInGameMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(currentContextMenu(), menu);
    EXPECT_TRUE(graphics->isWindowListed(menu));
    EXPECT_EQ(CContextMenu::s_openPos, core::vector2di(8, 8));
    EXPECT_EQ(labels(menu), (std::vector<std::wstring>{L"Servers", L"Settings", L"Map Utilities", L"",
                                                        L"Quit to Main Menu"}));
    // The separator takes an index of its own, so "Quit to Main Menu" is item 4, not 3.
    EXPECT_EQ(menu->items[3]->kind, kItemSeparator);
    EXPECT_EQ(menu->items[2]->submenu, nullptr); // no map: leads nowhere

    postMouse(irr::EMIE_MOUSE_MOVED, 150, 110, 0);
    frame();
    frame();
    // The click travels through posted input, unlike activate(), which calls the action directly.
    clickItem(menu->items[1]);
    EXPECT_EQ(windows, std::vector<s32>{13000});
    EXPECT_EQ(mainMenu.liveInGameMenu(), menu); // the settings leave it open
    EXPECT_TRUE(rcon.empty());

    // A second build replaces the first.
    mainMenu.BuildInGameMenu(8, 8);
    // The menu is fetched again from here on, because the old pointer belongs to the build that
    // was just replaced.
    EXPECT_NE(mainMenu.liveInGameMenu(), nullptr);
    EXPECT_EQ(currentContextMenu(), mainMenu.liveInGameMenu());
    // A script closing every menu leaves the field forgotten.
    closeContextMenu();
    // The menu was closed behind the main menu's back. If the field kept its old value, later code
    // would use a menu that is gone.
    EXPECT_EQ(mainMenu.liveInGameMenu(), nullptr);
}

TEST_F(InGameMenu, QuitToMainMenuEndsTheGameAndShowsTheMainMenu)
{
    mainMenu.BuildInGameMenu(8, 8);
    CContextMenu* menu = mainMenu.liveInGameMenu();
    ASSERT_NE(menu, nullptr);
    postMouse(irr::EMIE_MOUSE_MOVED, 150, 110, 0);
    frame();
    frame();
    clickItem(menu->items[4]);
    EXPECT_EQ(windows, std::vector<s32>{12000});
    // Quitting leaves gameState at 1; the ordered test below starts from 0 to see the same change
    // happen.
    EXPECT_EQ(graphics->gameState, 1);
    EXPECT_EQ(mainMenu.liveInGameMenu(), nullptr);
    EXPECT_EQ(currentContextMenu(), nullptr);

    // The script function without a video driver: one line, nothing else.
    windows.clear();
    graphics->v_driver = 0;
    // Two calls but one expected line: the message is printed once, not for each call.
    scriptExitToMenu();
    scriptExitToMenu();
    // The driver is put back before the checks, so the fixture's teardown runs with the value it
    // started with.
    graphics->v_driver = 1;
    EXPECT_TRUE(windows.empty());
    size_t lines = 0;
    // Each match adds true, that is 1, so the sum counts the lines holding the message.
    for (const auto& line : console->lines)
        lines += line.text.find("ExitToMenu: there is no main menu without a video driver") != std::string::npos;
    EXPECT_EQ(lines, 1u) << console->joined();
}

// Quitting to the main menu runs its steps in their order: each seam the
// world task fills sees what the steps before it did and what the steps
// after it have not done yet.
TEST_F(InGameMenu, QuitToMainMenuRunsEveryStepInOrder)
{
    CWorldState world;
    auto map = std::make_unique<CMap>();
    world.map = map.get();
    // The debris must exist at the start, otherwise finding it null in the particle step would
    // prove nothing.
    ASSERT_NE(map->debris, nullptr);
    CContentCache cache;
    // One entry is enough to date the clearing of this table: it is still there in the deletions
    // step and gone when the window is asked for.
    cache.serverFileHashes["Rules/gamemode.cfg"] = 7;
    graphics->shadersUsable = true;
    graphics->shaders().AddShader("menu-test");
    ASSERT_EQ(graphics->shaders().size(), 1u);
    // Ids must be switched on before the object is built, since the end of the test looks it up by
    // a nonzero id.
    CNetObject::setAssignsIds(true);
    auto listed = std::make_unique<CNetObject>();
    // Compares addresses while walking the global list, so it tells whether this very object is
    // listed, not merely one like it.
    auto isListed = [&listed] {
        for (const CNetObject* object : CNetObject::all())
            if (object == listed.get())
                return true;
        return false;
    };
    ASSERT_TRUE(isListed());

    std::vector<std::string> order;
    MainMenuSeams& seams = mainMenuSeams();
    // The first step: debris, shader, game state and object list must all be untouched. These
    // seams replace the fixture's recorders, so the trace of this test is in the local order
    // vector.
    seams.removeAllBlobs = [&] {
        order.push_back("blobs");
        EXPECT_NE(map->debris, nullptr);
        EXPECT_EQ(graphics->shaders().size(), 1u);
        EXPECT_NE(graphics->gameState, 1);
        EXPECT_TRUE(isListed());
    };
    // By now the debris, the shaders and the listing are gone and gameState is 1. All four changes
    // fall between the blobs and this call; their order among themselves is not checked.
    seams.resetParticles = [&] {
        order.push_back("particles");
        EXPECT_EQ(map->debris, nullptr);
        EXPECT_EQ(graphics->shaders().size(), 0u);
        EXPECT_EQ(graphics->gameState, 1);
        EXPECT_FALSE(isListed());
        EXPECT_FALSE(cache.serverFileHashes.empty());
    };
    seams.runDeferredDeletions = [&] {
        order.push_back("deletions");
        EXPECT_FALSE(cache.serverFileHashes.empty());
    };
    // The window comes last, after the file hashes were emptied, so the main menu never appears
    // over leftovers of the server's file table.
    seams.showWindow = [&](CMainMenu&, s32 id) {
        order.push_back("window " + std::to_string(id));
        EXPECT_TRUE(cache.serverFileHashes.empty());
    };
    // Starts away from 1, so the check in the first seam can tell that the state has not been
    // changed yet.
    graphics->gameState = 0;
    mainMenu.BuildInGameMenu(8, 8);
    ASSERT_NE(mainMenu.liveInGameMenu(), nullptr);
    EXPECT_TRUE(mainMenu.ExitToMenu());
    EXPECT_EQ(order, (std::vector<std::string>{"blobs", "particles", "deletions", "window 12000"}));
    EXPECT_EQ(mainMenu.liveInGameMenu(), nullptr);
    // The object left only the list: it is still found by its id.
    ASSERT_NE(listed->getNetworkID(), 0);
    EXPECT_EQ(CNetObject::getByNetworkID(listed->getNetworkID()), listed.get());
    // The map belongs to the local unique_ptr, which is destroyed before the world because it was
    // declared later. Without this line the world would end with a dangling pointer.
    world.map = nullptr;
}

TEST_F(InGameMenu, TheHostingProcessGetsTheAdminBranchAndNextMapSendsARemoteConsoleLine)
{
    net->sv_port = 0; // a port the system picks
    ASSERT_TRUE(net->CreateServer());
    mainMenu.BuildInGameMenu(8, 8);
    CContextMenu* menu = mainMenu.liveInGameMenu();
    ASSERT_NE(menu, nullptr);
    // Hosting alone is enough for the admin branch, with no client connected. It adds two items at
    // the front, so "Servers" moves from index 0 to 2.
    EXPECT_EQ(labels(menu), (std::vector<std::wstring>{L"Admin", L"", L"Servers", L"Settings", L"Map Utilities", L"",
                                                        L"Quit to Main Menu"}));
    CContextMenu* admin = menu->items[0]->submenu;
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(labels(admin), (std::vector<std::wstring>{L"Administrate Players", L"Next Map", L"Restart Map", L"Back"}));
    CContextMenu* players = admin->items[0]->submenu;
    ASSERT_NE(players, nullptr);
    // No rules: only the spectators' branch, empty.
    EXPECT_EQ(labels(players), (std::vector<std::wstring>{L"Spectators", L"Back"}));
    ASSERT_NE(players->items[0]->submenu, nullptr);
    // A branch without players still holds "Back".
    EXPECT_EQ(labels(players->items[0]->submenu), (std::vector<std::wstring>{L"Back"}));

    activate(itemLabelled(admin, L"Next Map"));
    EXPECT_EQ(rcon, std::vector<std::wstring>{L"/nextmap"});
    EXPECT_EQ(currentContextMenu(), nullptr); // the action closed the menu
    net->DisconnectServer();
}

TEST_F(InGameMenu, AConnectedPlayerChoosesATeamAndRulesScriptsAddItems)
{
    // These files must exist before CRules is built from gamemode.cfg, which names both teams and
    // the script.
    write("Rules/gamemode.cfg", "teams = Red.cfg; Blue.cfg\nscripts = MenuItems.as\n");
    write("Rules/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
    write("Rules/Blue.cfg", "name = Blue\nteamcolor = 0; 0; 255\n");
    // The hook records 1 and the item's own function records 2, so a result of just 1 shows that
    // the hook ran once and that adding the item did not run it.
    write("MenuItems.as", "void onMainMenuCreated(CRules@ this, CContextMenu@ menu)\n"
                          "{ Menu::addContextItem(menu, \"Scripted\", \"MenuItems.as\", \"void picked()\"); record(1); }\n"
                          "void picked() { record(2); }\n");
    start();
    auto rules = std::make_unique<CRules>("Rules/gamemode.cfg");
    ASSERT_EQ(rules->getTeamsCount(), 2);
    CPlayerManager players;
    CWorldState world;
    world.rules = rules.get();
    world.players = &players;
    net->sv_port = 0;
    ASSERT_TRUE(net->CreateServer());
    // The server was started on port 0, so the real port is read back from its bound host.
    // INADDR_LOOPBACK is in host byte order and needs htonl.
    net->client_Connect(htonl(INADDR_LOOPBACK), net->serverHost->address.port);
    ASSERT_TRUE(net->isConnectedToServer());
    CPlayer* me = players.AddPlayer(nullptr, new CPlayer());
    me->local = true;
    me->team = 0;
    CPlayer::localPlayer = me;

    mainMenu.BuildInGameMenu(8, 8);
    CContextMenu* menu = mainMenu.liveInGameMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>{1}) << console->joined();
    // The scripted item stands at index 3, between the player's own items and the fixed ones, so
    // each item a script adds there shifts the later indexes.
    EXPECT_EQ(labels(menu), (std::vector<std::wstring>{L"Change Team", L"Suicide", L"", L"Scripted", L"Admin",
                                                        L"Ignore Player", L"", L"Servers", L"Settings",
                                                        L"Map Utilities", L"", L"Quit to Main Menu"}));
    CContextMenu* teams = menu->items[0]->submenu;
    ASSERT_NE(teams, nullptr);
    // The player's present team is left out. Labels count from one and values from zero: team
    // index 1 reads "Switch to Team 2" and carries "1", while the spectators carry 200.
    EXPECT_EQ(labels(teams), (std::vector<std::wstring>{L"Switch to Team 2", L"Spectator", L"Back"}));
    EXPECT_EQ(teams->items[0]->value, core::stringw(L"1"));
    EXPECT_EQ(teams->items[1]->value, core::stringw(L"200"));
    CContextMenu* ignore = menu->items[5]->submenu;
    ASSERT_NE(ignore, nullptr);
    // Unlike the team choice, the ignore branch does include the player's own team.
    EXPECT_EQ(labels(ignore), (std::vector<std::wstring>{L"Red", L"Blue", L"Spectators", L"Back"}));

    activate(teams->items[1]);
    EXPECT_EQ(net->cl_team, 200);
    activate(teams->items[0]);
    EXPECT_EQ(net->cl_team, 1);
    EXPECT_EQ(mainMenu.liveInGameMenu(), menu); // a team choice leaves the menu open

    // The activated item lies in the menu about to close, so the static pointer is dropped first.
    CContextMenu::s_lastActivated = nullptr;
    closeContextMenu();
    CPlayer::localPlayer = nullptr;
    net->DisconnectClient();
    net->DisconnectServer();
    // The rules and players belong to this test, so the world lets go of them before the locals
    // are destroyed.
    world.rules = nullptr;
    world.players = nullptr;
}

TEST_F(InGameMenu, TeamBranchesListThePlayersOfEachTeamButTheUsersOwn)
{
    net->sv_port = 0;
    ASSERT_TRUE(net->CreateServer());
    auto world = std::make_unique<CWorldTask>();
    // The fields set here decide who is listed: team picks the branch, local hides the user, bot
    // keeps a player out of the ignore branch, and the id ends up in the item's value.
    auto add = [&](const char* character, const char* user, u8 team, u16 id, bool bot, bool isLocal) {
        CPlayer* p = world->players->AddPlayer(nullptr, new CPlayer());
        p->setCharacterName(character);
        p->setUsername(user);
        p->team = team;
        p->netId = id;
        p->bot = bot;
        p->local = isLocal;
        return p;
    };
    add("Me", "me", 200, 1, false, true);        // the user's own: never listed
    add("Ann", "ann", 200, 7, false, false);
    add("Botty", "bot", 200, 8, true, false);     // admin branch only
    add("Lost", "lost", 255, 9, false, false);    // in no team: in no branch
    s32 position[2] = {0, 0};
    // A bare menu serves as parent, so each branch can be built alone, without BuildInGameMenu and
    // its other items.
    CContextMenu scratch(nullptr, position, 0, nullptr, nullptr, -1, false, false, 0, false);
    // All seven flags are false, so the full list of actions checked below comes from hosting the
    // server, not from these arguments.
    mainMenu.AddAdminTeamMenu(200, &scratch, false, false, false, false, false, false, false);
    mainMenu.AddIgnoreTeamMenu(200, &scratch);
    ASSERT_EQ(scratch.items.size(), 2u);
    CContextMenu* admin = scratch.items[0]->submenu;
    CContextMenu* ignore = scratch.items[1]->submenu;
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(scratch.items[0]->label, core::stringw(L"Spectators"));
    // Of four players two remain: "Me" is local and "Lost" has team 255. The label joins character
    // name and user name, as in "Ann (ann)".
    EXPECT_EQ(labels(admin), (std::vector<std::wstring>{L"Ann (ann)", L"Botty (bot)"}));
    EXPECT_EQ(labels(ignore), (std::vector<std::wstring>{L"Ann (ann)"}));
    // The hosting process is offered every admin action.
    CContextMenu* ann = admin->items[0]->submenu;
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(labels(ann), (std::vector<std::wstring>{L"Kick", L"Ban", L"Mute", L"Freeze", L"Unfreeze", L"Swap Team",
                                                       L"Assign Seclev"}));
    EXPECT_EQ(ann->items[0]->value, core::stringw(L"7"));
    ASSERT_NE(ann->items[1]->submenu, nullptr);
    EXPECT_EQ(ann->items[1]->submenu->items[3]->label, core::stringw(L"Ban - Permanent"));
    // A timed action's value holds the player id and the duration, here 7 and -1, where -1 means
    // permanent. The handler puts its command in front: "/banid 7 -1".
    EXPECT_EQ(ann->items[1]->submenu->items[3]->value, core::stringw(L"7 -1"));
    activate(ann->items[1]->submenu->items[3]);
    EXPECT_EQ(rcon, std::vector<std::wstring>{L"/banid 7 -1"});
    CContextMenu* annIgnore = ignore->items[0]->submenu;
    ASSERT_NE(annIgnore, nullptr);
    EXPECT_EQ(labels(annIgnore), (std::vector<std::wstring>{L"Ignore - 10 mins", L"Ignore - 1 hour", L"Ignore - 1 day",
                                                             L"Ignore - Permanent"}));
    // Durations are in minutes, so "Ignore - 1 hour" gives 60. The line goes to the local console
    // because ignoring is not the server's business.
    activate(annIgnore->items[1]);
    EXPECT_EQ(local, std::vector<std::string>{"/ignoreid 7 60"});
    // The last activated item hangs below scratch, which dies with this function.
    CContextMenu::s_lastActivated = nullptr;
    world->Stop();
    world.reset();
    worldAlive = false;
    net->DisconnectServer();
}

TEST_F(InGameMenu, AdminActionsSendTheirLinesAndIgnoreActionsRunLocally)
{
    s32 position[2] = {0, 0};
    CContextMenu scratch(nullptr, position, 0, nullptr, nullptr, -1, false, false, 0, false);
    // Each row fills exactly one of the two expected lines, and that choice tells the loop which
    // recorder must stay empty.
    const struct
    {
        CMainMenuCallback::Action action;
        // Holds an id alone or an id with a number. An id keeps its low 16 bits, so 70000 becomes
        // 70000 - 65536 = 4464, and an empty value reads as 0.
        const wchar_t* value;
        const wchar_t* line; // null: a local console line
        const char* localLine;
    } rows[] = {
        {&CMainMenu::OnKickPlayer, L"7", L"/kickid 7", nullptr},
        {&CMainMenu::OnKickPlayer, L"70000", L"/kickid 4464", nullptr}, // cut to 16 bits
        {&CMainMenu::OnBanPlayer, L"7 -1", L"/banid 7 -1", nullptr},
        {&CMainMenu::OnBanPlayer, L"7 60", L"/banid 7 60", nullptr},
        {&CMainMenu::OnMutePlayer, L"7 10", L"/muteid 7 10", nullptr},
        {&CMainMenu::OnUnmutePlayer, L"7", L"/unmuteid 7", nullptr},
        {&CMainMenu::OnHidePlayerName, L"7 1440", L"/hidenameid 7 1440", nullptr},
        {&CMainMenu::OnShowPlayerName, L"7", L"/shownameid 7", nullptr},
        {&CMainMenu::OnFreezePlayer, L"7", L"/freezeid 7", nullptr},
        {&CMainMenu::OnUnfreezePlayer, L"7", L"/unfreezeid 7", nullptr},
        {&CMainMenu::OnSwapPlayerTeam, L"", L"/swapid 0", nullptr},
        {&CMainMenu::OnAssignSeclev, L"7 3", L"/assignseclevid 7 3", nullptr},
        {&CMainMenu::OnIgnorePlayer, L"7 10", nullptr, "/ignoreid 7 10"},
        {&CMainMenu::OnUnignorePlayer, L"7", nullptr, "/unignoreid 7"},
    };
    for (const auto& row : rows) {
        // The recorders are emptied for each row, so a line left by the row before cannot pass for
        // this one's.
        rcon.clear();
        local.clear();
        // Every row appends a new item to the same menu; the value is set afterwards, since
        // AddItem is given only label, action and the trailing 0.
        CContextMenuItem* item = CContextMenu::AddItem(&scratch, L"x", new CMainMenuCallback(&mainMenu, row.action), 0);
        ASSERT_NE(item, nullptr);
        item->value = row.value;
        activate(item);
        if (row.line) {
            EXPECT_EQ(rcon, std::vector<std::wstring>{row.line});
            EXPECT_TRUE(local.empty());
        } else {
            EXPECT_TRUE(rcon.empty());
            EXPECT_EQ(local, std::vector<std::string>{row.localLine});
        }
    }
    // Without an activated item nothing is sent.
    rcon.clear();
    local.clear();
    CContextMenu::s_lastActivated = nullptr;
    // With nothing activated there is no id to read, so the handlers send nothing, yet still
    // return true.
    EXPECT_TRUE(mainMenu.OnKickPlayer());
    EXPECT_TRUE(mainMenu.OnIgnorePlayer());
    EXPECT_TRUE(rcon.empty());
    EXPECT_EQ(local.size(), 0u);
}

TEST_F(InGameMenu, MapUtilitiesEditTheMapFileNameAndSaveMap)
{
    // No map: "Save Map" shows a modal popup and leaves the menu open.
    EXPECT_TRUE(mainMenu.OnSaveMap());
    EXPECT_EQ(livePopupCount(), 1u);
    EXPECT_TRUE(saved.empty());
    // The popup is modal, so it is cleared away before the menu is opened.
    CloseAllPopups();
    frame();

    auto world = std::make_unique<CWorldTask>();
    world->map = new CMap();
    world->map->CreateTileMap(4, 4, 8, "");
    mainMenu.BuildInGameMenu(8, 8);
    CContextMenu* menu = mainMenu.liveInGameMenu();
    ASSERT_NE(menu, nullptr);
    // The submenu exists only because the world now has a map; in the first test the same item led
    // nowhere.
    CContextMenu* utilities = menu->items[2]->submenu;
    ASSERT_NE(utilities, nullptr);
    ASSERT_EQ(utilities->items.size(), 3u); // the entry, "Save Map", "Back"
    CContextMenuItem* entry = utilities->items[0];
    EXPECT_EQ(entry->kind, kItemStringEntry);
    // The entry is bound to the address of the field, so typing changes mapFileName itself and
    // saving reads it from there with no copying step.
    EXPECT_EQ(entry->boundText, &mainMenu.mapFileName);
    EXPECT_EQ(entry->baseLabel, core::stringw(L"Map Filename"));
    CContextMenuItem* save = utilities->items[1];
    EXPECT_EQ(save->label, core::stringw(L"Save Map"));
    EXPECT_EQ(save->shortcutKey, 74);

    mainMenu.mapFileName = L"a.pn"; // shorter than 5: nothing
    // "a.pn" has four characters, so the save seam is not called and the menu stays open for
    // another try.
    activate(save);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(mainMenu.liveInGameMenu(), menu);
    mainMenu.mapFileName = L"Maps/mine.png";
    activate(save);
    EXPECT_EQ(saved, std::vector<std::string>{"Maps/mine.png"});
    // A successful save closes the menu, so the menu and save pointers must not be used past this
    // point.
    EXPECT_EQ(mainMenu.liveInGameMenu(), nullptr);
    world->Stop();
    world.reset();
    worldAlive = false;
}

} // namespace
