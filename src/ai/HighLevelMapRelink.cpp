/*
 * Relinks the current world map's zone graph, doing nothing without a host callback, map or graph.
 */
#include "ai/HighLevelMapRelink.h"

#include "map/Map.h"
#include "map/MapHostServices.h"

void relinkHighLevelPathMap()
{
    auto worldMap = mapHostServices().worldMap;
    CMap* map = worldMap ? worldMap() : nullptr;
    if (map && map->getZoneGraph())
        map->getZoneGraph()->relinkAllChunks();
}
