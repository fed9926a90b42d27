// A bot's brain plans over states that a rules script defines: a graph of
// rooms solved to the cheapest chain, an endless chain cut at the step
// limit, a hostile plan (NaN and infinite numbers, calls back into the brain
// from its hooks, more states than a plan may hold), planner-state handles
// kept over a map reload, and a plan running while its hooks' script is
// edited and built again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// The hooks every version of the rules script defines: rooms (mode 0) lead
// to the next room (cost 1) and the one after (cost 3); the far chain
// (mode 1) never ends; mode 2 is hostile.
const char* const kHooks = R"(
int mode = 0;
int counter = 0;
bool sawNull = false;
PlannerState@ keptNode;
PlannerState@ keptCopy;
const float inf = 1e30f * 1e30f;
const float nan = inf - inf;

CBrain@ botBrain()
{
  CPlayer@ p = getPlayer(0);
  CBlob@ b = p is null ? null : p.getBlob();
  return b is null ? null : b.getBrain();
}

PlannerState@ state(CBrain@ brain, const string &in prefix, int i)
{
  PlannerState@ s = brain.AddPlannerState(prefix + i);
  if (s is null) {
    if (!sawNull) print("AddPlannerState gave no state");
    sawNull = true;
    return null;
  }
  s.set_s32("i", i);
  if (keptNode is null) @keptNode = s;
  return s;
}

void onPlannerGetSuccessors(PlannerState@ s)
{
  CBrain@ brain = s.brain;
  if (brain is null) { print("a state without its brain"); return; }
  int i = s.get_s32("i");
  if (mode == 0) {
    if (i < 5) state(brain, "room", i + 1);
    if (i < 4) state(brain, "room", i + 2);
  } else if (mode == 1) {
    state(brain, "far", i + 1);
  } else {
    if (counter == 0) {
      brain.PlanStatePath(s, s);
      brain.StatePathStep();
    }
    for (int k = 0; k < 3; k++) state(brain, "h", ++counter);
  }
}

f32 onPlannerGetCost(PlannerState@ a, PlannerState@ b)
{
  if (mode == 2) {
    a.brain.AddPlannerState("from a cost hook");
    return counter % 3 == 0 ? nan : (counter % 3 == 1 ? inf : -inf);
  }
  return b.get_s32("i") - a.get_s32("i") == 1 ? 1.0f : 3.0f;
}

f32 onPlannerGoalDistance(PlannerState@ s, PlannerState@ goal)
{
  if (mode == 2) return nan;
  if (mode == 1) return 0;
  return goal.get_s32("i") - s.get_s32("i");
}

bool onPlannerIsSameState(PlannerState@ a, PlannerState@ b) { return a.name == b.name; }

bool plan(CBrain@ brain, const string &in prefix, int from, const string &in goalPrefix, int to)
{
  PlannerState@ start = state(brain, prefix, from);
  PlannerState@ goal = state(brain, goalPrefix, to);
  return brain.PlanStatePath(start, goal);
}
)";

std::string rulesScript(int version)
{
    std::string text = "bool announced = announce();\n"
                       "bool announce()\n"
                       "{\n"
                       "  g_reloadfiles_count = 5;\n"
                       "  g_reloadfiles_wait = 1;\n"
                       "  print(\"planner rules version " +
                       std::to_string(version) + "\");\n  return true;\n}\n";
    text += kHooks;
    if (version == 1) {
        text += R"(
int stage = 0;
int slowTicks = 0;
bool sawNoBrain = false;
void onTick(CRules@ this)
{
  CBrain@ brain = botBrain();
  if (stage == 5) {
    if (brain is null) { sawNoBrain = true; return; }
    if (!sawNoBrain) return;
  }
  if (brain is null) return;
  if (stage == 0) {
    brain.AddScript("PlanWatch.as");
    mode = 0;
    print("rooms plan started: " + plan(brain, "room", 0, "room", 5));
    stage = 1;
  } else if (stage == 1) {
    brain.StatePathStep();
    if (brain.getPlannerState("room0") !is null) return;
    PlannerState@[] states;
    brain.getPlannerStates(states);
    print("rooms plan over, states kept: " + (states.length() > 0 ? "some" : "none"));
    mode = 1;
    print("far plan started: " + plan(brain, "far", 0, "nowhere", -1));
    stage = 2;
  } else if (stage == 2) {
    brain.StatePathStep();
    if (brain.getPlannerState("far0") !is null) return;
    PlannerState@[] solution;
    brain.getPlannerSolution(solution);
    @keptCopy = solution[solution.length() - 1];
    mode = 2;
    brain.plannerSearchSteps = 2147483647;
    brain.plannerMaxSteps = 2147483647;
    print("hostile plan started: " + plan(brain, "hstart", 0, "hgoal", -1));
    stage = 3;
  } else if (stage == 3) {
    brain.StatePathStep();
    if (brain.getPlannerState("hstart0") !is null) return;
    PlannerState@[] solution;
    print("hostile plan over, solution: " + (brain.getPlannerSolution(solution) ? "some" : "none"));
    brain.plannerSearchSteps = 10;
    brain.plannerMaxSteps = 50;
    mode = 0;
    stage = 5;
    LoadMap("Maps/Meadow.orv");
  } else if (stage == 5) {
    print("kept after reload: node '" + keptNode.name + "' copy '" + keptCopy.name + "' blob "
          + (keptNode.blob is null ? "none" : "some") + " brain " + (keptCopy.brain is null ? "none" : "some")
          + " node " + (keptNode.highlevelnode is null ? "none" : "some"));
    keptNode.set_s32("x", 3);
    keptNode.set("d", 3);
    keptCopy = keptNode;
    keptNode.Tag("t");
    brain.AddScript("PlanWatch.as");
    print("rooms plan again: " + plan(brain, "room", 0, "room", 5));
    stage = 6;
  } else if (stage == 6) {
    brain.StatePathStep();
    if (brain.getPlannerState("room0") !is null) return;
    mode = 1;
    brain.plannerSearchSteps = 0;
    brain.plannerMaxSteps = 1000000;
    plan(brain, "far", 0, "nowhere", -1);
    stage = 7;
  } else if (stage == 7) {
    brain.StatePathStep();
    if (++slowTicks == 30) print("slow plan running");
  }
}
)";
    } else {
        text += R"(
int ticks = 0;
int stage = 0;
void onTick(CRules@ this)
{
  CBrain@ brain = botBrain();
  if (brain is null) return;
  mode = 1;
  if (stage == 0) {
    // The plan the first version started is still running.
    if (++ticks < 20) { brain.StatePathStep(); return; }
    brain.plannerMaxSteps = 0;
    brain.StatePathStep();
    print("version 2 ended the old plan: " + (brain.getPlannerState("far0") is null ? "yes" : "no"));
    brain.plannerSearchSteps = 10;
    brain.plannerMaxSteps = 50;
    mode = 0;
    plan(brain, "room", 0, "room", 5);
    stage = 1;
  } else if (stage == 1) {
    mode = 0;
    brain.StatePathStep();
    if (brain.getPlannerState("room0") is null) { print("version 2 done"); stage = 2; }
  }
}
)";
    }
    return text;
}

