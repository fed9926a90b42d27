/*
 * Keeps the spawn points and the queue of waiting respawns. AddToQueue or QueuePlayer files an
 * entry with a tick count, Update counts it down, and expire has the actor spawned on the server
 * and tells the rules. An entry registers the address of its respawnPoint field with the point, so
 * whichever goes first undoes the link. Serialize and Unserialize carry the points, not the queue.
 */
#include "rules/Respawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/GameSettings.h"
#include "rules/WorldState.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "app/ProcessRole.h"
#include "rules/BlobServices.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "script_bindings/FastMaths.h"
#include "app/Random.h"

namespace {
s32 ticksASecond()
{
    // Falls back to 30 when there are no settings or their rate is not positive, so waits are
    // never multiplied by zero or less.
    CGameSettings* module = getGameSettings();
    return module && module->gameTicksPerSecond > 0 ? module->gameTicksPerSecond : 30;
}

// What a script may ask for every tick: a few lines a second of each kind.
void warn(const char* kind, const std::string& text) { printLineASecond(kind, ConsoleColour::WARNING, text); }
} // namespace

// ---- points ------------------------------------------------------------------

CRespawnPoint::CRespawnPoint(const std::string& n, u8 t, const Vec2f& p) : name(n), position(p), team(t) {}

CRespawnPoint::~CRespawnPoint()
{
    for (CRespawnPoint** slot : references)
        *slot = nullptr;
}

void CRespawnPoint::LetGo::operator()(CRespawnPoint* point) const
{
    if (!point)
        return;
    for (CRespawnPoint** slot : point->references)
        *slot = nullptr;
    // With the list emptied, the destructor has no slot left to write to, whether or not those
    // entries still exist.
    point->references.clear();
    letGoOf(point);
}

void CRespawnPoint::AddReference(CRespawnPoint** slot)
{
    references.push_back(slot);
    referencesSorted = false;
}

void CRespawnPoint::RemoveReference(CRespawnPoint** slot)
{
    // Slots are ordered by address for the binary search. Erasing keeps that order, so a run of
    // removals sorts once.
    if (!referencesSorted) {
        std::sort(references.begin(), references.end());
        referencesSorted = true;
    }
    auto it = std::lower_bound(references.begin(), references.end(), slot);
    if (it == references.end() || *it != slot) {
        std::printf("[%p] BADASS NOT FOUND\n", static_cast<void*>(this));
        return;
    }
    references.erase(it);
}

// ---- queue entries -------------------------------------------------------------

CRespawnQueueActor::~CRespawnQueueActor()
{
    setPlayer(nullptr);
    // Takes this field's address off the point's list; otherwise the point would later write null
    // into freed memory.
    setPoint(nullptr);
    respawnBlob = nullptr;
}

void CRespawnQueueActor::setPlayer(CPlayer* p) { setPlayerRef(player, p); }

// The point stores the address of this field, so a linked entry must not move in memory; the queue
// holds pointers to entries, which keeps them in place as it grows.
void CRespawnQueueActor::setPoint(CRespawnPoint* p)
{
    if (respawnPoint)
        respawnPoint->RemoveReference(&respawnPoint);
    respawnPoint = p;
    if (p)
        p->AddReference(&respawnPoint);
}

// ---- manager -------------------------------------------------------------------

CRespawn::~CRespawn() { Clear(); }

CRespawnPoint* CRespawn::AddRespawnPoint(const std::string& name, u8 team, s32 number, const std::string& text1,
                                         const std::string& text2, const Vec2f& position)
{
    std::unique_ptr<CRespawnPoint, CRespawnPoint::LetGo> point(new CRespawnPoint(name, team, position));
    point->index = static_cast<s32>(points.size());
    // Any value but 0 keeps the point out of findRespawnPoint, though getPoint and
    // findClosestPoint still return it.
    point->disabled = number;
    point->parentActorName = text1;
    point->parentActorScriptName = text2;
    points.push_back(std::move(point));
    return points.back().get();
}

