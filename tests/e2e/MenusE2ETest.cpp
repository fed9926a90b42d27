// The menus' script interface on the real server, with a client of ours
// joined: a rules script looks up every heads pack and checks the answers,
// then, once the player is in, calls ExitToMenu() and Engine::OpenWebsite() with a
// file address. A dedicated server has no video driver: each prints one
// line and changes nothing; the player stays connected and the game ticks on.
// The main menu's rules load with their backdrop; a Base game's picture
// map is no backdrop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/ModProbe.h"
#include "support/ProtocolClient.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/PatternBytes.h"
#include "support/PngBytes.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kProbe = probeChecks("menuprobe") + R"as(
int calledAt = -1;
CBlob@ marker = null;

int blobCount()
{
    CBlob@[] all;
    getBlobs(all);
    return all.length;
}

void heads()
{
    check("count", getHeadsPackCount() == 4);
    string[] names = {"core", "flags", "fantasy", "community1"};
    string[] shown = {"Classic Heads", "Flags of The World", "High Fantasy", "Community Pack 1"};
    string[] files = {"Entities/Characters/Sprites/Heads.png", "Entities/Characters/Sprites/Heads2.png",
                      "Entities/Characters/Sprites/HeadsFantasy.png", "Entities/Characters/Sprites/HeadsCommunity1.png"};
    int[] counts = {70, 78, 18, 60};
    for (int i = 0; i < 4; ++i)
    {
        HeadsPack@ pack = getHeadsPackByIndex(i);
        check("index " + i, pack !is null && pack.name == names[i] && pack.display_name == shown[i] &&
                            pack.filename == files[i] && pack.count == counts[i]);
        HeadsPack@ named = getHeadsPackByName(names[i]);
        check("name " + names[i], named is pack);
    }
    check("index -1", getHeadsPackByIndex(-1).name == "core");
    check("index 4", getHeadsPackByIndex(4).name == "core");
    check("name Core", getHeadsPackByName("Core").name == "core");
    check("name empty", getHeadsPackByName("").name == "core");
    check("head 300", getHeadsPackByIndex(300 / 256).name == "flags");
}

void onInit(CRules@ this)
{
    if (!isServer())
        return;
    heads();
    print("menuprobe: checks " + checks + " failures " + failures);
}

void onTick(CRules@ this)
{
    if (!isServer())
        return;
    if (calledAt < 0 && getPlayersCount() > 0)
    {
        @marker = server_CreateBlob("crate", 0, Vec2f(100, 40));
        calledAt = getGameTime();
        const int before = blobCount();
        CMap@ map = getMap();
        print("menuprobe: calling with players " + getPlayersCount());
        ExitToMenu();
        Engine::OpenWebsite("file:///etc/passwd");
        print("menuprobe: called");
        check("blobs kept", before > 0 && blobCount() == before && marker !is null && !marker.hasTag("dead"));
        check("map kept", map !is null && getMap() is map);
        print("menuprobe: after the calls failures " + failures);
    }
    if (calledAt >= 0 && getGameTime() == calledAt + 60)
        print("menuprobe: still ticking with players " + getPlayersCount());
}
)as";

TEST(MenusE2E, HeadsPacksAnswerAndMenuCallsChangeNothingOnTheServer)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "MenuProbe.as", kProbe); });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    ASSERT_TRUE(addBaseRulesScript(game.clientDir.path(), "MenuProbe.as", kProbe));
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << game.server.output();
    ASSERT_TRUE(game.server.waitForLine("menuprobe: still ticking with players 1"))
        << game.server.output() << game.server.errorOutput();

    const auto lines = game.server.outputLines();
    EXPECT_GE(findLine(lines, "menuprobe: checks 14 failures 0"), 0) << game.server.output();
    EXPECT_EQ(countLines(lines, "menuprobe: FAIL"), 0) << game.server.output();
    // One line each, between the calls, and nothing else happened.
    const long from = findLine(lines, "menuprobe: calling with players 1");
    const long to = findLine(lines, "menuprobe: called", from + 1);
    ASSERT_GE(from, 0) << game.server.output();
    ASSERT_EQ(to - from - 1, 2) << game.server.output();
    EXPECT_EQ(countLines(lines, "ExitToMenu: there is no main menu without a video driver"), 1) << game.server.output();
    EXPECT_EQ(countLines(lines, "OpenWebsite: no web browser without a video driver"), 1) << game.server.output();
    EXPECT_EQ(countLines(lines, "Opening web browser"), 0);
    EXPECT_GE(findLine(lines, "menuprobe: after the calls failures 0"), 0) << game.server.output();
    // The client is still in the game.
    const auto clientLines = client.outputLines();
    EXPECT_EQ(countLines(clientLines, "DISCONNECTED"), 0) << client.output();
}

