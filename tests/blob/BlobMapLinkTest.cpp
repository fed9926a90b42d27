// A blob joining and leaving the world's map: the map's blob list, the tile
// slots that hold its net id and the sectors it owns.
#include <gtest/gtest.h>

#include "support/CapturingConsole.h"
#include "support/TestPaths.h"
#include "app/WorldTask.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "map/Map.h"
#include "net/Net.h"
#include "net/OnceMessages.h"

namespace {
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
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
    }
    void TearDown() override
    {
        world.Stop();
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
    ASSERT_NE(id, 0);
    map->server_AddSector(Vec2f(0, 0), 8.0f, "mine", "", id);
    map->server_AddSector(Vec2f(0, 0), 8.0f, "free");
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
    mapRemoveBlob(world.map, blob);
    blob->Kill();
    EXPECT_FALSE(mapAddBlob(world.map, blob));
    EXPECT_FALSE(world.map->hasBlob(blob));
}
