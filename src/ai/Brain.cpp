/*
 * Turns a request for a destination into a path, in two stages spread over many ticks.
 * StartPathSearch begins a search over map zones; Update steps it, and when it ends TickZoneSearch
 * starts a tile search towards the first zone node left, whose result becomes the path to follow.
 * The state field tells scripts how far this has got, and SetSuggestedKeys turns the next path
 * position into movement keys. Hooks called during a step can make new requests, so requestSerial
 * marks each one and lets TickTileSearch notice that its search is outdated.
 */
#include "ai/Brain.h"

#include <angelscript.h>

#include <cmath>
#include <cstring>

#include "ai/AiScriptFiles.h"
#include "ai/BotPath.h"
#include "ai/HighLevelMap.h"
#include "ai/HighLevelPathSearch.h"
#include "app/ProcessRole.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "components/Movement.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "map/MapMath.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
s32 schedulerTick()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? s32(scheduler->tickCount) : 0;
}

// The length of a vector by the fast inverse square root.
f32 fastLength(const Vec2f& v)
{
    // The bit trick estimates one over the square root of s, one Newton step refines it, and
    // multiplying by s gives the length. A zero vector gives 0, because the estimate stays finite
    // and is multiplied by zero.
    const f32 s = v.X * v.X + v.Y * v.Y;
    u32 bits;
    std::memcpy(&bits, &s, 4);
    bits = 0x5F375A86u - (bits >> 1);
    f32 y;
    std::memcpy(&y, &bits, 4);
    return s * y * (1.5f - 0.5f * s * y * y);
}

CScriptFile* runningFile()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->currentRunningFile() : nullptr;
}
} // namespace

CBlobComponent* CreateBrain(CBitStream& config, CBlob* owner) { return new CBrain(config, owner); }

// The config holds a 16-bit count and then that many 32-bit name hashes. An unreadable count
// becomes zero, a short list keeps the names read so far, and a hash without a known name is
// skipped.
CBrain::CBrain(CBitStream& config, CBlob* owner) : CBlobComponent(owner)
{
    className = "CBrain";
    // The parameter hides the member of the same name: the member is set to the brain itself,
    // while plain owner below means the blob.
    this->owner = this;
    u16 count = 0;
    if (!config.saferead_u16(count)) {
        CBitStream::ReportBadRead();
        count = 0;
    }
    for (u32 i = 0; i < count; ++i) {
        u32 hash = 0;
        if (!config.saferead_u32(hash)) {
            CBitStream::ReportBadRead();
            break;
        }
        const std::string name = getHashedStringTable().lookup(hash);
        if (!name.empty())
            scriptNames.push_back(name);
    }
    active = false;
    requestedActive = false;
    if (owner && owner->configName != "_dummy")
        for (const std::string& name : scriptNames)
            AddScript(name);
    if (owner)
        owner->brain = this;
    // A bot that took the blob before its config was read: its brain steers.
    if (owner && owner->isBot())
        server_SetActive(true);
}

CBrain::~CBrain()
{
    tileSearch.reset();
    zoneSearch.reset();
    // The blob is unlinked only if it still points here, so destroying an old brain does not
    // detach one that has replaced it.
    if (blob && blob->brain == this)
        blob->brain = nullptr;
}

void CBrain::InitScript(CScriptFile* file)
{
    owner = this;
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Brain_onInit));
}

void CBrain::WriteCreateData(CBitStream& out) { RunSendCreateDataHooks(out, ScriptHook::Brain_onSendCreateData); }

bool CBrain::ReadCreateData(CBitStream& in, bool)
{
    return RunReceiveCreateDataHooks(in, ScriptHook::Brain_onReceiveCreateData);
}

// ---- Conversions ---------------------------------------------------------------------

CMap* CBrain::currentMap() const
{
    if (blob && blob->map)
        return blob->map;
    auto worldMap = mapHostServices().worldMap;
    return worldMap ? worldMap() : nullptr;
}

Vec2f CBrain::blobPosition() const { return blob && blob->shape ? blob->getPosition() : Vec2f(0.0f, 0.0f); }
Vec2f CBrain::blobVelocity() const { return blob && blob->shape ? blob->getVelocity() : Vec2f(0.0f, 0.0f); }

