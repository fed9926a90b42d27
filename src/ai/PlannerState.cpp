/*
 * Keeps planner states in a process-wide pool and supplies the rules for searching over them. A
 * PlannerSlot takes a state from the pool and gives it back on destruction, so a state's address
 * stays valid while its contents come and go. Comparisons, costs and distances go to script hooks
 * through callPairHook, with built-in answers when hookReady says no. For successors, the rules
 * open an expansion, run the hook and close it again; AddState records the states handed over in
 * between.
 */
#include "ai/PlannerState.h"

#include <angelscript.h>

#include <memory>

#include "ai/AiScriptFiles.h"
#include "ai/Brain.h"
#include "ai/HighLevelMap.h"
#include "blob/Blob.h"
#include "map/MapHostServices.h"
#include "script/ScriptDictionary.h"

using namespace AngelScript;

namespace {
s32 g_plannerStateIdCounter = 2000000;

s32 takeId()
{
    const s32 id = g_plannerStateIdCounter;
    // Wraps back to the start rather than past the top of s32.
    g_plannerStateIdCounter = id == INT32_MAX ? 2000000 : id + 1;
    return id;
}

// Every state a slot has held: never freed, recycled through the free list.
struct Pool
{
    // Holding the states by unique_ptr keeps their addresses fixed when this vector grows. The
    // free list points at the same states and owns nothing.
    std::vector<std::unique_ptr<PlannerState>> all;
    std::vector<PlannerState*> free;
};
// Deliberately never destroyed: a script may hold a handle until the end.
Pool& pool()
{
    static Pool* p = new Pool();
    return *p;
}

PlannerState* takeSlot()
{
    Pool& p = pool();
    if (!p.free.empty()) {
        PlannerState* s = p.free.back();
        p.free.pop_back();
        // The new id is given on reuse, not on return: until then the emptied state still reads
        // its old id.
        s->Renew();
        return s;
    }
    p.all.push_back(std::make_unique<PlannerState>());
    return p.all.back().get();
}

void giveSlot(PlannerState* s)
{
    // A slot that was moved from has no state to give back.
    if (!s)
        return;
    s->Clear();
    // A state given back is gone for the property sync too.
    s->properties.LeaveRegistry();
    pool().free.push_back(s);
}

CBlob* livingBlob(u16 id) { return id ? mapBlobs().LivingBlob(id) : nullptr; }

// Replaces the whole property set: entries found only in the target are lost. Of each entry the
// hash, type, name and value are carried over.
void copyProperties(CProperties& to, const CProperties& from)
{
    to.entries.clear();
    for (const auto& [hash, entry] : from.entries) {
        CProperty& copy = to.entries[hash];
        copy.hash = entry.hash;
        copy.type = entry.type;
        copy.name = entry.name;
        copy.value = entry.value;
    }
}

// Runs a planner hook with two states; false when it is missing or failed.
bool callPairHook(ScriptHook::Slot slot, const PlannerState& a, const PlannerState& b,
                  const std::function<void(asIScriptContext*)>& take)
{
    return callAiHook(
        g_plannerScriptFile, slot,
        [&](asIScriptContext* c) {
            c->SetArgObject(0, const_cast<PlannerState*>(&a));
            c->SetArgObject(1, const_cast<PlannerState*>(&b));
        },
        take);
}

// Both the hook and a free shared context are needed; callers use their built-in rule if either is
// lacking.
bool hookReady(ScriptHook::Slot slot)
{
    return aiHookAvailable(g_plannerScriptFile, slot) && aiSharedContextAvailable();
}
} // namespace

PlannerState::PlannerState() : PlannerState(std::string()) {}

// The base is built before the body runs, so it gets the counter's current value, and takeId then
// hands out that same number. Both therefore start with one id; taking the id earlier would set
// them apart.
PlannerState::PlannerState(const std::string& stateName) : CPropertyHolder(g_plannerStateIdCounter), name(stateName)
{
    id = takeId();
}

PlannerState::~PlannerState() = default;

void PlannerState::Clear()
{
    name.clear();
    pos = Vec2f(0.0f, 0.0f);
    team = 255;
    solution = false;
    blob = nullptr;
    blobId = 0;
    brain = nullptr;
    brainBlob = nullptr;
    brainBlobId = 0;
    highlevelnode = nullptr;
    properties.entries.clear();
    // Values in the dictionary may hold script objects: they go now, while
    // the engine that made them is surely alive.
    DropDictionary();
}

// The id must be taken before the property store moves to it. Clear has dropped the dictionary, so
// a new one is set up last.
void PlannerState::Renew()
{
    Clear();
    id = takeId();
    properties.MoveToSyncId(u32(id));
    ResetDictionary();
}

PlannerState& PlannerState::operator=(const PlannerState& other)
{
    // Without this test a self-assignment would lose its properties, since copyProperties clears
    // the target before it reads the source.
    if (&other == this)
        return *this;
    name = other.name;
    pos = other.pos;
    highlevelnode = other.highlevelnode;
    blob = other.blob;
    blobId = other.blobId;
    brain = other.brain;
    brainBlob = other.brainBlob;
    brainBlobId = other.brainBlobId;
    solution = other.solution;
    team = other.team;
    id = other.id;
    copyProperties(properties, other.properties);
    // The contents are copied into this state's own dictionary, made here if needed. When the
    // source has none, an existing dictionary is emptied but kept.
    if (other.dictionary) {
        if (!dictionary)
            ResetDictionary();
        if (dictionary)
            *dictionary = *other.dictionary;
    } else if (dictionary) {
        dictionary->deleteAll();
    }
    return *this;
}

