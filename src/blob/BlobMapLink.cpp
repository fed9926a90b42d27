#include "blob/BlobMapLink.h"

#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "script_bindings/FastMaths.h"

CMap* worldMap()
{
    CWorldState* world = getWorldState();
    return world ? world->map : nullptr;
}

bool worldHasMap() { return worldMap() != nullptr; }

Vec2f mapSizeInPixels(CMap* map) { return map ? map->getMapDimensions() : Vec2f(0, 0); }

f32 mapTileSize(CMap* map) { return map && map->tilesize > 0 ? map->tilesize : 8.0f; }

bool mapAddBlob(CMap* map, CBlob* blob)
{
    if (!map || !blob || !blob->isAlive())
        return false;
    if (blob->map && blob->map->hasBlob(blob))
        mapRemoveBlob(blob->map, blob);
    map->AppendBlob(blob);
    static u64 order = 0;
    blob->mapOrder = ++order;
    blob->map = map;
    return true;
}

void mapRemoveBlob(CMap* map, CBlob* blob)
{
    if (!map || !blob)
        return;
    // The sectors a blob owns are known by its net id: they leave with it.
    if (blob->map == map)
        map->RemoveSectorsOfOwner(blob->getNetworkID());
    map->ClearLeavingBlobFromTiles(blob->getNetworkID());
    map->EraseBlob(blob);
    blob->map = nullptr;
    blob->alwaysRelevant = 15;
    blob->Stir();
}

// The candidates come from the map's blob list; the radius test is the one
// the physics world's box query would apply.
std::vector<CBlob*> mapBlobsInRadius(CMap* map, Vec2f position, f32 radius)
{
    std::vector<CBlob*> found;
    if (!map)
        return found;
    for (CBlob* blob : map->blobList) {
        const Vec2f at = blob->getPosition();
        const f32 dx = at.X - position.X, dy = at.Y - position.Y;
        if (radius + blob->getRadius() >= FastSqrt(dx * dx + dy * dy))
            found.push_back(blob);
    }
    return found;
}

namespace {
// The blobs as the map's own work reaches them.
class BlobLinksOfTheMap : public MapBlobLinks
{
public:
    bool hasBlob(u16 netId) override { return CBlob::getByNetworkID(netId) != nullptr; }
    CBlob* LivingBlob(u16 netId) override
    {
        CBlob* blob = CBlob::getLiveBlobByNetworkID(netId);
        return blob && !blob->isDead() ? blob : nullptr;
    }
    void LinkWeakBlob(CBlob** slot, CBlob* target) override
    {
        // Registered with the target entity by the slot's address; the entity
        // nulls the slot when it is destroyed.
        static_assert(sizeof(CBlob*) == sizeof(CEntity*));
        if (*slot)
            static_cast<CEntity*>(*slot)->RemoveReference(reinterpret_cast<CEntity**>(slot));
        *slot = target;
        if (target)
            static_cast<CEntity*>(target)->AddReference(reinterpret_cast<CEntity**>(slot));
    }
    void ForgetMap(CMap& map) override
    {
        for (CBlob* blob : map.blobList)
            if (blob && blob->map == &map)
                blob->map = nullptr;
        map.blobList.clear();
    }
};
} // namespace

MapBlobLinks& blobMapLinks()
{
    static BlobLinksOfTheMap links;
    return links;
}
