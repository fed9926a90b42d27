// The blob's tick: update, script ticking and maintenance.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <angelscript.h>

#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobBrainHooks.h"
#include "blob/BlobCoinHooks.h"
#include "blob/BlobHookRuns.h"
#include "blob/BlobMapLink.h"
#include "components/Attachment.h"
#include "components/BlobComponent.h"
#include "components/Box2DShapeUnits.h"
#include "components/Inventory.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "components/Sprite.h"
#include "map/Map.h"
#include "app/ProcessRole.h"
#include "rules/Player.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {
u64 tickCount()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? scheduler->tickCount : 0;
}

// A client lets the blobs out of its own player's view lie dormant: their
// bodies leave the simulation and their sprites stop, on every third tick;
// back in view they wake on every fifth. What the player controls, and a
// blob the server marks relevant to everyone for now, stays in view; without
// a player to see for, everything is in view.
void cullForView(CBlob& blob, CPlayer* local, u64 now)
{
    const RelevanceViewer viewer = relevanceViewer(local);
    bool inView;
    if (!local)
        inView = true;
    else if (viewer.hasBlob && viewer.blobMap != blob.map)
        inView = false;
    else if (blob.alwaysRelevant > 0 || blob.controllerPlayer == local)
        inView = true;
    else
        inView = blobWithinView(viewer.view, blob.getPosition());
    if (inView ? now % 5 != 0 : now % 3 != 0)
        return;
    blob.culled = !inView;
    if (blob.shape)
        blob.shape->SetDormant(!inView);
    if (blob.sprite)
        blob.sprite->SetDormant(!inView);
}

s32 gameTime()
{
    CWorldState* world = getWorldState();
    return world && world->rules ? world->rules->getGameTime() : 0;
}
} // namespace

u32 CBlob::computeUnmetRunFlags() const
{
    using namespace RunFlags;
    // The conditions that hold; a script ticks only when every condition it
    // names holds.
    u32 holds = 0;
    const CShape* body = shape;
    if (body) {
        holds |= body->isAwake() ? tick_not_sleeping : tick_sleeping;
        holds |= body->vellen >= 0.01f ? tick_moving : tick_not_moving;
    }
    const bool inWater = body && body->vars.inwater && !isInInventory();
    holds |= inWater ? tick_inwater : tick_not_inwater;
    holds |= body && body->vars.onground ? tick_onground : tick_not_onground;
    holds |= body && body->vars.infire ? tick_infire : tick_not_infire;
    holds |= body && !body->queuedCollisions().empty() ? tick_overlapping : tick_not_overlapping;
    holds |= body && body->vars.onladder ? tick_onladder : tick_not_onladder;
    holds |= body && body->vars.onmap ? tick_onmap : tick_not_onmap;
    const bool mayHold = attachment && attachmentPointsGivenOccupant != 0;
    holds |= mayHold && attachment->hasOccupiedPlug() ? tick_attached : tick_not_attached;
    holds |= mayHold && attachment->hasOccupiedSocket() ? tick_hasattached : tick_not_hasattached;
    if (sprite && sprite->isOnScreen())
        holds |= tick_onscreen;
    if (isMyPlayer())
        holds |= tick_myplayer;
    holds |= isInInventory() ? tick_ininventory : tick_not_ininventory;
    return ~holds & ~tick_blob_in_proximity;
}

bool CBlob::shouldTickScript(ScriptData* data)
{
    if (!data || !data->script)
        return false;
    if (data->tickFrequency == 0)
        return false;
    if (data->tickFrequency != 1) {
        const u32 phase = data->script->number + static_cast<u32>(gameTime()) + netId;
        if (phase % data->tickFrequency != 0)
            return false;
    }
    if (data->script->broken || brokenScripts || scriptDataCount() == 0)
        return false;
    if (data->runFlags & runStateFlags)
        return false;
    if (!data->tickIfTag.empty() && !hasTag(data->tickIfTag))
        return false;
    if (!(data->runFlags & RunFlags::tick_blob_in_proximity) || !map)
        return true;
    const u64 now = tickCount();
    if (static_cast<u64>(static_cast<s64>(data->proximityTick)) + 10 >= now && now >= 10)
        return data->proximityResult;
    const std::vector<CBlob*> near = mapBlobsInRadius(map, getPosition(), data->runProximityRadius + getRadius());
    bool found = false;
    for (CBlob* other : near) {
        if (other == this)
            continue;
        // Without a tag, any blob with a shape that is not static counts.
        const bool passes = data->runProximityTag.empty() ? other->shape && !other->shape->isStatic()
                                                           : other->hasTag(data->runProximityTag);
        data->proximityResult = passes;
        data->proximityTick = static_cast<int>(static_cast<u32>(now));
        if (passes) {
            found = true;
            break;
        }
    }
    return found;
}

