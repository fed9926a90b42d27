#include "app/WorldTask.h"

#include "app/DeferredDelete.h"
#include "app/Entity.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
CWorldTask* g_worldTask = nullptr;
bool g_worldStopping = false;
} // namespace

bool worldAlive = false;

CWorldTask* getWorldTask() { return g_worldTask; }
bool isWorldAlive() { return worldAlive; }
bool isWorldStopping() { return g_worldStopping; }

CWorldTask::CWorldTask()
{
    g_worldTask = this;
    worldAlive = true;
}

CWorldTask::~CWorldTask()
{
    delete respawn;
    delete rules;
    if (g_worldTask == this)
        g_worldTask = nullptr;
}

bool CWorldTask::Start()
{
    stopped = false;
    if (!rules)
        rules = new CRules();
    if (!respawn)
        respawn = new CRespawn();
    // NOTE: stand-in until maps load: the started world counts as loaded, so
    // that its entities (blobs among them) tick.
    mapLoaded = true;
    return true;
}

void CWorldTask::Update()
{
    if (!paused && mapLoaded)
        UpdateEntities(entities);
    FlushDeferredDeletes(false);
    if (CScriptManager* scripts = getScriptManager())
        scripts->GarbageCollectStep();
}

void CWorldTask::Stop()
{
    stopping = true;
    g_worldStopping = true;
    FlushDeferredDeletes(true);
    // Entities leave the list on their own unless the world is stopping: the
    // stop destroys them all and empties the list itself.
    std::vector<CEntity*> dying;
    dying.swap(entities);
    for (CEntity* entity : dying) {
        entity->invalid = true;
        delete entity;
    }
    FlushDeferredDeletes(true);
    delete respawn;
    respawn = nullptr;
    delete rules;
    rules = nullptr;
    stopped = true;
    g_worldStopping = false;
}
