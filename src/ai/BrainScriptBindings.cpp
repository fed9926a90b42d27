/*
 * Exposes the brain, its vars and the planner's states to AngelScript. Small free functions adapt
 * each call: they take the object as the last argument, pass it on to CBrain or PlannerState, and
 * settle the reference counts of handles that cross the border. Registration runs in a fixed
 * order, because a declaration may only name types the engine already knows: first the brain type,
 * then the planner states that refer to it, then the brain's vars, enum and remaining methods.
 * Some fields are bound by their offset, so scripts read and write those directly in the object.
 */
#include "ai/BrainScriptBindings.h"

#include <angelscript.h>

#include <cstddef>

#include "ai/Brain.h"
#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/ComponentScriptRefs.h"
#include "script/PropertyHolder.h"
#include "script/ScriptArray.h"
#include "script/ScriptHolder.h"

using namespace AngelScript;

namespace {
// AngelScript treats a returned handle as a reference the script owns and will release, so the
// blob goes out through handOut and not as a bare pointer.
CBlob* brainBlob(CBrain* self) { return handOut(self->blob); }
void brainServerSetActive(bool on, CBrain* self) { self->server_SetActive(on); }
bool brainIsActive(CBrain* self) { return self->isActive(); }
// The vars live inside the brain and have no count of their own, so the reference is taken on the
// brain first; if that yields null, so does this.
BrainVars* brainVars(CBrain* self) { return handOutComponent(self) ? &self->vars : nullptr; }
CBlob* brainTarget(CBrain* self) { return handOut(self->getTarget()); }
void brainSetTarget(CBlob* target, CBrain* self) { self->SetTarget(target); }
// SetPathTo is overloaded in C++, so each form gets a wrapper with its own name; the type of the
// second argument picks the form.
void brainSetPathToGravity(Vec2f end, bool ignoreGravity, CBrain* self) { self->SetPathTo(end, ignoreGravity); }
void brainSetPathToStyle(Vec2f end, int style, CBrain* self) { self->SetPathTo(end, s32(style)); }
Vec2f brainPathPosition(CBrain* self) { return self->getPathPosition(); }
Vec2f brainNextPathPosition(CBrain* self) { return self->getNextPathPosition(); }
int brainPathSize(CBrain* self) { return self->getPathSize(); }
Vec2f brainPathPositionAt(int index, CBrain* self) { return self->getPathPositionAtIndex(index); }
void brainSuggestKeys(CBrain* self) { self->SetSuggestedKeys(); }
int brainState(CBrain* self) { return int(self->getState()); }
// Returns a string by value, so the script gets its own copy of the fixed text.
std::string brainStateString(CBrain* self) { return CBrain::stateString(self->getState()); }
bool brainSetHighLevelPath(Vec2f start, Vec2f end, CBrain* self) { return self->SetHighLevelPath(start, end); }
int brainHighPathSize(CBrain* self) { return self->getHighPathSize(); }
Vec2f brainHighPathPositionAt(int index, CBrain* self) { return self->getHighPathPositionAtIndex(index); }
Vec2f brainClosestNode(Vec2f pos, CBrain* self) { return self->getClosestNodeAtPosition(pos); }
void brainSetLowLevelPath(Vec2f start, Vec2f end, CBrain* self) { self->SetLowLevelPath(start, end); }
void brainResetLowLevelPath(CBrain* self) { self->ResetLowLevelPath(); }
void brainEndPath(CBrain* self) { self->EndPath(); }
// The flag comes back through a reference. getShootAimPosition sets it at its start, so the
// script's &out value is filled on every path.
Vec2f brainShootAim(Vec2f target, bool hardShot, bool& worthShooting, f32 heightModifier, CBrain* self)
{
    return self->getShootAimPosition(target, hardShot, worthShooting, heightModifier);
}

// RegisterObjectProperty takes an int, while offsetof yields a size_t.
int fieldOffset(size_t field) { return int(field); }

// ---- Planning ----
bool brainPlanStatePath(PlannerState* start, PlannerState* end, CBrain* self)
{
    return self->PlanBestStatePath(start, end);
}
bool brainStatePathStep(CBrain* self) { return self->StatePathStep(); }
PlannerState* brainAddPlannerState(const std::string& name, CBrain* self) { return self->AddPlannerState(name); }
PlannerState* brainGetPlannerState(const std::string& name, CBrain* self) { return self->getPlannerState(name); }

// Appends the states to the script's array (not emptied first); the array
// handle the script passed is given back.
bool appendStates(ScriptArray* list, const std::vector<PlannerState*>& states)
{
    // With no array there is also no handle to release.
    if (!list)
        return false;
    for (PlannerState* state : states) {
        list->Resize(list->GetSize() + 1);
        // SetValue receives the address of the element, and the elements are handles, so the
        // address of the pointer is passed. PlannerState handles are not counted, so no reference
        // has to be added.
        list->SetValue(list->GetSize() - 1, &state);
    }
    // Tests the whole array, not just what was appended: an array that arrives with one entry and
    // gains none still gives true. It must be read before the release, which may free the array.
    const bool any = list->GetSize() > 0;
    list->Release();
    return any;
}
// Both list calls return raw pointers into the planner or the brain's kept copies, so a script
// should use them at once and not store them across a new plan.
bool brainGetPlannerStates(ScriptArray* list, CBrain* self) { return appendStates(list, self->listPlannerStates()); }
bool brainGetPlannerSolution(ScriptArray* list, CBrain* self)
{
    return appendStates(list, self->listPlannerSolution());
}

// ---- PlannerState ----
CBlob* stateBlob(PlannerState* self) { return handOut(self->getBlob()); }
// A handle passed by value arrives with a reference that the called function must give up. It is
// released only after the state has stored the blob, so the blob cannot go away in between.
void stateSetBlob(CBlob* blob, PlannerState* self)
{
    self->setBlob(blob);
    releaseHandle(blob);
}
CBrain* stateBrain(PlannerState* self) { return handOutComponent(self->getBrain()); }
// Follows the same order as set_blob, with the component's own release.
void stateSetBrain(CBrain* brain, PlannerState* self)
{
    self->setBrain(brain);
    releaseComponent(brain);
}
CHighMapNode* stateNode(PlannerState* self) { return self->getHighLevelNode(); }
void stateSetNode(CHighMapNode* node, PlannerState* self) { self->setHighLevelNode(node); }
void statePrint(PlannerState*) {}
// Compares only the script-set properties: two states with different names or positions but equal
// properties count as the same. A null argument gives false.
bool stateHasSameProperties(PlannerState* other, PlannerState* self)
{
    return other && self->properties.equals(other->properties);
}
// Copies through the C++ assignment, then returns the target itself so that assignments can be
// chained in a script.
PlannerState& stateAssign(const PlannerState& other, PlannerState* self)
{
    *self = other;
    return *self;
}
u32 stateHashCode(PlannerState* self) { return self->getHashCode(); }

// Pointer arithmetic on storage that holds no object (so the dynamic-type
// check stays off).
__attribute__((no_sanitize("undefined"))) int plannerHolderOffset()
{
    // A real address is needed because a cast of a null pointer to a base class stays null and
    // would hide the offset. The aligned buffer supplies one without constructing a state.
    alignas(PlannerState) static char probe[sizeof(PlannerState)];
    auto* state = reinterpret_cast<PlannerState*>(probe);
    // The cast moves the pointer to the CPropertyHolder part, and the difference is its place in
    // the object: a base that starts 16 bytes in gives 16.
    return int(reinterpret_cast<char*>(static_cast<CPropertyHolder*>(state)) - reinterpret_cast<char*>(state));
}

// Must run after CBrain is registered, since get_brain names it, and before the CBrain methods
// that take or return PlannerState handles.
void registerPlannerStateScriptApi(asIScriptEngine* e)
{
    const char* P = "PlannerState";
    constexpr auto OBJ = asCALL_CDECL_OBJLAST;
    // As a reference type without counting, a script handle does not keep a state alive. The
    // planner's nodes and the brain's kept lists own the states, and a handle is good only as long
    // as they hold it.
    e->RegisterObjectType(P, 0, asOBJ_REF | asOBJ_NOCOUNT);
    e->RegisterObjectProperty(P, "Vec2f pos", fieldOffset(offsetof(PlannerState, pos)));
    e->RegisterObjectProperty(P, "string name", fieldOffset(offsetof(PlannerState, name)));
    // The references are read through checks: one to a blob, brain or node
    // that has gone reads as null.
    e->RegisterObjectMethod(P, "CBlob@ get_blob()", asFUNCTION(stateBlob), OBJ);
    e->RegisterObjectMethod(P, "void set_blob(CBlob@ blob)", asFUNCTION(stateSetBlob), OBJ);
    e->RegisterObjectMethod(P, "CBrain@ get_brain()", asFUNCTION(stateBrain), OBJ);
    e->RegisterObjectMethod(P, "void set_brain(CBrain@ brain)", asFUNCTION(stateSetBrain), OBJ);
    e->RegisterObjectProperty(P, "u8 team", fieldOffset(offsetof(PlannerState, team)));
    // AngelScript rejects a declaration that names an unknown type, so the node accessors exist
    // only if CHighMapNode was registered earlier.
    if (e->GetTypeInfoByName("CHighMapNode")) {
        e->RegisterObjectMethod(P, "CHighMapNode@ get_highlevelnode()", asFUNCTION(stateNode), OBJ);
        e->RegisterObjectMethod(P, "void set_highlevelnode(CHighMapNode@ node)", asFUNCTION(stateSetNode), OBJ);
    }
    // FinishPlan sets this on the states of the solution, so a script going through all states can
    // pick those out.
    e->RegisterObjectProperty(P, "bool solution", fieldOffset(offsetof(PlannerState, solution)));
    e->RegisterObjectMethod(P, "void Print()", asFUNCTION(statePrint), OBJ);
    e->RegisterObjectMethod(P, "bool hasSameProperties( PlannerState@ state )", asFUNCTION(stateHasSameProperties),
                            OBJ);
    e->RegisterObjectMethod(P, "PlannerState &opAssign(const PlannerState&in)", asFUNCTION(stateAssign), OBJ);
    e->RegisterObjectMethod(P, "u32 getHashCode() const", asFUNCTION(stateHashCode), OBJ);
    // The shared property methods work on the CPropertyHolder part, so they need its offset within
    // PlannerState.
    RegisterPropertyHolderMethods(e, P, plannerHolderOffset());
}
} // namespace

