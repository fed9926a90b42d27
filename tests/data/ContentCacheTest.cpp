/*
 * Checks a cache of bit streams that are found by path or by index, and the packed list through
 * which one cache passes its streams to another. bitsOf and readBits turn vectors of 0 and 1 into
 * streams and back, so contents compare as plain vectors. The tests go from adding and finding on
 * one cache, through the exact layout of the list, to reading it into a second cache and refusing
 * damaged lists. Writing leaves a stream's bit index behind the last bit, so hand-made packets are
 * rewound before they are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/BitStream.h"
#include "data/ContentCache.h"

namespace {

CBitStream bitsOf(const std::vector<int>& bits)
{
    CBitStream bs;
    for (int b : bits)
        bs.write_bool(b != 0);
    return bs;
}

// Rewinds first, so the stream's position on entry does not matter. Reading moves the index, which
// is why the stream cannot be const.
std::vector<int> readBits(CBitStream& bs)
{
    std::vector<int> bits;
    bs.ResetBitIndex();
    for (u32 i = 0; i < bs.getBitsUsed(); ++i)
        bits.push_back(bs.read_bool() ? 1 : 0);
    return bits;
}

} // namespace

TEST(ContentCache, StreamsByPathAndIndex)
{
    CContentCache cache;
    const CBitStream first = bitsOf({1, 0, 1});
    const CBitStream second = bitsOf({0, 1, 1, 1, 0});
    EXPECT_EQ(cache.AddConfigStream("Entities/a.cfg", first), 0);
    EXPECT_EQ(cache.AddConfigStream("Entities/b.cfg", second), 1);
    EXPECT_EQ(cache.FindConfigIndex("Entities/b.cfg"), 1);
    ASSERT_NE(cache.FindConfigStream("Entities/a.cfg"), nullptr);
    EXPECT_EQ(readBits(*cache.FindConfigStream("Entities/a.cfg")), (std::vector<int>{1, 0, 1}));
    // Two streams take indexes 0 and 1, so 2 is just past the end. -1 is what a failed
    // FindConfigIndex returns.
    EXPECT_EQ(cache.GetConfigStream(2), nullptr);
    EXPECT_EQ(cache.GetConfigStream(-1), nullptr);
    EXPECT_EQ(cache.FindConfigStream("Entities/none.cfg"), nullptr);

    // Adding a path again replaces the bits in place.
    EXPECT_EQ(cache.AddConfigStream("Entities/a.cfg", bitsOf({1, 1, 1, 1, 1, 1, 1, 1, 0, 0})), 0);
    EXPECT_EQ(cache.getConfigStreamCount(), 2u);
    EXPECT_EQ(readBits(*cache.GetConfigStream(0)), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));

    // One-character paths find nothing, even once added.
    cache.AddConfigStream("x", first);
    EXPECT_EQ(cache.FindConfigStream("x"), nullptr);
    EXPECT_EQ(cache.FindConfigIndex("x"), -1);
}

TEST(ContentCache, WrittenListLayout)
{
    CContentCache cache;
    cache.AddConfigStream("a.cfg", bitsOf({1, 0, 1}));
    cache.AddConfigStream("b.cfg", bitsOf({1, 1, 0, 0, 1, 0, 1, 0, 1, 1}));
    CBitStream out;
    cache.WriteConfigStreams(out);
    // A 16-bit stream count, then for each stream a 32-bit length in bits and the bits themselves,
    // unpadded: 93 bits here.
    EXPECT_EQ(out.getBitsUsed(), 16u + 32u + 3u + 32u + 10u);
    out.ResetBitIndex();
    EXPECT_EQ(out.read_u16(), 2u);
    EXPECT_EQ(out.read_u32(), 3u);
    // The second length starts at bit 51, in the middle of a byte.
    out.SetBitIndex(16 + 32 + 3);
    EXPECT_EQ(out.read_u32(), 10u);
}

TEST(ContentCache, StreamListRoundTrip)
{
    CContentCache server;
    server.AddConfigStream("Entities/a.cfg", bitsOf({1, 0, 1}));
    server.AddConfigStream("Entities/empty.cfg", CBitStream());
    std::vector<int> longBits;
    for (int i = 0; i < 300; ++i)
        longBits.push_back((i * 7) % 3 == 0);
    server.AddConfigStream("Entities/c.cfg", bitsOf(longBits));

    CBitStream packet;
    packet.write_u8(4); // the packet type byte in front
    server.WriteConfigStreams(packet);
    // The list is read from the current bit index, so the type byte has to be consumed first.
    packet.ResetBitIndex();
    packet.read_u8();

    CContentCache client;
    client.AddConfigStream("Entities/local.cfg", bitsOf({0, 0}));
    ASSERT_TRUE(client.ReadConfigStreams(packet));
    // The empty stream is not kept: later streams move down one index.
    ASSERT_EQ(client.getConfigStreamCount(), 2u);
    EXPECT_EQ(readBits(*client.GetConfigStream(0)), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(readBits(*client.GetConfigStream(1)), longBits);

    // The client's own path index named its own list: it is rebuilt (emptied),
    // so a load by path never gets one of the server's streams by mistake.
    EXPECT_EQ(client.FindConfigIndex("Entities/local.cfg"), -1);
    EXPECT_EQ(client.FindConfigStream("Entities/local.cfg"), nullptr);
    EXPECT_EQ(client.AddConfigStream("Entities/local.cfg", bitsOf({0, 0})), 2);
}

TEST(ContentCache, DamagedStreamListsAreRefused)
{
    CContentCache client;
    client.AddConfigStream("Entities/local.cfg", bitsOf({1}));

    // Too short even for the count. The local stream is gone all the same: a failed read does not
    // bring the old list back.
    CBitStream empty;
    EXPECT_FALSE(client.ReadConfigStreams(empty));
    EXPECT_EQ(client.getConfigStreamCount(), 0u);

    CBitStream zero;
    zero.write_u16(0);
    zero.ResetBitIndex();
    EXPECT_TRUE(client.ReadConfigStreams(zero));
    EXPECT_EQ(client.getConfigStreamCount(), 0u);

    // After the first stream's 4 bits only 4 remain, too few for another length. The stream
    // already read stays.
    CBitStream tooMany; // says three, holds one
    tooMany.write_u16(3);
    tooMany.write_u32(4);
    tooMany.write_u8(0xF0);
    tooMany.ResetBitIndex();
    EXPECT_FALSE(client.ReadConfigStreams(tooMany));
    EXPECT_EQ(client.getConfigStreamCount(), 1u);

    // The bits would start at bit 48, and 48 + 0xFFFFFFF0 wraps to 32 in 32 bits, so a bounds
    // check on such a sum would pass.
    CBitStream huge; // a bit count far past the end of the packet
    huge.write_u16(1);
    huge.write_u32(0xFFFFFFF0u);
    huge.write_u32(0);
    huge.ResetBitIndex();
    EXPECT_FALSE(client.ReadConfigStreams(huge));
    EXPECT_EQ(client.getConfigStreamCount(), 0u);
}
