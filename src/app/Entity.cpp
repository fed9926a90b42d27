#include "app/Entity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ApplicationState.h"
#include "app/DebugDraw.h"

namespace {
// Removes the first entry equal to value, keeping the order of the others.
template <typename T>
bool eraseFirst(std::vector<T>& list, const T& value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}
// The debug level g_debug.
s32 debugLevel()
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_debug : 0;
}
} // namespace

namespace {
std::vector<CEntity*>* g_worldEntities = nullptr;
const bool* g_worldStopping = nullptr;
u64 g_nextSerial = 1;

bool worldStopping() { return g_worldStopping && *g_worldStopping; }
} // namespace

// The entities of the world's list that have work, sorted by serial (so in
// list order). An entity that rests or goes leaves a hole (null), closed
// after the pass; the serial stays so that the order can still be searched.
// An entity stirred whose place is not at the end and was not left as a hole
// waits, unsorted, among the pending ones; they are sorted into the entries
// in one merge before they are walked (before the next pass, or before the
// list is read in order), so that stirring many entities in any order costs
// no more than sorting them. During a pass only those behind the running
// entry wait there (they run in the next pass); one ahead of it is put in
// its place at once, to run in this pass.
struct BusyEntities
{
    struct Entry
    {
        u64 serial = 0;
        CEntity* entity = nullptr;
    };
    std::vector<Entry> entries;
    std::vector<Entry> pending;
    bool holes = false;
    bool passing = false;
    size_t cursor = 0;
    u64 passes = 0;
    void (*listener)(CEntity*) = nullptr;

    static bool bySerial(const Entry& a, const Entry& b) { return a.serial < b.serial; }
    std::vector<Entry>::iterator find(u64 serial)
    {
        return std::lower_bound(entries.begin(), entries.end(), serial,
                                [](const Entry& e, u64 s) { return e.serial < s; });
    }
    // Sorts the pending entries into the list. During a pass every pending
    // entry lies behind the running one (it was stirred behind it, and the
    // pass only moves on), so the running entry moves up by their number.
    void settle()
    {
        if (pending.empty())
            return;
        std::sort(pending.begin(), pending.end(), bySerial);
        const size_t before = entries.size();
        entries.insert(entries.end(), pending.begin(), pending.end());
        std::inplace_merge(entries.begin(), entries.begin() + std::ptrdiff_t(before), entries.end(), bySerial);
        if (passing)
            cursor += pending.size();
        pending.clear();
    }
    void add(CEntity* entity)
    {
        if (entity->busy)
            return;
        entity->busy = true;
        if (entries.empty() || entries.back().serial < entity->serial) {
            entries.push_back({entity->serial, entity});
        } else {
            auto at = find(entity->serial);
            if (at != entries.end() && at->serial == entity->serial) {
                // Its hole is still there: filled again in place.
                at->entity = entity;
            } else if (!passing || size_t(at - entries.begin()) <= cursor) {
                // Outside a pass, or before (or at) the running entry: it
                // runs in the next pass, sorted in before it.
                pending.push_back({entity->serial, entity});
            } else {
                // After the running entry: it runs in this pass, in its place.
                entries.insert(at, {entity->serial, entity});
            }
        }
        if (listener)
            listener(entity);
    }
    // Leaves a hole in the entity's place among the entries; false when it
    // has none there.
    bool leaveHole(CEntity* entity)
    {
        auto at = find(entity->serial);
        if (at == entries.end() || at->entity != entity)
            return false;
        at->entity = nullptr;
        holes = true;
        return true;
    }
    void remove(CEntity* entity)
    {
        if (!entity->busy)
            return;
        entity->busy = false;
        if (leaveHole(entity) || pending.empty())
            return;
        if (!passing) {
            // Outside a pass the pending ones may be many: sorted in first.
            settle();
            leaveHole(entity);
            return;
        }
        // During a pass only those stirred behind the running entry wait.
        auto waiting = std::find_if(pending.begin(), pending.end(), [entity](const Entry& e) { return e.entity == entity; });
        if (waiting != pending.end()) {
            *waiting = pending.back();
            pending.pop_back();
        }
    }
    void compact()
    {
        if (!holes)
            return;
        std::erase_if(entries, [](const Entry& e) { return e.entity == nullptr; });
        holes = false;
    }
    // One pass of the entity manager over the busy entities.
    static void run(BusyEntities& list);
    // Only when the entities listed are gone or leave with the list.
    void clear()
    {
        entries.clear();
        pending.clear();
        holes = false;
    }
};

