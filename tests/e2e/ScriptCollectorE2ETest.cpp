// The script collector under a script that keeps objects by the hundred
// thousand a tick, and one that makes cyclic garbage by the ten thousand: a
// joined client running such a script of its server, and a server running
// it as its own, keep ticking (a server's client joins meanwhile), no object
// count ends either (every script object holds a reference to its class), and
// one Ctrl+C ends each in order within a second. With ORV_TICK_TIMES=1 the
// process prints the processor time of each tick's collector step; a step
// ends at its first look at the clock past 5 ms, so every step stays far
// below the 15 s and more the old step took once the heap held a few million
// objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"
#include "support/SidedScript.h"
#include "support/StopInOrder.h"

namespace script_collector_e2e_test {

using namespace orvtest;

namespace {

// Ticks 31 to 120 (3 s of game time) each keep 100,000 new objects of one
// class, which can form cycles (so the collector tracks each): past a
// million of them the class's reference count passes the engine's assert.
const std::string kKeeping = R"(
class N { N@ a; }
array<N@> kept;
int ticks = 0;
void onTick(CRules@ this)
{
    ticks++;
    // Before the objects: a call the budget refuses ends at the refusal.
    if (ticks % 15 == 0)
        print("collector rows: tick " + ticks + " keeps " + kept.length);
    if (ticks > 30 && ticks <= 120)
        for (int i = 0; i < 100000; i++)
            kept.insertLast(N());
}
)";

// From tick 31 on, 20,000 pairs a tick that only hold each other.
const std::string kCyclicPairs = R"(
class N { N@ a; }
int ticks = 0;
void onTick(CRules@ this)
{
    ticks++;
    if (ticks % 15 == 0)
        print("collector rows: tick " + ticks);
    if (ticks > 30)
        for (int i = 0; i < 20000; i++) {
            N x;
            N y;
            @x.a = y;
            @y.a = x;
        }
}
)";

// The longest collector step the process printed, in ms (-1 for none).
double longestCollectorStep(const OrvProcess& orv)
{
    double longest = -1;
    for (const std::string& line : orv.outputLines()) {
        double ms = 0;
        if (std::sscanf(line.c_str(), "tick collector: %lf ms", &ms) == 1)
            longest = std::max(longest, ms);
    }
    std::printf("longest collector step: %.3f ms\n", longest);
    return longest;
}

// A step's bound with room: its last look at the clock comes after a few
// more of the engine's steps, which it cannot divide: one of them lists
// every handle one array holds (the row's array holds millions: a few
// hundred ms in the sanitizer build), another copies the engine's list of
// tracked objects as it grows.
constexpr double kStepMarginMs = 1000;

// Ctrl+C to "THE END": the process's end, within a second. What the
// sanitizer's leak check does after that line is no part of it.
void expectCtrlCEndsWithinASecond(OrvProcess& orv)
{
    const size_t linesBefore = orv.outputLines().size();
    const auto sent = std::chrono::steady_clock::now();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForLine("THE END")) << orv.output();
    const auto took = std::chrono::steady_clock::now() - sent;
    std::printf("Ctrl+C to THE END: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms; lines since:\n"
        << [&] {
               std::string text;
               const std::vector<std::string> lines = orv.outputLines();
               for (size_t i = linesBefore; i < lines.size(); ++i)
                   text += lines[i] + "\n";
               return text;
           }();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

// The number of the last tick the process printed the times of (0 for none).
unsigned long long lastTimedTick(const OrvProcess& orv)
{
    unsigned long long last = 0;
    for (const std::string& line : orv.outputLines()) {
        unsigned long long tick = 0;
        double cpu = 0;
        if (std::sscanf(line.c_str(), "tick %llu: cpu %lf", &tick, &cpu) == 2)
            last = tick;
    }
    return last;
}

// Waits for the process to tick `ticks` more times. Ticks, not the script's
// lines: past the budget the script's own prints are refused too.
bool waitForMoreTicks(OrvProcess& orv, unsigned long long ticks)
{
    return orv.waitForLine("tick " + std::to_string(lastTimedTick(orv) + ticks) + ": cpu ");
}

// Starts the client with the collector's step times printed.
OrvProcess& startTimedClient(ServerWithClient& game)
{
    ::setenv("ORV_TICK_TIMES", "1", 1);
    OrvProcess& client = game.startClient();
    ::unsetenv("ORV_TICK_TIMES");
    return client;
}

} // namespace

TEST(ScriptCollectorE2E, AJoinedClientKeepsTickingWhileItsServersScriptKeepsObjectsAndOneCtrlCEndsIt)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "KeepingRow.as", rulesHooksOnlyOnClient(kKeeping));
    });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    OrvProcess& client = startTimedClient(game);
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output();
    ASSERT_TRUE(client.waitForLine("collector rows: tick 45 keeps ")) << client.output();
    // Two seconds of ticks past the three it keeps objects in (the client's
    // script budget may refuse the rest of them on the way, with its line).
    ASSERT_TRUE(waitForMoreTicks(client, 75 + 60)) << client.output();
    const double longest = longestCollectorStep(client);
    EXPECT_GE(longest, 0.0) << client.output();
    EXPECT_LT(longest, 5 + kStepMarginMs);
    expectCtrlCEndsWithinASecond(client);
    stopInOrder(game.server);
}

TEST(ScriptCollectorE2E, AServerKeepsTickingWhileItsOwnScriptKeepsObjectsAndAClientJoinsMeanwhile)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "KeepingRow.as", rulesHooksOnlyOnServer(kKeeping));
        // No pause while nobody plays: the script keeps objects from the start.
        writeFile(dir.file("autoconfig.cfg"), "sv_compression = 1\nsv_canpause = 0\n");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("collector rows: tick 45 keeps ")) << server.output();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output();
    // It ran on past two million objects of one class.
    ASSERT_TRUE(server.waitForLine("collector rows: tick 180 ")) << server.output();
    EXPECT_EQ(server.output().find("Assertion"), std::string::npos) << server.output();
    stopInOrder(client);
    expectCtrlCEndsWithinASecond(server);
}

TEST(ScriptCollectorE2E, AJoinedClientPlaysOnWhileItsServersScriptMakesCyclicPairs)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "PairsRow.as", rulesHooksOnlyOnClient(kCyclicPairs));
    });
    ASSERT_TRUE(added);
    ASSERT_TRUE(game.server.waitForLine("Map loaded: ")) << game.server.output();
    OrvProcess& client = startTimedClient(game);
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output();
    ASSERT_TRUE(client.waitForLine("collector rows: tick 45")) << client.output();
    // Far past the million objects the old engine build ended the client at
    // (in a second), with the budget's refusal line if it must.
    ASSERT_TRUE(waitForMoreTicks(client, 180)) << client.output();
    EXPECT_EQ(client.output().find("Assertion"), std::string::npos) << client.output();
    EXPECT_LT(longestCollectorStep(client), 5 + kStepMarginMs);
    expectCtrlCEndsWithinASecond(client);
    stopInOrder(game.server);
}

} // namespace script_collector_e2e_test
