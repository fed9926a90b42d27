/*
 * Each test gets a fresh console, network object and world. SetUp brings up the server, map and
 * floor in that order, and a test then spawns blobs and advances them with tick. The blob list,
 * process role, message queue and delta mode are shared by the whole process, so TearDown drops
 * player references before stopping the world and empties the queue.
 */
#pragma once
// A server with a small map (a floor whose top lies at y = 120) for the
// component tests, driven tick by tick, and players with made-up peers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/CapturingConsole.h"
#include "support/TestPaths.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/DeltaMode.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "app/ProcessRole.h"

namespace componenttest {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    bool saw(const std::string& part) const
    {
        for (const std::string& line : texts())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// The result is only an identity to compare and must not be dereferenced. Multiples of 64 keep
// peers distinct: 1 gives address 64, 2 gives 128, and 0 gives null.
inline _ENetPeer* fakePeer(std::uintptr_t n) { return reinterpret_cast<_ENetPeer*>(n * 64); }

struct ComponentWorld : ::testing::Test
{
    // Declared first so it is constructed before the network and world and destroyed after them,
    // which lets it capture their output throughout.
    Console console;
    CNet net;
    CWorldTask world;
    std::string runner = orvtest::dataFile("blobs/runner.cfg");
    std::string ball = orvtest::dataFile("blobs/ball.cfg");

    void SetUp() override
    {
        net.CreateServer();
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(40, 20, 8, "");
        world.mapLoaded = true;
        // Tiles are indexed row by row, so row 15 starts at 15 * 40 = 600, and with 8-unit tiles
        // its top lies at 15 * 8 = 120.
        for (u32 x = 0; x < 40; ++x)
            world.map->SetTile(x + 15 * 40, tile_castle);
        world.map->BuildStaticEdges(0, 0, 39, 19);
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        for (CBlob* blob : CBlob::blobList)
            if (blob->controllerPlayer)
                CActor::ReleasePlayerRef(&blob->controllerPlayer);
        CPlayer::localPlayer = nullptr;
        world.Stop();
        queuedOnceMessages().clear();
        g_deltaMode = false;
    }
    CBlob* spawn(const std::string& config, Vec2f at)
    {
        // A failed creation is recorded without ending the test, and the caller gets null.
        CBlob* blob = server_CreateBlob(config, true);
        EXPECT_NE(blob, nullptr);
        if (blob)
            blob->setPosition(at);
        return blob;
    }
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            world.map->Update();
            // Walks a copy of the list, so an update that adds or removes blobs cannot invalidate
            // the iteration; blobs added now wait for the next tick.
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
        }
    }
    // Acts as a client connected to a server from here on.
    void becomeClient()
    {
        processRole().hostsServer = false;
        processRole().isClient = true;
    }
    void becomeServer()
    {
        processRole().hostsServer = true;
        processRole().isClient = false;
    }
};

} // namespace componenttest
