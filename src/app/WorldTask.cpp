/*
 * Runs the world: it owns the map, rules, respawn state and player manager, ticks them in a fixed
 * order and tears them down. Start hooks the map layer up to the world through a table of
 * services, which look up the current task on each call. LoadMap and LoadRules destroy the old
 * object before building its successor, so other code must expect a null map or rules in between.
 * Rules changes asked for during a tick are kept as a file name and carried out near its end. Stop
 * destroys the entities while the map and rules still exist, and the player manager lasts until
 * the destructor.
 */
#include "app/WorldTask.h"

#include "ai/BotPlayer.h"
#include "app/DeferredDelete.h"
#include "app/Entity.h"
#include "app/GameModule.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/BlobContacts.h"
#include "components/PhysicsDebugDraw.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/DeltaMode.h"
#include "net/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
CWorldTask* g_worldTask = nullptr;
// True only while CWorldTask::Stop runs, so that code called during the teardown can tell it from
// normal play.
bool g_worldStopping = false;
} // namespace

// Set by the constructor and not cleared by the destructor, so it can still be true when
// getWorldTask returns null.
bool worldAlive = false;

CWorldTask* getWorldTask() { return g_worldTask; }
bool isWorldAlive() { return worldAlive; }
bool isWorldStopping() { return g_worldStopping; }

// The task publishes itself before it makes the player manager, so getWorldTask already answers
// while that constructor runs.
CWorldTask::CWorldTask()
{
    g_worldTask = this;
    worldAlive = true;
    players = new CPlayerManager();
    setPlayerManager(players);
}

// After Stop the map, respawn state and rules are null and these deletes do nothing; without a
// Stop they free what is left. The player manager is freed only here.
CWorldTask::~CWorldTask()
{
    delete map;
    map = nullptr;
    delete respawn;
    delete rules;
    delete players;
    setPlayerManager(nullptr);
    ClearBots();
    // Only the registered task clears the global, so destroying an older task leaves a newer one
    // registered.
    if (g_worldTask == this)
        g_worldTask = nullptr;
}

