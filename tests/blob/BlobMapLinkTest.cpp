// A blob joining and leaving the world's map: the map's blob list, the tile
// slots that hold its net id and the sectors it owns.
#include <gtest/gtest.h>

#include "support/RepeatedRefusal.h"
#include "support/CapturingConsole.h"
#include "support/TestPaths.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "map/HitInfo.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"

namespace {
// Each test gets a server, a started world and an empty tile map. The capturing console is
// installed before the server and world start and uninstalled after the world stops, so its lines
// cover the whole run and the global console pointer never outlives the fixture's own object.
struct BlobMapLinkTest : ::testing::Test
{
    orvtest::CapturingConsole console;
    CNet net;
    CWorldTask world;

    void SetUp() override
    {
        setConsole(&console);
        net.CreateServer();
        world.Start();
        world.map = new CMap();
        // 40 by 20 tiles give the offsets 0 to 799; the tests below use -1 and 800 as the nearest
        // offsets outside.
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
    }
    void TearDown() override
    {
        world.Stop();
        // The queue is reached through a free function and not owned by the fixture, so messages
        // left here would still be in it for the next test.
        queuedOnceMessages().clear();
        setConsole(nullptr);
    }
};
} // namespace

TEST_F(BlobMapLinkTest, JoiningAndLeavingTheMap)
{
    CMap* map = world.map;
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), true);
    ASSERT_NE(blob, nullptr);
    ASSERT_TRUE(mapAddBlob(map, blob));
    EXPECT_EQ(blob->map, map);
    // Joining twice keeps one entry.
    ASSERT_TRUE(mapAddBlob(map, blob));
    EXPECT_EQ(std::count(map->blobList.begin(), map->blobList.end(), blob), 1);

    const u16 id = blob->getNetworkID();
    // Zero is what an emptied tile slot holds, so with an id of 0 the slot checks after the
    // removal would prove nothing.
    ASSERT_NE(id, 0);
    // The two sectors differ in their owner: this one carries the blob's net id and must go with
    // it, the next names no owner and must stay.
    map->server_AddSector(Vec2f(0, 0), 8.0f, "mine", "", id);
    map->server_AddSector(Vec2f(0, 0), 8.0f, "free");
    // The last argument picks the side of the tile: false fills blobid1, true fills backblobid1.
    map->RegisterBlobInTile(3, id, false);
    map->RegisterBlobInTile(4, id, true);

    const std::vector<CBlob*> near = mapBlobsInRadius(map, blob->getPosition(), 1.0f);
    EXPECT_NE(std::find(near.begin(), near.end(), blob), near.end());

    mapRemoveBlob(map, blob);
    EXPECT_EQ(blob->map, nullptr);
    EXPECT_FALSE(map->hasBlob(blob));
    EXPECT_EQ(blob->alwaysRelevant, 15);
    EXPECT_EQ(map->sectors.Find("mine"), nullptr);
    EXPECT_NE(map->sectors.Find("free"), nullptr);
    EXPECT_EQ(map->tiles[3].blobid1, 0);
    EXPECT_EQ(map->tiles[4].backblobid1, 0);
    EXPECT_TRUE(mapBlobsInRadius(map, blob->getPosition(), 1.0f).empty());
}

TEST_F(BlobMapLinkTest, ARemovedBlobIsNotAdded)
{
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), true);
    ASSERT_NE(blob, nullptr);
    // Off the map first, so that the final hasBlob check speaks for the refused joining and not
    // for an earlier membership.
    mapRemoveBlob(world.map, blob);
    blob->Kill();
    EXPECT_FALSE(mapAddBlob(world.map, blob));
    EXPECT_FALSE(world.map->hasBlob(blob));
}

