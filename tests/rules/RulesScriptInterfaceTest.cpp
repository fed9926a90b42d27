// What scripts see of the rules, the players and the respawn types.
#include <gtest/gtest.h>

#include <memory>

#include "game/WorldTask.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptTestHost.h"
#include "support/RepeatedRefusal.h"
#include "support/FieldWrites.h"

namespace {

using scripttest::recorded;
using scripttest::ScriptHostTest;

class RulesScriptInterfaceTest : public ScriptHostTest
{
protected:
    // Stops and destroys the world before the base fixture takes down the script host, since the
    // world's rules run their scripts on that host. A test that ends before building a world
    // leaves the pointer null, and the check then skips this step.
    void TearDown() override
    {
        if (world) {
            world->Stop();
            world.reset();
        }
        ScriptHostTest::TearDown();
    }
    // Built inside each test after start(), so the script host is up before any rules are loaded
    // into the world.
    std::unique_ptr<CWorldTask> world;
};

// One onInit hook records 19 values in a fixed order, and the single comparison at the end checks
// them by position. A record() added to or removed from the script must be matched at the same
// place in the expected list.
TEST_F(RulesScriptInterfaceTest, RulesTeamsStateAndPlayers)
{
    write("Rules/gamemode.cfg", "teams = Red.cfg; Blue.cfg\nscripts = Probe.as\n");
    write("Rules/Red.cfg", "name = Red\nteamcolor = 255; 0; 0\n");
    write("Rules/Blue.cfg", "name = Blue\n");
    write("Probe.as",
          "void onInit( CRules@ this ) {\n"
          "  record(this.getTeamsCount()); record(this.getTeamsNum());\n"
          "  record(this.getTeam(0).getName() == \"Red\" ? 1 : 0);\n"
          "  record(this.getTeam(2) is null ? 1 : 0); record(this.getTeam(-1) is null ? 1 : 0);\n"
          "  this.SetCurrentState(WARMUP); record(this.isBarrier() ? 1 : 0);\n"
          "  this.SetCurrentState(GAME); record(this.isBarrier() ? 1 : 0);\n"
          "  record(this.getSpectatorTeamNum());\n"
          "  record(getRules() is this ? 1 : 0);\n"
          "  record(getPlayersCount());\n"
          "  CPlayer@ p = getPlayerByUsername(\"bob\");\n"
          "  record(p.getTeamNum()); p.setScore(70000); record(p.getScore());\n"
          "  p.set_f32(\"x\", 1.5f); record(int64(p.add_f32(\"x\", 2.25f) * 100));\n"
          "  p.set_netid(\"n\", 9); record(p.get_u16(\"n\"));\n"
          "  record(p.isMyPlayer() == p.isLocal() ? 1 : 0);\n"
          "  record(this.AddScript(\"Missing.as\") ? 1 : 0);\n"
          "  record(this.AddScript(\"Probe.as\") ? 1 : 0);\n"
          "  record(PS_COINS); record(PLAYER_ARMOUR_NUM);\n"
          "}\n");
    start();
    world = std::make_unique<CWorldTask>();
    world->Start();
    // Bob has to exist before the rules are updated: the script looks him up by name and uses the
    // handle without a null check.
    CPlayer* bob = world->players->AddPlayer(nullptr, new CPlayer());
    bob->setUsername("bob");
    bob->team = 1;
    // Called from outside a hook, the load takes effect at once, so the rules can be checked on
    // the next line. onInit has not run yet; Update runs it.
    world->LoadRules("Rules/gamemode.cfg");
    ASSERT_TRUE(world->rules->loaded);
    world->rules->Update();
    // The score keeps 16 bits: 70000 - 65536 = 4464. add_f32 returns the new sum, 1.5 + 2.25 =
    // 3.75, recorded as 375. Adding the missing script gives 0, while adding Probe.as, which is
    // already listed, gives 1.
    EXPECT_EQ(recorded(), (std::vector<long long>{2, 2, 1, 1, 1, 1, 0, 200, 1, 1, 1, 4464, 375, 9, 1, 0, 1, 5, 3}));
    // Neither AddScript call leaves an entry waiting once the update is over.
    EXPECT_TRUE(world->rules->pending_scripts.empty());
}

TEST_F(RulesScriptInterfaceTest, RespawnTypesAndTheRefusedClassNumberForms)
{
    write("Q.as", "void probe(CRespawn@ r, CPlayer@ p) {\n"
                  "  record(r.QueueOnRandom(p, 0, 3, 1.0f) is null ? 1 : 0);\n"
                  "  CRespawnPoint@ pt = r.getPoint(\"tent\", 1); record(pt.team); pt.team = 0;\n"
                  "  record(r.findClosestPoint(Vec2f(0, 0), 0) is pt ? 1 : 0);\n"
                  "}\n");
    start();
    world = std::make_unique<CWorldTask>();
    world->Start();
    // The point starts on team 1. The script finds it by name and team, then moves it to team 0.
    CRespawnPoint* point = world->respawn->AddRespawnPoint("tent", 1, 0, "", "", Vec2f(1, 1));
    CPlayer player;
    CScriptFile* file = manager().FindOrCreateScript("Q.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr);
    // Runs a script function by its full declaration, which must match the text in Q.as. The count
    // 2 is the number of arguments that follow.
    EXPECT_TRUE(file->CallByDeclArgs("void probe(CRespawn@ r, CPlayer@ p)", 2, world->respawn, &player));
    // In order: the class-number queue call returned null, the point's team read 1, and the search
    // for team 0 found that same point after the script had changed its team.
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1, 1}));
    // The script's handle refers to the C++ object itself, so its write shows here.
    EXPECT_EQ(point->team, 0);
    EXPECT_TRUE(console->has("AddToQueue: NO LONGER ALLOWED TO USE CLASSNUM VERSION"));
}

