#pragma once
// What the map asks of the path finder's high-level zone map, which lives in
// the AI above it: the map owns one (server only), marks chunks dirty around
// changes of solidity, re-links one dirty chunk every third tick and answers
// the scripts' node queries through it.
#include <vector>

#include "app/CoreTypes.h"

class CHighMapNode;
class CMap;

class MapZoneGraph
{
public:
    MapZoneGraph() : serial(++lastSerial) {}
    virtual ~MapZoneGraph() = default;
    // Tells zone maps apart over time: a new one may reuse an old one's
    // address, never its serial.
    const u64 serial;
    virtual void markChunkDirtyAt(s32 x, s32 y) = 0;
    virtual void relinkFirstDirtyChunk() = 0;
    virtual void relinkAllChunks() = 0;
    virtual CHighMapNode* getNodeAt(s32 x, s32 y) = 0;
    // collectMark = 0 on every used node.
    virtual void ResetNodes() = 0;
    // Lists the node and its linked nodes up to distance steps away (see the
    // zone map); appends to out in listing order.
    virtual void collectNodes(CHighMapNode* start, s32 distance, std::vector<CHighMapNode*>& out) = 0;


private:
    static inline u64 lastSerial = 0;
};

// The path finder's builder, handed in at start-up; null: no zone maps.
using MapZoneGraphBuilder = MapZoneGraph* (*)(CMap& map);
void setMapZoneGraphBuilder(MapZoneGraphBuilder builder);
MapZoneGraphBuilder mapZoneGraphBuilder();