namespace {
// Whether a script entry may run its per-tick hook on a blob at rest (whose
// body sleeps): never with frequency 0 or when it asks for a body that is
// awake. Entries the housekeeping may remove count as due.
bool mayTickAtRest(const ScriptData* data)
{
    if (!data || !data->script)
        return false;
    if (!data->removeIfTag.empty() || (data->runFlags & RunFlags::remove_after_this))
        return true;
    if (data->tickFrequency == 0 || (data->runFlags & RunFlags::tick_not_sleeping))
        return false;
    return true;
}

bool holderMayTickAtRest(const CScriptHolder& holder, ScriptHook::Slot onTick)
{
    if (!holder.pendingAdd.empty() || !holder.pendingRemove.empty() || holder.brokenScripts)
        return true;
    for (size_t i = 0; i < holder.scriptDataCount(); ++i) {
        const ScriptData* data = holder.scriptDataAt(i);
        if (!mayTickAtRest(data))
            continue;
        // A blob's own file without the tick hook has nothing to run; any
        // other entry counts whatever hooks it has.
        if (onTick == ScriptHook::Count || data->nativeTick || data->script->hook(onTick))
            return true;
    }
    return false;
}

bool attachmentAtRest(const CAttachment& attachment)
{
    for (AttachmentPoint* point : attachment.getPoints())
        if (point->isOccupied() || point->keys != 0 || point->oldKeys != 0 || !(point->oldAim == point->aim))
            return false;
    return true;
}
} // namespace

bool CBlob::isResting()
{
    if (dead || invalid || removed || deadFlag || lifeTicks > 0 || (netFlags & 0x13) != 1 || culled)
        return false;
    if (!configLoaded || !initialised || brokenScripts || !activeFlag || throttleInterval != 0)
        return false;
    if (controllerPlayer || pendingMapAdd || pendingMapRemove || !map || inventoryBlob || respawnPoint)
        return false;
    if (alwaysRelevant > 0 || recentDamageCountdown > 0 || ignoreCollisionTicks > 0 || ticksToDie > 0)
        return false;
    if (quantity != lastQuantity || health != lastHealth || !messages.empty() || !deferredMessages.empty())
        return false;
    if (!shape || !shape->isAtRest())
        return false;
    // The map-edge step runs on a velocity that is not zero: it must find
    // nothing to do.
    if (getVelocity().getLengthSQ() > 0 && !isClearOfMapEdges())
        return false;
    if (movement && movement->isActive())
        return false;
    if (inventory && inventory->isActive() && inventory->hasEntries())
        return false;
    if (sprite && !sprite->initialised)
        return false;
    if (attachment && !attachmentAtRest(*attachment))
        return false;
    if (holderMayTickAtRest(*this, ScriptHook::Blob_onTick))
        return false;
    for (CBlobComponent* component : components) {
        if (component->activationPending || component->deactivationPending)
            return false;
        if (holderMayTickAtRest(*component, ScriptHook::Count))
            return false;
    }
    return true;
}

void CBlob::ResumeAfterRest(u64 passesMissed)
{
    // Each pass sat out would have counted a tick and recorded the same
    // state in the shape's history.
    ticksSinceCreated += s32(std::min<u64>(passesMissed, 0x7fffffff));
    if (shape)
        for (u64 i = 0; i < std::min<u64>(passesMissed, CShape::kHistorySize); ++i)
            shape->RecordHistory();
}

