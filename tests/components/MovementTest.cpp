// The movement component: keys from the controls, the network or whatever
// set them; the aim and key coding of its net state with the aim tolerance;
// and its place in the blob's tick.
#include "ComponentWorld.h"

#include <cmath>

#include "components/ComponentRegistry.h"
#include "components/Movement.h"
#include "components/Shape.h"

using namespace componenttest;

namespace {

// Fixture for the tests that need a live blob; the registry and coding tests do without it. It
// adds access to a blob's movement and a way to see the raw values that a client's movement
// writes.
struct MovementWorld : ComponentWorld
{
    CMovement* movementOf(CBlob* blob)
    {
        // A null movement is only recorded as a failure here, because the ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_NE(blob->movement, nullptr);
        return blob->movement;
    }
    // The movement's own part of a delta written with deltas off by a client
    // (no active bit): keys, angle byte, distance byte.
    struct Written
    {
        u16 keys = 0;
        u8 angle = 0, distance = 0;
    };
    // Returns the three values a client puts on the wire when there is no previous state to
    // compare with. The role must change before WriteDelta, since a server puts an active bit in
    // front. The role goes back to server afterwards, but g_deltaMode stays off for the rest of
    // the test.
    Written writeAsClient(CMovement* movement)
    {
        becomeClient();
        g_deltaMode = false;
        CBitStream out;
        movement->WriteDelta(&out, nullptr, nullptr);
        becomeServer();
        out.ResetBitIndex();
        Written w;
        // 16 + 8 + 8 bits: a stray active bit or any extra field would make this 33 or more, and
        // the reads below would then be shifted.
        EXPECT_EQ(out.getBitsUsed(), 32u);
        w.keys = out.read_u16();
        w.angle = out.read_u8();
        w.distance = out.read_u8();
        return w;
    }
};

// A runner's delta as its client writes it with deltas off: the shape's six
// values (at rest at `pos`), then the movement's keys, angle and distance bytes.
CBitStream clientDelta(Vec2f pos, u16 keyBits, u8 angle, u8 distance, bool complete = true)
{
    // With `complete` false the last byte is left out, so the stream ends after 216 of its 224
    // bits and a reader runs dry on the movement's final value.
    CBitStream in;
    for (f32 value : {pos.X, pos.Y, 0.0f, 0.0f, 0.0f, 0.0f})
        in.write_f32(value);
    in.write_u16(keyBits);
    in.write_u8(angle);
    if (complete)
        in.write_u8(distance);
    // Rewound so that the receiver starts at the shape's first value.
    in.ResetBitIndex();
    return in;
}

} // namespace

// Names are matched by case, so "Generic_movement" finds nothing. The order of the actor factories
// is pinned too: "generic" has index 0 and "player" index 1.
TEST(MovementRegistry, TheMovementAndPlayerFactoriesAreRegisteredAtLoad)
{
    ComponentRegistry& registry = getComponentRegistry();
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Movement, "generic_movement"), &CreateMovement);
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Movement, "Generic_movement"), nullptr);
    ASSERT_NE(registry.findActorFactory("player"), nullptr);
    EXPECT_EQ(registry.actorFactoryIndex("generic"), 0);
    EXPECT_EQ(registry.actorFactoryIndex("player"), 1);
    CNetObject* made = registry.findActorFactory("player")("ignored.cfg");
    // The factory returns the base type, so the cast proves that a player was made; the ASSERT
    // stops the test before a null pointer is used.
    auto* player = dynamic_cast<CPlayer*>(made);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->blob, nullptr);
    EXPECT_EQ(player->getUsername(), "Unnamed player");
    // The caller owns what a factory returns, so the test must delete it.
    delete made;
}

// The factory itself does produce a player, as the test above shows, so a null result here means
// that CreateActor must dispose of that object. The count is compared with one taken beforehand,
// so players that already exist do not matter.
TEST(MovementRegistry, CreatingAnActorByThePlayerFactoryGivesNothingAndLeaksNothing)
{
    const size_t players = CPlayer::all().size();
    EXPECT_EQ(CreateActor("player", "x.cfg", -1), nullptr);
    EXPECT_EQ(CPlayer::all().size(), players);
}

