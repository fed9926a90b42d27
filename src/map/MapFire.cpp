// The fire layer's rules, run by the server on each chunk in its turn.
#include <cmath>

#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "app/ProcessRole.h"

XorShift128& CMapFire::generator()
{
    static XorShift128 state;
    return state;
}

// A neighbour catches fire when it lies in the map, was not burning when the
// chunk's run began and can burn.
bool CMapFire::qualifies(s32 tx, s32 ty)
{
    if (tx < 0 || ty < 0 || u32(tx) >= map->tilemapwidth || u32(ty) >= map->tilemapheight)
        return false;
    if (wasSet(tx, ty))
        return false;
    return map->hasTileFlag(u32(tx) + u32(ty) * map->tilemapwidth, FLAMMABLE);
}

void CMapFire::UpdateChunk(MapChunk& chunk)
{
    CMapChunkLayer::UpdateChunk(chunk);
    if (chunk.mask == 0 || !processHostsServer())
        return;
    const u64 burning = chunk.snapshot;
    const f32 ts = map->tilesize;
    // The probe reaches up to 1.7 tiles; below a tile size of 1 / 1.7 it stays on the tile.
    const s32 reach = s32(double(ts) * 1.7);
    for (s32 bit = 0; bit < 64; ++bit) {
        if (!(burning & (u64(1) << bit)))
            continue;
        const s32 x = s32(chunk.x) * 8 + (bit & 7);
        const s32 y = s32(chunk.y) * 8 + (bit >> 3);
        const u32 v = generator().next() % 383u;
        const s32 distance = reach > 0 ? s32((v + 997u) % u32(reach)) : 0;
        const f32 angle = f32(v) * 0.017453292f;

        // Bits outside the map's columns and rows (only a stream can put them
        // there) name no tile: they go out like a tile that cannot burn.
        const bool inMap = u32(x) < map->tilemapwidth && u32(y) < map->tilemapheight;
        const u32 offset = inMap ? u32(x) + u32(y) * map->tilemapwidth : 0;
        if (!inMap || offset >= map->tiles.size() || !map->hasTileFlag(offset, FLAMMABLE)) {
            clearTileBit(chunk, x, y);
            continue;
        }
        const Vec2f centre(f32(x) * ts + ts / 2.0f, f32(y) * ts + ts / 2.0f);
        if (map->water) {
            const Vec2f probe(centre.X - std::sin(angle) * f32(distance), centre.Y + std::cos(angle) * f32(distance));
            if (map->water->isSet(centre) || map->water->isSet(probe)) {
                clearTileBit(chunk, x, y);
                continue;
            }
        }
        if (v % 7 == 0)
            map->server_DestroyTile(centre, 1.0f);
        if (v % 3 == 0) {
            if (qualifies(x, y - 1)) {
                setTile(x, y - 1, true);
            } else {
                const s32 side = (v % 2 == 0) ? x - 1 : x + 1;
                if (qualifies(side, y))
                    setTile(side, y, true);
            }
            if (qualifies(x, y + 1))
                setTile(x, y + 1, true);
        }
    }
}
