#pragma once
// Everything the world's entity manager updates derives from CEntity: list
// membership, a lifetime in ticks, the dead/invalid flags and weak references
// (CEntityHandle) that are cleared when the entity dies.
#include <vector>

#include "app/CoreTypes.h"

// The look-ahead loads of the world's passes, each on or off: a blob's own
// lines and its components' in the entity pass, its shape's there, and the
// attachment pass's. All on; read once, for benchmarks that measure what
// each one saves, from ORV_ENTITY_PASS_PREFETCH ("none", or a list of
// "blobs", "shapes" and "attachments": those on). In a heap of 8,000 awake
// blobs each paid: without any one of them the two passes took some 3-7 ms
// a tick more, on about 9-12 ms.
struct EntityPassPrefetch
{
    bool blobs = true;
    bool shapes = true;
    bool attachments = true;
};
const EntityPassPrefetch& entityPassPrefetch();

class CEntity
{
public:
    // Appends the entity to the world task's entity list.
    CEntity();
    // Clears every handle that points here, then leaves the entity list
    // (unless the world is stopping, which empties the list itself).
    virtual ~CEntity();
    CEntity(const CEntity&) = delete;
    // Ends the entity. The entity's own kind decides how: most are deleted; a
    // kind that scripts may still hold detaches and keeps its storage until
    // the last script handle goes.
    virtual void Destroy() { delete this; }
    // What destruction does to the world: clears every handle that points
    // here and leaves the entity list (unless the world is stopping).
    void LeaveWorld();
    CEntity& operator=(const CEntity&) = delete;

    // Back to a fresh state: empty name, both flags clear, no lifetime.
    virtual void Reset();
    // One tick: counts the lifetime down and marks the entity dead at 0.
    virtual void Update();
    // Draws the debug label.
    virtual void Render();
    // A hook that no entity uses yet.
    virtual void OnIdle() {}
    virtual bool isAlive();
    virtual void Kill();

    // Resting: an entity whose next update would change nothing says so here,
    // after its update; the world's entity pass then leaves it out until
    // something stirs it (every change that gives it work again does).
    virtual bool isResting() { return false; }
    // Puts the entity back among those the entity pass updates; during a
    // pass it runs in this pass when it comes after the one running.
    void Stir();
    bool isStirred() const { return busy; }
    // Whether it sat out the entity passes since its last update and has not
    // been stirred since.
    bool isRestingNow() const { return !busy && restPass != 0; }
    // Asks for the line that isStirred reads.
    void prefetchStirred() const { __builtin_prefetch(&busy); }
    // The entity passes it has sat out so far in its present rest (0 when
    // it is not resting).
    u64 passesSatOut() const;
    // Called before the first update after a rest, with the number of
    // entity passes the entity sat out.
    virtual void ResumeAfterRest(u64 passesMissed) {}
    // Told when a resting entity is stirred (put back among the busy ones).
    virtual void onStirred() {}
    // Asks the processor ahead for what the entity's update reads, in
    // stages from 0 to kUpdatePrefetchStages - 1: each stage reads only
    // lines that the one before asked for (stage 0 reads the entity's own
    // first line). The entity pass calls it a few entities ahead; it changes
    // nothing.
    static constexpr int kUpdatePrefetchStages = 7;
    virtual void prefetchForUpdate(int stage) const {}

    // Weak references: addresses of pointer slots that point at this entity.
    void AddReference(CEntity** slot);
    void RemoveReference(CEntity** slot);
    void ClearReferences();
    const std::vector<CEntity**>& getReferences() const { return references; }

    // The debug label's text: the name, marked when invalid; empty when the
    // label is not drawn (debug level below 2 or no name).
    core::stringw getDebugLabel(s32 debugLevel) const;

    // Remaining lifetime in ticks; 0 or below never counts down.
    s32 lifeTicks = -1;
    bool invalid = false;
    bool dead = false;
    // Top-left corner of the debug label's rectangle, in screen pixels.
    s32 labelX = 0;
    s32 labelY = 0;
    core::stringc name;

    // Creation order: the order of the world's entity list.
    const u64 serial;

private:
    std::vector<CEntity**> references;
    // On the list of entities the entity pass updates.
    bool busy = false;
    // Out of the world for good (destroyed, or detached and kept for scripts).
    bool gone = false;
    // The entity pass in which it last ran before it rested (0: not resting).
    u64 restPass = 0;
    friend struct BusyEntities;
};

// A weak reference to an entity: reads null once the entity has died. A handle
// registers its own address with the target, so an attached handle must stay
// in place (keep it as a member of a heap object; never copy it).
class CEntityHandle
{
public:
    CEntityHandle() = default;
    // Detaches, so that the target never keeps the address of a dead handle.
    ~CEntityHandle();
    CEntityHandle(const CEntityHandle&) = delete;
    CEntityHandle& operator=(const CEntityHandle&) = delete;

    // Detaches from the old target (if any) and attaches to the new one.
    void assign(CEntity* entity);
    // Detaches from the target and clears it.
    void reset();

    CEntity* get() const { return target; }
    CEntity* operator->() const { return target; }
    explicit operator bool() const { return target != nullptr; }

    CEntity* target = nullptr;
};

// The world's entity list: an entity joins it when made and leaves it when
// destroyed, except while the world is stopping (the stop empties the list
// itself). The world hands both in while it exists; null: no world.
void setWorldEntityList(std::vector<CEntity*>* list, const bool* stopping);

// One pass of the entity manager over the list: update every entity (also
// those created during the pass), destroy the dead ones, kill the ones that
// are no longer alive. Over the world's list the pass walks only the
// entities that have work, in list order: a resting entity is left out
// until it is stirred.
void UpdateEntities(std::vector<CEntity*>& entities);

// The entities of the world's list that the entity pass updates, in list
// order (creation order), and the number of passes run.
std::vector<CEntity*> busyEntities();
// The same into `list` (its storage kept from call to call).
void busyEntities(std::vector<CEntity*>& list);
size_t busyEntityCount();
u64 entityPassCount();
// While set, told of every entity stirred (for a pass of the world's own
// that walks busy entities and must meet those stirred during it).
void setStirListener(void (*listener)(CEntity*));
// Forgets every entry at once (the world's stop, which destroys them all).
void clearBusyEntities();
// Stirs every entity of the world's list (a script file built anew may tick
// where it did not).
void stirAllEntities();