namespace {
BusyEntities& busyList()
{
    static BusyEntities list;
    return list;
}
} // namespace

void setWorldEntityList(std::vector<CEntity*>* list, const bool* stopping)
{
    if (list != g_worldEntities)
        busyList().clear();
    g_worldEntities = list;
    g_worldStopping = list ? stopping : nullptr;
}

CEntity::CEntity() : serial(g_nextSerial++)
{
    if (g_worldEntities) {
        g_worldEntities->push_back(this);
        busyList().add(this);
    }
}

CEntity::~CEntity() { LeaveWorld(); }

void CEntity::LeaveWorld()
{
    ClearReferences();
    gone = true;
    if (worldStopping()) {
        // The stop forgets every entry at once.
        busy = false;
        return;
    }
    busyList().remove(this);
    if (g_worldEntities)
        eraseFirst(*g_worldEntities, this);
}

void CEntity::Stir()
{
    if (busy || gone || !g_worldEntities || worldStopping())
        return;
    busyList().add(this);
    onStirred();
}

u64 CEntity::passesSatOut() const
{
    const BusyEntities& list = busyList();
    if (restPass == 0 || list.passes <= restPass)
        return 0;
    u64 passes = list.passes - restPass;
    // The pass under way counts once it has gone past the entity's place.
    if (list.passing && list.cursor < list.entries.size() && list.entries[list.cursor].serial <= serial)
        --passes;
    return passes;
}

std::vector<CEntity*> busyEntities()
{
    std::vector<CEntity*> list;
    busyEntities(list);
    return list;
}

void busyEntities(std::vector<CEntity*>& list)
{
    BusyEntities& busy = busyList();
    busy.settle();
    list.clear();
    for (const BusyEntities::Entry& entry : busy.entries)
        if (entry.entity)
            list.push_back(entry.entity);
}

size_t busyEntityCount()
{
    size_t count = busyList().pending.size();
    for (const BusyEntities::Entry& entry : busyList().entries)
        count += entry.entity ? 1 : 0;
    return count;
}

u64 entityPassCount() { return busyList().passes; }

void setStirListener(void (*listener)(CEntity*)) { busyList().listener = listener; }

void clearBusyEntities() { busyList().clear(); }

void stirAllEntities()
{
    if (!g_worldEntities)
        return;
    for (CEntity* entity : *g_worldEntities)
        entity->Stir();
}

void CEntity::Reset()
{
    name = "";
    invalid = false;
    dead = false;
    lifeTicks = -1;
}

void CEntity::Update()
{
    if (lifeTicks > 0) {
        --lifeTicks;
        if (lifeTicks == 0)
            dead = true;
    }
}

core::stringw CEntity::getDebugLabel(s32 debugLevel) const
{
    core::stringw label;
    if (debugLevel < 2 || name.empty())
        return label;
    // One character per byte.
    for (u32 i = 0; i < name.size(); ++i)
        label.append(static_cast<wchar_t>(static_cast<unsigned char>(name[i])));
    if (invalid)
        label += L" - Invalid entity";
    return label;
}

void CEntity::Render()
{
    const core::stringw label = getDebugLabel(debugLevel());
    CDebugPainter* painter = getDebugPainter();
    if (label.empty() || !painter)
        return;
    painter->drawText(label, labelX, labelY, labelX + 100, labelY + 50, SColor(0xffff1919), true);
}

bool CEntity::isAlive() { return !dead && !invalid; }

void CEntity::Kill()
{
    dead = true;
    // The pass destroys it: it must be among those the pass walks.
    Stir();
}

void CEntity::AddReference(CEntity** slot) { references.push_back(slot); }

void CEntity::RemoveReference(CEntity** slot)
{
    if (!eraseFirst(references, slot)) {
        std::printf("[%p] BADASS NOT FOUND\n", static_cast<void*>(this));
        std::fflush(stdout);
    }
}

