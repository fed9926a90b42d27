// The water layer's rules, run by the server on each chunk in its turn.
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "app/ProcessRole.h"

XorShift128& CMapWater::generator()
{
    static XorShift128 state;
    return state;
}

void CMapWater::UpdateChunk(MapChunk& chunk)
{
    CMapChunkLayer::UpdateChunk(chunk);
    if (chunk.mask == 0 || !processHostsServer())
        return;
    const u64 wet = chunk.snapshot;
    const s32 width = s32(map->tilemapwidth);
    const s32 height = s32(map->tilemapheight);
    auto flagsAt = [this](s32 tx, s32 ty) -> u16 {
        const u64 offset = u64(tx) + u64(ty) * map->tilemapwidth;
        return offset < map->tiles.size() ? map->tiles[size_t(offset)].flags : u16(0);
    };
    for (s32 bit = 0; bit < 64; ++bit) {
        if (!(wet & (u64(1) << bit)))
            continue;
        const s32 x = s32(chunk.x) * 8 + (bit & 7);
        const s32 y = s32(chunk.y) * 8 + (bit >> 3);
        // Bits outside the map's columns and rows (only a stream can put them
        // there) name no tile: they go like water in a tile that lets none in.
        if (x >= width || y >= height || !(flagsAt(x, y) & WATER_PASSES)) {
            clearTileBit(chunk, x, y);
            continue;
        }
        // Reference flags for the sideways support test: the tile below when
        // it was read, else the map's first tile.
        u16 reference = map->tiles.empty() ? u16(0) : map->tiles[0].flags;
        if (y < height - 1 && !wasSet(x, y + 1)) {
            reference = flagsAt(x, y + 1);
            if (reference & WATER_PASSES) {
                setTile(x, y + 1, true);
                continue;
            }
        }
        // The bottom row has no tile below its neighbours to hold the water up.
        auto supported = [&](s32 nx) {
            if (y >= height - 1)
                return false;
            if (wasSet(nx, y + 1))
                return true;
            return !((flagsAt(nx, y + 1) & WATER_PASSES) && (reference & WATER_PASSES));
        };
        // True when the water went to that side.
        auto flowTo = [&](s32 nx) {
            if (nx < 0 || nx >= width || wasSet(nx, y))
                return false;
            if ((flagsAt(nx, y) & WATER_PASSES) && supported(nx)) {
                setTile(nx, y, true);
                return true;
            }
            return false;
        };
        const s32 side = (generator().next() % 2 == 0) ? 1 : -1;
        if (!flowTo(x + side))
            flowTo(x - side);
    }
}
