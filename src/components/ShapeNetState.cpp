// The shape's share of its blob's replication: the delta with thresholds
// that skip small changes, the reading side that keeps its own state when
// its recent history already went through the received one, and the create
// data.
#include <algorithm>
#include <bit>
#include <cmath>

#include "blob/Blob.h"
#include "blob/DeltaBits.h"
#include "components/Shape.h"
#include "components/ShapeDeltaInputs.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "net/ReplicationSettings.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {
// Applied as a threshold, this makes practically any change go out, since only differences up to
// 0.001 are skipped.
constexpr f32 kForced = 0.001f;
// Applied as a threshold, this holds back any change of up to 10000, so in practice the previous
// value is kept.
constexpr f32 kIgnored = 10000.0f;

// A vector too short to divide by is returned as it is, so a zero vector gives a dot product of 0
// rather than a NaN.
Vec2f unit(Vec2f v)
{
    const f32 length = fastLength(v);
    return length < 1.1920929e-7f ? v : v / length;
}

f32 dot(Vec2f a, Vec2f b) { return a.X * b.X + a.Y * b.Y; }

// Writes the value; returns the one it leaves in the reference (the
// previous copy when the value stayed within the threshold).
f32 writeDeltaFloat(f32 value, f32 threshold, CBitStream* out, CBitStream* previous, CBitStream* reference,
                    bool& changed)
{
    // The lambda is handed the old bits and decides whether they still stand. If they do, the old
    // value goes into kept, so drift is measured from what was last written: with a threshold of
    // 1, steps of 0.4 from 10 are skipped at 10.4 and 10.8 and written at 11.2.
    f32 kept = value;
    writeDeltaValue(std::bit_cast<u32>(value), 32, out, previous, reference, changed,
                    [value, threshold, &kept](u32 old) {
                        if (std::fabs(value - std::bit_cast<f32>(old)) > threshold)
                            return false;
                        kept = std::bit_cast<f32>(old);
                        return true;
                    });
    return kept;
}

// Returns false and leaves value untouched when the stream runs short; the bits are not checked
// for NaN or infinity here, which ReadDelta does afterwards.
bool readDeltaFloat(CBitStream& in, CBitStream* previous, CBitStream& lastState, f32& value)
{
    u32 bits = 0;
    if (!readDeltaValue(in, previous, lastState, 32, bits))
        return false;
    value = std::bit_cast<f32>(bits);
    return true;
}
} // namespace

// Sets how far velocity (tv) and position (tp) may drift before they are written again. The limits
// grow with speed and with the blob's delta interval, and shrink on sudden changes of motion and
// for controlled blobs. shapeDeltaInputs may still replace them on the server.
void CShape::NetThresholds(f32& tv, f32& tp) const
{
    const f32 multiplier = consts.net_threshold_multiplier;
    if (multiplier < 0.0f || (blob && blob->isInInventory())) {
        tv = tp = kIgnored;
        return;
    }
    const f32 s = vellen;
    // The position limit follows speed between fixed bounds: at speed 2 with n and k both 1, c is
    // 1.6, so tp is 1.2 and tv is 0.225. Below a speed of about 0.19 c stays at 0.15, and above 5
    // it stays at 4.
    const f32 c = std::clamp(0.8f * s, 0.15f, 4.0f);
    const f32 n = f32(blob ? blob->deltaInterval : 1);
    CReplicationSettings* replication = getReplicationSettings();
    const f32 k = replication ? replication->sv_deltapos_modifier : 1.0f;
    tv = 0.3f * n * k * 0.75f;
    tp = c * n * k * 0.75f;
    // Sudden changes are scored only for blobs sent at an interval of one or less. Each pair of
    // tests shares one quantity, so a large change scores two by itself: a turn past 90 degrees,
    // or a speed change above 0.7. A turn past about 9 degrees plus a speed change above 0.3 also
    // scores two and forces the write, while a single point only divides the limits by three.
    if (n <= 1.0f && !staticFlag) {
        int changes = 0;
        // Directions are compared only when both speeds exceed 0.1, because the heading of a
        // nearly still shape is mostly noise.
        if (s > 0.1f && oldVellen > 0.1f) {
            const f32 d = dot(unit(vars.vel), unit(vars.oldvel));
            changes += d < 0.9875f;
            changes += d < 0.0f;
        }
        const f32 speedChange = std::fabs(oldVellen - s);
        changes += speedChange > 0.3f;
        changes += speedChange > 0.7f;
        if (changes > 1) {
            tv = tp = kForced;
        } else if (changes == 1) {
            tv /= 3.0f;
            tp /= 3.0f;
        }
    }
    // The server halves the limits for a blob that has a controlling player, any other process
    // only for its own player's blob.
    const bool controlled = processHostsServer() ? blob && blob->controllerPlayer : blob && blob->isMyPlayer();
    if (controlled) {
        tv *= 0.5f;
        tp *= 0.5f;
    }
}