const char* const kPlanWatch = "void onPlannerSolution(CBrain@ this)\n"
                               "{\n"
                               "  PlannerState@[] states;\n"
                               "  this.getPlannerSolution(states);\n"
                               "  string line = \"solution:\";\n"
                               "  for (uint i = 0; i < states.length(); i++) line += \" \" + states[i].name;\n"
                               "  print(line);\n"
                               "}\n";

std::string farChain(int last)
{
    std::string line = "solution:";
    for (int i = 0; i <= last; ++i)
        line += " far" + std::to_string(i);
    return line;
}

TEST(BotPlannerE2E, ABotsBrainPlansOverScriptStatesAndHandlesOutliveTheirPlansMapsAndScripts)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame()\n{\n\tLoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "\tLoadMap(\"Maps/Meadow.orv\");\n}\n");
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 1\nsv_canpause = 0\n");
    writeFile(dir.file("Base/Rules/Base/PlanWatch.as"), kPlanWatch);
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Plans.as", rulesScript(1)));
    OrvProcess orv(dir.path(), withOwnPort());
    const auto patience = std::chrono::seconds(240);
    ASSERT_TRUE(orv.waitForLine("slow plan running", patience)) << orv.output() << orv.errorOutput();
    replaceFileStampedLater(dir.file("Base/Rules/Base/Plans.as"), rulesScript(2), 30);
    const bool done = orv.waitForLine("version 2 done", patience);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string rooms = "solution: room0 room1 room2 room3 room4 room5";
    // The cheapest chain, before and after the map reload and after the script reload.
    EXPECT_EQ(countLines(lines, rooms), 3) << orv.output();
    EXPECT_EQ(countLines(lines, "rooms plan started: true"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "rooms plan over, states kept: some"), 1) << orv.output();
    // The endless chain ends after 51 steps at the best open state, before
    // the hostile plan starts. (The slow far plan that the second version
    // ends later prints a chain of its own, whose length depends on the
    // ticks it ran.)
    const long hostileStart = findLine(lines, "hostile plan started: ");
    ASSERT_GE(hostileStart, 0) << orv.output();
    const std::vector<std::string> firstPlans(lines.begin(), lines.begin() + hostileStart);
    EXPECT_EQ(countLines(firstPlans, farChain(51)), 1) << orv.output();
    // The hostile plan: refused calls from its hooks, a bounded number of
    // states, and an end of its own without a solution.
    EXPECT_GE(countLines(lines, "PlanBestStatePath: a plan cannot restart from inside its own hooks"), 1);
    EXPECT_GE(countLines(lines, "StatePathStep: a plan cannot be stepped from inside its own hooks"), 1);
    EXPECT_EQ(countLines(lines, "AddPlannerState: while a plan steps, states are added only in onPlannerGetSuccessors"),
              1)
        << orv.output();
    EXPECT_EQ(countLines(lines, "AddPlannerState: a plan holds at most 8192 states"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "AddPlannerState gave no state"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "hostile plan over, solution: none"), 1) << orv.output();
    // Handles kept past their plans and their brain read empty states.
    EXPECT_EQ(countLines(lines, "kept after reload: node '' copy '' blob none brain none node none"), 1)
        << orv.output();
    EXPECT_EQ(countLines(lines, "planner rules version 2"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "version 2 ended the old plan: yes"), 1) << orv.output();
    EXPECT_EQ(orv.output().find("Exception"), std::string::npos) << orv.output();
}

} // namespace
