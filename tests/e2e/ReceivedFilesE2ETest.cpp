// Files and a joined server's scripts, on the real binaries: the scripts a
// client receives read the game's data and their own server's folder, never
// another server's cache or the player's own; a plain name they save and
// load is the one file of their folder; a refused ImageData is taken by no
// texture; a font is read as their other files; the world keeps the size its
// server sent; a server's LoadMap of a map that is not there keeps the game;
// a server's download keeps the player's own copy of a mod file in the
// backup folder, with the lines that say so; and a received destructor is the
// server's code wherever it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/PatternBytes.h"
#include "support/PngBytes.h"
#include "support/ClientEnd.h"
#include "support/ScriptedWebService.h"
#include "support/ServerWithClient.h"
#include "support/StopInOrder.h"

namespace received_files_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// One step of the client's received script, and what it must print.
struct Step
{
    const char* name;
    const char* code;     // ends by printing "files: <name> <answer>"
    const char* expected; // the answer
    // Ticks of nothing before the step: the refusal lines of a kind are a
    // few a second, and the steps after a pause each get theirs said.
    int pauseBefore = 0;
};

const std::vector<Step>& steps()
{
    static const std::vector<Step> list = {
        {"save", "ConfigFile f; f.add_string(\"who\", \"own\"); answer(f.saveFile(\"plainname\") ? \"true\" : \"false\");",
         "true"},
        // The player's ../Cache/plainname.cfg says "player": the plain name
        // is the server's own file.
        {"plain load", "ConfigFile f; bool read = f.loadFile(\"plainname\"); answer(read + \" \" + f.read_string(\"who\"));",
         "true own"},
        {"player's cache", "ConfigFile f; answer(\"\" + f.loadFile(\"../Cache/plainname.cfg\") + \" \" + f.exists(\"who\"));",
         "false false"},
        {"other server", "ConfigFile f; answer(\"\" + f.loadFile(\"../Cache/Servers/other-1/secret\") + \" \" + f.exists(\"secret\"));",
         "false false"},
        {"other server, factory",
         "ConfigFile@ f = ConfigFile(\"../Cache/Servers/other-1/secret.cfg\"); answer(\"\" + f.exists(\"secret\"));", "false"},
        {"other server, image", "CFileImage i(\"../Cache/Servers/other-1/secret.png\"); answer(\"\" + i.isLoaded());", "false"},
        {"other server, texture", "answer(\"\" + Texture::createFromFile(\"s\", \"../Cache/Servers/other-1/secret.png\"));",
         "false"},
        {"game data", "ConfigFile f; answer(\"\" + f.loadFile(\"Rules/Base/gamemode.cfg\"));", "true"},
        // The client's world is the one its server sends.
        {"load map", "answer(\"\" + (LoadMap(\"Maps/duel.png\") is null) + \" \" + LoadNextMap());", "true false"},
        // Over the tick's pixels: sides of 0 x 0 ...
        {"refused image data", "ImageData spend(4096, 4096); @kept = ImageData(64, 64); answer(kept.width() + \"x\" + kept.height());",
         "0x0"},
        // ... which, a tick later, no texture takes for an image of 64 x 64.
        {"update with it",
         "Texture::createBySize(\"t\", 64, 64); answer(Texture::update(\"t\", kept) + \" \" + Texture::createFromData(\"c\", kept) + "
         "\" \" + (Texture::data(\"t\")[0].color == 0));",
         "false false true"},
        // The player's level files are not the server's to load, nor his
        // security files its to read or write, nor his console's commands
        // its to add.
        {"security levels", "LoadSeclevs(\"Security/planted.cfg\"); answer(\"\" + (getSecurity().getSeclev(\"planted\") is null));",
         "true", 45},
        {"security files",
         "CSecurity@ s = getSecurity(); s.reloadSecurity(); s.saveSecurity(); s.saveIgnorelist(); "
         "answer(\"\" + (s.getSeclev(\"planted\") is null));",
         "true"},
        {"more security files", "getSecurity().saveHideNamelist(); getSecurity().saveSeclevs(); answer(\"asked\");", "asked",
         45},
        {"scripted command", "answer(\"\" + registerScriptedCommand(\"planted\", \"void f()\", \"Rules/Base/Files.as\"));",
         "false"},
        // A font is read as every other file of theirs.
        {"font outside the data",
         "GUI::LoadFont(\"planted\", \"../Cache/Servers/other-1/secret.ttf\", 12); answer(\"asked\");", "asked"},
        // The world's size is the server's: its map scripts load their tile
        // sheet while the map is read, nothing sizes it afterwards.
        {"tile map",
         "CMap@ m = getMap(); const uint w = m.tilemapwidth; const uint h = m.tilemapheight; "
         "m.CreateTileMap(2000, 2000, 8, \"world.png\"); m.CreateTileMap(0, 0, 1 << 30, \"world.png\"); "
         "answer((m.tilemapwidth == w) + \" \" + (m.tilemapheight == h) + \" \" + m.tilesize);",
         "true true 8"},
        // A cycle for the game only.
        {"map cycle", "answer(\"\" + LoadMapCycle(\"Maps\"));", "true"},
        // The player's own mods are his: the server sends its own through
        // the download.
        {"add mod", "AddMod(\"secretmod\"); CFileMatcher m(\"modsecret.cfg\"); answer(\"[\" + m.getFirst() + \"]\");",
         "[]", 45},
        // The server sends the rules its clients play.
        {"load rules",
         "LoadRules(\"Rules/Base/gamemode.cfg\"); LateLoadRules(\"Rules/Base/gamemode.cfg\"); answer(\"asked\");",
         "asked", 45},
        // No web request, no clipboard, no login window for a server's scripts.
        {"browser", "getBrowser().RequestList(); answer(\"asked\");", "asked", 45},
        {"clipboard", "answer(\"[\" + getFromClipboard() + \"]\");", "[]", 45},
        {"login window", "Engine::ShowLoginWindow(); answer(\"asked\");", "asked", 45},
    };
    return list;
}