namespace {
// The lines of a blob that hold the fields its tick reads (the entity pass,
// the update, the rest test): the script holder's part whole, the entity's
// first and last fields, and the fields of the net object, the actor and the
// blob named below. Every blob has the same layout and starts at a multiple
// of 16 bytes, so the lines are worked out once for each place a blob may
// start at within a line, on the first blob asked.
class TickLines
{
public:
    static constexpr size_t kPlaces = 64 / 16;
    static constexpr size_t kMostLines = sizeof(CBlob) / 64 + 2;

    explicit TickLines(const CBlob& blob)
    {
        std::array<size_t, 64> offsets{};
        size_t count = 0;
        const char* start = reinterpret_cast<const char*>(&blob);
        auto add = [&](const void* field, size_t size) {
            const size_t from = size_t(static_cast<const char*>(field) - start);
            for (size_t at = from; at < from + size && count < offsets.size(); at += 64)
                offsets[count++] = at;
            if (count < offsets.size())
                offsets[count++] = from + size - 1;
        };
        const CScriptHolder& holder = blob;
        const CEntity& entity = blob;
        add(&holder, sizeof(CScriptHolder));
        add(&entity, 1);
        add(&entity.serial, sizeof(entity.serial));
        add(reinterpret_cast<const char*>(&entity) + sizeof(CEntity) - 1, 1);
        add(&blob.netId, sizeof(blob.netId));
        add(&blob.removed, sizeof(blob.removed));
        add(&blob.netFlags, sizeof(blob.netFlags));
        add(&blob.health, sizeof(blob.health) * 2);
        add(&blob.controllerPlayer, sizeof(blob.controllerPlayer));
        add(&blob.recentDamageCountdown, sizeof(blob.recentDamageCountdown));
        add(&blob.deadFlag, sizeof(blob.deadFlag));
        add(&blob.position, sizeof(blob.position) + sizeof(blob.velocity));
        add(&blob.throttleInterval, sizeof(blob.throttleInterval) + sizeof(blob.runStateFlags));
        add(&blob.sprite, sizeof(blob.sprite));
        add(&blob.shape, sizeof(blob.shape));
        add(&blob.movement, sizeof(blob.movement) + sizeof(blob.brain) + sizeof(blob.attachment));
        add(&blob.ignoreCollisionTicks, sizeof(blob.ignoreCollisionTicks));
        add(&blob.inventory, sizeof(blob.inventory));
        add(&blob.components, sizeof(blob.components));
        add(&blob.map, sizeof(blob.map));
        add(&blob.alwaysRelevant, sizeof(blob.alwaysRelevant));
        add(&blob.inventoryBlob, sizeof(blob.inventoryBlob));
        add(&blob.quantity, sizeof(blob.quantity) * 2);
        add(&blob.mapEdgeFlags, sizeof(blob.mapEdgeFlags));
        add(&blob.activeFlag, 3);
        add(&blob.disabledKeys, sizeof(blob.disabledKeys));
        add(&blob.respawnPoint, sizeof(blob.respawnPoint));
        add(&blob.ticksToDie, sizeof(blob.ticksToDie) + sizeof(blob.ticksSinceCreated));
        add(&blob.messages, sizeof(blob.messages));
        add(&blob.deferredMessages, sizeof(blob.deferredMessages));
        add(&blob.configLoaded, sizeof(blob.configLoaded));
        add(&blob.sendOnlyVisible, sizeof(blob.sendOnlyVisible) + sizeof(blob.culled));
        for (size_t place = 0; place < kPlaces; ++place) {
            std::array<bool, kMostLines> used{};
            for (size_t i = 0; i < count; ++i)
                if (offsets[i] < sizeof(CBlob))
                    used[(place * 16 + offsets[i]) / 64] = true;
            for (size_t line = 0; line < kMostLines; ++line)
                if (used[line])
                    lines[place][counts[place]++] = s16(s32(line * 64) - s32(place * 16));
        }
    }

