// The world save format on its own: the head of a save, which blobs a save
// keeps (through inventories), the net ids loaded blobs get back, and a read
// that fails leaving the world's map and respawn state as they were. (The
// world task's saves and loads by name are in tests/game/WorldTaskTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "components/Attachment.h"
#include "components/Box2DShape.h"
#include "components/ComponentRegistry.h"
#include "data/BitStream.h"
#include "data/ConsoleCapture.h"
#include "data/FileMatcher.h"
#include "data/TempDir.h"
#include "game/WorldTask.h"
#include "map/Map.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/WorldSave.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"
#include "../../fuzz/support/BlobFuzzWorld.h"

namespace {

bool saw(const ConsoleCapture& console, const std::string& part)
{
    for (const auto& line : console.lines)
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

// A world on a server, with a small map, in a scratch data folder of its own.
struct WorldSaveFixture : ::testing::Test
{
    ConsoleCapture console;
    CNet net;
    ScratchDir dir;
    std::string previousDir;
    std::unique_ptr<CWorldTask> world;
    std::string box = orvtest::dataFile("blobs/box.cfg");
    WorldSaveHost host;

    void SetUp() override
    {
        previousDir = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path);
        net.CreateServer();
        getComponentRegistry().addComponentFactory(ComponentRegistry::Shape, "box2d_shape", &CreateBox2DShape);
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(12, 8, 8, "");
        world->map->SetTile(3, tile_castle);
        world->mapLoaded = true;
        queuedOnceMessages().clear();
        host.gameVersion = 3850;
        host.sessionExists = true;
    }
    void TearDown() override
    {
        world->Stop();
        world.reset();
        worldAlive = false;
        queuedOnceMessages().clear();
        g_deltaMode = false;
        CFileMatcher::ClearSearchCache();
        std::filesystem::current_path(previousDir);
    }
    std::vector<CBlob*> liveBoxes()
    {
        std::vector<CBlob*> boxes;
        for (CBlob* blob : CBlob::blobList)
            if (blob->blobName == "box" && !blob->dead)
                boxes.push_back(blob);
        return boxes;
    }
};

using WorldSaveFormat = WorldSaveFixture;

TEST_F(WorldSaveFormat, TheHeadIsTheHostsGameVersionAndTheRulesFile)
{
    host.gameVersion = 4321;
    ASSERT_TRUE(writeWorldSave(*world, world->map, "head.orv", host));
    CBitStream saved;
    ASSERT_TRUE(saved.LoadFromFile("head.orv"));
    ASSERT_TRUE(saved.Decompress());
    saved.ResetBitIndex();
    u32 version = 0;
    std::string rulesFile;
    ASSERT_TRUE(saved.saferead_u32(version));
    ASSERT_TRUE(saved.saferead_string(rulesFile));
    EXPECT_EQ(version, 4321u);
    EXPECT_EQ(rulesFile, world->rules->file_path);

    // No map: nothing is written.
    EXPECT_FALSE(writeWorldSave(*world, nullptr, "none.orv", host));
    EXPECT_TRUE(saw(console, "Map not initialized. Could not save map file none.orv"));
    EXPECT_FALSE(std::filesystem::exists("none.orv"));
}

TEST_F(WorldSaveFormat, ABlobInAnInventoryIsKeptOnlyWhenItsHoldersAre)
{
    CBlob* holder = server_CreateBlob(box, true);
    CBlob* held = server_CreateBlob(box, true);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(worldSaveKeeps(held));
    held->inventoryBlob = holder;
    EXPECT_TRUE(worldSaveKeeps(held));
    // A holder driven by a player keeps its inventory out of the save.
    CPlayer* player = world->players->AddPlayer(nullptr, new CPlayer());
    holder->controllerPlayer = player;
    EXPECT_FALSE(worldSaveKeeps(held));
    EXPECT_FALSE(worldSaveKeeps(holder));
    holder->controllerPlayer = nullptr;
    // A loop of inventories saves none of it.
    holder->inventoryBlob = held;
    EXPECT_FALSE(worldSaveKeeps(held));
    EXPECT_FALSE(worldSaveKeeps(holder));
    holder->inventoryBlob = nullptr;
    held->inventoryBlob = nullptr;
    EXPECT_TRUE(worldSaveKeeps(held));
}

TEST_F(WorldSaveFormat, ALoadedBlobTakesItsSavedNetIdOnlyWhenNoLiveObjectHoldsIt)
{
    CBlob* kept = server_CreateBlob(box, true);
    ASSERT_NE(kept, nullptr);
    const u16 savedId = kept->getNetworkID();
    ASSERT_NE(savedId, 0);
    ASSERT_TRUE(writeWorldSave(*world, world->map, "ids.orv", host));

    // The saved id is free once the blob moves to another one.
    const u16 otherId = CNetObject::kMaxNetId;
    ASSERT_EQ(CNetObject::getByNetworkID(otherId), nullptr);
    kept->SetNetworkID(otherId);
    ASSERT_TRUE(readWorldSave(*world, "ids.orv", host));
    std::vector<CBlob*> boxes = liveBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    CBlob* first = boxes[0] == kept ? boxes[1] : boxes[0];
    EXPECT_EQ(first->getNetworkID(), savedId);
    EXPECT_EQ(CNetObject::getByNetworkID(savedId), first);

    // Loaded again: the first loaded blob still holds the id.
    ASSERT_TRUE(readWorldSave(*world, "ids.orv", host));
    boxes = liveBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (CBlob* blob : boxes)
        if (blob != kept && blob != first)
            EXPECT_NE(blob->getNetworkID(), savedId);
    EXPECT_EQ(CNetObject::getByNetworkID(savedId), first);
    EXPECT_EQ(kept->getNetworkID(), otherId);
}

TEST_F(WorldSaveFormat, AReadThatFailsLeavesTheWorldAsItWasAndAWholeOneReplacesMapAndRespawn)
{
    world->respawn->AddRespawnPoint("tent", 0, 0, "", "", Vec2f(8, 8));
    ASSERT_NE(server_CreateBlob(box, true), nullptr);
    ASSERT_TRUE(writeWorldSave(*world, world->map, "whole.orv", host));
    CBitStream whole;
    ASSERT_TRUE(whole.LoadFromFile("whole.orv"));
    ASSERT_TRUE(whole.Decompress());
    CBitStream cut;
    whole.ResetBitIndex();
    for (u32 i = 0; i + 3 < whole.getBytesUsed(); ++i)
        cut.write_u8(whole.read_u8());
    cut.Compress(1);
    ASSERT_TRUE(cut.SaveToFile("cut.orv"));

    CMap* map = world->map;
    CRespawn* respawn = world->respawn;
    EXPECT_FALSE(readWorldSave(*world, "cut.orv", host));
    EXPECT_TRUE(saw(console, "Saved world cut.orv not loaded: the table of links is cut short"));
    EXPECT_EQ(world->map, map);
    EXPECT_EQ(world->respawn, respawn);
    EXPECT_TRUE(world->mapLoaded);
    EXPECT_EQ(liveBoxes().size(), 1u);
    EXPECT_TRUE(processRole().hostsServer);
    EXPECT_FALSE(processRole().isClient);

    EXPECT_FALSE(readWorldSave(*world, "missing.orv", host));
    EXPECT_TRUE(saw(console, "Could not load map file missing.orv"));
    EXPECT_EQ(world->map, map);

    ASSERT_TRUE(readWorldSave(*world, "whole.orv", host));
    EXPECT_NE(world->map, map);
    EXPECT_NE(world->respawn, respawn);
    EXPECT_EQ(world->map->tilemapwidth, 12u);
    EXPECT_EQ(world->map->tiles[3].type, tile_castle);
    EXPECT_EQ(world->map->mapName, "whole.orv");
    ASSERT_EQ(world->respawn->getPoints().size(), 1u);
    EXPECT_EQ(world->respawn->getPoints()[0]->name, "tent");
    EXPECT_TRUE(saw(console, "Map loaded: whole.orv (12x8 tiles)"));
}

// Records of the linked kind are read each on its own: one too short to
// name a blob (here of no length at all, its header the bytes after it)
// makes no blob, is counted as lost, and the load goes on.
TEST_F(WorldSaveFormat, ARecordTooShortForABlobMakesNone)
{
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    world->map->WriteToStream(s);
    s.write_u16(0);           // no respawn points
    s.write_u32(0xFFFFFFFFu); // length-prefixed records follow
    s.write_u32(3);
    for (int i = 0; i < 3; ++i)
        s.write_u32(0);
    for (int i = 0; i < 3; ++i) {
        s.write_u32(0xFFFFFFFFu); // in no inventory
        s.write_u8(0);            // no sockets
    }
    s.Compress(1);
    ASSERT_TRUE(s.SaveToFile("short.orv"));
    const size_t blobsBefore = CBlob::blobList.size();
    ASSERT_TRUE(readWorldSave(*world, "short.orv", host));
    EXPECT_EQ(CBlob::blobList.size(), blobsBefore);
    size_t tooShort = 0;
    for (const auto& line : console.lines)
        if (line.text.find("not restored: its record is too short") != std::string::npos)
            ++tooShort;
    EXPECT_EQ(tooShort, 3u);
    EXPECT_TRUE(saw(console, "Saved world short.orv: 3 saved blob(s) lost"));
}

// A save that holds three blobs carrying one another in a ring (as a world
// made before rings were refused could have): the load makes the links in
// order and refuses the one that would close the ring, with a line, so
// nothing loaded floats held by what it holds.
TEST_F(WorldSaveFormat, ARingOfCarriedBlobsInASaveLoadsAsAChain)
{
    orvtest::writeFile("linked.cfg", fuzzSavedCrateConfig("linked"));
    std::vector<CBlob*> ring;
    for (int i = 0; i < 3; ++i) {
        ring.push_back(server_CreateBlob("linked.cfg", true));
        ASSERT_NE(ring.back(), nullptr);
    }
    ASSERT_TRUE(ring[0]->server_AttachTo(ring[1], 0));
    ASSERT_TRUE(ring[1]->server_AttachTo(ring[2], 0));
    EXPECT_FALSE(ring[2]->server_AttachTo(ring[0], 0)) << "refused in the world";
    if (!ring[2]->hasAttached()) {
        // Closed by hand, point to point, as nothing in the world may.
        AttachmentPoint* socket = ring[2]->getAttachmentPoint(0);
        AttachmentPoint* plug = ring[0]->getAttachmentPoint(1);
        ASSERT_TRUE(socket && plug && socket->socket && !plug->socket);
        socket->AttachBlob(ring[0], 0, false, Vec2f(0, 0));
        plug->AttachBlob(ring[2], 0, false, Vec2f(0, 0));
    }
    ASSERT_TRUE(ring[2]->hasAttached());
    ASSERT_TRUE(writeWorldSave(*world, world->map, "ring.orv", host));
    for (CBlob* blob : ring)
        blob->server_DetachAll();

    const std::vector<CBlob*> before = CBlob::blobList;
    ASSERT_TRUE(readWorldSave(*world, "ring.orv", host));
    std::vector<CBlob*> loaded;
    for (CBlob* blob : CBlob::blobList)
        if (blob->blobName == "linked" && std::find(before.begin(), before.end(), blob) == before.end())
            loaded.push_back(blob);
    ASSERT_EQ(loaded.size(), 3u);
    size_t links = 0;
    for (CBlob* blob : loaded)
        links += blob->hasAttached() ? 1 : 0;
    EXPECT_EQ(links, 2u);
    EXPECT_TRUE(saw(console, "Saved world ring.orv: blob 'linked' not attached to 'linked' again"));
}

// Writes the world save fuzzer's seeds of the linked format: crates that the
// fuzzer knows by name ("linked"), one in another's inventory, one in its
// socket, a blob whose config the fuzzer does not know ("pebble"), and a
// copy with its table of links cut short.
TEST_F(WorldSaveFormat, DISABLED_WriteTheFuzzSeeds)
{
    orvtest::writeFile("linked.cfg", fuzzSavedCrateConfig("linked"));
    orvtest::writeFile("pebble.cfg", fuzzSavedCrateConfig("pebble"));
    CBlob* holder = server_CreateBlob("linked.cfg", true);
    CBlob* item = server_CreateBlob("linked.cfg", true);
    ASSERT_NE(server_CreateBlob("pebble.cfg", true), nullptr);
    CBlob* carried = server_CreateBlob("linked.cfg", true);
    ASSERT_TRUE(holder && item && carried);
    ASSERT_TRUE(holder->server_PutInInventory(item));
    ASSERT_TRUE(holder->server_AttachTo(carried, 0));
    ASSERT_TRUE(writeWorldSave(*world, world->map, "linked.orv", host));
    const std::string corpus = orvtest::sourceDir() + "/fuzz/corpus/world_save/";
    std::filesystem::copy_file("linked.orv", corpus + "linked.orv", std::filesystem::copy_options::overwrite_existing);
    CBitStream whole;
    ASSERT_TRUE(whole.LoadFromFile("linked.orv"));
    ASSERT_TRUE(whole.Decompress());
    CBitStream cut;
    whole.ResetBitIndex();
    for (u32 i = 0; i + 6 < whole.getBytesUsed(); ++i)
        cut.write_u8(whole.read_u8());
    cut.Compress(1);
    ASSERT_TRUE(cut.SaveToFile(corpus + "linked_cut.orv"));
}

} // namespace
