#pragma once
// The playable world as its own layer sees it: the entity list, the map,
// the rules, the respawn queue and the players, and the world's life flags.
// The start-up root's world task is one of these (it owns and ticks them)
// and registers itself for its lifetime; blobs, components and rules read
// the world through it.
#include <vector>

class CEntity;
class CMap;
class CRules;
class CRespawn;
class CPlayerManager;

class CWorldState
{
public:
    CWorldState();
    virtual ~CWorldState();
    CWorldState(const CWorldState&) = delete;
    CWorldState& operator=(const CWorldState&) = delete;

    // Every entity of the world, in order of construction.
    std::vector<CEntity*> entities;
    // The world does not advance (a server without players).
    bool paused = false;
    // A map is loaded: the entity manager runs only then.
    bool mapLoaded = false;
    // Set from the world's stop until its next start.
    bool worldStopped = false;

    // What the world owns (each null until the world has made or loaded it,
    // and while it replaces it).
    CMap* map = nullptr;
    CRules* rules = nullptr;
    CRespawn* respawn = nullptr;
    // Every player of this process; made with the world, destroyed with it.
    CPlayerManager* players = nullptr;
};

// Set while the world exists (the world and the game module clear it).
extern bool worldAlive;

// The world while it exists, else null.
CWorldState* getWorldState();
// The world exists.
bool isWorldAlive();
// The world is being torn down.
bool isWorldStopping();
// Set by the world while it tears itself down.
void setWorldStopping(bool stopping);
