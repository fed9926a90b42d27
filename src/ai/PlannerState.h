#pragma once
// Planner states: the abstract states a brain plans over. A state has a name,
// a position, a team, references to a blob, a brain and a zone node, and the
// whole property store of a property holder; the game's scripts say what the
// states mean through five hooks (successors, step cost, goal distance, same
// state, goal test), with built-in rules when a hook is missing.
//
// Scripts hold plain handles to states. So that a kept handle never points at
// freed memory, every state lives in a process-wide pool of slots that are
// recycled, never freed: a state given back is emptied, and a handle kept
// past its plan (or its brain) reads an empty state or a later one.
#include <string>
#include <vector>

#include "ai/AStarSearch.h"
#include "script/PropertyHolder.h"

class CBlob;
class CBrain;
class CHighMapNode;

class PlannerState : public CPropertyHolder
{
public:
    PlannerState();
    explicit PlannerState(const std::string& name);
    ~PlannerState() override;

    // Copies every field, the id (the hash code) and the properties.
    PlannerState& operator=(const PlannerState& other);
    PlannerState(const PlannerState&) = delete;

    bool isSameState(const PlannerState& other) const;
    bool isGoal(const PlannerState& goal) const;
    f32 goalDistance(const PlannerState& goal) const;
    f32 getCost(const PlannerState& successor) const;

    u32 getHashCode() const { return u32(id); }
    s32 getId() const { return id; }

    // The references are checked when read: a blob that has gone, a brain
    // whose blob has gone and a zone node of a replaced map read as null.
    CBlob* getBlob() const;
    void setBlob(CBlob* blob);
    CBrain* getBrain() const;
    void setBrain(CBrain* brain);
    CHighMapNode* getHighLevelNode() const;
    void setHighLevelNode(CHighMapNode* node) { highlevelnode = node; }

    // Empties the state and gives it a new id (a slot taken from the pool).
    void Renew();
    // Empties the state (a slot given back to the pool).
    void Clear();

    std::string name;
    Vec2f pos{0.0f, 0.0f};
    u8 team = 255;
    bool solution = false;

private:
    s32 id = 0;
    CBlob* blob = nullptr;
    u16 blobId = 0;
    CBrain* brain = nullptr;
    CBlob* brainBlob = nullptr;
    u16 brainBlobId = 0;
    CHighMapNode* highlevelnode = nullptr;
};

// One pool slot, owned: taking one renews a recycled state or makes a new
// one; copying copies the state's contents into a slot of its own; the slot
// goes back to the pool with its owner.
class PlannerSlot
{
public:
    PlannerSlot();
    explicit PlannerSlot(const std::string& name);
    PlannerSlot(const PlannerSlot& other);
    PlannerSlot(PlannerSlot&& other) noexcept : state(other.state) { other.state = nullptr; }
    PlannerSlot& operator=(const PlannerSlot& other);
    PlannerSlot& operator=(PlannerSlot&& other) = delete;
    ~PlannerSlot();

    PlannerState* get() const { return state; }
    PlannerState* operator->() const { return state; }
    PlannerState& operator*() const { return *state; }

private:
    PlannerState* state;
};

// How many of the pool's state slots are in use.
size_t plannerStatesInUse();

struct PlannerRules
{
    using State = PlannerSlot;
    using Search = CAStarSearch<PlannerRules>;

    u32 hash(const PlannerSlot& s) const { return s->getHashCode(); }
    bool same(const PlannerSlot& a, const PlannerSlot& b) const { return a->isSameState(*b); }
    bool isGoal(const PlannerSlot& s, const PlannerSlot& goal) const { return s->isGoal(*goal); }
    f32 goalDistance(const PlannerSlot& s, const PlannerSlot& goal) const { return s->goalDistance(*goal); }
    f32 cost(const PlannerSlot& from, const PlannerSlot& to) const { return from->getCost(*to); }
    // Calls "onPlannerGetSuccessors", in which the script adds the successors
    // with its brain's AddPlannerState; the ancestors are not used.
    void successors(const PlannerSlot& s, Search& search, const PlannerSlot* const* ancestors, int count) const;

    // The search these rules belong to (for its successor list).
    class CPlannerSearch* owner = nullptr;
};

class CPlannerSearch : public CAStarSearch<PlannerRules>
{
public:
    // At most this many blocks of 1,024 nodes; AddState refuses beyond.
    static constexpr size_t kMaxBlocks = 8;

    CPlannerSearch();

    // A node for a state the script adds: on the successor list of the
    // expansion under way and on the list of every added node. Null when the
    // pool is full or while a rule other than the successor rule runs.
    Node* AddState(const PlannerState& state);
    // Empties the successor list (before each expansion).
    void BeginExpansion()
    {
        expansionSuccessors.clear();
        inExpansion = true;
    }
    void EndExpansion() { inExpansion = false; }
    bool expanding() const { return inExpansion; }

    std::vector<Node*> expansionSuccessors;
    std::vector<Node*> added;
    // The brain is stepping the search (a hook runs somewhere inside it).
    bool stepping = false;
    // The kinds of refused request reported for this plan (one bit each).
    u8 refusalsReported = 0;

private:
    bool inExpansion = false;
};
