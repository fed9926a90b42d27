/*
 * Exposes the zone map's tile record, chunk size setting and graph nodes to scripts. Tile fields
 * are mapped by offset, so scripts work directly on the record, while node reads go through
 * wrappers that check the node is still live before touching it.
 */
#include "ai/HighLevelMapScriptApi.h"

#include <angelscript.h>

#include <cstddef>

#include "ai/HighLevelMap.h"

using namespace AngelScript;

namespace {
// A handle kept over a map reload names a node that has gone: it reads as
// an empty node.
Vec2f nodeWorldPosition(CHighMapNode* node)
{
    return isLiveHighMapNode(node) ? node->getWorldPosition() : Vec2f(0.0f, 0.0f);
}
// A dead node costs 0, the same answer a live node of cost 0 gives, so scripts can't tell them
// apart by this value.
int nodeCost(CHighMapNode* node) { return isLiveHighMapNode(node) ? node->getCost() : 0; }
int nodeDistanceFromGround(CHighMapNode* node)
{
    return isLiveHighMapNode(node) ? node->getDistanceFromGround() : 0;
}
void setupChunkSize(int chunks) { SetupHighLevelMapChunkSize(chunks); }
} // namespace

void registerHighLevelMapScriptApi(asIScriptEngine* engine)
{
    if (!engine)
        return;
    // NOCOUNT means a script handle does not keep the object alive, which is why the node wrappers
    // test for liveness.
    engine->RegisterObjectType("CMapZoneTile", 0, asOBJ_REF | asOBJ_NOCOUNT);
    engine->RegisterObjectProperty("CMapZoneTile", "u8 edge", int(offsetof(CMapZoneTile, edge)));
    engine->RegisterObjectProperty("CMapZoneTile", "u8 cost", int(offsetof(CMapZoneTile, cost)));
    engine->RegisterObjectProperty("CMapZoneTile", "bool solid", int(offsetof(CMapZoneTile, solid)));
    engine->RegisterGlobalFunction("void SetupHighLevelMapChunkSize(int chunks)", asFUNCTION(setupChunkSize),
                                   asCALL_CDECL);
    engine->RegisterObjectType("CHighMapNode", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // The declaration names Vec2f, so it can be registered only once that type exists.
    if (engine->GetTypeInfoByName("Vec2f"))
        engine->RegisterObjectMethod("CHighMapNode", "Vec2f getWorldPosition()", asFUNCTION(nodeWorldPosition),
                                     asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("CHighMapNode", "int getCost()", asFUNCTION(nodeCost), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("CHighMapNode", "int getDistanceFromGround()", asFUNCTION(nodeDistanceFromGround),
                                 asCALL_CDECL_OBJLAST);
}