// Call once per engine, after CBlob, Vec2f, string and the array type are known, as the
// declarations below use them.
void registerBrainScriptApi(asIScriptEngine* e)
{
    if (!e)
        return;
    const char* T = "CBrain";
    // With this convention the object pointer is the last C++ argument, which is why self closes
    // each wrapper's parameter list. A wrapper with another order would still register but read
    // its arguments wrongly.
    constexpr auto OBJ = asCALL_CDECL_OBJLAST;
    // The brain and its vars count on the blob.
    registerComponentType<CBrain>(e, T);
    registerPlannerStateScriptApi(e);
    e->RegisterObjectMethod(T, "CBlob@ getBlob()", asFUNCTION(brainBlob), OBJ);
    e->RegisterObjectMethod(T, "void server_SetActive(bool active)", asFUNCTION(brainServerSetActive), OBJ);
    e->RegisterObjectMethod(T, "bool isActive() const", asFUNCTION(brainIsActive), OBJ);
    RegisterScriptHolderMethods(e, T, scriptHolderOffset<CBrain>());
    // The same wrapper also serves a non-const form, which AngelScript keeps apart from the const
    // one above.
    e->RegisterObjectMethod(T, "bool isActive()", asFUNCTION(brainIsActive), OBJ);

    const char* V = "BrainVars";
    // Ties the record to the vars member of CBrain, so that its handles count on the owner and not
    // on the record.
    registerRecordType<CBrain, BrainVars, &CBrain::vars>(e, V);
    // Only the two vectors become properties; word is not registered here.
    e->RegisterObjectProperty(V, "Vec2f lastPathPos", fieldOffset(offsetof(BrainVars, lastPathPos)));
    e->RegisterObjectProperty(V, "Vec2f lastPathPos2", fieldOffset(offsetof(BrainVars, lastPathPos2)));
    e->RegisterObjectMethod(T, "BrainVars@ getVars()", asFUNCTION(brainVars), OBJ);

    // Puts the enum under the brain's name, so that scripts write CBrain::BrainState as getState
    // declares it below.
    e->SetDefaultNamespace("CBrain");
    e->RegisterEnum("BrainState");
    e->RegisterEnumValue("BrainState", "idle", CBrain::idle);
    e->RegisterEnumValue("BrainState", "searching", CBrain::searching);
    e->RegisterEnumValue("BrainState", "wrong_path", CBrain::wrong_path);
    e->RegisterEnumValue("BrainState", "has_path", CBrain::has_path);
    e->RegisterEnumValue("BrainState", "stuck", CBrain::stuck);
    // The default namespace stays set on the engine, so without this reset later registrations
    // would land in CBrain.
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
    // Script enums are 32-bit integers, which is why the wrapper returns an int. The enum must be
    // registered before this line.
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
    // Scripts know PlanBestStatePath under this shorter name. It returns false for a null start or
    // goal, for a retired brain, and when called from a hook of the running step.
    e->RegisterObjectMethod(T, "bool PlanStatePath( PlannerState@ start, PlannerState@ end )",
                            asFUNCTION(brainPlanStatePath), OBJ);
    e->RegisterObjectMethod(T, "bool StatePathStep()", asFUNCTION(brainStatePathStep), OBJ);
    // These five are plain s32 fields that scripts write without any check, so their C++ type must
    // stay 32 bits wide and the code that reads them must cope with any value.
    e->RegisterObjectProperty(T, "int failtime_end", fieldOffset(offsetof(CBrain, failtime_end)));
    // Used as written: zero or a negative number ends a plan after its first step.
    e->RegisterObjectProperty(T, "int plannerMaxSteps", fieldOffset(offsetof(CBrain, plannerMaxSteps)));
    // StatePathStep bounds this on reading, so a huge value cannot hold up one call for more than
    // 4096 steps.
    e->RegisterObjectProperty(T, "int plannerSearchSteps", fieldOffset(offsetof(CBrain, plannerSearchSteps)));
    e->RegisterObjectProperty(T, "int lowLevelSteps", fieldOffset(offsetof(CBrain, lowLevelSteps)));
    e->RegisterObjectProperty(T, "int lowLevelMaxSteps", fieldOffset(offsetof(CBrain, lowLevelMaxSteps)));
    // Gives null when the state is refused, for instance when the planner is full, so scripts must
    // test the handle before using it.
    e->RegisterObjectMethod(T, "PlannerState@ AddPlannerState( const string &in name )",
                            asFUNCTION(brainAddPlannerState), OBJ);
    // The array comes as a handle, whose reference appendStates releases. Entries are added behind
    // those already there, so a script that reuses an array should empty it first.
    e->RegisterObjectMethod(T, "bool getPlannerStates( PlannerState@[]@ states )", asFUNCTION(brainGetPlannerStates),
                            OBJ);
    e->RegisterObjectMethod(T, "bool getPlannerSolution( PlannerState@[]@ states )",
                            asFUNCTION(brainGetPlannerSolution), OBJ);
    // Searches the live planner only; once a plan has ended, its states are reached through
    // getPlannerStates.
    e->RegisterObjectMethod(T, "PlannerState@ getPlannerState( const string &in name )",
                            asFUNCTION(brainGetPlannerState), OBJ);
}
