// Bots with a brain on Base's maps: on Meadow each walks from its team's tent
// to the far side, climbing over the castle on the way, and the log says so;
// on Ridge each gets past a tent that blocks its path; a
// bot kicked by a script and the bots left at exit leave the instance report
// balanced.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Starts Base on one of its maps with the rules script added.
void prepareMap(TempDir& dir, const std::string& map, const std::string& bots, const std::string& rulesScript)
{
    prepareServerDir(dir.path());
    // This script picks the map for the run: the rules are loaded first, then the map, whose name
    // is pasted into the script text as it stands. A name holding a quote or a backslash would
    // therefore change the script.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame()\n{\n\tLoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "\tLoadMap(\"Maps/" + map + "\");\n}\n");
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = " + bots + "\nsv_canpause = 0\n");
    // A fatal assertion needs a function returning void, and it ends only this helper: the failure
    // is recorded, but the calling test carries on with its next statement.
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "WatchBots.as", rulesScript));
}

// Fixes the map to Meadow, so that a test there chooses only the number of bots, given as text for
// the config line, and the rules script that watches or disturbs them.
void prepareMeadow(TempDir& dir, const std::string& bots, const std::string& rulesScript)
{
    prepareMap(dir, "Meadow.orv", bots, rulesScript);
}

// Prints once per bot when it stands on the castle's roof (tiles 20 to 26,
// above row 16), which is only reached by climbing.
const char* const kWatchCastle = "void onTick(CRules@ this) {\n"
                                 "  for (int i = 0; i < getPlayersCount(); i++) {\n"
                                 "    CPlayer@ p = getPlayer(i);\n"
                                 "    CBlob@ b = p is null ? null : p.getBlob();\n"
                                 "    if (b is null || b.hasTag(\"was on the castle\")) continue;\n"
                                 "    Vec2f pos = b.getPosition();\n"
                                 "    if (pos.y < 128 && pos.x > 160 && pos.x < 216) {\n"
                                 "      b.Tag(\"was on the castle\");\n"
                                 "      print(p.getCharacterName() + \" climbed onto the castle\");\n"
                                 "    }\n"
                                 "  }\n"
                                 "}\n";

// Lets two bots play with no help from the script, which only watches. Control passes through
// three checks: both arrival lines must appear, each bot must have been seen on the castle once,
// and the position in each arrival line must lie on the side opposite its start.
TEST(BotBrainE2E, BotsWalkAcrossMeadowClimbingOverTheCastle)
{
    TempDir dir;
    prepareMeadow(dir, "2", kWatchCastle);
    OrvProcess orv(dir.path(), withOwnPort());
    // The limit applies to each wait on its own and the second starts when the first has ended, so
    // the two together can take up to 480 seconds before the test gives up.
    const auto patience = std::chrono::seconds(240);
    // The two names cannot be confused although one begins with the other: in "Bot~2 arrived" the
    // "~2" stands between "Bot" and " arrived", so this text does not match the second bot's line.
    const bool red = orv.waitForLine("Bot arrived at the far side", patience);
    const bool blue = orv.waitForLine("Bot~2 arrived at the far side", patience);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    // These two have to be fatal, because the arrival lines are looked up and parsed further down;
    // without them there would be no line to index.
    ASSERT_TRUE(red) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(blue) << orv.output() << orv.errorOutput();
    const std::vector<std::string> lines = orv.outputLines();
    // The script tags the blob, not the player, before it prints. A count of 1 therefore means
    // that the bot was up there and that no second body of the same bot climbed after a respawn.
    // The script's bounds are tiles times 8: row 16 is 128, tile 20 starts at 160 and tile 26 ends
    // at 216.
    EXPECT_EQ(countLines(lines, "Bot climbed onto the castle"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "Bot~2 climbed onto the castle"), 1) << orv.output();
    // Red walked right to the blue side, blue walked left.
    const std::string redLine = lines[findLine(lines, "Bot arrived at the far side at ")];
    const std::string blueLine = lines[findLine(lines, "Bot~2 arrived at the far side at ")];
    // The line holds " at " twice, so the search starts from "side" to skip the one in "arrived at
    // the". In "Bot arrived at the far side at 412.5" the second " at " is found, 4 steps over its
    // characters, and stod reads 412.5. Starting from the first one would hand stod "the far
    // side", which makes it throw.
    const double redX = std::stod(redLine.substr(redLine.find(" at ", redLine.find("side")) + 4));
    const double blueX = std::stod(blueLine.substr(blueLine.find(" at ", blueLine.find("side")) + 4));
    // With 8 units to a tile, red has to be beyond tile 50 (400) and blue short of tile 14 (112).
    EXPECT_GT(redX, 400.0) << redLine;
    EXPECT_LT(blueX, 112.0) << blueLine;
    EXPECT_EQ(orv.output().find("Exception"), std::string::npos) << orv.output();
}