// Gathers the inputs without writing anything, so the same values can serve both the delta and its
// key. The shape must have a blob, as its movement is read without a check.
ShapeDeltaInputs shapeDeltaInputs(const CShape& shape)
{
    ShapeDeltaInputs in;
    f32 tv = 0.0f, tp = 0.0f;
    shape.NetThresholds(tv, tp);
    if (processHostsServer()) {
        in.bits |= ShapeDeltaInputs::kServer;
        bool isStaticNow = shape.isStatic();
        bool awake = shape.isAwake();
        // A negative multiplier hides the real static and sleep state, and the ignoring limits
        // stay in place. Otherwise a static or sleeping shape gets the tight limit, even over the
        // one set for an inventory, so that its resting place arrives exactly.
        if (shape.consts.net_threshold_multiplier < 0.0f) {
            isStaticNow = false;
            awake = true;
        } else if (isStaticNow || !awake) {
            tv = tp = kForced;
        }
        in.bits |= (isStaticNow ? ShapeDeltaInputs::kStatic : 0) | (awake ? ShapeDeltaInputs::kAwake : 0);
    }
    // Without a movement the facing travels here: the sprite's.
    if (!shape.blob->movement)
        in.bits |= ShapeDeltaInputs::kFacingWritten | (shape.blob->isFacingLeft() ? ShapeDeltaInputs::kFacing : 0);
    in.velocityThreshold = tv;
    in.positionThreshold = tp;
    const ShapeVars& vars = shape.vars;
    const f32 values[6] = {vars.pos.X, vars.pos.Y, vars.vel.X, vars.vel.Y, vars.angle, vars.angvel};
    std::copy(std::begin(values), std::end(values), in.values);
    return in;
}

// The order of fields is the wire format: the base component, static and awake from the server,
// the facing if there is no movement, then six floats. ReadDelta must take them in the same order
// and under matching conditions, or all that follows in the stream is misread.
void CShape::WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference)
{
    CBlobComponent::WriteDelta(out, previous, reference);
    const ShapeDeltaInputs in = shapeDeltaInputs(*this);
    bool& changed = blob->changed;
    if (in.bits & ShapeDeltaInputs::kServer) {
        writeDeltaBool(in.bits & ShapeDeltaInputs::kStatic, out, previous, reference, changed);
        writeDeltaBool(in.bits & ShapeDeltaInputs::kAwake, out, previous, reference, changed);
    }
    if (in.bits & ShapeDeltaInputs::kFacingWritten)
        writeDeltaBool(in.bits & ShapeDeltaInputs::kFacing, out, previous, reference, changed);
    const f32 tp = in.positionThreshold, tv = in.velocityThreshold;
    // The angle uses the position limit and the angular velocity the velocity limit.
    const f32 thresholds[6] = {tp, tp, tv, tv, tp, tv};
    f32 written[6];
    for (int i = 0; i < 6; ++i)
        written[i] = writeDeltaFloat(in.values[i], thresholds[i], out, previous, reference, changed);
    // A delta against a previous state is the one whose written state the
    // next is measured against (a full state is written against none).
    if (previous && out && g_deltaMode)
        std::copy(std::begin(written), std::end(written), deltaWrittenValues);
}

// Tells whether the local shape recently passed through the received state, in which case
// ReadDelta leaves the local motion alone. The multiplier must be above zero, since its root is a
// divisor; ReadDelta checks this first.
bool CShape::HistoryMatches(Vec2f pos, Vec2f vel, f32 angvel, s32 lag) const
{
    // With a multiplier of 1 the speed tolerance is 0.25 and the directions must agree to a dot
    // product above 0.9. A multiplier of 2.25 gives r = 1.5, hence 0.375 and about 0.82. A
    // received velocity of zero has a dot product of 0 and so matches no entry.
    const f32 r = std::sqrt(consts.net_threshold_multiplier);
    const f32 tolerance = 0.25f * r;
    const f32 minDot = 0.25f / r + 0.65f;
    const f32 s = fastLength(vel);
    const Vec2f u = s > 0.0f ? vel / s : vel;
    const u32 touchingCount = u32(touchingSet.size());
    // The ring holds kHistorySize ticks: a longer lag looks at each once.
    const s64 examined = std::clamp<s64>(s64(lag) + 6, 0, kHistorySize);
    // Walks back from the entry just before historyIndex. Adding twice the ring size keeps the sum
    // from going below zero before the modulo.
    for (s64 back = 0; back < examined; ++back) {
        const ShapeHistoryEntry& e = history[(historyIndex + 2 * kHistorySize - 1 - u32(back)) % kHistorySize];
        if (e.touchingCount != touchingCount)
            continue;
        if (!(std::fabs(s - e.vellen) < tolerance) || !(std::fabs(angvel - e.angvel) < tolerance))
            continue;
        // The allowed distance grows with all three speeds and the radius: speeds of 2 each and a
        // radius of 8 allow 14 at a multiplier of 1.
        if (!(fastLength(pos - e.pos) < (vellen + s + e.vellen + consts.radius) * r))
            continue;
        if (dot(unit(e.vel), u) > minDot)
            return true;
    }
    return false;
}

