// The map cycle on its own: a folder of maps read as a cycle, the in-order,
// manual and shuffled picks, the index a re-read keeps, and a cycle of maps
// that fail to load. (The world task's loads through the cycle are in
// WorldTaskTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "data/FileMatcher.h"
#include "data/TempDir.h"
#include "game/MapCycle.h"

namespace {

MapCycleSettings inOrder() { return MapCycleSettings{true, false}; }
MapCycleSettings manual() { return MapCycleSettings{false, false}; }
MapCycleSettings shuffled() { return MapCycleSettings{true, true}; }

// A map cycle in a scratch data folder of its own.
struct MapCycleFixture : ::testing::Test
{
    ConsoleCapture console;
    ScratchDir dir;
    std::string previousDir;
    CMapCycle cycle;

    void SetUp() override
    {
        previousDir = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path);
        cycle.cycleSettings = inOrder;
    }
    void TearDown() override
    {
        std::filesystem::current_path(previousDir);
        CFileMatcher::ClearSearchCache();
    }
    void rescanFiles()
    {
        CFileMatcher::ClearSearchCache();
        CFileMatcher::InitFiles();
    }
};

using MapCycle = MapCycleFixture;

TEST_F(MapCycle, AFolderGivesItsImagesAndAMapWithAScriptOfItsNameRunsThatScript)
{
    std::filesystem::create_directories("Maps/Round");
    std::filesystem::create_directories("Scripts");
    dir.write("Maps/Round/Plain.png", "x");
    dir.write("Maps/Round/Scripted.png", "x");
    dir.write("Maps/Round/notes.txt", "not a map");
    dir.write("Scripts/Scripted.as", "void LoadMap() {}");
    rescanFiles();

    ASSERT_TRUE(cycle.LoadMapCycle("Maps/Round"));
    EXPECT_EQ(cycle.mapCycleFile, "Maps/Round");
    std::vector<std::string> entries = cycle.mapCycle;
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].find("Maps/Round/Plain.png"), std::string::npos) << entries[0];
    EXPECT_EQ(entries[0].find('('), std::string::npos) << entries[0];
    // "script (map)": the script that loads the map, then the map.
    const std::string& scripted = entries[1];
    EXPECT_NE(scripted.find("Scripted.as ("), std::string::npos) << scripted;
    EXPECT_NE(scripted.find("Maps/Round/Scripted.png)"), std::string::npos) << scripted;
    for (const std::string& entry : cycle.mapCycle)
        EXPECT_EQ(console.count("Adding map to cycle '" + entry + "'"), 1u) << entry;
}

TEST_F(MapCycle, ManualPicksStayOnTheCurrentEntryWrappedIntoTheList)
{
    cycle.cycleSettings = manual;
    cycle.mapCycle = {"A", "B", "C"};
    cycle.mapCycleIndex = 1;
    EXPECT_EQ(cycle.pickFromCycle(), "B");
    EXPECT_EQ(cycle.pickFromCycle(), "B");
    cycle.mapCycleIndex = 5;
    EXPECT_EQ(cycle.pickFromCycle(), "C");
    EXPECT_EQ(cycle.mapCycleIndex, 2);
    cycle.mapCycleIndex = -1;
    EXPECT_EQ(cycle.pickFromCycle(), "C");
    EXPECT_EQ(cycle.mapCycleIndex, 2);
    cycle.mapCycle.clear();
    EXPECT_EQ(cycle.pickFromCycle(), "");
}

TEST_F(MapCycle, InOrderPicksKeepTheFirstEntryOnceThenAdvanceAndWrap)
{
    cycle.mapCycle = {"A", "B", "C"};
    std::vector<std::string> picks;
    for (int i = 0; i < 5; ++i)
        picks.push_back(cycle.pickFromCycle());
    EXPECT_EQ(picks, (std::vector<std::string>{"A", "B", "C", "A", "B"}));
    EXPECT_FALSE(cycle.keepCycleIndex);
}

TEST_F(MapCycle, ShuffledPicksNeverRepeatTheLastHalfOfTheCycle)
{
    cycle.cycleSettings = shuffled;
    cycle.mapCycle = {"A", "B", "C", "D"};
    std::vector<s32> picks;
    for (int i = 0; i < 60; ++i) {
        const std::string entry = cycle.pickFromCycle();
        ASSERT_GE(cycle.mapCycleIndex, 0);
        ASSERT_LT(cycle.mapCycleIndex, 4);
        EXPECT_EQ(entry, cycle.mapCycle[size_t(cycle.mapCycleIndex)]);
        picks.push_back(cycle.mapCycleIndex);
    }
    // Four entries: a pick is never one of the two before it.
    for (size_t i = 2; i < picks.size(); ++i) {
        EXPECT_NE(picks[i], picks[i - 1]) << i;
        EXPECT_NE(picks[i], picks[i - 2]) << i;
    }
    // Two entries: the picks alternate.
    cycle.mapCycle = {"A", "B"};
    s32 last = -1;
    for (int i = 0; i < 20; ++i) {
        cycle.pickFromCycle();
        if (i > 0)
            EXPECT_NE(cycle.mapCycleIndex, last) << i;
        last = cycle.mapCycleIndex;
    }
}