namespace {
// The world save's version (the game version); older saves are refused.
constexpr u32 kOldestWorldSave = 740;

// Copies the rules' values into the map layer's own structure, so the map needs no access to
// CRules. Without a world or rules it returns false and leaves the output untouched.
bool worldRules(MapRulesValues& out)
{
    CWorldTask* world = getWorldTask();
    CRules* rules = world ? world->rules : nullptr;
    if (!rules)
        return false;
    out.gameTime = rules->getGameTime();
    out.daycycle_speed = rules->daycycle_speed;
    out.daycycle_start = rules->daycycle_start;
    out.map_fire_update_ticks = rules->map_fire_update_ticks;
    out.map_water_update_ticks = rules->map_water_update_ticks;
    out.support_factor = rules->support_factor;
    out.support_cost_castle = rules->support_cost_castle;
    out.support_cost_wood = rules->support_cost_wood;
    out.support_added_vertical = rules->support_added_vertical;
    out.no_shadowing = rules->no_shadowing;
    out.minimap = rules->minimap;
    out.engine_floodlayer_updates = rules->engine_floodlayer_updates;
    return true;
}

// The map reaches its blobs through the blob layer and their shapes through
// the component layer: one link that asks both.
class WorldMapLinks : public MapBlobLinks
{
public:
    void FlushCollisionEvents(CMap& map) override { shapeMapLinks().FlushCollisionEvents(map); }
    void ApplyShapesToTile(CMap& map, u32 offset) override { shapeMapLinks().ApplyShapesToTile(map, offset); }
    void OnTileCollapse(CMap& map, u32 offset) override { shapeMapLinks().OnTileCollapse(map, offset); }
    bool TileHasSolidBlob(CMap& map, const Tile& tile) override
    {
        // The shape layer is asked first; the blob layer is asked only when it answers no.
        return shapeMapLinks().TileHasSolidBlob(map, tile) || blobMapLinks().TileHasSolidBlob(map, tile);
    }
    bool TileHasSolidBlobNoPlatform(CMap& map, const Tile& tile) override
    {
        return shapeMapLinks().TileHasSolidBlobNoPlatform(map, tile) ||
               blobMapLinks().TileHasSolidBlobNoPlatform(map, tile);
    }
    bool hasBlob(u16 netId) override { return blobMapLinks().hasBlob(netId); }
    CBlob* LivingBlob(u16 netId) override { return blobMapLinks().LivingBlob(netId); }
    void LinkWeakBlob(CBlob** slot, CBlob* target) override { blobMapLinks().LinkWeakBlob(slot, target); }
    CBlob* QueryCandidate(b2Fixture* fixture) override { return shapeMapLinks().QueryCandidate(fixture); }
    bool getShape(CBlob* blob, Vec2f& position, f32& radius) override
    {
        return shapeMapLinks().getShape(blob, position, radius);
    }
    f32 maxShapeRadius() override { return shapeMapLinks().maxShapeRadius(); }
    bool ShapeContainsPoint(CBlob* blob, const Vec2f& point) override
    {
        return shapeMapLinks().ShapeContainsPoint(blob, point);
    }
    bool RayCastShape(CBlob* blob, const Vec2f& from, const Vec2f& to, Vec2f& point) override
    {
        return shapeMapLinks().RayCastShape(blob, from, to, point);
    }
    bool isAlive(CBlob* blob) override { return shapeMapLinks().isAlive(blob); }
    bool isSparedFromHit(CBlob* candidate, CBlob* hitter) override
    {
        return shapeMapLinks().isSparedFromHit(candidate, hitter);
    }
    bool hasName(CBlob* blob, const std::string& name) override { return shapeMapLinks().hasName(blob, name); }
    bool hasTag(CBlob* blob, const std::string& tag) override { return shapeMapLinks().hasTag(blob, tag); }
    Vec2f getPosition(CBlob* blob) override { return shapeMapLinks().getPosition(blob); }
    void PushUp(CBlob* blob, f32 vy) override { shapeMapLinks().PushUp(blob, vy); }
    void HitByDebris(CBlob* blob, const Vec2f& point, const Vec2f& velocity) override
    {
        shapeMapLinks().HitByDebris(blob, point, velocity);
    }
    void ForgetMap(CMap& map) override
    {
        // Both layers are told, as either may hold something that belongs to the map.
        shapeMapLinks().ForgetMap(map);
        blobMapLinks().ForgetMap(map);
    }
};

MapBlobLinks& worldMapLinks()
{
    // Built on first use and kept until the process ends, so the pointer stored in the services
    // outlives any single world task.
    static WorldMapLinks links;
    return links;
}

// Fills the service table the map layer calls. The functions capture nothing and look up the
// world, game module or graphics each time, so they stay right when one of these is replaced or
// absent. Running it again on a later Start just stores the same entries.
void connectMapServices()
{
    MapHostServices& services = mapHostServices();
    services.rules = worldRules;
    services.hasVideoDriver = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0 && graphics->getVideoDriver() != nullptr;
    };
    // Passes on the map it was given, which need not be the world's current one.
    services.saveWorld = [](CMap& map, const std::string& path) {
        CWorldTask* world = getWorldTask();
        return world && world->SaveMap(path, &map);
    };
    services.ticksPerSecond = [] {
        CGameModule* game = getGameModule();
        // Without a game module the map layer is told 30 ticks a second.
        return game ? s32(game->gameTicksPerSecond) : 30;
    };
    services.mapSeedProperty = [] {
        CGameModule* game = getGameModule();
        return game ? game->m_seed : 0;
    };
    services.contactFilter = &blobContactFilter();
    services.contactListener = &blobContactListener();
    services.debugDraw = &physicsDebugDraw();
    services.worldMap = [] {
        CWorldTask* world = getWorldTask();
        return world ? world->map : nullptr;
    };
    services.blobs = &worldMapLinks();
}

void say(SColor colour, const std::string& text)
{
    if (CConsole* console = getConsole())
        console->print(text, colour);
}
} // namespace

