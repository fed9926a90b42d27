#include "blob/BlobMapLink.h"

#include "app/WorldTask.h"
#include "map/Map.h"

CMap* worldMap()
{
    CWorldTask* world = getWorldTask();
    return world ? world->map : nullptr;
}

bool worldHasMap() { return worldMap() != nullptr; }

Vec2f mapSizeInPixels(CMap* map) { return map ? map->getMapDimensions() : Vec2f(0, 0); }

f32 mapTileSize(CMap* map) { return map && map->tilesize > 0 ? map->tilesize : 8.0f; }

// NOTE: the map's per-tile blob registry is not built yet: these stand in for
// it, registering nothing and finding no blob near a point.
bool mapAddBlob(CMap* map, CBlob*) { return false; }

void mapRemoveBlob(CMap*, CBlob*) {}

std::vector<CBlob*> mapBlobsInRadius(CMap*, Vec2f, f32) { return {}; }