TilePos CBrain::worldToTile(const Vec2f& world) const
{
    CMap* m = currentMap();
    if (!m || m->tilesize <= 0.0f)
        return {0, 0};
    // Limiting the unsigned map size first keeps the cast from turning negative, which would give
    // clamp an upper bound below its lower one. With a tile size of 8, a world X of 29 becomes
    // tile 3.
    const s32 w = s32(std::min<u32>(m->tilemapwidth, INT32_MAX));
    const s32 h = s32(std::min<u32>(m->tilemapheight, INT32_MAX));
    return {std::clamp(truncToInt(world.X / m->tilesize), 0, w), std::clamp(truncToInt(world.Y / m->tilesize), 0, h)};
}

Vec2f CBrain::tileCentre(const TilePos& t) const
{
    CMap* m = currentMap();
    const f32 size = m ? m->tilesize : 8.0f;
    // With a size of 8, tile 3 gives 24 + 4 = 28. The product is cut to a whole number before the
    // half tile is added.
    return Vec2f(f32(s64(f64(t.x) * size)) + size / 2, f32(s64(f64(t.y) * size)) + size / 2);
}

Vec2f CBrain::tileCorner(const TilePos& t) const
{
    CMap* m = currentMap();
    const f32 size = m ? m->tilesize : 8.0f;
    return Vec2f(f32(s64(f64(t.x) * size)), f32(s64(f64(t.y) * size)));
}

const char* CBrain::stateString(s32 s)
{
    switch (s) {
    case idle: return "idle";
    case searching: return "searching";
    case wrong_path: return "wrong_path";
    case has_path: return "has_path";
    case stuck: return "stuck";
    default: return "unknown";
    }
}

// ---- The tick ------------------------------------------------------------------------

void CBrain::Update()
{
    ScriptHousekeeping();
    vars.word = 0;
    // A zone search over a zone map that has since been replaced (a map
    // load) walks nodes that are gone: drop it.
    if (zoneSearch) {
        CMap* m = currentMap();
        if (!m || !m->getZoneGraph() || m->getZoneGraph()->serial != zoneSearchMap)
            zoneSearch.reset();
    }
    if (tileSearch && tileSearch->rules.map != currentMap())
        tileSearch.reset();
    if (tileSearch || zoneSearch) {
        // The budget counts search steps and is drawn anew each tick. A goal without clearance
        // gets a fifth, so 800 becomes 160, which limits the work spent on a tile that may be
        // unreachable.
        s32 budget = 750 + randomInt(100);
        if (endBlocked)
            budget = s32(f32(budget) * 0.2f);
        if (zoneSearch)
            TickZoneSearch();
        else
            TickTileSearch(budget);
    } else if (state == searching) {
        // No search is left, for instance because a map change dropped it above, so nothing would
        // ever move the state on from searching.
        state = wrong_path;
    }
    if (state == has_path && pathIndex >= 0 && !path.empty() && pathIndex < s32(path.size()) - 1) {
        const TilePos at = worldToTile(blobPosition());
        const TilePos& node = path[size_t(pathIndex)];
        const s64 dx = s64(at.x) - node.x, dy = s64(at.y) - node.y;
        // The squared distance must be below 4: one tile off on both axes gives 2 and counts as
        // reached, two tiles off on one axis gives 4 and does not. The last node is never passed,
        // as the outer test stops before it.
        if (dx * dx + dy * dy < 4) {
            ++pathIndex;
            offNodeTicks = 0;
        } else {
            // The count before the increment is compared, so with failtime_end at 60 the state
            // becomes stuck on the 61st tick away from the node.
            const s32 before = offNodeTicks++;
            if (before >= failtime_end)
                state = stuck;
        }
    }
    // Scripts run after the path has been advanced, so their hooks see this tick's node, and
    // before CheckStuck, which reads the movement keys they may have set.
    RunTickScripts();
    CheckStuck();
}

void CBrain::RunTickScripts()
{
    if (!tickScripts || !blob)
        return;
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script || !blob->shouldTickScript(data))
            continue;
        CScriptFile* file = data->script;
        if (file->getModule() && file->isActive())
            CallHook(file, file->hook(ScriptHook::Brain_onTick));
    }
}