// Writes the version, a string and then the map's data, compresses the stream and saves it.
// LoadMap reads the same fields in the same order, so a change here needs the matching change
// there. Returns false when there is no map or the file cannot be written.
bool CWorldTask::SaveMap(const std::string& path, CMap* which)
{
    CMap* target = which ? which : map;
    CConsole* console = getConsole();
    if (!target) {
        if (console)
            console->printfDefault("Map not initialized. Could not save map file %s", path);
        return false;
    }
    CGameModule* game = getGameModule();
    CBitStream stream;
    // Without a game module the version is 0, which LoadMap refuses because it is below 740.
    stream.write_u32(game ? u32(game->gameVersion) : 0);
    stream.write_string(std::string());
    target->WriteToStream(stream);
    // The respawn state and the saved blobs follow here once the respawn
    // manager and the blobs can write themselves.
    stream.Compress(1);
    if (!stream.SaveToFile(path)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not save map file %s", path);
        return false;
    }
    if (console)
        console->printfDefault("World saved to %s", path);
    return true;
}

// Resolves the name, reads the file and makes the result the world's map. A world save whose file,
// version or rules string cannot be read is refused while the old map is still in place. Once the
// old map is deleted, a failed load returns null with map null and mapLoaded false.
CMap* CWorldTask::LoadMap(const std::string& name)
{
    // Maps are taken from the file index only, never from a path the caller made up.
    CFileMatcher matcher(name);
    const std::string path = name.empty() ? std::string() : matcher.getFirst();
    CConsole* console = getConsole();
    if (path.empty()) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not load map file %s", name);
        return nullptr;
    }
    // The extension begins after the first dot of the whole path: "Maps/a.orv" gives "orv", but
    // "Maps/a.b.orv" gives "b.orv" and goes to the map's own loader.
    const size_t dot = path.find('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    CMap* loaded = nullptr;
    if (ext == "orv") {
        CBitStream stream;
        // Stays in scope until the map has been read from the stream, since a save holds full
        // values and has no earlier state to compare with.
        DeltaModeOff noDeltas;
        bool ok = stream.LoadFromFile(path) && stream.Decompress();
        if (!ok) {
            if (console)
                console->printfDefault("Could not load map file %s", path);
            return nullptr;
        }
        stream.ResetBitIndex();
        u32 version = 0;
        // Refuses a stream too short to hold a version as well as an old one: 739 is turned away,
        // 740 is accepted.
        if (!stream.saferead_u32(version) || version < kOldestWorldSave) {
            say(ConsoleColour::ERROR, "Map is in old classic Orv format");
            return nullptr;
        }
        std::string rulesFile;
        if (!stream.saferead_string(rulesFile))
            return nullptr;
        // The old map goes first: at most one map exists at a time.
        delete map;
        map = nullptr;
        mapLoaded = false;
        loaded = new CMap();
        // The name is set before reading, so it is already there for code that runs during the
        // load.
        loaded->mapName = path;
        if (!loaded->ReadFromStream(stream, true)) {
            if (console)
                console->printf(ConsoleColour::ERROR, "Could not load map file %s", path);
            delete loaded;
            return nullptr;
        }
    } else {
        delete map;
        map = nullptr;
        mapLoaded = false;
        loaded = new CMap();
        loaded->mapName = path;
        if (!loaded->LoadMap(path)) {
            delete loaded;
            return nullptr;
        }
    }
    map = loaded;
    mapLoaded = true;
    if (console)
        console->printfDefault("Map loaded: %s (%ux%u tiles)", path, map->tilemapwidth, map->tilemapheight);
    // Restarted only after map and mapLoaded are set, so the rules begin on the new map.
    if (rules)
        rules->RestartRules();
    return map;
}

// Makes only what is missing: rules loaded before the start are kept, while after a Stop, which
// nulls both, new ones are made.
bool CWorldTask::Start()
{
    stopped = false;
    connectMapServices();
    if (!rules)
        rules = new CRules();
    if (!respawn)
        respawn = new CRespawn();
    return true;
}

