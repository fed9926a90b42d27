#include "gfx/NoXmlReader.h"
#include "game/WorldTask.h"
#include "game/CameraWiring.h"
#include "game/ClientDisconnectCleanup.h"
#include "effects/Controls.h"
#include "game/SecurityWiring.h"

#include <ISceneManager.h>

#include <algorithm>
#include <typeinfo>
#include <bit>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "ai/BotPlayer.h"
#include "app/DeferredDelete.h"
#include "app/Entity.h"
#include "app/GameSettings.h"
#include "app/HeapLargePages.h"
#include "app/Overlay.h"
#include "app/ProcessRole.h"
#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "components/Shape.h"
#include "components/Sprite.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/GameProperty.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/DataFolderPath.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "game/ParticleWiring.h"
#include "game/Application.h"
#include "game/GameModule.h"
#include "game/HeapBackstopWiring.h"
#include "game/ReceivedTimeShareWiring.h"
#include "game/UpdateCheck.h"
#include "platform/SteamPlatform.h"
#include "game/WorldMapServices.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/PopupMessage.h"
#include "gui/Hud.h"
#include "map/Map.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "net/join/JoinSteps.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/WorldSave.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "app/Random.h"
#include "game/ControlsWiring.h"
#include "effects/InputStreams.h"

namespace {
CWorldTask* g_worldTask = nullptr;
} // namespace

CWorldTask* getWorldTask() { return g_worldTask; }

bool CWorldTask::CheckTickRate(std::time_t now, bool clientHost)
{
    ++ticksThisSecond;
    if (now != tickRateSecond) {
        tickRateSecond = now;
        // A clock set back gives a negative second: its slot is still one of the ten.
        tickRateRing[size_t(((now % 10) + 10) % 10)] = ticksThisSecond > tickRateLimit ? 1 : 0;
        ticksThisSecond = 0;
    }
    u32 fastSeconds = 0;
    for (u8 slot : tickRateRing)
        fastSeconds += slot;
    if (fastSeconds < tickRateRing.size() || !clientHost)
        return false;
    ticksThisSecond = 0;
    tickRateSecond = now;
    tickRateRing.fill(0);
    return true;
}

CWorldTask::CWorldTask()
{
    g_worldTask = this;
    setWorldEntityList(&entities, &stopping);
    tickRateSecond = std::time(nullptr);
    worldAlive = true;
    players = new CPlayerManager();
    setPlayerManager(players);
    newControls = loadFirstLocalControls();
    inputEvents = std::make_unique<CInputEventStream>();
    inputStates = std::make_unique<CInputStateStream>();
    worldInputStreams() = WorldInputStreams{inputEvents.get(), inputStates.get()};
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
    destroyRetiredMaps(true);
    CMap::LetGo(map);
    map = nullptr;
    CRespawn::LetGo(respawn);
    CRules::LetGo(rules);
    delete players;
    setPlayerManager(nullptr);
    ClearBots();
    setWorldStopping(false);
    if (worldInputStreams().events == inputEvents.get())
        worldInputStreams() = WorldInputStreams{};
    if (g_worldTask == this) {
        g_worldTask = nullptr;
        setWorldEntityList(nullptr, nullptr);
    }
}

namespace {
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

CGameModule* game() { return getGameModule(); }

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
    if (CNet* net = getNet()) {
        net->server_DisconnectAll(DISCONNECT_AUTO_UPDATING);
        net->DisconnectServer();
    }
    if (CGameModule* module = game())
        module->Restart();
}

// What the world save needs of the game and the session.
WorldSaveHost worldSaveHost()
{
    WorldSaveHost host;
    CGameModule* module = game();
    host.gameVersion = module ? u32(module->gameVersion) : u32(kGameVersion);
    host.sessionExists = getNet() != nullptr;
    host.retireMap = [](CMap* old) {
        if (CWorldTask* task = getWorldTask())
            task->retireMap(old);
        else
            CMap::LetGo(old);
    };
    return host;
}
} // namespace

