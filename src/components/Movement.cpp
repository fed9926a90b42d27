/*
 * Keeps a blob's keys and aim up to date and carries them over the network. Each tick the keys and
 * the aim are gathered from the local controls or from the last received state, copied to the sent
 * values, and only then reduced by what was taken away, before the scripts' tick hooks see them.
 * The delta state sends the keys as 16 bits and the aim as an angle byte and a distance byte
 * relative to the blob's position. Reading it fills the received values that the next gathering
 * uses.
 */
#include "components/Movement.h"

#include <algorithm>
#include <cmath>

#include "blob/Blob.h"
#include "blob/DeltaBits.h"
#include "components/ComponentRegistry.h"
#include "components/Shape.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHooks.h"

namespace {
constexpr f32 kAngleToByte = 0.7111111f; // 256 / 360
constexpr f32 kMoveDegreesToRadians = 0.017453292f;
constexpr u16 kActionKeys = key_action1 | key_action2 | key_action3;

// The controls' action key numbers and the key bits they set.
struct ActionKeyBit
{
    int actionKey;
    u16 bit;
};
// The jump and crouch bits have no row here, so the local controls do not set them through this
// table.
constexpr ActionKeyBit kActionKeyBits[] = {
    {2, key_up},         // move up
    {3, key_down},       // move down
    {0, key_left},       // move left
    {1, key_right},      // move right
    {4, key_action1},    // action 1
    {5, key_action2},    // action 2
    {6, key_action3},    // action 3
    {8, key_use},        // use
    {7, key_inventory},  // inventory
    {9, key_pickup},     // pick up
    {13, key_eat},       // eat
    {12, key_bubbles},   // bubbles
    {15, key_map},       // map
    {14, key_taunts},    // taunts
};

} // namespace

// The y axis points down, so an offset of (10, -10) is up and to the right: v is about -0.71, u
// about -45, and the angle 90 + u comes to 45 degrees, or about 32 as a byte.
AimBytes EncodeAim(Vec2f d)
{
    // An aim that is not a number sends (0, 0).
    if (!std::isfinite(d.X) || !std::isfinite(d.Y))
        return AimBytes{};
    const f32 length = fastLength(d);
    f32 angle = 0.0f;
    // Offsets along an axis are settled first, which also keeps the division by v below away from
    // zero for a plain horizontal aim.
    if (d.Y == 0.0f) {
        angle = d.X < 0.0f ? 180.0f : 0.0f;
    } else if (d.X == 0.0f) {
        angle = d.Y < 0.0f ? 90.0f : 270.0f;
    } else {
        const f32 v = d.Y / length;
        // The length runs a little short, so |v| may pass 1 by a hair.
        const f32 s = fastSqrt(std::max(0.0f, 1.0f - v * v));
        const f32 u = std::atan(s / v) * 57.295776f;
        if (d.X > 0.0f)
            angle = d.Y > 0.0f ? 270.0f + u : 90.0f + u;
        else
            angle = d.Y < 0.0f ? 90.0f - u : 270.0f - u;
    }
    AimBytes bytes;
    // Converting a float that is not finite to an integer is undefined, so such an angle leaves
    // the byte at 0. A value of 256 would wrap to 0, which is the same direction.
    if (std::isfinite(angle))
        bytes.angle = static_cast<u8>(static_cast<int>(angle * kAngleToByte));
    if (length >= 0.0f)
        bytes.distance = static_cast<u8>(static_cast<int>(std::min(length, 255.0f)));
    return bytes;
}

Vec2f DecodeAim(u8 angle, u8 distance)
{
    // Undoes the scaling of EncodeAim: byte 64 is 90 degrees, so with a distance of 10 the offset
    // is about (0, -10), straight up.
    const f32 a = (f32(angle) / kAngleToByte) * kMoveDegreesToRadians;
    const f32 m = f32(distance);
    return Vec2f(m * std::cos(a), -m * std::sin(a));
}

