// Handles a rules script keeps in its globals, across everything that
// replaces what they name: map changes from the console and from the round,
// a saved world loaded, "reloadall", LoadRules, "/reloadseclevs", a player
// who leaves and a blob that dies. Every 15 ticks the script reads and
// writes each kept handle, on the server and on a joined client (which runs
// the server's rules script). Run under the sanitizers, halting on the first
// report: each read answers the object's last state or null, never freed
// memory, and both processes end in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

const std::string kSecret = "kept-Obsidian-7";

const char* const kKeeper = R"as(
CMap@ keptMap;
CRules@ keptRules;
CTeam@ keptTeam;
CSecurity@ keptSecurity;
CSeclev@ keptSeclev;
CPlayer@ keptPlayer;
CBlob@ keptBlob;
CRespawn@ keptRespawn;
CRespawnPoint@ keptPoint;
CControls@ keptControls;
CHighMapNode@ keptNode;
bool kept = false;
bool kicked = false;
int reads = 0;

void keep()
{
	@keptMap = getMap();
	@keptRules = getRules();
	@keptTeam = getRules().getTeam(0);
	@keptSecurity = getSecurity();
	@keptSeclev = getSecurity().getSeclev(1);
	@keptNode = getMap().getHighLevelNode(Vec2f(40, 40));
	@keptRespawn = getRespawn();
	@keptControls = getControls();
	if (isServer())
	{
		CBlob@ tent = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(60, 20));
		if (tent !is null && tent.CreateRespawnPoint("kept", Vec2f(0, 0)))
			@keptPoint = getRespawn().getPoint("kept", 0);
		@keptPlayer = AddBot("Keeper");
		@keptBlob = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(100, 20));
		if (keptBlob !is null)
			keptBlob.server_Die();
	}
}

void onTick(CRules@ this)
{
	if (!kept && getGameTime() > 20)
	{
		keep();
		kept = true;
	}
	if (!isServer() && keptPlayer is null)
		@keptPlayer = getPlayerByUsername("Keeper");
	if (this.get_bool("kept change"))
	{
		this.set_bool("kept change", false);
		print("kept: the round changes the map");
		LoadNextMap();
		return;
	}
	if (!kept || getGameTime() % 15 != 0)
		return;
	if (isServer() && keptPlayer !is null && reads == 4 && !kicked)
	{
		kicked = true;
		KickPlayer(keptPlayer);
	}
	reads++;
	string s = "kept read " + reads + (isServer() ? " server" : " client") + ":";
	// The current map's day time, set by the server, reaches the client's
	// current map (never a map the client's script keeps).
	if (isServer())
		getMap().SetDayTime(reads % 2 == 0 ? 0.9f : 0.2f);
	else
	{
		const f32 day = getMap().getDayTime();
		s += " day " + (day > 0.85f ? "high" : day < 0.25f ? "low" : "between");
	}
	if (keptMap !is null)
	{
		const Tile t = keptMap.getTile(0);
		keptMap.server_SetTile(Vec2f(4, 4), t.type);
		s += " map " + keptMap.tilemapwidth + " " + t.type;
	}
	if (keptRules !is null)
	{
		keptRules.set_u32("kept", reads);
		s += " rules " + keptRules.getTeamsCount();
	}
	if (keptTeam !is null)
	{
		keptTeam.color = SColor(255, 10, 20, 30);
		s += " team " + keptTeam.getName();
	}
	if (keptSecurity !is null)
		s += " seclevs " + keptSecurity.getSeclevsSize();
	if (keptSeclev !is null)
		s += " seclev " + keptSeclev.getName() + " id " + keptSeclev.getSeclevID();
	if (keptPlayer !is null)
	{
		keptPlayer.server_setCoins(reads);
		s += " player " + keptPlayer.getUsername() + " blob " + (keptPlayer.getBlob() is null ? "none" : "some");
	}
	if (keptBlob !is null)
	{
		keptBlob.setPosition(Vec2f(reads, 20));
		s += " blob " + keptBlob.getName() + " dead " + keptBlob.hasTag("dead");
	}
	if (keptNode !is null)
		s += " node";
	if (keptRespawn !is null)
		s += " respawn " + (keptRespawn.getPoint("kept", 0) is null ? "empty" : "point");
	if (keptPoint !is null)
	{
		keptPoint.radius = reads;
		s += " point " + keptPoint.actorName;
	}
	if (keptControls !is null)
		s += " controls " + keptControls.isKeyPressed(0);
	print(s);
}
)as";

