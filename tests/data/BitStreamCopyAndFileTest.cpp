#include <gtest/gtest.h>

#include <filesystem>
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
    EXPECT_EQ(outer.getBitsUsed(), 1u + 32 + 9 + 32);

    outer.ResetBitIndex();
    EXPECT_FALSE(outer.read_bool());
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
    lying.write_u32(100);
    lying.write_u8(1);
    lying.ResetBitIndex();
    EXPECT_FALSE(lying.saferead_CBitStream(&target));
    EXPECT_EQ(lying.getBitIndex(), 32u);

    CBitStream nonEmpty;
    nonEmpty.write_u32(8);
    nonEmpty.write_u8(1);
    nonEmpty.ResetBitIndex();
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
    dest.opAssign(source);
    EXPECT_EQ(dest.getBitIndex(), 20u);
    EXPECT_EQ(dest.getBitsUsed(), 20u);
    EXPECT_EQ(dest.data, (std::vector<u8>{0xBE, 0xEF, 0xB0}));
    dest.opAssign(dest);
    EXPECT_EQ(dest.getBitsUsed(), 20u);

    CBitStream copy(source);
    EXPECT_EQ(copy.data, source.data);
    EXPECT_EQ(copy.getBitIndex(), source.getBitIndex());
    EXPECT_EQ(copy.refCount, 1);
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
    s.SetBitIndex(4);
    const u8 two[] = {0xAB, 0xCD};
    s.putBytes(two, 2);
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(s.getBitsUsed(), 20u);
    EXPECT_EQ(s.getBitIndex(), 4u);
    EXPECT_EQ(s.data, (std::vector<u8>{0x0A, 0xBC, 0xD0}));
    s.putBytes(nullptr, 5);
    EXPECT_EQ(s.Length(), 3u);

    CBitStream arrays;
    arrays.writeByteArray(two, 2);
    arrays.writeByteArray(nullptr, 0);
    arrays.ResetBitIndex();
    u32 count = 0;
    u8* bytes = arrays.readByteArray(count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    delete[] bytes;
    count = 9;
    EXPECT_EQ(arrays.readByteArray(count), nullptr);
    EXPECT_EQ(count, 0u);

    CBitStream lying;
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
    EXPECT_EQ(bytes, std::string("\x03\x00\x00\x00\x12\xFF\x80", 7));

    CBitStream loaded;
    loaded.write_u32(99);
    ASSERT_TRUE(loaded.LoadFromFile(path));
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
    EXPECT_TRUE(std::filesystem::exists(emptyPath));

    struct Case {
        const char* what;
        std::string contents;
        const char* out;
        const char* err;
    };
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
    std::string blocker = dir.write("blocker", "x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.SaveToFile(blocker + "/x.dat"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save - Invalid File " + blocker + "/x.dat\n");

#ifdef __linux__
    // A write that cannot complete is reported.
    if (std::filesystem::exists("/dev/full")) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.SaveToFile("/dev/full"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to save - Write error /dev/full\n");
    }
#endif
}
