// A solo script started from the main menu on a drawing client: the
// session's players go first whether or not the script is there, a script
// is found in the working directory or the base data folder beside it, and
// a server that cannot be made leaves the map without scripts. Failures are
// the "Error" boxes naming the asked path. A join from the server browser
// resets the session's local state as well.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <enet/enet.h>

#include <IGUIElement.h>
#include <IGUIEnvironment.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../data/FileFixtures.h"
#include "data/ConsoleCapture.h"
#include "data/TempDir.h"
#include "game/Application.h"
#include "game/MenuWiring.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "menus/MainMenu.h"
#include "menus/ServerBrowser.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/WorldState.h"
#include "script/ScriptFile.h"
#include "support/FreePort.h"
#include "support/SoftwareDevice.h"
#include "web/APIRecords.h"

namespace solo_script_test {
namespace {

// A UDP socket holding the port on every address, so that no server binds it.
struct HeldPort
{
    int fd = -1;
    explicit HeldPort(int port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(u16(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

class SoloScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root / "App");
        std::filesystem::create_directories(root / "Base/Scripts/Solo");
        std::filesystem::create_directories(root / "Logs");
        cwd = std::make_unique<filetest::ScopedChdir>(root / "App");
        app = std::make_unique<CApplication>();
        installMenuServices();
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        net = std::make_unique<CNet>();
        net->sv_port = orvtest::freePort();
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(8, 8, 8, "");
        menu = getMainMenu();
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override
    {
        if (world) {
            world->map->scripts.clear();
            world->Stop();
        }
        world.reset();
        worldAlive = false;
        net.reset();
        graphics.reset();
        removeMenuServices();
        app.reset();
        queuedOnceMessages().clear();
        cwd.reset();
    }
    // A player of the session, made the local one.
    void addLocalPlayer()
    {
        CPlayer* player = world->players->AddPlayer(nullptr, new CPlayer());
        CPlayer::localPlayer = player;
    }
    // The text of the open "Error" box, or "".
    std::wstring errorText() const
    {
        irr::gui::IGUIElement* root = graphics->getGUIEnvironment()->getRootGUIElement();
        std::wstring found;
        for (irr::gui::IGUIElement* box : root->getChildren()) {
            if (std::wstring(box->getText()) != L"Error")
                continue;
            for (irr::gui::IGUIElement* part : box->getChildren())
                if (part->getType() == irr::gui::EGUIET_STATIC_TEXT)
                    found = part->getText();
        }
        return found;
    }

    ScratchDir dir;
    std::filesystem::path root = std::filesystem::path(dir.path);
    ConsoleCapture console;
    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<filetest::ScopedChdir> cwd;
    std::unique_ptr<CApplication> app;
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CNet> net;
    std::unique_ptr<CWorldTask> world;
    CMainMenu* menu = nullptr;
};

TEST_F(SoloScript, AMissingScriptResetsTheSessionAndSaysSo)
{
    addLocalPlayer();
    ASSERT_TRUE(net->CreateServer());
    EXPECT_EQ(menu->StartSoloScript("Scripts/Solo/Missing.as"), -1);
    EXPECT_EQ(errorText(), L"Script not found (reinstall the game?)\nScripts/Solo/Missing.as");
    EXPECT_TRUE(world->players->players.empty());
    EXPECT_EQ(CPlayer::localPlayer, nullptr);
    EXPECT_EQ(net->serverHost, nullptr);
    EXPECT_EQ(net->clientHost, nullptr);
}

// The script lies in the base data folder only: it is found there, the
// players go, the map cycle is emptied, a server is made on sv_port, and the
// map load is handed the script's path in that folder (with no map loader
// for its extension here, the load fails with its own box).
TEST_F(SoloScript, AScriptOfTheBaseDataFolderIsFoundThere)
{
    filetest::writeFile(root / "Base/Scripts/Solo/Only.as", "void onInit(CRules@ this) {}\n");
    addLocalPlayer();
    world->mapCycle = {"a.png", "b.png"};
    world->mapCycleIndex = 1;
    EXPECT_EQ(menu->StartSoloScript("Scripts/Solo/Only.as"), 1);
    EXPECT_EQ(errorText(), L"Script error (reinstall the game?)\nScripts/Solo/Only.as");
    EXPECT_EQ(console.count("Could not load map file ../Base/Scripts/Solo/Only.as"), 1u);
    EXPECT_EQ(CPlayer::localPlayer, nullptr);
    EXPECT_TRUE(world->mapCycle.empty());
    EXPECT_EQ(world->mapCycleIndex, 0);
    ASSERT_NE(net->serverHost, nullptr);
    EXPECT_EQ(int(net->serverHost->address.port), net->sv_port);
}

// With the server's port taken the game cannot start: the box names the
// script and the map's scripts are emptied.
TEST_F(SoloScript, AServerThatCannotStartLeavesTheMapWithoutScripts)
{
    filetest::writeFile(root / "App/Scripts/Solo/Here.as", "void onInit(CRules@ this) {}\n");
    HeldPort held(net->sv_port);
    ASSERT_GE(held.fd, 0);
    CScriptFile script("Scripts/Solo/Here.as");
    world->map->scripts.push_back(&script);
    addLocalPlayer();
    EXPECT_EQ(menu->StartSoloScript("Scripts/Solo/Here.as"), 1);
    EXPECT_EQ(errorText(), L"Could not start script. Restart/reinstall the game. \nScripts/Solo/Here.as");
    EXPECT_TRUE(world->map->scripts.empty());
    EXPECT_TRUE(world->players->players.empty());
    EXPECT_EQ(net->serverHost, nullptr);
}

// A join from the server browser, with players of the previous session still
// listed (no connection is open, so leaving the menus disconnects nothing):
// the connect finds them gone, and the local player with them.
TEST_F(SoloScript, TheServerBrowsersJoinStartsWithoutThePreviousSessionsPlayers)
{
    addLocalPlayer();
    world->players->AddPlayer(nullptr, new CPlayer());
    ASSERT_EQ(world->players->players.size(), 2u);
    net->accountLoggedIn = true;
    ASSERT_TRUE(menu->OpenServerBrowser(0, 0));
    ASSERT_NE(menu->serverBrowser, nullptr);
    struct Seen { std::string address; size_t players; bool localPlayer; };
    std::vector<Seen> seen;
    serverBrowserHooks().connect = [&](const std::string& ip, u16 port) {
        seen.push_back({ip + ":" + std::to_string(port), world->players->players.size(), CPlayer::localPlayer != nullptr});
    };
    APIServer listed;
    listed.serverName = "Elsewhere";
    listed.serverIPv4Address = "127.0.0.1";
    listed.serverPort = 50321;
    menu->serverBrowser->Connect(&listed);
    serverBrowserHooks().connect = nullptr;
    EXPECT_EQ(menu->serverBrowser, nullptr) << "joining left the menus";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, "127.0.0.1:50321");
    EXPECT_EQ(seen[0].players, 0u);
    EXPECT_FALSE(seen[0].localPlayer);
}

} // namespace
} // namespace solo_script_test
