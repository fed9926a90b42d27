// The shape's net state: thresholds that skip small changes, the drift they
// let add up, the history scan (capped at the ring's 60 entries) that keeps
// a client's own state, and who may set a shape's state at all.
#include "ComponentWorld.h"

#include <cmath>

#include "components/Shape.h"

using namespace componenttest;

namespace {

// The tests set a shape's fields directly and then call its read and write functions, mostly
// without ticking the world. The role (client or server), g_deltaMode and the settings in net are
// globals, so a test sets the ones it depends on, and a test that becomes a client turns back into
// the server at its end.
struct ShapeNetWorld : ComponentWorld
{
    CShape* shapeAt(Vec2f at)
    {
        CBlob* blob = spawn(ball, at);
        // An ASSERT macro cannot be used in a function that returns a value, so a missing shape is
        // only reported here and the null still reaches the caller.
        EXPECT_NE(blob->shape, nullptr);
        return blob->shape;
    }
    // Puts the shape in motion as the net state sees it.
    static void moving(CShape* shape, Vec2f vel, Vec2f oldvel)
    {
        shape->vars.vel = vel;
        shape->vars.oldvel = oldvel;
        // The lengths are fields of their own, so setting the velocities alone would leave them at
        // the values of an earlier case.
        shape->vellen = std::hypot(vel.X, vel.Y);
        shape->oldVellen = std::hypot(oldvel.X, oldvel.Y);
    }
};

// A ball's delta as the server writes it with deltas off: active, static,
// awake and facing bits, then the six values.
CBitStream serverDelta(Vec2f pos, Vec2f vel, f32 angle, f32 angvel, bool isStatic = false, bool awake = true)
{
    CBitStream in;
    in.write_bool(true);
    in.write_bool(isStatic);
    in.write_bool(awake);
    in.write_bool(false);
    for (f32 value : {pos.X, pos.Y, vel.X, vel.Y, angle, angvel})
        in.write_f32(value);
    // Back to the first bit, so that the reader starts at the active bit and not behind the last
    // value.
    in.ResetBitIndex();
    return in;
}

// The same as a client writes it about its own ball: the facing bit and the six values.
CBitStream clientDelta(Vec2f pos, Vec2f vel)
{
    // A client sends no active, static or awake bits. Reading this with the server's layout would
    // shift every value by three bits.
    CBitStream in;
    in.write_bool(false);
    for (f32 value : {pos.X, pos.Y, vel.X, vel.Y, 0.0f, 0.0f})
        in.write_f32(value);
    in.ResetBitIndex();
    return in;
}

} // namespace

