// The benchmarks' per-tick times: with ORV_TICK_TIMES=1 the server prints,
// for every tick, the main thread's processor time and the wall time it took
// ("tick N: cpu C ms, wall W ms"), and, once a map ticks, the world's
// stretches ("tick phases: map M, entities E, attachments A ms") before the
// tick's own line; without it, neither.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

struct TickLine {
    unsigned long long tick = 0;
    double cpu = -1, wall = -1;
};

bool readTickLine(const std::string& line, TickLine& out)
{
    return std::sscanf(line.c_str(), "tick %llu: cpu %lf ms, wall %lf ms", &out.tick, &out.cpu, &out.wall) == 3;
}

bool isPhasesLine(const std::string& line)
{
    double map = -1, entities = -1, attachments = -1;
    return std::sscanf(line.c_str(), "tick phases: map %lf, entities %lf, attachments %lf ms", &map, &entities,
                       &attachments) == 3 &&
           map >= 0 && entities >= 0 && attachments >= 0;
}

} // namespace

TEST(TickTimesE2E, EveryTickPrintsItsTimesAndTheWorldsStretches)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // A server without players would pause, and a paused world has no stretches.
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    // The child takes the environment as it is when it starts.
    ::setenv("ORV_TICK_TIMES", "1", 1);
    OrvProcess orv(dir.path(), withOwnPort());
    ::unsetenv("ORV_TICK_TIMES");
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLines("tick phases: ", 5, std::chrono::seconds(60))) << orv.output();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    const std::vector<std::string> lines = orv.outputLines();
    unsigned long long last = 0;
    size_t ticks = 0;
    bool phasesBefore = false, phasedTick = false;
    size_t collectorLines = 0;
    for (const std::string& line : lines) {
        TickLine tick;
        if (readTickLine(line, tick)) {
            // The ticks come in order, one line each, with times that can be.
            EXPECT_EQ(tick.tick, last + 1) << line;
            EXPECT_GE(tick.cpu, 0.0) << line;
            EXPECT_GE(tick.wall, 0.0) << line;
            last = tick.tick;
            ++ticks;
            phasedTick = phasedTick || phasesBefore;
            phasesBefore = false;
        } else if (double collector = -1; std::sscanf(line.c_str(), "tick collector: %lf ms", &collector) == 1) {
            EXPECT_GE(collector, 0.0) << line;
            ++collectorLines;
        } else if (isPhasesLine(line)) {
            // At most one a tick, before the tick's own line.
            EXPECT_FALSE(phasesBefore) << "two lines of phases in one tick";
            phasesBefore = true;
        }
    }
    EXPECT_GE(ticks, 5u) << orv.output();
    EXPECT_GE(collectorLines, 5u) << orv.output();
    EXPECT_TRUE(phasedTick) << "no tick line followed a line of phases";
}
