// The map of stored states by snapshot counter: what stays after dropping the
// old entries, with counters that run on by one, that skip, that jump far and
// that come out of order, and the copies shared between maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "net/StateMap.h"

namespace {

std::unique_ptr<CBitStream> stateOf(u32 tick)
{
    auto s = std::make_unique<CBitStream>();
    s->write_u32(tick);
    return s;
}

// The ticks from first to last, by step.
std::vector<u32> run(u32 first, u32 last, u32 step = 1)
{
    std::vector<u32> out;
    for (u32 t = first; t <= last; t += step)
        out.push_back(t);
    return out;
}

struct Case
{
    std::string name;
    std::vector<u32> stored;
    // Applied in order: eraseBelow, or trim when `trim` is set.
    std::vector<std::pair<bool, u32>> drops;
    std::vector<u32> kept;
};

TEST(StateMap, DroppingOldEntriesKeepsExactlyTheLaterOnes)
{
    const std::vector<Case> cases = {
        {"one by one", run(1, 10), {{false, 4}, {false, 5}, {false, 5}}, run(5, 10)},
        {"with gaps", {2, 3, 7, 8, 12}, {{false, 8}}, {8, 12}},
        {"far below the lowest", {100, 101}, {{false, 50}}, {100, 101}},
        {"a jump past every slot", {2, 5, 9, 4000}, {{false, 3000}}, {4000}},
        {"everything", run(1, 5), {{false, 6}}, {}},
        {"out of order", {10, 3, 11, 1}, {{false, 4}}, {10, 11}},
        {"below an earlier drop", {10, 11, 5}, {{false, 9}, {false, 7}}, {10, 11}},
        {"trim at 301 entries", run(1, 301), {{true, 302}}, run(2, 301)},
        {"trim at 300 entries does nothing", run(1, 300), {{true, 400}}, run(1, 300)},
        {"trim of an early tick does nothing", run(1, 320), {{true, 300}}, run(1, 320)},
        {"trim over a long run", run(1, 700), {{true, 500}, {true, 701}}, run(401, 700)},
    };
    for (const Case& c : cases) {
        StateMap map;
        for (u32 t : c.stored)
            map.insert(t, stateOf(t));
        for (const auto& [trim, tick] : c.drops) {
            if (trim)
                map.trim(tick);
            else
                map.eraseBelow(tick);
        }
        EXPECT_EQ(map.size(), c.kept.size()) << c.name;
        for (u32 t : c.stored) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), t) != c.kept.end();
            CBitStream* found = map.find(t);
            EXPECT_EQ(found != nullptr, kept) << c.name << ": tick " << t;
            if (found) {
                found->ResetBitIndex();
                EXPECT_EQ(found->read_u32(), t) << c.name;
            }
        }
    }
}

TEST(StateMap, TheLastStoredIsAtHandUntilDroppedAndAStoreReplaces)
{
    StateMap map;
    map.insert(7, stateOf(7));
    map.insert(8, stateOf(8));
    CBitStream* eight = map.find(8);
    ASSERT_NE(eight, nullptr);
    // Stored again under the same tick: replaced, one entry.
    map.insert(8, stateOf(80));
    EXPECT_EQ(map.size(), 2u);
    map.find(8)->ResetBitIndex();
    EXPECT_EQ(map.find(8)->read_u32(), 80u);
    map.eraseBelow(9);
    EXPECT_EQ(map.find(8), nullptr);
    EXPECT_EQ(map.size(), 0u);
    // Stores after a drop start afresh.
    map.insert(20, stateOf(20));
    map.eraseBelow(20);
    EXPECT_NE(map.find(20), nullptr);
    map.clear();
    EXPECT_EQ(map.find(20), nullptr);
    EXPECT_EQ(map.size(), 0u);
}

// Stores and drops that go round the end of the room held, then past it
// (the room grows), with a counter below the last one on the way.
TEST(StateMap, EntriesStayInOrderWhenStoresGoRoundAndTheRoomGrows)
{
    StateMap map;
    std::vector<u32> held;
    u32 next = 1;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 3 + round % 5; ++i) {
            map.insert(next, stateOf(next));
            held.push_back(next);
            next += 1 + u32(round % 2);
        }
        if (round % 7 == 3) {
            // One between the two last (there is room: the step is 2 on odd rounds).
            const u32 between = held.back() - 1;
            if (std::find(held.begin(), held.end(), between) == held.end()) {
                map.insert(between, stateOf(between));
                held.insert(held.end() - 1, between);
            }
        }
        const u32 below = held[held.size() / 2];
        map.eraseBelow(below);
        held.erase(held.begin(), std::lower_bound(held.begin(), held.end(), below));
        ASSERT_EQ(map.size(), held.size()) << "round " << round;
        for (u32 t : held) {
            CBitStream* found = map.find(t);
            ASSERT_NE(found, nullptr) << "round " << round << " tick " << t;
            found->ResetBitIndex();
            EXPECT_EQ(found->read_u32(), t);
        }
    }
}

TEST(StateMap, ASharedCopyLivesWhileAnyMapHoldsIt)
{
    CBitStream source;
    source.write_u16(0xBEEF);
    StateRef copy = StateRef::copyOf(source);
    source.ResetBuffer(true);
    StateMap a, b;
    a.insert(1, copy);
    b.insert(5, copy);
    copy = StateRef();
    a.eraseBelow(2);
    CBitStream* held = b.find(5);
    ASSERT_NE(held, nullptr);
    held->ResetBitIndex();
    EXPECT_EQ(held->getBitsUsed(), 16u);
    EXPECT_EQ(held->read_u16(), 0xBEEF);
    // An empty stream's copy is empty.
    EXPECT_EQ(StateRef::copyOf(CBitStream()).get()->getBitsUsed(), 0u);
}

} // namespace

namespace {

TEST(StateMap, ACopyGoneIsKeptForTheNextAndCarriesNothingOfItsEarlierState)
{
    CBitStream wide;
    wide.write_u32(0xFFFFFFFFu);
    wide.write_u32(0xFFFFFFFFu);
    const CBitStream* first = nullptr;
    {
        StateMap map;
        map.insert(1, StateRef::copyOf(wide));
        first = map.find(1);
    }
    const size_t kept = SharedState::spareCount();
    ASSERT_GE(kept, 1u);
    // The next copy takes the state given back: emptied, its cursor and used
    // bits at the new content, the bytes past it zero.
    CBitStream narrow;
    narrow.write_bool(true);
    narrow.write_bool(false);
    narrow.write_bool(true);
    StateRef next = StateRef::copyOf(narrow);
    EXPECT_EQ(SharedState::spareCount(), kept - 1);
    EXPECT_EQ(next.get(), first);
    CBitStream& bits = *next.get();
    EXPECT_EQ(bits.getBitsUsed(), 3u);
    ASSERT_EQ(bits.data.size(), 1u);
    EXPECT_EQ(bits.data[0], 0xA0);
    bits.ResetBitIndex();
    bool a = false, b = true, c = false, d = false;
    EXPECT_TRUE(bits.saferead_bool(a) && bits.saferead_bool(b) && bits.saferead_bool(c));
    EXPECT_TRUE(a && !b && c);
    EXPECT_FALSE(bits.saferead_bool(d));
    // An empty copy of a kept state holds no bytes at all.
    StateRef empty;
    {
        StateRef gone = StateRef::copyOf(wide);
    }
    empty = StateRef::copyOf(CBitStream());
    EXPECT_EQ(empty.get()->getBitsUsed(), 0u);
    EXPECT_TRUE(empty.get()->data.empty());
}

} // namespace
