// World saves keep the links between their blobs: a crate in a character's
// inventory, a crate in its hands, or both, come back linked when savemap's
// file is loaded on the running server and when the next start loads it.
// Each tent offers one respawn point after the load (none is left behind
// when the tent dies). A blob whose config is missing is reported by name and
// left out, with a count of the lost blobs; the other blobs load.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

// A rules script that reports the links ten ticks after each map load: what
// each character holds and carries, where the crates are, and the respawn
// point each tent offers. After the report that the rules property "links
// kill at" numbers (the one after the save's load), the red tent dies; five
// ticks on, it is said whether a red point is left.
const char* const kLinkReport = R"as(
int sinceRestart = -1;
int reports = 0;
// The first map loads before the rules' scripts start: onInit counts from it.
void onInit(CRules@ this) { sinceRestart = 0; }
void onRestart(CRules@ this) { sinceRestart = 0; }
void onTick(CRules@ this)
{
	if (sinceRestart < 0)
		return;
	sinceRestart++;
	if (sinceRestart == 10 && ++reports == this.get_s32("links kill at"))
	{
		report();
		CBlob@[] tents;
		getBlobsByName("tent", @tents);
		for (uint i = 0; i < tents.length; i++)
			if (tents[i].getTeamNum() == 0)
				tents[i].server_Die();
		sinceRestart = 100;
	}
	else if (sinceRestart == 10)
		report();
	if (sinceRestart == 105)
		print("links red point after its tent died: " + (getRespawn().findClosestPoint(Vec2f(48, 176), 0) is null ? "none" : "left"));
}
void report()
{
	CBlob@[] characters;
	getBlobsByName("character", @characters);
	string s = "links report: characters " + characters.length;
	for (uint i = 0; i < characters.length; i++)
	{
		CBlob@ c = characters[i];
		CInventory@ inv = c.getInventory();
		s += " (holds";
		for (int j = 0; j < inv.getItemsCount(); j++)
			s += " " + inv.getItem(j).getName();
		CBlob@ carried = c.getCarriedBlob();
		s += " carries " + (carried is null ? "nothing" : carried.getName()) + ")";
	}
	CBlob@[] crates;
	getBlobsByName("crate", @crates);
	int inside = 0, attached = 0;
	for (uint i = 0; i < crates.length; i++)
	{
		if (crates[i].isInInventory()) inside++;
		if (crates[i].isAttached()) attached++;
	}
	s += "; crates " + crates.length + " inside " + inside + " attached " + attached;
	CBlob@[] tents;
	getBlobsByName("tent", @tents);
	for (uint i = 0; i < tents.length; i++)
	{
		CRespawnPoint@ p = getRespawn().findClosestPoint(tents[i].getPosition(), tents[i].getTeamNum());
		s += "; tent " + tents[i].getTeamNum() + (p is null ? " offers none" : " offers a point " + int(p.position.y - tents[i].getPosition().y));
	}
	print(s);
}
)as";

// What the autostart script does to the character after Meadow loaded.
struct LinkCase
{
    const char* name;
    const char* setup;
    // The report, from the characters on, before and after the loads.
    const char* report;
};

const std::string kTents = "; tent 0 offers a point -8; tent 1 offers a point -8";

std::string serverDir(TempDir& dir, const std::string& autostart, const std::string& secret)
{
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"),
              "sv_tcpr = 1\nsv_rconpassword = " + secret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    EXPECT_TRUE(addBaseRulesScript(dir.path(), "LinkReport.as", kLinkReport));
    writeFile(dir.file("Base/Scripts/server_autostart.as"), autostart);
    return dir.path();
}

// Loads the rules and the map, then runs `then`; the red tent dies after
// the report of that number.
std::string autostartLoading(const std::string& map, const std::string& then, int killAt)
{
    return "void Configure() {}\n"
           "void InitializeGame() {\n"
           "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
           "  getRules().set_s32(\"links kill at\", " + std::to_string(killAt) + ");\n"
           "  LoadMap(\"" + map + "\");\n" + then + "}\n";
}

// Waits for the remote console and the first report, logs in with the
// secret and saves the world as Saves/s.orv; the client stays logged in.
void loginAndSave(OrvProcess& orv, std::optional<TcpLineClient>& client, int port, const std::string& secret)
{
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("links report: ")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(client.emplace(port).connected);
    client->send(secret + "\r\n");
    ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();
    client->send("/savemap s\r\n");
    ASSERT_TRUE(orv.waitForLine("World saved to Saves/s.orv")) << orv.output();
}

// A server folder whose start loads the saved world, as Saves/s.orv.
void serverDirWithSave(TempDir& dir, const std::string& saved, int killAt, const std::string& secret)
{
    serverDir(dir, autostartLoading("Saves/s.orv", "", killAt), secret);
    std::filesystem::create_directories(dir.file("Base/Saves"));
    writeFile(dir.file("Base/Saves/s.orv"), saved);
}

// The report lines printed so far, without the colour codes around them.
std::vector<std::string> reports(const OrvProcess& orv)
{
    std::vector<std::string> found;
    for (const std::string& line : orv.outputLines())
        if (const size_t at = line.find("links report: "); at != std::string::npos) {
            const size_t end = line.find('\x1b', at);
            found.push_back(line.substr(at + 14, end == std::string::npos ? std::string::npos : end - at - 14));
        }
    return found;
}