// Writes the file, making its folders first.
void writeFileIn(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    ASSERT_EQ(readFile(path).value_or("<none>"), content) << path;
}

std::string clientScript()
{
    std::string text = "ImageData@ kept;\nint step = 0;\nstring current;\n"
                       "void answer(const string &in what) { print(\"files: \" + current + \": \" + what); }\n"
                       "void onTick(CRules@ this)\n{\n    if (isServer())\n        return;\n    step++;\n";
    int at = 20;
    for (const Step& s : steps()) {
        at += s.pauseBefore;
        text += "    if (step == " + std::to_string(at) + ") { current = \"" + s.name + "\"; " + s.code + " }\n";
        at += 2;
    }
    text += "    if (step == " + std::to_string(at) + ") print(\"files: done\");\n}\n";
    return text;
}

} // namespace

TEST(ReceivedFilesE2E, AServersScriptsReadTheGamesDataAndTheirOwnFolderOnly)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "Files.as", clientScript()); });
    ASSERT_TRUE(added);
    // What the player's machine holds: another server's folder, his own cache.
    writeFileIn(game.clientDir.file("Cache/Servers/other-1/secret.cfg"), "secret = 42\n");
    writeFileIn(game.clientDir.file("Cache/Servers/other-1/secret.png"), pngText(makeRgbaPng(2, 2, {~0u, ~0u, ~0u, ~0u})));
    writeFileIn(game.clientDir.file("Cache/plainname.cfg"), "who = player\n");
    // The player's own security files (the client's folder is his
    // working folder): his list with a line of his own, a level file.
    writeFileIn(game.clientDir.file("Security/ignorelist.cfg"), "# the player's own\nignorelist = mine; -1; \n");
    writeFileIn(game.clientDir.file("Mods/secretmod/modsecret.cfg"), "secret = 7\n");
    // The player's web service, which the browser's list request would reach.
    TempDir serviceDir;
    ScriptedWebService service(serviceDir.path());
    service.setRules("[]");
    writeFileIn(game.clientDir.file("App/services.cfg"), "api_base = " + service.baseUrl() + "\n");
    writeFileIn(game.clientDir.file("Security/planted.cfg"),
                "levels_active = true\nlevels_files = Security/planted_level.cfg;\n");
    writeFileIn(game.clientDir.file("Security/planted_level.cfg"), "name = planted\ncommands = ALL;\n");

    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("files: done")) << client.output() << client.errorOutput();
    const auto lines = client.outputLines();
    for (const Step& s : steps())
        EXPECT_EQ(countLines(lines, std::string("files: ") + s.name + ": " + s.expected), 1)
            << s.name << "\n"
            << client.output();
    // Each read of another folder said why, once for each kind of read.
    EXPECT_GE(countLines(lines, "refused: ../Cache/Servers/other-1/secret"), 4) << client.output();
    EXPECT_EQ(countLines(lines, "Exception"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "The server's script may not call LoadMap: refused: the server sends the map its "
                                "clients play"),
              1)
        << client.output();
    EXPECT_EQ(countLines(lines, "The server's script may not call LoadNextMap"), 1) << client.output();
    for (const char* call : {"LoadSeclevs", "CSecurity::reloadSecurity", "CSecurity::saveSecurity",
                             "CSecurity::saveIgnorelist", "CSecurity::saveHideNamelist", "CSecurity::saveSeclevs",
                             "registerScriptedCommand", "AddMod", "LoadRules", "LateLoadRules",
                             "CScriptedBrowser::RequestList", "getFromClipboard", "Engine::ShowLoginWindow"})
        EXPECT_EQ(countLines(lines, std::string("The server's script may not call ") + call + ": refused"), 1)
            << call << "\n"
            << client.output();
    EXPECT_EQ(countLines(lines, "Loading security levels from Base/Security/planted.cfg"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "A font's load refused: ../Cache/Servers/other-1/secret.ttf is outside the game's data"),
              1)
        << client.output();
    EXPECT_GE(countLines(lines, "The server's script may not call CMap::CreateTileMap: refused"), 1) << client.output();
    EXPECT_EQ(countLines(lines, "The server's script may not call LoadMapCycle"), 0) << client.output();
    EXPECT_EQ(countLines(lines, "Adding map to cycle 'Maps/duel.png'"), 1) << client.output();
    // None of them was carried out: the rules were loaded once, at the
    // start; no list was asked of the web service; no login window.
    EXPECT_EQ(countLines(lines, "Loading game rules from "), 1) << client.output();
    EXPECT_EQ(countLines(lines, "Browser: RequestList"), 0) << client.output();
    EXPECT_TRUE(service.requestsTo("/servers").empty()) << client.output();
    EXPECT_EQ(countLines(lines, "ShowLoginWindow: no login window"), 0) << client.output();
    EXPECT_EQ(readFile(game.clientDir.file("Security/ignorelist.cfg")).value_or(""),
              "# the player's own\nignorelist = mine; -1; \n");
    // Its world went on as the server's: no restart, no delta it cannot read.
    const long joined = findLine(lines, "Client: joined the server's game");
    ASSERT_GE(joined, 0);
    EXPECT_EQ(findLine(lines, "*Restarting Map*", joined + 1), -1) << client.output();
    EXPECT_EQ(countLines(lines, "Bad delta"), 0) << client.output();
    // The save went into the server's own folder; the player's file is his.
    const auto own = readFile(game.clientDir.file("Cache/Servers/127.0.0.1-" + std::to_string(game.port) + "/plainname.cfg"));
    ASSERT_TRUE(own.has_value());
    EXPECT_NE(own->find("own"), std::string::npos) << *own;
    EXPECT_EQ(readFile(game.clientDir.file("Cache/plainname.cfg")).value_or(""), "who = player\n") << client.output();

    stopInOrder(client);
    stopInOrder(server);
}

