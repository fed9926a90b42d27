// A joined client's share of time for its server's scripts, on the real
// binaries: two received tick hooks of 4 s each leave the client ticking at
// 20 ticks a second or more (their hooks wait for the next second once the
// share is taken, with a line), the commands the server sends meanwhile
// still reach its scripts, and when the server vanishes the client ends,
// failed, with the reason. Received destructors of 4 s each do not keep a
// leaving client from ending.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

namespace received_time_share_e2e_test {

using namespace orvtest;
using Clock = std::chrono::steady_clock;

namespace {

// A build with the address sanitizer gives a tick hook 5 s until one of
// its server's hooks was aborted at that bound (its code runs several times
// slower), and leaves the server after 60 s over the share instead of 10.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECEIVED_TIME_SHARE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RECEIVED_TIME_SHARE_SANITIZED 1
#endif
#ifdef RECEIVED_TIME_SHARE_SANITIZED
constexpr int kHookSeconds = 8;
constexpr int kLeaveSeconds = 60;
#else
constexpr int kHookSeconds = 4;
constexpr int kLeaveSeconds = 10;
#endif

// A client-side tick hook that runs 4 s every tick (8 s in a build with the
// address sanitizer: past its bound there too).
const std::string kSlowTick = R"(
void onTick(CRules@ this)
{
    if (isServer())
        return;
    int until = Time() + )" + std::to_string(kHookSeconds) + R"(;
    int spins = 0;
    while (Time() < until)
        spins++;
}
)";

// The server sends a numbered command every 10 ticks; the client's
// command hook says which it ran.
const char* const kPinger = R"(
int ticks = 0;
int sent = 0;
void onInit(CRules@ this)
{
    this.addCommandID("share ping");
}
void onTick(CRules@ this)
{
    if (!isServer() || ++ticks % 10 != 0)
        return;
    CBitStream params;
    params.write_u32(++sent);
    this.SendCommand(this.getCommandID("share ping"), params);
}
void onCommand(CRules@ this, u8 cmd, CBitStream @params)
{
    if (isServer() || cmd != this.getCommandID("share ping"))
        return;
    print("share test: ping " + params.read_u32());
}
)";

// The last tick number the client printed ("tick N: cpu ..."), 0 before any.
unsigned long long lastTick(const std::vector<std::string>& lines)
{
    for (size_t i = lines.size(); i-- > 0;) {
        unsigned long long tick = 0;
        double cpu = 0, wall = 0;
        if (std::sscanf(lines[i].c_str(), "tick %llu: cpu %lf ms, wall %lf ms", &tick, &cpu, &wall) == 3)
            return tick;
    }
    return 0;
}

// The client prints each of its ticks.
struct TickTimesOn
{
    TickTimesOn() { ::setenv("ORV_TICK_TIMES", "1", 1); }
    ~TickTimesOn() { ::unsetenv("ORV_TICK_TIMES"); }
};

} // namespace