TEST_F(ShapeNetWorld, ThresholdsFollowSpeedTurnsAndControl)
{
    struct Case
    {
        const char* what;
        Vec2f vel, oldvel;
        f32 multiplier;
        bool isStaticShape;
        bool player;
        f32 modifier;
        f32 tv, tp;
    };
    // The second value grows by 0.6 per unit of speed: 1.2 at speed 2, but 3.0 and not 5.4 at
    // speed 9, where it is capped. A quarter turn or half a pixel of extra speed leaves a third of
    // both: 0.225 becomes 0.075, 1.2 becomes 0.4, and 0.9 at speed 1.5 becomes 0.3. A player's
    // blob gets half. A negative multiplier overrides the turn and the player alike.
    const Case cases[] = {
        {"resting", Vec2f(0, 0), Vec2f(0, 0), 1.0f, false, false, 1.0f, 0.225f, 0.1125f},
        {"steady", Vec2f(2, 0), Vec2f(2, 0), 1.0f, false, false, 1.0f, 0.225f, 1.2f},
        {"fast and steady", Vec2f(0, 9), Vec2f(0, 9), 1.0f, false, false, 1.0f, 0.225f, 3.0f},
        {"turned back", Vec2f(2, 0), Vec2f(-2, 0), 1.0f, false, false, 1.0f, 0.001f, 0.001f},
        {"turned a quarter", Vec2f(0, 2), Vec2f(2, 0), 1.0f, false, false, 1.0f, 0.075f, 0.4f},
        {"half a pixel faster", Vec2f(1.5f, 0), Vec2f(1, 0), 1.0f, false, false, 1.0f, 0.075f, 0.3f},
        {"a pixel faster", Vec2f(2, 0), Vec2f(1, 0), 1.0f, false, false, 1.0f, 0.001f, 0.001f},
        {"turned back while static", Vec2f(2, 0), Vec2f(-2, 0), 1.0f, true, false, 1.0f, 0.225f, 1.2f},
        {"a player's", Vec2f(0, 0), Vec2f(0, 0), 1.0f, false, true, 1.0f, 0.1125f, 0.05625f},
        {"doubled modifier", Vec2f(0, 0), Vec2f(0, 0), 1.0f, false, false, 2.0f, 0.45f, 0.225f},
        {"corrections off", Vec2f(2, 0), Vec2f(-2, 0), -1.0f, false, true, 1.0f, 10000.0f, 10000.0f},
    };
    CShape* shape = shapeAt(Vec2f(100, 60));
    CPlayer bot;
    bot.bot = true;
    for (const Case& c : cases) {
        moving(shape, c.vel, c.oldvel);
        shape->consts.net_threshold_multiplier = c.multiplier;
        shape->staticFlag = c.isStaticShape;
        // This setting is global. The last row has 1.0, so the loop leaves it at 1.0.
        net.sv_deltapos_modifier = c.modifier;
        if (c.player)
            CActor::SetPlayerRef(&shape->blob->controllerPlayer, &bot);
        // No row expects a negative value, so an output that NetThresholds leaves unwritten shows
        // up as a mismatch.
        f32 tv = -1, tp = -1;
        shape->NetThresholds(tv, tp);
        EXPECT_NEAR(tv, c.tv, 1e-5f) << c.what;
        EXPECT_NEAR(tp, c.tp, 1e-5f) << c.what;
        // Without this the rows after "a player's" would still count as controlled by a player,
        // and "doubled modifier" would give 0.225 instead of 0.45.
        CActor::ReleasePlayerRef(&shape->blob->controllerPlayer);
    }
    shape->staticFlag = false;
}

TEST_F(ShapeNetWorld, SmallDriftsAddUpUntilTheyPassThePositionThreshold)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    g_deltaMode = true;
    // At rest the position threshold is 0.1125.
    CBitStream previous;
    std::vector<bool> sent;
    for (int step = 0; step < 5; ++step) {
        shape->vars.pos = Vec2f(100.0f + 0.05f * f32(step), 60.0f);
        CBitStream out, next;
        previous.ResetBitIndex();
        // The first step has no earlier state to compare with, so its position is sent in any
        // case. Later steps compare with what the step before left in next.
        shape->WriteDelta(&out, step == 0 ? nullptr : &previous, &next);
        out.ResetBitIndex();
        for (int flag = 0; flag < 4; ++flag) // active, static, awake, facing
            out.read_bool();
        // The four flags come as bare bits. The bit after them tells whether a new X follows.
        sent.push_back(out.read_bool());
        // The stream holds the X last sent, not the true one. If it held the true X, each step
        // would differ by only 0.05, stay under 0.1125 and never be sent, however far the shape
        // drifted.
        previous = next;
    }
    // 100, then 100.05 and 100.10 kept as 100, 100.15 sent, 100.20 kept as 100.15.
    EXPECT_EQ(sent, (std::vector<bool>{true, false, false, true, false}));
    // The kept state has no changed bits: X follows the four flags directly.
    previous.ResetBitIndex();
    for (int flag = 0; flag < 4; ++flag)
        previous.read_bool();
    EXPECT_FLOAT_EQ(previous.read_f32(), 100.15f);
}

TEST_F(ShapeNetWorld, WithCorrectionsOffTheServerSendsAwakeAndNotStaticAndAClientIgnoresIt)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    shape->consts.net_threshold_multiplier = -1.0f;
    // Set so that the false static bit read below can't simply be the shape's own flag.
    shape->staticFlag = true;
    g_deltaMode = false;
    CBitStream out;
    shape->WriteDelta(&out, nullptr, nullptr);
    out.ResetBitIndex();
    EXPECT_TRUE(out.read_bool());  // active
    EXPECT_FALSE(out.read_bool()); // static
    EXPECT_TRUE(out.read_bool());  // awake
    shape->staticFlag = false;
    becomeClient();
    CBitStream in = serverDelta(Vec2f(10, 10), Vec2f(1, 1), 0, 0);
    // True on entry asks for the state to be forced. Even so the position must stay, while the
    // read itself still succeeds.
    bool accept = true;
    EXPECT_TRUE(shape->ReadDelta(in, nullptr, nullptr, &accept));
    EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
    becomeServer();
}