TEST(ReceivedFilesE2E, LoadMapOfAMissingMapKeepsTheRunningGame)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // Two blobs, then a map that is not there, then the count again.
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Missing.as", R"as(
CBlob@ character;
CBlob@ crate;
int count()
{
    CBlob@[] all;
    getBlobs(@all);
    return all.length;
}
void onTick(CRules@ this)
{
    const u32 t = getGameTime();
    if (t == 30)
    {
        @character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(100, 40));
        @crate = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(116, 40));
    }
    if (t == 35)
    {
        print("missing: before " + count() + " " + character.getNetworkID());
        print("missing: loaded " + (LoadMap("NoSuchMap.orv") !is null) + " " + (LoadMap("Maps/NoSuchMap.png") !is null) +
              " " + (LoadMap("Maps/Broken.png") !is null) + " " + (LoadMap("Maps/Broken.orv") !is null));
    }
    if (t == 40)
    {
        CBlob@ same = getBlobByNetworkID(character.getNetworkID());
        print("missing: after " + count() + " " + (same is character) + " " + character.hasTag("dead") + " " + crate.hasTag("dead"));
    }
}
)as"));
    // Files of those names that are no map: an image that does not decode, a
    // save that does not unpack.
    writeFile(dir.file("Base/Maps/Broken.png"), "\x89PNG\r\n\x1a\n not an image after all");
    writeFile(dir.file("Base/Maps/Broken.orv"), "not a saved world");
    OrvProcess server(dir.path(), withOwnPort());
    ASSERT_TRUE(server.waitForLine("missing: after ")) << server.output() << server.errorOutput();
    const auto lines = server.outputLines();
    const long found = findLine(lines, "missing: before ");
    ASSERT_GE(found, 0) << server.output();
    const size_t before = size_t(found);
    const std::string count = lines[before].substr(lines[before].find("before ") + 7);
    const std::string blobs = count.substr(0, count.find(' '));
    EXPECT_EQ(countLines(lines, "missing: loaded false false false false"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "missing: after " + blobs + " true false false"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Could not load map file NoSuchMap.orv; the running map stays"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Could not load map file Maps/NoSuchMap.png; the running map stays"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Could not load map file Maps/Broken.png; the running map stays"), 1) << server.output();
    EXPECT_EQ(countLines(lines, "Could not load map file Maps/Broken.orv; the running map stays"), 1) << server.output();
    // Nothing of the running map was restarted after the map was loaded.
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("*Restarting Map*"), std::string::npos) << server.output();
    stopInOrder(server);
}

