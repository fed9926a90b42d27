// The world task: its start and stop, map restart, the map cycle with a
// missing map, the saved world (map, respawn state, blobs) and its refusals,
// file names that must stay inside the data folder, the deferred rules
// switch, and the coin scatter. The save format and the map cycle on their
// own: tests/rules/WorldSaveTest.cpp and MapCycleTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/Entity.h"
#include "app/Random.h"
#include "effects/Particles.h"
#include "game/WorldScriptApi.h"
#include "game/WorldTask.h"
#include "rules/WorldSave.h"
#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/Shape.h"
#include "components/ComponentRegistry.h"
#include "data/BitStream.h"
#include "data/ConsoleCapture.h"
#include "data/FileMatcher.h"
#include "data/TempDir.h"
#include "map/Map.h"
#include "net/DeltaMode.h"
#include "net/session/Net.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "support/TestPaths.h"
#include "app/ProcessRole.h"

namespace world_task_test {

namespace {

bool saw(const ConsoleCapture& console, const std::string& part)
{
    for (const auto& line : console.lines)
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// An entity that notes what the world still had when it was destroyed.
struct WitnessEntity : CEntity
{
    explicit WitnessEntity(CWorldTask& w, bool* rulesGone, bool* mapGone) : world(w), rulesGone(rulesGone), mapGone(mapGone) {}
    ~WitnessEntity() override
    {
        *rulesGone = world.rules == nullptr;
        *mapGone = world.map == nullptr;
    }
    CWorldTask& world;
    bool* rulesGone;
    bool* mapGone;
};

TEST(WorldTaskLife, StartMakesRulesAndRespawnAndStopTearsDownBeforeTheEntities)
{
    ConsoleCapture console;
    bool rulesGone = false, mapGone = false;
    {
        CWorldTask world;
        EXPECT_TRUE(worldAlive);
        EXPECT_EQ(getWorldTask(), &world);
        EXPECT_EQ(world.rules, nullptr);
        EXPECT_EQ(world.respawn, nullptr);
        EXPECT_NE(world.players, nullptr);
        EXPECT_TRUE(world.keepCycleIndex);
        ASSERT_TRUE(world.Start());
        EXPECT_NE(world.rules, nullptr);
        EXPECT_NE(world.respawn, nullptr);
        EXPECT_FALSE(isWorldStopping());
        world.map = new CMap();
        world.map->CreateTileMap(10, 10, 8, "");
        new WitnessEntity(world, &rulesGone, &mapGone);
        ASSERT_EQ(world.entities.size(), 1u);
        world.Stop();
        EXPECT_TRUE(world.stopping);
        EXPECT_TRUE(isWorldStopping());
        EXPECT_TRUE(world.entities.empty());
        EXPECT_EQ(world.rules, nullptr);
        EXPECT_EQ(world.map, nullptr);
        EXPECT_EQ(world.respawn, nullptr);
    }
    // The rules and the map went before the entities.
    EXPECT_TRUE(rulesGone);
    EXPECT_TRUE(mapGone);
    EXPECT_EQ(getWorldTask(), nullptr);
    EXPECT_FALSE(isWorldStopping());
    worldAlive = false;
}

// Runs `ticks` ticks in each of the seconds from `first` on; the number of
// times the check asked for the warning.
int fastSeconds(CWorldTask& world, std::time_t first, int seconds, int ticks, bool clientHost)
{
    int warnings = 0;
    for (int s = 0; s < seconds; ++s)
        for (int t = 0; t < ticks; ++t)
            warnings += world.CheckTickRate(first + s, clientHost) ? 1 : 0;
    return warnings;
}

TEST(WorldTaskLife, TheTickRateCheckWarnsAClientAfterTenFastSecondsInARow)
{
    ConsoleCapture console;
    struct Case
    {
        const char* name;
        int ticksPerSecond;
        int seconds;
        bool clientHost;
        int warnings;
    };
    // The first second counted only closes the one before it: ten fast
    // seconds are in the ring once the eleventh second begins.
    const Case cases[] = {
        {"thirty a second never warns", 30, 40, true, 0},
        {"thirty-one a second warns once ten seconds are in", 31, 12, true, 1},
        {"and again after ten more", 31, 22, true, 2},
        {"ten fast seconds are not yet enough", 31, 10, true, 0},
        {"a server is never warned about", 60, 30, false, 0},
    };
    for (const Case& c : cases) {
        CWorldTask world;
        world.tickRateSecond = 1000;
        EXPECT_EQ(fastSeconds(world, 1001, c.seconds, c.ticksPerSecond, c.clientHost), c.warnings) << c.name;
    }
    // One slow second among fast ones holds the warning back ten seconds.
    CWorldTask world;
    world.tickRateSecond = 1000;
    EXPECT_EQ(fastSeconds(world, 1001, 6, 31, true), 0);
    EXPECT_EQ(fastSeconds(world, 1007, 1, 20, true), 0);
    EXPECT_EQ(fastSeconds(world, 1008, 10, 31, true), 0);
    EXPECT_EQ(fastSeconds(world, 1018, 2, 31, true), 1);
    worldAlive = false;
}

// A world on a server, with a small map, in a scratch data folder of its own.
struct WorldFixture : ::testing::Test
{
    ConsoleCapture console;
    CNet net;
    ScratchDir dir;
    std::string previousDir;
    std::unique_ptr<CWorldTask> world;
    std::string box = orvtest::dataFile("blobs/box.cfg");
    std::string crate = orvtest::dataFile("blobs/crate.cfg");

    void SetUp() override
    {
        previousDir = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path);
        net.CreateServer();
        // The shape factory the box config names (registered once per process).
        getComponentRegistry().addComponentFactory(ComponentRegistry::Shape, "box2d_shape", &CreateBox2DShape);
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = smallMap(20, 10, 1);
        world->mapLoaded = true;
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        world->Stop();
        world.reset();
        worldAlive = false;
        queuedOnceMessages().clear();
        g_deltaMode = false;
        std::filesystem::current_path(previousDir);
    }
    static CMap* smallMap(s32 w, s32 h, u16 marker)
    {
        auto* m = new CMap();
        m->CreateTileMap(w, h, 8, "");
        for (s32 x = 0; x < w; ++x)
            m->SetTile(u32(x + (h - 1) * w), tile_ground);
        m->SetTile(u32(marker), tile_castle);
        return m;
    }
    // Saves the world's current map as a saved world under the name.
    void saveMapAs(const std::string& name, CMap* m)
    {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        ASSERT_TRUE(world->SaveMap(name, m));
    }
    void rescanFiles()
    {
        CFileMatcher::ClearSearchCache();
        CFileMatcher::InitFiles();
    }
};

using WorldMaps = WorldFixture;

TEST_F(WorldMaps, RestartKillsActorsAndUnbindsPlayersButKeepsMapCycleAndRules)
{
    CPlayer* player = world->players->AddPlayer(nullptr, new CPlayer());
    CBlob* blob = server_CreateBlob(crate, true);
    ASSERT_NE(blob, nullptr);
    player->blob = blob;
    blob->AddReference(reinterpret_cast<CEntity**>(&player->blob));
    CRespawnQueueActor* entry = world->respawn->QueuePlayer("generic", "x.cfg", 0, 1000, player);
    ASSERT_NE(entry, nullptr);
    world->mapCycle = {"Maps/A.orv", "Maps/B.orv"};
    world->mapCycleIndex = 1;
    world->mapInParenthesis = "Maps/a.png";
    CMap* before = world->map;
    CRules* rules = world->rules;

    world->RestartMap();

    EXPECT_EQ(player->blob, nullptr);
    EXPECT_TRUE(blob->dead);
    ASSERT_EQ(world->respawn->getQueue().size(), 1u);
    EXPECT_EQ(world->respawn->getQueue()[0]->player, nullptr);
    EXPECT_EQ(world->map, before);
    EXPECT_EQ(world->rules, rules);
    EXPECT_EQ(world->mapCycle.size(), 2u);
    EXPECT_EQ(world->mapCycleIndex, 1);
    EXPECT_EQ(world->mapInParenthesis, "Maps/a.png");
    EXPECT_EQ(console.count("*Restarting Map*"), 1u);
}

// Each restart re-seeds the particles' chance draws with 18509: the draws
// after one restart are those after the next, whatever ran between.
TEST_F(WorldMaps, ARestartReseedsTheParticleGeneratorSoTheDrawsAfterItRepeat)
{
    Random expected(18509);
    std::vector<u32> want;
    for (int i = 0; i < 6; ++i)
        want.push_back(expected.Next());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5 + round * 7; ++i)
            (void)customEffectGenerator().Next();
        world->RestartMap();
        std::vector<u32> got;
        for (int i = 0; i < 6; ++i)
            got.push_back(customEffectGenerator().Next());
        EXPECT_EQ(got, want) << round;
    }
}