TEST_F(MapCycle, ReadingTheSameFileAgainKeepsTheIndexAndAnotherFileStartsOver)
{
    dir.write("first.cfg", "mapcycle = A.png; B.png; C.png\nEndConfigFile\n");
    dir.write("second.cfg", "mapcycle = D.png; E.png\nEndConfigFile\n");
    rescanFiles();
    ASSERT_TRUE(cycle.LoadMapCycle("first.cfg"));
    EXPECT_EQ(cycle.pickFromCycle(), "A.png");
    EXPECT_EQ(cycle.pickFromCycle(), "B.png");
    cycle.RereadMapCycle();
    EXPECT_EQ(cycle.mapCycle.size(), 3u);
    EXPECT_EQ(cycle.mapCycleIndex, 1);
    EXPECT_EQ(cycle.pickFromCycle(), "C.png");
    ASSERT_TRUE(cycle.LoadMapCycle("second.cfg"));
    EXPECT_EQ(cycle.mapCycleIndex, 0);
    EXPECT_TRUE(cycle.keepCycleIndex);
    EXPECT_EQ(cycle.pickFromCycle(), "D.png");
    // Auto-cycling off: the file is not read again.
    dir.write("second.cfg", "mapcycle = F.png\nEndConfigFile\n");
    cycle.cycleSettings = manual;
    cycle.RereadMapCycle();
    EXPECT_EQ(cycle.mapCycle, (std::vector<std::string>{"D.png", "E.png"}));
    cycle.cycleSettings = inOrder;
    cycle.RereadMapCycle();
    EXPECT_EQ(cycle.mapCycle, (std::vector<std::string>{"F.png"}));
}

// A cycle for the game only: the first change keeps the player's cycle as it
// was (later ones keep nothing more), and the game's end gives it back.
TEST_F(MapCycle, AGamesCycleGivesThePlayersOwnBackAtItsEnd)
{
    dir.write("own.cfg", "mapcycle = A.png; B.png\nEndConfigFile\n");
    dir.write("game.cfg", "mapcycle = G.png\nEndConfigFile\n");
    dir.write("later.cfg", "mapcycle = L.png; M.png; N.png\nEndConfigFile\n");
    rescanFiles();
    ASSERT_TRUE(cycle.LoadMapCycle("own.cfg"));
    EXPECT_EQ(cycle.pickFromCycle(), "A.png");
    EXPECT_EQ(cycle.pickFromCycle(), "B.png");
    cycle.keepOwnMapCycle();
    ASSERT_TRUE(cycle.LoadMapCycle("game.cfg"));
    cycle.keepOwnMapCycle();
    ASSERT_TRUE(cycle.LoadMapCycle("later.cfg"));
    EXPECT_EQ(cycle.mapCycleFile, "later.cfg");
    cycle.restoreOwnMapCycle();
    EXPECT_EQ(cycle.mapCycleFile, "own.cfg");
    EXPECT_EQ(cycle.mapCycle, (std::vector<std::string>{"A.png", "B.png"}));
    EXPECT_EQ(cycle.mapCycleIndex, 1);
    EXPECT_EQ(cycle.pickFromCycle(), "A.png");
    // Nothing kept: nothing given back.
    ASSERT_TRUE(cycle.LoadMapCycle("game.cfg"));
    cycle.restoreOwnMapCycle();
    EXPECT_EQ(cycle.mapCycleFile, "game.cfg");
}

TEST_F(MapCycle, FailingMapsGiveWayOnceEachThenTheCycleStops)
{
    cycle.mapCycle = {"A", "B", "C"};
    cycle.mapCycleIndex = 1;
    cycle.keepCycleIndex = true;
    std::vector<std::string> tried;
    auto failing = [&](const std::string& name) -> CMap* {
        tried.push_back(name);
        return nullptr;
    };
    EXPECT_EQ(cycle.LoadFromCycle(failing), nullptr);
    EXPECT_EQ(tried, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(console.count("Map cycle stopped: none of its 3 maps could be loaded"), 1u);

    // The first map that loads ends the round.
    CMap* const loadedMap = reinterpret_cast<CMap*>(&tried);
    tried.clear();
    auto secondLoads = [&](const std::string& name) -> CMap* {
        tried.push_back(name);
        return name == "C" ? loadedMap : nullptr;
    };
    EXPECT_EQ(cycle.LoadFromCycle(secondLoads), loadedMap);
    EXPECT_EQ(tried, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(cycle.mapCycleIndex, 2);

    // Auto-cycling off: the current entry only.
    cycle.cycleSettings = manual;
    tried.clear();
    EXPECT_EQ(cycle.LoadFromCycle(failing), nullptr);
    EXPECT_EQ(tried, (std::vector<std::string>{"C"}));
    EXPECT_EQ(console.count("Map cycle stopped: none of its 3 maps could be loaded"), 2u);

    // An empty cycle loads nothing and says nothing.
    cycle.mapCycle.clear();
    tried.clear();
    EXPECT_EQ(cycle.LoadFromCycle(failing), nullptr);
    EXPECT_TRUE(tried.empty());
    EXPECT_EQ(console.count("Map cycle stopped: none of its 0 maps could be loaded"), 0u);
}

} // namespace
