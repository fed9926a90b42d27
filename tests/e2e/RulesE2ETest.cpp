// The Base game mode end to end: the server loads the rules config that the
// Base game names, with its two team files; bots spawn at their team's tent,
// die, respawn, and are back a respawn time after every map change.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

TEST(RulesE2E, BaseLoadsItsRulesAndTeams)
{
    TempDir dir;
    prepareServerDir(dir.path());
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Loaded team 1 'Blue'")) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    const size_t loading = out.find("Loading game rules from Rules/Base/gamemode.cfg...");
    const size_t red = out.find("Loaded team 0 'Red'");
    ASSERT_NE(loading, std::string::npos) << out;
    ASSERT_NE(red, std::string::npos) << out;
    EXPECT_LT(loading, red);
    EXPECT_EQ(out.find("Rules partially failed initialization"), std::string::npos) << out;
    // The rules' first update initialises their scripts; a server without
    // players says that it pauses after its 100th tick.
    ASSERT_TRUE(orv.waitForLine("NO PLAYERS - SERVER PAUSED")) << orv.output();
    EXPECT_EQ(orv.output().find("BaseRules.as:"), std::string::npos) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    EXPECT_EQ(orv.output().find("Rules partially failed initialization"), std::string::npos) << orv.output();
}

// Two bots on Base: both spawn as characters of their team; one is killed by
// a script and comes back after the configured 3.5 seconds.
TEST(RulesE2E, BotsSpawnDieAndRespawn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "KillOnce.as",
              "bool killed = false;\n"
              "int ticksSinceKill = 0;\n"
              "void onTick(CRules@ this) {\n"
              "  if (killed) { ticksSinceKill++; return; }\n"
              "  CPlayer@ p = getPlayerByUsername(\"Bot~2\");\n"
              "  if (p is null || p.getBlob() is null) return;\n"
              "  killed = true;\n"
              "  p.getBlob().server_Die();\n"
              "}\n"
              "void onRespawn(CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob) {\n"
              "  if (killed) print(\"respawn after \" + ticksSinceKill + \" ticks\");\n"
              "}\n"));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Bot~2 spawned as character of team 1", defaultTimeout))
        << orv.output() << orv.errorOutput();
    const auto lines = orv.outputLines();
    auto find = [&](const std::string& text, long from) {
        for (long i = from; i < static_cast<long>(lines.size()); ++i)
            if (lines[size_t(i)].find(text) != std::string::npos)
                return i;
        return -1L;
    };
    const long joinA = find("Bot joined Red", 0);
    const long joinB = find("Bot~2 joined Blue", 0);
    const long spawnA = find("Bot spawned as character of team 0", 0);
    const long spawnB = find("Bot~2 spawned as character of team 1", 0);
    ASSERT_GE(joinA, 0) << orv.output();
    ASSERT_GE(joinB, 0) << orv.output();
    ASSERT_GT(spawnA, joinA) << orv.output();
    ASSERT_GT(spawnB, joinB) << orv.output();
    ASSERT_TRUE(orv.waitForLine("Bot~2 died", defaultTimeout)) << orv.output();
    // Respawned after the configured time: a second spawn line.
    ASSERT_TRUE(orv.waitForLines("Bot~2 spawned as character of team 1", 2)) << orv.output();
    ASSERT_TRUE(orv.waitForLine("respawn after ")) << orv.output();
    // After the configured 3.5 seconds: 105 ticks (the rules tick before the queue).
    EXPECT_NE(orv.output().find("respawn after 104 ticks"), std::string::npos) << orv.output();
    EXPECT_EQ(orv.output().find("Bot died"), std::string::npos) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

// Shortens Base's rounds in a prepared server directory; false when the
// game mode's round length is not where it is expected.
bool setRoundSeconds(const std::string& dir, int seconds)
{
    const std::string mode = dir + "/Base/Rules/Base/gamemode.cfg";
    std::string config = readFile(mode).value_or("");
    const std::string round = "round_seconds = 300";
    const size_t at = config.find(round);
    if (at == std::string::npos)
        return false;
    config.replace(at, round.size(), "round_seconds = " + std::to_string(seconds));
    writeFile(mode, config);
    return true;
}

// Every spawn says who came back, on which tick of the map, where, and where
// the tents of the player's team stand.
const char* const kSpawnReport =
    "void onRespawn(CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob) {\n"
    "  if (player is null || blob is null) return;\n"
    "  string tents = \"\";\n"
    "  CBlob@[] found;\n"
    "  getBlobsByName(\"tent\", @found);\n"
    "  for (uint i = 0; i < found.length; i++)\n"
    "    if (found[i].getTeamNum() == blob.getTeamNum())\n"
    "      tents += \" \" + found[i].getPosition().x + \" \" + found[i].getPosition().y;\n"
    "  print(\"back: \" + player.getUsername() + \" tick \" + getGameTime() + \" at \" + blob.getPosition().x + \" \" +\n"
    "        blob.getPosition().y + \" tents\" + tents);\n"
    "}\n";

struct Spawn
{
    std::string player;
    long tick = 0;
    float x = 0, y = 0;
    std::vector<float> tents; // x, y of each tent of the player's team
};