// The player's own copy of a mod file the server sends goes to the backup
// folder, under the first free name there: beside an older backup of it,
// "Shared.ogg.1"; the line says the name it got.
void downloadKeepsThePlayersOwnFile(bool olderBackupThere)
{
    TempDir serverDir;
    TempDir clientDir;
    prepareServerDir(serverDir.path());
    prepareServerDir(clientDir.path());
    const std::string servers = patternBytes(5000, 3);
    const std::string players = patternBytes(7000, 11);
    writeFileIn(serverDir.file("Mods/testmod/Sounds/Shared.ogg"), servers);
    writeFile(serverDir.file("mods.cfg"), "testmod = tester:testmod\n");
    writeFileIn(clientDir.file("Mods/testmod/Sounds/Shared.ogg"), players);
    const std::string older = patternBytes(3000, 17);
    if (olderBackupThere)
        writeFileIn(clientDir.file("old/Mods/testmod/Sounds/Shared.ogg"), older);
    const std::string kept = olderBackupThere ? "old/Mods/testmod/Sounds/Shared.ogg.1" : "old/Mods/testmod/Sounds/Shared.ogg";
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(client.waitForLine("DOWNLOADS COMPLETE - RECONNECTING...")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("The server replaced 1 of your own mod files")) << client.output();

    const auto lines = client.outputLines();
    const long found = findLine(lines, "MOVING UNUSED FILE:");
    ASSERT_GE(found, 0) << client.output();
    const size_t moving = size_t(found);
    ASSERT_LT(moving + 1, lines.size()) << client.output();
    EXPECT_EQ(lines[moving + 1], "../Mods/testmod/Sounds/Shared.ogg to ../" + kept) << client.output();
    EXPECT_EQ(countLines(lines, "The server replaced 1 of your own mod files with its own; yours are kept below "
                                "../old/Mods/: ../Mods/testmod/Sounds/Shared.ogg"),
              1)
        << client.output();
    EXPECT_EQ(readFile(clientDir.file(kept)).value_or("<none>"), players);
    if (olderBackupThere) {
        EXPECT_EQ(readFile(clientDir.file("old/Mods/testmod/Sounds/Shared.ogg")).value_or("<none>"), older);
    }
    EXPECT_EQ(readFile(clientDir.file("Mods/testmod/Sounds/Shared.ogg")).value_or("<none>"), servers);

    stopInOrder(client);
    stopInOrder(server);
}

