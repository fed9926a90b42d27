#pragma once
// A small map on a process that hosts the server, with the console and the
// once-message queue captured.
#include <gtest/gtest.h>

#include "../data/ConsoleCapture.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"

struct MapFixture : ::testing::Test
{
    CNet net;
    ConsoleCapture console;
    std::unique_ptr<CMap> map;

    void SetUp() override
    {
        net.CreateServer();
        queuedOnceMessages().clear();
        resetRefusalLines(); // each test's first refusal lines go out
        map = std::make_unique<CMap>();
    }
    void TearDown() override
    {
        map.reset();
        queuedOnceMessages().clear();
    }

    void make(s32 w, s32 h) { map->CreateTileMap(w, h, 8, "Sprites/world.png"); }
    // Writes a kind with its default flags, without hooks or messages.
    void put(u32 x, u32 y, u16 kind) { map->SetTile(x + y * map->tilemapwidth, kind); }
    Vec2f at(u32 x, u32 y) const { return Vec2f(x * 8.0f + 4.0f, y * 8.0f + 4.0f); }
    u32 offset(u32 x, u32 y) const { return x + y * map->tilemapwidth; }
};