void CBrain::TickZoneSearch()
{
    if (lowLevelSteps > 0)
        for (s32 i = 0; i < lowLevelSteps && zoneSearch->getState() == 1; ++i) {
            zoneSearch->Step();
            searchState = zoneSearch->getState();
            ++searchSteps;
        }
    // Running out of steps is treated like a finished search: state 3 leads into the block below,
    // which takes whatever solution there is.
    if (searchSteps > lowLevelMaxSteps) {
        searchState = 3;
        zoneSearch->EndEarly();
    }
    // The start node is skipped, and the first entry is erased further down if there are two or
    // more. A solution S, A, B thus leaves B, while S, A becomes requestStart, A and leaves A.
    // With no solution requestStart alone remains, so highPath is not empty when front() is read.
    if (searchState == 2 || searchState == 3) {
        highPath.clear();
        if (const auto* n = zoneSearch->solutionStart())
            for (n = n->child; n; n = n->child)
                if (n->state)
                    highPath.push_back({n->state->x, n->state->y});
        zoneSearch.reset();
        if (highPath.size() < 2)
            highPath.insert(highPath.begin(), requestStart);
    }
    if (zoneSearch)
        return;
    if (highPath.size() >= 2)
        highPath.erase(highPath.begin());
    // SetHighLevelPath wants the zone path alone, so the request is complete without a tile
    // search.
    if (!followHighPath) {
        state = has_path;
        return;
    }
    // The blob may have moved while the zones were searched, so the tile search starts from where
    // it is now. Its goal is the first remaining zone node, not the requested end.
    StartTileSearch(worldToTile(blobPosition()), highPath.front());
}

void CBrain::StartTileSearch(const TilePos& start, const TilePos& goal)
{
    ++requestSerial;
    tileSearch = std::make_unique<CTilePathSearch>(searchStyle, currentMap());
    searchState = 0;
    searchSteps = 0;
    tileSearch->SetStartAndGoal(start, goal);
}

void CBrain::TickTileSearch(s32 budget)
{
    // The search's script hooks may ask this brain for a new path (or end
    // it) while it steps: the search is held here meanwhile, so that such a
    // request never destroys the search under its own step; one that came
    // in wins, and this one is dropped after its step.
    std::unique_ptr<CTilePathSearch> running = std::move(tileSearch);
    const u32 requestsBefore = requestSerial;
    // The first tick takes up to 25 steps and later ones up to 5. Against a budget of 800 a search
    // is given up at step 805, in its 157th tick.
    const s32 steps = searchSteps == 0 ? 25 : 5;
    s32 stepState = running->getState();
    s32 stepCount = searchSteps;
    for (s32 i = 0; i < steps; ++i) {
        if (running->getState() == 1)
            running->Step();
        stepState = running->getState();
        ++stepCount;
        if (requestSerial != requestsBefore || stepState != 1)
            break;
    }
    if (requestSerial != requestsBefore)
        return;
    searchState = stepState;
    searchSteps = stepCount;
    const bool overBudget = searchSteps > budget;
    if (!overBudget && searchState == 1) {
        tileSearch = std::move(running);
        return;
    }
    path.clear();
    pathIndex = 0;
    if (const auto* n = running->solutionStart())
        for (n = n->child; n; n = n->child)
            path.push_back(n->state);
    running.reset();
    // A search that succeeds with no tile after the start leaves path empty and counts as
    // wrong_path, so has_path from here means there is a tile to go to.
    if (!overBudget && searchState == 2) {
        pathFoundTick = schedulerTick();
        state = path.empty() ? wrong_path : has_path;
    } else {
        state = wrong_path;
    }
}

void CBrain::CheckStuck()
{
    if (path.empty() || tileSearch || zoneSearch || state != has_path || stuckCheckInterval == 0)
        return;
    const s32 now = schedulerTick();
    // A new path gets at least one full interval before it is judged, and checks fall on multiples
    // of the interval. With an interval of 30 and a path found at tick 100, the first check is at
    // tick 150. The zero test above also protects the remainder.
    if (!(s64(now) > s64(pathFoundTick) + stuckCheckInterval && now % stuckCheckInterval == 0))
        return;
    const Vec2f pos = blobPosition();
    const f32 d = fastLength(pos - lastSamplePos);
    CMap* m = currentMap();
    const f32 tileSize = m ? m->tilesize : 8.0f;
    // Stuck means less than seven tiles from the last sample, 56 units at a tile size of 8, while
    // keys are held. A blob with no keys pressed is standing still by choice and is left alone.
    if (tileSize * 7 > d && blob && blob->movement && blob->movement->vars.keys != 0)
        state = stuck;
    lastSamplePos = pos;
}

void CBrain::SetSuggestedKeys()
{
    if (!blob || !blob->movement)
        return;
    const Vec2f p = blobPosition();
    const Vec2f n = getNextPathPosition();
    u16& keys = blob->movement->vars.keys;
    // Y grows downwards, so this adds the up key only when the target is higher and the blob
    // already rises faster than 1. Keys are only added here, never released.
    if (p.Y > n.Y && blobVelocity().Y < -1.0f)
        keys |= key_up;
    if (n.Y > p.Y)
        keys |= key_down;
    // Within one unit sideways no key is added, which keeps the blob from swinging left and right
    // around the target.
    if (std::fabs(p.X - n.X) > 1.0f)
        keys |= n.X > p.X ? key_right : key_left;
}