    void prefetch(const CBlob* blob) const
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(blob);
        const size_t place = (start % 64) / 16;
        for (size_t i = 0; i < counts[place]; ++i)
            __builtin_prefetch(reinterpret_cast<const void*>(start + uintptr_t(intptr_t(lines[place][i]))));
    }

private:
    // For each place, the offsets from the blob's start of the lines' first
    // bytes (the first may lie before the blob: it is the blob's own line).
    std::array<std::array<s16, kMostLines>, kPlaces> lines{};
    std::array<size_t, kPlaces> counts{};
};
} // namespace

void CBlob::prefetchForUpdate(int stage) const
{
    const EntityPassPrefetch& prefetch = entityPassPrefetch();
    if (!prefetch.blobs) {
        if (stage >= 2 && shape && prefetch.shapes)
            shape->prefetchForUpdate(stage - 2);
        return;
    }
    switch (stage) {
    case 0: {
        // The lines of the blob that hold what its tick reads (a blob of
        // about 27 lines uses some 17 of them): asking for all of them
        // held up the pass once the processor's outstanding misses ran out.
        static const TickLines lines(*this);
        lines.prefetch(this);
        break;
    }
    case 1:
        // Its components' list, and its shape's first line.
        if (!components.empty())
            __builtin_prefetch(components.data());
        if (shape)
            __builtin_prefetch(shape);
        break;
    default:
        // What the pass reads of each component: its class, its queued
        // scripts and its activation marks (ProcessActivation); the shape
        // goes on with what its update reads.
        if (stage == 2)
            for (const CBlobComponent* component : components) {
                const CScriptHolder* holder = component;
                __builtin_prefetch(component);
                __builtin_prefetch(&holder->pendingAdd);
                __builtin_prefetch(&holder->pendingRemove);
                __builtin_prefetch(&component->activationPending);
            }
        if (shape && prefetch.shapes)
            shape->prefetchForUpdate(stage - 2);
        break;
    }
}

namespace {
void prefetchLines(const void* at, size_t bytes)
{
    const char* from = static_cast<const char*>(at);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(from + offset);
}

// What hasBrokenScripts reads of a script holder: its class, its broken
// mark and its script list.
void prefetchScriptList(const CScriptHolder& holder)
{
    __builtin_prefetch(&holder);
    __builtin_prefetch(&holder.brokenScripts);
    const char* list = reinterpret_cast<const char*>(&holder.getScripts());
    __builtin_prefetch(list);
    __builtin_prefetch(list + sizeof(std::vector<CScriptFile*>) - 1);
}
} // namespace

void CBlob::prefetchForAttachments(int stage) const
{
    switch (stage) {
    case 0:
        prefetchScriptList(*this);
        __builtin_prefetch(&attachment);
        __builtin_prefetch(&components);
        break;
    case 1:
        // The attachment's whole component part (its scripts run) and its
        // count of points given an occupant.
        if (attachment) {
            prefetchLines(attachment, sizeof(CBlobComponent));
            __builtin_prefetch(&attachment->pointsGivenOccupant);
        }
        if (!components.empty())
            __builtin_prefetch(components.data());
        break;
    default:
        for (const CBlobComponent* component : components)
            if (component != attachment)
                prefetchScriptList(*component);
        break;
    }
}