std::vector<DroppedCoin> scatterCoins(s32 amount, u16 seed)
{
    std::vector<DroppedCoin> coins;
    if (amount <= 0)
        return coins;
    amount = std::min(amount, kMaxDroppedCoinsAmount);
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
    // No coins scatter here for such an amount, and the message's u16 would
    // tell the clients of as many as its low bits say: nothing is sent.
    if (amount <= 0)
        return;
    if (amount > kMaxDroppedCoinsAmount) {
        // A script may ask for this every tick.
        printRefusalLine("coins dropped past the most a drop carries", ConsoleColour::WARNING,
                         "server_DropCoins: " + std::to_string(amount) + " coins is more than a drop carries; " +
                             std::to_string(kMaxDroppedCoinsAmount) + " dropped");
        amount = kMaxDroppedCoinsAmount;
    }
    CNet* net = getNet();
    if (net && net->isServer()) {
        CBitStream stream;
        stream.write_u32(std::bit_cast<u32>(position.X));
        stream.write_u32(std::bit_cast<u32>(position.Y));
        stream.write_u16(u16(amount));
        stream.write_u16(seed);
        // This process's own player scatters them below.
        server_SendOnceExcept(stream, 68, CPlayer::localPlayer ? CPlayer::localPlayer->peer : nullptr, 0);
    }
    for (const DroppedCoin& coin : scatterCoins(amount, seed))
        MakeCoin(u8(coin.kind), nullptr, position, coin.velocity);
}


void CWorldTask::retireMap(CMap* old)
{
    if (!old || old == map)
        return;
    old->Retire();
    for (const auto& [retired, begun] : retiredMaps)
        if (retired == old)
            return;
    retiredMaps.emplace_back(old, entityPassesBegun);
}

void CWorldTask::destroyRetiredMaps(bool all)
{
    // A retired map that scripts still hold (a rules global keeping
    // getMap()) stays in the list, whole and no longer updated, until the
    // last handle goes; when the world itself goes, the last handle deletes it.
    std::vector<CMap*> going;
    for (auto it = retiredMaps.begin(); it != retiredMaps.end();) {
        if (all || (it->second < entityPassesBegun && !heldByScripts(it->first))) {
            going.push_back(it->first);
            it = retiredMaps.erase(it);
        } else {
            ++it;
        }
    }
    for (CMap* old : going)
        CMap::LetGo(old);
}

bool CWorldTask::SaveMap(const std::string& path, CMap* which)
{
    return writeWorldSave(*this, which ? which : map, path, worldSaveHost());
}

CMap* CWorldTask::LoadMap(const std::string& requested, bool load)
{
    // On a hosting server the admitted players are told that a map loads
    // (by the map's loader, once the name is known) and get the map once it
    // is in; snapshots wait meanwhile. A failed load sends the running map:
    // the restart below has cleared it either way.
    CNet* net = getNet();
    if (load && net)
        net->mapLoadStartedAt = static_cast<s64>(std::time(nullptr));
    const bool tellPeers = load && loadMapCalls == 0 && net && net->serverHost;
    struct Calls
    {
        int& calls;
        explicit Calls(int& c) : calls(c) { ++calls; }
        ~Calls() { --calls; }
    } calls(loadMapCalls);
    bool restarted = false;
    if (!tellPeers)
        return loadMapNow(requested, load, restarted);
    mapNoticeDue = true;
    net->mapLoading = true;
    CMap* loaded = loadMapNow(requested, load, restarted);
    mapNoticeDue = false;
    if (CNet* after = getNet(); after && after->serverHost) {
        after->mapLoading = false;
        // A map whose file was not found left the game as it was: the peers
        // have the running map already.
        if (restarted)
            server_SendMapToAll(*after);
    }
    return loaded;
}