// The clipboard: a joined client's rules (its server's scripts) may copy to
// it but do not read it, with one line however often they ask; the server,
// no joined client, reads what its device holds (none without a window).
const std::string kClipboardProbe = R"as(
bool asked = false;
void onTick(CRules@ this)
{
    if (getGameTime() < 30 || asked)
        return;
    asked = true;
    string read;
    for (int i = 0; i < 40; ++i) {
        CopyToClipboard("clipprobe text");
        read += getFromClipboard();
    }
    print("clipprobe: " + (isServer() ? "server" : "client") + " read '" + read + "' 40 times");
}
)as";

TEST(MenusE2E, AJoinedServersScriptsMayCopyToTheClipboardButNotReadIt)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "ClipboardProbe.as", kClipboardProbe);
    });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    // The client has no copy of its own: the probe it runs is the server's.
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("clipprobe: client read '' 40 times")) << client.output() << game.server.output();
    ASSERT_TRUE(game.server.waitForLine("clipprobe: server read '' 40 times")) << game.server.output();
    const auto clientLines = client.outputLines();
    EXPECT_EQ(countLines(clientLines, "The server's script may not call getFromClipboard: refused: the player's "
                                      "clipboard is his"),
              1)
        << client.output();
    EXPECT_EQ(countLines(clientLines, "DISCONNECTED"), 0) << client.output();
    EXPECT_EQ(countLines(game.server.outputLines(), "may not call getFromClipboard"), 0)
        << game.server.output();
}

// A spectating join: once in the game, the client's player info asks for
// the spectators' team (200), as a join that Spectate started does; the
// server's rules move the player there.
TEST(MenusE2E, APlayerAskingForTheSpectatorsTeamLandsOnIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_compression = 1\n");
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    ProtocolClient watcher;
    ASSERT_TRUE(watcher.connect(port));
    ASSERT_TRUE(watcher.joinUntil(JoinStep::InGame, static_cast<uint32_t>(buildFromServerOutput(server.output())),
                                  "Watcher"));
    CBitStream info;
    info.write_u8(21);
    info.write_u32(watcher.connectId());
    info.write_string("Watcher");
    info.write_string("");
    info.write_u8(200);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u16(255);
    info.write_u8(0);
    info.write_u8(0);
    info.write_u8(0);
    watcher.send(info);
    // The client keeps its connection served while the server answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (server.output().find("Watcher is spectating") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        watcher.service(std::chrono::milliseconds(100));
    EXPECT_NE(server.output().find("Watcher is spectating"), std::string::npos) << server.output();
    EXPECT_EQ(server.output().find("Player not found server_RecdPlayerInfo"), std::string::npos);
}

// An autostart that starts the main menu's rules with their map, then runs the further lines.
void writeMenuAutostart(const TempDir& dir, const std::string& then)
{
    writeFile(dir.file("Base/Scripts/server_autostart.as"), "void Configure() {}\n"
                                                            "void InitializeGame() {\n"
                                                            "  LoadRules(\"Rules/Main/gamemode.cfg\");\n"
                                                            "  LoadMap(\"duel.png\");\n" +
                                                                then + "}\n");
}

// What the "menus" start word hosts: Base's main-menu rules and its map
// duel.png (a picture that the rules' own loader turns into the backdrop)
// load and tick on the real server.
TEST(MenusE2E, TheMainMenuRulesAndTheirMapLoadAndTick)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeMenuAutostart(dir, "");
    OrvProcess server(dir.path(), {"port", std::to_string(freePort()), "menus"});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    EXPECT_TRUE(server.waitForLine("Main menu: Main menu started")) << server.output();
    const auto lines = server.outputLines();
    EXPECT_GE(findLine(lines, "Running with scripted menus"), 0) << server.output();
    EXPECT_GE(findLine(lines, "Main menu: backdrop "), 0) << server.output();
    EXPECT_GE(findLine(lines, "Map loaded: duel.png (64x32 tiles)"), 0) << server.output();
}