// ---- Requests ------------------------------------------------------------------------

void CBrain::SetPathTo(const Vec2f& endpoint, bool ignoreGravity)
{
    searchStyle = ignoreGravity ? 2 : 0;
    SetPathToPosition(endpoint);
}

void CBrain::SetPathTo(const Vec2f& endpoint, s32 style)
{
    searchStyle = style;
    SetPathToPosition(endpoint);
}

void CBrain::Retire()
{
    CBlobComponent::Retire();
    tileSearch.reset();
    zoneSearch.reset();
    planner.reset();
    plannerStep = -1;
    path.clear();
    highPath.clear();
    state = idle;
}

void CBrain::SetPathToPosition(const Vec2f& endpoint)
{
    // A retired brain (its blob has gone) searches nothing.
    if (isRetired())
        return;
    const TilePos start = worldToTile(blobPosition());
    const TilePos end = worldToTile(endpoint);
    // Repeating a request between the same two tiles keeps the current search or path, so a script
    // may ask every tick without restarting it.
    if (start == requestStart && end == requestEnd)
        return;
    followHighPath = true;
    StartPathSearch(start, end);
    // The tiles are stored as asked for, not as StartPathSearch may shift its own copies, so that
    // the comparison above recognises the same request next time.
    requestStart = start;
    requestEnd = end;
}

// A new request returns false, as StartPathSearch leaves the state at searching or wrong_path.
// Callers repeat the call with the same tiles until it returns true.
bool CBrain::SetHighLevelPath(const Vec2f& startPos, const Vec2f& endPos)
{
    if (isRetired())
        return false;
    const TilePos start = worldToTile(startPos);
    const TilePos end = worldToTile(endPos);
    if (start == requestStart && end == requestEnd)
        return state == has_path;
    followHighPath = false;
    StartPathSearch(start, end);
    requestStart = start;
    requestEnd = end;
    return state == has_path;
}

void CBrain::SetLowLevelPath(const Vec2f& startPos, const Vec2f& endPos)
{
    if (isRetired())
        return;
    searchState = 0;
    searchSteps = 0;
    offNodeTicks = 0;
    state = searching;
    requestStart = worldToTile(startPos);
    requestEnd = worldToTile(endPos);
    // This goes straight to the tile search, without the repeat check or the shift to a clear
    // tile. The old path stays readable until the new search ends.
    StartTileSearch(requestStart, requestEnd);
}

void CBrain::ResetLowLevelPath()
{
    searchState = 0;
    searchSteps = 0;
    offNodeTicks = 0;
    path.clear();
    pathIndex = 0;
    state = idle;
}

void CBrain::EndPath()
{
    // If a search hook calls this, TickTileSearch is holding the search itself and tileSearch is
    // empty; the changed serial is what makes it drop that search.
    ++requestSerial;
    highPath.clear();
    path.clear();
    requestStart = requestEnd = TilePos{0, 0};
    tileSearch.reset();
    zoneSearch.reset();
}

void CBrain::StartPathSearch(TilePos start, TilePos end)
{
    ++requestSerial;
    // Set first, so that each early return below leaves the request marked as failed; only a
    // started zone search changes it to searching.
    state = wrong_path;
    std::vector<TilePos>().swap(path);
    std::vector<TilePos>().swap(highPath);
    pathIndex = 0;
    offNodeTicks = 0;
    // Tile 0, 0 stands for no destination; worldToTile also gives it when there is no map.
    if (end.x == 0 && end.y == 0)
        return;
    CMap* m = currentMap();
    CScriptFile* running = runningFile();
    g_pathScriptFile = running;
    // The zone links are rebuilt whenever a different script file makes the request, so two files
    // asking in turn relink all chunks each time.
    if (running != g_zoneScriptFile) {
        g_zoneScriptFile = running;
        if (m && m->getZoneGraph())
            m->getZoneGraph()->relinkAllChunks();
        else
            std::printf("MISSING HIGH LEVEL MAP ON SCRIPT UPDATE\n");
    }
    if (m) {
        // A start without clearance is moved by at most one tile, down before up: 10, 20 tries 10,
        // 21 and then 10, 19, and otherwise stays. The end is treated alike, but a failure there
        // sets endBlocked, which shortens the budget in Update.
        if (!m->hasPathClearance(start.x, start.y)) {
            if (m->hasPathClearance(start.x, start.y + 1))
                start.y += 1;
            else if (m->hasPathClearance(start.x, start.y - 1))
                start.y -= 1;
        }
        endBlocked = false;
        if (!m->hasPathClearance(end.x, end.y)) {
            if (m->hasPathClearance(end.x, end.y + 1))
                end.y += 1;
            else if (m->hasPathClearance(end.x, end.y - 1))
                end.y -= 1;
            else
                endBlocked = true;
        }
    }
    tileSearch.reset();
    zoneSearch.reset();
    MapZoneGraph* graph = m ? m->getZoneGraph() : nullptr;
    if (!graph)
        return;
    CHighMapNode* a = graph->getNodeAt(start.x, start.y);
    CHighMapNode* b = graph->getNodeAt(end.x, end.y);
    if (!a || !b)
        return;
    zoneSearch = std::make_unique<CHighLevelPathSearch>(searchStyle);
    zoneSearchMap = graph->serial;
    searchState = 0;
    searchSteps = 0;
    zoneSearch->SetStartAndGoal(a, b);
    state = searching;
}