TEST_F(WorldMaps, TheStopEmptiesEveryListOfBlobsAndKeepsThePlayers)
{
    CPlayer* player = world->players->AddPlayer(nullptr, new CPlayer());
    std::vector<CBlob*> made;
    for (int i = 0; i < 50; ++i) {
        CBlob* blob = server_CreateBlob(i % 2 ? box : crate, true);
        ASSERT_NE(blob, nullptr);
        made.push_back(blob);
    }
    for (int i = 0; i < 3; ++i)
        world->Update();
    ASSERT_EQ(CBlob::blobList.size(), made.size());
    ASSERT_FALSE(liveShapes().empty());
    const u16 playerId = player->getNetworkID();

    world->Stop();

    EXPECT_TRUE(CBlob::blobList.empty());
    EXPECT_TRUE(CActor::actorList.empty());
    EXPECT_TRUE(liveShapes().empty());
    EXPECT_TRUE(world->entities.empty());
    EXPECT_EQ(busyEntityCount(), 0u);
    // The player outlives the world's blobs, in the list of net objects too.
    for (const CNetObject* object : CNetObject::all())
        EXPECT_EQ(dynamic_cast<const CBlob*>(object), nullptr);
    EXPECT_EQ(CNetObject::getByNetworkID(playerId), player);
    EXPECT_NE(std::find(CNetObject::all().begin(), CNetObject::all().end(), player), CNetObject::all().end());
    world->Start();
}