// Where the menu's loader stays registered (a server that ran the menu's
// rules), it still builds nothing for other rules in play: their picture
// map is refused before anything of the running game goes (a crate made
// before the load is still there) and the backdrop stays.
TEST(MenusE2E, AfterTheMenuTheBackdropLoaderRefusesAnotherGamesPicture)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Maps/Other.png"), readFile(dir.file("Base/Maps/duel.png")).value_or(""));
    writeMenuAutostart(dir, "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
                            "  server_CreateBlob(\"Entities/Crate.cfg\", -1, Vec2f(40, 40));\n"
                            "  CBlob@[] before; getBlobs(before);\n"
                            "  LoadMap(\"Maps/Other.png\");\n"
                            "  CBlob@[] after; getBlobs(after);\n"
                            "  print(\"menu then game: \" + getMap().tilemapwidth + \" blobs \" + before.length + \" \""
                            " + after.length);\n");
    OrvProcess server(dir.path(), {"port", std::to_string(freePort()), "menus"});
    ASSERT_TRUE(server.waitForLine("menu then game: ")) << server.output() << server.errorOutput();
    const auto lines = server.outputLines();
    EXPECT_EQ(countLines(lines, "Main menu: backdrop "), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Map loaded: duel.png (64x32 tiles)"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Unknown map file extension in file Maps/Other.png (extension .png)"), 1)
        << server.output();
    EXPECT_EQ(countLines(lines, "*Restarting Map*"), 0) << server.output();
    EXPECT_EQ(countLines(lines, "menu then game: 64 blobs 1 1"), 1) << server.output();
}

// The menu's loader serves while the menu's rules are in play, whichever way
// they came and went: on a stock Base server, in this order, a picture map
// is refused before the running game goes (its blobs stay, no restart), the
// menu's rules by LoadRules load their backdrop (their script was built at
// the start and is built again by reloadall), and a game's rules after them
// refuse a picture again.
TEST(MenusE2E, TheBackdropLoaderServesWhileTheMenusRulesAreInPlayInEveryOrder)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string secret = "backdrop-Basalt-3";
    writeFile(dir.file("autoconfig.cfg"),
              "sv_tcpr = 1\nsv_rconpassword = " + secret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    const int port = freePort();
    OrvProcess server(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    TcpLineClient rcon(port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(secret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();

    struct Row
    {
        const char* name;
        // Console lines first, each done once the map is loaded again.
        std::vector<std::string> before;
        // Rules loaded in the statement of the map's load ("": none).
        std::string rules;
        std::string map;
        bool backdrop;
    };
    const Row rows[] = {
        {"a fresh server", {}, "", "Maps/duel.png", false},
        {"the menu's rules", {}, "Rules/Main/gamemode.cfg", "duel.png", true},
        {"a game's rules after the menu's", {}, "Rules/Base/gamemode.cfg", "Maps/duel.png", false},
        {"the next map and reloadall", {"/nextmap", "reloadall"}, "", "Maps/duel.png", false},
        {"the menu's rules after reloadall", {}, "Rules/Main/gamemode.cfg", "duel.png", true},
        {"a game's rules again", {}, "Rules/Base/gamemode.cfg", "Maps/duel.png", false},
    };
    int asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& line : row.before) {
            const size_t loaded = size_t(countLines(server.outputLines(), "Map loaded: "));
            rcon.send(line + "\r\n");
            ASSERT_TRUE(server.waitForLines("Map loaded: ", loaded + 1)) << server.output();
        }
        const auto lines = server.outputLines();
        const long restarts = countLines(lines, "*Restarting Map*");
        const long backdrops = countLines(lines, "Main menu: backdrop ");
        // The console echoes the statement: the answer's words are joined
        // only when it runs.
        const std::string mark = "pictures " + std::to_string(++asked) + ": ";
        rcon.send((row.rules.empty() ? std::string() : "LoadRules(\"" + row.rules + "\"); ") +
                  "server_CreateBlob(\"Entities/Crate.cfg\", -1, Vec2f(40, 40)); CBlob@[] before; getBlobs(before); "
                  "LoadMap(\"" + row.map + "\"); CBlob@[] after; getBlobs(after); print(\"pictures \" + " +
                  std::to_string(asked) + " + \": \" + before.length + \" then \" + after.length);\r\n");
        ASSERT_TRUE(server.waitForLine(mark)) << server.output();
        const auto now = server.outputLines();
        const std::string answer = now[size_t(findLine(now, mark))];
        const std::string counts = answer.substr(answer.find(mark) + mark.size());
        const int before = std::atoi(counts.c_str());
        const int after = std::atoi(counts.substr(counts.find(" then ") + 6).c_str());
        EXPECT_GE(before, 1) << answer;
        if (row.backdrop) {
            EXPECT_EQ(countLines(now, "Main menu: backdrop "), backdrops + 1) << server.output();
            EXPECT_EQ(countLines(now, "*Restarting Map*"), restarts + 1) << server.output();
            EXPECT_EQ(after, 0) << answer;
        } else {
            EXPECT_EQ(countLines(now, "Main menu: backdrop "), backdrops) << server.output();
            EXPECT_EQ(countLines(now, "*Restarting Map*"), restarts) << server.output();
            EXPECT_EQ(after, before) << answer;
        }
    }
    rcon.send("/players\r\n");
    EXPECT_TRUE(rcon.waitFor("List of Players", defaultTimeout)) << rcon.received << server.output();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value()) << server.output();
    EXPECT_TRUE(status->exitedWith(0)) << server.output();
}

