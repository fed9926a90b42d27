#include "ai/BrainScriptBindings.h"

#include <angelscript.h>

#include <cstddef>

#include "ai/Brain.h"
#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "script/ScriptHolder.h"

using namespace AngelScript;

namespace {
CBlob* brainBlob(CBrain* self) { return handOut(self->blob); }
void brainServerSetActive(bool on, CBrain* self) { self->server_SetActive(on); }
bool brainIsActive(CBrain* self) { return self->isActive(); }
BrainVars* brainVars(CBrain* self) { return &self->vars; }
CBlob* brainTarget(CBrain* self) { return handOut(self->getTarget()); }
void brainSetTarget(CBlob* target, CBrain* self) { self->SetTarget(target); }
void brainSetPathToGravity(Vec2f end, bool ignoreGravity, CBrain* self) { self->SetPathTo(end, ignoreGravity); }
void brainSetPathToStyle(Vec2f end, int style, CBrain* self) { self->SetPathTo(end, s32(style)); }
Vec2f brainPathPosition(CBrain* self) { return self->getPathPosition(); }
Vec2f brainNextPathPosition(CBrain* self) { return self->getNextPathPosition(); }
int brainPathSize(CBrain* self) { return self->getPathSize(); }
Vec2f brainPathPositionAt(int index, CBrain* self) { return self->getPathPositionAtIndex(index); }
void brainSuggestKeys(CBrain* self) { self->SetSuggestedKeys(); }
int brainState(CBrain* self) { return int(self->getState()); }
std::string brainStateString(CBrain* self) { return CBrain::stateString(self->getState()); }
bool brainSetHighLevelPath(Vec2f start, Vec2f end, CBrain* self) { return self->SetHighLevelPath(start, end); }
int brainHighPathSize(CBrain* self) { return self->getHighPathSize(); }
Vec2f brainHighPathPositionAt(int index, CBrain* self) { return self->getHighPathPositionAtIndex(index); }
Vec2f brainClosestNode(Vec2f pos, CBrain* self) { return self->getClosestNodeAtPosition(pos); }
void brainSetLowLevelPath(Vec2f start, Vec2f end, CBrain* self) { self->SetLowLevelPath(start, end); }
void brainResetLowLevelPath(CBrain* self) { self->ResetLowLevelPath(); }
void brainEndPath(CBrain* self) { self->EndPath(); }
Vec2f brainShootAim(Vec2f target, bool hardShot, bool& worthShooting, f32 heightModifier, CBrain* self)
{
    return self->getShootAimPosition(target, hardShot, worthShooting, heightModifier);
}

int fieldOffset(size_t field) { return int(field); }
} // namespace