TEST_F(WorldMaps, ARestartMarksEveryPeersSnapshotsAndDropsWhatWasQueuedForThem)
{
    CNetPump a(nullptr, false), b(nullptr, false);
    serverPumps() = {&a, &b};
    a.sendCounter = 40;
    b.sendCounter = 7;
    CBitStream params;
    params.write_u16(1);
    a.AddOnce(params, 65);
    b.AddOnce(params, 65);
    world->RestartMap();
    EXPECT_EQ(a.mapChangeMark, 40u);
    EXPECT_EQ(b.mapChangeMark, 7u);
    EXPECT_EQ(a.queuedOnceCount(), 0u);
    EXPECT_EQ(b.queuedOnceCount(), 0u);
    serverPumps().clear();
}

// A drop of no coins, or of a negative amount, is no drop: the server
// scatters none, and it tells the clients of none (its message's amount is
// a u16, where -5 would read 65531 coins to every client).
TEST_F(WorldMaps, ADropOfNoCoinsOrANegativeAmountIsSentToNoClient)
{
    CNetPump a(nullptr, false);
    serverPumps() = {&a};
    for (s32 amount : {0, -5, -65536, -0x7fffffff}) {
        SCOPED_TRACE(amount);
        world->server_DropCoins(Vec2f(40, 20), amount, 7);
        EXPECT_EQ(a.queuedOnceCount(), 0u);
    }
    // A drop of coins is told.
    world->server_DropCoins(Vec2f(40, 20), 30, 7);
    EXPECT_EQ(a.queuedOnceCount(), 1u);
    serverPumps().clear();
}

