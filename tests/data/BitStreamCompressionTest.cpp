/*
 * Checks how a stream is packed with FastLZ and unpacked again. Compress() ends the stream with a
 * marker byte, 1 when the bytes before it are packed and 0 when they are stored as they were, and
 * returns whether it packed. Decompress() goes by that last byte: it returns false and leaves the
 * stream alone when the content was stored or cannot be unpacked. The tests go through the size
 * threshold, both levels, damaged input, the output limit and the working space that successive
 * streams share.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "StreamBytes.h"
#include "data/BitStream.h"


TEST(BitStreamCompression, EmptyAndSmallStreamsAreStored)
{
    CBitStream empty;
    EXPECT_FALSE(empty.Compress(1));
    // Even an empty stream gets its marker, and a refused Decompress() does not take it off again,
    // so the 8 bits stay.
    EXPECT_EQ(empty.data, std::vector<u8>{0});
    EXPECT_EQ(empty.getBitsUsed(), 8u);
    EXPECT_FALSE(empty.Decompress());
    EXPECT_EQ(empty.getBitsUsed(), 8u);

    // 248 used bits are stored as they are; from 249 on FastLZ is tried.
    const std::string text = "abcdefghijklmnopabcdefghijklmno";
    // The text has 31 characters, 248 bits; with the marker the stored stream has 256. The cursor
    // set to 5 shows that storing does not move it.
    CBitStream small;
    for (char c : text)
        small.write_u8(static_cast<u8>(c));
    ASSERT_EQ(small.getBitsUsed(), 248u);
    small.SetBitIndex(5);
    EXPECT_FALSE(small.Compress(1));
    EXPECT_EQ(small.getBitsUsed(), 256u);
    EXPECT_EQ(small.getBitIndex(), 5u);
    EXPECT_EQ(small.data.back(), 0);

    CBitStream justOver;
    for (char c : text)
        justOver.write_u8(static_cast<u8>(c));
    justOver.write_bool(false);
    ASSERT_EQ(justOver.getBitsUsed(), 249u);
    ASSERT_TRUE(justOver.Compress(1));
    ASSERT_TRUE(justOver.Decompress());
    // Packing works on whole bytes, so 249 bits come back as 32 bytes, the last of which holds the
    // single bool.
    EXPECT_EQ(justOver.Length(), 32u);
    EXPECT_EQ(std::string(justOver.data.begin(), justOver.data.begin() + 31), text);
}

TEST(BitStreamCompression, UnknownLevelsStore)
{
    for (int level : {0, 3, -1}) {
        CBitStream s = streamOfBytes(std::vector<u8>(1000, 0));
        EXPECT_FALSE(s.Compress(level)) << level;
        // 1000 bytes are 8000 bits, and the marker adds 8.
        EXPECT_EQ(s.getBitsUsed(), 8008u);
        EXPECT_EQ(s.data.back(), 0);
    }
}

TEST(BitStreamCompression, UnalignedStoreEndsInAZeroByte)
{
    CBitStream s;
    s.write_u8(0xFF);
    s.write_bool(true);
    s.write_bool(true);
    EXPECT_FALSE(s.Compress(1));
    // The marker follows the used bits directly, without alignment: 10 bits plus 8 are 18, which
    // reach into a third byte.
    EXPECT_EQ(s.getBitsUsed(), 18u);
    EXPECT_EQ(s.data, (std::vector<u8>{0xFF, 0xC0, 0x00}));
    EXPECT_FALSE(s.Decompress());
}

TEST(BitStreamCompression, ZerosRoundTripAtBothLevels)
{
    for (int level : {1, 2}) {
        CBitStream s = streamOfBytes(std::vector<u8>(4000, 0));
        ASSERT_TRUE(s.Compress(level));
        EXPECT_EQ(s.data.back(), 1);
        EXPECT_EQ(s.getBitsUsed(), 8 * s.Length());
        EXPECT_EQ(s.getBitIndex(), 0u);
        // The top three bits of a FastLZ block hold its level less one, so level 1 gives 0 and
        // level 2 gives 1.
        EXPECT_EQ(s.data[0] >> 5, level - 1);
        EXPECT_LT(s.Length(), 4000u / 10);
        ASSERT_TRUE(s.Decompress());
        EXPECT_EQ(s.data, std::vector<u8>(4000, 0));
        EXPECT_EQ(s.getBitsUsed(), 32000u);
        EXPECT_EQ(s.getBitIndex(), 0u);
    }
}

TEST(BitStreamCompression, MixedContentRoundTrips)
{
    std::mt19937 rng(3);
    for (int level : {1, 2}) {
        CBitStream s;
        for (int i = 0; i < 3000; ++i) {
            // A round adds 65 or 81 bits, both one more than a multiple of 8, so the repeated text
            // starts one bit further on each time.
            s.write_u16(static_cast<u16>(i % 50));
            s.write_bool(rng() % 2);
            s.write_string(i % 7 ? "blob" : "player");
        }
        std::vector<u8> original(s.data.begin(), s.data.begin() + s.getBytesUsed());
        ASSERT_TRUE(s.Compress(level));
        ASSERT_TRUE(s.Decompress());
        EXPECT_EQ(s.data, original);
    }
    // Noise does not pay: stored with the 0 marker.
    std::vector<u8> noise(2000);
    for (u8& b : noise)
        b = static_cast<u8>(rng());
    CBitStream s = streamOfBytes(noise);
    EXPECT_FALSE(s.Compress(2));
    // 2000 bytes of noise plus the marker; the refused Decompress() below keeps the marker, so the
    // length stays 2001.
    EXPECT_EQ(s.Length(), 2001u);
    EXPECT_FALSE(s.Decompress());
    EXPECT_EQ(s.Length(), 2001u);
}

TEST(BitStreamCompression, CorruptStreamsAreLeftUntouched)
{
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        u32 bits;
        const char* line;
    };
    // No last byte here is 0, so Decompress() tries to unpack what precedes it, and the messages
    // give that length without the marker. 0x40 names a third level, as 0x40 >> 5 is 2. 0x05
    // announces six literals where two follow.
    const Case cases[] = {
        {"two bytes", {0x00, 0x05}, 16, "Decompress_FastLZ: output too null 1 \n"},
        {"unknown level", {0x40, 1, 2, 3, 1}, 40,
         "Decompress_FastLZ: output too small 4 / 6553600 (data isnt compressed or corrupted?)\n"},
        {"truncated block", {0x05, 'a', 'b', 1}, 32,
         "Decompress_FastLZ: output too small 3 / 6553600 (data isnt compressed or corrupted?)\n"},
        {"match before the start", {0x00, 'a', 0x20, 0x09, 1}, 40,
         "Decompress_FastLZ: output too small 4 / 6553600 (data isnt compressed or corrupted?)\n"},
    };
    for (const Case& c : cases) {
        CBitStream s = streamOfBytes(c.bytes);
        s.bitsUsed = c.bits;
        // A cursor away from the start lets the loop see that a failure does not reset it.
        s.SetBitIndex(3);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.Decompress()) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
        EXPECT_EQ(s.data, c.bytes) << c.what;
        EXPECT_EQ(s.getBitsUsed(), c.bits) << c.what;
        EXPECT_EQ(s.getBitIndex(), 3u) << c.what;
    }
}

TEST(BitStreamCompression, OutputLargerThanTheScratchIsRefused)
{
    // A level 2 block that expands to more than the 6,553,600-byte limit.
    CBitStream s;
    // 0x20 marks level 2 and one literal, the 0 after it. 0xE0 opens a long match whose length
    // grows by 255 with each 0xFF: 25,710 of them make 6,556,050 bytes, just over the limit. Then
    // a 0 ends the length, another gives the distance, and the 1 is the marker.
    s.write_u8(0x20);
    s.write_u8(0);
    s.write_u8(0xE0);
    for (int i = 0; i < 6553600 / 255 + 10; ++i)
        s.write_u8(0xFF);
    s.write_u8(0);
    s.write_u8(0);
    s.write_u8(1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.Decompress());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("output too small"), std::string::npos);
    EXPECT_EQ(s.data[0], 0x20);
}

TEST(BitStreamCompression, AStreamNeverReceivesBytesOfAnEarlierOne)
{
    // A large stream leaves the shared working space full of its bytes; the
    // small streams after it, compressed and decompressed, hold exactly their
    // own bytes, and a match reaching back past what was written is refused.
    for (int level : {1, 2}) {
        CBitStream large;
        for (int i = 0; i < 200000; ++i)
            large.write_u32(0xABABABABu);
        ASSERT_TRUE(large.Compress(level));
        ASSERT_TRUE(large.Decompress());
        ASSERT_EQ(large.Length(), 800000u);

        const std::string text = "the quick brown fox jumps over the lazy dog; the quick brown fox";
        CBitStream small;
        for (char c : text)
            small.write_u8(static_cast<u8>(c));
        // The text is 64 characters, 512 bits, so it is past the storing threshold, and its
        // repeated words give FastLZ a match.
        ASSERT_TRUE(small.Compress(level));
        ASSERT_TRUE(small.Decompress());
        EXPECT_EQ(std::string(small.data.begin(), small.data.end()), text) << level;
        EXPECT_EQ(small.getBitsUsed(), text.size() * 8) << level;

        // One literal, then a match 10 bytes back: only 1 byte was written.
        CBitStream reachesBack = streamOfBytes({0x00, 'a', 0x20, 0x09, 1});
        reachesBack.bitsUsed = 40;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(reachesBack.Decompress()) << level;
        // The message is fetched just to end the capture; its wording is checked with the corrupt
        // streams above.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(reachesBack.data, (std::vector<u8>{0x00, 'a', 0x20, 0x09, 1})) << level;
    }
}