void CBlob::UpdateObject()
{
    CProfileScope blobScope("<blob>");
    const u64 now = tickCount();
    if ((now + netId) % (u64(throttleInterval) + 1) != 0 || dead)
        return;
    if (!configLoaded)
        LoadConfig();
    runStateFlags = computeUnmetRunFlags();
    ScriptHousekeeping();
    CActor::UpdateObject();
    // A blob culled before wakes once culling no longer applies to it.
    const bool culling = sendOnlyVisible && CPlayer::localPlayer && !processHostsServer();
    if (culling || culled)
        cullForView(*this, culling ? CPlayer::localPlayer : nullptr, now);
    if (controllerPlayer && !(deadFlag && activeFlag))
        controllerPlayer->viewPosition = getPosition();
    if (pendingMapAdd) {
        if (map)
            mapAddBlob(map, this);
        pendingMapAdd = false;
    }
    if (pendingMapRemove) {
        if (map)
            mapRemoveBlob(map, this);
        pendingMapRemove = false;
    }
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->ProcessActivation();
    // A blob with a shape and no map joins the world's map, whose blob list
    // the world's attachment pass walks.
    if (!map && shape && !dead && !invalid && !removed)
        if (CMap* world = worldMap(); world && mapAddBlob(world, this))
            alwaysRelevant = 15;
    RefreshUpdateFlags();
    if (recentDamageCountdown > 0 && --recentDamageCountdown == 0) {
        ReleasePlayerRef(&playerOfRecentDamage);
        lastHitData = 0;
    }
    UpdateCollisionIgnore();
    if (movement) {
        MovementVars& vars = movement->vars;
        // The controls (or the brain) set the keys again this tick.
        const BlobBrainHooks& brainHooks = blobBrainHooks();
        const bool brainSteers = brain && brainHooks.steers && brainHooks.steers(this);
        if (isMyPlayer() || deadFlag || brainSteers) {
            vars.old_keys = vars.keys;
            vars.oldAim = vars.aimpos;
            vars.keys = 0;
        }
        if (controllerPlayer && controllerPlayer->freeze) {
            vars.keys = vars.old_keys = 0;
            disabledKeys = 0x8FFF;
            if (shape) {
                shape->SetPosition(shape->vars.oldpos);
                shape->StopMovement();
            }
            position = getPosition();
            velocity = getVelocity();
        }
    }
    if (!removed && !dead && !invalid && activeFlag && !deadFlag && initialised && !brokenScripts && worldHasMap()) {
        CProfileScope componentsScope("<components>");
        if (brain && blobBrainHooks().update) {
            CProfileScope brainScope("<brain>");
            blobBrainHooks().update(this);
        }
        if (movement && movement->isActive()) {
            CProfileScope movementScope("<movement>");
            movement->vars.takenKeys |= disabledKeys;
            movement->vars.mouseTaken = movement->vars.mouseTaken || mouseDisabled;
            movement->Update();
        }
        if (shape && shape->isActive()) {
            shape->Update();
            if ((s32(getNetworkID()) + gameTime()) % 12 == 0 && getControllerPlayer())
                CollectCoins();
        }
        if (inventory && inventory->isActive()) {
            CProfileScope inventoryScope("<inventory>");
            inventory->Update();
        }
        // Until its scripts start, the sprite updates with the blob.
        if (sprite && !sprite->initialised)
            sprite->Update();
        if (respawnPoint)
            respawnPoint->position = getRespawnPosition();
        if (tickScripts) {
            for (size_t i = 0; i < scriptDataCount(); ++i) {
                ScriptData* data = scriptDataAt(i);
                if (!shouldTickScript(data))
                    continue;
                CScriptFile* file = data->script;
                if (file->reloadPending) {
                    CallHook(file, file->hook(ScriptHook::Blob_onReload));
                    file->reloadPending = false;
                }
                CallHook(file, file->hook(ScriptHook::Blob_onTick));
            }
        }
        if ((processHostsServer() || isMyPlayer()) && getVelocity().getLengthSQ() > 0)
            HandleMapEdges();
    }
    // The sectors this blob owns that move with it follow it.
    if (map)
        map->MoveSectorsOfOwner(getNetworkID(), getPosition(), isFacingLeft());
    // Maintenance.
    CProfileScope maintenance("<maintenance>");
    if (ticksToDie > 0 && !isInInventory()) {
        if (--ticksToDie == 0 && processHostsServer())
            SendMessage(MSG_DIE, CBitStream(), false);
    }
    if (processHostsServer() && !removed && !deadFlag && isAlive()) {
        UpdateQuantity();
        UpdateHealth();
    }
    if (!messages.empty()) {
        handlingMessages = true;
        for (size_t i = 0; i < messages.size(); ++i) {
            messages[i].params.ResetBitIndex();
            HandleMessage(messages[i].id, messages[i].params);
            for (CBlobComponent* component : components) {
                messages[i].params.ResetBitIndex();
                component->HandleMessage(messages[i].id, messages[i].params);
            }
        }
        handlingMessages = false;
        messages.clear();
    } else if (!deferredMessages.empty()) {
        handlingMessages = false;
    }
    for (BlobMessageRecord& record : deferredMessages)
        messages.push_back(std::move(record));
    deferredMessages.clear();
    if (alwaysRelevant > 0)
        --alwaysRelevant;
    if (dead || invalid || removed)
        Unregister();
    if (initialised)
        ++ticksSinceCreated;
}

