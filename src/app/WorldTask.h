#pragma once
// The world task.
//
// NOTE: a stand-in until the world task is built: it holds the entity list,
// the paused and stopping flags the main loop and the entities read, and a
// tick that flushes the deferred deletions. Its own work (rules, map, camera,
// players, map loading) replaces it.
#include <string>
#include <vector>

#include "app/Task.h"

class CEntity;
class CMap;
class CRules;
class CRespawn;
class CPlayerManager;

class CWorldTask : public CTask
{
public:
    CWorldTask();
    ~CWorldTask() override;

    bool Start() override;
    void Update() override;
    void Stop() override;

    // Every entity of the world, in order of construction.
    std::vector<CEntity*> entities;
    // The world does not advance (a server without players).
    bool paused = false;
    // A map is loaded: the entity manager runs only then.
    bool mapLoaded = false;
    // Set from the task's stop until its next start.
    bool stopped = false;

    // Replaces the world's map with the named one, found through the file
    // index: a world save ("orv") is read by the world task, every other name
    // goes to the map's own loader. The old map stays when the load fails.
    // Returns the new map or null.
    CMap* LoadMap(const std::string& name);
    // Writes a world save of the map (the world's map when null) to the path.
    bool SaveMap(const std::string& path, CMap* which = nullptr);

    // What the world owns (each may be null while it is not built or loaded).
    CMap* map = nullptr;
    CRules* rules = nullptr;
    CRespawn* respawn = nullptr;
    // Every player of this process; made with the task, destroyed with it.
    CPlayerManager* players = nullptr;

    // Replaces the rules by new ones from a rules config file at once.
    void LoadRules(const std::string& fileName);
    // Remembers a rules config file to load after the current tick.
    void LateLoadRules(const std::string& fileName) { lateRulesFile = fileName; }

private:
    std::string lateRulesFile;
    // The configured bots (sv_bots) join once the first rules are running.
    bool botsAdded = false;
};

// Set when the world task is created; cleared by the game module after its loop.
extern bool worldAlive;

// The world task while it exists, else null.
CWorldTask* getWorldTask();
// The world task exists.
bool isWorldAlive();
// The world is being torn down.
bool isWorldStopping();
