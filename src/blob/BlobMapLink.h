#pragma once
// What the blobs need of the tile map, in one place.
//
// The map's size comes from the world task's map; its per-tile blob registry
// is still a stand-in (see the .cpp).
#include <vector>

#include "app/CoreTypes.h"

class CBlob;
class CMap;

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