// The angle byte splits the circle into 256 steps, starting at the right and running
// counterclockwise on a screen whose Y grows downward: up is 90 degrees, 90 * 256 / 360 = 64. For
// 40 degrees the result is 28.4, giving 28. Lengths come out slightly short, 50 as 49, and stop at
// 255.
TEST(MovementCoding, AimBytesByDirectionAndLength)
{
    struct Case
    {
        const char* what;
        Vec2f offset;
        u8 angle, distance;
    };
    const Case cases[] = {
        {"100 straight above (a little short)", Vec2f(0, -100), 64, 99},
        {"300 to the left (capped)", Vec2f(-300, 0), 128, 255},
        {"to the right", Vec2f(50, 0), 0, 49},
        {"straight below", Vec2f(0, 40), 192, 39},
        {"40 degrees", Vec2f(38.30f, -32.14f), 28, 49},
        {"130 degrees", Vec2f(-32.14f, -38.30f), 92, 49},
        {"220 degrees", Vec2f(-38.30f, 32.14f), 156, 49},
        {"310 degrees", Vec2f(32.14f, 38.30f), 220, 49},
        {"on the blob", Vec2f(0, 0), 0, 0},
        {"not a number", Vec2f(NAN, 5), 0, 0},
    };
    for (const Case& c : cases) {
        const AimBytes bytes = EncodeAim(c.offset);
        EXPECT_EQ(bytes.angle, c.angle) << c.what;
        EXPECT_EQ(bytes.distance, c.distance) << c.what;
    }
    // Decoding gives back an offset from the blob, not a world position. The cap is not undone:
    // the aim 300 to the left returns as 255. The small margin allows for float sine and cosine,
    // which do not give exact zeros at 180 and 90 degrees.
    const Vec2f left = DecodeAim(128, 255);
    EXPECT_NEAR(left.X, -255.0f, 0.01f);
    EXPECT_NEAR(left.Y, 0.0f, 0.01f);
    const Vec2f above = DecodeAim(64, 99);
    EXPECT_NEAR(above.X, 0.0f, 0.01f);
    EXPECT_NEAR(above.Y, -99.0f, 0.01f);
}

// The tolerance is counted in angle byte steps and depends on how far the aim moved between two
// positions. An action key sets it to 0, so that the angle is exact while acting; use does not
// count as an action key here. (300, 400) is a move of 500 px, well into the cap of 12.
TEST(MovementCoding, AimToleranceGrowsWithTheAimsSpeedAndVanishesWhileAnActionKeyIsHeld)
{
    struct Case
    {
        const char* what;
        u16 keys;
        Vec2f moved;
        u32 tolerance;
    };
    const Case cases[] = {
        {"still", 0, Vec2f(0, 0), 0},
        {"9 px", 0, Vec2f(9, 0), 0},
        {"18 px", 0, Vec2f(18, 0), 3},
        {"far, capped", 0, Vec2f(300, 400), 12},
        {"far with action 1", key_action1, Vec2f(300, 400), 0},
        {"far with action 3", key_action3, Vec2f(300, 400), 0},
        {"far with use", key_use, Vec2f(300, 400), 12},
        {"not a number", 0, Vec2f(NAN, 0), 0},
    };
    // Both positions are shifted by (50, 50), so a result that used the aim itself and not the
    // difference would fail.
    for (const Case& c : cases)
        EXPECT_EQ(AimTolerance(c.keys, Vec2f(50, 50) + c.moved, Vec2f(50, 50)), c.tolerance) << c.what;
}