TEST(KeptHandlesE2E, KeptHandlesStayReadableAcrossEveryReplacementOnServerAndClient)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Keeper.as", kKeeper);
        writeFile(dir.file("autoconfig.cfg"), "sv_compression = 1\nsv_tcpr = 1\nsv_canpause = 0\n"
                                              "sv_mapcycle_shuffle = 0\nsv_rconpassword = " +
                                                  kSecret + "\n");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("TCPR started successfully")) << server.output() << server.errorOutput();
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("kept read 6 server:")) << server.output() << server.errorOutput();
    ASSERT_TRUE(client.waitForLine("client:")) << client.output() << client.errorOutput();

    TcpLineClient rcon(game.port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(kSecret + "\r\n");
    ASSERT_TRUE(server.waitForLine("is now authenticated.")) << server.output();

    // Each replacement, then two more reads on either side.
    auto replace = [&](const std::string& lines) {
        const size_t serverReads = size_t(countLines(server.outputLines(), " server:"));
        const size_t clientReads = size_t(countLines(client.outputLines(), " client:"));
        rcon.send(lines);
        EXPECT_TRUE(server.waitForLines(" server:", serverReads + 2)) << lines << server.output() << server.errorOutput();
        EXPECT_TRUE(client.waitForLines(" client:", clientReads + 2)) << lines << client.output() << client.errorOutput();
    };
    replace("/nextmap\r\n");
    replace("/savemap kept\r\n/loadmap kept\r\n");
    replace("LoadRules(\"Rules/Base/gamemode.cfg\");\r\n");
    replace("/reloadseclevs\r\n");
    // Maps the client's script keeps are in the client by now: the day time
    // the server sets still turns the client's current map.
    for (const char* day : {" day high", " day low"}) {
        const size_t seen = size_t(countLines(client.outputLines(), day));
        EXPECT_TRUE(client.waitForLines(day, seen + 1)) << day << client.output();
    }
    replace("getRules().set_bool(\"kept change\", true);\r\n");
    replace("reloadall\r\n");
    EXPECT_GE(countLines(server.outputLines(), "kept: the round changes the map"), 1) << server.output();
    // The bot left: the server's read of it says so, with its last name.
    EXPECT_GE(countLines(server.outputLines(), "player Keeper blob none"), 1) << server.output();
    // A kept team and level read as they were when kept, never the team or
    // level made since in their place (LoadRules, "/reloadseclevs").
    for (const OrvProcess* process : {&server, &client}) {
        const std::vector<std::string> lines = process->outputLines();
        long reads = 0, asKept = 0;
        for (const std::string& line : lines)
            if (line.find("kept read ") != std::string::npos) {
                ++reads;
                if (line.find("team Red ") != std::string::npos &&
                    line.find("seclev Orv Staff id 1") != std::string::npos)
                    ++asKept;
            }
        EXPECT_GE(reads, 12) << process->output();
        EXPECT_EQ(asKept, reads) << process->output();
    }

    client.interrupt();
    const auto clientStatus = client.waitForExit();
    ASSERT_TRUE(clientStatus.has_value()) << client.output();
    EXPECT_TRUE(clientStatus->exitedWith(0)) << client.output() << client.errorOutput();
    EXPECT_GE(findLine(client.outputLines(), "THE END"), 0) << client.output();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value()) << server.output();
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
    EXPECT_GE(findLine(server.outputLines(), "THE END"), 0) << server.output();
    for (const OrvProcess* process : {&server, &client}) {
        EXPECT_EQ(process->errorOutput().find("runtime error"), std::string::npos) << process->errorOutput();
        EXPECT_EQ(process->errorOutput().find("AddressSanitizer"), std::string::npos) << process->errorOutput();
    }
}

} // namespace
