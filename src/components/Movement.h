#pragma once
// The movement component: a blob's control state. Which keys are held this
// tick and were held last tick, where the blob aims, how long it has been in
// the air and which way it faces. The keys and the aim come from the local
// player's controls, from the network for blobs steered elsewhere, or from
// whatever set them (the AI, the blob's key methods); an attachment seat may
// take them from a rider. The movement scripts turn them into motion.
#include <functional>

#include "app/CoreTypes.h"
#include "components/BlobComponent.h"

class CBitStream;
class CBlob;
class CControls;

// The sixteen key bits of a blob's control state.
enum keys : u16 {
    key_up = 0x0001,
    key_down = 0x0002,
    key_left = 0x0004,
    key_right = 0x0008,
    key_action1 = 0x0010,
    key_action2 = 0x0020,
    key_action3 = 0x0040,
    key_use = 0x0080,
    key_inventory = 0x0100,
    key_pickup = 0x0200,
    key_jump = 0x0400,
    key_taunts = 0x0800,
    key_bubbles = 0x1000,
    key_map = 0x2000,
    key_crouch = 0x4000,
    key_eat = 0x8000,
};

struct MovementVars
{
    u16 keys = 0;
    u16 old_keys = 0;
    u16 receivedKeys = 0;
    Vec2f aimpos;
    Vec2f oldAim;
    Vec2f receivedAim;
    s32 aircount = 0;
    bool facing_left = false;
    // What the net state sends; a seat reads the rider's keys and aim here.
    Vec2f sentAim;
    // Key bits a seat (or the blob's disabled keys) takes away this tick.
    u16 takenKeys = 0;
    u16 sentKeys = 0;
    bool mouseTaken = false;
};

// The aim as the net state carries it: the direction in 1/256 turns
// (counter-clockwise from +x, screen y pointing down) and the length in
// pixels, capped at 255.
struct AimBytes
{
    u8 angle = 0;
    u8 distance = 0;
};
AimBytes EncodeAim(Vec2f offset);
// The offset an angle and a distance byte stand for.
Vec2f DecodeAim(u8 angle, u8 distance);
// How far each aim byte may drift before it is sent again: 0 while an action
// key is held, else the squared distance the aim moved this tick over 100,
// at most 12.
u32 AimTolerance(u16 keys, Vec2f aim, Vec2f oldAim);

// The key bit an action key of the controls sets, 0 for none.
u16 KeyOfActionKey(int actionKey);

// What the movement reads of a local player's controls, which live above
// this layer: the start-up root hands them in (game/ControlsWiring.cpp).
// Empty entries read no key and keep the aim.
struct MovementControls
{
    std::function<bool(CControls*, int actionKey)> actionKeyPressed;
    std::function<Vec2f(CControls*)> mouseWorldPos;
};
MovementControls& movementControls();

class CMovement : public CBlobComponent
{
public:
    // Reads the movement's settings (its script list) from the blob config stream.
    CMovement(CBitStream& config, CBlob* owner);
    ~CMovement() override;

    bool HandleMessage(u16 id, CBitStream& params) override { return false; }
    void InitScript(CScriptFile* file) override;
    void WriteDelta(CBitStream* out, CBitStream* previous, CBitStream* reference) override;
    bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool* changed) override;
    void WriteCreateData(CBitStream& out) override;
    bool ReadCreateData(CBitStream& in, bool newObject) override;

    // Once per tick from the blob's update.
    virtual void Update();

    MovementVars& getVars() { return vars; }

    MovementVars vars;
    bool firstUpdate = true;

private:
    // The owner's shape position, (0, 0) without a shape.
    Vec2f ownerPosition() const;
    void gatherKeys();
};

// Builds the movement from the blob config stream.
CBlobComponent* CreateMovement(CBitStream& config, CBlob* owner);
