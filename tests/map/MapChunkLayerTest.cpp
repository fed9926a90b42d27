/*
 * Checks the fire and water layers of a map, which keep one bit per tile in chunks of 8 x 8. A
 * real change through setTile marks a chunk dirty, dirty chunks go out as a delta through the
 * once-message queue, and ReadChunks or ReadAll take such streams back in. Beside its mask a chunk
 * has a snapshot, read with wasSet, that changes are compared with. Masks are altered through the
 * layer's own functions, so that its count of chunks with bits stays right. Streams written here
 * are wound back with ResetBitIndex before they are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "MapFixture.h"
#include "data/BitStream.h"
#include "map/MapChunkLayer.h"

using ChunkLayer = MapFixture;

namespace {
// Spells a stream as 0s and 1s in the order they were written. Reading moves the bit index, so the
// walk goes over a copy and the caller's stream is left as it was. Whole numbers come out highest
// bit first: a u8 of 1 gives 00000001.
std::string bits(const CBitStream& s)
{
    CBitStream copy(s);
    copy.ResetBitIndex();
    std::string out;
    for (u32 i = 0; i < s.getBitsUsed(); ++i)
        out += copy.read_bool() ? '1' : '0';
    return out;
}
} // namespace

TEST_F(ChunkLayer, GridHasAnExtraColumnAndRow)
{
    // The grid is the map size divided by 8, plus one each way: 16 / 8 + 1 = 3 columns and 8 / 8 +
    // 1 = 2 rows, 6 chunks.
    make(16, 8);
    EXPECT_EQ(map->fire->gridWidth, 3);
    EXPECT_EQ(map->fire->gridHeight, 2);
    EXPECT_EQ(map->fire->allChunks().size(), 6u);
    EXPECT_EQ(map->fire->messageType, 74);
    EXPECT_EQ(map->water->messageType, 73);
}

TEST_F(ChunkLayer, DeltaFormsAndTheirMessages)
{
    make(16, 8);
    CMapFire& fire = *map->fire;
    // With no chunk dirty, the list is just its closing 0 bit, and SendDirtyChunks queues no
    // message at all instead of sending that one bit.
    fire.changeEachChunk([](MapChunk& c) { c.dirty = false; });
    CBitStream empty;
    fire.WriteDirtyChunks(empty);
    EXPECT_EQ(bits(empty), "0");
    fire.SendDirtyChunks();
    EXPECT_TRUE(queuedOnceMessages().empty());

    for (s32 y = 0; y < 8; ++y)
        for (s32 x = 0; x < 8; ++x)
            fire.setTile(x + 8, y, true); // chunk (1, 0) all set
    fire.setTile(0, 0, true);              // chunk (0, 0) one bit
    fire.SendDirtyChunks();
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].type, 74);
    // A listed chunk is a 1 bit, x and y as bytes, then a bit telling whether the chunk is
    // uniform. Chunk (0, 0) is mixed: 0, then its 64 bits as two 32-bit words, with tile (0, 0) as
    // the lowest bit of the first. Chunk (1, 0) is full: 11, uniform and set, with no mask after
    // it. The last 0 ends the list. Chunks come in grid order, although (1, 0) was written first.
    const std::string expected = std::string("1") + "00000000" + "00000000" + "0" +
                                 "00000000000000000000000000000001" + "00000000000000000000000000000000" + "1" +
                                 "00000001" + "00000000" + "11" + "0";
    EXPECT_EQ(bits(queuedOnceMessages()[0].payload), expected);
}

TEST_F(ChunkLayer, SetTileMarksDirtyOnlyForARealChange)
{
    make(16, 8);
    CMapWater& water = *map->water;
    // The pointer is kept through the whole test, so setTile and changeChunk have to alter the
    // chunk in place.
    const MapChunk* chunk = water.getChunk(0, 0);
    const auto clean = [](MapChunk& c) { c.dirty = false; };
    water.changeChunk(0, 0, clean);
    water.setTile(1, 1, false); // mask and snapshot already clear
    EXPECT_FALSE(chunk->dirty);
    water.setTile(1, 1, true);
    EXPECT_TRUE(chunk->dirty);
    water.changeChunk(0, 0, clean);
    water.setTile(1, 1, true); // set in the mask, not yet in the snapshot
    EXPECT_TRUE(chunk->dirty);
    water.setTile(-1, 0, true);
    // Column 16 lies outside the map but inside the grid's extra column, 16 / 8 = 2, so a check
    // against the grid alone would let it through.
    water.setTile(16, 0, true);
    EXPECT_FALSE(water.isSet(16, 0));
}

TEST_F(ChunkLayer, ReceivedListBeyondTheGridChangesNothing)
{
    make(16, 8);
    CBitStream s;
    // The first entry is valid, chunk (0, 0) uniform and set; the second names chunk x 3, where
    // the highest is 2. The first chunk must still read clear afterwards, so the list has to be
    // checked to its end before a mask is touched.
    s.write_bool(true);
    s.write_u8(0);
    s.write_u8(0);
    s.write_bool(true);
    s.write_bool(true);
    s.write_bool(true);
    s.write_u8(3); // grid is 3 wide
    s.write_u8(0);
    s.write_bool(true);
    s.write_bool(true);
    s.write_bool(false);
    s.ResetBitIndex();
    EXPECT_FALSE(map->water->ReadChunks(s));
    EXPECT_FALSE(map->water->isSet(0, 0));

    // Here the list breaks off after the x byte. Running out of bits is a refusal, not an end of
    // the list.
    CBitStream cut;
    cut.write_bool(true);
    cut.write_u8(0);
    cut.ResetBitIndex();
    EXPECT_FALSE(map->water->ReadChunks(cut));
}

TEST_F(ChunkLayer, RulesRunOnEveryPeriodthChunk)
{
    // The grid is 3 x 3, so tile (8, 8) is in chunk (1, 1), index 1 + 1 * 3 = 4. An Update takes
    // the chunks whose index mod period equals the phase, then moves the phase on.
    make(16, 16); // 9 chunks
    CMapFire& fire = *map->fire;
    fire.period = 4;
    fire.setTile(0, 0, true);
    fire.setTile(8, 8, true); // chunk index 4
    fire.Update();            // phase 0: chunks 0 and 4
    // The checks read the snapshot, not the mask: these tiles have no fuel, so the same run puts
    // the fire out.
    EXPECT_TRUE(fire.wasSet(0, 0));
    EXPECT_TRUE(fire.wasSet(8, 8));
    EXPECT_EQ(fire.phase, 1);
}

TEST_F(ChunkLayer, TheFullFormReadsBackWholeAndAWrongMarkerIsRefused)
{
    make(16, 8);
    CMapWater& water = *map->water;
    water.setTile(3, 2, true);
    water.setTile(12, 7, true);
    CBitStream full;
    ASSERT_TRUE(water.WriteAll(full));

    // The same layer under a second name. Init empties it, so bits found after ReadAll must have
    // come from the stream.
    CMapWater& fresh = water;
    fresh.Init(); // every bit dropped
    ASSERT_FALSE(fresh.isSet(3, 2));
    full.ResetBitIndex();
    ASSERT_TRUE(fresh.ReadAll(full));
    EXPECT_TRUE(fresh.isSet(3, 2));
    EXPECT_TRUE(fresh.isSet(12, 7));
    EXPECT_FALSE(fresh.isSet(4, 2));
    // What was read is also the snapshot the next delta compares with.
    EXPECT_TRUE(fresh.wasSet(3, 2));
    EXPECT_TRUE(fresh.wasSet(12, 7));

    CBitStream wrong;
    // Flipping one bit gives a byte sure to differ from the marker, whatever its value.
    wrong.write_u8(CMapChunkLayer::kFullFormMarker ^ 1);
    wrong.write_bool(false);
    wrong.ResetBitIndex();
    EXPECT_FALSE(fresh.ReadAll(wrong));
    CBitStream empty;
    EXPECT_FALSE(fresh.ReadAll(empty));
}

// Whether a layer has any bit set is answered from a kept count of the
// chunks with bits: through every way a mask changes, the answer and each
// tile's bit agree with the masks themselves.
TEST_F(ChunkLayer, WhetherAnyBitIsSetFollowsEveryChangeOfTheMasks)
{
    make(16, 16);
    CMapWater& water = *map->water;
    CBitStream oneChunkFull;
    {
        // Prepares a full form with one bit set, tile (9, 9) in chunk (1, 1), for a later step,
        // and empties the layer again before the first one.
        CMapWater& source = water;
        source.setTile(9, 9, true);
        ASSERT_TRUE(source.WriteAll(oneChunkFull));
        source.Init();
    }
    // Builds a delta of a single uniform chunk: with full its 64 tiles are set, without it they
    // are cleared.
    auto received = [](u8 x, u8 y, bool full) {
        CBitStream s;
        s.write_bool(true);
        s.write_u8(x);
        s.write_u8(y);
        s.write_bool(true);
        s.write_bool(full);
        s.write_bool(false);
        s.ResetBitIndex();
        return s;
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool anyBit;
    };
    // Steps build on one another, so their order matters: clearing one of two tiles in different
    // chunks leaves the answer true, clearing the second turns it false. World position (20, 44)
    // is tile (2, 5) at 8 units a tile, the bit that the next step clears.
    const std::vector<Step> steps = {
        {"a fresh layer", [] {}, false},
        {"a tile set", [&] { water.setTile(1, 1, true); }, true},
        {"a tile of another chunk set", [&] { water.setTile(9, 1, true); }, true},
        {"the first tile cleared", [&] { water.setTile(1, 1, false); }, true},
        {"the other tile cleared", [&] { water.setTile(9, 1, false); }, false},
        {"a world position set", [&] { water.setTile(Vec2f(20, 44), true); }, true},
        {"its bit cleared by the rules' clear",
         [&] { water.changeChunk(0, 0, [&](MapChunk& c) { water.clearTileBit(c, 2, 5); }); }, false},
        {"a received full chunk", [&] { CBitStream s = received(1, 1, true); ASSERT_TRUE(water.ReadChunks(s)); }, true},
        {"the chunk received empty", [&] { CBitStream s = received(1, 1, false); ASSERT_TRUE(water.ReadChunks(s)); },
         false},
        {"a whole layer read (a map loaded)",
         [&] {
             oneChunkFull.ResetBitIndex();
             ASSERT_TRUE(water.ReadAll(oneChunkFull));
         },
         true},
        {"the layer made anew", [&] { water.Init(); }, false},
        {"a mask written in place", [&] { water.changeChunk(1, 1, [](MapChunk& c) { c.mask = 4; }); }, true},
        {"every mask written in place", [&] { water.changeEachChunk([](MapChunk& c) { c.mask = 0; }); }, false},
        {"water set for the rules", [&] { water.setTile(5, 6, true); }, true},
    };
    // Compares the kept answer with a fresh count over the masks and with a look at each tile.
    // isSet stands first in the || so that it is called for each tile, even after a set one was
    // found.
    auto agrees = [&](const char* what) {
        bool tileSet = false;
        for (s32 y = 0; y < 16; ++y)
            for (s32 x = 0; x < 16; ++x)
                tileSet = water.isSet(x, y) || tileSet;
        EXPECT_EQ(water.hasAnyBit(), water.countChunksWithBits() > 0) << what;
        EXPECT_EQ(water.hasAnyBit(), tileSet) << what;
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(water.hasAnyBit(), step.anyBit) << step.what;
        agrees(step.what);
    }
    // The rules move and drop the water chunk by chunk; the answer follows.
    water.period = 1;
    // A period of 1 gives each chunk its turn on every tick, so bits can leave one chunk and enter
    // another within the same Update.
    for (int tick = 0; tick < 40; ++tick) {
        water.Update();
        agrees("a tick of the rules");
    }
}
