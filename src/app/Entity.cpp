#include "app/Entity.h"

#include <algorithm>
#include <cstdio>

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
} // namespace

void setWorldEntityList(std::vector<CEntity*>* list, const bool* stopping)
{
    g_worldEntities = list;
    g_worldStopping = list ? stopping : nullptr;
}

CEntity::CEntity()
{
    if (g_worldEntities)
        g_worldEntities->push_back(this);
}

CEntity::~CEntity() { LeaveWorld(); }

void CEntity::LeaveWorld()
{
    ClearReferences();
    if (g_worldEntities && !(g_worldStopping && *g_worldStopping))
        eraseFirst(*g_worldEntities, this);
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

void CEntity::Kill() { dead = true; }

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

void UpdateEntities(std::vector<CEntity*>& entities)
{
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
