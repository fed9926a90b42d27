// NOTE: stand-ins until the real ones land. The map's hit queries, legacy
// tile flags and splash are being built
// separately; these bodies keep the map's script interface whole meanwhile
// and behave as a map without those layers does on a dedicated server:
// queries find nothing, client-side calls do nothing.
#include "map/HitInfo.h"
#include "map/Map.h"
#include "map/MapHostServices.h"

// --- Hit queries (stand-in: no blob and no hit is ever found) ---------------

bool CMap::getBlobsInRadius(const Vec2f&, f32, std::vector<CBlob*>& out) { return !out.empty(); }

bool CMap::getBlobsInBox(const Vec2f&, const Vec2f&, std::vector<CBlob*>& out) { return !out.empty(); }

CBlob* CMap::getBlobAtPosition(const Vec2f&) { return nullptr; }

bool CMap::getBlobsAtPosition(const Vec2f&, std::vector<CBlob*>& out) { return !out.empty(); }

bool CMap::isBlobInRadius(const std::string&, const Vec2f&, f32) { return false; }

bool CMap::isBlobWithTagInRadius(const std::string&, const Vec2f&, f32) { return false; }

bool CMap::getHitInfosFromArc(const Vec2f&, f32, f32, f32, CBlob*, bool, std::vector<HitInfo*>& out)
{
    return !out.empty();
}

// --- Effects (stand-in: nothing without a video driver) --------------------

void CMap::SplashEffect(const Vec2f&, const Vec2f&, f32) {}

// --- Legacy tile flags (stand-in: default flags, then the blobs' shapes) ----

void CMap::SetTileFlags_Legacy(u32 offset)
{
    if (offset >= tileCount || offset >= tiles.size())
        return;
    SetDefaultTileFlags(tiles[offset]);
    mapBlobs().ApplyShapesToTile(*this, offset);
}
