// The world task ticks its map on a dedicated server (the null video driver):
// the map's lighting, chunk meshes and minimap are called and return at once,
// and tile changes leave nothing queued for them, however many there are.
// A host that plays leaves its own peer out of the sectors it sends.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <memory>

#include "../data/ConsoleCapture.h"
#include "game/WorldTask.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"

TEST(WorldMapClientWork, ServerTicksLeaveTheClientQueuesEmpty)
{
    ConsoleCapture console;
    CNet net;
    net.CreateServer();
    CGraphics graphics;
    ASSERT_EQ(graphics.v_driver, 0);
    auto world = std::make_unique<CWorldTask>();
    world->Start();
    ASSERT_NE(mapHostServices().hasVideoDriver, nullptr) << "the world task hands the map its video driver check";
    world->map = new CMap();
    CMap& map = *world->map;
    map.CreateTileMap(64, 48, 8, "Sprites/world.png");
    map.PrepareLoadedMap();
    world->mapLoaded = true;
    for (int round = 0; round < 6; ++round) {
        for (u32 y = 24; y < 48; ++y)
            for (u32 x = 0; x < 64; ++x)
                map.server_SetTile(Vec2f(x * 8.0f + 4.0f, y * 8.0f + 4.0f),
                                   TileType(round % 2 == 0 ? tile_ground : tile_castle_back));
        world->Update();
        queuedOnceMessages().clear();
    }
    EXPECT_EQ(map.lightDirtyTiles.capacity(), 0u);
    EXPECT_EQ(map.chunkQueue.capacity(), 0u);
    EXPECT_EQ(map.minimapDirty.capacity(), 0u);
    EXPECT_TRUE(map.lightSources.empty());
    EXPECT_TRUE(map.tileMesh.empty());
    EXPECT_EQ(map.shadowmapFg, nullptr);
    EXPECT_TRUE(map.minimapFullRebuild) << "no minimap texture without a driver";
    // The server still knows the minimap colour of every tile.
    EXPECT_EQ(map.getMinimapColour(10 + 30 * 64).color, 0xFFF3AC5Cu);
    world->Stop();
    world.reset();
    worldAlive = false;
    queuedOnceMessages().clear();
}

// A process that hosts and plays: the sectors its map sends to the clients
// leave out its own player's peer.
TEST(WorldMapClientWork, SectorsSentByAHostThatPlaysSkipItsOwnPeer)
{
    ConsoleCapture console;
    CNet net;
    net.CreateServer();
    CGraphics graphics;
    auto world = std::make_unique<CWorldTask>();
    world->Start();
    world->map = new CMap();
    CMap& map = *world->map;
    map.CreateTileMap(16, 16, 8, "");
    world->mapLoaded = true;
    ENetPeer own{};
    CPlayer me;
    me.local = true;
    me.peer = &own;
    CPlayer::localPlayer = &me;
    recordOnceMessages(true);
    queuedOnceMessages().clear();
    ASSERT_NE(map.server_AddSector(Vec2f(8, 8), Vec2f(24, 24), "no build", "", 0), nullptr);
    recordOnceMessages(false);
    CPlayer::localPlayer = nullptr;
    int sectors = 0;
    for (const OnceMessage& message : queuedOnceMessages())
        if (message.type == CMap::kSectorMessage) {
            ++sectors;
            EXPECT_EQ(message.except, &own);
        }
    EXPECT_EQ(sectors, 1);
    queuedOnceMessages().clear();
    world->Stop();
    world.reset();
    worldAlive = false;
}