TEST(ReceivedTimeShareE2E, SlowTickHooksOfItsServerLeaveAJoinedClientTickingAndServed)
{
    bool added = true;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "SlowTickA.as", kSlowTick) &&
                addBaseRulesScript(dir.path(), "SlowTickB.as", kSlowTick) &&
                addBaseRulesScript(dir.path(), "SharePinger.as", kPinger);
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    std::optional<TickTimesOn> tickTimes;
    tickTimes.emplace();
    OrvProcess& client = game.startClient();
    tickTimes.reset();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();

    // The share is taken, and said so.
    const std::string skipped = "their tick and frame hooks wait for the next second";
    ASSERT_TRUE(client.waitForLine(skipped)) << client.output();

    // Ticks over three seconds from here, by the client's own count.
    const Clock::time_point from = Clock::now();
    const unsigned long long firstTick = lastTick(client.outputLines());
    while (Clock::now() - from < std::chrono::seconds(3))
        client.waitForLine("a line no process prints", std::chrono::milliseconds(100));
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const unsigned long long ticks = lastTick(client.outputLines()) - firstTick;
    EXPECT_GE(double(ticks) / seconds, 20.0) << ticks << " ticks in " << seconds << " s\n" << client.output();

    // A command sent after the share was first taken ran on the client: the
    // command hooks are never skipped.
    std::vector<std::string> lines = client.outputLines();
    const long skipLine = findLine(lines, skipped);
    ASSERT_GE(skipLine, 0);
    bool pingAfter = false;
    for (size_t i = size_t(skipLine) + 1; i < lines.size() && !pingAfter; ++i)
        pingAfter = lines[i].find("share test: ping ") != std::string::npos;
    if (!pingAfter) {
        const size_t pings = size_t(countLines(lines, "share test: ping "));
        EXPECT_TRUE(client.waitForLines("share test: ping ", pings + 1)) << client.output();
    }
    // The hooks were aborted at their bound, well before 4 s.
    EXPECT_GE(countLines(client.outputLines(), "slowticka.as:") + countLines(client.outputLines(), "slowtickb.as:"), 1)
        << client.output();

    // The server vanishes: the client finds it gone and ends, failed.
    const Clock::time_point killed = Clock::now();
    server.sendSignal(SIGKILL);
    ASSERT_TRUE(server.waitForExit().has_value());
    const auto status = client.waitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(15)) << client.output();
    EXPECT_TRUE(status->exitedWith(1)) << client.output() << client.errorOutput();
    // With the reason: the server gone, or the scripts' time (whichever came first).
    lines = client.outputLines();
    EXPECT_TRUE(findLine(lines, "DISCONNECTED FROM SERVER") >= 0 ||
                findLine(lines, "took more than a third of every second") >= 0)
        << client.output();
}

TEST(ReceivedTimeShareE2E, AClientWhoseServersScriptsTakeTheirShareForTenSecondsLeavesIt)
{
    bool added = true;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "SlowTickA.as", kSlowTick) &&
                addBaseRulesScript(dir.path(), "SlowTickB.as", kSlowTick);
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    const auto status = client.waitForExit(std::chrono::seconds(kLeaveSeconds * 3 + 30));
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_TRUE(status->exitedWith(1)) << client.output() << client.errorOutput();
    EXPECT_GE(findLine(client.outputLines(),
                       "took more than a third of every second for " + std::to_string(kLeaveSeconds) + " s"),
              0)
        << client.output();
    server.interrupt();
    const auto serverStatus = server.waitForExit();
    ASSERT_TRUE(serverStatus.has_value());
    EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output();
}

TEST(ReceivedTimeShareE2E, ReceivedDestructorsOfFourSecondsDoNotKeepALeavingClient)
{
    bool added = true;
    ServerWithClient game(true, [&](const TempDir& dir) {
        // Objects the client's scripts keep, each of whose destructors runs 4 s.
        added = addBaseRulesScript(dir.path(), "SlowLeave.as", R"(
class Slow { Slow@ self; ~Slow() { int until = Time() + 4; int spins = 0; while (Time() < until) spins++; } }
array<Slow@> kept;
int ticks = 0;
void onTick(CRules@ this)
{
    if (isServer() || ++ticks != 10)
        return;
    for (int i = 0; i < 32; i++) { Slow s; @s.self = s; kept.insertLast(s); }
    print("share test: kept " + kept.length());
}
)");
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("share test: kept 32")) << client.output() << server.output();

    const Clock::time_point left = Clock::now();
    client.interrupt();
    const auto status = client.waitForExit(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_LT(Clock::now() - left, std::chrono::seconds(10)) << client.output();
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();
    EXPECT_EQ(client.outputLines().back(), "THE END") << client.output();
    server.interrupt();
    const auto serverStatus = server.waitForExit();
    ASSERT_TRUE(serverStatus.has_value());
    EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output();
}

} // namespace received_time_share_e2e_test