// The menu's backdrop loader serves the menu only: on a Base server every
// picture, whole or broken, is an unknown kind of map, and the game keeps
// the map it runs.
TEST(MenusE2E, ABaseGamesPictureMapIsNoBackdropAndTheGameKeepsItsMap)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // A sound picture of a map's size, with enough colours to pass 300 bytes.
    std::vector<uint32_t> pixels(128 * 64);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    const std::string sound = pngText(makeRgbaPng(128, 64, pixels));
    ASSERT_GT(sound.size(), 300u);
    writeFile(dir.file("Base/Maps/Cut.png"), sound.substr(0, 300));
    writeFile(dir.file("Base/Maps/Noise.png"), sound.substr(0, 8) + patternBytes(2000, 7));
    writeFile(dir.file("Base/Maps/Sound.png"), sound);
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "PictureMaps.as", R"as(
bool asked = false;
void onTick(CRules@ this)
{
	if (asked || getGameTime() < 20)
		return;
	asked = true;
	print("picture maps: before " + running());
	string[] names = {"Maps/Cut.png", "Maps/Noise.png", "Maps/Sound.png"};
	for (uint i = 0; i < names.length; i++)
		LoadMap(names[i]);
	print("picture maps: after " + running());
}
string running()
{
	CMap@ map = getMap();
	return map.getMapName() + " " + map.tilemapwidth + "x" + map.tilemapheight;
}
)as"));
    OrvProcess server(dir.path(), withOwnPort());
    ASSERT_TRUE(server.waitForLine("picture maps: after ")) << server.output() << server.errorOutput();
    const auto lines = server.outputLines();
    const auto lineAfter = [&lines](const std::string& prefix) {
        const long at = findLine(lines, prefix);
        return at < 0 ? std::string() : lines[size_t(at)].substr(lines[size_t(at)].find(prefix) + prefix.size());
    };
    const std::string before = lineAfter("picture maps: before ");
    EXPECT_NE(before.find("x"), std::string::npos) << server.output();
    EXPECT_EQ(lineAfter("picture maps: after "), before) << "the running map stays";
    for (const char* name : {"Maps/Cut.png", "Maps/Noise.png", "Maps/Sound.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(countLines(lines, std::string("Unknown map file extension in file ") + name + " (extension .png)"), 1)
            << server.output();
        EXPECT_EQ(countLines(lines, std::string("Could not load map file ") + name + "; the running map stays"), 1);
    }
    EXPECT_EQ(countLines(lines, "Main menu: backdrop"), 0) << server.output();
    EXPECT_EQ(countLines(lines, "Map loaded: "), 1) << "only the game's own first map";
}

} // namespace