u32 AimTolerance(u16 keyBits, Vec2f aim, Vec2f oldAim)
{
    if (keyBits & kActionKeys)
        return 0;
    // An aim 20 pixels away from the old one gives 400 / 100 = 4; at 40 pixels the 16 is cut to
    // 12.
    const f32 moved = (aim - oldAim).getLengthSQ() / 100.0f;
    // Written as a negation so that a value that is not a number also ends here with no tolerance.
    if (!(moved >= 0.0f))
        return 0;
    return static_cast<u32>(std::min(moved, 12.0f));
}

u16 KeyOfActionKey(int actionKey)
{
    for (const ActionKeyBit& entry : kActionKeyBits)
        if (entry.actionKey == actionKey)
            return entry.bit;
    return 0;
}

MovementControls& movementControls()
{
    static MovementControls controls;
    return controls;
}

CBlobComponent* CreateMovement(CBitStream& config, CBlob* owner) { return new CMovement(config, owner); }

CMovement::CMovement(CBitStream& config, CBlob* owner) : CBlobComponent(owner)
{
    className = "CMovement";
    // The member is the script holder's owner, not the blob passed in under the same name.
    this->owner = this;
    const u16 scriptCount = config.read_u16();
    for (u32 i = 0; i < scriptCount; ++i) {
        // The hash is read even when its name is unknown, so the stream stays in step for the next
        // entry.
        const std::string name = getHashedStringTable().lookup(config.read_u32());
        if (!name.empty())
            scriptNames.push_back(name);
    }
    if (owner && owner->configName != "_dummy")
        for (const std::string& name : scriptNames)
            AddScript(name);
    if (owner)
        owner->movement = this;
}

CMovement::~CMovement()
{
    // Another movement may have taken this one's place on the blob; its pointer is left alone.
    if (blob && blob->movement == this)
        blob->movement = nullptr;
}

void CMovement::InitScript(CScriptFile* file)
{
    owner = this;
    if (file && file->getModule() && file->isActive())
        CallHook(file, file->hook(ScriptHook::Movement_onInit));
}

Vec2f CMovement::ownerPosition() const
{
    return blob && blob->shape ? blob->shape->getPosition() : Vec2f(0.0f, 0.0f);
}

void CMovement::gatherKeys()
{
    // A blob that is neither the local player's nor steered by a remote player keeps its keys on
    // the server, where the AI or other code sets them. The server case comes before the client
    // case, so a process that is both follows the server's rule.
    const bool server = processHostsServer();
    if (blob->controls && blob->isMyPlayer()) {
        const MovementControls& controls = movementControls();
        if (controls.actionKeyPressed)
            for (const ActionKeyBit& entry : kActionKeyBits)
                if (controls.actionKeyPressed(blob->controls, entry.actionKey))
                    vars.keys |= entry.bit;
        if (controls.mouseWorldPos)
            vars.aimpos = controls.mouseWorldPos(blob->controls);
    } else if (server) {
        if (blob->controllerPlayer && !blob->isBot()) {
            vars.keys = vars.receivedKeys;
            vars.aimpos = vars.receivedAim;
        }
    } else if (processIsClient()) {
        vars.keys = vars.receivedKeys;
        vars.aimpos = vars.receivedAim;
    }
}

void CMovement::Update()
{
    if (!blob)
        return;
    if (!blob->hasBrokenScripts())
        ScriptHousekeeping();
    // The received keys are cleared too, or gathering would copy them straight back for a blob
    // steered from elsewhere.
    if (blob->isDead())
        vars.receivedKeys = vars.sentKeys = vars.keys = vars.old_keys = 0;
    if (firstUpdate) {
        // No key counts as just pressed on the first tick.
        vars.old_keys = 0xFFFF;
        firstUpdate = false;
    }
    gatherKeys();
    // The sent keys are copied before the taken bits go: with keys 0x0011 and 0x0010 taken, 0x0011
    // is kept for sending and the blob itself acts on 0x0001. The taken bits hold for one tick and
    // must be set again for the next.
    vars.sentKeys = vars.keys;
    vars.keys &= static_cast<u16>(~vars.takenKeys);
    vars.takenKeys = 0;
    vars.sentAim = vars.aimpos;
    // With the mouse taken, the blob aims 10 pixels ahead of itself on the side it faces, while
    // the sent aim keeps the real one.
    if (vars.mouseTaken && blob->isMyPlayer())
        vars.aimpos = ownerPosition() + Vec2f(vars.facing_left ? -10.0f : 10.0f, 0.0f);
    vars.mouseTaken = false;
    if (blob->shape && (blob->shape->vars.onground || blob->shape->vars.onladder))
        vars.aircount = 0;
    else
        ++vars.aircount;
    if (!tickScripts)
        return;
    // The count is read anew on each round, so a list that a hook shortens is not overrun.
    for (size_t i = 0; i < scriptDataCount(); ++i) {
        ScriptData* data = scriptDataAt(i);
        if (!data || !data->script || !blob->shouldTickScript(data))
            continue;
        CallHook(data->script, data->script->hook(ScriptHook::Movement_onTick));
    }
}

void CMovement::WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference)
{
    CBlobComponent::WriteDelta(out, previous, reference);
    const AimBytes aim = EncodeAim(vars.sentAim - ownerPosition());
    const u32 tolerance = AimTolerance(vars.keys, vars.aimpos, vars.oldAim);
    if (!blob->controllerPlayer || blob->isBot()) {
        vars.sentKeys = vars.keys;
        vars.sentAim = vars.aimpos;
    }
    const u16 sentKeys = vars.sentKeys;
    writeDeltaValue(sentKeys, 16, out, previous, reference, blob->changed,
                    [sentKeys](u32 old) { return old == sentKeys; });
    // With a tolerance of 4, an old byte of 100 still stands for a new 103, but not for 105.
    for (const u8 byte : {aim.angle, aim.distance})
        writeDeltaValue(byte, 8, out, previous, reference, blob->changed, [byte, tolerance](u32 old) {
            return static_cast<u32>(std::abs(int(byte) - int(old))) <= tolerance;
        });
}

bool CMovement::ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changed)
{
    if (!CBlobComponent::ReadDelta(in, previous, sender, changed))
        return false;
    u32 keyBits = 0, angle = 0, distance = 0;
    // The values come in the order WriteDelta wrote them, and all are read before the blob's state
    // is looked at: a dead blob or the local player's own ignores them, yet the stream must still
    // move past them.
    if (!readDeltaValue(in, previous, blob->lastCorrectState, 16, keyBits) ||
        !readDeltaValue(in, previous, blob->lastCorrectState, 8, angle) ||
        !readDeltaValue(in, previous, blob->lastCorrectState, 8, distance))
        return false;
    if (blob->isDead() || blob->isMyPlayer())
        return true;
    vars.old_keys = vars.keys;
    vars.receivedKeys = vars.sentKeys = vars.keys = static_cast<u16>(keyBits);
    // The bytes are an offset, so the aim is rebuilt around the position the blob has here at this
    // moment.
    const Vec2f aim = ownerPosition() + DecodeAim(static_cast<u8>(angle), static_cast<u8>(distance));
    vars.oldAim = vars.aimpos;
    vars.receivedAim = vars.aimpos = vars.sentAim = aim;
    return true;
}

void CMovement::WriteCreateData(CBitStream& out)
{
    RunSendCreateDataHooks(out, ScriptHook::Movement_onSendCreateData);
}

bool CMovement::ReadCreateData(CBitStream& in, bool /*newObject*/)
{
    return RunReceiveCreateDataHooks(in, ScriptHook::Movement_onReceiveCreateData);
}
