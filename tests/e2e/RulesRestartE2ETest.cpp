// The map's scripts hear of the rules' start and restart on the running
// server: a world save lists two map scripts; loading the rules and then
// restarting them runs each one's onRulesRestart once, with the map and the
// new rules, in the order the map lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/BitStream.h"
#include "map/Map.h"
#include "rules/Respawn.h"
#include "script/ScriptFile.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

void writeWatchedMap(const std::string& path)
{
    // The save is put together by hand: a header, the map with its script names, a default respawn
    // state and a blob count of zero. A failed ASSERT at the end leaves this helper but not the
    // test that called it.
    CMap map;
    map.CreateTileMap(20, 20, 8, "");
    map.mapName = "Watched";
    // Fills the bottom row with ground: y is 19, so the indices run from 380 to 399.
    for (u32 x = 0; x < 20; ++x)
        map.SetTile(x + 19 * 20, tile_ground);
    CScriptFile first("Scripts/FirstWatch.as");
    CScriptFile second("Scripts/SecondWatch.as");
    // The order of these two calls is the order in the save, and the test expects the scripts to
    // run in it.
    map.scripts.push_back(&first);
    map.scripts.push_back(&second);
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    map.WriteToStream(s);
    // The map holds pointers to the two local script files, which are destroyed before it.
    // Clearing the list leaves the map's destructor no dangling pointers.
    map.scripts.clear();
    CRespawn().Serialize(s);
    s.write_u32(0);
    s.Compress(1);
    ASSERT_TRUE(s.SaveToFile(path));
}

std::string watchScript(const std::string& name)
{
    // For "first" the line reads "first watch: rules restart Base on map 20x20". A null map prints
    // "no map" instead, so the test sees a wrong line and not a script exception.
    return "void onRulesRestart(CMap@ this, CRules@ rules)\n{\n"
           "\tprint(\"" + name + " watch: rules restart \" + rules.gamemode_name + \" on \" + "
           "(this is null ? \"no map\" : \"map \" + this.tilemapwidth + \"x\" + this.tilemapheight));\n}\n";
}

TEST(RulesRestartE2E, EachMapScriptHearsOfTheRulesStartAndRestart)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeWatchedMap(dir.file("Base/Maps/Watched.orv"));
    writeFile(dir.file("Base/Scripts/FirstWatch.as"), watchScript("first"));
    writeFile(dir.file("Base/Scripts/SecondWatch.as"), watchScript("second"));
    // The map is loaded before the rules so that its scripts are there to hear the first start.
    // The three prints are the markers that split the output into two ranges.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame()\n{\n"
              "\tLoadMap(\"Maps/Watched.orv\");\n"
              "\tprint(\"restart test: loading rules\");\n"
              "\tLoadRules(\"Rules/Base/gamemode.cfg\");\n"
              "\tprint(\"restart test: restarting\");\n"
              "\tgetRules().RestartRules();\n"
              "\tprint(\"restart test: done\");\n}\n");
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    // The result is kept and asserted after the server has stopped, so a timeout still ends the
    // process and shows its whole output.
    const bool done = orv.waitForLine("restart test: done");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    const long loading = findLine(lines, "restart test: loading rules");
    const long restarting = findLine(lines, "restart test: restarting");
    const long finished = findLine(lines, "restart test: done");
    ASSERT_GE(loading, 0) << all;
    ASSERT_GT(finished, restarting) << all;
    // Between each pair of markers, each map script once, in the map's order.
    struct Case
    {
        const char* when;
        long from;
        long to;
    };
    const Case cases[] = {{"rules loaded", loading, restarting}, {"rules restarted", restarting, finished}};
    // Counts matching lines from `from` up to but not including `to`. A line that holds the text
    // twice still counts once.
    const auto countBetween = [&](const std::string& text, long from, long to) {
        int n = 0;
        for (long i = from; i < to; ++i)
            n += lines[size_t(i)].find(text) != std::string::npos;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ASSERT_LT(c.from, c.to) << all;
        EXPECT_EQ(countBetween("first watch: rules restart Base on map 20x20", c.from, c.to), 1) << all;
        EXPECT_EQ(countBetween("second watch: rules restart Base on map 20x20", c.from, c.to), 1) << all;
        // The looser text also catches a hook that ran with "no map" or other rules, so the total
        // of 2 rules out extra runs.
        EXPECT_EQ(countBetween("watch:", c.from, c.to), 2) << all;
        EXPECT_LT(findLine(lines, "first watch:", c.from), findLine(lines, "second watch:", c.from)) << all;
    }
    // Leaves out the first letter to match both "Error" and "error".
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;
}

} // namespace