// ---- Reading -------------------------------------------------------------------------

Vec2f CBrain::getPathPositionAtIndex(s32 index) const
{
    const s32 size = s32(path.size());
    // The position returned is that of the node before the index. In a path of five tiles, index 2
    // gives path[1], index 0 gives the zero vector, and a negative index or one from 4 up gives
    // path[3].
    if (index >= 0 && size >= 2 && index < size - 1)
        return index == 0 ? Vec2f(0.0f, 0.0f) : tileCentre(path[size_t(index - 1)]);
    if (size < 2)
        return highPath.size() >= 2 ? tileCorner(highPath[1]) : blobPosition();
    return tileCentre(path[size_t(size - 2)]);
}

Vec2f CBrain::getNextPathPosition() const
{
    // Because of that shift, asking for pathIndex + 1 gives path[pathIndex], the node Update is
    // waiting to reach. An index that would overflow becomes -1 and takes the out-of-range branch.
    const s64 next = s64(pathIndex) + 1;
    return getPathPositionAtIndex(next > INT32_MAX ? -1 : s32(next));
}

Vec2f CBrain::getPreviousPathPosition(s32 index) const
{
    if (index >= 1 && index < s32(path.size()))
        return tileCentre(path[size_t(index - 1)]);
    return Vec2f(0.0f, 0.0f);
}

Vec2f CBrain::getHighPathPositionAtIndex(s32 index) const
{
    if (index >= 0 && highPath.size() >= 2 && index < s32(highPath.size()) - 1)
        return tileCorner(highPath[size_t(index)]);
    // Falling back to the blob's own position means that a caller steering towards the result
    // stays where it is.
    return blobPosition();
}

Vec2f CBrain::getClosestNodeAtPosition(const Vec2f& pos) const
{
    CMap* m = currentMap();
    MapZoneGraph* graph = m ? m->getZoneGraph() : nullptr;
    if (!graph)
        return Vec2f(0.0f, 0.0f);
    // The node comes from one lookup by tile, not from comparing distances.
    const TilePos t = worldToTile(pos);
    CHighMapNode* node = graph->getNodeAt(t.x, t.y);
    return node ? tileCorner({node->x, node->y}) : Vec2f(0.0f, 0.0f);
}

// The target is kept as a network ID and looked up on each call, so no pointer to a deleted blob
// is held; 0 means no target.
CBlob* CBrain::getTarget() const { return targetId ? mapBlobs().LivingBlob(targetId) : nullptr; }

void CBrain::SetTarget(CBlob* target) { targetId = target ? target->getNetworkID() : 0; }

// ---- The blob's hooks ----------------------------------------------------------------

bool blobBrainSteers(CBlob* blob) { return blob && blob->brain && blob->brain->isActive() && processHostsServer(); }

void blobBrainUpdate(CBlob* blob)
{
    if (blobBrainSteers(blob))
        blob->brain->Update();
}

void blobBrainSetActive(CBlob* blob, bool on)
{
    if (blob && blob->brain)
        blob->brain->server_SetActive(on);
}

void CBrain::RenderPaths(bool highLevel)
{
    CBotPath::debugDraw(path, pathIndex, SColor(0xffff2e23));
    if (highLevel)
        CBotPath::debugDraw(highPath, 0, SColor(0xff649b00));
}