bool CWorldTask::mapFileFound(const std::string& name) const
{
    CConsole* console = getConsole();
    auto notFound = [&](bool refused = false) {
        if (console)
            console->printf(ConsoleColour::ERROR,
                            map && !refused ? "Could not load map file %s; the running map stays"
                                            : "Could not load map file %s",
                            name);
        return false;
    };
    if (name.empty())
        return notFound();
    // A map script (and a cycle entry naming one) makes its map itself,
    // after the restart.
    if (name.find('(') != std::string::npos || extensionAfterFirstDot(name) == "as")
        return true;
    if (!staysInDataOrModsFolder(name))
        return notFound(true);
    // A saved world that reads is loaded as one; one that does not falls
    // back to the map's own loader, checked below.
    if (extensionAfterFirstDot(name) == "orv" && worldSaveReadable(name))
        return true;
    std::string path = name;
    if (!std::ifstream(path, std::ios::binary).good())
        path = CFileMatcher(name).getFirst();
    if (path.empty())
        return notFound();
    // The map's own loader: one for the file's extension, and an image that
    // decodes; any other file must at least be read.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || !std::filesystem::is_regular_file(path, error) || size == 0)
        return notFound();
    const std::string ext = mapFileExtension(path, path);
    if (findFileExtensionScript(ext).empty()) {
        // The loader's own line for a kind of map nothing loads.
        if (console)
            console->printf(ConsoleColour::ERROR, "Unknown map file extension in file %s (extension .%s)", path, ext);
        return notFound();
    }
    if (ext == "png") {
        ArgbImage image;
        std::string why;
        return readImageFile(path, image, why) || notFound();
    }
    std::ifstream in(path, std::ios::binary);
    char first[16];
    if (!in.read(first, std::streamsize(std::min<std::uintmax_t>(size, sizeof first))))
        return notFound();
    return true;
}

CMap* CWorldTask::loadMapNow(const std::string& requested, bool load, bool& restarted)
{
    CConsole* console = getConsole();
    // The notices of the previous map go with it, once a new map loads.
    auto restart = [&] {
        if (restarted)
            return;
        restarted = true;
        CloseAllPopups();
        RestartMap();
    };
    if (!load) {
        restart();
        // The client fills an empty map from what the server sends; the
        // old one goes as a server's does, once no entity pass is on it.
        CMap* old = map;
        map = new CMap();
        retireMap(old);
        map->mapName = requested;
        mapLoaded = true;
        return finishMapLoad();
    }
    // The name is picked and its file found before anything of the running
    // game goes: a map that is not there keeps the game as it is.
    auto loadFound = [&](const std::string& name) -> CMap* {
        if (!mapFileFound(name))
            return nullptr;
        restart();
        return loadNamedMap(name);
    };
    RereadMapCycle();
    if (!requested.empty())
        return loadFound(requested);
    if (mapCycle.empty()) {
        if (console)
            console->print("No maps loaded in map cycle", ConsoleColour::WARNING);
        const std::string current = map ? map->fileName : std::string();
        return current.empty() ? nullptr : loadFound(current);
    }
    return LoadFromCycle(loadFound);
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
    if (mapNoticeDue) {
        mapNoticeDue = false;
        if (CNet* net = getNet(); net && net->serverHost)
            net->server_SendMapLoading(given);
    }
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
        ResetCamera();
        return map;
    }
    // A map script's hook may ask for another map while one is being read:
    // refused, the map being read stays the one that goes in.
    if (mapLoadDepth > 0) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not load map file %s: another map is being loaded", given);
        return nullptr;
    }
    struct LoadDepth
    {
        int& depth;
        explicit LoadDepth(int& d) : depth(d) { ++depth; }
        ~LoadDepth() { --depth; }
    } loading(mapLoadDepth);
    // A failed load keeps the running map.
    auto keepRunning = [&]() -> CMap* {
        if (console)
            console->printf(ConsoleColour::ERROR, "Could not load map file %s; the running map stays", given);
        return nullptr;
    };
    if (ext == "orv" && readWorldSave(*this, name, worldSaveHost()))
        return map;

    // The map's own loader: images, extension scripts, the binary format.
    // The running map goes only once the new one is in.
    CMap* old = map;
    const bool oldLoaded = mapLoaded;
    auto* fresh = new CMap();
    fresh->mapName = name;
    map = fresh;
    if (!fresh->LoadMap(name)) {
        if (map == fresh) {
            map = old;
            mapLoaded = oldLoaded;
        }
        CMap::LetGo(fresh);
        return old ? keepRunning() : refuse(name);
    }
    if (map == fresh && old && old != fresh)
        retireMap(old);
    mapLoaded = true;
    matchParticleGrid(*fresh);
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
    // The check downloads on a worker thread; its answer is taken by a later tick.
    if (updateCheckDue(lastCheck, checkTaken, kMapChangeUpdateCheckTicks))
        gameUpdateCheck().start();
    // The peers are sent the map once the session has peers.
    if (rules)
        rules->RestartRules();
    if (camera) {
        if (!map)
            return nullptr;
        ResetCamera();
    }
    return map;
}