// The respawn point's team and the queue entry's team and class are fields:
// every form of write reaches them, and a value beyond 8 bits counts as its
// low byte wherever the respawn manager reads it.
// A script asking for the retired class-number queue every tick: a few lines
// a second, the first at once.
TEST_F(RulesScriptInterfaceTest, TheClassNumberFormAskedEveryTickPrintsAFewLinesASecond)
{
    // The repeats are inside the script, so one call from C++ makes 10000 requests.
    write("Q.as", "void probe(CRespawn@ r, CPlayer@ p) {\n"
                  "  for (int i = 0; i < 10000; i++) record(r.QueueOnRandom(p, 0, 3, 1.0f) is null ? 1 : 0);\n"
                  "}\n");
    start();
    world = std::make_unique<CWorldTask>();
    world->Start();
    CPlayer player;
    CScriptFile* file = manager().FindOrCreateScript("Q.as");
    ASSERT_NE(file, nullptr);
    // Copies the console's texts afresh on each call, so the helper sees lines printed since its
    // last look.
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console->lines)
            texts.push_back(line.text);
        return texts;
    };
    orvtest::expectFewASecond(printed,
                              {"the class-number form", "AddToQueue: NO LONGER ALLOWED TO USE CLASSNUM VERSION",
                               [&] {
                                   EXPECT_TRUE(file->CallByDeclArgs("void probe(CRespawn@ r, CPlayer@ p)", 2,
                                                                    world->respawn, &player));
                               }},
                              1, LinesASecond::kLinesPerSecond);
    // Holding back the printed line does not change the answer: each of the 10000 requests still
    // returned null. The exact count also shows that the action ran once.
    EXPECT_EQ(recorded(), std::vector<long long>(10000, 1));
}

TEST_F(RulesScriptInterfaceTest, RespawnTeamAndClassAreFieldsReadAsTheirLowByte)
{
    start();
    world = std::make_unique<CWorldTask>();
    world->Start();
    CRespawnPoint* point = world->respawn->AddRespawnPoint("tent", 1, 0, "", "", Vec2f(1, 1));
    CRespawnQueueActor entry;
    // Each entry pairs a script type and field name with the address of the C++ field, so the same
    // list both generates the script's writes and checks their result.
    const std::vector<fieldwrites::Field> fields = {{"int", "team", &entry.team}, {"int", "classnum", &entry.classnum}};
    const std::vector<fieldwrites::Field> pointFields = {{"int", "team", &point->team}};
    write("F.as", "void writeAll(CRespawnQueueActor@ q, CRespawnPoint@ pt) {\n" + fieldwrites::statements("q", fields) +
                      fieldwrites::statements("pt", pointFields) +
                      "}\nvoid wide(CRespawnPoint@ pt) { pt.team += 256; }\n");
    CScriptFile* file = manager().FindOrCreateScript("F.as");
    ASSERT_TRUE(file && file->getModule()) << console->joined();
    // Both snapshots must be taken before writeAll runs, as they are what the written values are
    // compared with.
    const fieldwrites::Snapshot before(fields), pointBefore(pointFields);
    EXPECT_TRUE(file->CallByDeclArgs("void writeAll(CRespawnQueueActor@ q, CRespawnPoint@ pt)", 2, &entry, point));
    before.expectWritten();
    pointBefore.expectWritten();
    // The generated writes leave the team at 5, the starting value for the sum in wide().
    EXPECT_EQ(point->team, 5);
    EXPECT_TRUE(file->CallByDeclArgs("void wide(CRespawnPoint@ pt)", 1, point));
    // The field is a full int and keeps the whole sum, 5 + 256 = 261.
    EXPECT_EQ(point->team, 261);
    // 261 is 0x105 and its low byte is 5, so a search for team 5 finds the point.
    EXPECT_EQ(world->respawn->findClosestPoint(Vec2f(0, 0), 5), point);
    // Only the stored team is cut to its low byte. The team asked for stays 261, which does not
    // equal 5, so nothing is found.
    EXPECT_EQ(world->respawn->getPoint("tent", 261), nullptr);
}

// The hook asks for other rules while its own rules are being updated. The swap is put off, so the
// running script can finish before its rules are replaced.
TEST_F(RulesScriptInterfaceTest, LoadRulesFromAHookWaitsForTheEndOfTheTick)
{
    write("Rules/a.cfg", "scripts = Swap.as\n");
    write("Rules/b.cfg", "gamemode_name = B\n");
    write("Swap.as", "void onInit( CRules@ this ) { LoadRules(\"Rules/b.cfg\"); record(1); }");
    start();
    world = std::make_unique<CWorldTask>();
    world->Start();
    world->LoadRules("Rules/a.cfg");
    world->Update();
    // The record comes after LoadRules in the hook, so it shows that the script went on past the
    // request.
    EXPECT_EQ(recorded(), (std::vector<long long>{1}));
    // The new rules are in place when the same Update returns; no second tick is needed.
    EXPECT_EQ(world->rules->gamemode_name, "B");
    EXPECT_TRUE(console->has("Late rules reload from script"));
}

} // namespace