TEST_F(WorldMaps, APeerWhoseQueuedNetVariableARestartDroppedIsSentTheWholeSetAgain)
{
    CNetPump a(nullptr, false), b(nullptr, false);
    serverPumps() = {&a, &b};
    a.netVariablesSent = b.netVariablesSent = true;
    CBitStream variable;
    variable.write_u16(13);
    variable.write_u16(7);
    variable.write_string("Robert");
    a.AddOnce(variable, 56);
    CBitStream params;
    params.write_u16(1);
    b.AddOnce(params, 65);
    world->RestartMap();
    EXPECT_EQ(a.queuedOnceCount(), 0u);
    EXPECT_EQ(b.queuedOnceCount(), 0u);
    EXPECT_FALSE(a.netVariablesSent);
    EXPECT_TRUE(b.netVariablesSent);
    serverPumps().clear();
}

TEST_F(WorldMaps, AnEmptyMapOfTheNameWhenNothingIsToBeRead)
{
    CMap* m = world->LoadMap("Maps/Remote.orv", false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mapName, "Maps/Remote.orv");
    EXPECT_EQ(m->tilemapwidth, 0u);
    EXPECT_FALSE(saw(console, "Could not load"));
}

TEST_F(WorldMaps, TheCycleWalksInOrderAndAMissingMapGivesWayToTheNext)
{
    CMap* a = smallMap(12, 6, 3);
    CMap* b = smallMap(16, 8, 5);
    saveMapAs("Maps/A.orv", a);
    saveMapAs("Maps/B.orv", b);
    delete a;
    delete b;
    dir.write("cycle.cfg", "mapcycle = Maps/A.orv; Maps/Missing.orv; Maps/B.orv\nEndConfigFile\n");
    rescanFiles();
    ASSERT_TRUE(world->LoadMapCycle("cycle.cfg"));
    ASSERT_EQ(world->mapCycle.size(), 3u);
    EXPECT_EQ(console.count("Adding map to cycle 'Maps/Missing.orv'"), 1u);

    std::vector<u32> widths;
    for (int i = 0; i < 3; ++i) {
        CMap* m = world->LoadMap("", true);
        ASSERT_NE(m, nullptr) << i;
        widths.push_back(m->tilemapwidth);
    }
    // Entry 0 first (a new cycle keeps its index once), the missing one is
    // reported and skipped, then round again.
    EXPECT_EQ(widths, (std::vector<u32>{12, 16, 12}));
    EXPECT_TRUE(saw(console, "Could not load map file Maps/Missing.orv"));
    EXPECT_EQ(world->mapCycleIndex, 0);
}

TEST_F(WorldMaps, ACycleOfMissingMapsStopsWithOneLine)
{
    dir.write("cycle.cfg", "mapcycle = Maps/Gone.orv; Maps/AlsoGone.orv\nEndConfigFile\n");
    rescanFiles();
    ASSERT_TRUE(world->LoadMapCycle("cycle.cfg"));
    EXPECT_EQ(world->LoadMap("", true), nullptr);
    EXPECT_TRUE(saw(console, "Map cycle stopped: none of its 2 maps could be loaded"));
    EXPECT_TRUE(saw(console, "Could not load map file Maps/Gone.orv"));
    EXPECT_TRUE(saw(console, "Could not load map file Maps/AlsoGone.orv"));
    // A failed load keeps the running map, and says so.
    EXPECT_NE(world->map, nullptr);
    EXPECT_TRUE(saw(console, "the running map stays"));
    world->Update();
}

TEST_F(WorldMaps, AnEmptyCycleWarnsAndACycleFileThatCannotBeReadFails)
{
    EXPECT_EQ(world->LoadMap("", true), nullptr);
    EXPECT_EQ(console.count("No maps loaded in map cycle"), 1u);
    EXPECT_FALSE(world->LoadMapCycle("nothing.cfg"));
    EXPECT_TRUE(saw(console, "Failed to load map cycle file nothing.cfg"));
    EXPECT_TRUE(world->mapCycle.empty());
    EXPECT_FALSE(world->LoadMapCycle("ab"));
}

