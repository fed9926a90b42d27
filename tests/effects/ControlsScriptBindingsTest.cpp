// The controls as scripts see them: getControls, the key and action-key
// methods, the fields, and codes from scripts that name no key.
#include <angelscript.h>
#include <gtest/gtest.h>

#include "app/InstanceReport.h"
#include "effects/Controls.h"
#include "rules/Player.h"
#include "script/ScriptTestHost.h"

using scripttest::recorded;

namespace {

// Tests here set up the shared first controls in C++, run a script that reports through record(),
// and compare the recorded list by position with the expected one. The first controls come from
// localControls(0) and outlive the fixture, so TearDown puts them back before the script host goes
// down.
class ControlsScript : public scripttest::ScriptHostTest
{
protected:
    void TearDown() override
    {
        resetFirst();
        scripttest::ScriptHostTest::TearDown();
    }
    static CControls& first() { return *CControls::localControls(0); }
    // The key arrays are filled directly because SetKeyState would also move lastKeyPressed and
    // obey the button lock. A test that changes another field of the first controls has to restore
    // it here, or the value carries over into later tests.
    static void resetFirst()
    {
        CControls& c = first();
        c.keyState.fill(false);
        c.prevKeyState.fill(false);
        c.SetDefaultBindings();
        c.lastKeyPressed = 0;
        c.externalControl = false;
        c.unlockCameraAndButtons();
        c.mousePressed1 = false;
        c.hat2intensity = 1.0f;
    }

