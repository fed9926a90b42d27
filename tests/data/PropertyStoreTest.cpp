/*
 * Pins down, often to the single bit, how a store of typed values keyed by name hash keeps,
 * converts, serialises and compares its entries. getOrCreate makes an entry, a typed setter fills
 * the entry's own bit stream and a typed getter reads it back. Serialize writes a 16-bit entry
 * count, then for an entry a 32-bit hash, an 8-bit type, a 16-bit value length and the value.
 * Streams have one cursor, so ResetBitIndex has to come between writing and reading. Tests that
 * count warnings create a ConsoleCapture before they touch the store.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ConsoleCapture.h"
#include "data/NameHash.h"
#include "data/Properties.h"

namespace {

// Takes the smaller of the two sizes because an iterator past data.end() would be undefined
// behaviour.
std::vector<u8> usedBytes(const CBitStream& s)
{
    return std::vector<u8>(s.data.begin(), s.data.begin() + std::min<size_t>(s.getBytesUsed(), s.data.size()));
}

std::string mismatch(const char* name, const char* from, const char* to)
{
    return std::string("Type mismatch when setting/getting property '") + name + "' (initially " + from + ", tried " +
           to + ")";
}

} // namespace

TEST(PropertyStore, MissingNamesReadAsZeroAndLeaveAVoidEntry)
{
    ConsoleCapture console;
    CProperties store;
    // Reading creates the entry too. It stays void, and a getter on a void entry gives 0 without a
    // warning.
    EXPECT_EQ(store.getOrCreate("hp").get_u8(), 0);
    EXPECT_TRUE(store.lastCreated);
    CProperty* entry = store.find("hp");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, PROPERTY_VOID);
    EXPECT_EQ(entry->name, "hp");
    store.getOrCreate("hp").set_u8(5);
    EXPECT_FALSE(store.lastCreated);
    EXPECT_EQ(store.getOrCreate("hp").get_u8(), 5);
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(store.find("nothing"), nullptr);
}

TEST(PropertyStore, TheSameMismatchAskedEveryTickIsSaidOnce)
{
    ConsoleCapture console;
    CProperties store;
    CProperty& p = store.getOrCreate("x");
    p.set_u8(7);
    // The result is checked on each round: holding back the repeated warning must not change the 0
    // that is returned.
    for (int i = 0; i < 10000; ++i)
        EXPECT_EQ(p.get_u16(), 0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text, mismatch("x", "u8", "u16"));

    // Another mismatch of the entry is said again, once.
    for (int i = 0; i < 10000; ++i)
        p.get_f32();
    EXPECT_EQ(console.count(mismatch("x", "u8", "f32")), 1u);
    EXPECT_EQ(console.lines.size(), 2u);
}

TEST(PropertyStore, TypeMismatchWarnsAndGoesOn)
{
    ConsoleCapture console;
    CProperties store;
    CProperty& p = store.getOrCreate("x");
    p.set_u8(7);
    EXPECT_EQ(p.get_u16(), 0); // one byte only
    EXPECT_EQ(console.count(mismatch("x", "u8", "u16")), 1u);
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::WARNING.color);

    CProperty& q = store.getOrCreate("q");
    q.set_u32(0x01020304);
    q.set_bool(true);
    EXPECT_EQ(console.count(mismatch("q", "u32", "bool")), 1u);
    // A setter writes over the old value from its first bit without clearing the rest. The u32 is
    // kept as 01 02 03 04; true sets the top bit of the first byte, 0x01 | 0x80 = 0x81, and 32
    // bits stay in use.
    EXPECT_EQ(usedBytes(q.value), (std::vector<u8>{0x81, 2, 3, 4}));
    EXPECT_EQ(q.value.getBitsUsed(), 32u);
    EXPECT_EQ(q.type, PROPERTY_BOOL);

    CBitStream s;
    CProperties only;
    only.getOrCreate("q").set_u32(0x01020304);
    only.getOrCreate("q").set_bool(true);
    only.Serialize(s);
    s.ResetBitIndex();
    EXPECT_EQ(s.read_u16(), 1);
    EXPECT_EQ(s.read_u32(), NameHash("q"));
    EXPECT_EQ(s.read_u8(), PROPERTY_BOOL);
    // The length follows the current type, not the stored bits: a bool sends 1 bit although the
    // value still holds 32.
    EXPECT_EQ(s.read_u16(), 1);
    EXPECT_TRUE(s.read_bool());
    EXPECT_EQ(s.getBitsUsed(), 16u + 32 + 8 + 16 + 1);
}

TEST(PropertyStore, StringAndStreamLayouts)
{
    CProperties store;
    store.getOrCreate("ab").set_string("ab");
    EXPECT_EQ(usedBytes(store.find("ab")->value), (std::vector<u8>{0, 2, 'a', 'b'}));
    CBitStream s;
    store.Serialize(s);
    CBitStream expected;
    expected.write_u16(1);
    expected.write_u32(NameHash("ab"));
    expected.write_u8(PROPERTY_STRING);
    // The string takes 16 bits for its length and 2 * 8 for its characters. The u32 below holds
    // both: 0x0002, then 0x61 'a' and 0x62 'b'.
    expected.write_u16(32);
    expected.write_u32(0x00026162);
    EXPECT_EQ(usedBytes(s), usedBytes(expected));

    CBitStream three;
    three.write_bool(true);
    three.write_bool(false);
    three.write_bool(true);
    CProperty& p = store.getOrCreate("bits");
    p.set_CBitStream(three);
    // A nested stream is stored behind a 16-bit count of its bits, 16 + 3 = 19. Getting it
    // replaces the 32 bits target held and leaves the cursor at the start.
    EXPECT_EQ(p.value.getBitsUsed(), 19u);
    CBitStream target;
    target.write_u32(99);
    p.get_CBitStream(target);
    EXPECT_EQ(target.getBitsUsed(), 3u);
    EXPECT_EQ(target.getBitIndex(), 0u);
    // Bits fill a byte from its top, so 1, 0, 1 gives 0xA0. The mask 0xE0 leaves out the five bits
    // that were not written.
    EXPECT_EQ(target.data[0] & 0xE0, 0xA0);

    CProperty& none = store.getOrCreate("none");
    none.set_CBitStream(CBitStream());
    CBitStream untouched;
    // Getting an empty stored stream does not clear the target, so a caller that reuses a stream
    // still finds its old bits there.
    untouched.write_u8(1);
    none.get_CBitStream(untouched);
    EXPECT_EQ(untouched.getBitsUsed(), 8u);
}

TEST(PropertyStore, EveryTypeRoundTripsThroughAStream)
{
    CProperties source;
    source.getOrCreate("b").set_bool(true);
    source.getOrCreate("u8").set_u8(250);
    source.getOrCreate("s8").set_s8(-3);
    source.getOrCreate("u16").set_u16(65000);
    source.getOrCreate("s16").set_s16(-32768);
    source.getOrCreate("u32").set_u32(4000000000u);
    source.getOrCreate("s32").set_s32(-5);
    source.getOrCreate("f32").set_f32(1.25f);
    source.getOrCreate("str").set_string("hello world");
    source.getOrCreate("v").set_Vec2f(Vec2f(3, -4));
    // 17 bits long, so together with the one-bit bool it makes some records start inside a byte.
    CBitStream nested;
    nested.write_u16(0xBEEF);
    nested.write_bool(true);
    source.getOrCreate("bs").set_CBitStream(nested);
    source.getOrCreate("void");

    CBitStream s;
    source.Serialize(s);
    s.write_u8(0x5A); // what follows the store stays readable
    s.ResetBitIndex();
    CProperties copy;
    ASSERT_TRUE(copy.Deserialize(s));
    EXPECT_EQ(s.read_u8(), 0x5A);
    EXPECT_TRUE(copy.equals(source));
    EXPECT_EQ(copy.size(), source.size());

    // Received entries have no name until reached by name.
    EXPECT_EQ(copy.find("u8")->name, "");
    EXPECT_TRUE(copy.getOrCreate("b").get_bool());
    EXPECT_EQ(copy.getOrCreate("u8").get_u8(), 250);
    EXPECT_EQ(copy.getOrCreate("s8").get_s8(), -3);
    EXPECT_EQ(copy.getOrCreate("u16").get_u16(), 65000);
    EXPECT_EQ(copy.getOrCreate("s16").get_s16(), -32768);
    EXPECT_EQ(copy.getOrCreate("u32").get_u32(), 4000000000u);
    EXPECT_EQ(copy.getOrCreate("s32").get_s32(), -5);
    EXPECT_EQ(copy.getOrCreate("f32").get_f32(), 1.25f);
    EXPECT_EQ(copy.getOrCreate("str").get_string(), "hello world");
    EXPECT_EQ(copy.getOrCreate("v").get_Vec2f(), Vec2f(3, -4));
    CBitStream back;
    copy.getOrCreate("bs").get_CBitStream(back);
    EXPECT_EQ(back.read_u16(), 0xBEEF);
    EXPECT_TRUE(back.read_bool());
    EXPECT_EQ(copy.find("void")->type, PROPERTY_VOID);
    EXPECT_EQ(copy.find("str")->type, PROPERTY_STRING);
}

TEST(PropertyStore, DeserializeEdges)
{
    CProperties empty;
    CBitStream s;
    empty.Serialize(s);
    // An empty store still writes its count. That tells it from a stream with nothing in it, which
    // Deserialize refuses below.
    EXPECT_EQ(usedBytes(s), (std::vector<u8>{0, 0}));
    s.ResetBitIndex();
    CProperties target;
    EXPECT_TRUE(target.Deserialize(s));
    EXPECT_EQ(target.size(), 0u);
    CBitStream nothing;
    EXPECT_FALSE(target.Deserialize(nothing));

    // A bit count past the end leaves the value empty; the cursor runs past.
    CBitStream shortRecord;
    shortRecord.write_u32(NameHash("x"));
    shortRecord.write_u8(PROPERTY_U32);
    shortRecord.write_u16(32);
    shortRecord.write_u8(1);
    shortRecord.ResetBitIndex();
    EXPECT_TRUE(target.ReadProperty(shortRecord));
    EXPECT_EQ(target.find("x")->value.getBitsUsed(), 0u);
    // The header takes 32 + 8 + 16 = 56 bits and announces 32 more, so the cursor ends at 88
    // although only 64 bits were written.
    EXPECT_EQ(shortRecord.getBitIndex(), 88u);

    // An unknown type is refused, creates nothing and is skipped whole.
    CBitStream unknown;
    unknown.write_u32(NameHash("y"));
    unknown.write_u8(13);
    // The length in the header lets a reader pass over a type it does not know: the 8 bits of 0xFF
    // are skipped and 0x42 comes next.
    unknown.write_u16(8);
    unknown.write_u8(0xFF);
    unknown.write_u8(0x42);
    unknown.ResetBitIndex();
    EXPECT_FALSE(target.ReadProperty(unknown));
    EXPECT_EQ(target.find("y"), nullptr);
    EXPECT_EQ(unknown.read_u8(), 0x42);
}

// A store that counts more records than its stream holds is refused at the
// first record that is not there: what was there is kept, and the reader
// does not go on failing once a record up to the count.
TEST(PropertyStore, ACountPastTheRecordsSentIsRefusedAtTheFirstMissingRecord)
{
    CBitStream s;
    s.write_u16(0xFFFF);
    s.write_u32(NameHash("a"));
    s.write_u8(PROPERTY_U8);
    s.write_u16(8);
    s.write_u8(7);
    s.ResetBitIndex();
    CProperties target;
    EXPECT_FALSE(target.Deserialize(s));
    ASSERT_NE(target.find("a"), nullptr);
    EXPECT_EQ(target.getOrCreate("a").get_u8(), 7);
    EXPECT_EQ(target.size(), 1u);
    // The cursor stays right behind the one whole record, at bit 80.
    EXPECT_EQ(s.getBitIndex(), 16u + 32 + 8 + 16 + 8);

    // A record cut short in its header is not a record either.
    CBitStream cut;
    cut.write_u16(1);
    cut.write_u32(NameHash("b"));
    cut.write_u8(PROPERTY_U8);
    cut.ResetBitIndex();
    CProperties other;
    EXPECT_FALSE(other.Deserialize(cut));
    EXPECT_EQ(other.size(), 0u);
}

TEST(PropertyStore, OverlongValuesAreRefusedNotWrapped)
{
    ConsoleCapture console;
    CProperties store;
    // 72016 bits do not fit the 16-bit length field; wrapped, it would say 72016 - 65536 = 6480
    // and the rest of the text would be read as further records. Serialize writes length 0 and no
    // value instead.
    store.getOrCreate("long").set_string(std::string(9000, 'x')); // 16 + 72000 bits
    CBitStream s;
    store.Serialize(s);
    s.ResetBitIndex();
    EXPECT_EQ(s.read_u16(), 1);
    s.read_u32();
    EXPECT_EQ(s.read_u8(), PROPERTY_STRING);
    EXPECT_EQ(s.read_u16(), 0);
    EXPECT_EQ(s.getBitsUsed(), 16u + 32 + 8 + 16);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::ERROR.color);

    CBitStream big;
    // 3000 * 32 = 96000 bits are too many as well, but a nested stream is refused as soon as it is
    // set: only its 16-bit count is stored.
    for (int i = 0; i < 3000; ++i)
        big.write_u32(i);
    CProperty& p = store.getOrCreate("stream");
    p.set_CBitStream(big);
    EXPECT_EQ(p.value.getBitsUsed(), 16u);
    EXPECT_EQ(console.lines.size(), 2u);
}

TEST(PropertyStore, EqualityComparesValuesOnly)
{
    CProperties a, b;
    EXPECT_TRUE(a.equals(b));
    a.getOrCreate("one").set_u16(7);
    EXPECT_FALSE(a.equals(b));
    b.getOrCreate("two").set_u16(7);
    EXPECT_TRUE(a.equals(b));
    b.getOrCreate("two").set_u16(8);
    EXPECT_FALSE(a.equals(b));
}

TEST(PropertyStore, BitsOfValue)
{
    CBitStream str;
    str.write_string("abc");
    str.ResetBitIndex();
    CBitStream empty;
    EXPECT_EQ(CProperties::bitsOfValue(PROPERTY_STRING, str), 40u);
    // Read as a nested stream, the string's length 3 becomes a count of bits: 16 + 3 = 19, against
    // 16 + 3 * 8 = 40 for the string. The cursor is still at 0 afterwards.
    EXPECT_EQ(CProperties::bitsOfValue(PROPERTY_CBITSTREAM, str), 19u);
    EXPECT_EQ(CProperties::bitsOfValue(PROPERTY_STRING, empty), 16u);
    EXPECT_EQ(str.getBitIndex(), 0u);
    // Indexed by type number, 0 to 8. These widths do not depend on the content, so an empty
    // stream is enough.
    const u32 fixed[] = {0, 1, 8, 8, 16, 16, 32, 32, 32};
    for (u32 t = 0; t < 9; ++t)
        EXPECT_EQ(CProperties::bitsOfValue(t, empty), fixed[t]);
    EXPECT_EQ(CProperties::bitsOfValue(PROPERTY_VEC2F, empty), 64u);
    EXPECT_EQ(CProperties::bitsOfValue(PROPERTY_POSITION2DI, empty), 64u);
    EXPECT_EQ(CProperties::bitsOfValue(13, empty), 0u);
}
