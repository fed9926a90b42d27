#pragma once
// One cell of the tile map: its kind, flags, registered blobs and the small
// per-tile values, plus the engine's references to the static edge fixtures
// along its four sides. Assigning a tile copies the public part only.
#include <cstddef>

#include "app/CoreTypes.h"

class b2Fixture;

using TileType = u16;

enum TileFlags : u16 {
    SPARE_0 = 0x1,
    BACKGROUND = 0x2,
    SOLID = 0x4,
    LADDER = 0x8,
    LIGHT_PASSES = 0x10,
    WATER_PASSES = 0x20,
    FLAMMABLE = 0x40,
    PLATFORM = 0x80,
    LIGHT_SOURCE = 0x100,
    MIRROR = 0x200,
    FLIP = 0x400,
    ROTATE = 0x800,
    COLLISION = 0x1000,
    SPARE_2 = 0x2000,
    SPARE_3 = 0x4000,
    SPARE_4 = 0x8000,
};

// Flags of a freshly allocated tile.
constexpr u16 kFreshTileFlags = LIGHT_PASSES | WATER_PASSES | LIGHT_SOURCE;

enum TileEnum : u16 {
    tile_empty = 0,
    tile_ground = 16,
    tile_ground_d1 = 29,
    tile_ground_d0 = 31,
    tile_ground_back = 32,
    tile_grass = 25,
    tile_castle = 48,
    tile_castle_d0 = 63,
    tile_castle_d1 = 58,
    tile_castle_moss = 224,
    tile_castle_back = 64,
    tile_castle_back_moss = 227,
    tile_gold = 80,
    tile_stone = 96,
    tile_stone_d1 = 100,
    tile_stone_d0 = 104,
    tile_thickstone = 208,
    tile_thickstone_d1 = 214,
    tile_thickstone_d0 = 218,
    tile_bedrock = 106,
    tile_ladder = 144,
    tile_wood = 196,
    tile_wood_d1 = 200,
    tile_wood_d0 = 203,
    tile_wood_back = 205,
    tile_sand = 220,
};

// Sides of a tile, in the order of its edge references.
enum TileSide { TILE_TOP = 0, TILE_BOTTOM = 1, TILE_LEFT = 2, TILE_RIGHT = 3 };

struct Tile
{
    TileType type = 0;
    u16 flags = 0;
    u16 blobid1 = 0;
    u16 blobid2 = 0;
    u16 backblobid1 = 0;
    u16 backblobid2 = 0;
    u8 light = 0;
    u8 support = 0;
    u8 dirt = 0;
    u8 damage = 0;
    // Static edge fixtures covering the top, bottom, left and right sides.
    b2Fixture* edges[4] = {nullptr, nullptr, nullptr, nullptr};

    Tile() = default;
    Tile(const Tile& other) { copyPublic(other); }
    Tile& operator=(const Tile& other)
    {
        copyPublic(other);
        return *this;
    }

    static constexpr size_t kPublicBytes = 16;

private:
    void copyPublic(const Tile& other)
    {
        type = other.type;
        flags = other.flags;
        blobid1 = other.blobid1;
        blobid2 = other.blobid2;
        backblobid1 = other.backblobid1;
        backblobid2 = other.backblobid2;
        light = other.light;
        support = other.support;
        dirt = other.dirt;
        damage = other.damage;
    }
};

static_assert(offsetof(Tile, edges) == Tile::kPublicBytes, "the public part of a tile is 16 packed bytes");

// Kind sets.
bool isTileGround(u32 type);
bool isTileGroundBack(u32 type);
bool isTileGrass(u32 type);
bool isTileCastle(u32 type);
bool isTileGold(u32 type);
bool isTileStone(u32 type);
bool isTileThickStone(u32 type);
bool isTileBedrock(u32 type);
bool isTileWood(u32 type);
bool isTileSand(u32 type);
// Solid by kind: ground, castle, gold, stone, thick stone, bedrock and wood.
bool isTileSolidKind(u32 type);
// Natural ground, which anchors support and stops collapse.
bool isTileGroundStuff(u32 type);

// Flag tests on a tile value.
inline bool isTileSolid(const Tile& t) { return (t.flags & SOLID) != 0; }
inline bool isTileLadder(const Tile& t) { return (t.flags & LADDER) != 0; }
inline bool isTileBackground(const Tile& t) { return (t.flags & BACKGROUND) != 0; }
inline bool isTileBackgroundNonEmpty(const Tile& t) { return t.type != 0 && (t.flags & BACKGROUND) != 0; }
inline bool isTilePlatform(const Tile& t) { return (t.flags & PLATFORM) != 0; }