void registerBrainScriptApi(asIScriptEngine* e)
{
    if (!e)
        return;
    const char* T = "CBrain";
    constexpr auto OBJ = asCALL_CDECL_OBJLAST;
    e->RegisterObjectType(T, 0, asOBJ_REF | asOBJ_NOCOUNT);
    e->RegisterObjectMethod(T, "CBlob@ getBlob()", asFUNCTION(brainBlob), OBJ);
    e->RegisterObjectMethod(T, "void server_SetActive(bool active)", asFUNCTION(brainServerSetActive), OBJ);
    e->RegisterObjectMethod(T, "bool isActive() const", asFUNCTION(brainIsActive), OBJ);
    RegisterScriptHolderMethods(e, T, scriptHolderOffset<CBrain>());
    e->RegisterObjectMethod(T, "bool isActive()", asFUNCTION(brainIsActive), OBJ);

    const char* V = "BrainVars";
    e->RegisterObjectType(V, 0, asOBJ_REF | asOBJ_NOCOUNT);
    e->RegisterObjectProperty(V, "Vec2f lastPathPos", fieldOffset(offsetof(BrainVars, lastPathPos)));
    e->RegisterObjectProperty(V, "Vec2f lastPathPos2", fieldOffset(offsetof(BrainVars, lastPathPos2)));
    e->RegisterObjectMethod(T, "BrainVars@ getVars()", asFUNCTION(brainVars), OBJ);

    e->SetDefaultNamespace("CBrain");
    e->RegisterEnum("BrainState");
    e->RegisterEnumValue("BrainState", "idle", CBrain::idle);
    e->RegisterEnumValue("BrainState", "searching", CBrain::searching);
    e->RegisterEnumValue("BrainState", "wrong_path", CBrain::wrong_path);
    e->RegisterEnumValue("BrainState", "has_path", CBrain::has_path);
    e->RegisterEnumValue("BrainState", "stuck", CBrain::stuck);
    e->SetDefaultNamespace("");

    e->RegisterObjectMethod(T, "CBlob@ getTarget()", asFUNCTION(brainTarget), OBJ);
    e->RegisterObjectMethod(T, "void SetTarget(CBlob @blob)", asFUNCTION(brainSetTarget), OBJ);
    e->RegisterObjectMethod(T, "void SetPathTo(Vec2f endpoint, bool ignoreGravity)", asFUNCTION(brainSetPathToGravity),
                            OBJ);
    e->RegisterObjectMethod(T, "void SetPathTo(Vec2f endpoint, int search_style)", asFUNCTION(brainSetPathToStyle),
                            OBJ);
    e->RegisterObjectMethod(T, "Vec2f getPathPosition()", asFUNCTION(brainPathPosition), OBJ);
    e->RegisterObjectMethod(T, "Vec2f getNextPathPosition()", asFUNCTION(brainNextPathPosition), OBJ);
    e->RegisterObjectMethod(T, "int getPathSize()", asFUNCTION(brainPathSize), OBJ);
    e->RegisterObjectMethod(T, "Vec2f getPathPositionAtIndex( int index )", asFUNCTION(brainPathPositionAt), OBJ);
    e->RegisterObjectMethod(T, "void SetSuggestedKeys()", asFUNCTION(brainSuggestKeys), OBJ);
    e->RegisterObjectMethod(T, "CBrain::BrainState getState()", asFUNCTION(brainState), OBJ);
    e->RegisterObjectMethod(T, "string getStateString()", asFUNCTION(brainStateString), OBJ);
    e->RegisterObjectMethod(T, "bool SetHighLevelPath(Vec2f start, Vec2f end)", asFUNCTION(brainSetHighLevelPath),
                            OBJ);
    e->RegisterObjectMethod(T, "int getHighPathSize()", asFUNCTION(brainHighPathSize), OBJ);
    e->RegisterObjectMethod(T, "Vec2f getHighPathPositionAtIndex( int index )", asFUNCTION(brainHighPathPositionAt),
                            OBJ);
    e->RegisterObjectMethod(T, "Vec2f getClosestNodeAtPosition( Vec2f pos )", asFUNCTION(brainClosestNode), OBJ);
    e->RegisterObjectMethod(T, "void SetLowLevelPath( Vec2f start, Vec2f end )", asFUNCTION(brainSetLowLevelPath),
                            OBJ);
    e->RegisterObjectMethod(T, "void ResetLowLevelPath()", asFUNCTION(brainResetLowLevelPath), OBJ);
    e->RegisterObjectMethod(T, "void EndPath()", asFUNCTION(brainEndPath), OBJ);
    e->RegisterObjectMethod(T,
                            "Vec2f getShootAimPosition( Vec2f targetPos, bool hardShot, bool &out worthShooting, "
                            "const f32 heightModifier )",
                            asFUNCTION(brainShootAim), OBJ);
    e->RegisterObjectProperty(T, "int failtime_end", fieldOffset(offsetof(CBrain, failtime_end)));
    e->RegisterObjectProperty(T, "int lowLevelSteps", fieldOffset(offsetof(CBrain, lowLevelSteps)));
    e->RegisterObjectProperty(T, "int lowLevelMaxSteps", fieldOffset(offsetof(CBrain, lowLevelMaxSteps)));
}