TEST(WorldSaveLinksE2E, InventoriesAndAttachmentsComeBackOnTheRunningServerAndAfterARestart)
{
    const std::string make = "  CBlob@ c = server_CreateBlob(\"Entities/Character.cfg\", 0, Vec2f(200, 184));\n"
                             "  CBlob@ a = server_CreateBlob(\"Entities/Crate.cfg\", 0, Vec2f(220, 184));\n";
    const LinkCase cases[] = {
        {"a crate in the inventory", "  c.server_PutInInventory(a);\n",
         "characters 1 (holds crate carries nothing); crates 4 inside 1 attached 0"},
        {"a crate in the hands", "  c.server_AttachTo(a, \"PICKUP\");\n",
         "characters 1 (holds carries crate); crates 4 inside 0 attached 1"},
        {"one in each", "  c.server_PutInInventory(a);\n"
         "  c.server_AttachTo(server_CreateBlob(\"Entities/Crate.cfg\", 0, Vec2f(240, 184)), \"PICKUP\");\n",
         "characters 1 (holds crate carries crate); crates 5 inside 1 attached 1"},
    };
    const std::string secret = "world-links-Basalt-3";
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = std::string(c.report) + kTents;
        TempDir first;
        serverDir(first, autostartLoading("Maps/Meadow.orv", make + c.setup, 2), secret);
        const int port = freePort();
        std::string saved;
        {
            OrvProcess orv(first.path(), {"port", std::to_string(port)});
            std::optional<TcpLineClient> client;
            ASSERT_NO_FATAL_FAILURE(loginAndSave(orv, client, port, secret));
            client->send("/loadmap s\r\n");
            ASSERT_TRUE(orv.waitForLine("Map loaded: Saves/s.orv")) << orv.output();
            ASSERT_TRUE(orv.waitForLines("links report: ", 2)) << orv.output();
            ASSERT_TRUE(orv.waitForLine("links red point after its tent died: ")) << orv.output();
            const std::vector<std::string> seen = reports(orv);
            ASSERT_EQ(seen.size(), 2u) << orv.output();
            EXPECT_EQ(seen[0], expected) << "before the save";
            EXPECT_EQ(seen[1], expected) << "loaded on the running server\n" << orv.output();
            EXPECT_NE(orv.output().find("links red point after its tent died: none"), std::string::npos) << orv.output();
            orv.interrupt();
            const auto status = orv.waitForExit();
            ASSERT_TRUE(status.has_value());
            EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
            saved = readFile(first.file("Base/Saves/s.orv")).value_or("");
        }
        ASSERT_FALSE(saved.empty());

        // The next start loads the same file.
        TempDir second;
        serverDirWithSave(second, saved, 1, secret);
        OrvProcess orv(second.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("links red point after its tent died: ")) << orv.output() << orv.errorOutput();
        const std::vector<std::string> seen = reports(orv);
        ASSERT_EQ(seen.size(), 1u) << orv.output();
        EXPECT_EQ(seen[0], expected) << "loaded by the next start\n" << orv.output();
        EXPECT_NE(orv.output().find("links red point after its tent died: none"), std::string::npos) << orv.output();
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    }
}

// A copy of the crate's config under another name and folder: present when
// the world is saved, missing when the next start loads it.
std::string crateNamed(const std::string& name)
{
    std::string config = readFile(sourceDir() + "/Base/Entities/Crate.cfg").value_or("");
    const size_t at = config.find("$name = crate");
    if (at != std::string::npos)
        config.replace(at, 13, "$name = " + name);
    return config;
}

TEST(WorldSaveLinksE2E, BlobsWhoseConfigIsMissingAreReportedByNameAndTheRestLoads)
{
    const std::string secret = "world-links-Slate-5";
    TempDir first;
    serverDir(first,
              autostartLoading("Maps/Meadow.orv",
                               "  server_CreateBlob(\"Entities/Gone/pebble.cfg\", 0, Vec2f(200, 184));\n"
                               "  server_CreateBlob(\"Entities/Crate.cfg\", 0, Vec2f(220, 184));\n"
                               "  server_CreateBlob(\"Entities/Gone/shell.cfg\", 1, Vec2f(240, 184));\n"
                               "  server_CreateBlob(\"Entities/Crate.cfg\", 1, Vec2f(260, 184));\n",
                               0),
              secret);
    std::filesystem::create_directories(first.file("Base/Entities/Gone"));
    writeFile(first.file("Base/Entities/Gone/pebble.cfg"), crateNamed("pebble"));
    writeFile(first.file("Base/Entities/Gone/shell.cfg"), crateNamed("shell"));
    const int port = freePort();
    std::string saved;
    {
        OrvProcess orv(first.path(), {"port", std::to_string(port)});
        std::optional<TcpLineClient> client;
        ASSERT_NO_FATAL_FAILURE(loginAndSave(orv, client, port, secret));
        orv.interrupt();
        ASSERT_TRUE(orv.waitForExit().has_value());
        saved = readFile(first.file("Base/Saves/s.orv")).value_or("");
    }
    ASSERT_FALSE(saved.empty());

    TempDir second;
    serverDirWithSave(second, saved, 0, secret);
    OrvProcess orv(second.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("links report: ")) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    EXPECT_NE(out.find("Saved world Saves/s.orv: blob 'pebble' not restored: its config"), std::string::npos) << out;
    EXPECT_NE(out.find("Saved world Saves/s.orv: blob 'shell' not restored: its config"), std::string::npos) << out;
    EXPECT_NE(out.find("Saved world Saves/s.orv: 2 saved blob(s) lost"), std::string::npos) << out;
    EXPECT_NE(out.find("Map loaded: Saves/s.orv (64x32 tiles)"), std::string::npos) << out;
    // Meadow's three crates and the two made after each lost blob.
    const std::vector<std::string> seen = reports(orv);
    ASSERT_EQ(seen.size(), 1u) << out;
    EXPECT_EQ(seen[0], "characters 0; crates 5 inside 0 attached 0" + kTents) << out;
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
}

} // namespace
