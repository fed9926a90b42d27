#include "ai/HighLevelMapScriptApi.h"

#include <angelscript.h>

#include <cstddef>

using namespace AngelScript;

namespace {
s32 g_chunkSize = 0;
s32 g_tilesPerChunk = 0;

Vec2f nodeWorldPosition(CHighMapNode* node) { return node->getWorldPosition(); }
int nodeCost(CHighMapNode* node) { return node->getCost(); }
int nodeDistanceFromGround(CHighMapNode* node) { return node->getDistanceFromGround(); }
} // namespace

void SetupHighLevelMapChunkSize(s32 chunks)
{
    g_chunkSize = chunks;
    g_tilesPerChunk = chunks * chunks;
}

void registerHighLevelMapScriptApi(asIScriptEngine* engine)
{
    if (!engine)
        return;
    engine->RegisterObjectType("CMapZoneTile", 0, asOBJ_REF | asOBJ_NOCOUNT);
    engine->RegisterObjectProperty("CMapZoneTile", "u8 edge", int(offsetof(CMapZoneTile, edge)));
    engine->RegisterObjectProperty("CMapZoneTile", "u8 cost", int(offsetof(CMapZoneTile, cost)));
    engine->RegisterObjectProperty("CMapZoneTile", "bool solid", int(offsetof(CMapZoneTile, solid)));
    engine->RegisterGlobalFunction("void SetupHighLevelMapChunkSize(int chunks)",
                                   asFUNCTION(SetupHighLevelMapChunkSize), asCALL_CDECL);
    engine->RegisterObjectType("CHighMapNode", 0, asOBJ_REF | asOBJ_NOCOUNT);
    if (engine->GetTypeInfoByName("Vec2f"))
        engine->RegisterObjectMethod("CHighMapNode", "Vec2f getWorldPosition()", asFUNCTION(nodeWorldPosition),
                                     asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("CHighMapNode", "int getCost()", asFUNCTION(nodeCost), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("CHighMapNode", "int getDistanceFromGround()", asFUNCTION(nodeDistanceFromGround),
                                 asCALL_CDECL_OBJLAST);
}