TEST_F(ShapeNetWorld, TheHistoryScanLooksAtLagPlusSixEntriesAndNeverMoreThanSixty)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    // Every entry is moving down, but the oldest moves right at (100, 50).
    for (ShapeHistoryEntry& e : shape->history)
        e = ShapeHistoryEntry{Vec2f(100, 50), Vec2f(0, 3), 3.0f, 0.0f, 0};
    shape->historyIndex = 7; // the oldest entry is the one written next
    shape->history[7] = ShapeHistoryEntry{Vec2f(100, 50), Vec2f(2, 0), 2.0f, 0.0f, 0};
    shape->vellen = 0.0f;
    struct Case
    {
        s32 lag;
        bool match;
    };
    // Going back from slot 7, the scan passes 6 down to 0, then 59 down to 7, so the wanted entry
    // is the 60th. A lag of 53 gives 59 entries and stops at slot 8, and 54 gives all 60. A
    // billion must stop at 60 too instead of going on round the ring, and a negative lag must find
    // nothing.
    const Case cases[] = {{0, false}, {53, false}, {54, true}, {1000000000, true}, {-20, false}};
    for (const Case& c : cases)
        EXPECT_EQ(shape->HistoryMatches(Vec2f(100, 50), Vec2f(2, 0), 0.0f, c.lag), c.match) << c.lag;
    EXPECT_EQ(shape->historyIndex, 7u);
    // The touching count must agree as well.
    shape->history[7].touchingCount = 1;
    // Position, velocity and lag are those of the row that matched, so the count alone makes the
    // difference.
    EXPECT_FALSE(shape->HistoryMatches(Vec2f(100, 50), Vec2f(2, 0), 0.0f, 54));
}

TEST_F(ShapeNetWorld, AClientKeepsItsOwnStateWhenItsHistoryWentThroughTheReceivedOne)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    becomeClient();
    g_deltaMode = false;
    net.snapshotTickLag = 2;
    for (ShapeHistoryEntry& e : shape->history)
        e = ShapeHistoryEntry{Vec2f(0, 0), Vec2f(0, -3), 3.0f, 0.0f, 0};
    shape->historyIndex = 10;
    // Slot 9 is the newest entry, because slot 10 is written next. It lies at y 58 while the shape
    // is at 60, so a wrongly applied state would show in the position.
    shape->history[9] = ShapeHistoryEntry{Vec2f(100, 58), Vec2f(2, 0), 2.0f, 0.0f, 0};
    shape->SetPosition(Vec2f(100, 60));
    // Half a pixel off the entry in X: the match allows a small distance and need not be exact.
    CBitStream in = serverDelta(Vec2f(100.5f, 58), Vec2f(2, 0), 0, 0);
    // The flag goes both ways: false on entry means the state is not forced, and afterwards it
    // tells whether the state was applied.
    bool accept = false;
    EXPECT_TRUE(shape->ReadDelta(in, nullptr, nullptr, &accept));
    EXPECT_FALSE(accept);
    EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
    EXPECT_EQ(shape->historyIndex, 10u);
    // A state the history never went through is applied.
    CBitStream other = serverDelta(Vec2f(150, 20), Vec2f(-2, 0), 0, 0);
    EXPECT_TRUE(shape->ReadDelta(other, nullptr, nullptr, &accept));
    EXPECT_TRUE(accept);
    EXPECT_EQ(shape->getPosition(), Vec2f(150, 20));
    EXPECT_EQ(shape->vars.vel, Vec2f(-2, 0));
    net.snapshotTickLag = 0;
    becomeServer();
}

