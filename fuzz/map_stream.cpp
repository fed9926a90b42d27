// Fuzzes the map stream reader (the map packet of a joining client and the
// world save): a stream is read into a fresh map and into one that already
// holds a map; whatever the bytes, the map stays consistent and readable,
// and an accepted stream writes back and reads again.
#include <cstdint>

#include "data/BitStream.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "net/session/Net.h"

namespace {
void checkConsistent(CMap& map)
{
    if (map.tiles.size() != map.tileCount)
        __builtin_trap();
    if (map.water && map.water->allChunks().size() != size_t(map.water->gridWidth) * size_t(map.water->gridHeight))
        __builtin_trap();
    // The water layer's kept count of chunks with a bit set agrees with its masks.
    if (map.water && map.water->hasAnyBit() != (map.water->countChunksWithBits() > 0))
        __builtin_trap();
    // Every query stays inside the map.
    map.getTile(Vec2f(1e9f, -1e9f));
    map.isTileSolid(Vec2f(-5.0f, 1e9f));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CNet* net = [] {
        CNet* n = new CNet();
        n->CreateServer();
        return n;
    }();
    (void)net;

    CBitStream stream;
    stream.putBytes(data, u32(size));
    stream.bitsUsed = u32(size) * 8;

    CMap fresh;
    stream.ResetBitIndex();
    const bool ok = fresh.ReadFromStream(stream, true);
    checkConsistent(fresh);

    CMap existing;
    existing.CreateTileMap(5, 4, 8, "");
    existing.SetTile(7, 48);
    stream.ResetBitIndex();
    existing.ReadFromStream(stream, size % 2 == 0);
    checkConsistent(existing);

    if (ok) {
        CBitStream again;
        fresh.WriteToStream(again);
        again.ResetBitIndex();
        CMap copy;
        if (!copy.ReadFromStream(again, true))
            __builtin_trap();
        for (u32 i = 0; i < copy.tileCount; ++i)
            if (copy.tiles[i].type != fresh.tiles[i].type || copy.tiles[i].flags != fresh.tiles[i].flags)
                __builtin_trap();
    }
    return 0;
}