TEST(ReceivedFilesE2E, AServersDownloadKeepsThePlayersOwnModFileInTheBackupFolder)
{
    downloadKeepsThePlayersOwnFile(false);
}

TEST(ReceivedFilesE2E, BesideAnOlderBackupThePlayersFileGetsTheNextFreeNameAndTheLineSaysIt)
{
    downloadKeepsThePlayersOwnFile(true);
}

// A server's map script that loads a tile sheet of its own in its LoadMap
// hook: its client runs the hook while it reads the map (the server's code,
// not refused) at the size the server sent; the same script's CreateTileMap
// anywhere else is refused.
TEST(ReceivedFilesE2E, AServersMapScriptLoadsItsTileSheetOnlyWhileTheMapIsRead)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        writeFile(dir.file("Base/Scripts/OwnSheet.as"), R"as(
bool LoadMap(CMap@ map, const string &in fileName)
{
	const uint w = map.tilemapwidth;
	map.CreateTileMap(5, 5, 8, "world.png");
	print("own sheet: hook " + (map.tilemapwidth == w) + " " + map.tilesize);
	return true;
}
)as");
        added = addBaseRulesScript(dir.path(), "SheetRules.as", R"as(
int ticks = 0;
void onTick(CRules@ this)
{
	ticks++;
	if (isServer())
	{
		if (ticks == 1)
			print("own sheet: added " + getMap().AddScript("Scripts/OwnSheet.as"));
		return;
	}
	if (ticks == 20)
	{
		getMap().CreateTileMap(5, 5, 8, "world.png");
		print("own sheet: later " + getMap().tilemapwidth);
	}
}
)as");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("own sheet: added true")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("own sheet: later ")) << client.output() << server.output();
    const auto lines = client.outputLines();
    EXPECT_EQ(countLines(lines, "Loaded map script: "), 1) << client.output();
    EXPECT_EQ(countLines(lines, "own sheet: hook true 8"), 1) << client.output();
    EXPECT_EQ(countLines(lines, "CreateTileMap: refused 5x5 while a map is being loaded"), 1) << client.output();
    EXPECT_EQ(countLines(lines, "The server's script may not call CMap::CreateTileMap: refused"), 1) << client.output();
    EXPECT_EQ(countLines(lines, "own sheet: later 5"), 0) << client.output();
    stopInOrder(client);
    stopInOrder(server);
}

// A received destructor is the server's code wherever it runs: in the tick's
// collector step, at the leave (the rules' dictionary let go, the engine
// started again) and at the process's end. Each asks for a socket and for
// the clipboard between two lines of its own. The first session leaves six
// seconds after the collector has run its destructor (a refusal's line is
// said once in a few seconds); the second stays until Ctrl+C.
const char* const kDestructorProbe = R"as(
class Probe
{
	Probe@ self;
	string where;
	int place;
	Probe(const string &in w, int p) { where = w; place = p; }
	~Probe()
	{
		print("destructor: " + where + " begins");
		const string clip = getFromClipboard();
		// A plain name: the player's Cache/ for his own code, the server's
		// folder for the server's.
		ConfigFile f;
		f.add_string("where", where);
		f.saveFile("planted" + place);
		CNet@ net = getNet();
		const bool listens = net !is null && net.CreateServer();
		print("destructor: " + where + " ends " + listens + " [" + clip + "]");
		if (where == "collector")
			collectedAt = ticks;
	}
}
class Node
{
	Node@ next;
}
Probe@ kept;
int ticks = 0;
bool first = false;
int collectedAt = -1;
bool left = false;
void onTick(CRules@ this)
{
	if (isServer())
		return;
	ticks++;
	if (ticks == 20)
	{
		ConfigFile f;
		first = !f.loadFile("destructor-session");
		f.add_bool("seen", true);
		f.saveFile("destructor-session");
		// Kept by itself alone: only the collector finds it.
		Probe@ cycle = Probe("collector", 1);
		@cycle.self = cycle;
		@kept = Probe("the process's end", 2);
		// A setting of the session's: the process's end has none left.
		print("destructor: ready " + (first ? "first" : "second") + " " + sv_tcpr);
	}
	// Garbage of its own each tick, until the collector has reached the probe.
	for (int i = 0; ticks > 20 && collectedAt < 0 && i < 20; i++)
	{
		Node a;
		@a.next = a;
	}
	// A refusal's line is said once in a few seconds: the leave and the
	// process's end wait them out.
	if (collectedAt >= 0 && ticks == collectedAt + 180)
		print("destructor: quiet");
	if (first && collectedAt >= 0 && ticks > collectedAt + 180 && !left)
	{
		left = true;
		this.set("probe", @Probe("the rules at the leave", 3));
		kept.where = "the engine at the leave";
		kept.place = 4;
		getNet().DisconnectClient();
	}
}
)as";