TEST_F(MovementWorld, ALocalPlayersControlsSetTheKeyOfEachActionKey)
{
    // A bit of 0 marks an action key that must set no movement key, such as the zoom keys, the
    // menu and the unlisted number 19.
    struct Case
    {
        int actionKey;
        u16 bit;
    };
    // The controls' action keys by number: left 0, right 1, up 2, down 3,
    // action 1-3 4-6, inventory 7, use 8, pickup 9, zoom in 10, zoom out 11,
    // bubbles 12, eat 13, taunts 14, map 15, menu 16.
    const Case cases[] = {
        {0, key_left},     {1, key_right},      {2, key_up},       {3, key_down},    {4, key_action1},
        {5, key_action2},  {6, key_action3},    {7, key_inventory}, {8, key_use},    {9, key_pickup},
        {10, 0},           {11, 0},             {12, key_bubbles}, {13, key_eat},    {14, key_taunts},
        {15, key_map},     {16, 0},             {19, 0},
    };
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer me;
    CPlayer::localPlayer = &me;
    me.local = true;
    CActor::SetPlayerRef(&blob->controllerPlayer, &me);
    // The pointer serves only as an identity for the callbacks below to compare; they never read
    // through it.
    auto* controls = reinterpret_cast<CControls*>(&me);
    blob->controls = controls;
    int pressed = -1;
    // `pressed` is captured by reference, so changing it in the loops changes the answer without
    // installing the callback again.
    movementControls().actionKeyPressed = [&](CControls* c, int key) { return c == controls && key == pressed; };
    movementControls().mouseWorldPos = [](CControls*) { return Vec2f(7, 9); };
    for (const Case& c : cases) {
        pressed = c.actionKey;
        // Cleared so that a bit left from the previous case cannot pass for this one.
        movement->vars.keys = 0;
        movement->Update();
        EXPECT_EQ(movement->vars.keys, c.bit) << c.actionKey;
        EXPECT_EQ(movement->vars.sentKeys, c.bit) << c.actionKey;
        EXPECT_EQ(movement->vars.aimpos, Vec2f(7, 9));
    }
    // Jump and crouch never come from the controls.
    pressed = -1;
    for (int key = 0; key < 20; ++key) {
        pressed = key;
        movement->vars.keys = 0;
        movement->Update();
        EXPECT_EQ(movement->vars.keys & (key_jump | key_crouch), 0) << key;
    }
    // The callbacks outlive this test unless reset, and the first one refers to the local
    // variables `pressed` and `controls`.
    movementControls() = MovementControls{};
    blob->controls = nullptr;
}

TEST_F(MovementWorld, NoKeyCountsAsJustPressedOnTheFirstUpdate)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    EXPECT_TRUE(movement->firstUpdate);
    movement->vars.keys = key_right;
    tick();
    // With all 16 bits set every key counts as held before, so keys & ~old_keys is 0 even though
    // key_right is down.
    EXPECT_EQ(movement->vars.old_keys, 0xFFFF);
    EXPECT_FALSE(movement->firstUpdate);
    // A blob without a player keeps the keys that were set.
    EXPECT_EQ(movement->vars.keys, key_right);
    // A second tick must leave the 0 alone: filling old_keys belongs to the first update only.
    movement->vars.old_keys = 0;
    tick();
    EXPECT_EQ(movement->vars.old_keys, 0);
}

// sentKeys must be stored before the taken keys are masked out. Here the mask 0x7F covers key_left
// but not key_use, so keys ends as key_use while sentKeys holds both. The mask is cleared by the
// update, so whoever takes keys has to set it again for each one.
TEST_F(MovementWorld, ASeatTakesKeysFromTheRiderButTheyAreStillSent)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    movement->vars.keys = key_left | key_use;
    movement->vars.takenKeys = 0x7F;
    movement->Update();
    EXPECT_EQ(movement->vars.keys, key_use);
    EXPECT_EQ(movement->vars.sentKeys, key_left | key_use);
    EXPECT_EQ(movement->vars.takenKeys, 0);
}

// Runs the whole tick and not just Update, because disabledKeys belongs to the blob and has to
// reach the movement from there. As with a seat, the owner's keys are still sent in full.
TEST_F(MovementWorld, TheBlobsDisabledKeysAreTakenInItsTick)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    blob->disabledKeys = key_right;
    movement->vars.keys = key_right | key_up;
    tick();
    EXPECT_EQ(movement->vars.keys, key_up);
    EXPECT_EQ(movement->vars.sentKeys, key_right | key_up);
}

