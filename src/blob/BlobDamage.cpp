// Damage and hits: a blob hitting another blob or the map, direct damage,
// healing and health, the hit record that clients replay, and the respawn
// point a blob offers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <fmt/printf.h>

#include "app/ApplicationState.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobHitRecord.h"
#include "blob/BlobHookRuns.h"
#include "components/Shape.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "app/ProcessRole.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/StatisticsHooks.h"

namespace {
constexpr u8 kCmdHit = 8;
constexpr u8 kCmdHitMap = 9;
constexpr f32 kAppliedDamage = 0.001f;

CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

f32 attackModifier()
{
    CRules* rules = worldRules();
    return rules ? rules->attackdamage_modifier : 1.0f;
}

// A server may send hits that do not fit (and its scripts hit every tick):
// each kind of warning is said at once, then held back.
void warn(const char* kind, const char* format, auto... args)
{
    printRefusalLine(kind, ConsoleColour::WARNING, fmt::sprintf(format, args...));
}

// The pairs a hit records on the server, or takes back on a client's replay.
struct HitPairs
{
    std::vector<HitRecordPair> pairs;
    // Replaying: the next pair to take; -1 while recording.
    s32 next = -1;
    bool replaying() const { return next >= 0; }

    // One recording point: on the server the blob's health and the damage
    // join the record; on a replay they become the next recorded pair.
    void point(CBlob& blob, f32& damage)
    {
        if (!replaying()) {
            pairs.push_back({blob.health, damage});
            return;
        }
        if (next < s32(pairs.size())) {
            blob.health = pairs[next].health;
            damage = pairs[next].damage;
            ++next;
            return;
        }
        CApplicationState* app = getApplicationState();
        if (app && app->g_debug > 0)
            warn("hit pairs missing", "hits count mismatch in blob %s (none left) - is an onHit() function only on server?",
                 blob.blobName.c_str());
    }
};

// A death is on its way when the blob died or its die message waits.
bool deathUnderway(CBlob& blob)
{
    if (blob.isDead() || blob.deathHandled)
        return true;
    for (const auto* queue : {&blob.messages, &blob.deferredMessages})
        for (const BlobMessageRecord& message : *queue)
            if (message.id == MSG_DIE)
                return true;
    return false;
}

// Scaled damage through the rules' hooks onto the blob's health.
f32 applyDamage(CBlob& blob, CBlob* damager, f32 scaled)
{
    if (CRules* rules = worldRules()) {
        if (blob.controllerPlayer)
            rules->OnPlayerTakeDamage(blob.controllerPlayer, damager ? damager->damageOwnerPlayer : nullptr, scaled);
        rules->OnBlobTakeDamage(&blob, damager, scaled);
    }
    blob.health -= scaled;
    // The health check of its next update hears of it.
    blob.Stir();
    if (damager && damager != &blob)
        blob.SetPlayerOfRecentDamage(damager->damageOwnerPlayer, scaled);
    return scaled;
}

// The hit itself; the hitter is live or not, the hit blob is live and not
// dying. Answers nothing: what lasts is on the two blobs.
void runHit(CBlob& hitter, CBlob& hit, Vec2f point, Vec2f velocity, f32 damage, u8 customData, bool hurtTeamMate,
            HitPairs& record)
{
    if (!hurtTeamMate && hitter.teamNum < 200 && &hitter != &hit && hitter.teamNum == hit.teamNum)
        if (CRules* rules = worldRules())
            damage *= rules->friendlydamage_modifier;
    hit.lastHitData = customData;

    // Every onHit hook sees the damage the one before it returned.
    runBlobFileHooks(
        hit, ScriptHook::Blob_onHit, &hit,
        [&](AngelScript::asIScriptContext* c) {
            record.point(hit, damage);
            c->SetArgObject(1, &point);
            c->SetArgObject(2, &velocity);
            c->SetArgFloat(3, damage);
            c->SetArgObject(4, &hitter);
            c->SetArgByte(5, customData);
        },
        [&](AngelScript::asIScriptContext* c) { damage = c->GetReturnFloat(); });
    record.point(hit, damage);

    if (std::fabs(damage) > kAppliedDamage) {
        applyDamage(hit, &hitter, damage * attackModifier());
        record.point(hit, damage);
        if (hit.health <= 0.0f && !deathUnderway(hit))
            hit.SendMessage(MSG_DIE, CBitStream(), false);
    }
    if (StatisticsHooks* stats = statisticsHooks())
        stats->onHit(&hit, &hitter, customData, damage);

    hit.onHealthChange();
    hit.lastHealth = hit.health;

    const std::vector<HitRecordPair>& pairs = record.pairs;
    f32 taken = 0.0f;
    if (pairs.size() >= 2) {
        const size_t last = record.replaying() ? size_t(record.next) - 1 : pairs.size() - 1;
        if (last >= 1 && last < pairs.size())
            taken = pairs.front().health - pairs[last].health;
    }
    runBlobFileHooks(
        hitter, ScriptHook::Blob_onHitBlob, &hitter,
        [&](AngelScript::asIScriptContext* c) {
            c->SetArgObject(1, &point);
            c->SetArgObject(2, &velocity);
            c->SetArgFloat(3, taken);
            c->SetArgObject(4, &hit);
            c->SetArgByte(5, customData);
        },
        NoHookResult{}, [&] { return hitter.isRemoved(); });
}
} // namespace

void writeHitRecord(CBitStream& out, const HitRecordHeader& header, const std::vector<HitRecordPair>& pairs)
{
    out.write_u32(std::bit_cast<u32>(header.point.X));
    out.write_u32(std::bit_cast<u32>(header.point.Y));
    out.write_u32(std::bit_cast<u32>(header.velocity.X));
    out.write_u32(std::bit_cast<u32>(header.velocity.Y));
    const size_t count = std::min<size_t>(pairs.size(), 255);
    out.write_u8(static_cast<u8>(count));
    HitRecordPair previous{-100.0f, -100.0f};
    for (size_t i = 0; i < count; ++i) {
        const HitRecordPair& pair = pairs[i];
        const bool same = std::fabs(pair.health - previous.health) <= 1e-6f &&
                          std::fabs(pair.damage - previous.damage) <= 1e-6f;
        out.write_bool(!same);
        if (!same) {
            out.write_u32(std::bit_cast<u32>(pair.health));
            out.write_u32(std::bit_cast<u32>(pair.damage));
            previous = pair;
        }
    }
    out.write_u16(header.hitBlob);
    out.write_u8(header.customData);
}

const char* readHitRecord(CBitStream& in, HitRecordHeader& header, std::vector<HitRecordPair>& pairs)
{
    pairs.clear();
    // Bit-exact reads: the record is a bit stream, so every field is checked
    // against the bits that are left, not the bytes.
    auto left = [&]() -> u32 { return in.getBitsUsed() > in.getBitIndex() ? in.getBitsUsed() - in.getBitIndex() : 0; };
    auto readF32 = [&](f32& value) {
        if (left() < 32)
            return false;
        value = std::bit_cast<f32>(in.read_u32());
        return true;
    };
    if (!readF32(header.point.X) || !readF32(header.point.Y) || !readF32(header.velocity.X) ||
        !readF32(header.velocity.Y))
        return "short header";
    if (left() < 8)
        return "short header";
    const u8 count = in.read_u8();
    HitRecordPair previous{-100.0f, -100.0f};
    for (u32 i = 0; i < count; ++i) {
        if (left() < 1)
            return "short entries";
        if (in.read_bool()) {
            if (!readF32(previous.health) || !readF32(previous.damage))
                return "short entries";
            if (!std::isfinite(previous.health) || !std::isfinite(previous.damage))
                return "values not finite";
        }
        pairs.push_back(previous);
    }
    if (left() < 24)
        return "short trailer";
    header.hitBlob = in.read_u16();
    header.customData = in.read_u8();
    if (left() != 0)
        return "overlong";
    if (!std::isfinite(header.point.X) || !std::isfinite(header.point.Y) || !std::isfinite(header.velocity.X) ||
        !std::isfinite(header.velocity.Y))
        return "values not finite";
    return nullptr;
}

void CBlob::server_Hit(CBlob* blob, Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData, bool hurtTeamMate)
{
    if (!blob || !processHostsServer() || isDetached())
        return;
    // A blob that is gone, dead or on its way to death takes no further hits:
    // its death comes once.
    if (blob->isDetached() || !blob->isAlive() || deathUnderway(*blob))
        return;
    HitPairs record;
    runHit(*this, *blob, worldPoint, velocity, damage, customData, hurtTeamMate, record);

    CBitStream stream;
    writeHitRecord(stream, {worldPoint, velocity, blob->netId, customData}, record.pairs);
    QueueRawCommand(kCmdHit, stream);
}

bool CBlob::ReplayHit(CBitStream& params)
{
    HitRecordHeader header;
    HitPairs record;
    if (const char* fault = readHitRecord(params, header, record.pairs)) {
        warn("bad hit record", "Bad hit record from blob %s [%i]: %s", blobName.c_str(), int(netId), fault);
        return false;
    }
    if (record.pairs.empty()) {
        CBlob* named = CBlob::getLiveBlobByNetworkID(header.hitBlob);
        warn("hit record without healths", "No healths in onHit() %s", named ? named->blobName.c_str() : "");
        return true;
    }
    // As on the server, a blob that is dying takes no further hit.
    CBlob* hit = CBlob::getLiveBlobByNetworkID(header.hitBlob);
    if (!hit || hit->isDetached() || deathUnderway(*hit))
        return true;
    record.next = 0;
    runHit(*this, *hit, header.point, header.velocity, 0.0f, header.customData, true, record);
    const s32 left = s32(record.pairs.size()) - record.next;
    if (left > 0)
        warn("hit pairs left over", "hits count mismatch in blob %s (left %i) - is an onHit() function only on server?\n",
             hit->blobName.c_str(), int(left));
    return true;
}

void CBlob::server_HitMap(Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData)
{
    if (!processHostsServer())
        return;
    CBitStream params;
    params.write_u32(std::bit_cast<u32>(worldPoint.X));
    params.write_u32(std::bit_cast<u32>(worldPoint.Y));
    params.write_u32(std::bit_cast<u32>(velocity.X));
    params.write_u32(std::bit_cast<u32>(velocity.Y));
    params.write_u32(std::bit_cast<u32>(damage));
    params.write_u8(customData);
    SendRawCommand(kCmdHitMap, params, true);
}

bool CBlob::HandleHitMap(Vec2f worldPoint, Vec2f velocity, f32 damage, u8 customData)
{
    runBlobFileHooks(
        *this, ScriptHook::Blob_onHitMap, this,
        [&](AngelScript::asIScriptContext* c) {
            c->SetArgObject(1, &worldPoint);
            c->SetArgObject(2, &velocity);
            c->SetArgFloat(3, damage);
            c->SetArgByte(4, customData);
        },
        NoHookResult{}, [&] { return isRemoved(); });
    return true;
}

void CBlob::Damage(f32 amount, CBlob* damager)
{
    if (isDetached())
        return;
    Stir();
    applyDamage(*this, damager, amount * attackModifier());
}

void CBlob::server_Heal(f32 amount)
{
    if (!processHostsServer())
        return;
    Stir();
    health += amount * attackModifier();
    if (health > initialHealth)
        health = initialHealth;
}

void CBlob::server_SetHealth(f32 amount)
{
    if (processHostsServer()) {
        health = amount;
        Stir();
    }
}

bool CBlob::CreateRespawnPoint(const std::string& categoryName, Vec2f respawnOffset)
{
    if (respawnPoint) {
        respawnPoint->name = categoryName;
    } else if (!isDetached()) {
        CWorldState* world = getWorldState();
        if (world && world->respawn) {
            const Vec2f at = shape ? shape->getPosition() : Vec2f(0, 0);
            setRespawnPoint(world->respawn->AddRespawnPoint(categoryName, teamNum, 0, "", "", at));
            // The holder's own gate decides whether a client may set it.
            Tag("_respawn");
        }
    }
    respawnPointOffset = respawnOffset;
    return true;
}

void CBlob::setRespawnPoint(CRespawnPoint* point)
{
    Stir();
    if (respawnPoint)
        respawnPoint->RemoveReference(&respawnPoint);
    respawnPoint = point;
    if (point)
        point->AddReference(&respawnPoint);
}

void CBlob::RemoveRespawnPoint()
{
    CRespawnPoint* point = respawnPoint;
    if (!point)
        return;
    setRespawnPoint(nullptr);
    CWorldState* world = getWorldState();
    if (world && world->respawn)
        world->respawn->RemoveRespawnPoint(point);
}

Vec2f CBlob::getRespawnPosition() const
{
    const Vec2f offset = isFacingLeft() ? respawnPointOffset : Vec2f(-respawnPointOffset.X, respawnPointOffset.Y);
    return getPosition() + offset;
}