TEST_F(WorldMaps, NamesOutsideTheDataFolderAreRefused)
{
    for (const char* name : {"/etc/passwd.orv", "../../etc/passwd.orv", "Maps/../../x.orv", "/tmp/x.as (Maps/a.png)",
                             "Scripts/x.as (/etc/passwd)"}) {
        world->map = world->map ? world->map : smallMap(4, 4, 1);
        EXPECT_EQ(world->LoadMap(name, true), nullptr) << name;
        EXPECT_TRUE(saw(console, std::string("Could not load map file ") + name)) << name;
    }
    CMap* m = smallMap(4, 4, 1);
    EXPECT_FALSE(world->SaveMap("/tmp/orv-world-outside.orv", m));
    EXPECT_FALSE(world->SaveMap("../outside.orv", m));
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "outside.orv"));
    delete m;
    EXPECT_FALSE(world->LoadMapCycle("../../cycle.cfg"));
    CRules* rules = world->rules;
    world->LoadRules("/etc/passwd");
    EXPECT_EQ(world->rules, rules);
    EXPECT_TRUE(saw(console, "Could not find rules file : /etc/passwd"));
}

TEST_F(WorldMaps, RulesAskedForInsideTheirOwnHookSwitchAtTheEndOfTheTick)
{
    CRules* running = world->rules;
    running->hookDepth = 1; // a hook of these rules is running
    world->LoadRules("");
    EXPECT_EQ(world->rules, running);
    running->hookDepth = 0;
    world->Update();
    EXPECT_NE(world->rules, nullptr);
    EXPECT_EQ(console.count("Late rules reload from script"), 1u);
    // Asked twice before a tick: one switch, to the later file.
    world->LateLoadRules("Rules/First.cfg");
    world->LateLoadRules("Rules/Second.cfg");
    world->Update();
    EXPECT_EQ(console.count("Late rules reload from script"), 2u);
    EXPECT_EQ(console.count("Could not find rules file : Rules/Second.cfg"), 1u);
    EXPECT_EQ(console.count("Could not find rules file : Rules/First.cfg"), 0u);
    // An empty late name asks for nothing.
    world->LateLoadRules("");
    world->Update();
    EXPECT_EQ(console.count("Late rules reload from script"), 2u);
}

using WorldSave = WorldFixture;

TEST_F(WorldSave, ARoundTripKeepsTilesRespawnPointsAndSavedBlobs)
{
    world->respawn->AddRespawnPoint("tent", 1, 0, "", "", Vec2f(40, 56));
    CBlob* kept = server_CreateBlob(box, true);
    ASSERT_NE(kept, nullptr);
    kept->setPosition(Vec2f(64, 40));
    kept->teamNum = 1;
    // Not saved: no shape; controlled by a player.
    ASSERT_NE(server_CreateBlob(crate, true), nullptr);
    CBlob* driven = server_CreateBlob(box, true);
    CPlayer* player = world->players->AddPlayer(nullptr, new CPlayer());
    driven->controllerPlayer = player;
    ASSERT_NE(kept->shape, nullptr);
    EXPECT_TRUE(worldSaveKeeps(kept));
    EXPECT_FALSE(worldSaveKeeps(driven));
    std::filesystem::create_directories("Saves");
    ASSERT_TRUE(world->SaveMap("Saves/trip.orv"));
    EXPECT_EQ(console.count("World saved to Saves/trip.orv"), 1u);
    driven->controllerPlayer = nullptr;

    CMap* loaded = world->LoadMap("Saves/trip.orv", true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->tilemapwidth, 20u);
    EXPECT_EQ(loaded->tiles[1].type, tile_castle);
    EXPECT_EQ(loaded->tiles[9 * 20 + 3].type, tile_ground);
    ASSERT_EQ(world->respawn->getPoints().size(), 1u);
    EXPECT_EQ(world->respawn->getPoints()[0]->name, "tent");
    std::vector<CBlob*> boxes;
    for (CBlob* blob : CBlob::blobList)
        if (blob->blobName == "box" && !blob->dead)
            boxes.push_back(blob);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0]->getPosition().X, 64.0f);
    EXPECT_FLOAT_EQ(boxes[0]->getPosition().Y, 40.0f);
    EXPECT_EQ(boxes[0]->teamNum, 1);
    EXPECT_NE(boxes[0], kept);
    // The session is as it was.
    EXPECT_TRUE(processRole().hostsServer);
    EXPECT_FALSE(processRole().isClient);
}

