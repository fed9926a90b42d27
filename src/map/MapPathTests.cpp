// The path finder's tile tests: where a body fits, where it can stand, and
// what a step onto a tile costs. Tiles are read through the flat index
// x + y * width in unsigned arithmetic; past the last tile a tile has no flags.
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapMath.h"
#include "map/MapZoneGraph.h"
#include "app/ProcessRole.h"

namespace {
// Null until a builder is set; while it is null, RebuildZoneGraph only drops the old graph.
MapZoneGraphBuilder g_zoneGraphBuilder = nullptr;
} // namespace

void setMapZoneGraphBuilder(MapZoneGraphBuilder builder) { g_zoneGraphBuilder = builder; }
MapZoneGraphBuilder mapZoneGraphBuilder() { return g_zoneGraphBuilder; }

u16 CMap::pathTileFlags(s64 x, s64 y) const
{
    // Negative coordinates wrap: at width 100, (-1, 1) gives 99, the last tile of row 0, while
    // (-1, 0) gives 4294967295 and reads as no flags.
    const u32 index = u32(u64(x)) + u32(u64(y)) * tilemapwidth;
    if (index >= tileCount || index >= tiles.size())
        return 0;
    return tiles[index].flags;
}

// A body needs two tiles of height and two of width: its own column, then the column to its right
// or left, each free at ty and ty - 1.
bool CMap::hasPathClearance(s32 tx, s32 ty)
{
    const s64 x = tx, y = ty;
    auto solid = [this](s64 cx, s64 cy) { return (pathTileFlags(cx, cy) & SOLID) != 0; };
    if (solid(x, y) || solid(x, y - 1))
        return false;
    if (water && x >= 0 && y >= 0 && water->isSet(tx, ty))
        return false;
    if (!solid(x + 1, y) && !solid(x + 1, y - 1))
        return true;
    return !solid(x - 1, y) && !solid(x - 1, y - 1);
}

bool CMap::isPathableTile(s32 tx, s32 ty)
{
    const s64 x = tx, y = ty;
    if (!hasPathClearance(tx, ty))
        return false;
    const u16 below = pathTileFlags(x, y + 1);
    if (below & (SOLID | LADDER))
        return true;
    if (pathTileFlags(x, y) & LADDER)
        return true;
    // Ground or a ladder diagonally below also holds the body, so a tile just beside a ledge can
    // be stood on.
    const u16 belowLeft = pathTileFlags(x - 1, y + 1);
    const u16 belowRight = pathTileFlags(x + 1, y + 1);
    return ((belowLeft | belowRight) & (SOLID | LADDER)) != 0;
}

f32 CMap::getTilePathCost(const Vec2f& successor, const Vec2f& current) const
{
    const s64 x = truncToInt(successor.X);
    const s64 y = truncToInt(successor.Y);
    const u16 flags = pathTileFlags(x, y);
    if (flags & SOLID)
        return 100.0f;
    if (const_cast<CMap*>(this)->isPathableTile(s32(x), s32(y)))
        return 1.0f;
    // Y grows downwards, so coming from a larger row is climbing up and costs 1; otherwise the
    // ladder costs 3.
    if (flags & LADDER)
        return truncToInt(current.Y) > y ? 1.0f : 3.0f;
    if (pathTileFlags(x, y - 1) & SOLID)
        return 1.0f;
    const u16 below = pathTileFlags(x, y + 1);
    // Open air costs 4 x 6 = 24; solid ground below brings it to 6, a ladder two tiles down to 12.
    const f32 base = (below & LADDER) ? 4.0f : 6.0f;
    if (below & SOLID)
        return base;
    return (pathTileFlags(x, y + 2) & LADDER) ? 2.0f * base : 4.0f * base;
}

void CMap::RebuildZoneGraph()
{
    // Dropped first, so the graph of an earlier tile map does not outlive a rebuild that makes
    // none.
    zoneGraph.reset();
    if (processHostsServer() && g_zoneGraphBuilder && tilemapwidth > 0 && tilemapheight > 0)
        zoneGraph.reset(g_zoneGraphBuilder(*this));
}