void CRespawn::RemoveRespawnPoint(CRespawnPoint* point)
{
    auto it = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.get() == point; });
    if (it == points.end()) {
        std::printf("Spawn point not found %i\n", -1);
        return;
    }
    // Swap with the last: the order of the others does not matter.
    std::iter_swap(it, points.end() - 1);
    // Dropping the pointer runs LetGo, so queue entries that aimed here get a null point and
    // expire turns to the map's top middle instead.
    points.pop_back();
}

void CRespawnQueueActor::LetGo::operator()(CRespawnQueueActor* entry) const
{
    letGoOf(entry, [](CRespawnQueueActor& held) {
        held.setPlayer(nullptr);
        held.setPoint(nullptr);
        held.respawnBlob = nullptr;
    });
}

void CRespawn::LetGo(CRespawn* respawn)
{
    letGoOf(respawn, [](CRespawn& held) { held.Clear(); });
}

void CRespawn::Clear()
{
    // Points go first, while the entries whose slots they null still exist.
    points.clear();
    for (auto& entry : queue)
        entry->setPlayer(nullptr);
    myEntry = nullptr;
    // The queue is already empty when the entries are let go, so code reached from their teardown
    // cannot walk a half-destroyed list.
    std::vector<std::unique_ptr<CRespawnQueueActor, CRespawnQueueActor::LetGo>> entries;
    entries.swap(queue);
    entries.clear();
}

// Picks at random among the enabled points of that name and team, so points may share a name. The
// candidates list is a member that each call refills.
CRespawnPoint* CRespawn::findRespawnPoint(const std::string& name, s32 team)
{
    candidates.clear();
    for (const auto& point : points)
        if (point->name == name && s32(point->teamValue()) == team && point->disabled == 0)
            candidates.push_back(point.get());
    if (!candidates.empty())
        return candidates[engineRandom().NextRanged(static_cast<std::uint32_t>(candidates.size()))];
    warn("no respawn point", "No respawn point found for " + std::string(name.c_str()) + " (team " +
                                 std::to_string(int(team)) + ")");
    return nullptr;
}

CRespawnPoint* CRespawn::findClosestPoint(const Vec2f& position, s32 team) const
{
    CRespawnPoint* best = nullptr;
    // Distances of 100000000 or more never win, and on a tie the earlier point stays. A team
    // without points gives null.
    f32 bestDistance = 100000000.0f;
    for (const auto& point : points) {
        if (s32(point->teamValue()) != team)
            continue;
        const Vec2f d = point->position - position;
        const f32 distance = FastSqrt(d.X * d.X + d.Y * d.Y);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = point.get();
        }
    }
    return best;
}

CRespawnPoint* CRespawn::getPoint(const std::string& name, s32 team) const
{
    for (const auto& point : points)
        if (point->name == name && s32(point->teamValue()) == team)
            return point.get();
    return nullptr;
}

// Checks the team and the point before touching the queue, so a refusal leaves an earlier entry as
// it was. On the server a respawn blob without a point is refused, while a name without one goes
// on with a null point.
CRespawnQueueActor* CRespawn::AddToQueue(CPlayer* player, s32 team, const std::string& actorName,
                                         const std::string& configFile, f32 seconds, CBlob* respawnBlob)
{
    CWorldState* world = getWorldState();
    CRules* rules = world ? world->rules : nullptr;
    if (team < 0 || !rules || team >= rules->getTeamsCount()) {
        warn("respawn queue team", "AddToQueue: Wrong team index " + std::to_string(int(team)));
        return nullptr;
    }
    CRespawnPoint* point = nullptr;
    if (processHostsServer()) {
        if (respawnBlob) {
            point = blobServices().respawnPointOf ? blobServices().respawnPointOf(respawnBlob) : nullptr;
            if (!point) {
                warn("respawn blob without a point", "AddToQueue: respawn blob has no respawn point!");
                return nullptr;
            }
        } else {
            point = findRespawnPoint(actorName, team);
        }
    }
    // At 30 ticks a second, 2.5 seconds make 75 ticks. 2000 seconds would make 60000 and are held
    // to 32767, the s16 limit; a negative, infinite or NaN product gives 0, which expires at the
    // next Update.
    const f32 product = static_cast<f32>(ticksASecond()) * seconds;
    s16 ticks = 0;
    if (std::isfinite(product))
        ticks = static_cast<s16>(static_cast<s32>(std::clamp(product, -32768.0f, 32767.0f)));
    if (ticks < 0)
        ticks = 0;

    CRespawnQueueActor* entry = nullptr;
    // A player already queued has the entry rewritten in place, keeping its classnum; a null
    // player matches nothing and gets a new entry.
    for (auto& e : queue)
        if (player && e->player == player) {
            entry = e.get();
            break;
        }
    if (!entry) {
        queue.emplace_back(new CRespawnQueueActor());
        entry = queue.back().get();
        entry->classnum = 0;
    }
    entry->actorConfigFile = configFile;
    entry->actorName = actorName;
    entry->ticks = ticks;
    entry->blobTeam = -1;
    entry->setPoint(point);
    entry->team = static_cast<u8>(team);
    entry->setPlayer(player);
    entry->respawnBlob = respawnBlob;
    if (processHostsServer())
        rules->SendRespawnInfo(entry);
    return entry;
}