// The lines between the destructor's two lines at the place.
std::vector<std::string> destructorLines(const std::vector<std::string>& lines, const std::string& where)
{
    const long begins = findLine(lines, "destructor: " + where + " begins");
    const long ends = begins < 0 ? -1 : findLine(lines, "destructor: " + where + " ends", size_t(begins));
    if (begins < 0 || ends < 0)
        return {"<no destructor at " + where + ">"};
    return std::vector<std::string>(lines.begin() + begins + 1, lines.begin() + ends);
}

bool anyHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(ReceivedFilesE2E, AReceivedDestructorIsTheServersCodeWhereverItRuns)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Destructors.as", kDestructorProbe);
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::vector<std::string> joinWords{"join", "127.0.0.1:" + std::to_string(game.port)};
    const std::string socketRefused = "The server's script may not call CNet::CreateServer: refused";
    const std::string clipboardRefused = "The server's script may not call getFromClipboard: refused";
    {
        OrvProcess client(game.clientDir.path(), withOwnPort(joinWords));
        ASSERT_TRUE(client.waitForLine("destructor: ready first ")) << client.output() << server.output();
        ASSERT_TRUE(client.waitForLine("destructor: the engine at the leave ends")) << client.output() << server.output();
        expectClientEndsOnItsOwn(client);
        const auto lines = client.outputLines();
        // Each was refused; the line is said at the first of a stretch (the
        // leave's two come within the same instant).
        for (const char* where : {"collector", "the rules at the leave", "the engine at the leave"})
            EXPECT_EQ(countLines(lines, std::string("destructor: ") + where + " ends false []"), 1)
                << where << "\n" << client.output();
        std::vector<std::string> atTheLeave = destructorLines(lines, "the rules at the leave");
        for (const std::string& line : destructorLines(lines, "the engine at the leave"))
            atTheLeave.push_back(line);
        for (const std::string& text : {socketRefused, clipboardRefused}) {
            EXPECT_TRUE(anyHas(destructorLines(lines, "collector"), text)) << text << "\n" << client.output();
            EXPECT_TRUE(anyHas(atTheLeave, text)) << text << "\n" << client.output();
        }
        EXPECT_EQ(countLines(lines, "destructor: the process's end begins"), 0) << client.output();
        EXPECT_EQ(countLines(lines, "Server created on"), 0) << client.output();
    }
    OrvProcess client(game.clientDir.path(), withOwnPort(joinWords));
    ASSERT_TRUE(client.waitForLine("destructor: ready second ")) << client.output() << server.output();
    ASSERT_TRUE(client.waitForLine("destructor: quiet")) << client.output() << server.output();
    stopInOrder(client);
    const auto lines = client.outputLines();
    // At the process's end the session is gone (getNet() is null): the
    // clipboard and the disk are what is left to reach.
    EXPECT_EQ(countLines(lines, "destructor: the process's end ends false []"), 1) << client.output();
    EXPECT_TRUE(anyHas(destructorLines(lines, "the process's end"), clipboardRefused)) << client.output();
    EXPECT_EQ(countLines(lines, "Server created on"), 0) << client.output();
    // Each destructor's file went into the server's folder, none into the
    // player's Cache/.
    const std::string own = "Cache/Servers/127.0.0.1-" + std::to_string(game.port) + "/";
    for (int place = 1; place <= 4; ++place) {
        const std::string name = "planted" + std::to_string(place) + ".cfg";
        EXPECT_FALSE(fileExists(game.clientDir.file("Cache/" + name))) << name << "\n" << client.output();
        EXPECT_TRUE(fileExists(game.clientDir.file(own + name))) << name << "\n" << client.output();
    }
    stopInOrder(server);
}

} // namespace received_files_e2e_test