CBlob* PlannerState::getBlob() const
{
    // The id finds the living blob and the address confirms it is the same one, so an id now used
    // by another blob reads as null. The stored pointer is compared, never followed.
    CBlob* living = livingBlob(blobId);
    return living && living == blob ? living : nullptr;
}

void PlannerState::setBlob(CBlob* b)
{
    blob = b;
    blobId = b ? b->getNetworkID() : 0;
}

CBrain* PlannerState::getBrain() const
{
    CBlob* living = livingBlob(brainBlobId);
    // The order matters: the brain is looked up through the living blob only after that blob is
    // known to be the remembered one. A blob that has since been given another brain also yields
    // null.
    return living && living == brainBlob && living->brain == brain ? brain : nullptr;
}

void PlannerState::setBrain(CBrain* b)
{
    brain = b;
    brainBlob = b ? b->blob : nullptr;
    brainBlobId = brainBlob ? brainBlob->getNetworkID() : 0;
}

CHighMapNode* PlannerState::getHighLevelNode() const
{
    return isLiveHighMapNode(highlevelnode) ? highlevelnode : nullptr;
}

bool PlannerState::isSameState(const PlannerState& other) const
{
    // Once the hook is ready its answer is final: a failed call means not the same, and does not
    // fall back to the built-in comparison.
    if (hookReady(ScriptHook::Free_onPlannerIsSameState)) {
        bool result = false;
        if (!callPairHook(ScriptHook::Free_onPlannerIsSameState, *this, other,
                          [&](asIScriptContext* c) { result = c->GetReturnByte() != 0; }))
            return false;
        return result;
    }
    const f32 tolerance = 0.000001f;
    // The built-in test needs equal names, positions within the tolerance on both axes, and equal
    // properties. Team, blob, brain and zone node are not compared.
    return name == other.name && other.pos.X >= pos.X - tolerance && other.pos.X <= pos.X + tolerance &&
           other.pos.Y >= pos.Y - tolerance && other.pos.Y <= pos.Y + tolerance &&
           properties.equals(other.properties);
}

bool PlannerState::isGoal(const PlannerState& goal) const
{
    if (hookReady(ScriptHook::Free_onPlannerIsGoal)) {
        bool result = false;
        if (!callPairHook(ScriptHook::Free_onPlannerIsGoal, *this, goal,
                          [&](asIScriptContext* c) { result = c->GetReturnByte() != 0; }))
            return false;
        return result;
    }
    // Reaching the goal without a goal hook means being the same state, which may itself be
    // decided by the same-state hook.
    return isSameState(goal);
}

f32 PlannerState::goalDistance(const PlannerState& goal) const
{
    // No hook gives 0, so the estimate favours no state over another; a hook that was ready but
    // failed gives -1 instead.
    if (!hookReady(ScriptHook::Free_onPlannerGoalDistance))
        return 0.0f;
    f32 result = 0.0f;
    if (!callPairHook(ScriptHook::Free_onPlannerGoalDistance, *this, goal,
                      [&](asIScriptContext* c) { result = c->GetReturnFloat(); }))
        return -1.0f;
    return result; // the search saturates NaN and infinities
}

f32 PlannerState::getCost(const PlannerState& successor) const
{
    // Without a hook each step costs 1, so a plan of three steps costs 3. A failed call gives -1.
    if (!hookReady(ScriptHook::Free_onPlannerGetCost))
        return 1.0f;
    f32 result = 1.0f;
    if (!callPairHook(ScriptHook::Free_onPlannerGetCost, *this, successor,
                      [&](asIScriptContext* c) { result = c->GetReturnFloat(); }))
        return -1.0f;
    return result;
}

// ---- Pool slots ----------------------------------------------------------------------

PlannerSlot::PlannerSlot() : state(takeSlot()) {}

PlannerSlot::PlannerSlot(const std::string& stateName) : state(takeSlot()) { state->name = stateName; }

// Copying from a moved-from slot leaves the new slot with an empty state of its own.
PlannerSlot::PlannerSlot(const PlannerSlot& other) : state(takeSlot())
{
    if (other.state)
        *state = *other.state;
}

PlannerSlot& PlannerSlot::operator=(const PlannerSlot& other)
{
    // Only contents are copied, so each slot keeps its own state and address. If either side was
    // moved from, nothing changes.
    if (other.state && state)
        *state = *other.state;
    return *this;
}

PlannerSlot::~PlannerSlot() { giveSlot(state); }

// With five states made and two on the free list, three are in use.
size_t plannerStatesInUse() { return pool().all.size() - pool().free.size(); }

// ---- The search ----------------------------------------------------------------------

void PlannerRules::successors(const PlannerSlot& s, Search&, const PlannerSlot* const*, int) const
{
    if (!owner)
        return;
    // Opening the expansion empties the previous successor list and lets AddState accept states
    // while the search is stepping. If the hook can't run, the list simply stays empty.
    owner->BeginExpansion();
    PlannerState* state = s.get();
    callAiHook(g_plannerScriptFile, ScriptHook::Free_onPlannerGetSuccessors,
               [&](asIScriptContext* c) { c->SetArgObject(0, state); });
    owner->EndExpansion();
}

// Without the owner set, the successor rule would return at once and no state would be expanded.
CPlannerSearch::CPlannerSearch() : CAStarSearch<PlannerRules>(0) { rules.owner = this; }

CPlannerSearch::Node* CPlannerSearch::AddState(const PlannerState& state)
{
    // Inside a step, states come only from the successor hook: any other
    // hook adding one would change the lists the step is walking.
    if (stepping && !inExpansion)
        return nullptr;
    // The limit is checked before a node is taken, so a refused state uses none.
    if (poolFull(kMaxBlocks))
        return nullptr;
    Node* node = NewSuccessorNode();
    *node->state = state;
    expansionSuccessors.push_back(node);
    added.push_back(node);
    return node;
}
