/*
 * Pins down the stream's bit layout and its rules for reading, growing and ownership. Values lie
 * highest bit first with no padding, so each starts at whatever bit the last one ended. Plain
 * reads answer a missing value with a dummy and a console line, while safe reads return false
 * silently; both stop at the used bits. The last tests cover streams owned by scripts: reference
 * counts, a byte budget installed for the test, and lending an engine stream to a script.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ConsoleCapture.h"
#include "StreamBytes.h"
#include "data/BitStream.h"

namespace {

const std::string kBadRead = "Bad CBitStream read call! Returning dummy data.";

std::vector<u8> bytesOf(const CBitStream& s) { return std::vector<u8>(s.data.begin(), s.data.end()); }


} // namespace

TEST(BitStreamLayout, WritesTable)
{
    struct Case {
        const char* what;
        std::function<void(CBitStream&)> write;
        std::vector<u8> bytes;
        u32 bits;
    };
    // In the first case a 1 is followed by 1010101111001101, giving 11010101 11100110 1, or D5 E6
    // 80 with 17 bits used. Strings of either kind have a 16-bit count, and wide characters take
    // 16 bits each. Long strings and byte arrays have a 32-bit count. The count gives characters
    // or bytes, not bits.
    const Case cases[] = {
        {"bool then u16", [](CBitStream& s) { s.write_bool(true); s.write_u16(0xABCD); }, {0xD5, 0xE6, 0x80}, 17},
        {"u32 big-endian", [](CBitStream& s) { s.write_u32(0x01020304); }, {1, 2, 3, 4}, 32},
        {"s8 and s16", [](CBitStream& s) { s.write_s8(-1); s.write_s16(-2); }, {0xFF, 0xFF, 0xFE}, 24},
        {"s32", [](CBitStream& s) { s.write_s32(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}, 32},
        {"f32", [](CBitStream& s) { s.write_f32(1.0f); }, {0x3F, 0x80, 0, 0}, 32},
        {"Vec2f", [](CBitStream& s) { s.write_Vec2f(Vec2f(1, -2)); }, {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}, 64},
        {"string", [](CBitStream& s) { s.write_string("abc"); }, {0, 3, 'a', 'b', 'c'}, 40},
        {"empty string", [](CBitStream& s) { s.write_string(""); }, {0, 0}, 16},
        {"unaligned string", [](CBitStream& s) { s.write_bool(true); s.write_string("a"); }, {0x80, 0x00, 0xB0, 0x80}, 25},
        {"netid and TileType", [](CBitStream& s) { s.write_netid(0x1234); s.write_TileType(7); }, {0x12, 0x34, 0, 7}, 32},
        {"stringc", [](CBitStream& s) { s.write_stringc(core::stringc("hi")); }, {0, 2, 'h', 'i'}, 32},
        {"stringw", [](CBitStream& s) { s.write_stringw(core::stringw(L"\u00e9A")); }, {0, 2, 0, 0xE9, 0, 'A'}, 48},
        {"long string", [](CBitStream& s) { s.writeLongString("xy"); }, {0, 0, 0, 2, 'x', 'y'}, 48},
        {"byte array", [](CBitStream& s) { const u8 b[] = {9, 8}; s.writeByteArray(b, 2); }, {0, 0, 0, 2, 9, 8}, 48},
    };
    for (const Case& c : cases) {
        CBitStream s;
        c.write(s);
        EXPECT_EQ(bytesOf(s), c.bytes) << c.what;
        EXPECT_EQ(s.getBitsUsed(), c.bits) << c.what;
        EXPECT_EQ(s.getBitIndex(), c.bits) << c.what;
        // Bytes are rounded up, so 17 bits give 3.
        EXPECT_EQ(s.getBytesUsed(), (c.bits + 7) / 8) << c.what;
    }
}

TEST(BitStreamLayout, ReadsBackWhatWasWritten)
{
    CBitStream s;
    // The leading bool puts everything after it off the byte boundaries, so the reads have to
    // shift as well.
    s.write_bool(true);
    s.write_u8(200);
    s.write_s8(-100);
    s.write_u16(60000);
    s.write_s16(-30000);
    s.write_u32(4000000000u);
    s.write_s32(-2000000000);
    s.write_f32(-0.25f);
    s.write_Vec2f(Vec2f(3.5f, -7));
    s.write_string("hello");
    s.write_stringw(core::stringw(L"w\u20ac"));
    // 70,000 characters are more than a 16-bit count can hold, which is why a long string carries
    // a 32-bit one.
    s.writeLongString(std::string(70000, 'x'));
    s.ResetBitIndex();
    EXPECT_TRUE(s.read_bool());
    EXPECT_EQ(s.read_u8(), 200);
    EXPECT_EQ(s.read_s8(), -100);
    EXPECT_EQ(s.read_u16(), 60000);
    EXPECT_EQ(s.read_s16(), -30000);
    EXPECT_EQ(s.read_u32(), 4000000000u);
    EXPECT_EQ(s.read_s32(), -2000000000);
    EXPECT_EQ(s.read_f32(), -0.25f);
    EXPECT_EQ(s.read_Vec2f(), Vec2f(3.5f, -7));
    EXPECT_EQ(s.read_string(), "hello");
    EXPECT_EQ(s.read_stringw(), core::stringw(L"w\u20ac"));
    std::string longText;
    EXPECT_TRUE(s.readLongString(longText));
    EXPECT_EQ(longText, std::string(70000, 'x'));
    EXPECT_TRUE(s.isBufferEnd());
}

TEST(BitStreamReads, BadReadsReportOnceAndKeepTheCursor)
{
    ConsoleCapture console;
    CBitStream empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_TRUE(empty.isBufferEnd());
    EXPECT_EQ(empty.read_u8(), 0);
    EXPECT_EQ(empty.getBitIndex(), 0u);
    EXPECT_EQ(console.count(kBadRead), 1u);
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::WARNING.color);

    struct Case {
        const char* what;
        std::vector<u8> bytes;
        u32 cursor;
        std::function<bool(CBitStream&)> read; // true when the dummy came back
        u32 cursorAfter;
        size_t reports;
    };
    // A value that does not fit leaves the cursor where it was: 32 bits from bit 1 would end at 33
    // of 32. A string whose bytes are missing has already taken its count, so the cursor stays at
    // 16. Vec2f reads x and y separately, so each missing half reports once and an x that is
    // present is kept. The far cursor plus 32 would wrap to 16 in 32 bits and seem to be in range,
    // so it must be refused.
    const Case cases[] = {
        {"u32 needs 33 bits", {1, 2, 3, 4}, 1, [](CBitStream& s) { return s.read_u32() == 0; }, 1, 1},
        {"u16 past the buffer", {1, 2, 3}, 12, [](CBitStream& s) { return s.read_u16() == 0; }, 12, 1},
        {"string bytes missing", {0, 5, 'a', 'b'}, 0, [](CBitStream& s) { return s.read_string().empty(); }, 16, 1},
        {"engine string bytes missing", {0, 5, 'a', 'b'}, 0, [](CBitStream& s) { return s.read_stringc().size() == 0; },
         16, 1},
        {"engine string count missing", {7}, 0, [](CBitStream& s) { return s.read_stringc().size() == 0; }, 0, 1},
        {"engine string whole, no report", {0, 2, 'h', 'i'}, 0, [](CBitStream& s) { return s.read_stringc() == "hi"; },
         32, 0},
        {"Vec2f without y", {0x3F, 0x80, 0, 0}, 0,
         [](CBitStream& s) { return s.read_Vec2f() == Vec2f(1, 0); }, 32, 1},
        {"Vec2f without x and y", {1}, 0, [](CBitStream& s) { return s.read_Vec2f() == Vec2f(0, 0); }, 0, 2},
        {"bool past the end", {0xFF}, 8, [](CBitStream& s) { return !s.read_bool(); }, 8, 1},
        {"cursor far away", {1, 2}, 0xFFFFFFF0u, [](CBitStream& s) { return s.read_u32() == 0; }, 0xFFFFFFF0u, 1},
        {"wide characters missing", {0, 3, 0, 'a'}, 0,
         [](CBitStream& s) {
             // The count of 3 is believed and one character is present; the other two come back as
             // zeros with a single report between them.
             core::stringw w = s.read_stringw();
             return w.size() == 3 && w[0] == L'a' && w[1] == 0 && w[2] == 0;
         },
         32, 1},
    };
    for (const Case& c : cases) {
        // Each case's reports are the first of their second.
        console.lines.clear();
        resetRefusalLines();
        CBitStream s = streamOfBytes(c.bytes, c.cursor);
        EXPECT_TRUE(c.read(s)) << c.what;
        EXPECT_EQ(s.getBitIndex(), c.cursorAfter) << c.what;
        EXPECT_EQ(console.count(kBadRead), c.reports) << c.what;
    }
}

TEST(BitStreamReads, SafeReadsFailSilently)
{
    ConsoleCapture console;
    CBitStream four = streamOfBytes({1, 2, 3, 4}, 1);
    u32 u = 77;
    EXPECT_FALSE(four.saferead_u32(u));
    // A failed safe read leaves both the target and the cursor as they were.
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(four.getBitIndex(), 1u);
    Vec2f v(5, 5);
    EXPECT_FALSE(four.saferead_Vec2f(v));
    EXPECT_EQ(v, Vec2f(5, 5));

    CBitStream zeroLength = streamOfBytes({0, 0});
    std::string text = "kept";
    // A length of zero is a success that does not clear the target, so callers should start with
    // an empty string if they need one.
    EXPECT_TRUE(zeroLength.saferead_string(text));
    EXPECT_EQ(text, "kept");

    // 0xFFFF is refused as a length. Like a count without enough bytes behind it, it has been
    // consumed, so the cursor stands at 16.
    CBitStream refused = streamOfBytes({0xFF, 0xFF, 1, 2, 3});
    EXPECT_FALSE(refused.saferead_string(text));
    EXPECT_EQ(refused.getBitIndex(), 16u);

    CBitStream shortBytes = streamOfBytes({0, 9, 'a'});
    EXPECT_FALSE(shortBytes.saferead_string(text));
    EXPECT_EQ(shortBytes.getBitIndex(), 16u);
    EXPECT_EQ(text, "kept");

    core::stringw wide(L"kept");
    // Two wide characters need 32 bits and 24 follow, so the target keeps its text and gets no
    // partial one.
    CBitStream shortWide = streamOfBytes({0, 2, 0, 'a', 0});
    EXPECT_FALSE(shortWide.saferead_stringw(wide));
    EXPECT_EQ(wide, core::stringw(L"kept"));

    CBitStream good = streamOfBytes({0xAB, 0xCD, 0, 2, 'o', 'k'});
    u16 word = 0;
    EXPECT_TRUE(good.saferead_u16(word));
    EXPECT_EQ(word, 0xABCD);
    core::stringc c;
    EXPECT_TRUE(good.saferead_stringc(c));
    EXPECT_EQ(c, core::stringc("ok"));
    bool b = true;
    // The u16 and the string used up all 48 bits, so not even one more bit can be read.
    EXPECT_FALSE(good.saferead_bool(b));

    std::string longText = "kept";
    CBitStream longShort = streamOfBytes({0, 0, 0, 5, 'a'});
    EXPECT_FALSE(longShort.readLongString(longText));
    EXPECT_EQ(longText, "kept");
    EXPECT_TRUE(console.lines.empty());
}

TEST(BitStreamReads, ReadsEndAtTheUsedBitsNotTheBuffer)
{
    // A buffer of zeros with nothing used holds nothing to read.
    ConsoleCapture console;
    // The constructor's size makes room in the buffer but marks none of it as used.
    CBitStream s(4);
    EXPECT_EQ(s.read_u16(), 0);
    EXPECT_EQ(s.getBitsUsed(), 0u);
    EXPECT_EQ(s.getBitIndex(), 0u);
    u8 b = 7;
    EXPECT_FALSE(s.saferead_u8(b));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(console.count("Bad CBitStream read call! Returning dummy data."), 1u); // the typed read only

    // A reused stream: a short content never yields the earlier one's bytes.
    CBitStream r;
    r.write_u32(0xDEADBEEF);
    r.write_string("earlier");
    // With false the old bytes stay in the buffer. After the one new byte the rest of 0xDEADBEEF
    // still lies behind it, and nothing but the used count of 8 bits keeps the reads below from
    // returning it.
    r.ResetBuffer(false);
    r.write_u8(6);
    r.ResetBitIndex();
    u8 type = 0;
    ASSERT_TRUE(r.saferead_u8(type));
    EXPECT_EQ(type, 6);
    u32 rest = 0;
    EXPECT_FALSE(r.saferead_u32(rest));
    std::string text;
    EXPECT_FALSE(r.saferead_string(text));
    u16 half = 0;
    EXPECT_FALSE(r.saferead_u16(half));
    bool bit = false;
    EXPECT_FALSE(r.saferead_bool(bit));
}

TEST(BitStreamPositioned, OverwriteAndReadAtBit)
{
    CBitStream s = streamOfBytes({0, 0, 0}, 5);
    // Sixteen ones from bit 4 cover bits 4 to 19, giving 0F FF F0. The cursor takes no part in a
    // positioned write.
    s.overwrite_at_bit_u16(4, 0xFFFF);
    EXPECT_EQ(bytesOf(s), (std::vector<u8>{0x0F, 0xFF, 0xF0}));
    EXPECT_EQ(s.getBitIndex(), 5u);

    ConsoleCapture console;
    CBitStream r = streamOfBytes({1, 2, 3});
    // Bits 20 to 27 run past the 24 there are. A positioned read then gives 0 without a report,
    // which cannot be told from a stored 0.
    EXPECT_EQ(r.read_at_bit_u8(20), 0);
    EXPECT_EQ(r.read_at_bit_u8(16), 3);
    EXPECT_EQ(r.read_at_bit_u16(8), 0x0203);
    EXPECT_EQ(r.read_at_bit_u32(0), 0u);
    EXPECT_EQ(r.read_at_bit_u32(0xFFFFFFF0u), 0u);
    EXPECT_EQ(r.getBitIndex(), 0u);
    EXPECT_TRUE(console.lines.empty());

    CBitStream f;
    // Positioned writes also extend an empty stream. The string at bit 40 begins with its 16-bit
    // length, which the read of an s16 at 40 finds as 1.
    f.overwrite_at_bit_f32(0, 2.5f);
    f.overwrite_at_bit_s8(32, -3);
    f.overwrite_at_bit_string(40, "z");
    EXPECT_EQ(f.read_at_bit_f32(0), 2.5f);
    EXPECT_EQ(f.read_at_bit_s8(32), -3);
    EXPECT_EQ(f.read_at_bit_s16(40), 1);
    EXPECT_EQ(f.getBitIndex(), 0u);
}

TEST(BitStreamBuffer, CursorAndGrowth)
{
    CBitStream s;
    // The cursor may stand past the end, and the write fills the gap. Bits 100 to 107 end at 108,
    // so 14 bytes are needed, and the 7 falls into the upper half of byte 13. The used count rises
    // by the 8 bits written, not to 108.
    s.SetBitIndex(100);
    s.write_u8(7);
    EXPECT_EQ(s.Length(), 14u);
    EXPECT_EQ(s.data[12], 0x00);
    EXPECT_EQ(s.data[13], 0x70);
    EXPECT_EQ(s.getBitsUsed(), 8u);
    EXPECT_EQ(s.getBitIndex(), 108u);

    CBitStream two = streamOfBytes({1, 2});
    // The end is judged in whole bytes: 9, 12 and 16 bits all round up to 2, the length of the
    // buffer, while 17 rounds to 3. A true answer can therefore come with unread bits left in the
    // last byte.
    for (u32 cursor : {9u, 12u, 16u}) {
        two.SetBitIndex(cursor);
        EXPECT_TRUE(two.isBufferEnd()) << cursor;
    }
    two.SetBitIndex(17);
    EXPECT_FALSE(two.isBufferEnd());

    // A write that the cursor cannot address is dropped, not wrapped.
    CBitStream far;
    // Adding 32 bits to 0xFFFFFFF8 would wrap to 24, and the value would land near the start of
    // the stream.
    far.SetBitIndex(0xFFFFFFF8u);
    far.write_u32(1);
    EXPECT_EQ(far.Length(), 0u);
    EXPECT_EQ(far.getBitIndex(), 0xFFFFFFF8u);

    CBitStream sized(5);
    EXPECT_EQ(sized.Length(), 5u);
    EXPECT_EQ(sized.getBitsUsed(), 0u);
    sized.write_u8(9);
    // By default the reset zeroes the bytes and keeps the length; with false the bytes stay too,
    // and Clear() drops the buffer altogether.
    sized.ResetBuffer();
    EXPECT_EQ(bytesOf(sized), std::vector<u8>(5, 0));
    EXPECT_EQ(sized.getBitIndex(), 0u);
    sized.write_u8(9);
    sized.ResetBuffer(false);
    EXPECT_EQ(sized.data[0], 9);
    sized.Clear();
    EXPECT_EQ(sized.Length(), 0u);
    EXPECT_EQ(sized.getBitsUsed(), 0u);
}

TEST(BitStreamBuffer, OverlongLengthsAreRefusedNotWrapped)
{
    ConsoleCapture console;
    CBitStream s;
    // In 16 bits a length of 65,536 would wrap to 0 and 70,000 to 4,464, and a reader would take
    // the rest of the text for the next values. A length of 0 is written in its place, so the byte
    // that follows still reads back.
    s.write_string(std::string(65536, 'x'));
    s.write_stringw(core::stringw(std::wstring(70000, L'y').c_str()));
    s.write_u8(0x42);
    EXPECT_EQ(bytesOf(s), (std::vector<u8>{0, 0, 0, 0, 0x42}));
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0].colour, ConsoleColour::ERROR.color);
    s.ResetBitIndex();
    EXPECT_EQ(s.read_string(), "");
    EXPECT_EQ(s.read_stringw(), core::stringw());
    EXPECT_EQ(s.read_u8(), 0x42);

}

// The writers and the safe readers agree on one limit: what is written reads
// back whole, and what the readers would refuse is written empty with a line.
TEST(BitStreamBuffer, WritersKeepToTheLengthTheSafeReadersTake)
{
    struct Case
    {
        size_t length;
        bool written;
    } cases[] = {{0, true}, {1, true}, {65534, true}, {65535, false}, {65536, false}, {100000, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        ConsoleCapture console;
        CBitStream s;
        s.write_string(std::string(c.length, 'x'));
        s.write_stringw(core::stringw(std::wstring(c.length, L'y').c_str()));
        // This byte stands guard: it reads back as 0x42 only if both strings took up exactly the
        // bits their lengths announce.
        s.write_u8(0x42);
        EXPECT_EQ(console.lines.size(), c.written ? 0u : 2u);
        s.ResetBitIndex();
        std::string text = "unchanged";
        core::stringw wide(L"unchanged");
        ASSERT_TRUE(s.saferead_string(text));
        ASSERT_TRUE(s.saferead_stringw(wide));
        if (c.length == 0 || !c.written)
        {
            // A zero length leaves the target as it was.
            EXPECT_EQ(text, "unchanged");
            EXPECT_EQ(wide, core::stringw(L"unchanged"));
        }
        else
        {
            EXPECT_EQ(text, std::string(c.length, 'x'));
            EXPECT_EQ(wide.size(), c.length);
        }
        u8 after = 0;
        EXPECT_TRUE(s.saferead_u8(after));
        EXPECT_EQ(after, 0x42);
    }
}

TEST(BitStreamScriptObject, FactoryCountsStreams)
{
    s32 before = CBitStream::scriptStreamCount;
    // A stream from the factory starts with one reference that belongs to the caller. It is freed
    // through Release(), not delete, and must not be used after the last one.
    CBitStream* s = CBitStream::Factory();
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(CBitStream::scriptStreamCount, before + 1);
    s->AddRef();
    s->Release();
    EXPECT_EQ(CBitStream::scriptStreamCount, before + 1);
    s->Release();
    EXPECT_EQ(CBitStream::scriptStreamCount, before);
}

namespace {
// A budget of the test's own for the streams scripts hold.
long long g_streamBytesHeld = 0;
// The most bytes that may be held at once; it starts at 0, so nothing is granted until a
// TestStreamBudget sets it.
size_t g_streamBudget = 0;
// Grants a request whole or not at all. A refusal returns false and leaves the total unchanged.
bool takeTestStreamBytes(size_t bytes)
{
    if (size_t(g_streamBytesHeld) + bytes > g_streamBudget)
        return false;
    g_streamBytesHeld += static_cast<long long>(bytes);
    return true;
}
// Corrects the total without asking the limit. The amount is signed, so a negative one gives bytes
// back.
void adjustTestStreamBytes(long long bytes) { g_streamBytesHeld += bytes; }

// Installs the two functions above for the length of a test and takes them out at the end. Declare
// it before the streams it counts and release those before it goes, so that their bytes are given
// back to the same budget.
struct TestStreamBudget
{
    explicit TestStreamBudget(size_t bytes)
    {
        g_streamBytesHeld = 0;
        g_streamBudget = bytes;
        setBitStreamBudget({takeTestStreamBytes, adjustTestStreamBytes});
    }
    ~TestStreamBudget() { setBitStreamBudget({}); }
};
} // namespace

TEST(BitStreamScriptObject, StreamsScriptsHoldTakeTheirRoomFromTheBudgetAndGiveItBack)
{
    TestStreamBudget budget(size_t(1) << 20);
    // The engine's own streams are not counted, whatever they hold.
    CBitStream native;
    // The loop writes 2 MiB, twice the budget, which makes this stream too large for the script
    // stream to copy later on.
    for (u32 i = 0; i < (2u << 20) / 4; ++i)
        native.write_u32(i);
    EXPECT_EQ(g_streamBytesHeld, 0);

    CBitStream* script = CBitStream::Factory();
    script->write_u32(0x01020304);
    EXPECT_GT(g_streamBytesHeld, 0);
    // The budget's total and the stream's own figure have to agree, or its release would give back
    // the wrong amount.
    EXPECT_EQ(size_t(g_streamBytesHeld), script->scriptBytesCounted());
    // A cursor set far out (a write of 512 MiB of room), a copy past the
    // budget and raw bytes past it: refused, the stream as it was.
    script->SetBitIndex(0xFFFFF000u);
    script->write_u8(1);
    script->overwrite_at_bit_u32(0xFFFFF000u, 5);
    // The cursor returns to just after the first value, so the next two attempts would append and
    // fail by their size alone.
    script->SetBitIndex(32);
    script->writeBitStream(&native);
    const std::vector<u8> many(size_t(2) << 20, 7);
    script->putBytes(many.data(), u32(many.size()));
    EXPECT_EQ(script->getBitsUsed(), 32u);
    EXPECT_LE(size_t(g_streamBytesHeld), size_t(1) << 20);
    // What fits is written and counted.
    const std::vector<u8> some(size_t(300) << 10, 3);
    script->putBytes(some.data(), u32(some.size()));
    EXPECT_EQ(script->Length(), 4u + (300u << 10));
    EXPECT_EQ(size_t(g_streamBytesHeld), script->scriptBytesCounted());
    // The counted room may be larger than the length, since a buffer can reserve more than it
    // holds, so this is a lower bound.
    EXPECT_GE(script->scriptBytesCounted(), size_t(4) + (size_t(300) << 10));
    script->Release();
    EXPECT_EQ(g_streamBytesHeld, 0);
}

TEST(BitStreamScriptObject, ALentStreamOutlivesTheEngineStreamItCameFromAndItsBitsGoBack)
{
    TestStreamBudget budget(size_t(1) << 20);
    const s32 before = CBitStream::scriptStreamCount;
    CBitStream* kept = nullptr;
    {
        // The stream sits in a unique_ptr inside a block so that it is destroyed while the
        // script's handle is still in use.
        auto owned = std::make_unique<CBitStream>();
        owned->write_u8(42);
        owned->write_u16(7);
        owned->SetBitIndex(8);
        {
            // For the lifetime of this object the bits move to a separate stream that scripts can
            // hold, and the engine's stream is empty. The cursor goes along, so the first read
            // starts at bit 8 and finds the 7.
            LentBitStream lent(*owned);
            CBitStream* handle = lent.handle();
            EXPECT_EQ(owned->getBitsUsed(), 0u);
            EXPECT_EQ(handle->getBitsUsed(), 24u);
            EXPECT_EQ(handle->read_u16(), 7);
            handle->write_u8(9);
            // What a script keeping the handle in a global does.
            kept = handle;
            // The extra reference keeps the handle's stream alive after the lending object is
            // gone.
            kept->AddRef();
            EXPECT_EQ(size_t(g_streamBytesHeld), handle->scriptBytesCounted());
        }
        // The bits, the cursor and what the call wrote are back.
        EXPECT_EQ(owned->getBitsUsed(), 32u);
        EXPECT_EQ(owned->getBitIndex(), 32u);
        owned->ResetBitIndex();
        EXPECT_EQ(owned->read_u8(), 42);
        EXPECT_EQ(owned->read_u16(), 7);
        EXPECT_EQ(owned->read_u8(), 9);
        // The bytes are with the engine's stream again, which is not counted, and the kept handle
        // has none left.
        EXPECT_EQ(g_streamBytesHeld, 0);
    }
    // The engine's stream is gone; the kept one is a stream of its own,
    // empty, and counted as a script's stream when it grows.
    EXPECT_EQ(kept->getBitsUsed(), 0u);
    kept->write_u32(5);
    EXPECT_EQ(kept->getBitsUsed(), 32u);
    EXPECT_EQ(size_t(g_streamBytesHeld), kept->scriptBytesCounted());
    // The kept stream still counts as one script stream, until the release below destroys it and
    // returns its bytes.
    EXPECT_EQ(CBitStream::scriptStreamCount, before + 1);
    kept->Release();
    EXPECT_EQ(CBitStream::scriptStreamCount, before);
    EXPECT_EQ(g_streamBytesHeld, 0);
}
