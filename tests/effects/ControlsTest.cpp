// A player's controls: key states and their lock rules, action keys, key
// names, and codes that name no key (above 596, negative) everywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "data/BitStream.h"
#include "effects/Controls.h"

namespace {

// Follows key 65 through press, repeated press and release. The two "just" queries depend on the
// previous state kept beside the current one, so the order of the calls matters here.
TEST(Controls, APressAndAReleaseMoveTheStateAndThePreviousState)
{
    CControls c;
    EXPECT_TRUE(c.NoKeysPressed());
    c.SetKeyState(65, true);
    EXPECT_TRUE(c.isKeyPressed(65));
    EXPECT_TRUE(c.isKeyJustPressed(65));
    EXPECT_FALSE(c.isKeyJustReleased(65));
    EXPECT_EQ(c.lastKeyPressed, 65);
    EXPECT_FALSE(c.NoKeysPressed());
    // Pressing it again changes nothing but the last key pressed.
    c.lastKeyPressed = 3;
    c.SetKeyState(65, true);
    EXPECT_EQ(c.lastKeyPressed, 65);
    // A repeated press must not copy the down state into the previous state, or the key would stop
    // reading as just pressed.
    EXPECT_TRUE(c.isKeyJustPressed(65));
    c.SetKeyState(65, false);
    EXPECT_FALSE(c.isKeyPressed(65));
    EXPECT_TRUE(c.isKeyJustReleased(65));
    // A release puts the last key back to 0, which is also its value in new controls.
    EXPECT_EQ(c.lastKeyPressed, 0);
}

TEST(Controls, ClearKeysLeavesNoKeyPressedNorJustReleased)
{
    CControls c;
    c.SetKeyState(32, true);
    // Key 32 was down, but clearing is not a release: both "just released" and "pressed" have to
    // read false afterwards.
    c.ClearKeys();
    EXPECT_FALSE(c.isKeyPressed(32));
    EXPECT_FALSE(c.isKeyJustReleased(32));
    EXPECT_TRUE(c.NoKeysPressed());
}

TEST(Controls, CodesThatNameNoKeyAreNeverPressedAndChangeNothing)
{
    CControls c;
    // 597 and -1 are the neighbours of the valid range 0 to 596. The two int limits catch
    // arithmetic that would overflow or bring a code back into the range.
    const s32 outside[] = {597, 598, 1000, -1, -597, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()};
    for (s32 key : outside) {
        c.SetKeyState(key, true);
        EXPECT_FALSE(c.isKeyPressed(key)) << key;
        EXPECT_FALSE(c.isKeyJustPressed(key)) << key;
        EXPECT_FALSE(c.isKeyJustReleased(key)) << key;
        // A refused code has to be turned away before lastKeyPressed is stored, not only before
        // the array is written.
        EXPECT_EQ(c.lastKeyPressed, 0) << key;
    }
    EXPECT_TRUE(c.NoKeysPressed());
    // The highest code is a key.
    c.SetKeyState(596, true);
    EXPECT_TRUE(c.isKeyPressed(596));
}

TEST(Controls, ButtonsLockedReleasesEveryKeyOnAnyChange)
{
    CControls c;
    c.SetKeyState(65, true);
    c.setButtonsLock(true);
    // The press of 66 is not taken, and it also lets go of 65, which was down before the lock.
    c.SetKeyState(66, true);
    EXPECT_FALSE(c.isKeyPressed(65));
    EXPECT_FALSE(c.isKeyPressed(66));
    c.unlockCameraAndButtons();
    EXPECT_FALSE(c.isButtonsLocked());
    // The press made under the lock was dropped, not held back, so 66 needs a new one after
    // unlocking.
    c.SetKeyState(66, true);
    EXPECT_TRUE(c.isKeyPressed(66));
}

TEST(Controls, TheLockedKeyChangesItsStateOnlyWhileTheCameraIsLocked)
{
    CControls c;
    c.mouseScreenPos = core::vector2di(12, 34);
    c.LockToKey(27);
    EXPECT_TRUE(c.isCameraLocked());
    EXPECT_TRUE(c.isButtonsLocked());
    EXPECT_EQ(c.lockMousePos, core::vector2di(12, 34));
    // A marker value: neither the press nor the release of the locked key may touch the press
    // time, so it must still be 77 at the end.
    c.lastKeyPressTime = 77;
    c.SetKeyState(27, true);
    EXPECT_TRUE(c.isKeyPressed(27));
    EXPECT_FALSE(c.prevKeyState[27]);
    EXPECT_EQ(c.lastKeyPressed, 27);
    c.SetKeyState(27, false);
    EXPECT_FALSE(c.isKeyPressed(27));
    // An ordinary release leaves the previous state down, which is what makes a key read as just
    // released. The locked key keeps its previous state up, so it gives no such edge.
    EXPECT_FALSE(c.prevKeyState[27]);
    EXPECT_EQ(c.lastKeyPressTime, 77u);
}

TEST(Controls, ActionKeysReadTheirBoundCodes)
{
    CControls c;
    // Unbound: no action key reads pressed, every one reads released.
    EXPECT_FALSE(c.ActionKeyPressed(AK_MOVE_LEFT));
    // Bindings are not set by the constructor; before this call the action keys have no key to
    // read.
    c.SetDefaultBindings();
    EXPECT_EQ(c.getActionKeyKey(AK_USE), 69);
    EXPECT_EQ(c.getActionKeyKey(AK_TAUNTS), 66);
    EXPECT_EQ(c.getActionKeyKey(AK_EAT), 86);
    // Two action keys may share one code. 160 is the left shift, and pressing it counts for both
    // modifiers.
    EXPECT_EQ(c.getActionKeyKey(AK_BUILD_MODIFIER), 160);
    EXPECT_EQ(c.getActionKeyKey(AK_PICKUP_MODIFIER), 160);
    c.SetKeyState(68, true);
    EXPECT_TRUE(c.ActionKeyPressed(AK_MOVE_RIGHT));
    EXPECT_FALSE(c.ActionKeyReleased(AK_MOVE_RIGHT));
    EXPECT_TRUE(c.ActionKeyReleased(AK_MOVE_LEFT));
    EXPECT_EQ(c.getActionKeyKeyName(AK_MOVE_RIGHT), "D");
}

TEST(Controls, ActionKeysOutsideTheTableOrBoundToNoKeyReadNothing)
{
    CControls c;
    c.SetDefaultBindings();
    // All keys are down, so an index that strayed into valid memory or a binding that was clamped
    // would show up as pressed.
    for (s32 key = 0; key < kKeyCodeCount; ++key)
        c.keyState[size_t(key)] = true;
    for (s32 ak : {s32(AK_NUM), -1, 1000, std::numeric_limits<s32>::min()}) {
        EXPECT_FALSE(c.ActionKeyPressed(ak)) << ak;
        // Released is the opposite of pressed even where there is no key, so a caller waiting for
        // a release is not held up by an unbound action key.
        EXPECT_TRUE(c.ActionKeyReleased(ak)) << ak;
        EXPECT_EQ(c.getActionKeyKey(ak), 0) << ak;
        EXPECT_EQ(c.getActionKeyKeyName(ak), "UNKNOWN") << ak;
    }
    // A binding above 596 (a bindings file may hold up to 1000) or negative
    // reads as no key.
    for (s32 bound : {597, 1000, -1}) {
        // Written straight into the table, because MapActionKey would store 0 for these codes and
        // the reading side would not be tested.
        c.actionKeys[AK_USE] = bound;
        EXPECT_FALSE(c.ActionKeyPressed(AK_USE)) << bound;
        EXPECT_TRUE(c.ActionKeyReleased(AK_USE)) << bound;
        EXPECT_EQ(c.getActionKeyKey(AK_USE), 0) << bound;
    }
    c.actionKeys[AK_USE] = -1;
    // The name does not come from the 0 that getActionKeyKey gives for such a binding: code 0 is
    // named "-", not "UNKNOWN".
    EXPECT_EQ(c.getActionKeyKeyName(AK_USE), "UNKNOWN");
}

// The last action key works through every entry point; the first number past
// the table touches nothing of the controls, in the table or after it.
TEST(Controls, TheLastActionKeyIsInTheTableAndTheNextIsNot)
{
    const s32 last = AK_NUM - 1;
    // Stops the test if an action key is added behind AK_PICKUP_MODIFIER, since the default of 160
    // checked next belongs to that one.
    ASSERT_EQ(last, s32(AK_PICKUP_MODIFIER));
    EXPECT_EQ(defaultActionKey(last), 160);
    EXPECT_EQ(defaultActionKey(AK_NUM), 0);

    CControls c;
    // MapActionKey writes the bindings file, so the test points it at a folder of its own under
    // the temp directory.
    c.bindingsFile = (std::filesystem::path(::testing::TempDir()) / "controls-last" / "p.dat").string();
    c.SetDefaultBindings();
    c.MapActionKey(last, 70);
    EXPECT_EQ(c.actionKeys[size_t(last)], 70);
    EXPECT_EQ(c.getActionKeyKey(last), 70);
    EXPECT_EQ(c.getActionKeyKeyName(last), "F");
    EXPECT_TRUE(c.ActionKeyReleased(last));
    c.SetKeyState(70, true);
    EXPECT_TRUE(c.ActionKeyPressed(last));
    EXPECT_FALSE(c.ActionKeyReleased(last));
    // Saved and loaded with the rest.
    CBitStream saved;
    c.SaveBindings(saved);
    CControls loaded;
    // Saving leaves the bit position at the end of the stream; it must go back to the start before
    // anything can be read.
    saved.ResetBitIndex();
    ASSERT_TRUE(loaded.LoadBindings(saved));
    EXPECT_EQ(loaded.getActionKeyKey(last), 70);

    // One past the end: nothing changes, the fields after the table neither.
    c.SetKeyState(10, true);
    const auto keys = c.actionKeys;
    c.MapActionKey(AK_NUM, 10);
    EXPECT_EQ(c.actionKeys, keys);
    EXPECT_FALSE(c.cameraLocked);
    EXPECT_FALSE(c.buttonsLocked);
    EXPECT_TRUE(c.bindingFlag1 && c.bindingFlag2 && c.bindingFlag3);
    EXPECT_EQ(c.lockedKey, 0);
    EXPECT_EQ(c.suppressMouseButtons, 0);
    EXPECT_FALSE(c.ActionKeyPressed(AK_NUM));
    EXPECT_TRUE(c.ActionKeyReleased(AK_NUM));
    EXPECT_EQ(c.getActionKeyKey(AK_NUM), 0);
    EXPECT_EQ(c.getActionKeyKeyName(AK_NUM), "UNKNOWN");
}

TEST(Controls, KeyNames)
{
    // The cases sit at the ends of each block of codes. A joystick takes 21 codes (257 to 277), so
    // four of them end at 340. MIDI keys start at 341 with twelve to an octave: 468 is 127 further
    // on, ten octaves and seven keys, hence G10. Unused codes inside the range read "-", those
    // outside it "UNKNOWN".
    const std::pair<s32, const char*> cases[] = {
        {0, "-"}, {7, "-"}, {1, "MOUSE LEFT"}, {27, "ESCAPE"}, {48, "0"}, {57, "9"}, {65, "A"}, {90, "Z"},
        {96, "NUMPAD 0"}, {105, "NUMPAD 9"}, {108, "NUMPAD /"}, {111, "NUMPAD /"}, {112, "F1"}, {135, "F24"},
        {160, "LEFT SHIFT"}, {254, "-"}, {255, "MOUSE SCROLL UP"}, {256, "MOUSE SCROLL DOWN"},
        {257, "JOYSTICK 1 LEFT"}, {277, "JOYSTICK 1 BUTTON 16"}, {278, "JOYSTICK 2 LEFT"},
        {340, "JOYSTICK 4 BUTTON 16"}, {341, "MIDI KEY C0"}, {353, "MIDI KEY C1"}, {468, "MIDI KEY G10"},
        {469, "MOUSE EXTRA 1"}, {596, "MOUSE EXTRA 128"}, {597, "UNKNOWN"}, {600, "UNKNOWN"}, {-1, "UNKNOWN"},
        {std::numeric_limits<s32>::min(), "UNKNOWN"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(getKeyName(code), name) << code;
}

TEST(Controls, MapActionKeyBindsAndRefusesWhatIsNoActionKeyOrNoKey)
{
    CControls c;
    c.bindingsFile = (std::filesystem::path(::testing::TempDir()) / "controls-map" / "p.dat").string();
    c.SetDefaultBindings();
    c.MapActionKey(AK_USE, 70);
    EXPECT_EQ(c.getActionKeyKey(AK_USE), 70);
    EXPECT_TRUE(std::filesystem::exists(c.bindingsFile));
    // Compared as a whole table, so a refused call that wrote to some other action key would be
    // noticed too.
    const auto before = c.actionKeys;
    c.MapActionKey(AK_NUM, 10);
    c.MapActionKey(-1, 10);
    EXPECT_EQ(c.actionKeys, before);
    // A code that names no key leaves the action key unbound.
    for (s32 key : {597, -5}) {
        c.MapActionKey(AK_USE, key);
        // Looks at the table itself, because getActionKeyKey gives 0 for an out-of-range binding
        // as well and would hide one that had been stored. AK_USE held 70 before the loop, so 0
        // also shows that the old key is not kept.
        EXPECT_EQ(c.actionKeys[AK_USE], 0) << key;
        EXPECT_FALSE(c.ActionKeyPressed(AK_USE));
    }
}

TEST(Controls, OnlySlotZeroHasLocalControls)
{
    EXPECT_NE(CControls::localControls(0), nullptr);
    // Repeated calls give the same object, so state set through one pointer is seen through the
    // next.
    EXPECT_EQ(CControls::localControls(0), CControls::localControls(0));
    EXPECT_EQ(CControls::localControls(1), nullptr);
    EXPECT_EQ(CControls::localControls(-1), nullptr);
}

} // namespace