std::vector<Spawn> spawnsIn(const std::vector<std::string>& lines, long from, long to)
{
    std::vector<Spawn> spawns;
    const std::regex report(R"(back: (\S+) tick (\d+) at (\S+) (\S+) tents(.*)$)");
    for (long i = std::max(from, 0L); i < to && i < long(lines.size()); ++i) {
        std::smatch m;
        if (!std::regex_search(lines[size_t(i)], m, report))
            continue;
        Spawn spawn{m[1], std::stol(m[2]), std::stof(m[3]), std::stof(m[4]), {}};
        std::istringstream tents(m[5].str());
        for (float v; tents >> v;)
            spawn.tents.push_back(v);
        spawns.push_back(spawn);
    }
    return spawns;
}

// At a tent of its team: the tent's respawn point lies 8 units above the
// tent's centre.
void expectAtItsTent(const Spawn& spawn, const std::string& output)
{
    ASSERT_EQ(spawn.tents.size(), 2u) << spawn.player << " sees no single tent of its team\n" << output;
    EXPECT_NEAR(spawn.x, spawn.tents[0], 0.5f) << spawn.player << "\n" << output;
    EXPECT_NEAR(spawn.y, spawn.tents[1] - 8, 0.5f) << spawn.player << "\n" << output;
}

// With rounds of 4 seconds the map changes every 120 ticks; the map load
// takes every character and lets go of every queued player. Both bots are
// back on every new map, each at its team's tent, after the configured 3.5
// seconds (105 ticks, and the one tick in which the new map's tents offer
// their respawn points).
TEST(RulesE2E, EveryPlayerIsBackARespawnTimeAfterEachMapChange)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\n");
    ASSERT_TRUE(setRoundSeconds(dir.path(), 4));
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SpawnReport.as", kSpawnReport));
    OrvProcess orv(dir.path(), withOwnPort());
    // The first map and three changes: the rounds after the first two changes
    // have run in full.
    ASSERT_TRUE(orv.waitForLines("Map loaded: ", 4)) << orv.output() << orv.errorOutput();
    const auto lines = orv.outputLines();
    std::vector<long> loaded{findLine(lines, "Map loaded: ")};
    while (loaded.size() < 4)
        loaded.push_back(findLine(lines, "Map loaded: ", loaded.back() + 1));
    for (const auto& [from, to] : {std::pair{loaded[1], loaded[2]}, std::pair{loaded[2], loaded[3]}}) {
        const std::vector<Spawn> spawns = spawnsIn(lines, from, to);
        ASSERT_EQ(spawns.size(), 2u) << "after line " << from << ":\n" << orv.output();
        EXPECT_NE(spawns[0].player, spawns[1].player) << orv.output();
        for (const Spawn& spawn : spawns) {
            EXPECT_GE(spawn.tick, 105) << spawn.player << "\n" << orv.output();
            EXPECT_LE(spawn.tick, 106) << spawn.player << "\n" << orv.output();
            expectAtItsTent(spawn, orv.output());
        }
    }
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

// Both bots first spawn at their team's tent, and a bot killed there comes
// back at its tent again.
TEST(RulesE2E, PlayersSpawnAtTheirTeamsTent)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "SpawnReport.as",
                                   std::string(kSpawnReport) +
                                       "bool killed = false;\n"
                                       "void onTick(CRules@ this) {\n"
                                       "  CPlayer@ p = getPlayerByUsername(\"Bot~2\");\n"
                                       "  if (killed || p is null || p.getBlob() is null) return;\n"
                                       "  killed = true;\n"
                                       "  p.getBlob().server_Die();\n"
                                       "}\n"));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLines("back: Bot~2 ", 2)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("back: Bot ")) << orv.output();
    const auto lines = orv.outputLines();
    const std::vector<Spawn> spawns = spawnsIn(lines, 0, long(lines.size()));
    ASSERT_EQ(spawns.size(), 3u) << orv.output();
    for (const Spawn& spawn : spawns)
        expectAtItsTent(spawn, orv.output());
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

// The round is the server's: a joined client runs the same rules script, and
// its copy must not end the round nor load a map of its own when its clock
// reaches the round's end (that took every blob of the client's world while
// the server's snapshots still named them). The client plays each new map
// the server sends, and reads every snapshot.
TEST(RulesE2E, AJoinedClientLeavesTheRoundsEndToItsServer)
{
    bool shortRounds = false;
    ServerWithClient game(false, [&](const TempDir& dir) {
        writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
        shortRounds = setRoundSeconds(dir.path(), 4);
    });
    ASSERT_TRUE(shortRounds);
    ASSERT_TRUE(setRoundSeconds(game.clientDir.path(), 4));
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    const size_t rounds = size_t(countLines(server.outputLines(), "Round over after "));
    const size_t maps = size_t(countLines(client.outputLines(), "New map - tick:"));
    // Two rounds end on the server while the client plays, and the client
    // gets both new maps.
    ASSERT_TRUE(server.waitForLines("Round over after ", rounds + 2)) << server.output() << server.errorOutput();
    ASSERT_TRUE(client.waitForLines("New map - tick:", maps + 2)) << client.output() << client.errorOutput();
    const std::string out = client.output();
    for (const char* line : {"Round over after ", "No next map", "No maps loaded in map cycle", "Bad snapshot",
                             "Bad delta"})
        EXPECT_EQ(out.find(line), std::string::npos) << line << "\n" << out;
    client.interrupt();
    const auto clientStatus = client.waitForExit();
    ASSERT_TRUE(clientStatus.has_value()) << client.output();
    EXPECT_TRUE(clientStatus->exitedWith(0)) << client.output() << client.errorOutput();
    server.interrupt();
    const auto status = server.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << server.output() << server.errorOutput();
}

} // namespace
