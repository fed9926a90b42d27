#pragma once
// The debug drawing of a tile path: each segment between tile centres as an
// arrow on the screen, the highlighted one in its own tint. Nothing is drawn
// without a world painter (the null video driver) or a map.
#include <vector>

#include "ai/TilePathSearch.h"
#include "app/CoreTypes.h"

struct CBotPath
{
    // The path's segments in the colour (its alpha made opaque); the segment
    // whose index is `highlight` keeps the green byte and takes red 0x16 and
    // blue 0xFF. Nothing for fewer than two tiles.
    static void debugDraw(const std::vector<TilePos>& path, s32 highlight, SColor colour);
};