// The blobs of the replaced map go first: the old map stays until the next
// entity pass has destroyed them (they still stand on it meanwhile), then it
// goes too. The generic loader's replaced map waits the same way.
TEST_F(WorldSave, AReplacedMapGoesAfterTheBlobsOnIt)
{
    CBlob* old = server_CreateBlob(box, true);
    ASSERT_NE(old, nullptr);
    CMap* oldMap = world->map;
    world->Update(); // the blob joins the map
    ASSERT_EQ(old->map, oldMap);
    std::filesystem::create_directories("Saves");
    ASSERT_TRUE(world->SaveMap("Saves/order.orv"));
    CEntityHandle watch;
    watch.assign(old);

    ASSERT_NE(world->LoadMap("Saves/order.orv", true), nullptr);
    ASSERT_NE(world->map, oldMap);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(old->dead);
    EXPECT_EQ(old->map, oldMap);
    EXPECT_TRUE(oldMap->hasBlob(old));
    EXPECT_EQ(world->retiredMapCount(), 1u);

    world->Update();
    EXPECT_FALSE(watch);
    EXPECT_EQ(world->retiredMapCount(), 0u);
}

TEST_F(WorldSave, TheVersionFloorIs740)
{
    for (u32 version : {739u, 740u}) {
        CMap* m = smallMap(6, 6, 2);
        CBitStream s;
        s.write_u32(version);
        s.write_string("");
        m->WriteToStream(s);
        delete m;
        s.write_u16(0);
        s.write_u32(0);
        s.Compress(1);
        const std::string name = "v" + std::to_string(version) + ".orv";
        ASSERT_TRUE(s.SaveToFile(name));
        rescanFiles();
        CMap* loaded = world->LoadMap(name, true);
        if (version == 739) {
            EXPECT_TRUE(saw(console, "Map is in old classic Orv format"));
        } else {
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->tilemapwidth, 6u);
        }
    }
}

TEST_F(WorldSave, AFileCutShortIsReportedAndNothingOfItStays)
{
    CBlob* saved = server_CreateBlob(box, true);
    ASSERT_NE(saved, nullptr);
    world->respawn->AddRespawnPoint("tent", 0, 0, "", "", Vec2f(8, 8));
    ASSERT_TRUE(world->SaveMap("whole.orv"));
    CBitStream whole;
    ASSERT_TRUE(whole.LoadFromFile("whole.orv"));
    ASSERT_TRUE(whole.Decompress());
    const u32 bytes = whole.getBytesUsed();
    // Cut inside the last blob record, and inside the respawn state.
    for (u32 keep : {bytes - 3, bytes / 2}) {
        CBitStream cut;
        whole.ResetBitIndex();
        for (u32 i = 0; i < keep; ++i)
            cut.write_u8(whole.read_u8());
        cut.Compress(1);
        ASSERT_TRUE(cut.SaveToFile("cut.orv"));
        size_t liveBoxes = 0;
        const bool delta = g_deltaMode = true;
        world->LoadMap("cut.orv", true);
        EXPECT_TRUE(saw(console, "Saved world cut.orv not loaded")) << keep;
        for (CBlob* blob : CBlob::blobList)
            liveBoxes += blob->blobName == "box" && !blob->dead;
        EXPECT_EQ(liveBoxes, 0u) << keep;
        EXPECT_EQ(g_deltaMode, delta);
        EXPECT_TRUE(processRole().hostsServer);
        EXPECT_FALSE(processRole().isClient);
        g_deltaMode = false;
    }
}

TEST(WorldCoins, TheScatterFollowsTheAmountLeft)
{
    std::vector<s32> worths;
    for (const DroppedCoin& c : scatterCoins(7, 12))
        worths.push_back(c.worth);
    EXPECT_EQ(worths, (std::vector<s32>{5, 1, 1}));
    EXPECT_TRUE(scatterCoins(0, 3).empty());
    EXPECT_TRUE(scatterCoins(-5, 3).empty());
    // 100: a single 100 coin on the fifth of 25, otherwise 50 and the rest.
    bool sawBig = false, sawSmall = false;
    for (u16 seed = 0; seed < 200 && !(sawBig && sawSmall); ++seed) {
        std::vector<s32> w;
        for (const DroppedCoin& c : scatterCoins(100, seed))
            w.push_back(c.worth);
        if (w.size() == 1) {
            EXPECT_EQ(w[0], 100);
            sawBig = true;
        } else {
            EXPECT_EQ(w, (std::vector<s32>{50, 10, 10, 10, 5, 5, 5, 1, 1, 1, 1, 1}));
            sawSmall = true;
        }
    }
    EXPECT_TRUE(sawBig);
    EXPECT_TRUE(sawSmall);
    const auto a = scatterCoins(57, 99);
    const auto b = scatterCoins(57, 99);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].velocity, b[i].velocity);
        EXPECT_GE(a[i].velocity.X, -2.5f);
        EXPECT_LE(a[i].velocity.X, 2.45f);
    }
}

// A drop makes at most what its message carries to the clients: a script's
// amount of 2^31 - 1 scatters the coins of 65535, as every client does.
TEST(WorldCoins, AnAmountPastWhatADropCarriesScattersThatMuch)
{
    const auto most = scatterCoins(kMaxDroppedCoinsAmount, 7);
    s32 worth = 0;
    for (const DroppedCoin& c : most)
        worth += c.worth;
    EXPECT_EQ(worth, kMaxDroppedCoinsAmount);
    EXPECT_LE(most.size(), size_t(kMaxDroppedCoinsAmount / 50 + 16));
    for (s32 amount : {kMaxDroppedCoinsAmount + 1, 10000000, 0x7fffffff}) {
        SCOPED_TRACE(amount);
        const auto coins = scatterCoins(amount, 7);
        ASSERT_EQ(coins.size(), most.size());
        for (size_t i = 0; i < coins.size(); ++i)
            EXPECT_EQ(coins[i].worth, most[i].worth);
    }
}

TEST(WorldScriptHelpers, FilePathsAndCalendar)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    for (const Case& c : {Case{"a/b/c.txt", "a/b"}, Case{"c.txt", "c.txt"}, Case{"a\\b", "a"}, Case{"a/b\\c", "a"},
                          Case{"/x", ""}, Case{"", ""}})
        EXPECT_EQ(scriptFilePath(c.name), c.path) << c.name;
    const ScriptCalendarDay epoch = scriptCalendarDay(0);
    EXPECT_EQ(epoch.year, 1970);
    EXPECT_EQ(epoch.month, 1);
    EXPECT_EQ(epoch.monthDate, 1);
    EXPECT_EQ(epoch.yearDate, 0);
    // 31 December 2020, a leap year.
    EXPECT_EQ(scriptCalendarDay(1609372800).yearDate, 365);
    const s32 now = 1700000000;
    EXPECT_EQ(scriptDaysSince(0, now), -1);
    EXPECT_EQ(scriptDaysSince(now - 86399, now), 0);
    EXPECT_EQ(scriptDaysSince(now - 86400, now), 1);
    EXPECT_EQ(scriptDaysSince(now + 86400, now), -1);
}

} // namespace

} // namespace world_task_test
