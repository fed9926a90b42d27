#pragma once
// What the blobs need of the tile map, in one place.
#include <vector>

#include "app/CoreTypes.h"

class CBlob;
class CMap;
class MapBlobLinks;

// The world task's map, or null.
CMap* worldMap();
// Whether the world has a map to play on.
bool worldHasMap();
// Width and height of the map in pixels (tiles times tile size).
Vec2f mapSizeInPixels(CMap* map);
// The map's tile size in pixels.
f32 mapTileSize(CMap* map);
// Registers a blob with the map's blob list; false when there is no map.
bool mapAddBlob(CMap* map, CBlob* blob);
void mapRemoveBlob(CMap* map, CBlob* blob);
// The blobs whose shapes lie within a radius of a point.
std::vector<CBlob*> mapBlobsInRadius(CMap* map, Vec2f position, f32 radius);
// What the map's own work needs of its blobs (the map's blob seam), for the
// world task to hand to the map at start-up.
MapBlobLinks& blobMapLinks();
