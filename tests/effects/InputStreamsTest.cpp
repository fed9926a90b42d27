// The input recordings: events replayed with their recorded gaps, tick
// headers applied at their own tick, and recordings that are cut off, junk
// or of an unknown event type.
#include <gtest/gtest.h>

#include <vector>

#include "effects/Controls.h"
#include "effects/DeviceEvents.h"
#include "effects/InputStreams.h"
#include "support/CapturingConsole.h"

namespace input_streams_test {

namespace {

// Installs itself as the engine's console for as long as it lives, so what playback prints can be
// read back through texts(). It has to be declared before the read that may print, and leaves no
// console set when it goes.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
};

// A hand-driven wall clock and tick count, and the events handed over.
struct FakeWorld
{
    // The service lambdas capture nothing, so the state they work on must be static. Two of these
    // objects at once would share it.
    static inline u64 clock = 0;
    static inline u64 ticks = 0;
    static inline std::vector<irr::SEvent> delivered;
    static inline std::vector<bool> dispatchingSeen;
    // The stream whose dispatching flag is noted at each delivery; while it is null, false is
    // noted.
    static inline CInputStream* watched = nullptr;

    FakeWorld()
    {
        // Static values outlive a test, so each one starts over here. The clock is unsigned and
        // starts high, which leaves room for a test to turn it back.
        clock = 1'700'000'000'000ull;
        ticks = 0;
        delivered.clear();
        dispatchingSeen.clear();
        InputStreamServices& s = inputStreamServices();
        s.wallClockMs = [] { return clock; };
        s.tickCount = [] { return ticks; };
        s.deliver = [](const irr::SEvent& e) {
            delivered.push_back(e);
            // The flag has to be read from inside the delivery, because it is down again by the
            // time Read returns.
            dispatchingSeen.push_back(watched && watched->dispatching);
        };
    }
    ~FakeWorld()
    {
        inputStreamServices() = InputStreamServices{};
        // The watched stream is a local of the test, so the pointer must not last into the next
        // one.
        watched = nullptr;
    }
};

irr::SEvent keyEvent(irr::EKEY_CODE key, bool down, bool control, bool shift)
{
    irr::SEvent e{};
    e.EventType = irr::EET_KEY_INPUT_EVENT;
    e.KeyInput.Char = L'x';
    e.KeyInput.Key = key;
    e.KeyInput.PressedDown = down;
    e.KeyInput.Control = control;
    e.KeyInput.Shift = shift;
    return e;
}

irr::SEvent mouseEvent(s32 x, s32 y, u32 buttons)
{
    irr::SEvent e{};
    e.EventType = irr::EET_MOUSE_INPUT_EVENT;
    e.MouseInput.X = x;
    e.MouseInput.Y = y;
    // -1.5 has an exact float value, so the replayed wheel can be compared with plain equality.
    e.MouseInput.Wheel = -1.5f;
    e.MouseInput.ButtonStates = buttons;
    e.MouseInput.Event = irr::EMIE_LMOUSE_PRESSED_DOWN;
    e.MouseInput.Shift = true;
    return e;
}

TEST(InputEventStream, EventsPlayWithTheirRecordedGapsLessFourMilliseconds)
{
    FakeWorld world;
    CInputEventStream s;
    FakeWorld::watched = &s;
    s.WriteEvent(keyEvent(irr::KEY_KEY_A, true, false, false));
    FakeWorld::clock += 100;
    s.WriteEvent(mouseEvent(-5, 70000, 1));
    s.stream.ResetBitIndex();

    // The first event is due on the first Read, and later gaps count from that moment, so this
    // long pause does not matter.
    FakeWorld::clock += 5000; // played back later
    EXPECT_TRUE(s.Read());
    ASSERT_EQ(FakeWorld::delivered.size(), 1u);
    EXPECT_TRUE(FakeWorld::dispatchingSeen[0]);
    EXPECT_FALSE(s.dispatching);
    // The recorded gap of 100 ms less 4 makes the second event due at 96. At 95 Read still returns
    // true, meaning there is more to come, but delivers nothing.
    FakeWorld::clock += 95;
    EXPECT_TRUE(s.Read());
    EXPECT_EQ(FakeWorld::delivered.size(), 1u);
    FakeWorld::clock += 1; // 96 ms after the first
    EXPECT_TRUE(s.Read());
    ASSERT_EQ(FakeWorld::delivered.size(), 2u);
    const irr::SEvent& m = FakeWorld::delivered[1];
    EXPECT_EQ(m.EventType, irr::EET_MOUSE_INPUT_EVENT);
    EXPECT_EQ(m.MouseInput.X, -5);
    EXPECT_EQ(m.MouseInput.Y, 70000);
    EXPECT_EQ(m.MouseInput.Wheel, -1.5f);
    EXPECT_EQ(m.MouseInput.ButtonStates, 1u);
    EXPECT_EQ(m.MouseInput.Event, irr::EMIE_LMOUSE_PRESSED_DOWN);
    EXPECT_TRUE(m.MouseInput.Shift);
    EXPECT_FALSE(m.MouseInput.Control);
    // Used up.
    EXPECT_FALSE(s.Read());
}

TEST(InputEventStream, AReplayedKeyEventKeepsItsFlags)
{
    FakeWorld world;
    CInputEventStream s;
    s.WriteEvent(keyEvent(irr::KEY_KEY_Z, true, true, false));
    s.WriteEvent(keyEvent(irr::KEY_KEY_Z, false, false, true));
    s.stream.ResetBitIndex();
    // Both events were written at the same clock value. A gap of 0 is already due, so a single
    // Read hands over the two of them in order.
    EXPECT_TRUE(s.Read());
    ASSERT_EQ(FakeWorld::delivered.size(), 2u);
    EXPECT_EQ(FakeWorld::delivered[0].KeyInput.Key, irr::KEY_KEY_Z);
    EXPECT_EQ(FakeWorld::delivered[0].KeyInput.Char, L'x');
    EXPECT_TRUE(FakeWorld::delivered[0].KeyInput.PressedDown);
    EXPECT_TRUE(FakeWorld::delivered[0].KeyInput.Control);
    EXPECT_FALSE(FakeWorld::delivered[0].KeyInput.Shift);
    EXPECT_FALSE(FakeWorld::delivered[1].KeyInput.PressedDown);
    EXPECT_FALSE(FakeWorld::delivered[1].KeyInput.Control);
    EXPECT_TRUE(FakeWorld::delivered[1].KeyInput.Shift);
}

TEST(InputEventStream, AnUnknownTypeEndsThePlaybackWithALine)
{
    FakeWorld world;
    Console console;
    CInputEventStream s;
    // A recording built by hand: the time stamp takes two 32-bit words and the event type one byte
    // after them.
    s.stream.write_u32(0);
    s.stream.write_u32(1000);
    s.stream.write_u8(4);
    s.stream.write_u32(0); // bytes enough after the time stamp
    s.stream.write_u32(0);
    s.stream.ResetBitIndex();
    EXPECT_FALSE(s.Read());
    EXPECT_TRUE(FakeWorld::delivered.empty());
    ASSERT_EQ(console.texts().size(), 1u);
    EXPECT_EQ(console.texts()[0], "Unknown event type in reading controls 4");
}

TEST(InputEventStream, CutOffAndJunkRecordingsEndQuietly)
{
    FakeWorld world;
    Console console;
    CInputEventStream full;
    full.WriteEvent(mouseEvent(1, 2, 3));
    // The cuts leave an empty recording (0), one that ends inside the time stamp (8, 40), right
    // after it (64), after the type byte (72), and inside the mouse fields (100, 150). A cut-off
    // recording ends without a console line, unlike an unknown type.
    for (u32 bits : {0u, 8u, 40u, 64u, 72u, 100u, 150u}) {
        CInputEventStream cut;
        cut.stream.writeBitStream(&full.stream, 0, s32(bits));
        cut.stream.ResetBitIndex();
        EXPECT_FALSE(cut.Read()) << bits;
    }
    EXPECT_TRUE(FakeWorld::delivered.empty());
    EXPECT_TRUE(console.texts().empty());
    // A mouse event of a kind the mouse has not.
    CInputEventStream bad;
    // Two whole records, so playback ends because of the bad kind, 200, and not because the bits
    // run out.
    for (int i = 0; i < 2; ++i) {
        bad.stream.write_u32(0);
        bad.stream.write_u32(5000);
        bad.stream.write_u8(1);
        for (int field = 0; field < 4; ++field)
            bad.stream.write_u32(7);
        bad.stream.write_u8(200);
        bad.stream.write_bool(false);
        bad.stream.write_bool(false);
    }
    bad.stream.ResetBitIndex();
    EXPECT_FALSE(bad.Read());
    EXPECT_TRUE(FakeWorld::delivered.empty());
}

TEST(InputEventStream, AnEarlierTimeStampIsDueAtOnce)
{
    FakeWorld world;
    CInputEventStream s;
    s.WriteEvent(keyEvent(irr::KEY_KEY_A, true, false, false));
    // The second stamp lies 1,000,000 ms before the first. Taken as an unsigned difference that
    // gap would be enormous and the event would never come due.
    FakeWorld::clock -= 1'000'000; // the clock went back while recording
    s.WriteEvent(keyEvent(irr::KEY_KEY_A, false, false, false));
    FakeWorld::clock += 1'000'000;
    s.stream.ResetBitIndex();
    EXPECT_TRUE(s.Read());
    EXPECT_EQ(FakeWorld::delivered.size(), 2u);
}

TEST(InputStateStream, HeadersPlayAtTheirOwnTickFromTheFirstOne)
{
    FakeWorld world;
    // These are the shared first controls, so the mouse positions are kept and put back at the end
    // of the test.
    CControls& first = *CControls::localControls(0);
    const core::vector2di oldScreen = first.mouseScreenPos;
    const Vec2f oldWorld = first.mouseWorldPos;
    CInputStateStream s;
    for (u32 k = 0; k < 3; ++k) {
        FakeWorld::ticks = 500 + k;
        first.mouseScreenPos = core::vector2di(s32(k) * 10, -s32(k));
        first.mouseWorldPos = Vec2f(f32(k) + 0.5f, 2.0f);
        s.Write();
    }
    s.stream.ResetBitIndex();
    first.mouseScreenPos = core::vector2di(0, 0);
    FakeWorld::ticks = 20;
    EXPECT_TRUE(s.Read());
    // The first header was recorded at tick 500 and is played at 20, which fixes the offset at
    // 480. The next one, from tick 501, is therefore due at 21.
    EXPECT_EQ(s.tickOffset, 480);
    EXPECT_EQ(first.mouseScreenPos, core::vector2di(0, 0));
    // Not yet the next header's tick: nothing changes, nothing is consumed.
    EXPECT_TRUE(s.Read());
    FakeWorld::ticks = 21;
    EXPECT_TRUE(s.Read());
    EXPECT_EQ(first.mouseScreenPos, core::vector2di(10, -1));
    EXPECT_EQ(first.mouseWorldPos, Vec2f(1.5f, 2.0f));
    FakeWorld::ticks = 22;
    EXPECT_TRUE(s.Read());
    EXPECT_EQ(first.mouseScreenPos, core::vector2di(20, -2));
    FakeWorld::ticks = 23;
    // The last header still made Read return true at tick 22. Only the next call finds nothing
    // left.
    EXPECT_FALSE(s.Read());
    first.mouseScreenPos = oldScreen;
    first.mouseWorldPos = oldWorld;
}

TEST(InputStateStream, ACutOffHeaderEndsThePlayback)
{
    FakeWorld world;
    CInputStateStream full;
    FakeWorld::ticks = 7;
    full.Write();
    // The cuts fall before, inside and right after the first 32-bit word and further on. In each
    // case the first Read already reports the end.
    for (u32 bits : {0u, 8u, 31u, 32u, 100u, 159u}) {
        CInputStateStream cut;
        cut.stream.writeBitStream(&full.stream, 0, s32(bits));
        cut.stream.ResetBitIndex();
        EXPECT_FALSE(cut.Read()) << bits;
    }
}

} // namespace

