// The bindings record and its file: the round trip, refused formats, bad,
// huge and negative codes, overlaps, cut-off and junk files.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/BitStream.h"
#include "effects/Controls.h"
#include "support/CapturingConsole.h"

namespace {

// Checks how CControls stores its key bindings, both through real files and through bit streams
// built by hand. The stream builder writes the record field by field, independently of the saving
// code, so a layout change made in saving and loading alike still shows up. A console that
// registers itself while it is in scope collects the warnings, and tests count exact message lines
// to tell a silent default from a reported bad key. It has to be created before the load whose
// messages it should catch.
struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& line : texts())
            n += line == text;
        return n;
    }
};

// Empties the folder first, so files left by an earlier run cannot change the result. Each caller
// passes its own name, which keeps the tests apart.
std::filesystem::path scratch(const std::string& name)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("bindings-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A record as a file holds it, written field by field here, with the given
// action-key codes.
CBitStream record(const std::vector<u32>& codes, u8 format = 6)
{
    // The fields add up to 8 + 14 * 32 + 3 + 45 * 32 = 1899 bits, which round up to 238 bytes, the
    // record size that the defaults test expects in a file.
    CBitStream s;
    s.write_u8(format);
    s.write_u32(0);
    for (int i = 0; i < 12; ++i)
        s.write_u32(std::bit_cast<u32>(1.5f));
    s.write_u32(8);
    s.write_bool(false);
    s.write_bool(true);
    s.write_bool(false);
    // Codes that are not given are written as 0, which loads as unbound and takes the default.
    // Codes past the twentieth are ignored.
    for (size_t i = 0; i < 20; ++i)
        s.write_u32(i < codes.size() ? codes[i] : 0);
    for (int i = 0; i < 25; ++i)
        s.write_u32(0);
    // Writing leaves the position at the end, so it is moved back for the loader to read from the
    // first bit.
    s.ResetBitIndex();
    return s;
}

TEST(ControlBindings, TheDefaultsFileIsFourPlus238BytesAndLoadsBackTheSame)
{
    const auto dir = scratch("defaults");
    // The Cache folder does not exist yet, since scratch makes only its parent, so saving has to
    // create it.
    const std::string path = (dir / "Cache" / "player1.dat").string();
    CControls saved;
    saved.SetDefaultBindings();
    saved.suppressMouseButtons = 1;
    saved.joystickSettings[3] = 0.75f;
    saved.bindingFlag2 = false;
    ASSERT_TRUE(saved.SaveBindingsToFile(path));
    // Four bytes stand in front of the 238-byte record; the junk files below treat them as its
    // length.
    EXPECT_EQ(std::filesystem::file_size(path), 4u + 238u);

    CControls loaded;
    Console console;
    ASSERT_TRUE(loaded.LoadBindingsFromFile(path));
    EXPECT_EQ(loaded.actionKeys, saved.actionKeys);
    EXPECT_EQ(loaded.suppressMouseButtons, 1);
    EXPECT_EQ(loaded.joystickSettings, saved.joystickSettings);
    EXPECT_FALSE(loaded.bindingFlag2);
    EXPECT_TRUE(loaded.bindingFlag1);
    EXPECT_EQ(loaded.reservedKey, 8u);
    // Saved defaults load as bindings, and both modifiers share one key.
    EXPECT_EQ(console.count("Warning: control keys overlap!"), 1u);
}

TEST(ControlBindings, AnotherFormatIsRefusedWithNoBindings)
{
    CControls c;
    c.SetDefaultBindings();
    // Changed beforehand so that the last check shows the refused load putting this flag back to
    // true, not merely leaving it alone. The keys likewise go from their defaults to 0.
    c.bindingFlag1 = false;
    CBitStream s = record({65}, 5);
    EXPECT_FALSE(c.LoadBindings(s));
    for (s32 key : c.actionKeys)
        EXPECT_EQ(key, 0);
    EXPECT_TRUE(c.bindingFlag1);
}

TEST(ControlBindings, CodesAbove1000AndNegativeOnesAreBadKeysThatTakeTheirDefault)
{
    struct Case
    {
        u32 code;
        s32 expected;
        bool bad;
    };
    // Both ends of the accepted range are tried on AK_USE, whose default is 69. Codes are stored
    // unsigned but judged as s32, so 0xFFFFFFFF counts as -1. A 0 also ends up as 69, but without
    // the bad-key message.
    const Case cases[] = {
        {1001, 69, true},
        {0xFFFFFFFFu, 69, true},        // -1
        {0x80000000u, 69, true},        // the lowest s32
        {0x7FFFFFFFu, 69, true},        // the highest s32
        {1000, 1000, false},            // kept, but never pressed
        {597, 597, false},
        {596, 596, false},
        {0, 69, false},                 // unbound: the default
        {70, 70, false},
    };
    for (const Case& k : cases) {
        Console console;
        CControls c;
        std::vector<u32> codes(20, 0);
        codes[AK_USE] = k.code;
        CBitStream s = record(codes);
        ASSERT_TRUE(c.LoadBindings(s)) << k.code;
        EXPECT_EQ(c.actionKeys[AK_USE], k.expected) << k.code;
        EXPECT_EQ(console.count("Controls: Bad key in config"), k.bad ? 1u : 0u) << k.code;
        // With every key held down, the action can only read as not pressed when its code lies
        // outside the key table, as 1000 does.
        for (s32 key = 0; key < kKeyCodeCount; ++key)
            c.keyState[size_t(key)] = true;
        EXPECT_EQ(c.ActionKeyPressed(AK_USE), k.expected < kKeyCodeCount) << k.code;
    }
}

TEST(ControlBindings, TwoActionKeysOnOneCodeWarnOnceAndKeepBoth)
{
    Console console;
    CControls c;
    std::vector<u32> codes(20, 0);
    // Two separate pairs overlap, on 70 and on 71, yet one warning is expected: it is given per
    // load, not per pair.
    codes[AK_ACTION1] = 70;
    codes[AK_USE] = 70;
    codes[AK_MAP] = 71;
    codes[AK_PARTY] = 71;
    CBitStream s = record(codes);
    ASSERT_TRUE(c.LoadBindings(s));
    EXPECT_EQ(console.count("Warning: control keys overlap!"), 1u);
    EXPECT_EQ(c.actionKeys[AK_ACTION1], 70);
    EXPECT_EQ(c.actionKeys[AK_USE], 70);
}

TEST(ControlBindings, AllZeroLoadsTheDefaultsWithoutAnOverlapWarning)
{
    Console console;
    CControls c;
    CBitStream s = record({});
    ASSERT_TRUE(c.LoadBindings(s));
    CControls defaults;
    defaults.SetDefaultBindings();
    EXPECT_EQ(c.actionKeys, defaults.actionKeys);
    // The resulting keys equal the defaults, which do warn when they are loaded from a saved file.
    // The overlap check therefore concerns the codes in the record, not the defaults filled in for
    // zeros.
    EXPECT_EQ(console.count("Warning: control keys overlap!"), 0u);
    EXPECT_FALSE(c.bindingFlag3);
    EXPECT_TRUE(c.bindingFlag1);
    EXPECT_FALSE(c.bindingFlag2);
    EXPECT_EQ(c.joystickSettings[0], 1.5f);
}

TEST(ControlBindings, ACutOffRecordLoadsZerosAndDefaults)
{
    Console console;
    // The third code is 13 but falls behind the cut, so key 2 must come out as its default and not
    // as 13.
    CBitStream full = record({11, 12, 13, 14, 15});
    CBitStream cut;
    // The format, settings, flags and the first two codes only.
    cut.writeBitStream(&full, 0, 8 + 14 * 32 + 3 + 2 * 32);
    cut.ResetBitIndex();
    CControls c;
    ASSERT_TRUE(c.LoadBindings(cut));
    EXPECT_EQ(c.actionKeys[0], 11);
    EXPECT_EQ(c.actionKeys[1], 12);
    EXPECT_EQ(c.actionKeys[2], defaultActionKey(2));
    EXPECT_EQ(c.actionKeys[19], defaultActionKey(19));
}

TEST(ControlBindings, JunkFilesAreRefusedOrLoadOnlyKeys)
{
    Console console;
    const auto dir = scratch("junk");
    struct File
    {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // The first four bytes are the length, lowest byte first. Here it is far larger than the file,
    // and in the next string it is negative; both have to be refused before any data is taken.
    const std::string tooLong = std::string("\xff\xff\xff\x7f", 4) + "junk";
    const std::string negative = std::string("\xf0\xff\xff\xff", 4) + "junk";
    const std::string textJunk = "bind all the keys to everything, please\n";
    // The length 16 matches the format byte plus fifteen bytes of ones, so the file is accepted.
    // Those 120 bits run out within the 448 bits of settings, so no key code is reached and the
    // keys get their defaults. The explicit 4 is needed because the literal contains zero bytes.
    std::string sixThenJunk = std::string("\x10\x00\x00\x00", 4) + "\x06" + std::string(15, '\xff');
    const File files[] = {
        {"empty", "", false},
        {"count-too-long", tooLong, false},
        {"count-negative", negative, false},
        {"text", textJunk, false},
        {"format-six-then-ones", sixThenJunk, true},
    };
    for (const File& f : files) {
        const auto path = dir / f.name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded.
        std::ofstream(path, std::ios::binary) << f.bytes;
        CControls c;
        EXPECT_EQ(c.LoadBindingsFromFile(path.string()), f.loads) << f.name;
        for (s32 ak = 0; ak < AK_NUM; ++ak) {
            const s32 key = c.actionKeys[size_t(ak)];
            // Nothing outside 0..1000 is ever stored.
            EXPECT_TRUE(key >= 0 && key <= 1000) << f.name << " " << key;
        }
    }
    EXPECT_FALSE(CControls().LoadBindingsFromFile((dir / "missing.dat").string()));
}

TEST(ControlBindings, AnUnwritablePathLeavesTheControlsUnchanged)
{
    const auto dir = scratch("unwritable");
    // A folder takes the place of the file, so opening it for writing fails.
    std::filesystem::create_directories(dir / "taken.dat");
    CControls c;
    c.SetDefaultBindings();
    const auto before = c.actionKeys;
    EXPECT_FALSE(c.SaveBindingsToFile((dir / "taken.dat").string()));
    EXPECT_EQ(c.actionKeys, before);
}

} // namespace
