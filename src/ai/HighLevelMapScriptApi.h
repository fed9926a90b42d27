#pragma once
// The script side of the path finder's high-level map: the tile record that
// the "onHighLevelNode" hook classifies, the chunk size setting and the graph
// node that map scripts read.
// NOTE: a stand-in until the high-level path map is built: the types and the
// setting exist for scripts, but no map builds nodes yet, so the map's node
// queries find none (as on a client).
#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }

class CHighMapNode;

// One tile of a chunk as the zone hook sees it.
struct CMapZoneTile
{
    CHighMapNode* node = nullptr;
    s32 x = 0;
    s32 y = 0;
    u8 edge = 0;
    u8 cost = 10;
    bool solid = false;
};

// One zone of a chunk: a node of the high-level graph.
class CHighMapNode
{
public:
    virtual ~CHighMapNode() = default;
    // The centre of the node's tile in world units.
    Vec2f getWorldPosition() const { return worldPosition; }
    s32 getCost() const { return cost; }
    s32 getDistanceFromGround() const { return distanceFromGround; }

    Vec2f worldPosition;
    s32 cost = 0;
    s32 distanceFromGround = 0;
};

// Sets the chunk size in tiles (below 1: not set) and the tiles per chunk.
void SetupHighLevelMapChunkSize(s32 chunks);

// Registers CMapZoneTile, SetupHighLevelMapChunkSize and CHighMapNode, in
// that order; the map's registration begins with it.
void registerHighLevelMapScriptApi(AngelScript::asIScriptEngine* engine);