// Dying clears the current, old and sent keys at once, without waiting for a tick. Keys that
// arrive from the network later must also be dropped by Update, or a dead blob would start to move
// again.
TEST_F(MovementWorld, ADeadBlobKeepsNoKeys)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    movement->vars.keys = movement->vars.old_keys = movement->vars.sentKeys = key_left;
    blob->SetDead(true, 30);
    EXPECT_EQ(movement->vars.keys, 0);
    EXPECT_EQ(movement->vars.old_keys, 0);
    EXPECT_EQ(movement->vars.sentKeys, 0);
    movement->vars.receivedKeys = key_down;
    movement->Update();
    EXPECT_EQ(movement->vars.keys, 0);
    EXPECT_EQ(movement->vars.receivedKeys, 0);
}

// The blob spawns in the air, and the count grows by one per tick until it lands.
TEST_F(MovementWorld, AirCountRestartsOnTheGround)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    tick(3);
    EXPECT_EQ(movement->vars.aircount, 3);
    tick(120);
    // Checked first, since an aircount of 0 says nothing about landing unless the blob is on the
    // ground.
    ASSERT_TRUE(blob->shape->vars.onground);
    EXPECT_EQ(movement->vars.aircount, 0);
}

TEST_F(MovementWorld, KeysAndAnAimAboveEncodeAsTheyAre)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    movement->vars.keys = key_left | key_action1;
    // Seen from the blob at (100, 60) this aim is the offset (0, -100), hence angle 64 and
    // distance 99 below.
    movement->vars.aimpos = Vec2f(100, -40);
    movement->vars.sentAim = Vec2f(100, -40);
    const Written w = writeAsClient(movement);
    EXPECT_EQ(w.keys, 0x0014);
    EXPECT_EQ(w.angle, 64);
    EXPECT_EQ(w.distance, 99);
}

// Reading only stores the values in receivedKeys and receivedAim; Update then moves them into keys
// and aimpos. The aim is rebuilt from the blob's position: angle 128 and distance 255 give X = 100
// - 255 = -155 and leave Y at 60.
TEST_F(MovementWorld, TheServerTakesReceivedKeysAndAimForItsClientsBlob)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer client;
    client.peer = fakePeer(1);
    CActor::SetPlayerRef(&blob->controllerPlayer, &client);
    g_deltaMode = false;
    CBitStream in = clientDelta(Vec2f(100, 60), key_right | key_jump, 128, 255);
    ASSERT_TRUE(blob->ReadDelta(in, nullptr, client.peer, false));
    EXPECT_EQ(movement->vars.receivedKeys, key_right | key_jump);
    EXPECT_NEAR(movement->vars.receivedAim.X, 100.0f - 255.0f, 0.01f);
    EXPECT_NEAR(movement->vars.receivedAim.Y, 60.0f, 0.01f);
    // Cleared so that the keys found after Update can only have come from receivedKeys.
    movement->vars.keys = 0;
    movement->Update();
    EXPECT_EQ(movement->vars.keys, key_right | key_jump);
    EXPECT_NEAR(movement->vars.aimpos.X, -155.0f, 0.01f);
}

// The sender's peer must be that of the player who controls the blob. The refusal covers the whole
// delta: the shape's values come first in the stream, yet the position (300, 20) must not be
// applied either.
TEST_F(MovementWorld, AClientsMovementDeltaForAnotherPlayersBlobIsRefused)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer owner;
    owner.peer = fakePeer(1);
    CPlayer other;
    other.peer = fakePeer(2);
    other.username = "mallory";
    CActor::SetPlayerRef(&blob->controllerPlayer, &owner);
    g_deltaMode = false;
    CBitStream in = clientDelta(Vec2f(300, 20), key_left, 0, 50);
    EXPECT_FALSE(blob->ReadDelta(in, nullptr, other.peer, false));
    EXPECT_TRUE(console.saw("Object runner is not owned by this player: mallory"));
    EXPECT_EQ(movement->vars.receivedKeys, 0);
    EXPECT_EQ(blob->getPosition(), Vec2f(100, 60));
    // The refused keys do not reach the blob in its next tick either.
    tick();
    EXPECT_EQ(movement->vars.keys, 0);
    // Nor may anyone steer a blob that no player controls.
    CActor::ReleasePlayerRef(&blob->controllerPlayer);
    // The refused read may have moved the read position, so the same delta is rewound before it is
    // offered again.
    in.ResetBitIndex();
    EXPECT_FALSE(blob->ReadDelta(in, nullptr, other.peer, false));
    EXPECT_EQ(movement->vars.receivedKeys, 0);
}

// The keys and the angle are there and only the distance is missing. All three must be read before
// any is stored, otherwise key_up would be applied from a delta that is then rejected.
TEST_F(MovementWorld, AShortMovementDeltaAppliesNothing)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer client;
    client.peer = fakePeer(1);
    CActor::SetPlayerRef(&blob->controllerPlayer, &client);
    g_deltaMode = false;
    CBitStream in = clientDelta(Vec2f(100, 60), key_up, 3, 0, false);
    EXPECT_FALSE(blob->ReadDelta(in, nullptr, client.peer, false));
    EXPECT_EQ(movement->vars.receivedKeys, 0);
    EXPECT_EQ(movement->vars.keys, 0);
}

// A client's own keys come from its player, so an echo from the server must not overwrite them:
// key_up stays although key_down arrives. The read still returns true, because ignoring the values
// is not a refusal.
TEST_F(MovementWorld, AClientsOwnBlobIgnoresReceivedKeys)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    CActor::SetPlayerRef(&blob->controllerPlayer, &me);
    movement->vars.keys = key_up;
    CBlob* other = spawn(runner, Vec2f(200, 60));
    becomeClient();
    g_deltaMode = false;
    // From the server: the active bit, then the movement's three values.
    CBitStream in;
    in.write_bool(true);
    in.write_u16(key_down);
    in.write_u8(0);
    in.write_u8(10);
    in.ResetBitIndex();
    bool changed = false;
    EXPECT_TRUE(movement->ReadDelta(in, nullptr, nullptr, &changed));
    EXPECT_EQ(movement->vars.keys, key_up);
    EXPECT_EQ(movement->vars.receivedKeys, 0);
    // Another blob on that client takes them.
    in.ResetBitIndex();
    EXPECT_TRUE(other->movement->ReadDelta(in, nullptr, nullptr, &changed));
    // On a client the read sets keys directly; no Update runs between the read and this check.
    EXPECT_EQ(other->movement->vars.keys, key_down);
    EXPECT_EQ(other->movement->vars.receivedKeys, key_down);
    becomeServer();
}

// For a bot the delta is taken from keys, not sentKeys. The two are set apart on purpose: were
// sentKeys written, the stream would hold 0 and not key_pickup.
TEST_F(MovementWorld, ABotsBlobSendsTheKeysItsBrainSet)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer bot;
    bot.bot = true;
    CActor::SetPlayerRef(&blob->controllerPlayer, &bot);
    movement->vars.keys = key_pickup;
    movement->vars.sentKeys = 0;
    g_deltaMode = false;
    CBitStream out;
    movement->WriteDelta(&out, nullptr, nullptr);
    out.ResetBitIndex();
    EXPECT_TRUE(out.read_bool()); // the active bit a server writes
    EXPECT_EQ(out.read_u16(), key_pickup);
}