// Inside a hook (hookDepth above 0) only the file name is stored, and Update calls this again near
// the end of the tick. A second request before then replaces the first.
void CWorldTask::LoadRules(const std::string& fileName)
{
    // Called from one of the rules' own hooks, the replacement waits for the
    // end of the tick: the running rules cannot be destroyed under it.
    if (rules && rules->hookDepth > 0) {
        lateRulesFile = fileName;
        return;
    }
    // The old rules go first: two never exist at once.
    delete rules;
    // Cleared before the new rules are built, so code running in their constructor finds null and
    // not a dangling pointer.
    rules = nullptr;
    rules = new CRules(fileName.c_str());
}

// One tick: map, rules, bots, entities, blob attachments and sprites, players, respawns, a late
// rules load, then deferred deletes and a garbage collection step. Pausing skips the map,
// entities, blobs and respawns, while the rules and players go on.
void CWorldTask::Update()
{
    if (!paused && map && mapLoaded)
        map->Update();
    if (rules)
        rules->Update();
    if (!botsAdded && rules && rules->loaded && rules->scripts_initialised) {
        // Set before the bots are added and never reset, so they join once per task and a later
        // change of sv_bots adds none here. A count of 300 adds 255; zero, a negative count or no
        // net adds none.
        botsAdded = true;
        const s32 count = getNet() ? getNet()->sv_bots : 0;
        for (s32 i = 0; i < count && i < 255; ++i)
            AddBot("Bot");
    }
    if (!paused && mapLoaded) {
        UpdateEntities(entities);
        // After every entity ticked: the map's blobs update their attachments,
        // and, with a video driver only, their sprites.
        if (map) {
            // Loops over a copy, because an update may add or remove blobs and so invalidate
            // iterators into the map's own list.
            const std::vector<CBlob*> blobs = map->blobList;
            CGraphics* graphics = getGraphics();
            const bool drawing = graphics && graphics->v_driver != 0;
            for (CBlob* blob : blobs) {
                if (!blob)
                    continue;
                blob->UpdateAttachments();
                if (drawing)
                    blob->UpdateSprite();
            }
        }
    }
    if (players) {
        players->Update();
        // The blobs' sprites learn of changed player info once sprites exist.
        for (CPlayer* player : players->players)
            if (player)
                player->infoChanged = false;
    }
    if (respawn && !paused && mapLoaded)
        respawn->Update();
    if (!lateRulesFile.empty()) {
        const std::string file = std::move(lateRulesFile);
        // The request is taken out before LoadRules runs, so a new one made during the load is
        // kept for the next tick.
        lateRulesFile.clear();
        if (CConsole* console = getConsole())
            console->printDefault("Late rules reload from script");
        LoadRules(file);
    }
    FlushDeferredDeletes(false);
    if (CScriptManager* scripts = getScriptManager())
        scripts->GarbageCollectStep();
}

// Tears down in order of dependence: pending deletes, entities, the deletes they caused, then map,
// respawn state and rules. Both stopping flags are raised first, so destructors run from here can
// see them.
void CWorldTask::Stop()
{
    stopping = true;
    g_worldStopping = true;
    FlushDeferredDeletes(true);
    // Entities leave the list on their own unless the world is stopping: the
    // stop destroys them all and empties the list itself.
    std::vector<CEntity*> dying;
    // After the swap the member list is empty, so nothing that touches it during the destruction
    // can disturb this loop.
    dying.swap(entities);
    for (CEntity* entity : dying) {
        entity->invalid = true;
        entity->Destroy();
    }
    // Flushes again for objects queued by the Destroy calls, while the map and rules still exist.
    FlushDeferredDeletes(true);
    delete map;
    map = nullptr;
    mapLoaded = false;
    delete respawn;
    respawn = nullptr;
    // Only the shortcuts to the local players are cleared; the player manager is freed in the
    // destructor.
    CPlayer::localPlayer = nullptr;
    CPlayer::localPlayers.fill(nullptr);
    delete rules;
    rules = nullptr;
    stopped = true;
    g_worldStopping = false;
}