TEST_F(ShapeNetWorld, AClientsOwnBlobTakesNoCorrectionUnlessStaticOrAsleep)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    CPlayer me;
    me.local = true;
    CPlayer::localPlayer = &me;
    // The blob counts as the client's own because its controller is the local player.
    CActor::SetPlayerRef(&shape->blob->controllerPlayer, &me);
    becomeClient();
    g_deltaMode = false;
    bool accept = false;
    CBitStream in = serverDelta(Vec2f(150, 20), Vec2f(-2, 0), 0, 0);
    EXPECT_TRUE(shape->ReadDelta(in, nullptr, nullptr, &accept));
    EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
    // Asleep as the server sees it: the state is forced, but not the sleep of one's own blob.
    CBitStream asleep = serverDelta(Vec2f(150, 20), Vec2f(0, 0), 0, 0, false, false);
    EXPECT_TRUE(shape->ReadDelta(asleep, nullptr, nullptr, &accept));
    EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
    // Forced by the caller.
    accept = true;
    CBitStream forced = serverDelta(Vec2f(150, 20), Vec2f(0, 0), 0, 0);
    // The same position was refused twice above, so only the flag set on entry lets it through
    // here.
    EXPECT_TRUE(shape->ReadDelta(forced, nullptr, nullptr, &accept));
    EXPECT_EQ(shape->getPosition(), Vec2f(150, 20));
    becomeServer();
}

TEST_F(ShapeNetWorld, TheServerTakesAShapeStateOnlyFromTheClientControllingTheBlob)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    CBlob* blob = shape->blob;
    CPlayer owner;
    owner.peer = fakePeer(1);
    CPlayer other;
    other.peer = fakePeer(2);
    other.username = "mallory";
    CActor::SetPlayerRef(&blob->controllerPlayer, &owner);
    g_deltaMode = false;
    CBitStream theirs = clientDelta(Vec2f(300, 10), Vec2f(5, 5));
    // This goes through the blob and not the shape, because the blob's read is given the sender's
    // peer to compare with the controller.
    EXPECT_FALSE(blob->ReadDelta(theirs, nullptr, other.peer, false));
    EXPECT_TRUE(console.saw("Object ball is not owned by this player: mallory"));
    EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
    // The refused state does not come back with the next tick either.
    tick();
    // Only X is compared, since the tick lets the ball fall. Had the refused state been kept for
    // later, X would be near 300.
    EXPECT_LT(std::fabs(shape->getPosition().X - 100.0f), 1.0f);
    CBitStream mine = clientDelta(Vec2f(140, 30), Vec2f(1, 0));
    EXPECT_TRUE(blob->ReadDelta(mine, nullptr, owner.peer, false));
    EXPECT_EQ(shape->getPosition(), Vec2f(140, 30));
    EXPECT_EQ(shape->vars.vel, Vec2f(1, 0));
}

TEST_F(ShapeNetWorld, AShapeStateThatIsNotANumberIsDropped)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    CBlob* blob = shape->blob;
    CPlayer owner;
    owner.peer = fakePeer(1);
    CActor::SetPlayerRef(&blob->controllerPlayer, &owner);
    g_deltaMode = false;
    // Taken once before the loop, as none of the 18 deltas may change them.
    const Vec2f velocity = shape->vars.vel;
    const f32 angle = shape->getAngleDegrees();
    // Each of the six values in turn: position, velocity, angle and spin.
    for (size_t field = 0; field < 6; ++field)
        for (f32 bad : {NAN, INFINITY, -INFINITY}) {
            SCOPED_TRACE(::testing::Message() << "value " << field << " " << bad);
            // The good values differ from the shape's own position and velocity. With a bad spin,
            // the last value, five good ones come before it, so a reader that applied values as it
            // went would already have moved the shape to (120, 50). All six have to be checked
            // before the first is used.
            f32 values[6] = {120, 50, 1, 0, 0, 0};
            values[field] = bad;
            CBitStream in;
            in.write_bool(false);
            for (f32 value : values)
                in.write_f32(value);
            in.ResetBitIndex();
            // Otherwise the message of an earlier round would satisfy the check below.
            console.printed.clear();
            EXPECT_FALSE(blob->ReadDelta(in, nullptr, owner.peer, false));
            EXPECT_EQ(shape->getPosition(), Vec2f(100, 60));
            EXPECT_EQ(shape->vars.vel, velocity);
            EXPECT_EQ(shape->getAngleDegrees(), angle);
            EXPECT_TRUE(console.saw("Shape state of ball is not a finite number; delta dropped"));
        }
    // A value that is not a number spreads through the physics step, so one that had slipped in
    // would reach the position within these ticks.
    tick(3);
    EXPECT_TRUE(std::isfinite(shape->getPosition().Y));
}