// Two separate inputs are at work: aimpos against oldAim sets the tolerance and stays fixed, while
// sentAim is what gets encoded and changes per case. Keys and distance match the previous state,
// so the angle is the only value that can differ.
TEST_F(MovementWorld, AnAimByteWithinTheToleranceKeepsThePreviousOne)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    blob->shape->vars.pos = Vec2f(100, 60);
    // The aim moved 18 px this tick: tolerance 3.
    movement->vars.oldAim = Vec2f(0, 0);
    movement->vars.aimpos = Vec2f(18, 0);
    struct Case
    {
        f32 degrees;
        u16 keys;
        bool sent;
        u8 kept;
    };
    // Against a previous angle byte of 100 (140.6 degrees).
    const Case cases[] = {
        {145.5f, 0, false, 100},          // byte 103: within 3
        {146.5f, 0, true, 104},           // byte 104: past it
        {141.5f, key_action2, false, 100}, // byte 100 is equal: kept
        {142.5f, key_action2, true, 101}, // byte 101 with an action key held
    };
    g_deltaMode = true;
    becomeClient();
    for (const Case& c : cases) {
        const f32 r = c.degrees * 0.017453292f;
        movement->vars.keys = c.keys;
        // Y is subtracted because angles run counterclockwise while the world's Y grows downward.
        movement->vars.sentAim = Vec2f(100 + 50 * std::cos(r), 60 - 50 * std::sin(r));
        CBitStream previous;
        previous.write_u16(c.keys);
        previous.write_u8(100);
        previous.write_u8(EncodeAim(movement->vars.sentAim - Vec2f(100, 60)).distance);
        previous.ResetBitIndex();
        CBitStream out, next;
        movement->WriteDelta(&out, &previous, &next);
        out.ResetBitIndex();
        next.ResetBitIndex();
        // With deltas on, each value is led by a bit that tells whether it follows. A client
        // writes no active bit, so the first bit belongs to the keys.
        EXPECT_FALSE(out.read_bool()) << c.degrees; // keys unchanged
        const bool angleSent = out.read_bool();
        EXPECT_EQ(angleSent, c.sent) << c.degrees;
        if (angleSent) {
            EXPECT_EQ(out.read_u8(), c.kept) << c.degrees;
        }
        EXPECT_EQ(next.read_u16(), c.keys);
        // The next state must hold the byte the receiver has, not the true one. If 103 were stored
        // while the receiver still had 100, later comparisons would start from the wrong value and
        // small unsent steps could add up.
        EXPECT_EQ(next.read_u8(), c.kept) << c.degrees;
    }
    becomeServer();
}

// The result mixes both sources: key_left and distance 20 from the previous state, angle 64 from
// the delta. Decoded from (100, 60) that aims at (100, 40).
TEST_F(MovementWorld, DeltaReadsTakeUnsentValuesFromThePreviousState)
{
    CBlob* blob = spawn(runner, Vec2f(100, 60));
    CMovement* movement = movementOf(blob);
    CPlayer client;
    client.peer = fakePeer(1);
    CActor::SetPlayerRef(&blob->controllerPlayer, &client);
    g_deltaMode = true;
    CBitStream previous;
    previous.write_u16(key_left);
    previous.write_u8(0);
    previous.write_u8(20);
    previous.ResetBitIndex();
    // Keys unsent, angle sent (64: straight up), distance unsent.
    CBitStream in;
    in.write_bool(false);
    in.write_bool(true);
    in.write_u8(64);
    in.write_bool(false);
    in.ResetBitIndex();
    // Emptied so that the reads at the end start with what this call writes.
    blob->lastCorrectState = CBitStream();
    bool changed = false;
    ASSERT_TRUE(movement->ReadDelta(in, &previous, client.peer, &changed));
    EXPECT_EQ(movement->vars.receivedKeys, key_left);
    EXPECT_NEAR(movement->vars.receivedAim.X, 100.0f, 0.01f);
    EXPECT_NEAR(movement->vars.receivedAim.Y, 40.0f, 0.01f);
    blob->lastCorrectState.ResetBitIndex();
    // The stored state is complete, with unsent values filled in, and uses the same order as
    // `previous`: keys, angle, distance.
    EXPECT_EQ(blob->lastCorrectState.read_u16(), key_left);
    EXPECT_EQ(blob->lastCorrectState.read_u8(), 64);
    EXPECT_EQ(blob->lastCorrectState.read_u8(), 20);
}