// Returns false only for a failed read or a non-finite value. True means the data was consumed,
// not that it was applied; accept carries that. All fields are read before any decision to ignore
// them, so the stream and lastCorrectState stay in step for whatever is read next.
bool CShape::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* acceptOut)
{
    if (!CBlobComponent::ReadDelta(in, previous, sender, acceptOut))
        return false;
    bool isStaticRead = false, awake = true, facing = false;
    CBitStream& lastState = blob->lastCorrectState;
    const bool client = blob->readsServerFields(sender);
    if (client && (!readDeltaBool(in, previous, lastState, isStaticRead) ||
                   !readDeltaBool(in, previous, lastState, awake)))
        return false;
    if (!blob->movement && !readDeltaBool(in, previous, lastState, facing))
        return false;
    f32 values[6] = {};
    for (f32& value : values)
        if (!readDeltaFloat(in, previous, lastState, value))
            return false;
    for (f32 value : values) {
        if (!std::isfinite(value)) {
            // Such a value would spread through the physics world.
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "Shape state of %s is not a finite number; delta dropped",
                                blob->blobName.c_str());
            return false;
        }
    }
    const Vec2f pos(values[0], values[1]);
    const Vec2f vel(values[2], values[3]);
    const f32 angle = values[4];
    const f32 angvel = values[5];
    bool localAccept = false;
    bool& accept = acceptOut ? *acceptOut : localAccept;
    // A caller that passes accept already set gets past this check, and past the history
    // comparison below.
    if (!accept && (blob->isDead() || blob->isInInventory()))
        return true;
    const f32 multiplier = consts.net_threshold_multiplier;
    if (multiplier < 0.0f)
        return true;
    if (processHostsServer())
        accept = true;
    if (client) {
        // The server cannot freeze or put to sleep the client's own player.
        if (blob->isMyPlayer()) {
            isStaticRead = false;
            awake = true;
        }
        SetStatic(isStaticRead);
        netAwake = awake;
        // A resting shape takes the received place outright, without comparing it with the
        // history.
        if (!awake || isStaticRead || staticFlag) {
            staticPos = pos;
            staticAngle = angle;
            accept = true;
        }
    }
    if (!accept) {
        if (blob->isMyPlayer())
            return true; // the client's own movement stands
        CReplicationSettings* replication = getReplicationSettings();
        if (!replication || !processIsClient() || !(multiplier > 0.0f && multiplier < 4.0f))
            return true;
        accept = true;
        savedHistoryIndex = historyIndex;
        const bool matched = HistoryMatches(pos, vel, angvel, replication->snapshotTickLag);
        historyIndex = savedHistoryIndex;
        if (matched) {
            accept = false;
            return true;
        }
    }
    // A moving transport carries the blobs standing on it by their offsets.
    if (consts.transports && vars.vel.X * vars.vel.X + vars.vel.Y * vars.vel.Y > 0.01f) {
        // Runs over a copy, so changes to touchingSet while riders are moved cannot upset the
        // loop. It must come before SetVelocity, because the test above looks at the velocity held
        // until now.
        for (const auto& [rider, offset] : std::vector<std::pair<CBlob*, Vec2f>>(touchingSet)) {
            if (!rider || !rider->shape || rider == blob || !canBeStoodOn(rider))
                continue;
            rider->shape->SetPosition(pos + offset);
            rider->position = pos + offset;
        }
    }
    SetPosition(pos);
    SetVelocity(vel);
    SetAngleDegrees(angle);
    SetAngularVelocity(angvel);
    if (!blob->movement && facing != blob->isFacingLeft())
        blob->SetFacingLeft(facing);
    // Sleep comes last, since setting a velocity can wake a Box2D body.
    if (client && !netAwake)
        SetAwake(false);
    return true;
}

// Writes the static flag, then lets each script with a send hook append its own data. The scripts
// are gathered into a separate list, including those still waiting to be added, so a hook that
// changes either list does not disturb the loop.
void CShape::WriteCreateData(CBitStream& out)
{
    out.write_bool(isStatic());
    owner = this;
    std::vector<CScriptFile*> files = initialisedScripts;
    files.insert(files.end(), pendingAdd.begin(), pendingAdd.end());
    const u8 count = static_cast<u8>(files.size());
    for (u32 i = 0; i < count; ++i)
        if (CScriptFile* file = files[i]; file && file->hook(ScriptHook::Shape_onSendCreateData)) {
            LentBitStream lent(out);
            CallHookArgs(file, file->hook(ScriptHook::Shape_onSendCreateData), 1, static_cast<void*>(lent.handle()));
        }
}

// Scripts read in list order, so each receive hook must consume exactly what its counterpart
// wrote. The first failure stops the reading, with the static flag already applied.
bool CShape::ReadCreateData(CBitStream& in, bool /*newObject*/)
{
    bool isStaticRead = false;
    if (!in.saferead_bool(isStaticRead))
        return false;
    SetStatic(isStaticRead);
    owner = this;
    for (CScriptFile* file : getScripts())
        if (file && !RunReceiveCreateData(in, file, file->hook(ScriptHook::Shape_onReceiveCreateData)))
            return false;
    return true;
}
