#pragma once
// What the blobs need of the tile map, in one place.
//
// NOTE: a stand-in until the tile map is built: there is no map, so its size
// is zero, nothing is registered with it and no blob is found near a point.
// "The world has a map" stands for the world task being loaded.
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