CRespawnQueueActor* CRespawn::QueuePlayer(const std::string& actorName, const std::string& configFile, s32 blobTeam,
                                          s32 ticks, CPlayer* player)
{
    // Earlier entries of the player are not erased here but emptied: with 0 ticks and no player,
    // the next Update drops them without a spawn.
    for (auto& e : queue)
        if (player && e->player == player) {
            e->ticks = 0;
            e->setPlayer(nullptr);
        }
    CWorldState* world = getWorldState();
    CRules* rules = world ? world->rules : nullptr;
    if (!(rules && rules->party_mode)) {
        CPlayerManager* manager = getPlayerManager();
        // Outside party mode the wait is capped at one second per player: with 4 players at 30
        // ticks a second, a request for 300 ticks waits 120. Without a manager the cap is 0.
        const s32 limit = ticksASecond() * (manager ? manager->getPlayersCount() : 0);
        ticks = std::min(ticks, limit);
    }
    queue.emplace_back(new CRespawnQueueActor());
    CRespawnQueueActor* entry = queue.back().get();
    entry->actorName = actorName;
    entry->actorConfigFile = configFile;
    entry->blobTeam = blobTeam;
    entry->ticks = static_cast<s16>(ticks);
    entry->setPlayer(player);
    if (player) {
        entry->team = player->team;
        entry->classnum = player->classNum;
    }
    return entry;
}