    // Runs main at once, so the C++ side of a test must be set up before this call. The record is
    // cleared after loading, which leaves out what the script may have recorded while it was being
    // built.
    std::vector<long long> runMain(const std::string& code)
    {
        write("Scripts/controls.as", code);
        start();
        CScriptFile* file = manager().FindOrCreateScript("controls");
        EXPECT_FALSE(file->broken) << console->joined();
        recorded().clear();
        file->CallByDecl("void main()");
        return recorded();
    }
};

TEST_F(ControlsScript, KeysPressedOnTheFirstControlsReadThroughGetControls)
{
    // TearDown covers only this fixture. Other tests also write to the first controls, so the test
    // starts from a known state of its own.
    resetFirst();
    // 68 is the default key of AK_MOVE_RIGHT, so this one press feeds the key, action-key and
    // lastKeyPressed lines of the script.
    first().SetKeyState(68, true);
    const auto values = runMain(R"(
void main()
{
    CControls@ c = getControls();
    record(c is null ? 0 : 1);
    record(c is getControls(0) ? 1 : 0);
    record(getControls(1) is null ? 1 : 0);
    record(getControls(uint(-1)) is null ? 1 : 0);
    record(c.isKeyPressed(68) ? 1 : 0);
    record(c.isKeyJustPressed(68) ? 1 : 0);
    record(c.ActionKeyPressed(AK_MOVE_RIGHT) ? 1 : 0);
    record(c.ActionKeyReleased(AK_MOVE_LEFT) ? 1 : 0);
    record(c.getActionKeyKey(AK_USE));
    record(c.NoKeysPressed() ? 1 : 0);
    record(c.lastKeyPressed);
    record(c.getIndex());
    record(AK_TAUNTS);
    record(AK_EAT);
    record(AK_NUM);
    c.ClearKeys();
    record(c.isKeyPressed(68) ? 1 : 0);
}
)");
    // The eight leading ones are four handle checks and four key checks. Then come the key of
    // AK_USE (69), 0 because a key is down, the last key (68), the index (0), the values of
    // AK_TAUNTS, AK_EAT and AK_NUM (14, 13, 20), and 0 for key 68 after ClearKeys.
    const std::vector<long long> expected = {1, 1, 1, 1, 1, 1, 1, 1, 69, 0, 68, 0, 14, 13, 20, 0};
    EXPECT_EQ(values, expected) << console->joined();
}

TEST_F(ControlsScript, CodesAndActionKeysThatNameNothingReadAsNoKey)
{
    resetFirst();
    // With every real key down, a code that was wrapped or clamped into the array instead of
    // refused would read as pressed.
    for (s32 key = 0; key < kKeyCodeCount; ++key)
        first().keyState[size_t(key)] = true;
    const auto values = runMain(R"(
void main()
{
    CControls@ c = getControls();
    array<int> codes = {597, -1, 1000, -2147483648, 2147483647};
    for (uint i = 0; i < codes.length(); i++) {
        record(c.isKeyPressed(codes[i]) ? 1 : 0);
        record(c.isKeyJustPressed(codes[i]) ? 1 : 0);
        record(c.isKeyJustReleased(codes[i]) ? 1 : 0);
    }
    record(c.ActionKeyPressed(AK_NUM) ? 1 : 0);
    record(c.ActionKeyPressed(E_ACTIONKEYS(-1)) ? 1 : 0);
    record(c.ActionKeyReleased(AK_NUM) ? 1 : 0);
    record(c.getActionKeyKey(AK_NUM));
    record(c.getActionKeyKeyName(AK_NUM) == "UNKNOWN" ? 1 : 0);
    record(c.getKeyName(600) == "UNKNOWN" ? 1 : 0);
    record(c.getKeyName(-1) == "UNKNOWN" ? 1 : 0);
    record(c.getKeyName(257) == "JOYSTICK 1 LEFT" ? 1 : 0);
    // Binding to a code that names no key leaves the action key unbound.
    c.MapActionKey(AK_USE, -7);
    record(c.getActionKeyKey(AK_USE));
    record(c.ActionKeyPressed(AK_USE) ? 1 : 0);
    c.MapActionKey(AK_USE, 70);
    record(c.getActionKeyKey(AK_USE));
    record(c.MapActionKey(E_ACTIONKEYS(25), 70) ? 1 : 0);
}
)");
    // Fifteen zeros are five codes times three queries. The rest follows the script: two action
    // keys not pressed, AK_NUM released, its key 0, four matching names, AK_USE unbound (0, 0),
    // then bound to 70, and a refused MapActionKey.
    std::vector<long long> expected(15, 0);
    for (long long v : {0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 70, 0})
        expected.push_back(v);
    EXPECT_EQ(values, expected) << console->joined();
    // The bindings file went where the controls name it, below the data folder.
    EXPECT_TRUE(std::filesystem::exists(root / first().bindingsFile));
}

TEST_F(ControlsScript, FieldsWrittenByAScriptAreWhatTheEngineReads)
{
    resetFirst();
    const auto values = runMain(R"(
void main()
{
    CControls@ c = getControls();
    c.externalControl = true;
    c.mousePressed1 = true;
    c.hat2intensity = 0.25f;
    c.lastKeyPressed = 42;
    c.setButtonsLock(true);
    record(c.isButtonsLocked() ? 1 : 0);
    c.unlockCameraAndButtons();
    record(c.isButtonsLocked() ? 1 : 0);
    record(c.isMenuOpened() ? 1 : 0);
}
)");
    EXPECT_EQ(values, (std::vector<long long>{1, 0, 0})) << console->joined();
    EXPECT_TRUE(first().externalControl);
    EXPECT_TRUE(first().mousePressed1);
    // 0.25 has an exact float value, so plain equality holds, and it differs from the 1.0 that
    // resetFirst stores.
    EXPECT_EQ(first().hat2intensity, 0.25f);
    // The next key change of the controls overwrites the script's value.
    EXPECT_EQ(first().lastKeyPressed, 42);
    first().SetKeyState(65, true);
    EXPECT_EQ(first().lastKeyPressed, 65);
}

TEST_F(ControlsScript, APlayersOwnControlsAreItsUntilItBecomesLocal)
{
    CPlayer player(nullptr);
    ASSERT_NE(player.controls, nullptr);
    EXPECT_NE(player.controls, &first());
    // Both counters are read after the player has made its own controls and after first() has been
    // called, so they measure MakeLocalPlayer alone: nothing created, one object deleted.
    const s32 created = instanceCounter(CountedClass::CControls).created;
    const s32 deleted = instanceCounter(CountedClass::CControls).deleted;
    ASSERT_TRUE(player.MakeLocalPlayer(0, 0));
    EXPECT_EQ(player.controls, &first());
    EXPECT_EQ(first().index, 0);
    // The player's own controls were freed; the first controls are never.
    EXPECT_EQ(instanceCounter(CountedClass::CControls).created, created);
    EXPECT_EQ(instanceCounter(CountedClass::CControls).deleted, deleted + 1);
    // The player lives on this test's stack, so the static pointers are cleared before it goes out
    // of scope and leaves them dangling.
    CPlayer::localPlayers[0] = nullptr;
    CPlayer::localPlayer = nullptr;
}

} // namespace