TEST_F(ShapeNetWorld, CreateDataCarriesTheStaticState)
{
    CShape* shape = shapeAt(Vec2f(100, 60));
    shape->staticFlag = true;
    CBitStream out;
    shape->WriteCreateData(out);
    // The static state is the whole of the create data, one bit.
    EXPECT_EQ(out.getBitsUsed(), 1u);
    shape->staticFlag = false;
    CShape* arriving = shapeAt(Vec2f(200, 60));
    out.ResetBitIndex();
    EXPECT_TRUE(arriving->ReadCreateData(out, true));
    EXPECT_TRUE(arriving->isStatic());
    CBitStream empty;
    // A stream that runs out must fail the read and not pass for "not static".
    EXPECT_FALSE(arriving->ReadCreateData(empty, true));
}

TEST_F(ShapeNetWorld, AShapeStartsWhereItsBlobWasMade)
{
    CBlob* blob = server_CreateBlob(ball, 0, Vec2f(80, 40));
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->shape, nullptr);
    // No tick has run since the blob was made, so the position must be set during creation.
    EXPECT_EQ(blob->shape->getPosition(), Vec2f(80, 40));
}

TEST_F(ShapeNetWorld, WithoutAMovementTheSpritesFacingTravelsInTheDelta)
{
    CBlob* pennant = spawn(orvtest::dataFile("blobs/pennant.cfg"), Vec2f(100, 60));
    ASSERT_NE(pennant->sprite, nullptr);
    // With no movement to carry the facing, it has to travel as the facing bit of the shape's
    // delta.
    ASSERT_EQ(pennant->movement, nullptr);
    g_deltaMode = false;
    // Both sides are tried, since a bit that was always the same would pass for one of them.
    for (bool left : {true, false}) {
        pennant->SetFacingLeft(left);
        EXPECT_EQ(pennant->isFacingLeft(), left);
        CBitStream out;
        pennant->shape->WriteDelta(&out, nullptr, nullptr);
        // The reader takes it back on a client whose copy faces the other way.
        pennant->SetFacingLeft(!left);
        becomeClient();
        out.ResetBitIndex();
        bool accept = true;
        EXPECT_TRUE(pennant->shape->ReadDelta(out, nullptr, nullptr, &accept));
        EXPECT_EQ(pennant->isFacingLeft(), left);
        becomeServer();
    }
}

TEST_F(ShapeNetWorld, AMovingTransportCarriesItsRidersWhenItsStateIsApplied)
{
    CShape* platform = shapeAt(Vec2f(100, 60));
    CShape* rider = shapeAt(Vec2f(100, 40));
    CShape* standing = shapeAt(Vec2f(60, 40));
    g_deltaMode = false;
    CBitStream out;
    platform->SetPosition(Vec2f(130, 60));
    // Written while the platform stands at x 130. It is then put back to 100, so applying the
    // delta moves it by 30.
    platform->WriteDelta(&out, nullptr, nullptr);
    platform->SetPosition(Vec2f(100, 60));
    platform->consts.transports = true;
    // The touch is entered by hand. The offset is the rider's place relative to the platform, so
    // at (130, 60) the rider belongs at (130, 40).
    platform->touchingOffsets() = {{rider->blob, Vec2f(0, -20)}};
    becomeClient();
    // Not moving: the rider stays where it is.
    out.ResetBitIndex();
    bool accept = true;
    ASSERT_TRUE(platform->ReadDelta(out, nullptr, nullptr, &accept));
    EXPECT_EQ(platform->getPosition(), Vec2f(130, 60));
    EXPECT_EQ(rider->getPosition(), Vec2f(100, 40));
    // Moving: carried by its offset, and a blob it does not touch is not.
    platform->SetPosition(Vec2f(100, 60));
    // The stream is the same as in the first read, so it is the velocity the platform has before
    // the read that decides whether riders are carried.
    platform->vars.vel = Vec2f(1, 0);
    out.ResetBitIndex();
    accept = true;
    ASSERT_TRUE(platform->ReadDelta(out, nullptr, nullptr, &accept));
    EXPECT_EQ(rider->getPosition(), Vec2f(130, 40));
    // The blob keeps a position of its own, which has to follow the shape's.
    EXPECT_EQ(rider->blob->position, Vec2f(130, 40));
    EXPECT_EQ(standing->getPosition(), Vec2f(60, 40));
    // The entry was made on the platform's side only, so it is taken out by hand before the blobs
    // go away.
    platform->touchingOffsets().clear();
    becomeServer();
}
