// The Base game mode end to end: the server loads the rules config that the
// Base game names, with its two team files.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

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
    // A few ticks: the rules' first update initialises their scripts.
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
    bool respawned = false;
    for (int i = 0; i < 200 && !respawned; ++i) {
        const auto now = orv.outputLines();
        long count = 0;
        for (const std::string& line : now)
            count += line.find("Bot~2 spawned as character of team 1") != std::string::npos;
        respawned = count >= 2;
        if (!respawned)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(respawned) << orv.output();
    // After the configured 3.5 seconds: 105 ticks (the rules tick before the queue).
    EXPECT_NE(orv.output().find("respawn after 104 ticks"), std::string::npos) << orv.output();
    EXPECT_EQ(orv.output().find("Bot died"), std::string::npos) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace
