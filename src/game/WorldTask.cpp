#include "game/WorldTask.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <memory>

#include "ai/BotPlayer.h"
#include "game/Application.h"
#include "app/DeferredDelete.h"
#include "app/Entity.h"
#include "app/FileUtils.h"
#include "game/GameModule.h"
#include "app/Overlay.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "game/UpdateCheck.h"
#include "blob/Blob.h"
#include "blob/BlobMapLink.h"
#include "components/BlobContacts.h"
#include "components/PhysicsDebugDraw.h"
#include "components/Sprite.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/GameProperty.h"
#include "data/ConfigFile.h"
#include "data/DataFolderPath.h"
#include "data/HashedStringTable.h"
#include "data/BitStream.h"
#include "data/FileMatcher.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "net/DeltaMode.h"
#include "effects/Coins.h"
#include "net/session/Net.h"
#include "net/NetObject.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptManager.h"
#include "script/ScriptFile.h"
#include "script/ScriptSystem.h"
#include "script_bindings/Random.h"
#include "app/ProcessRole.h"

namespace {
CWorldTask* g_worldTask = nullptr;
} // namespace

CWorldTask* getWorldTask() { return g_worldTask; }

CWorldTask::CWorldTask()
{
    g_worldTask = this;
    setWorldEntityList(&entities, &stopping);
    tickRateSecond = std::time(nullptr);
    worldAlive = true;
    players = new CPlayerManager();
    setPlayerManager(players);
    // The controls of the first local player come with the input subsystem;
    // a dedicated server has no local player to bind them to.
    CTimeGraphOverlay* physics = CTimeGraphOverlay::find("Physics");
    if (!physics)
        physics = CTimeGraphOverlay::create("Physics", {10, 185, 200, 225}, 2000.0f);
    if (physics)
        addGameProperty<CGamePropertyBool>("g_physicsgraph", &physics->enabled, false, "g_physicsgraph [0/1]. Ex. g_physicsgraph 1",
                                           "Debug/optimization info. Turns on/off the physics time graph.");
    keepCycleIndex = true;
}

CWorldTask::~CWorldTask()
{
    // Stop has destroyed the rules and the respawn queue unless it never ran.
    delete map;
    map = nullptr;
    delete respawn;
    delete rules;
    delete players;
    setPlayerManager(nullptr);
    ClearBots();
    setWorldStopping(false);
    if (g_worldTask == this) {
        g_worldTask = nullptr;
        setWorldEntityList(nullptr, nullptr);
    }
}

namespace {
// The world save's version (the game version); older saves are refused.
constexpr u32 kOldestWorldSave = 740;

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
        shapeMapLinks().ForgetMap(map);
        blobMapLinks().ForgetMap(map);
    }
};

MapBlobLinks& worldMapLinks()
{
    static WorldMapLinks links;
    return links;
}

void connectMapServices()
{
    MapHostServices& services = mapHostServices();
    services.rules = worldRules;
    services.hasVideoDriver = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0 && graphics->getVideoDriver() != nullptr;
    };
    services.saveWorld = [](CMap& map, const std::string& path) {
        CWorldTask* world = getWorldTask();
        return world && world->SaveMap(path, &map);
    };
    services.ticksPerSecond = [] {
        CGameModule* game = getGameModule();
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


namespace {
// The world save's version (the game version); older saves are refused.
constexpr u32 kOldestSavedWorld = 740;
// The paused server's update check runs this many ticks apart; the one at a
// map change this many.
constexpr s64 kPausedUpdateCheckTicks = 10000;
constexpr s64 kMapChangeUpdateCheckTicks = 100;

// The text after the first "." of a name (the map loader's extension).
std::string extensionAfterFirstDot(const std::string& name)
{
    const size_t dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The text after the last "." of a name, lower case.
std::string extensionAfterLastDot(const std::string& name)
{
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// A name as given when that file exists, else the file index's best match.
std::string resolveDataFile(const std::string& name)
{
    if (std::ifstream(name).good())
        return name;
    CFileMatcher matcher(name);
    return matcher.getFirst();
}

CGameModule* game() { return getGameModule(); }

bool mapAutoCycle()
{
    CGameModule* module = game();
    return module ? module->sv_mapautocycle : true;
}

bool mapCycleShuffle()
{
    CGameModule* module = game();
    return module ? module->sv_mapcycle_shuffle : false;
}

// The shuffled picks remembered for the whole process.
struct ShuffleMemory
{
    std::vector<s32> recent;
    Random random{u32(std::time(nullptr))};
};

ShuffleMemory& shuffleMemory()
{
    static ShuffleMemory memory;
    return memory;
}

// The update check that a paused server and a map change run: an update
// found restarts the game.
bool updateCheckDue(s64& lastCheck, bool& taken, s64 interval)
{
    const s64 now = s64(getGameTicks());
    if (!taken) {
        taken = true;
        lastCheck = now;
    }
    CApplication* app = getApplication();
    CNet* net = getNet();
    CGraphics* graphics = getGraphics();
    CGameModule* module = game();
    if (!app || !app->autoUpdate || steamMode || !net || !net->isServer() || (graphics && graphics->v_driver != 0) ||
        !module || !module->sv_restart_on_update || now - lastCheck <= interval)
        return false;
    lastCheck = now;
    return true;
}

void restartForUpdate()
{
    if (CNet* net = getNet())
        processRole().hostsServer = false;
    if (CGameModule* module = game())
        module->Restart();
}

// Makes the network session look like a connected client for the length of
// a saved world's load, and puts it back at the end whatever happens.
class SessionAsClient
{
public:
    SessionAsClient() : net(getNet())
    {
        if (net) {
            server = processRole().hostsServer;
            client = processRole().isClient;
            processRole().hostsServer = false;
            processRole().isClient = true;
        }
    }
    ~SessionAsClient()
    {
        if (net) {
            processRole().hostsServer = server;
            processRole().isClient = client;
        }
    }
    SessionAsClient(const SessionAsClient&) = delete;
    SessionAsClient& operator=(const SessionAsClient&) = delete;
    // The saved server host, for the creation of one blob.
    void serverHostForCreation(bool on)
    {
        if (net)
            processRole().hostsServer = on ? server : false;
    }

private:
    CNet* net;
    bool server = false;
    bool client = false;
    DeltaModeOff noDeltas;
};

// The config a saved blob is created from: the one its name was first
// loaded by, else the config whose name hash its create data carries, else
// a config file of that name.
std::string savedBlobConfig(const std::string& name, u32 configHash)
{
    auto& known = blobConfigNames();
    if (auto it = known.find(name); it != known.end())
        return it->second;
    const std::string hashed = getHashedStringTable().lookup(configHash);
    if (!hashed.empty())
        return hashed;
    CFileMatcher matcher(name + ".cfg");
    const std::string found = matcher.getFirst();
    return found.empty() ? name : found;
}

// Takes a blob made for a saved world back out (its record could not be read).
void discardBlob(CBlob* blob)
{
    blob->ClearScripts();
    blob->Kill();
    blob->Remove();
}
} // namespace

std::vector<DroppedCoin> scatterCoins(s32 amount, u16 seed)
{
    std::vector<DroppedCoin> coins;
    if (amount <= 0)
        return coins;
    Random random;
    random.Reset(seed);
    s32 left = amount;
    while (left > 0) {
        DroppedCoin coin;
        coin.velocity.X = (f32(random.NextRanged(100)) - 50.0f) * 0.05f;
        coin.velocity.Y = (f32(random.NextRanged(100)) - 50.0f) * 0.05f;
        if (left >= 100) {
            const bool big = random.NextRanged(25) == 5;
            coin.kind = big ? 5 : 4;
            coin.worth = big ? 100 : 50;
        } else if (left >= 60) {
            coin.kind = 3;
            coin.worth = 20;
        } else if (left >= 25) {
            coin.kind = 2;
            coin.worth = 10;
        } else if (left >= 7) {
            coin.kind = 1;
            coin.worth = 5;
        } else {
            coin.kind = 0;
            coin.worth = 1;
        }
        left -= coin.worth;
        coins.push_back(coin);
    }
    return coins;
}

void CWorldTask::server_DropCoins(Vec2f position, s32 amount, u16 seed)
{
    CNet* net = getNet();
    if (net && net->isServer()) {
        CBitStream stream;
        stream.write_u32(std::bit_cast<u32>(position.X));
        stream.write_u32(std::bit_cast<u32>(position.Y));
        stream.write_u16(u16(amount));
        stream.write_u16(seed);
        server_SendOnce(stream, 68, 0);
    }
    for (const DroppedCoin& coin : scatterCoins(amount, seed))
        MakeCoin(position, coin.velocity, coin.kind, 0);
}

bool CWorldTask::shouldSaveBlob(CBlob* blob)
{
    for (CBlob* b = blob; b; b = b->inventoryBlob) {
        if (b->dead || b->invalid || b->isRemoved() || b->isDead() || b->className.empty() ||
            b->configName.empty() || !b->shape || b->controllerPlayer)
            return false;
        if (b->inventoryBlob == blob)
            return false; // a loop of inventories: none of it is saved
    }
    return true;
}

bool CWorldTask::SaveMap(const std::string& path, CMap* which)
{
    CMap* target = which ? which : map;
    CConsole* console = getConsole();
    if (!target) {
        if (console)
            console->printfDefault("Map not initialized. Could not save map file %s", path);
        return false;
    }
    if (!staysInDataOrModsFolder(path)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not save map file %s: not a path inside the data folder", path);
        return false;
    }
    CGameModule* module = game();
    CBitStream stream;
    stream.write_u32(module ? u32(module->gameVersion) : u32(kGameVersion));
    stream.write_string(rules ? rules->file_path : std::string());
    target->WriteToStream(stream);
    if (respawn) {
        respawn->Serialize(stream);
    } else {
        CRespawn none;
        none.Serialize(stream);
    }
    std::vector<CBlob*> saved;
    for (CBlob* blob : CBlob::blobList)
        if (blob && shouldSaveBlob(blob))
            saved.push_back(blob);
    stream.write_u32(u32(saved.size()));
    {
        // The blobs write their whole state, as to a server they join.
        CNet* net = getNet();
        const bool client = net && processRole().isClient;
        if (net)
            processRole().isClient = true;
        DeltaModeOff noDeltas;
        for (CBlob* blob : saved) {
            stream.write_u16(blob->netId);
            stream.write_string(blob->blobName);
            blob->WriteCreateData(stream);
            CBitStream reference;
            blob->WriteDelta(stream, nullptr, reference);
        }
        if (net)
            processRole().isClient = client;
    }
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

bool CWorldTask::loadSavedWorld(const std::string& name)
{
    CConsole* console = getConsole();
    const std::string path = resolveDataFile(name);
    CBitStream stream;
    if (path.empty() || !stream.LoadFromFile(path) || !stream.Decompress()) {
        if (console)
            console->printfDefault("Could not load map file %s", name);
        return false;
    }
    stream.ResetBitIndex();
    auto refused = [&](const char* why) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Saved world %s not loaded: %s", path, why);
        return false;
    };

    // Everything is read into new objects first; the world takes them only
    // when the whole file was read.
    std::unique_ptr<CMap> freshMap;
    std::unique_ptr<CRespawn> freshRespawn;
    std::vector<CBlob*> created;
    CMap* oldMap = map;
    {
        SessionAsClient session;
        u32 version = 0;
        if (!stream.saferead_u32(version) || version < kOldestSavedWorld) {
            say(ConsoleColour::ERROR, "Map is in old classic Orv format");
            return false;
        }
        std::string rulesFile;
        if (!stream.saferead_string(rulesFile))
            return refused("the rules file name is cut short");
        freshMap = std::make_unique<CMap>();
        freshMap->mapName = path;
        if (!freshMap->ReadFromStream(stream, true))
            return refused("the map could not be read");
        freshRespawn = std::make_unique<CRespawn>();
        if (!freshRespawn->Unserialize(stream))
            return refused("the respawn state could not be read");
        u32 count = 0;
        if (!stream.saferead_u32(count))
            return refused("the blob count is missing");

        // The blobs are made into the new map.
        map = freshMap.get();
        mapLoaded = true;
        const char* failure = nullptr;
        for (u32 i = 0; i < count && !failure; ++i) {
            u16 netId = 0, header = 0;
            std::string blobName;
            if (!stream.saferead_u16(netId) || !stream.saferead_string(blobName) || !stream.saferead_u16(header) ||
                !stream.saferead_u16(header) || !stream.saferead_u16(header)) {
                failure = "a blob record is cut short";
                break;
            }
            // The config hash leads the create data; it is read again below.
            const u32 mark = stream.getBitIndex();
            u32 configHash = 0;
            if (!stream.saferead_u32(configHash)) {
                failure = "a blob record is cut short";
                break;
            }
            stream.SetBitIndex(mark);
            session.serverHostForCreation(true);
            CBlob* blob = server_CreateBlob(savedBlobConfig(blobName, configHash), false);
            session.serverHostForCreation(false);
            if (!blob) {
                failure = "a saved blob could not be created";
                break;
            }
            created.push_back(blob);
            // The saved id when it is free; a live object keeps its own.
            if (netId != 0 && netId <= CNetObject::kMaxNetId) {
                CNetObject* holder = CNetObject::getByNetworkID(netId);
                if (!holder || holder == blob)
                    blob->SetNetworkID(netId);
            }
            blob->LoadConfig();
            if (!blob->ReadCreateData(stream, true) || !blob->ReadDelta(stream, nullptr, nullptr, true))
                failure = "a blob's state could not be read";
        }
        if (failure) {
            for (CBlob* blob : created)
                discardBlob(blob);
            map = oldMap;
            mapLoaded = oldMap != nullptr;
            return refused(failure);
        }
    }
    // Committed: the old map and respawn state go, the new ones stay.
    delete oldMap;
    map = freshMap.release();
    mapLoaded = true;
    delete respawn;
    respawn = freshRespawn.release();
    if (console)
        console->printfDefault("Map loaded: %s (%ux%u tiles)", path, map->tilemapwidth, map->tilemapheight);
    if (rules)
        rules->RestartRules();
    return true;
}

bool CWorldTask::LoadMapCycle(const std::string& name)
{
    if (name.size() < 3)
        return false;
    CConsole* console = getConsole();
    if (!staysInDataOrModsFolder(name)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Failed to load map cycle file %s: not a path inside the data folder",
                            name);
        return false;
    }
    if (name != mapCycleFile) {
        keepCycleIndex = true;
        mapCycleIndex = 0;
    }
    mapCycle.clear();
    mapCycleFile = name;
    std::vector<std::string> list;
    if (extensionAfterLastDot(name) == "cfg") {
        CFileMatcher matcher;
        matcher.search(name);
        const std::string path = matcher.getFirst();
        ConfigFile cfg(path, "=", "#", "EndConfigFile");
        if (path.empty() || cfg.failed) {
            if (console)
                console->printfDefault("Failed to load map cycle file %s", name);
            return false;
        }
        cfg.readArray_string(list, "mapcycle");
    } else {
        core::array<core::stringc> found;
        core::array<core::stringc> extensions;
        extensions.push_back("png");
        extensions.push_back("as");
        FindFiles(found, name.c_str(), extensions, false);
        for (u32 i = 0; i < found.size(); ++i) {
            const std::string file = found[i].c_str();
            std::string base = getFilenameFromPath(file.c_str()).c_str();
            if (const size_t dot = base.rfind('.'); dot != std::string::npos)
                base.erase(dot);
            CFileMatcher matcher;
            matcher.search(base + ".as");
            const std::string script = matcher.hasMatch() ? matcher.getRandom() : std::string();
            if (!script.empty() && std::ifstream(script).good())
                list.push_back(script + " (" + file + ")");
            else
                list.push_back(file);
        }
    }
    for (const std::string& entry : list)
        if (console)
            console->printfDefault("Adding map to cycle '%s'", entry);
    mapCycle = std::move(list);
    return true;
}

std::string CWorldTask::pickFromCycle()
{
    const s32 n = s32(mapCycle.size());
    if (n == 0)
        return std::string();
    if (mapAutoCycle()) {
        if (mapCycleShuffle()) {
            ShuffleMemory& memory = shuffleMemory();
            while (s32(memory.recent.size()) > n / 2)
                memory.recent.erase(memory.recent.begin());
            s32 pick = 0;
            do
                pick = s32(memory.random.NextRanged(u32(n)));
            while (std::find(memory.recent.begin(), memory.recent.end(), pick) != memory.recent.end());
            mapCycleIndex = pick;
            memory.recent.push_back(pick);
        } else {
            if (!keepCycleIndex)
                mapCycleIndex = (mapCycleIndex + 1) % n;
            keepCycleIndex = false;
        }
    }
    mapCycleIndex = ((mapCycleIndex % n) + n) % n;
    return mapCycle[size_t(mapCycleIndex)];
}

CMap* CWorldTask::LoadMap(const std::string& requested, bool load)
{
    RestartMap();
    CConsole* console = getConsole();
    if (!load) {
        // The client fills an empty map from what the server sends.
        delete map;
        map = new CMap();
        map->mapName = requested;
        mapLoaded = true;
        return finishMapLoad();
    }
    if (mapAutoCycle() && !mapCycleFile.empty()) {
        const std::string file = mapCycleFile;
        LoadMapCycle(file);
    }
    if (!requested.empty())
        return loadNamedMap(requested);
    if (mapCycle.empty()) {
        if (console)
            console->print("No maps loaded in map cycle", ConsoleColour::WARNING);
        const std::string current = map ? map->fileName : std::string();
        return current.empty() ? nullptr : loadNamedMap(current);
    }
    // A map of the cycle that does not load gives way to the next one; once
    // every map was tried the cycle stops.
    const size_t tries = mapAutoCycle() ? mapCycle.size() : 1;
    for (size_t attempt = 0; attempt < tries; ++attempt) {
        const std::string name = pickFromCycle();
        if (CMap* loaded = loadNamedMap(name))
            return loaded;
    }
    if (console)
        console->printf(ConsoleColour::ERROR, "Map cycle stopped: none of its %u maps could be loaded",
                        unsigned(mapCycle.size()));
    return nullptr;
}

CMap* CWorldTask::loadNamedMap(std::string name)
{
    CConsole* console = getConsole();
    auto refuse = [&](const std::string& shown) -> CMap* {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not load map file %s", shown);
        return nullptr;
    };
    if (name.empty())
        return refuse(name);
    const std::string given = name;
    bool mapScript = false;
    if (const size_t open = name.rfind('('); open != std::string::npos) {
        const std::string inside = name.substr(open + 1, name.size() - open - 2);
        const size_t dot = name.find('.');
        std::string script = dot == std::string::npos ? name : name.substr(0, std::min(name.size(), dot + 3));
        if (!staysInDataOrModsFolder(inside) || !staysInDataOrModsFolder(script))
            return refuse(given);
        mapInParenthesis = inside;
        name = script;
        mapScript = true;
    } else if (!staysInDataOrModsFolder(name)) {
        return refuse(given);
    }
    const std::string ext = extensionAfterFirstDot(name);
    if (mapScript || ext == "as") {
        CScriptManager* scripts = getScriptManager();
        if (!scripts || !scripts->RunScriptFunction(name, "void LoadMap()", true))
            return nullptr;
        return map;
    }
    if (ext == "orv" && loadSavedWorld(name))
        return map;

    // The map's own loader: images, extension scripts, the binary format.
    delete map;
    map = nullptr;
    mapLoaded = false;
    auto* fresh = new CMap();
    fresh->mapName = name;
    map = fresh;
    if (!fresh->LoadMap(name)) {
        if (map == fresh)
            map = nullptr;
        delete fresh;
        return refuse(name);
    }
    mapLoaded = true;
    if (console)
        console->printfDefault("Map loaded: %s (%ux%u tiles)", name, fresh->tilemapwidth, fresh->tilemapheight);
    return finishMapLoad();
}

CMap* CWorldTask::finishMapLoad()
{
    // The scripts that asked for this map (a map script calling LoadMap)
    // become its scripts.
    if (CScriptManager* scripts = getScriptManager(); scripts && map) {
        const std::vector<CScriptFile*> running = scripts->runningFiles;
        for (CScriptFile* file : running)
            if (file && file->path.find("autostart") == std::string::npos)
                map->AddScript(file->path);
    }
    static s64 lastCheck = 0;
    static bool checkTaken = false;
    if (updateCheckDue(lastCheck, checkTaken, kMapChangeUpdateCheckTicks) && isGameUpdateAvailable()) {
        restartForUpdate();
        return map;
    }
    // The peers are sent the map once the session has peers.
    if (rules)
        rules->RestartRules();
    return map;
}

void CWorldTask::RestartMap()
{
    CConsole* console = getConsole();
    if (map && console)
        console->printDefault("*Restarting Map*");
    if (players)
        for (CPlayer* player : players->players) {
            if (player && player->blob) {
                CEntity* blob = player->blob;
                blob->RemoveReference(reinterpret_cast<CEntity**>(&player->blob));
                player->blob = nullptr;
            }
        }
    const std::vector<CActor*> actors = CActor::actorList;
    for (CActor* actor : actors)
        if (actor)
            actor->Kill();
    if (respawn)
        respawn->releaseQueuedPlayers();
}

void CWorldTask::RemoveAllBlobs()
{
    const std::vector<CBlob*> blobs = CBlob::blobList;
    for (CBlob* blob : blobs)
        if (blob)
            blob->ClearScripts();
    for (CBlob* blob : blobs)
        if (blob)
            blob->DetachFromAll();
    for (CBlob* blob : blobs)
        if (blob)
            blob->dead = true;
}

bool CWorldTask::Start()
{
    worldStopped = false;
    connectMapServices();
    delete respawn;
    respawn = new CRespawn();
    delete rules;
    rules = nullptr;
    rules = new CRules();
    ticksThisSecond = 0;
    tickRateSecond = std::time(nullptr);
    tickRateRing.fill(0);
    setWorldStopping(false);
    return true;
}

void CWorldTask::LoadRules(const std::string& fileName)
{
    // Called from one of the rules' own hooks, the replacement waits for the
    // end of the tick: the running rules cannot be destroyed under it.
    if (rules && rules->hookDepth > 0) {
        lateRulesFile = fileName;
        lateRulesPending = true;
        return;
    }
    if (!fileName.empty() && !staysInDataOrModsFolder(fileName)) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Could not find rules file : %s", fileName);
        return;
    }
    // The old rules go first: two never exist at once.
    delete rules;
    rules = nullptr;
    rules = new CRules(fileName.empty() ? nullptr : fileName.c_str());
}

void CWorldTask::LateLoadRules(const std::string& fileName)
{
    lateRulesFile = fileName;
    lateRulesPending = !fileName.empty();
}

void CWorldTask::runPauseRule()
{
    CNet* net = getNet();
    if (!net || !net->isServer() || processRole().isClient)
        return;
    const bool wanted = !players || players->players.empty();
    // sv_canpause is a setting of the running game: a world without the
    // game module (no main loop to rest) never pauses.
    CGameModule* module = game();
    const bool canPause = module && module->sv_canpause;
    if (!canPause || (rules && rules->getGameTime() < 100)) {
        paused = false;
        pauseAnnounced = false;
        return;
    }
    paused = wanted;
    if (paused && !pauseAnnounced) {
        if (CConsole* console = getConsole())
            console->printDefault("NO PLAYERS - SERVER PAUSED (to change this behaviour set /sv_canpause 0");
    }
    pauseAnnounced = paused;
}

void CWorldTask::Update()
{
    ++ticksThisSecond;
    const std::time_t now = std::time(nullptr);
    if (now != tickRateSecond) {
        tickRateSecond = now;
        tickRateRing[size_t(now % 10)] = ticksThisSecond > tickRateLimit ? 1 : 0;
        ticksThisSecond = 0;
    }
    u32 fastSeconds = 0;
    for (u8 slot : tickRateRing)
        fastSeconds += slot;
    if (fastSeconds == tickRateRing.size()) {
        // Only a client warns its server; the warning comes with the client.
        ticksThisSecond = 0;
        tickRateSecond = now;
        tickRateRing.fill(0);
    }

    if (!paused) {
        if (map) {
            map->Update();
            if (map->tilesize > 0 && respawn)
                respawn->Update();
        }
        if (rules)
            rules->Update();
        if (map && map->tilesize > 0 && mapLoaded) {
            UpdateEntities(entities);
            // After every entity ticked: the map's blobs update their
            // attachments, and, with a video driver only, their sprites.
            const std::vector<CBlob*> blobs = map ? map->blobList : std::vector<CBlob*>();
            CGraphics* graphics = getGraphics();
            const bool drawing = graphics && graphics->v_driver != 0;
            for (CBlob* blob : blobs)
                if (blob)
                    blob->UpdateAttachments();
            if (drawing)
                for (CBlob* blob : blobs)
                    if (blob)
                        blob->UpdateSprite();
        }
    }
    if (!botsAdded && rules && rules->loaded && rules->scripts_initialised) {
        botsAdded = true;
        const s32 count = getNet() ? getNet()->sv_bots : 0;
        for (s32 i = 0; i < count && i < 255; ++i)
            AddBot("Bot");
    }
    if (players) {
        players->Update();
        // The sprites of the blobs whose players' info changed learn of it.
        for (CPlayer* player : players->players)
            if (player && player->infoChanged) {
                if (player->blob && player->blob->sprite)
                    player->blob->sprite->PlayerInfoChanged();
                player->infoChanged = false;
            }
    }
    runPauseRule();
    if (paused) {
        static s64 lastCheck = 0;
        static bool checkTaken = false;
        if (updateCheckDue(lastCheck, checkTaken, kPausedUpdateCheckTicks)) {
            if (isGameUpdateAvailable())
                restartForUpdate();
            return;
        }
    }
    if (lateRulesPending) {
        const std::string file = std::move(lateRulesFile);
        lateRulesFile.clear();
        lateRulesPending = false;
        if (CConsole* console = getConsole())
            console->printDefault("Late rules reload from script");
        LoadRules(file);
    }
    FlushDeferredDeletes(false);
    if (CScriptManager* scripts = getScriptManager())
        scripts->GarbageCollectStep();
}

void CWorldTask::Stop()
{
    stopping = true;
    setWorldStopping(true);
    FlushDeferredDeletes(true);
    RemoveAllBlobs();
    delete rules;
    rules = nullptr;
    delete map;
    map = nullptr;
    mapLoaded = false;
    delete respawn;
    respawn = nullptr;
    CPlayer::localPlayer = nullptr;
    CPlayer::localPlayers.fill(nullptr);
    // Entities leave the list on their own unless the world is stopping: the
    // stop destroys them all and empties the list itself.
    std::vector<CEntity*> dying;
    dying.swap(entities);
    for (CEntity* entity : dying) {
        entity->invalid = true;
        entity->Destroy();
    }
    FlushDeferredDeletes(true);
    worldStopped = true;
}