void CWorldTask::createCamera()
{
    CGraphics* graphics = getGraphics();
    if (camera || !graphics || graphics->v_driver == 0)
        return;
    CControls* controls = CControls::localControls(0);
    camera = new CCamera(this, controls, core::rect<s32>(0, 0, graphics->screenWidth, graphics->screenHeight));
    if (controls)
        controls->camera = camera;
    setCurrentCamera(camera);
}

void CWorldTask::ResetCamera()
{
    createCamera();
    if (!camera || !map)
        return;
    const Vec2f centre(f32(map->tilemapwidth) * map->tilesize * 0.5f, f32(map->tilemapheight) * map->tilesize * 0.5f);
    camera->setPosition(centre);
    camera->position = camera->previousPosition = centre;
    camera->setRotation(0, 0, 0);
}

void CWorldTask::RestartMap()
{
    CConsole* console = getConsole();
    if (map && console)
        console->printDefault("*Restarting Map*");
    particlePool().Reset();
    if (CHUD* hud = getHUD())
        hud->ClearMenus(true);
    if (players)
        for (CPlayer* player : players->players) {
            if (player && player->blob) {
                CEntity* blob = player->blob;
                blob->RemoveReference(reinterpret_cast<CEntity**>(&player->blob));
                player->blob = nullptr;
            }
        }
    // The peers' snapshots count from here: what they acknowledge up to now
    // belongs to the old map, and what was queued for them is not sent.
    for (CNetPump* pump : serverPumps())
        pump->ClearForMapRestart();
    // Every actor goes: their touches end together, not one by one.
    forgetAllShapeTouches();
    // The old map's objects end on every side at once: a server sends
    // nothing more of them (each peer drops its own copies when the next map
    // comes), and a client frees their ids for the objects the server
    // announces with that map, some of which may come under the same ids
    // before the entity pass has destroyed the old ones.
    const bool hostsServer = processHostsServer();
    const std::vector<CActor*> actors = CActor::actorList;
    for (CActor* actor : actors)
        if (actor) {
            if (hostsServer)
                actor->forgetAllPeers();
            else
                actor->releaseNetworkID();
            actor->Kill();
        }
    if (respawn)
        respawn->releaseQueuedPlayers();
    if (camera)
        camera->mousecamstyle = 0;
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
    connectWorldMapServices();
    installParticles();
    installCameraWiring();
    CRespawn::LetGo(respawn);
    respawn = new CRespawn();
    CRules::LetGo(rules);
    rules = nullptr;
    rules = new CRules();
    ticksThisSecond = 0;
    tickRateSecond = std::time(nullptr);
    tickRateRing.fill(0);
    setWorldStopping(false);
    createCamera();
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
    // The old rules go first: two never run at once (rules a script still
    // holds stay only as an unlisted object for that script to read).
    CRules::LetGo(rules);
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

namespace {
// The calling thread's processor time in microseconds.
double threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1.0e6 + double(now.tv_nsec) / 1.0e3;
}

// The attachment pass under way: the blobs with an attachment, by their
// order in the map's blob list, and the one running.
struct AttachmentPass
{
    CMap* map = nullptr;
    std::vector<std::pair<u64, CBlob*>> blobs;
    size_t cursor = 0;

    bool takes(CBlob* blob) const { return blob && blob->attachment && map && blob->map == map; }
    // A blob stirred during the pass runs in it when it comes after the
    // running one; one that comes before waits for the next tick.
    void insert(CBlob* blob)
    {
        const std::pair<u64, CBlob*> entry(blob->mapOrder, blob);
        auto at = std::lower_bound(blobs.begin(), blobs.end(), entry,
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        if (at != blobs.end() && at->second == blob)
            return;
        if (size_t(at - blobs.begin()) <= cursor)
            return;
        blobs.insert(at, entry);
    }
};
AttachmentPass* g_attachmentPass = nullptr;

// The entity as a blob, or null. Nearly every busy entity is a blob: its
// exact type is compared first (one load), and only another kind goes
// through the cast's search of the class tree.
CBlob* asBlob(CEntity* entity)
{
    if (entity && typeid(*entity) == typeid(CBlob))
        return static_cast<CBlob*>(entity);
    return dynamic_cast<CBlob*>(entity);
}

void attachmentPassStirred(CEntity* entity)
{
    CBlob* blob = asBlob(entity);
    if (g_attachmentPass && g_attachmentPass->takes(blob))
        g_attachmentPass->insert(blob);
}
} // namespace

void CWorldTask::updateAttachments()
{
    // A blob at rest has nothing to do here either (its attachment holds
    // nothing and runs no script): only the busy blobs of the map are
    // walked, in the map list's order.
    AttachmentPass pass;
    pass.map = map;
    pass.blobs = std::move(attachmentBlobs);
    pass.blobs.clear();
    busyEntities(attachmentBusy);
    // The entities lie all over memory: the one some places on has its
    // first line (its class) asked for, and once that is in, a blob nearer
    // on what the choice reads of it.
    constexpr size_t kClassLead = 8, kFieldsLead = 4;
    const size_t busyCount = attachmentBusy.size();
    for (size_t i = 0; i < busyCount; ++i) {
        if (i + kClassLead < busyCount)
            __builtin_prefetch(attachmentBusy[i + kClassLead]);
        if (i + kFieldsLead < busyCount) {
            const CEntity* ahead = attachmentBusy[i + kFieldsLead];
            if (ahead && typeid(*ahead) == typeid(CBlob)) {
                const CBlob* blob = static_cast<const CBlob*>(ahead);
                __builtin_prefetch(&blob->attachment);
                __builtin_prefetch(&blob->map);
                __builtin_prefetch(&blob->mapOrder);
            }
        }
        CBlob* blob = asBlob(attachmentBusy[i]);
        if (pass.takes(blob))
            pass.blobs.emplace_back(blob->mapOrder, blob);
    }
    std::sort(pass.blobs.begin(), pass.blobs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    g_attachmentPass = &pass;
    setStirListener(attachmentPassStirred);
    // The blobs lie all over memory: the one a few places on is asked for in
    // stages, as the entity pass asks (a blob stirred in the pass may join
    // the list behind the cursor: the entries are read afresh every time).
    constexpr size_t kStride = 2;
    constexpr size_t kLead = kStride * CBlob::kAttachmentPrefetchStages;
    const int stages = entityPassPrefetch().attachments ? CBlob::kAttachmentPrefetchStages : 0;
    for (pass.cursor = 0; pass.cursor < pass.blobs.size(); ++pass.cursor) {
        for (int stage = 0; stage < stages; ++stage) {
            const size_t at = pass.cursor + kLead - kStride * size_t(stage);
            if (at < pass.blobs.size())
                pass.blobs[at].second->prefetchForAttachments(stage);
        }
        pass.blobs[pass.cursor].second->UpdateAttachments();
    }
    setStirListener(nullptr);
    g_attachmentPass = nullptr;
    attachmentBlobs = std::move(pass.blobs);
}

void CWorldTask::Update()
{
    // A heap the world has made large is gathered into large pages as it grows.
    orv::HeapLargePages::checkProcessHeap();
    // A joined client keeps what it holds under its heap line.
    tickHeapBackstop(*this);
    // ... and its server's scripts within their share of its time.
    tickReceivedTimeShare();
    if (inputStates && inputStates->recording)
        inputStates->Write();
    // The cursor through the camera: the mouse, then a joystick; the world
    // point under it is the graphics object's unless input is played back.
    if (CGraphics* graphics = getGraphics(); graphics && camera) {
        graphics->UpdateMouseCursor(camera);
        graphics->UpdateJoystickCursor(camera);
        const bool playing = (inputEvents && inputEvents->playing) || (inputStates && inputStates->playing);
        if (!playing && camera->getControls())
            graphics->cursorWorldPosition = camera->getControls()->mouseWorldPos;
    }
    if (!playInputStarted && !playInputFile.empty() && inputEvents) {
        CNet* net = getNet();
        // The recording is the local player's input: it starts once that
        // player exists (the event receiver gives mouse keys to no one before).
        if (net && net->clientInGame && CPlayer::localPlayer) {
            playInputStarted = true;
            startInputPlayback(*inputEvents, playInputFile);
        }
    }
    // The platform's notifications, once a tick (nothing arrives without it).
    if (steamMode)
        SteamAPI_RunCallbacks();
    // A finished update check that found an update restarts the server.
    if (const std::optional<bool> update = gameUpdateCheck().poll(); update && *update) {
        CGameModule* module = game();
        if (module && module->sv_restart_on_update) {
            restartForUpdate();
            return;
        }
    }
    // A client that runs too fast tells its server so (code 0: speed).
    if (CNet* net = getNet(); CheckTickRate(std::time(nullptr), net && net->clientHost))
        net->client_SendWarning(0);

    tickSecurity();
    if (!paused) {
        // For benchmarks, the stretches' times printed each tick.
        PhaseTimes printed;
        PhaseTimes* times = phaseTimes ? phaseTimes : tickTimesPrinted() ? &printed : nullptr;
        double mark = times ? threadCpuUs() : 0.0;
        // The time since `mark`, added to `total`; the clock moves on.
        auto phase = [times, &mark](double PhaseTimes::*total) {
            if (!times)
                return;
            const double now = threadCpuUs();
            times->*total += now - mark;
            mark = now;
        };
        if (map) {
            map->Update();
            phase(&PhaseTimes::mapUs);
            if (map->tilesize > 0 && respawn)
                respawn->Update();
        }
        if (rules)
            rules->Update();
        if (map && map->tilesize > 0)
            CParticleUpdate::UpdateAll(*map);
        if (map && map->tilesize > 0 && mapLoaded) {
            ++entityPassesBegun;
            if (times)
                mark = threadCpuUs();
            UpdateEntities(entities);
            phase(&PhaseTimes::entitiesUs);
            destroyRetiredMaps(false);
            // After every entity ticked: the map's blobs update their
            // attachments, and, with a video driver only, their sprites.
            if (times)
                mark = threadCpuUs();
            updateAttachments();
            phase(&PhaseTimes::attachmentsUs);
            CGraphics* graphics = getGraphics();
            if (graphics && graphics->v_driver != 0) {
                const std::vector<CBlob*> blobs = map ? map->blobList : std::vector<CBlob*>();
                for (CBlob* blob : blobs)
                    if (blob)
                        blob->UpdateSprite();
            }
        }
        if (times == &printed) {
            std::printf("tick phases: map %.3f, entities %.3f, attachments %.3f ms\n", printed.mapUs / 1000.0,
                        printed.entitiesUs / 1000.0, printed.attachmentsUs / 1000.0);
            std::fflush(stdout);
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
            gameUpdateCheck().start();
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
    // A client that left its server drops everything that server brought.
    if (CNet* net = getNet(); net && net->leftServer)
        clientClearOnDisconnect(*this, *net);
    // Killed interaction buttons and grid menus go to the deletion below.
    if (CHUD* hud = getHUD())
        hud->tick();
    FlushDeferredDeletes(false);
    if (CScriptManager* scripts = getScriptManager()) {
        // For benchmarks, beside the tick's own line: the step's processor
        // time (its bound is on the wall clock; a loaded machine only
        // lengthens the wall time).
        const bool timed = tickTimesPrinted();
        const double from = timed ? threadCpuUs() : 0.0;
        scripts->GarbageCollectStep();
        if (timed) {
            std::printf("tick collector: %.3f ms\n", (threadCpuUs() - from) / 1000.0);
            std::fflush(stdout);
        }
    }
}

namespace {
const std::unordered_set<const CEntity*>* g_going = nullptr;

bool entityGoing(const CEntity* entity) { return g_going && g_going->count(entity) != 0; }
bool netObjectGoing(const CNetObject* object) { return entityGoing(dynamic_cast<const CEntity*>(object)); }
bool shapeGoing(const CShape* shape) { return shape->blob && entityGoing(shape->blob); }

// The entities leave the lists they are in (blobs, blobs by name, actors,
// net objects, live shapes) in one sweep per list; left to themselves, each
// would move the rest of every list as it goes, and the stop would grow with
// the square of the count.
void unlistGoing(const std::vector<CEntity*>& dying)
{
    const std::unordered_set<const CEntity*> going(dying.begin(), dying.end());
    g_going = &going;
    CBlob::UnlistAllWhere(entityGoing);
    CNetObject::UnlistFromAllWhere(netObjectGoing);
    unlistShapesWhere(shapeGoing);
    g_going = nullptr;
}
} // namespace

void CWorldTask::DestroyAllEntities()
{
    // Oldest first, so that each is found at the front of the lists it is
    // in, and with no touch for a going shape to look for in the others.
    forgetAllShapeTouches();
    std::vector<CEntity*> dying;
    dying.swap(entities);
    unlistGoing(dying);
    for (CEntity* entity : dying) {
        // Every weak handle that still points here reads null from now on.
        entity->ClearReferences();
        entity->invalid = true;
        entity->Destroy();
    }
    clearBusyEntities();
}

void CWorldTask::Stop()
{
    stopping = true;
    particlePool().Reset();
    setWorldStopping(true);
    FlushDeferredDeletes(true);
    RemoveAllBlobs();
    CRules::LetGo(rules);
    rules = nullptr;
    CMap::LetGo(map);
    map = nullptr;
    mapLoaded = false;
    CRespawn::LetGo(respawn);
    respawn = nullptr;
    CPlayer::localPlayer = nullptr;
    CPlayer::localPlayers.fill(nullptr);
    // Entities leave the list on their own unless the world is stopping: the
    // stop destroys them all and empties the list itself.
    DestroyAllEntities();
    if (camera) {
        camera->target.reset();
        if (CControls* controls = camera->getControls(); controls && controls->camera == camera)
            controls->camera = nullptr;
        delete camera;
        camera = nullptr;
        setCurrentCamera(nullptr);
    }
    // The scene holds no node from here on (the camera's went with it).
    if (CGraphics* graphics = getGraphics(); graphics && graphics->getSceneManager())
        graphics->getSceneManager()->clear();
    FlushDeferredDeletes(true);
    destroyRetiredMaps(true);
    worldStopped = true;
}