void CBlob::UpdateAttachments()
{
    if (attachment)
        attachment->Update();
}

void CBlob::UpdateSprite()
{
    // Called only with a video driver: the sprite updates on the ticks its
    // throttle allows.
    if (!sprite)
        return;
    const u64 due = tickCount() + netId;
    if (due % (static_cast<u64>(throttleInterval) + 1) != 0)
        return;
    if (sprite->CBlobComponent::isActive())
        sprite->Update();
    else if (sprite->vars.keepLight) {
        CProfileScope scope("<sprite>");
        if (CSpriteLayer* light = sprite->getLightLayer())
            light->Update();
        sprite->UpdateTranslation();
    }
}

bool CBlob::isClearOfMapEdges() const
{
    CMap* on = map ? map : worldMap();
    const Vec2f size = mapSizeInPixels(on);
    const f32 tileSize = mapTileSize(on);
    const f32 r = getRadius();
    const f32 h = 0.5f * r;
    const Vec2f at = getPosition();
    return at.X >= h && at.X <= size.X - h && at.Y >= r + tileSize + 0.01f && at.Y <= size.Y - h;
}

void CBlob::HandleMapEdges()
{
    HandleMapEdgesIn(mapSizeInPixels(map ? map : worldMap()), mapTileSize(map ? map : worldMap()));
}

void CBlob::HandleMapEdgesIn(Vec2f size, f32 tileSize)
{
    const f32 r = getRadius();
    const f32 h = 0.5f * r;
    const f32 x = getPosition().X;
    const f32 y = getPosition().Y;
    const f32 W = size.X;
    const f32 H = size.Y;
    const bool server = processHostsServer();
    bool dies = false;
    Vec2f vel = getVelocity();
    bool bounced = false;
    // Without bounce, a clamp stops the motion out of the map as an edge
    // that is a wall would: the blob keeps what it moves along the edge and
    // into the map. Kept, the outward part would carry a blob pressed against
    // the edge out again at every step, to be clamped back at every tick, and
    // it could never come to rest there. A side clamp that the vertical one
    // undoes (it starts from the x read first) leaves the horizontal part, so
    // that the next call still brings the blob in. An outward part below the
    // speed at which the physics counts a body as still is left: the body is
    // settling, and writing a velocity would wake it.
    const bool bounces = (mapEdgeFlags & MapEdge::bounce) != 0;
    const f32 still = b2_linearSleepTolerance / box2dshape::kPixelsToMetres / box2dshape::ticksPerSecond();
    bool sideStop = false, verticalStop = false;
    if (x < h) {
        if (mapEdgeFlags & MapEdge::left) {
            setPosition(Vec2f(h, y));
            sideStop = !bounces && vel.X < -still;
            if (mapEdgeFlags & MapEdge::bounce) {
                // Back into the map: rightwards.
                vel.X = std::fabs(vel.X);
                bounced = true;
            }
        } else if (x < -h && !(mapEdgeFlags & MapEdge::nodeath)) {
            dies = true;
        }
    } else if (x > W - h) {
        if (mapEdgeFlags & MapEdge::right) {
            setPosition(Vec2f(W - h, y));
            sideStop = !bounces && vel.X > still;
            if (mapEdgeFlags & MapEdge::bounce) {
                vel.X = -std::fabs(vel.X);
                bounced = true;
            }
        } else if (!(mapEdgeFlags & MapEdge::nodeath) && x > W + h) {
            dies = true;
        }
    }
    if (y < r + tileSize + 0.01f) {
        if (mapEdgeFlags & MapEdge::up) {
            setPosition(Vec2f(x, r + tileSize));
            sideStop = false;
            verticalStop = !bounces && vel.Y < -still;
            if (mapEdgeFlags & MapEdge::bounce) {
                vel.Y = std::fabs(vel.Y);
                bounced = true;
            }
        }
    } else if (y > H - h) {
        if (mapEdgeFlags & MapEdge::down) {
            setPosition(Vec2f(x, H - h));
            sideStop = false;
            verticalStop = !bounces && vel.Y > still;
            if (mapEdgeFlags & MapEdge::bounce) {
                vel.Y = -std::fabs(vel.Y);
                bounced = true;
            }
        } else if (!(mapEdgeFlags & MapEdge::nodeath) && y > H + h) {
            dies = true;
        }
    }
    if (sideStop)
        vel.X = 0.0f;
    if (verticalStop)
        vel.Y = 0.0f;
    if (bounced || sideStop || verticalStop)
        setVelocity(vel);
    if (dies && server)
        SendMessage(MSG_DIE, CBitStream(), false);
}

