// The map's blob list and the blob slots of its tiles.
#include <algorithm>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"

// Keeps the map's list of blob pointers and, apart from it, four blob ids in each tile: two
// foreground and two background slots, where zero means free. Taking a blob off the list leaves
// its tile slots alone. Registering an id in a tile also sets its bit in a shared set, so a
// leaving blob whose bit is clear can skip the walk over the tiles. Tile queries turn the stored
// ids back into living blobs.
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
    // The second slot is used only when the first is taken; with both taken the call fails and the
    // tile keeps its ids.
    u16& slot = first == 0 ? first : second;
    if (slot != 0)
        return false;
    slot = netId;
    if (netId != 0) {
        if (idsInTiles.empty())
            idsInTiles.assign(size_t(0x10000 / 64), 0);
        // One bit for each possible u16 id: id 130 is bit 2 of word 2.
        idsInTiles[netId / 64] |= u64(1) << (netId % 64);
    }
    return true;
}

void CMap::ClearBlobFromTiles(u16 netId)
{
    if (netId == 0)
        return;
    // Every blob that leaves a map comes here: a plain walk, as cheap in
    // the sanitizer build as it can be on a large map.
    Tile* const all = tiles.data();
    for (size_t i = 0, count = tiles.size(); i < count; ++i) {
        Tile& tile = all[i];
        if (tile.blobid1 == netId)
            tile.blobid1 = 0;
        if (tile.blobid2 == netId)
            tile.blobid2 = 0;
        if (tile.backblobid1 == netId)
            tile.backblobid1 = 0;
        if (tile.backblobid2 == netId)
            tile.backblobid2 = 0;
    }
    // A clear bit is read as "no tile holds this id", so it is dropped together with the slots.
    if (!idsInTiles.empty())
        idsInTiles[netId / 64] &= ~(u64(1) << (netId % 64));
}

void CMap::ClearLeavingBlobFromTiles(u16 netId)
{
    if (netId == 0 || idsInTiles.empty() || !(idsInTiles[netId / 64] & (u64(1) << (netId % 64))))
        return;
    ClearBlobFromTiles(netId);
}

// Appends without clearing the output, so several tiles can be gathered into one list. A blob held
// in two slots is added twice.
bool CMap::getBlobsFromTile(const Tile& tile, std::vector<CBlob*>& out)
{
    bool any = false;
    for (u16 id : {tile.blobid1, tile.blobid2, tile.backblobid1, tile.backblobid2}) {
        if (id == 0)
            continue;
        if (id >= 0xFFFA) {
            // A map may hold such ids and a script ask for them every tick.
            printLineASecond("reserved id on a tile", ConsoleColour::ERROR, "Net object not found. Id = 0");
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
