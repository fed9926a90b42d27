/*
 * Builds, ticks and tears down the world's tile map, and converts between pixel positions, tile
 * coordinates and flat row-major offsets into the shared tile array. A load sizes that array with
 * AllocateTiles and, once it is filled, derives dirt, light, edges and the zone map from it in
 * PrepareLoadedMap. Update then runs the layers in a fixed order: queued physics changes before
 * the world steps, collision events before the queued script changes, and the script hooks last.
 * Physics and script changes go through queues, so the world and the script list are altered at
 * set points of the tick. The destructor relies on the physics world outliving the layers that use
 * it.
 */
#include "map/Map.h"

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/Overlay.h"
#include "app/EnvironmentSeconds.h"
#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "gfx/render2d/Render2D.h"
#include "app/ProcessSettings.h"
#include "map/Box2DCompat.h"
#include "map/LegacyPhysics.h"
#include "map/MapChunkLayer.h"
#include "map/MapHookCall.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "map/PhysicsStepLimit.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

void (*CMap::updateStepObserver)(const char* step) = nullptr;

namespace {
// Shared by all maps and never reset, so the message appears once for the process, not once per
// map or tick.
bool g_neverLoadedReported = false;

// Called before a stage's work, so the last name an observer received is the stage that was
// running when something went wrong.
void step(const char* name)
{
    if (CMap::updateStepObserver)
        CMap::updateStepObserver(name);
}

// Without a scheduler the tick stays 0: the work on every fourth tick then runs in each update,
// and the relink of the zone map, which needs a remainder of 1, does not run.
u64 gameTick()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

// The result is a divisor for the physics time step, so a missing source and a rate of zero or
// less both fall back to 30.
s32 ticksPerSecond()
{
    auto source = mapHostServices().ticksPerSecond;
    s32 tps = source ? source() : 30;
    return tps > 0 ? tps : 30;
}

// The line for steps that reached their time-of-impact limit: one for the
// process, so that no more than one a minute is printed whichever map steps.
PhysicsStepLimit& physicsStepLimit()
{
    static PhysicsStepLimit limit;
    return limit;
}

// The steady clock does not jump when the system time is changed. Its start is arbitrary, so only
// differences between two readings mean anything.
u64 steadyMs()
{
    return u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

// For benchmarks only: with ORV_PHYSICS_AWAKE_EVERY=<ticks> the server prints,
// every that many ticks, how many bodies that can move are awake, and how many
// of those move slower than the library's sleep tolerance (bodies kept awake
// only by what they touch); and the library's own times of its step and of
// the step's stretches, a tick on average over those ticks, with the contacts
// the step made and ended a tick and those the world then holds. Unset,
// nothing is counted.
void reportAwakeBodies(b2World& world, u64 tick, bool stepped)
{
    // Read once, on the first call; changing the variable later in the process has no effect.
    static const int every = secondsFromEnvironment("ORV_PHYSICS_AWAKE_EVERY", 0, 100000);
    if (every <= 0)
        return;
    struct StepTimes
    {
        double step = 0, collide = 0, solve = 0, toi = 0;
        double broadphase = 0, init = 0, velocities = 0, positions = 0;
        double made = 0, ended = 0;
        int steps = 0;
    };
    // The sums outlive the call and cover the steps since the last report, which clears them.
    static StepTimes times;
    // Contacts get serials in the order they are made: the serial and the
    // count after the last step tell what this one made and ended.
    static unsigned long long lastSerial = 0;
    static long long lastCount = 0;
    const b2ContactManager& contacts = world.GetContactManager();
    if (stepped) {
        // A serial below the remembered one can only come from another world, so it counts as
        // nothing made rather than wrapping to a huge unsigned number.
        const double made = double(contacts.m_nextSerial >= lastSerial ? contacts.m_nextSerial - lastSerial : 0);
        times.made += made;
        // What was made but does not show in the growth of the count must have ended: serial 100
        // to 105 with 10 contacts growing to 12 is 5 made and 5 - 2 = 3 ended.
        times.ended += std::max(0.0, made - double(contacts.m_contactCount - lastCount));
        const b2Profile& profile = world.GetProfile();
        times.step += profile.step;
        times.collide += profile.collide;
        times.solve += profile.solve;
        times.toi += profile.solveTOI;
        times.broadphase += profile.broadphase;
        times.init += profile.solveInit;
        times.velocities += profile.solveVelocity;
        times.positions += profile.solvePosition;
        ++times.steps;
    }
    // Remembered on every call, also on ticks without a step or a report, so the next difference
    // covers one tick only.
    lastSerial = contacts.m_nextSerial;
    lastCount = contacts.m_contactCount;
    if (tick % u64(every) != 0)
        return;
    // The averages divide by the number of steps, so this line is left out when none was made; the
    // body count below is still printed.
    if (CConsole* console = getConsole(); console && times.steps > 0)
        console->printfDefault("physics: step %.2f ms a tick (contacts %.2f, islands %.2f, time of impact %.2f) over %d "
                               "ticks; of the islands: new pairs %.2f, solver set-up %.2f, velocities %.2f, "
                               "positions %.2f; contacts made %.0f, ended %.0f a tick, %d in the world",
                               times.step / times.steps, times.collide / times.steps, times.solve / times.steps,
                               times.toi / times.steps, times.steps, times.broadphase / times.steps,
                               times.init / times.steps, times.velocities / times.steps, times.positions / times.steps,
                               times.made / times.steps, times.ended / times.steps, int(contacts.m_contactCount));
    times = StepTimes();
    int moving = 0, awake = 0, slow = 0;
    // Squared once here, so that each body's speed is compared without a square root.
    const float linear2 = b2_linearSleepTolerance * b2_linearSleepTolerance;
    for (b2Body* body = world.GetBodyList(); body; body = body->GetNext()) {
        if (body->GetType() == b2_staticBody)
            continue;
        ++moving;
        if (!body->IsAwake())
            continue;
        ++awake;
        if (body->GetLinearVelocity().LengthSquared() <= linear2 &&
            std::fabs(body->GetAngularVelocity()) <= b2_angularSleepTolerance)
            ++slow;
    }
    if (CConsole* console = getConsole())
        console->printfDefault("physics: %d of %d bodies that can move awake, %d of them below the sleep tolerance",
                               awake, moving, slow);
}
} // namespace

CMap::CMap() : CPropertyHolder(kPropertySyncId)
{
    // A day has 256 units, so a new map starts at 128, which getDayTime reports as 0.5.
    dayTime.set(128.0f);
    dayTime.force();
    // The tile sheet loads only with a video driver; a dedicated server has
    // none and needs none.
    if (mapHasVideoDriver())
        LoadDefaultTileSheet();
    debris = std::make_unique<CLegacyPhysics>(this, 3);
    water = std::make_unique<CMapWater>(this);
    fire = std::make_unique<CMapFire>(this);
    waterInUse = true;
    // Only a starting value: Update sets the gravity from the net variable before each step. The
    // map owns this world through a plain pointer and deletes it in its destructor.
    physicsWorld = new b2World(b2Vec2(0.0f, 9.81f));
    PhysicsStepLimit::apply(*physicsWorld);
    // Bodies still for a few seconds sleep on their own while bodies they
    // touch move (the physics library's default). For benchmarks that set it
    // beside the island rule alone, ORV_PHYSICS_WHOLE_ISLANDS_SLEEP=1 lets a
    // body sleep only with every body its touches join it to.
    if (const char* whole = std::getenv("ORV_PHYSICS_WHOLE_ISLANDS_SLEEP"); whole && std::string(whole) == "1")
        physicsWorld->SetRestingApart(false);
    // For benchmarks that set it beside the code before it,
    // ORV_PHYSICS_NO_SUPPORT_WAKE=1 leaves a body resting apart in place when
    // a touching contact under it goes (a body or tile destroyed), until it
    // is woken otherwise.
    if (const char* stays = std::getenv("ORV_PHYSICS_NO_SUPPORT_WAKE"); stays && std::string(stays) == "1")
        physicsWorld->SetSupportLostWakes(false);
    // The physics world keeps these pointers without owning the objects, so the host's filter,
    // listener and drawer must outlive it.
    if (mapHostServices().contactFilter)
        physicsWorld->SetContactFilter(mapHostServices().contactFilter);
    if (mapHostServices().contactListener)
        physicsWorld->SetContactListener(mapHostServices().contactListener);
    if (mapHostServices().debugDraw)
        physicsWorld->SetDebugDraw(mapHostServices().debugDraw);
}

// May be called more than once. The other users of the debris world in this code test the pointer
// first and skip their part once it is gone.
void CMap::DeleteDebris()
{
    if (debris)
        debris->Clear();
    debris.reset();
}

void CMap::Retire()
{
    retired = true;
    // Every net variable of the map has to be in this list; one left out would stay registered
    // beside the current map's variable.
    for (CNetVar* var : std::initializer_list<CNetVar*>{&gravity, &positionIterations, &velocityIterations, &dayTime,
                                                      &spareVariable})
        var->Unlist();
}

CMap::~CMap()
{
    ReleaseLightTextures();
    if (debris)
        debris->Clear();
    debris.reset();
    water.reset();
    fire.reset();
    zoneGraph.reset();
    ClearWorld();
    // Applies the changes still queued while the world they refer to exists; after the delete
    // below, the queued pointers would dangle.
    FlushPhysicsChanges();
    // Definitions still waiting belong to the map, not to the physics world, so nothing else would
    // free them.
    for (b2JointDef* def : jointsToCreate)
        delete def;
    jointsToCreate.clear();
    // The fixtures belong to the physics world and go with it, so the tiles only drop their
    // pointers.
    for (Tile& tile : tiles)
        for (b2Fixture*& edge : tile.edges)
            edge = nullptr;
    // Dropped before the world, so that a holder's weak reference has already expired when the
    // bodies are freed.
    physicsWorldLife.reset();
    delete physicsWorld;
    physicsWorld = nullptr;
}

// Takes a fraction of a day, the inverse of getDayTime: 0.75 is stored as 192.
void CMap::SetDayTime(f32 time)
{
    dayTime.set(time * 256.0f);
}

void CMap::Update()
{
    // The tile size is 0 until a map is loaded, and the conversions divide by it, so nothing of
    // the tick runs before then, pending scripts included.
    if (tilesize < 0.001f) {
        if (!g_neverLoadedReported) {
            g_neverLoadedReported = true;
            if (CConsole* console = getConsole())
                console->printDefault("MAP WAS NEVER LOADED");
        }
        return;
    }
    CProfileScope mapScope("<map>");
    const u64 tick = gameTick();
    const MapRulesValues rules = mapRulesValues();

    if (debris) {
        step("debris");
        debris->Update();
    }
    if (physicsWorld) {
        step("physics");
        CProfileScope physicsScope("<box2d>");
        CTimeGraphOverlay::beginSample("Physics", "ms");
        // Box2D is locked while it steps, so bodies, joints and fixtures are changed here, between
        // two steps.
        FlushPhysicsChanges();
        // The server publishes its own settings through the net variables. Everything below reads
        // the variables, so server and client take the same path.
        if (processHostsServer()) {
            if (!std::isfinite(worldGravity)) {
                if (CConsole* console = getConsole())
                    console->printf(ConsoleColour::WARNING, "sv_gravity %f is not usable, set to 9.81", worldGravity);
                worldGravity = 9.81f;
            }
            gravity.set(worldGravity);
            positionIterations.set(physics_pos_iters);
            velocityIterations.set(physics_vel_iters);
        }
        const f32 g = gravity.get();
        // A gravity that is not finite would spread into the velocity and position of every
        // falling body, so it becomes 0 for this step.
        physicsWorld->SetGravity(b2Vec2(0.0f, std::isfinite(g) ? g : 0.0f));
        // A count of zero or less in either variable halts the physics world, while the rest of
        // the tick goes on.
        const bool stepped = positionIterations.get() > 0 && velocityIterations.get() > 0;
        if (stepped) {
            const u64 now = steadyMs();
            steppedVelocityIterations = physicsStepLimit().solverIterations(velocityIterations.get(), now);
            steppedPositionIterations = physicsStepLimit().solverIterations(positionIterations.get(), now);
            // The step has a fixed length, 1/30 s at 30 ticks a second, however long the tick
            // really took.
            physicsWorld->Step(1.0f / f32(ticksPerSecond()), steppedVelocityIterations, steppedPositionIterations);
            physicsStepLimit().afterStep(*physicsWorld, steadyMs());
        }
        reportAwakeBodies(*physicsWorld, tick, stepped);
        CTimeGraphOverlay::endSample();
    }
    if (water) {
        step("water in use");
        waterInUse = true;
    }
    if (tick % 4 == 0 && debris) {
        step("collapse");
        CProfileScope collapseScope("<collapse>");
        ProcessCollapseQueue();
    }
    step("effect cooldown");
    if (effectCooldown > 0)
        --effectCooldown;
    step("day time");
    // A speed of 0 stops the clock and would otherwise divide by zero. At speed 1 each update adds
    // 256/1800, about 0.142, so a day lasts 1800 updates, one minute at 30 a second; speed 10
    // makes it ten minutes. The wrap starts at exactly 0 and drops the remainder.
    if (rules.daycycle_speed != 0) {
        f32 t = dayTime.value + (256.0f / 1800.0f) / f32(rules.daycycle_speed);
        if (t >= 256.0f)
            dayTime.set(0.0f);
        else
            dayTime.value = t;
    }
    step("buffers");
    UpdateBuffers();
    // A map loaded before the server host was up (at start-up) gets its zone
    // map once the process hosts the server.
    if (!zoneGraph && tilemapwidth > 0 && tilemapheight > 0 && mapZoneGraphBuilder() && processHostsServer())
        RebuildZoneGraph();
    // One call every three ticks spreads the relinking of many changed chunks over time; until its
    // turn comes, a chunk's links may lag behind its tiles.
    if (tick % 3 == 1) {
        step("high-level map");
        if (zoneGraph)
            zoneGraph->relinkFirstDirtyChunk();
    }
    if (fire) {
        step("fire");
        CProfileScope fireScope("<fire>");
        fire->period = rules.map_fire_update_ticks;
        fire->Update();
        // The comparison is strict: with a period of 5 and a last send at 100, time 105 is too
        // early and 106 sends. The time is noted on a client too, though only the server sends.
        if (rules.gameTime - fireLastSend > fire->period) {
            fireLastSend = rules.gameTime;
            if (processHostsServer())
                fire->SendDirtyChunks();
        }
    }
    if (water) {
        step("water");
        CProfileScope waterScope("<water>");
        water->period = rules.map_water_update_ticks;
        water->Update();
        if (rules.gameTime - waterLastSend > water->period) {
            waterLastSend = rules.gameTime;
            if (processHostsServer())
                water->SendDirtyChunks();
        }
    }
    step("collisions");
    mapBlobs().FlushCollisionEvents(*this);
    step("pending scripts");
    // Placed between the collision events and the hooks: a script queued by a collision ticks in
    // this same update, while one queued by a hook waits for the next.
    ApplyPendingScripts();
    step("map scripts");
    RunMapScriptsStep();
}

void CMap::RunMapScriptsStep()
{
    brokenScripts = false;
    // One broken script holds back the hooks of all of them, and the return also skips the minimap
    // and the tick counter.
    for (CScriptFile* file : scripts)
        if (file && file->broken) {
            brokenScripts = true;
            return;
        }
    if (!mapScriptsInitialised) {
        // The counter rises by one a call, so the hooks start on the twelfth call at the earliest,
        // later if the rules are not there yet. It then restarts from 0, so getTimeSinceStart
        // counts from the initialisation.
        if (mapWorldHasRules() && scriptTicks >= 11) {
            scriptTicks = 0;
            for (CScriptFile* file : scripts)
                callMapHook(*this, file, ScriptHook::Map_onInit);
            // Set after every onInit has run and before the first onTick, which follows in the
            // same call. A script that joins later gets only onTick from this method.
            mapScriptsInitialised = true;
            scriptsInitialised = true; // the property write permission
            for (CScriptFile* file : scripts)
                callMapHook(*this, file, ScriptHook::Map_onTick);
        } else {
            scriptsInitialised = false;
        }
    } else {
        scriptsInitialised = true;
        for (CScriptFile* file : scripts)
            callMapHook(*this, file, ScriptHook::Map_onTick);
    }
    step("minimap");
    UpdateMinimap();
    ++scriptTicks;
}

// Additions go in before removals, so a file in both queues ends up removed.
void CMap::ApplyPendingScripts()
{
    for (CScriptFile* file : pendingAddScripts)
        scripts.push_back(file);
    pendingAddScripts.clear();
    for (CScriptFile* file : pendingRemoveScripts) {
        auto it = std::find(scripts.begin(), scripts.end(), file);
        if (it != scripts.end())
            scripts.erase(it);
    }
    pendingRemoveScripts.clear();
}

bool CMap::AddScript(const std::string& name)
{
    CScriptManager* manager = getScriptManager();
    CScriptFile* file = manager ? manager->FindOrCreateScript(name) : nullptr;
    if (!file)
        return false;
    // Adding a script again cancels a removal still queued from earlier in the tick. Without this,
    // the call would report success and the script would vanish at the next ApplyPendingScripts.
    std::erase(pendingRemoveScripts, file);
    if (std::find(scripts.begin(), scripts.end(), file) != scripts.end() ||
        std::find(pendingAddScripts.begin(), pendingAddScripts.end(), file) != pendingAddScripts.end())
        return true;
    pendingAddScripts.push_back(file);
    return true;
}

// Only queues, so it may be called from a hook while the list is being walked. A script whose
// addition is still queued is not found; one already queued for removal still counts as a match.
bool CMap::RemoveScript(const std::string& name)
{
    const std::string key = ScriptKeyFromPath(name);
    bool matched = false;
    for (CScriptFile* file : scripts) {
        if (!file || file->key != key)
            continue;
        matched = true;
        if (std::find(pendingRemoveScripts.begin(), pendingRemoveScripts.end(), file) == pendingRemoveScripts.end())
            pendingRemoveScripts.push_back(file);
    }
    return matched;
}

// A script queued for removal still counts until ApplyPendingScripts takes it out.
bool CMap::hasScript(const std::string& name) const
{
    const std::string key = ScriptKeyFromPath(name);
    return std::any_of(scripts.begin(), scripts.end(), [&](const CScriptFile* file) { return file && file->key == key; });
}

void CMap::DrawTile(const Vec2f&, TileType, SColor, f32, bool)
{
    // Tiles are drawn only by the drawing pass; a script's call on a server
    // counts toward the one report of renders without a driver.
    render2d::noteDedicatedRender();
}

// The caller sets tileCount first. Every per-tile array is sized here from that count because they
// share one offset. Clearing before the resize makes all tiles fresh, so none keeps blob ids or
// edges of the earlier grid, and the record of ids is emptied to match.
void CMap::AllocateTiles()
{
    const size_t count = tileCount;
    tiles.clear();
    tiles.resize(count);
    idsInTiles.clear();
    for (Tile& tile : tiles)
        tile.flags = kFreshTileFlags;
    lightLevels.assign(count, 0);
    lightSources.clear();
    if (mapHasVideoDriver())
        CreateLightTextures();
    collapseMarks.assign(count, 0);
    streamScratch.assign(count, 0);
}

void CMap::ClearWorld()
{
    // The respawn points go with the world's respawn manager, which the world
    // task clears when it replaces its map.
    backgrounds.clear();
    mapBlobs().ForgetMap(*this);
    if (debris)
        debris->Clear();
}

// Climbs from the bottom until the first empty tile and keeps the highest k whose tile in row h -
// 2 - k is ground. With h = 10 and ground in rows 5 to 9, k = 3 sees row 5, k = 4 sees empty row
// 4, and k = 5 stops, giving 3. Tiles that are neither empty nor ground do not end the climb, so
// ground above them still counts.
s32 CMap::getLandHeightAtX(s32 x) const
{
    if (x < 0 || u32(x) >= tilemapwidth || tilemapheight == 2)
        return 0;
    s32 height = 0;
    const s32 h = s32(tilemapheight);
    for (s32 k = 1; k <= h - 2; ++k) {
        const Tile& below = tiles[size_t(x) + size_t(h - 1 - k) * tilemapwidth];
        if (below.type == 0)
            break;
        if (isTileGroundStuff(tiles[size_t(x) + size_t(h - 2 - k) * tilemapwidth].type))
            height = k;
    }
    return height;
}

void CMap::InitialiseDirt()
{
    if (tilemapheight < 2 || tilemapwidth == 0 || tiles.size() != size_t(tileCount))
        return;
    const s32 h = s32(tilemapheight);
    for (u32 x = 0; x < tilemapwidth; ++x) {
        const s32 land = getLandHeightAtX(s32(x));
        for (s32 y = 1; y < h; ++y) {
            const u32 offset = x + u32(y) * tilemapwidth;
            Tile& tile = tiles[offset];
            const u16 k = tile.type;
            // Rows deep under the surface get dirt whatever they hold: with h = 10 and land = 3
            // these are rows 8 and 9, while higher rows need a ground tile.
            if (isTileGroundStuff(k) || y > h - land) {
                tile.dirt = 80;
                continue;
            }
            const bool castle = k == 48 || (k >= 58 && k <= 64) || k == 224;
            const bool other = (k >= 196 && k <= 203) || (k >= 205 && k <= 207) || (k >= 76 && k <= 79) || k == 227;
            // The bounds keep this dirt off the bottom row and off the first tile of row 1; the
            // loop already leaves out row 0.
            if ((castle || other) && offset > tilemapwidth && offset < tileCount - tilemapwidth)
                tile.dirt = 100;
        }
    }
}

// The hooks go over all tiles first, so that dirt, light, mesh, edges and zone map are built from
// the tiles as the hooks left them.
void CMap::PrepareLoadedMap()
{
    for (u32 offset = 0; offset < tileCount && offset < tiles.size(); ++offset) {
        // A copy, so the hooks keep a stable value even if they write to the tile array. Old and
        // new type are the same: nothing is being replaced.
        const Tile tile = tiles[offset];
        RunSetTileHooks(offset, tile, tile.type);
    }
    if (debris)
        debris->SetBounds(f32(tilemapwidth) * tilesize, 2.0f * f32(tilemapheight) * tilesize);
    InitialiseDirt();
    if (mapHasVideoDriver()) {
        FullLightPass(0, 0, s32(tilemapwidth), s32(tilemapheight));
        BuildTileMesh();
    }
    // This rectangle includes its last column and row, unlike the light pass above: a width of 100
    // gives 0 to 99 here and 0 to 100 there. An empty map would give -1, hence the test.
    if (tilemapwidth > 0 && tilemapheight > 0)
        BuildStaticEdges(0, 0, s32(tilemapwidth) - 1, s32(tilemapheight) - 1);
    RebuildZoneGraph();
    if (mapHostServices().rebuildParticleGrid)
        mapHostServices().rebuildParticleGrid(s32(tilemapwidth), s32(tilemapheight));
}

// --- Conversions -------------------------------------------------------------

u32 CMap::getTileOffset(const Vec2f& p) const
{
    // There is no range check: at width 100 and tile size 8, x = 804 in row 2 is column 100, so
    // the offset is 300, the first tile of row 3. Callers that care must test the column
    // themselves.
    const s32 col = truncToInt(p.X / tilesize);
    const s32 row = truncToInt(p.Y / tilesize);
    return u32(row) * tilemapwidth + u32(col);
}

u32 CMap::getTileOffsetFromTileSpace(const Vec2f& t) const
{
    // Expects whole coordinates, since a fraction of a row turns into columns: (3, 2.5) at width
    // 100 gives 253. A float holds whole numbers exactly up to 16777216, well past kMaxTiles.
    return u32(truncToInt(f32(tilemapwidth) * t.Y + t.X));
}

Vec2f CMap::getTileSpacePosition(const Vec2f& p) const
{
    f32 x = f32(truncToInt(p.X / tilesize));
    f32 y = f32(truncToInt(p.Y / tilesize));
    // The upper limits are the width and height themselves, one past the last column and row, so a
    // caller that makes an offset of the result must still check it.
    x = std::clamp(x, 0.0f, f32(tilemapwidth));
    y = std::clamp(y, 0.0f, f32(tilemapheight));
    return Vec2f(x, y);
}

Vec2f CMap::getTileSpacePosition(u32 offset) const
{
    if (tileCount == 0 || tilemapwidth == 0)
        return Vec2f(0.0f, 0.0f);
    // An offset past the end yields the last tile's position. At width 100, offset 250 is column
    // 50, row 2.
    offset = std::min(offset, tileCount - 1);
    return Vec2f(f32(offset % tilemapwidth), f32(offset / tilemapwidth));
}

// Gives the tile's top-left corner in pixels: offset 250 at width 100 and tile size 8 is (400,
// 16). Unlike the tile-space form, it does not limit the offset to the map.
Vec2f CMap::getTileWorldPosition(u32 offset) const
{
    if (tilemapwidth == 0)
        return Vec2f(0.0f, 0.0f);
    return Vec2f(f32(truncToInt(f32(offset % tilemapwidth) * tilesize)),
                 f32(truncToInt(f32(offset / tilemapwidth) * tilesize)));
}

Vec2f CMap::getTileWorldPosition(const Vec2f& t) const
{
    return Vec2f(f32(truncToInt(t.X * tilesize)), f32(truncToInt(t.Y * tilesize)));
}

// Snaps to the top-left corner of the tile: at tile size 8, (21, 13) becomes (16, 8).
Vec2f CMap::getAlignedWorldPos(const Vec2f& p) const
{
    const Vec2f t = getTileSpacePosition(p);
    return Vec2f(f32(truncToInt(t.X * tilesize)), f32(truncToInt(t.Y * tilesize)));
}

Tile CMap::getTile(u32 offset) const
{
    // Both limits are tested because tileCount is set apart from the array and may differ from its
    // size until AllocateTiles runs. The result is a copy, so changing it leaves the map as it
    // was.
    if (offset >= tileCount || offset >= tiles.size())
        return Tile();
    return tiles[offset];
}

Tile CMap::getTile(const Vec2f& p) const { return getTile(getTileOffset(p)); }

// Negative coordinates wrap in unsigned arithmetic: at width 100, (-1, 0) is past the end and
// gives a default tile, but (-1, 1) is offset 99, the last tile of row 0.
Tile CMap::getTileFromTileSpace(s32 x, s32 y) const { return getTile(u32(x) + tilemapwidth * u32(y)); }

bool CMap::isTileSolid(const Vec2f& p) const
{
    const Vec2f t = getTileSpacePosition(p);
    const u32 offset = u32(t.X) + tilemapwidth * u32(t.Y);
    if (offset >= tileCount || offset >= tiles.size())
        return false;
    return (tiles[offset].flags & SOLID) != 0;
}

// One shared bit is enough: a mask of two flags answers true for a tile that has either, and a
// mask of 0 is always false.
bool CMap::hasTileFlag(u32 offset, u32 mask) const
{
    return offset < tiles.size() && offset < tileCount && (tiles[offset].flags & mask) != 0;
}

// A result of 0 can mean a tile without flags or an offset outside the map.
u16 CMap::getTileFlags(u32 offset) const
{
    return offset < tiles.size() && offset < tileCount ? tiles[offset].flags : 0;
}
