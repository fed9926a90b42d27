// The map's blob list, the blob slots of its tiles and the path finder's
// price of stepping onto a tile.
#include <algorithm>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"

void CMap::AppendBlob(CBlob* blob) { blobList.push_back(blob); }

bool CMap::EraseBlob(CBlob* blob)
{
    auto it = std::find(blobList.begin(), blobList.end(), blob);
    if (it == blobList.end())
        return false;
    blobList.erase(it);
    return true;
}

bool CMap::hasBlob(const CBlob* blob) const
{
    return std::find(blobList.begin(), blobList.end(), blob) != blobList.end();
}

bool CMap::RegisterBlobInTile(u32 offset, u16 netId, bool background)
{
    if (offset >= tileCount || offset >= tiles.size())
        return false;
    Tile& tile = tiles[offset];
    u16& first = background ? tile.backblobid1 : tile.blobid1;
    u16& second = background ? tile.backblobid2 : tile.blobid2;
    if (first == 0) {
        first = netId;
        return true;
    }
    if (second == 0) {
        second = netId;
        return true;
    }
    return false;
}

void CMap::ClearBlobFromTiles(u16 netId)
{
    if (netId == 0)
        return;
    for (Tile& tile : tiles)
        for (u16* slot : {&tile.blobid1, &tile.blobid2, &tile.backblobid1, &tile.backblobid2})
            if (*slot == netId)
                *slot = 0;
}

f32 CMap::getTilePathCost(const Vec2f& successor, const Vec2f& current) const
{
    const s32 x = truncToInt(successor.X);
    const s32 y = truncToInt(successor.Y);
    auto at = [this](s32 cx, s32 cy) {
        if (cx < 0 || cy < 0 || u32(cx) >= tilemapwidth || u32(cy) >= tilemapheight)
            return Tile();
        return getTile(u32(cx) + u32(cy) * tilemapwidth);
    };
    const Tile tile = at(x, y);
    if (::isTileSolid(tile))
        return 100.0f;
    const MapHostServices& host = mapHostServices();
    if (host.tilePathable && host.tilePathable(tile))
        return 1.0f;
    if (isTileLadder(tile))
        return truncToInt(current.Y) > y ? 1.0f : 3.0f;
    if (::isTileSolid(at(x, y - 1)))
        return 1.0f;
    const f32 c = isTileLadder(at(x, y + 1)) ? 4.0f : 6.0f;
    if (::isTileSolid(at(x, y + 1)))
        return c;
    return isTileLadder(at(x, y + 2)) ? 2.0f * c : 4.0f * c;
}

bool CMap::getBlobsFromTile(const Tile& tile, std::vector<CBlob*>& out)
{
    bool any = false;
    for (u16 id : {tile.blobid1, tile.blobid2, tile.backblobid1, tile.backblobid2}) {
        if (id == 0)
            continue;
        if (id >= 0xFFFA) {
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "Net object not found. Id = 0");
            continue;
        }
        if (CBlob* blob = mapBlobs().LivingBlob(id)) {
            out.push_back(blob);
            any = true;
        }
    }
    return any;
}

bool CMap::getBlobsFromOffset(s32 offset, std::vector<CBlob*>& out)
{
    if (offset < 0 || u32(offset) >= tileCount || u32(offset) >= tiles.size())
        return false;
    return getBlobsFromTile(tiles[u32(offset)], out);
}

bool CMap::hasTileSolidBlobs(const Tile& tile) { return mapBlobs().TileHasSolidBlob(*this, tile); }

bool CMap::hasTileSolidBlobsNoPlatform(const Tile& tile) { return mapBlobs().TileHasSolidBlobNoPlatform(*this, tile); }
