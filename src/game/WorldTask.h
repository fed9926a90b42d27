#pragma once
// The world task: the game world as one task of the scheduler. It owns the
// map, the player manager, the rules and the respawn queue, keeps the entity
// list, runs one world tick per scheduler tick in a fixed order, loads maps
// (by name or from its map cycle, game/MapCycle.h), restarts them, and saves
// and loads the whole world as one file (the format: rules/WorldSave.h). What
// it hands the map at its start is in game/WorldMapServices.h.
//
// The camera (gfx/Camera.h) exists only with a drawing video driver: a
// dedicated server (the null video driver) never has one.
#include <array>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Task.h"
#include "game/MapCycle.h"
#include "rules/WorldState.h"

class CBitStream;
class CInputEventStream;
class CInputStateStream;
class CBlob;
class CCamera;
class CEntity;
class CMap;
class CRules;
class CRespawn;
class CPlayerManager;

// The world task runs the map cycle as a base of its own: the cycle's entries,
// index and LoadMapCycle are the world task's for the root's callers.
class CWorldTask : public CTask, public CWorldState, public CMapCycle
{
public:
    CWorldTask();
    ~CWorldTask() override;

    bool Start() override;
    void Update() override;
    void Stop() override;


    // The camera: made with a drawing video driver when missing, then, with
    // a map, placed at the map's centre (fixed there, unrotated).
    void ResetCamera();
    // Null while no drawing video driver runs (always on a dedicated server).
    CCamera* camera = nullptr;

    // Replaces the world's map (the map commands and scripts: load flag set).
    // With the flag set an empty name takes the next map of the cycle; the
    // loader follows the extension: "as" runs the script's LoadMap(), "orv"
    // reads a saved world, anything else goes to the map's own loader. With
    // the flag clear the map becomes an empty map of that name. Names must
    // stay inside the data folder (or the mods folder). Returns the new map,
    // or null when nothing could be loaded.
    CMap* LoadMap(const std::string& name, bool load = true);
    // Clears the old map's traces: players lose their blobs, every actor is
    // killed, queued respawns let their players go.
    void RestartMap();
    // Strips, detaches and kills every blob (no script runs meanwhile).
    void RemoveAllBlobs();
    // Destroys every entity at once (the world's stop, a client leaving its
    // server); the entity list is empty afterwards.
    void DestroyAllEntities();
    // Writes the saved world (the map given, else the world's map, with the
    // respawn state and the blobs) to the path.
    bool SaveMap(const std::string& path, CMap* which = nullptr);
    // Tells the peers to scatter coins and scatters them here.
    void server_DropCoins(Vec2f position, s32 amount, u16 seed);
    // Keeps a replaced map until the blobs still on it (killed by the map
    // change, destroyed by the entity pass) are gone: it is destroyed at the
    // end of the first entity pass that began after it was replaced.
    void retireMap(CMap* old);
    // Maps replaced and not destroyed yet.
    size_t retiredMapCount() const { return retiredMaps.size(); }
    // Destroys every replaced map now (their blobs must be gone).
    void destroyAllRetiredMaps() { destroyRetiredMaps(true); }


    // Replaces the rules by new ones from a rules config file. Called while
    // a hook of the running rules runs, the replacement waits for the end of
    // the tick (the running script must not lose its rules under it).
    void LoadRules(const std::string& fileName);
    // Remembers a rules config file to load after the current tick.
    void LateLoadRules(const std::string& fileName);

    // The map path of the last parenthesised cycle entry that was loaded.
    std::string mapInParenthesis;
    // Map loads under way (a map script's hook may ask for another).
    int mapLoadDepth = 0;
    // LoadMap calls under way (a map script calls LoadMap again); the
    // outermost one tells the peers and sends them the map.
    int loadMapCalls = 0;
    // The players still have to hear which map loads.
    bool mapNoticeDue = false;
    // The controls had to be made anew (the first launch).
    bool newControls = false;
    // A server's scripts on a joined client asked for the first launch
    // again: it holds for the game only (the leave clears it).
    bool firstLaunchForTheGame = false;
    // The recordings of local input; nothing here starts recording or
    // playing them.
    std::unique_ptr<CInputEventStream> inputEvents;
    std::unique_ptr<CInputStateStream> inputStates;
    // The command-line word `playinput FILE`: a recording of device events
    // (below the data folder) that a client plays once it is in a server's
    // game (empty: none).
    std::string playInputFile;
    bool playInputStarted = false;

    // The tick-rate check: one slot per second of the last ten, set when
    // that second ran more ticks than the limit.
    std::array<u8, 10> tickRateRing{};
    std::time_t tickRateSecond = 0;
    s32 ticksThisSecond = 0;
    s32 tickRateLimit = 30;
    // Counts one tick at the time now (whole seconds). True when the last
    // ten seconds all ran too fast and the process is a client (clientHost):
    // its server is to be warned, and the count starts again.
    bool CheckTickRate(std::time_t now, bool clientHost);

    // The main thread's processor time spent in the stretches of a world
    // tick, in microseconds, added up over the ticks while `phaseTimes`
    // points here (a measuring tool sets it; the tick reads no clock
    // otherwise): the map's update (the physics step and the map's own
    // work), the entity pass, and the attachment pass.
    struct PhaseTimes
    {
        double mapUs = 0;
        double entitiesUs = 0;
        double attachmentsUs = 0;
    };
    PhaseTimes* phaseTimes = nullptr;

private:
    // Makes the camera when a drawing video driver runs and none exists.
    void createCamera();
    // LoadMap's work, without telling the peers; `restarted` is set once
    // the running map was restarted for the new one.
    CMap* loadMapNow(const std::string& name, bool load, bool& restarted);
    // Whether the map of the name can load: a map script, or a file found
    // and read with a loader for it. The line when not.
    bool mapFileFound(const std::string& name) const;
    // One map by name through the loader its extension asks for.
    CMap* loadNamedMap(std::string name);
    // After a map load: the new map gets the running scripts and the rules restart.
    CMap* finishMapLoad();
    void runPauseRule();
    // Destroys the retired maps whose blobs had an entity pass to go (all of
    // them when the world stops).
    void destroyRetiredMaps(bool all);

    // Each with the number of entity passes begun when it was replaced.
    std::vector<std::pair<CMap*, u64>> retiredMaps;
    u64 entityPassesBegun = 0;

    // The map's blobs that have work update their attachments.
    void updateAttachments();
    // The attachment pass's lists, kept from tick to tick for their storage.
    std::vector<CEntity*> attachmentBusy;
    std::vector<std::pair<u64, CBlob*>> attachmentBlobs;

    std::string lateRulesFile;
    // A rules switch waits for the end of the tick (its file may be empty:
    // the rules' own default).
    bool lateRulesPending = false;
    // The configured bots (sv_bots) join once the first rules are running.
    bool botsAdded = false;
    bool pauseAnnounced = false;
};

// The most coins' worth one drop makes: what the drop message carries to the
// clients (a u16), so every process scatters the same coins.
constexpr s32 kMaxDroppedCoinsAmount = 0xFFFF;

// The values of coins dropped: one entry per coin, in the order they appear
// (an amount past kMaxDroppedCoinsAmount scatters that much).
struct DroppedCoin
{
    Vec2f velocity;
    s32 kind = 0;  // 0..5
    s32 worth = 0; // 1, 5, 10, 20, 50, 100
};
std::vector<DroppedCoin> scatterCoins(s32 amount, u16 seed);


// The world task while it exists, else null.
CWorldTask* getWorldTask();