namespace {

TEST(DeviceEvents, MouseButtonsPressTheirCodesAndKeysDoNot)
{
    // Separate controls, so nothing here touches the shared first ones.
    CControls c;
    c.SetDefaultBindings();
    irr::SEvent e = mouseEvent(30, 40, 1);
    ApplyDeviceEventToControls(e, c);
    EXPECT_TRUE(c.isKeyPressed(1));
    EXPECT_TRUE(c.mousePressed1);
    EXPECT_TRUE(c.ActionKeyPressed(AK_ACTION1));
    EXPECT_EQ(c.mouseScreenPos, core::vector2di(30, 40));
    // ButtonStates still says 1 from the press, so the release has to be taken from the kind of
    // event.
    e.MouseInput.Event = irr::EMIE_LMOUSE_LEFT_UP;
    ApplyDeviceEventToControls(e, c);
    EXPECT_FALSE(c.isKeyPressed(1));
    EXPECT_TRUE(c.isKeyJustReleased(1));
    EXPECT_FALSE(c.mousePressed1);
    e.MouseInput.Event = irr::EMIE_RMOUSE_PRESSED_DOWN;
    // Suppression holds back only the mousePressed2 flag; the button's key code, 2, still goes
    // down.
    c.suppressMouseButtons = 1;
    ApplyDeviceEventToControls(e, c);
    EXPECT_TRUE(c.isKeyPressed(2));
    EXPECT_FALSE(c.mousePressed2);
    // A key event leaves the controls alone.
    ApplyDeviceEventToControls(keyEvent(irr::KEY_KEY_D, true, false, false), c);
    // 68 is the code of the D key and the default of AK_MOVE_RIGHT, so either check would show the
    // key event getting through.
    EXPECT_FALSE(c.isKeyPressed(68));
    EXPECT_FALSE(c.ActionKeyPressed(AK_MOVE_RIGHT));
}

} // namespace

} // namespace input_streams_test
