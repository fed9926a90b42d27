#include "blob/BlobMapLink.h"

#include "app/WorldTask.h"

CMap* worldMap()
{
    CWorldTask* world = getWorldTask();
    return world ? world->map : nullptr;
}

bool worldHasMap()
{
    CWorldTask* world = getWorldTask();
    return world && (world->map || world->mapLoaded);
}

Vec2f mapSizeInPixels(CMap*) { return Vec2f(0, 0); }

f32 mapTileSize(CMap*) { return 8.0f; }

bool mapAddBlob(CMap* map, CBlob*) { return false; }

void mapRemoveBlob(CMap*, CBlob*) {}

std::vector<CBlob*> mapBlobsInRadius(CMap*, Vec2f, f32) { return {}; }
