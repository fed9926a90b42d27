#pragma once
// What a blob asks of the particles above it to pick up coins: the coins its
// position and radius reach in the grid cell it stands in. Each coin found
// loses its mark, and its value is written out (at most 16 a call, one cell).
// Handed in at start-up; null: no coins.
#include "app/CoreTypes.h"

struct BlobCoinHooks
{
    u32 (*takeCoins)(Vec2f position, f32 radius, f32 tileSize, s32 values[16]) = nullptr;
};

BlobCoinHooks& blobCoinHooks();
