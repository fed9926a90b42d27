/*
 * Checks moving whole runs of bits: between streams, into nested streams, by assignment and swap,
 * and to and from files. The randomized tests work out the expected bytes with a slow model that
 * moves one bit at a time through bitAt() and setBitAt(), then let the stream do the same copy and
 * compare whole buffers, so a stray change outside the run shows too. Their generators have fixed
 * seeds, so a failing round number can be repeated. The file tests cover the saved byte layout and
 * the message for each kind of failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "ConsoleCapture.h"
#include "TempDir.h"
#include "StreamBytes.h"
#include "data/BitStream.h"


TEST(BitStreamCopy, WriteBitStreamRanges)
{
    CBitStream source = streamOfBytes({0b10110110});
    struct Case {
        s32 index;
        s32 bits;
        u32 bitsAfter;
        u8 firstByte;
    };
    // Bits count from the top of the byte, so bits 3 to 7 of 10110110 are 10110 and land at the
    // top of the new byte. A range from 3 of 6 bits would end at 9, past the 8 there are, and then
    // nothing is copied, not even the part that exists.
    const Case cases[] = {
        {3, 5, 5, 0b10110000}, // bits 3..7
        {3, 6, 0, 0},          // runs past the source
        {0, 0, 0, 0},
        {-1, 2, 0, 0},
        {0, 8, 8, 0b10110110},
    };
    for (const Case& c : cases) {
        CBitStream dest;
        dest.writeBitStream(&source, c.index, c.bits);
        EXPECT_EQ(dest.getBitsUsed(), c.bitsAfter) << c.index << "," << c.bits;
        EXPECT_EQ(dest.getBitIndex(), c.bitsAfter);
        // When nothing was copied the destination has no bytes, and data[0] must not be touched.
        if (c.bitsAfter) {
            EXPECT_EQ(dest.data[0], c.firstByte);
        }
    }
    CBitStream dest;
    dest.writeBitStream(nullptr, 0, 8);
    EXPECT_EQ(dest.Length(), 0u);

    // Unaligned destination keeps its other bits.
    CBitStream mixed;
    mixed.write_bool(true);
    // Without a range the whole source is copied. The bits 1, 10110110 and 1 join to 11011011 01,
    // which are 10 bits in two bytes.
    mixed.writeBitStream(&source);
    mixed.write_bool(true);
    EXPECT_EQ(mixed.data, (std::vector<u8>{0b11011011, 0b01000000}));
    EXPECT_EQ(mixed.getBitsUsed(), 10u);
}

TEST(BitStreamCopy, NestedStreams)
{
    CBitStream inner;
    inner.write_u8(0xAA);
    inner.write_bool(true);
    CBitStream outer;
    outer.write_bool(false);
    outer.write_CBitStream(&inner);
    outer.write_CBitStream(nullptr);
    // A nested stream is a 32-bit count of bits followed by the bits. A null stream is written as
    // a count of 0 and nothing more.
    EXPECT_EQ(outer.getBitsUsed(), 1u + 32 + 9 + 32);

    outer.ResetBitIndex();
    EXPECT_FALSE(outer.read_bool());
    // The target already holds a byte, which shows that a nested read appends at the target's
    // cursor: 8 bits and 9 more make 17.
    CBitStream target;
    target.write_u8(0x11);
    EXPECT_TRUE(outer.saferead_CBitStream(&target));
    EXPECT_EQ(target.getBitsUsed(), 17u);
    EXPECT_EQ(target.data, (std::vector<u8>{0x11, 0xAA, 0x80}));
    EXPECT_TRUE(outer.saferead_CBitStream(&target)); // the null stream: 0 bits
    EXPECT_EQ(target.getBitsUsed(), 17u);
    EXPECT_FALSE(outer.saferead_CBitStream(&target)); // nothing left for the count

    // A count beyond the used bits fails, with the cursor after the count.
    CBitStream lying;
    // The count claims 100 bits while 8 follow. The count has been read by the time this is found,
    // so the cursor stays at 32 and a caller who wants to try again has to set it back.
    lying.write_u32(100);
    lying.write_u8(1);
    lying.ResetBitIndex();
    EXPECT_FALSE(lying.saferead_CBitStream(&target));
    EXPECT_EQ(lying.getBitIndex(), 32u);

    CBitStream nonEmpty;
    nonEmpty.write_u32(8);
    nonEmpty.write_u8(1);
    nonEmpty.ResetBitIndex();
    // A null target is refused as well when the nested stream has bits to deliver.
    EXPECT_FALSE(nonEmpty.saferead_CBitStream(nullptr));
    EXPECT_EQ(nonEmpty.getBitIndex(), 32u);
}

TEST(BitStreamCopy, AssignAndCopy)
{
    CBitStream source;
    source.write_u16(0xBEEF);
    source.write_bool(true);
    source.write_bool(false);
    source.write_bool(true);
    source.write_bool(true);
    CBitStream dest;
    dest.write_u32(5);
    // Assignment replaces the 32 bits dest had. The 16 bits and the four bools 1, 0, 1, 1 make 20
    // bits, the last byte being 0xB0, with the cursor at their end.
    dest.opAssign(source);
    EXPECT_EQ(dest.getBitIndex(), 20u);
    EXPECT_EQ(dest.getBitsUsed(), 20u);
    EXPECT_EQ(dest.data, (std::vector<u8>{0xBE, 0xEF, 0xB0}));
    // Assigning a stream to itself has to keep its content, so the source must not be emptied
    // before it is copied.
    dest.opAssign(dest);
    EXPECT_EQ(dest.getBitsUsed(), 20u);

    CBitStream copy(source);
    EXPECT_EQ(copy.data, source.data);
    EXPECT_EQ(copy.getBitIndex(), source.getBitIndex());
    // A copy is an object of its own and begins with one reference.
    EXPECT_EQ(copy.refCount, 1);
}

namespace {
// Bit 0 is the highest bit of the first byte. Bit 10 is in byte 1, shifted down by 7 - 2 = 5.
bool bitAt(const std::vector<u8>& bytes, u64 bit) { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; }
// Sets or clears one bit in the same numbering as bitAt() and leaves the other seven alone; for
// bit 10 the mask is 0x20. The byte must exist already, so callers resize first.
void setBitAt(std::vector<u8>& bytes, u64 bit, bool on)
{
    const u8 mask = static_cast<u8>(0x80u >> (bit % 8));
    bytes[bit / 8] = on ? static_cast<u8>(bytes[bit / 8] | mask) : static_cast<u8>(bytes[bit / 8] & ~mask);
}
// Takes the generator by reference, so each call moves it on and two calls give different bytes.
std::vector<u8> randomBytes(std::mt19937& random, size_t count)
{
    std::vector<u8> bytes(count);
    for (u8& byte : bytes)
        byte = static_cast<u8>(random());
    return bytes;
}
} // namespace

// A run copied at any bit offset, from any bit offset, of any length, into a
// stream whose bytes around the run hold old bits: exactly the run's bits
// change, and near either stream's end as well as far from it. Runs within
// one stream (not overlapping) too. The stream grows to the run's end.
TEST(BitStreamCopy, UnalignedRunsChangeExactlyTheirBitsWhereverTheyLie)
{
    std::mt19937 random(65);
    for (int round = 0; round < 4000; ++round) {
        const size_t sourceBytes = 1 + random() % 40;
        CBitStream source = streamOfBytes(randomBytes(random, sourceBytes));
        // The index lies inside the source and the length is from 1 up to the bits after it, so
        // the run is neither empty nor too long, cases that would copy nothing.
        const u64 index = random() % (sourceBytes * 8);
        const u64 bits = 1 + random() % (sourceBytes * 8 - index);
        // The destination: old bytes, some used, the cursor anywhere up to
        // a few bytes past them (the run may reach beyond the buffer).
        const size_t destBytes = random() % 24;
        CBitStream dest;
        dest.data = randomBytes(random, destBytes);
        dest.bitsUsed = static_cast<u32>(destBytes == 0 ? 0 : random() % (destBytes * 8 + 1));
        // The largest cursor is destBytes * 8 + 16, two bytes past the buffer, so some runs leave
        // a gap that has to be filled with zeros.
        dest.bitIndex = static_cast<u32>(random() % (destBytes * 8 + 17));
        std::vector<u8> expected = dest.data;
        // The buffer grows just when the run ends beyond it, to whole bytes: a cursor of 20 and 10
        // bits end at 30, which needs 4 bytes.
        if (dest.bitIndex + bits > expected.size() * 8)
            expected.resize((dest.bitIndex + bits + 7) / 8, 0);
        const bool aligned = dest.bitIndex % 8 == 0 && index % 8 == 0;
        for (u64 i = 0; i < bits; ++i)
            setBitAt(expected, dest.bitIndex + i, bitAt(source.data, index + i));
        if (aligned && (bits % 8) != 0) {
            // Whole bytes go as they are: the last byte's bits past the run
            // come from the source.
            const u64 end = dest.bitIndex + bits;
            for (u64 bit = end; bit % 8 != 0; ++bit)
                setBitAt(expected, bit, bitAt(source.data, index + (bit - dest.bitIndex)));
        }
        // Writing inside the used bits does not lower the used count; it rises only if the run
        // ends later.
        const u32 usedAfter = std::max<u32>(dest.bitsUsed, static_cast<u32>(dest.bitIndex + bits));
        const u32 cursorAfter = static_cast<u32>(dest.bitIndex + bits);
        dest.writeBitStream(&source, static_cast<s32>(index), static_cast<s32>(bits));
        ASSERT_EQ(dest.data, expected) << "round " << round;
        EXPECT_EQ(dest.getBitsUsed(), usedAfter);
        EXPECT_EQ(dest.getBitIndex(), cursorAfter);

        // Within one stream, from its first half to its second.
        std::vector<u8> bytes = randomBytes(random, 2 + random() % 30);
        CBitStream self = streamOfBytes(bytes);
        // Half the stream in bits, as size * 8 / 2. The source run ends at or before it and the
        // destination starts at or after it, so the two runs cannot overlap.
        const u64 half = bytes.size() * 4;
        const u64 from = random() % half, length = 1 + random() % (half - from);
        const u64 to = half + random() % (half - length + 1);
        std::vector<u8> within = bytes;
        for (u64 i = 0; i < length; ++i)
            setBitAt(within, to + i, bitAt(bytes, from + i));
        // Two aligned offsets copy whole bytes here too, so the bits after the run in its last
        // byte come from the source. They are read from the untouched bytes, not from the changed
        // copy.
        if (to % 8 == 0 && from % 8 == 0)
            for (u64 bit = to + length; bit % 8 != 0; ++bit)
                setBitAt(within, bit, bitAt(bytes, from + (bit - to)));
        self.SetBitIndex(static_cast<u32>(to));
        self.writeBitStream(&self, static_cast<s32>(from), static_cast<s32>(length));
        ASSERT_EQ(self.data, within) << "round " << round;
    }
}

// Long runs (many words of 64 bits) between any two bit offsets, into old
// bytes, ending at the source's last byte or short of it: exactly the run's
// bits change, as above.
TEST(BitStreamCopy, LongUnalignedRunsChangeExactlyTheirBits)
{
    std::mt19937 random(66);
    for (int round = 0; round < 3000; ++round) {
        const size_t sourceBytes = 24 + random() % 300;
        CBitStream source = streamOfBytes(randomBytes(random, sourceBytes));
        const u64 index = random() % 64;
        // Half the runs end in the source's last byte.
        const u64 most = sourceBytes * 8 - index;
        // Odd rounds stop 0 to 7 bits short of the source's end, even ones have at least 128 bits.
        // The smallest source has 192 bits and the largest index is 63, which leaves 129, so the
        // modulus stays above zero.
        const u64 bits = round % 2 ? most - random() % 8 : 128 + random() % (most - 127);
        const size_t destBytes = random() % 400;
        CBitStream dest;
        dest.data = randomBytes(random, destBytes);
        dest.bitsUsed = static_cast<u32>(destBytes == 0 ? 0 : random() % (destBytes * 8 + 1));
        dest.bitIndex = static_cast<u32>(random() % (destBytes * 8 + 17));
        // With both offsets on a byte boundary the copy would bring source bits past the run
        // along, which the model below does not expect, so the cursor moves on by one bit.
        if (index % 8 == 0 && dest.bitIndex % 8 == 0)
            ++dest.bitIndex;
        std::vector<u8> expected = dest.data;
        if (dest.bitIndex + bits > expected.size() * 8)
            expected.resize((dest.bitIndex + bits + 7) / 8, 0);
        for (u64 i = 0; i < bits; ++i)
            setBitAt(expected, dest.bitIndex + i, bitAt(source.data, index + i));
        const u32 cursorAfter = static_cast<u32>(dest.bitIndex + bits);
        dest.writeBitStream(&source, static_cast<s32>(index), static_cast<s32>(bits));
        ASSERT_EQ(dest.data, expected) << "round " << round;
        EXPECT_EQ(dest.getBitIndex(), cursorAfter);
    }
}

// Values of every width written at every bit offset over old bytes, close to
// the buffer's end and far from it, land bit for bit and read back.
TEST(BitStreamCopy, ValuesAtAnyBitLandBitForBitAndReadBack)
{
    std::mt19937 random(66);
    for (int round = 0; round < 4000; ++round) {
        const size_t size = 1 + random() % 20;
        CBitStream stream;
        stream.data = randomBytes(random, size);
        std::vector<u8> expected = stream.data;
        const u32 widths[] = {1, 8, 16, 32};
        const u32 width = widths[random() % 4];
        // A value wider than the buffer is skipped; the subtraction for the position below is
        // unsigned and would wrap.
        if (size * 8 < width)
            continue;
        // The value ends inside the buffer at the latest: 3 bytes and a width of 16 allow
        // positions 0 to 8. The buffer therefore has no need to grow.
        const u32 at = static_cast<u32>(random() % (size * 8 - width + 1));
        const u32 value = static_cast<u32>(random());
        // Shifting 1u by 32 is undefined in C++, so the full width takes the value without a mask.
        const u32 bits = width == 32 ? value : value & ((1u << width) - 1);
        // The highest bit of the value goes first, which is the order the stream writes in.
        for (u32 i = 0; i < width; ++i)
            setBitAt(expected, at + i, (bits >> (width - 1 - i)) & 1);
        stream.autoGrow = false;
        // The whole buffer counts as used, since reads end at the used bits and the value could
        // not be read back otherwise.
        stream.bitsUsed = static_cast<u32>(size * 8);
        stream.SetBitIndex(at);
        switch (width) {
        case 1: stream.write_bool(bits != 0); break;
        case 8: stream.write_u8(static_cast<u8>(bits)); break;
        case 16: stream.write_u16(static_cast<u16>(bits)); break;
        default: stream.write_u32(bits); break;
        }
        ASSERT_EQ(stream.data, expected) << "round " << round << " width " << width << " at " << at;
        stream.SetBitIndex(at);
        switch (width) {
        case 1: EXPECT_EQ(stream.read_bool(), bits != 0); break;
        case 8: EXPECT_EQ(stream.read_u8(), bits); break;
        case 16: EXPECT_EQ(stream.read_u16(), bits); break;
        default: EXPECT_EQ(stream.read_u32(), bits); break;
        }
    }
}

// Swapping trades what two streams hold and where they stand, and keeps
// each one's reference count; the single bits written in place read back.
TEST(BitStreamCopy, SwapTradesBitsAndCursorsNotReferenceCounts)
{
    CBitStream a;
    a.write_u16(0xBEEF);
    a.write_bool(true);
    a.write_bool(false);
    a.write_bool(true);
    // Both streams live on the stack and their counts are set just for comparison; 3 and 1 differ,
    // so a swapped count would show.
    a.refCount = 3;
    CBitStream b;
    b.write_u8(0x5A);
    b.ResetBitIndex();

    a.swapBits(b);
    EXPECT_EQ(a.getBitsUsed(), 8u);
    EXPECT_EQ(a.getBitIndex(), 0u);
    EXPECT_EQ(a.read_u8(), 0x5A);
    EXPECT_EQ(a.refCount, 3);
    EXPECT_EQ(b.getBitsUsed(), 19u);
    EXPECT_EQ(b.getBitIndex(), 19u);
    EXPECT_EQ(b.refCount, 1);
    b.ResetBitIndex();
    EXPECT_EQ(b.read_u16(), 0xBEEF);
    EXPECT_TRUE(b.read_bool());
    EXPECT_FALSE(b.read_bool());
    EXPECT_TRUE(b.read_bool());
    // Past the used bits a read reports and yields false.
    EXPECT_FALSE(b.read_bool());
    EXPECT_EQ(b.getBitIndex(), 19u);
}

TEST(BitStreamBytes, PutAndByteArrays)
{
    CBitStream s;
    // putBytes() writes at the cursor but leaves it where it was. Four skipped bits and 16 written
    // make 20, and 0xAB 0xCD appear shifted by half a byte after a zero.
    s.SetBitIndex(4);
    const u8 two[] = {0xAB, 0xCD};
    s.putBytes(two, 2);
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(s.getBitsUsed(), 20u);
    EXPECT_EQ(s.getBitIndex(), 4u);
    EXPECT_EQ(s.data, (std::vector<u8>{0x0A, 0xBC, 0xD0}));
    // A null pointer adds nothing, even with a count above zero.
    s.putBytes(nullptr, 5);
    EXPECT_EQ(s.Length(), 3u);

    CBitStream arrays;
    arrays.writeByteArray(two, 2);
    arrays.writeByteArray(nullptr, 0);
    arrays.ResetBitIndex();
    u32 count = 0;
    // The array comes from new[] and belongs to the caller, who frees it with delete[].
    u8* bytes = arrays.readByteArray(count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    delete[] bytes;
    // The 9 is there to be overwritten: an array of no bytes returns null and sets the count to 0,
    // so count never keeps an old value.
    count = 9;
    EXPECT_EQ(arrays.readByteArray(count), nullptr);
    EXPECT_EQ(count, 0u);

    CBitStream lying;
    // The count promises 0x7FFFFFFF bytes with one left. The read returns null and stays behind
    // the count.
    lying.write_u32(0x7FFFFFFF);
    lying.write_u8(1);
    lying.ResetBitIndex();
    EXPECT_EQ(lying.readByteArray(count), nullptr);
    EXPECT_EQ(lying.getBitIndex(), 32u);
}

TEST(BitStreamFiles, SaveAndLoad)
{
    ScratchDir dir;
    CBitStream s;
    s.write_u8(0x12);
    s.write_bool(true);
    s.write_u8(0xFF);
    ASSERT_EQ(s.getBitsUsed(), 17u);
    std::string path = dir.file("a/b/saved.dat");
    ASSERT_TRUE(s.SaveToFile(path));
    std::string bytes = ScratchDir::read(path);
    // A file begins with the number of bytes in four bytes, lowest first, and the bytes follow.
    // The 17 bits fill three bytes. The length 7 is given because the text contains zeros.
    EXPECT_EQ(bytes, std::string("\x03\x00\x00\x00\x12\xFF\x80", 7));

    CBitStream loaded;
    loaded.write_u32(99);
    ASSERT_TRUE(loaded.LoadFromFile(path));
    // The file keeps bytes, not bits, so 17 saved bits load as 24. What the stream held before is
    // replaced and the cursor goes to the start.
    EXPECT_EQ(loaded.getBitsUsed(), 24u);
    EXPECT_EQ(loaded.getBitIndex(), 0u);
    EXPECT_EQ(loaded.data, (std::vector<u8>{0x12, 0xFF, 0x80}));
}

TEST(BitStreamFiles, FailuresAreReported)
{
    ScratchDir dir;
    CBitStream empty;
    std::string emptyPath = dir.file("empty.dat");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.SaveToFile(emptyPath));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save - Empty data\n");
    // The file is created before the empty stream is refused, so an empty file stays behind after
    // the failed save.
    EXPECT_TRUE(std::filesystem::exists(emptyPath));

    struct Case {
        const char* what;
        std::string contents;
        const char* out;
        const char* err;
    };
    // The lengths are spelled out because a plain literal would end at its first zero. The counts
    // are lowest byte first: \x05 promises five bytes where two follow, and \xFF\xFF\xFF\x7F is
    // 0x7FFFFFFF. Just the file without a full count makes the read itself complain on stderr.
    const Case cases[] = {
        {"empty file", "", "Bad size in file %s\n", "fread read error"},
        {"zero count", std::string("\0\0\0\0", 4), "Bad size in file %s\n", ""},
        {"negative count", std::string("\xFF\xFF\xFF\xFF", 4), "Bad size in file %s\n", ""},
        {"count beyond the file", std::string("\x05\0\0\0\x01\x02", 6), "Bad size in file %s\n", ""},
        {"huge count", std::string("\xFF\xFF\xFF\x7F\x01", 5), "Bad size in file %s\n", ""},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("bad.dat", c.contents);
        CBitStream s;
        // The stream holds a byte beforehand, so the checks on length and used bits show that a
        // failed load empties it.
        s.write_u8(1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.LoadFromFile(path)) << c.what;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(out, "Bad size in file " + path + "\n") << c.what;
        EXPECT_EQ(s.Length(), 0u) << c.what;
        EXPECT_EQ(s.getBitsUsed(), 0u) << c.what;
    }

    CBitStream s;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.LoadFromFile(dir.file("missing.dat")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open - Invalid File " + dir.file("missing.dat") + "\n");

    s.write_u8(1);
    // An ordinary file stands where the path needs a directory, so opening for writing fails.
    std::string blocker = dir.write("blocker", "x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.SaveToFile(blocker + "/x.dat"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save - Invalid File " + blocker + "/x.dat\n");

#ifdef __linux__
    // A write that cannot complete is reported.
    if (std::filesystem::exists("/dev/full")) {
        // /dev/full opens normally and fails writes with "no space left", which reaches the error
        // path after a successful open.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.SaveToFile("/dev/full"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save - Write error /dev/full\n");
    }
#endif
}