// On Ridge a tent stands in one bot's way: its path search gets no further
// than where it stands, a path of one node. Both bots still reach the far
// side.
TEST(BotBrainE2E, BotsCrossRidgePastTheTentInTheirWay)
{
    TempDir dir;
    // The helper always adds a rules script, so this one has an empty tick: nothing but the bots'
    // own brains moves them past the tent.
    prepareMap(dir, "Ridge.orv", "2", "void onTick(CRules@ this) {}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    const auto patience = std::chrono::seconds(200);
    const bool red = orv.waitForLine("Bot arrived at the far side", patience);
    const bool blue = orv.waitForLine("Bot~2 arrived at the far side", patience);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    // These need not be fatal as on Meadow, since nothing after them reads the arrival lines; a
    // run in which both bots fail reports both.
    EXPECT_TRUE(red) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(blue) << orv.output() << orv.errorOutput();
    EXPECT_EQ(orv.output().find("Exception"), std::string::npos) << orv.output();
}

// Covers two ways for a bot to go in one run: one is kicked while the game runs, the other two are
// still playing when the server is interrupted. The report written by then must account for all
// three.
TEST(BotBrainE2E, AKickedBotAndTheBotsLeftAtExitLeaveTheInstanceReportBalanced)
{
    TempDir dir;
    // The script holds back until the second bot has a blob whose brain is active, so the kick
    // hits a brain in use and not one still being set up. The flag is set before KickPlayer, so
    // later ticks cannot kick again.
    prepareMeadow(dir, "3",
                  "bool kicked = false;\n"
                  "void onTick(CRules@ this) {\n"
                  "  if (kicked) return;\n"
                  "  CPlayer@ p = getPlayerByUsername(\"Bot~2\");\n"
                  "  if (p is null || p.getBlob() is null || p.getBlob().getBrain() is null) return;\n"
                  "  if (!p.getBlob().getBrain().isActive()) return;\n"
                  "  kicked = true;\n"
                  "  print(\"kicking a bot with an active brain\");\n"
                  "  KickPlayer(p);\n"
                  "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("kicking a bot with an active brain")) << orv.output() << orv.errorOutput();
    // The interrupt has to wait for this line; otherwise the shutdown could remove the bot before
    // the kick had done so, and the case would not be tested.
    ASSERT_TRUE(orv.waitForLine("Bot~2 left the game")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    // Counted after the exit, so a second departure message during shutdown would show up as 2.
    EXPECT_EQ(countLines(orv.outputLines(), "Bot~2 left the game"), 1) << orv.output();
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    int blocks = 0;
    int balanced = 0;
    // Each comparison adds 0 or 1, and rfind with position 0 tests only the start of the line. A
    // class's block opens with the first text and, when its instances are all gone, has a line
    // starting with the second, so equal totals mean that no class is left over.
    for (const std::string& line : splitLines(*report)) {
        blocks += line.rfind("Instance Report for: ", 0) == 0;
        balanced += line.rfind("all instances of ", 0) == 0;
    }
    // Without this an empty report would pass the next check, as 0 equals 0.
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(balanced, blocks) << *report;
    // Three is the sv_bots value given above: the kicked bot is included, and no further player
    // was created to take its place.
    EXPECT_NE(report->find("Instance Report for: CPlayer\n3 CPlayer created.\n3 CPlayer deleted.\n"), std::string::npos)
        << *report;
}

} // namespace

namespace {

// Hostile numbers and handles from a script: endpoints at infinity and NaN,
// indexes at the ends of int, chunk sizes 0, 46341 and -1, a zone-node
// handle kept over a map reload, and path costs of NaN from the path hook.
// The server keeps running and the bots keep their brains.
TEST(BotBrainE2E, HostileRequestsFromScriptsAreSaturatedAndHandlesOutliveNothing)
{
    TempDir dir;
    // The script makes its own extremes: 1e30 times 1e30 is beyond a float's range and gives
    // infinity, and infinity minus infinity gives NaN. Stage 0 sends the bad requests, restores
    // usable step limits, asks for an ordinary path and reloads the map; stage 1 reads the node
    // handle kept from the old map and asks for paths again; from stage 2 on the searches run on
    // with the path hooks in play.
    prepareMeadow(dir, "1",
                  "CHighMapNode@ kept;\n"
                  "int stage = 0;\n"
                  "void onTick(CRules@ this) {\n"
                  "  CPlayer@ p = getPlayer(0);\n"
                  "  CBlob@ b = p is null ? null : p.getBlob();\n"
                  "  if (b is null || b.getBrain() is null) return;\n"
                  "  CBrain@ brain = b.getBrain();\n"
                  "  CMap@ map = getMap();\n"
                  "  const float inf = 1e30f * 1e30f;\n"
                  "  const float nan = inf - inf;\n"
                  "  if (stage == 0) {\n"
                  "    brain.SetPathTo(Vec2f(inf, -inf), false);\n"
                  "    brain.SetPathTo(Vec2f(nan, nan), -7);\n"
                  "    brain.SetPathTo(Vec2f(-inf, inf), 3);\n"
                  "    brain.SetLowLevelPath(Vec2f(nan, inf), Vec2f(-inf, nan));\n"
                  "    brain.getPathPositionAtIndex(-2147483647 - 1);\n"
                  "    brain.getPathPositionAtIndex(2147483647);\n"
                  "    brain.getHighPathPositionAtIndex(2147483647);\n"
                  "    brain.getClosestNodeAtPosition(Vec2f(nan, -inf));\n"
                  "    brain.lowLevelSteps = 2147483647;\n"
                  "    brain.lowLevelMaxSteps = -2147483647;\n"
                  "    SetupHighLevelMapChunkSize(0);\n"
                  "    SetupHighLevelMapChunkSize(46341);\n"
                  "    SetupHighLevelMapChunkSize(-1);\n"
                  "    @kept = map.getHighLevelNode(b.getPosition());\n"
                  "    CHighMapNode@[] nodes;\n"
                  "    map.getHighLevelNodes(Vec2f(nan, inf), -1, nodes);\n"
                  "    map.getHighLevelNodes(b.getPosition(), 2147483647, nodes);\n"
                  "    print(\"hostile stage 0 done: node \" + (kept is null ? \"none\" : \"found\") + \", \" + nodes.length() + \" listed\");\n"
                  "    brain.lowLevelSteps = 10;\n"
                  "    brain.lowLevelMaxSteps = 150;\n"
                  "    brain.SetPathTo(Vec2f(400, 180), false);\n"
                  "    stage = 1;\n"
                  "    LoadMap(\"Maps/Meadow.orv\");\n"
                  "    return;\n"
                  "  }\n"
                  "  if (stage == 1) {\n"
                  "    stage = 2;\n"
                  "    print(\"hostile stage 1: kept node cost \" + (kept is null ? -1 : kept.getCost()) + \", ground \" + (kept is null ? -1 : kept.getDistanceFromGround()));\n"
                  "    brain.SetPathTo(Vec2f(300, 180), -3);\n"
                  "    brain.SetLowLevelPath(b.getPosition(), Vec2f(300, 180));\n"
                  "  }\n"
                  "  if (stage >= 2 && stage < 200) { stage++; if (stage == 200) print(\"hostile stage 2: state \" + brain.getStateString()); }\n"
                  "}\n"
                  "f32 onPathGetCost(Vec2f a, Vec2f b) { return (1e30f * 1e30f) - (1e30f * 1e30f); }\n"
                  "int sabotage = 0;\n"
                  "void onPathGetSuccessors(Vec2f t) {\n"
                  "  // A hook that asks its own brain for new paths and ends them while\n"
                  "  // the brain's search steps.\n"
                  "  CPlayer@ p = getPlayer(0);\n"
                  "  CBlob@ b = p is null ? null : p.getBlob();\n"
                  "  if (b !is null && b.getBrain() !is null && sabotage++ < 40) {\n"
                  "    if (sabotage % 2 == 0) b.getBrain().EndPath();\n"
                  "    else b.getBrain().SetLowLevelPath(b.getPosition(), Vec2f(100 + sabotage, 180));\n"
                  "  }\n"
                  "  AddPathSuccessor(Vec2f(t.x + 1, t.y));\n"
                  "  AddPathSuccessor(Vec2f(1e30f * 1e30f, -1e30f * 1e30f));\n"
                  "  AddPathSuccessor(Vec2f(t.x + 1, t.y));\n"
                  "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    // The awaited text stops before the node result, so "found" and "none" are both accepted; what
    // counts is that the script got past every call of the stage without being aborted.
    ASSERT_TRUE(orv.waitForLine("hostile stage 0 done")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("hostile stage 1: kept node cost ")) << orv.output() << orv.errorOutput();
    // Stage counts from 2 to 200, one step per tick in which the bot has a blob and a brain, so
    // this line comes after 198 such ticks. Meanwhile the successor hook interferes with the
    // running search in its first 40 chances: odd ones set a new low-level path (the first to x
    // 101), even ones end the path.
    ASSERT_TRUE(orv.waitForLine("hostile stage 2: state ")) << orv.output() << orv.errorOutput();
    // 46341 is the smallest whole number whose square, 2147488281, no longer fits a signed 32-bit
    // integer (at most 2147483647). The message shows that the size was replaced before use.
    EXPECT_NE(orv.output().find("High-level map chunk size 46341 is too large, using 128"), std::string::npos)
        << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace

namespace {

// A script keeps handles to a bot's components and to the records they hand
// out, past the blob's death and a map change, and calls them: no freed
// memory is reached, the answers are those of an empty component, and the
// blob goes with the last handle.
const char* const kKeepComponents =
    "CBrain@ brain; CShape@ shape; CMovement@ movement; CAttachment@ attachment; CInventory@ inventory;\n"
    "CSprite@ sprite; BrainVars@ brainVars; ShapeVars@ shapeVars; ShapeConsts@ shapeConsts;\n"
    "MovementVars@ movementVars; ShapePlatformDirection@ direction; CBlob@ body;\n"
    "int stage = 0; int waited = 0;\n"
    "string describe() {\n"
    "  string s = \"brain \" + brain.getStateString() + \" \" + brain.getPathSize() + \" \" + brain.isActive();\n"
    "  s += \", shape \" + shape.isActive() + \" \" + shapeConsts.mass + \" \" + (shape.getBlob() is null ? \"-\" : \"blob\");\n"
    "  s += \", movement \" + movementVars.keys + \" \" + movement.isActive();\n"
    "  s += \", attachment \" + (attachment is null ? \"none\" : \"\" + attachment.getOccupiedCount());\n"
    "  s += \", inventory \" + (inventory is null ? \"none\" : \"\" + inventory.getItemsCount());\n"
    "  s += \", direction \" + direction.angleLimit;\n"
    "  return s;\n"
    "}\n"
    "void onTick(CRules@ this) {\n"
    "  if (stage == 0) {\n"
    "    CPlayer@ p = getPlayer(0);\n"
    "    CBlob@ b = p is null ? null : p.getBlob();\n"
    "    if (b is null || b.getBrain() is null) return;\n"
    "    @body = b;\n"
    "    @brain = b.getBrain(); @shape = b.getShape(); @movement = b.getMovement();\n"
    "    @attachment = b.getAttachments(); @inventory = b.getInventory(); @sprite = b.getSprite();\n"
    "    @brainVars = brain.getVars(); @shapeVars = shape.getVars(); @shapeConsts = shape.getConsts();\n"
    "    @movementVars = movement.getVars();\n"
    "    shape.AddPlatformDirection(Vec2f(0, -1), 30, false);\n"
    "    @direction = shape.getPlatformDirection(0);\n"
    "    shape.RemovePlatformDirection(0);\n"
    "    for (int i = 0; i < 40; i++) shape.AddPlatformDirection(Vec2f(1, 0), i, false);\n"
    "    print(\"handles kept: \" + describe());\n"
    "    b.server_Die();\n"
    "    stage = 1;\n"
    "    return;\n"
    "  }\n"
    "  if (stage == 1) {\n"
    "    // A blob that went while handles remain is detached: it has no shape.\n"
    "    if (body.getShape() !is null && ++waited < 3000) return;\n"
    "    print(\"blob gone (\" + (body.getShape() is null ? \"detached\" : \"still there\") + \"): \" + describe());\n"
    "    brain.SetPathTo(Vec2f(100, 100), false);\n"
    "    brain.SetLowLevelPath(Vec2f(8, 8), Vec2f(100, 100));\n"
    "    shape.SetVelocity(Vec2f(1, 1)); shape.SetStatic(true); shape.UpdateBody();\n"
    "    shape.AddPlatformDirection(Vec2f(0, 1), 5, true);\n"
    "    movementVars.keys = 3; brainVars.lastPathPos = Vec2f(1, 2); shapeVars.vel = Vec2f(3, 4);\n"
    "    print(\"after calls: \" + describe());\n"
    "    stage = 2;\n"
    "    LoadMap(\"Maps/Meadow.orv\");\n"
    "    return;\n"
    "  }\n"
    "  if (stage == 2) {\n"
    "    stage = 3;\n"
    "    print(\"map changed: \" + describe());\n"
    "    @brain = null; @shape = null; @movement = null; @attachment = null; @inventory = null; @sprite = null;\n"
    "    @brainVars = null; @shapeVars = null; @shapeConsts = null; @movementVars = null; @direction = null;\n"
    "    @body = null;\n"
    "    print(\"handles released\");\n"
    "  }\n"
    "}\n";

// Follows one set of handles through the blob's death, calls made on the leftovers, a map change
// and the final release. The script's describe() prints the same fields at each stage, so the
// lines can be compared with one another.
TEST(BotBrainE2E, ComponentHandlesKeptPastTheBlobAndAMapChangeReadAnEmptyComponent)
{
    TempDir dir;
    prepareMeadow(dir, "1", kKeepComponents);
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("handles kept: ")) << orv.output() << orv.errorOutput();
    // Printed once the last handle has been set to null, so the interrupt comes after the releases
    // and the shutdown starts with no handle kept by the script.
    ASSERT_TRUE(orv.waitForLine("handles released")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::vector<std::string> lines = orv.outputLines();
    // A retired brain has no path and takes no request; the rest keep
    // their last values and answer as inactive.
    const long goneAt = findLine(lines, "blob gone (");
    const long afterAt = findLine(lines, "after calls: ");
    // The index is cast to an unsigned type below, where a negative "not found" would turn into a
    // huge one, so both are checked first.
    ASSERT_GE(goneAt, 0) << orv.output();
    ASSERT_GE(afterAt, 0) << orv.output();
    const std::string gone = lines[size_t(goneAt)];
    // "detached" means that the blob lost its shape before the script stopped waiting, which it
    // does after 3000 ticks. The fields then read: brain state, path size and activity; shape
    // activity, mass and owner. The owner is still "blob" because the script's own body handle
    // keeps the blob object alive.
    EXPECT_NE(gone.find("blob gone (detached): brain idle 0 false, shape false 50 blob, movement"), std::string::npos)
        << gone;
    // The record was created with a limit of 30 and removed from the shape, and then 40 others
    // with limits 0 to 39 were added. Still reading 30 shows that the handle kept its own record;
    // one that merely followed slot 0 would show the first newcomer's 0.
    EXPECT_NE(gone.find("direction 30"), std::string::npos) << gone;
    const std::string after = lines[size_t(afterAt)];
    // Same answer as before the two path requests, so the retired brain ignored them.
    EXPECT_NE(after.find("after calls: brain idle 0 false"), std::string::npos) << after;
    // The 3 is the value the script has just written to keys: the kept record still takes writes,
    // while the movement it came from stays inactive.
    EXPECT_NE(after.find("movement 3 false"), std::string::npos) << after;
    EXPECT_NE(orv.output().find("map changed: brain idle 0 false"), std::string::npos) << orv.output();
    // Setting the handles to null gives back each reference, and this message would mean that an
    // object had been given back too many times.
    EXPECT_EQ(orv.output().find("more often than it was handed out"), std::string::npos) << orv.output();
    EXPECT_EQ(orv.output().find("Exception"), std::string::npos) << orv.output();
    // The sanitizer reports on the error stream, which is why this looks there and not in the
    // normal output. It can only find something in a build that has the sanitizer switched on.
    EXPECT_EQ(orv.errorOutput().find("AddressSanitizer"), std::string::npos) << orv.errorOutput();
}

} // namespace