void CBlob::UpdateQuantity()
{
    if (quantity == lastQuantity)
        return;
    if (processHostsServer() && maxQuantity > 0 && quantity > maxQuantity) {
        const u16 oldQuantity = quantity;
        const u16 max = maxQuantity;
        const s32 n = static_cast<s32>(std::floor(static_cast<double>(oldQuantity) / max));
        quantity = max;
        for (s32 pass = n; pass >= 1; --pass) {
            const u16 size = pass == 1 ? static_cast<u16>(oldQuantity % max) : max;
            if (size == 0)
                continue;
            CBlob* stack = server_CreateBlob(blobName, false);
            if (!stack)
                continue;
            stack->position = position;
            if (stack->teamNum != teamNum)
                stack->setTeamNum(teamNum);
            stack->LoadConfig();
            stack->quantity = size;
            if (inventoryBlob && inventoryBlob->inventory && isAlive() && stack->isAlive() &&
                inventoryBlob->isAlive())
                inventoryBlob->inventory->PutItem(stack);
        }
    }
    const s32 old = lastQuantity;
    runHookOnFiles(*this, ScriptHook::Blob_onQuantityChange, this,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgDWord(1, static_cast<AngelScript::asDWORD>(old)); });
    if (CBlob* holder = inventoryBlob)
        runHookOnFiles(*holder, ScriptHook::Blob_onInventoryQuantityChange, holder, [&](AngelScript::asIScriptContext* c) {
            c->SetArgObject(1, this);
            c->SetArgDWord(2, static_cast<AngelScript::asDWORD>(old));
        });
    if (processHostsServer()) {
        CBitStream params;
        params.write_u16(quantity);
        QueueRawCommand(17, params);
    }
    lastQuantity = quantity;
}

void CBlob::UpdateHealth()
{
    if (std::fabs(health - lastHealth) > 0.01f) {
        onHealthChange();
        if (processHostsServer()) {
            CBitStream params;
            params.write_u32(std::bit_cast<u32>(health));
            QueueRawCommand(18, params);
        }
    }
    lastHealth = health;
}

void CBlob::onHealthChange()
{
    const f32 old = lastHealth;
    runHookOnFiles(*this, ScriptHook::Blob_onHealthChange, this,
                   [&](AngelScript::asIScriptContext* c) { c->SetArgFloat(1, old); });
}

void CBlob::onDie() { runBlobHook(ScriptHook::Blob_onDie); }

void CBlob::onBlobCollapse() { runBlobHook(ScriptHook::Blob_onBlobCollapse); }

BlobCoinHooks& blobCoinHooks()
{
    static BlobCoinHooks hooks;
    return hooks;
}

void CBlob::CollectCoins()
{
    if (!blobCoinHooks().takeCoins)
        return;
    CMap* on = map ? map : worldMap();
    s32 values[16] = {};
    const u32 found = blobCoinHooks().takeCoins(getPosition(), getRadius(), mapTileSize(on), values);
    CPlayer* player = processHostsServer() ? getControllerPlayer() : nullptr;
    for (u32 i = 0; i < found && i < 16 && player; ++i) {
        // Within the coins' range: never below 0, never above 32765.
        const s32 sum = s32(player->coins) + values[i];
        player->coins = s16(sum < 0 ? 0 : (sum >= 32766 ? 32765 : sum));
    }
}

BlobBrainHooks& blobBrainHooks()
{
    static BlobBrainHooks hooks;
    return hooks;
}