void CRespawn::Update()
{
    myEntry = nullptr;
    for (auto& entry : queue) {
        if (!entry)
            continue;
        if (entry->player && entry->player == CPlayer::localPlayer)
            myEntry = entry.get();
        // The test keeps 0 from turning into -1, which would miss the expiry test below. An entry
        // at 1 reaches 0 here and expires in this same call.
        if (entry->ticks != 0)
            --entry->ticks;
    }
    // Expired entries leave the queue before any of them spawns, so a respawn hook that queues
    // someone again cannot invalidate the iteration.
    std::vector<std::unique_ptr<CRespawnQueueActor, CRespawnQueueActor::LetGo>> expired;
    for (auto it = queue.begin(); it != queue.end();) {
        if (!*it) {
            it = queue.erase(it);
        } else if ((*it)->ticks == 0) {
            if (myEntry == it->get())
                myEntry = nullptr;
            expired.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& entry : expired) {
        expire(*entry);
        entry.reset();
    }
}

void CRespawn::expire(CRespawnQueueActor& entry)
{
    CWorldState* world = getWorldState();
    if (!world || !world->rules || isWorldStopping() || !(world->map || world->mapLoaded))
        return;
    // An entry tied to a respawn blob, or one whose player was released, ends here without a
    // spawn.
    if (!entry.player || !processHostsServer() || entry.respawnBlob)
        return;
    ActorSpawnRequest request;
    request.actorName = entry.actorName;
    request.configFile = entry.actorConfigFile;
    // An entry without a team of its own for the blob gives it the player's.
    request.blobTeam = entry.blobTeam < 0 ? s32(entry.teamValue()) : entry.blobTeam;
    request.playerTeam = entry.teamValue();
    request.playerClass = entry.classValue();
    request.player = entry.player;
    if (entry.respawnPoint)
        request.position = entry.respawnPoint->position;
    else if (blobServices().mapTopMiddle)
        request.position = blobServices().mapTopMiddle();
    if (!blobServices().spawnActor) {
        if (CConsole* console = getConsole())
            printLineASecond("respawn actor name", console->defaultColour,
                             "Incorrect actor name on respawn: " + std::string(entry.actorName.c_str()));
        return;
    }
    CBlob* blob = blobServices().spawnActor(request);
    // The rules are told only when a blob came back, and while the entry can still be read.
    if (blob)
        world->rules->OnRespawn(&entry, blob);
}

// Entries lose their players first, so those that Update finds expired spawn nothing; the rest
// stay queued and count down as usual.
void CRespawn::releaseQueuedPlayers()
{
    for (auto& entry : queue)
        entry->setPlayer(nullptr);
    Update();
}

void CRespawn::releasePlayer(CPlayer* player)
{
    if (!player)
        return;
    for (auto& entry : queue)
        if (entry->player == player)
            entry->setPlayer(nullptr);
}

void CRespawn::releaseBlob(CBlob* blob)
{
    // An entry freed of its blob becomes an ordinary one: expire then spawns its player, which it
    // does not do while a blob is set.
    for (auto& entry : queue)
        if (entry->respawnBlob == blob)
            entry->respawnBlob = nullptr;
}

void CRespawn::Serialize(CBitStream& stream) const { Serialize(stream, {}); }

void CRespawn::Serialize(CBitStream& stream, const std::vector<const CRespawnPoint*>& leftOut) const
{
    // The count goes out before the points, so the kept ones are gathered first. The field order
    // must match Unserialize; index and the parent names are not sent.
    std::vector<const CRespawnPoint*> written;
    for (const auto& point : points)
        if (std::find(leftOut.begin(), leftOut.end(), point.get()) == leftOut.end())
            written.push_back(point.get());
    stream.write_u16(static_cast<u16>(written.size()));
    for (const CRespawnPoint* point : written) {
        stream.write_f32(point->position.X);
        stream.write_f32(point->position.Y);
        stream.write_u8(point->teamValue());
        stream.write_u8(static_cast<u8>(point->disabled));
        stream.write_f32(point->radius);
        stream.write_string(point->name);
    }
}

bool CRespawn::Unserialize(CBitStream& stream)
{
    // Queue and points are emptied before reading, so bad input leaves none behind. New points are
    // built aside and taken over only once the whole list has been read.
    Clear();
    u16 count = 0;
    if (!stream.saferead_u16(count)) {
        CBitStream::ReportBadRead();
        return false;
    }
    std::vector<std::unique_ptr<CRespawnPoint, CRespawnPoint::LetGo>> read;
    for (u32 i = 0; i < count; ++i) {
        f32 x = 0, y = 0, radius = 0;
        u8 team = 0, disabled = 0;
        std::string name;
        if (!stream.saferead_f32(x) || !stream.saferead_f32(y) || !stream.saferead_u8(team) ||
            !stream.saferead_u8(disabled) || !stream.saferead_f32(radius) || !stream.saferead_string(name)) {
            CBitStream::ReportBadRead();
            return false;
        }
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) {
            printLineASecond("respawn point not finite", ConsoleColour::ERROR,
                             "Respawn point '" + std::string(name.c_str()) +
                                 "' refused: its position or radius is not a finite number");
            return false;
        }
        std::unique_ptr<CRespawnPoint, CRespawnPoint::LetGo> point(new CRespawnPoint(name, team, Vec2f(x, y)));
        point->disabled = disabled;
        point->radius = radius;
        point->index = -1;
        read.push_back(std::move(point));
    }
    points = std::move(read);
    return true;
}