void CEntity::ClearReferences()
{
    for (CEntity** slot : references)
        *slot = nullptr;
    references.clear();
}

void CEntityHandle::assign(CEntity* entity)
{
    if (target)
        target->RemoveReference(&target);
    target = entity;
    if (target)
        target->AddReference(&target);
}

CEntityHandle::~CEntityHandle() { reset(); }

void CEntityHandle::reset()
{
    if (target)
        target->RemoveReference(&target);
    target = nullptr;
}

namespace {
EntityPassPrefetch entityPassPrefetchFromEnvironment()
{
    EntityPassPrefetch chosen;
    const char* text = std::getenv("ORV_ENTITY_PASS_PREFETCH");
    if (!text || !*text)
        return chosen;
    const std::string list(text);
    chosen.blobs = list.find("blobs") != std::string::npos;
    chosen.shapes = list.find("shapes") != std::string::npos;
    chosen.attachments = list.find("attachments") != std::string::npos;
    return chosen;
}
} // namespace

const EntityPassPrefetch& entityPassPrefetch()
{
    static const EntityPassPrefetch chosen = entityPassPrefetchFromEnvironment();
    return chosen;
}

// The pass over the world's list: the busy entities in list order.
void BusyEntities::run(BusyEntities& list)
{
    list.settle();
    const u64 pass = ++list.passes;
    list.passing = true;
    // The entities lie all over memory: each one's update waits for its
    // lines unless they were asked for ahead. The entity a few places on is
    // asked for in stages, the nearer ones at the later stages, so that each
    // stage finds what the one before fetched. (An entity the running one
    // destroys leaves a hole; the entries are read afresh every time.)
    constexpr size_t kStride = 2;
    constexpr size_t kLead = kStride * (CEntity::kUpdatePrefetchStages + 1);
    const EntityPassPrefetch& prefetch = entityPassPrefetch();
    const int stages = prefetch.blobs || prefetch.shapes ? CEntity::kUpdatePrefetchStages : 0;
    for (list.cursor = 0; list.cursor < list.entries.size(); ++list.cursor) {
        const size_t size = list.entries.size();
        if (list.cursor + kLead < size)
            if (const CEntity* ahead = list.entries[list.cursor + kLead].entity)
                __builtin_prefetch(ahead);
        for (int stage = 0; stage < stages; ++stage) {
            const size_t at = list.cursor + kLead - kStride * size_t(stage + 1);
            if (at < size)
                if (const CEntity* ahead = list.entries[at].entity)
                    ahead->prefetchForUpdate(stage);
        }
        CEntity* entity = list.entries[list.cursor].entity;
        if (!entity)
            continue;
        if (entity->restPass != 0) {
            const u64 missed = pass - entity->restPass - 1;
            entity->restPass = 0;
            if (missed > 0)
                entity->ResumeAfterRest(missed);
        }
        entity->Update();
        if (entity->dead) {
            entity->ClearReferences();
            // The destructor takes it out of both lists.
            entity->Destroy();
            continue;
        }
        if (!entity->isAlive())
            entity->Kill();
        else if (entity->isResting()) {
            list.remove(entity);
            entity->restPass = pass;
        }
    }
    list.passing = false;
    list.compact();
}

void UpdateEntities(std::vector<CEntity*>& entities)
{
    if (&entities == g_worldEntities && !worldStopping()) {
        BusyEntities::run(busyList());
        return;
    }
    // The size is read again after every step: entities created during the
    // pass are appended and updated in the same pass.
    for (size_t i = 0; i < entities.size();) {
        CEntity* entity = entities[i];
        entity->Update();
        if (entity->dead) {
            entity->ClearReferences();
            const size_t before = entities.size();
            entity->Destroy();
            // The destructor took the entity out of the list, so the same
            // index now holds the next one. An entity that was not listed
            // there (the list is not the world's) is taken out here.
            if (entities.size() == before && i < entities.size() && entities[i] == entity)
                entities.erase(entities.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!entity->isAlive())
            entity->Kill();
        ++i;
    }
}