// A map holding a reserved id in a tile, asked for that tile's blobs every
// tick: a few lines a second, the first at once.
TEST_F(BlobMapLinkTest, AReservedIdInATileAskedForEveryTickPrintsAFewLinesASecond)
{
    CMap* map = world.map;
    // Written straight into the slot, without RegisterBlobInTile. The line expected below names id
    // 0, not 65532.
    map->tiles[7].blobid1 = 0xFFFC;
    orvtest::expectFewASecond([&] { return console.texts(); },
                              {"a reserved id", "Net object not found. Id = 0", [&] {
                                   std::vector<CBlob*> found;
                                   EXPECT_FALSE(map->getBlobsFromTile(map->tiles[7], found));
                                   EXPECT_TRUE(found.empty());
                               }});
    map->tiles[7].blobid1 = 0;
}

// The map reaches blobs only while they live: a tile's slots name the living
// ones, and a hit record that outlives its blob reads null.
TEST_F(BlobMapLinkTest, TileSlotsAndHitRecordsReachLivingBlobsOnly)
{
    CMap* map = world.map;
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), true);
    CBlob* other = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), true);
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(mapAddBlob(map, blob));
    const u16 id = blob->getNetworkID();
    map->RegisterBlobInTile(5, id, false);
    map->RegisterBlobInTile(5, other->getNetworkID(), false);
    map->RegisterBlobInTile(5, id, true);
    map->tiles[5].backblobid2 = 0xFFFB; // a reserved id
    // The null already in the list shows that the lookup appends and does not clear what the
    // caller passed in.
    std::vector<CBlob*> found{nullptr};
    EXPECT_TRUE(map->getBlobsFromOffset(5, found));
    // The order is that of the slots: both front slots, then the back ones. A blob registered in
    // front and behind is listed twice, and the reserved id in the fourth slot adds a console line
    // but no entry.
    EXPECT_EQ(found, (std::vector<CBlob*>{nullptr, blob, other, blob}));
    const auto lines = console.texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Net object not found. Id = 0"), lines.end());
    EXPECT_FALSE(map->getBlobsFromOffset(-1, found));
    EXPECT_FALSE(map->getBlobsFromOffset(40 * 20, found));

    other->Kill();
    found.clear();
    EXPECT_TRUE(map->getBlobsFromTile(map->tiles[5], found));
    EXPECT_EQ(found, (std::vector<CBlob*>{blob, blob}));

    HitInfo* hit = HitInfo::Create(blob, 0, 5, Vec2f(1, 2), 3.0f);
    // Two records on one blob: releasing the second must leave the first linked, or deleting the
    // blob could not null it.
    HitInfo* second = HitInfo::Create(blob, 0, 6, Vec2f(1, 2), 3.0f);
    EXPECT_EQ(hit->blob, blob);
    second->Release(); // unlinks itself from the blob
    delete blob;
    EXPECT_EQ(hit->blob, nullptr);
    // Only the blob pointer is cleared; the record itself stays readable until its own Release.
    EXPECT_EQ(hit->tileOffset, 5u);
    hit->Release();
}

TEST_F(BlobMapLinkTest, AMovingSectorFollowsItsOwnerEachTick)
{
    CMap* map = world.map;
    CBlob* blob = server_CreateBlob(orvtest::dataFile("blobs/crate.cfg"), true);
    ASSERT_NE(blob, nullptr);
    ASSERT_TRUE(mapAddBlob(map, blob));
    const u16 id = blob->getNetworkID();
    MapSector* sector = map->server_AddMovingSector(Vec2f(-4, -8), Vec2f(12, 2), "aura", id);
    // Same name and corners as the first, so the owner's id alone decides which one moves. The
    // cast is needed because id + 1 is an int.
    MapSector* other = map->server_AddMovingSector(Vec2f(-4, -8), Vec2f(12, 2), "aura", u16(id + 1));
    ASSERT_NE(sector, nullptr);
    blob->setPosition(Vec2f(100, 60));
    blob->Update();
    // The corners given at creation are offsets from the owner: 100 - 4 = 96 and 60 - 8 = 52 here,
    // 100 + 12 = 112 and 60 + 2 = 62 below.
    EXPECT_EQ(sector->upperleft, Vec2f(96, 52));
    EXPECT_EQ(sector->lowerright, Vec2f(112, 62));
    // Only the owner's sectors move.
    EXPECT_EQ(other->upperleft, Vec2f(-4, -8));
}
