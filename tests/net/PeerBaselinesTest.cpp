// The states an object keeps for its peers, stored as rows for all its
// pumps together: each pump must find exactly what a map of its own (the
// StateMap every pump used to have) would hold, through late joins, peers
// leaving and coming back under the same id, the trim at 300 entries, lost
// snapshot numbers, rewrites of a counter and counters out of order; and
// what a pump or an object takes with it when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/PeerBaselines.h"
#include "net/StateMap.h"

namespace {

StateRef copyHolding(u32 value)
{
    CBitStream bits;
    bits.write_u32(value);
    return StateRef::copyOf(bits);
}

struct Scenario
{
    std::string name;
    u32 seed;
    int steps;
    std::vector<u32> pumps;
    // Per pump (same order): the step it joins at, and the step it leaves
    // at (-1: never) and joins again, its counter from 0, `rejoinAfter`
    // steps later.
    std::vector<int> joinAt;
    std::vector<int> leaveAt;
    int rejoinAfter = 10;
    // Per pump: the chance that it is not written in a step.
    std::vector<double> skip;
    double newCopy = 0.7;   // the step's state differs from the last one
    double lost = 0;        // snapshot numbers that go by without this object
    double rewrite = 0;     // the counter written again with another copy
    double earlier = 0;     // a counter below the last stored
    double erase = 0;       // the entries below some counter dropped
};

struct Pump
{
    u32 id;
    u32 counter = 0;
    bool in = false;
    bool first = true;
    int rejoinAt = -1;
};

// Every pump's size and lookups against its reference map, for counters up
// to `upTo` (all of them when `upTo` is 0).
void expectSame(const PeerBaselines& store, const std::vector<Pump>& pumps, const std::map<u32, StateMap>& reference,
                const std::string& where, u32 recent)
{
    for (const Pump& pump : pumps) {
        const StateMap& map = reference.at(pump.id);
        ASSERT_EQ(store.size(pump.id), map.size()) << where << ", pump " << pump.id;
        const u32 top = pump.counter + 3;
        const u32 from = recent == 0 || top < recent ? 0 : top - recent;
        for (u32 counter = from; counter <= top; ++counter) {
            CBitStream* stored = store.find(pump.id, counter);
            ASSERT_EQ(stored, map.find(counter)) << where << ", pump " << pump.id << ", counter " << counter;
            if (stored) {
                // The copy is alive and holds its bits.
                stored->ResetBitIndex();
                (void)stored->read_u32();
            }
        }
    }
}

void runScenario(const Scenario& s)
{
    std::mt19937 random(s.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    PeerBaselines store;
    std::map<u32, StateMap> reference;
    std::vector<Pump> pumps;
    for (u32 id : s.pumps) {
        pumps.push_back(Pump{id});
        reference[id];
    }
    StateRef copy = copyHolding(0);
    size_t peak = 0;
    for (int step = 0; step < s.steps; ++step) {
        const std::string where = s.name + ", step " + std::to_string(step);
        if (chance(random) < s.newCopy)
            copy = copyHolding(u32(step) + 1);
        for (size_t p = 0; p < pumps.size(); ++p) {
            Pump& pump = pumps[p];
            StateMap& map = reference[pump.id];
            if (!pump.in && (step == s.joinAt[p] || step == pump.rejoinAt)) {
                pump.in = true;
                pump.first = true;
                pump.counter = 0;
            }
            if (pump.in && step == s.leaveAt[p]) {
                // The peer goes: its part goes, the others' stays.
                store.clear(pump.id);
                map.clear();
                pump.in = false;
                pump.rejoinAt = step + s.rejoinAfter;
                size_t others = 0;
                for (const Pump& other : pumps)
                    others += store.size(other.id);
                EXPECT_LE(store.rowsHeld(), others) << where;
                continue;
            }
            if (!pump.in)
                continue;
            if (chance(random) >= s.skip[p]) {
                if (!pump.first) {
                    store.trim(pump.id, pump.counter);
                    map.trim(pump.counter);
                }
                pump.first = false;
                store.insert(pump.id, pump.counter + 1, copy);
                map.insert(pump.counter + 1, copy);
                if (chance(random) < s.rewrite) {
                    const StateRef other = copyHolding(0x80000000u | u32(step));
                    store.insert(pump.id, pump.counter + 1, other);
                    map.insert(pump.counter + 1, other);
                }
                if (pump.counter > 2 && chance(random) < s.earlier) {
                    const u32 below = 1 + u32(random() % pump.counter);
                    const StateRef other = chance(random) < 0.5 ? copy : copyHolding(0x40000000u | u32(step));
                    store.insert(pump.id, below, other);
                    map.insert(below, other);
                }
            }
            if (chance(random) < s.erase) {
                const u32 below = u32(random() % (pump.counter + 2));
                store.eraseBelow(pump.id, below);
                map.eraseBelow(below);
            }
            pump.counter += 1 + (chance(random) < s.lost ? 1 + u32(random() % 4) : 0);
        }
        size_t total = 0;
        for (const Pump& pump : pumps)
            total += store.size(pump.id);
        peak = std::max(peak, total);
        // No row is held for no pump, and the room stays within a few times
        // what the pumps hold.
        ASSERT_LE(store.rowsHeld(), total) << where;
        ASSERT_LE(store.rowRoom(), 4 * std::max<size_t>(8, peak)) << where;
        expectSame(store, pumps, reference, where, step % 50 == 49 ? 0 : 8);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    expectSame(store, pumps, reference, s.name + ", at the end", 0);
    // Every pump gone: nothing is held.
    for (const Pump& pump : pumps) {
        store.clear(pump.id);
        EXPECT_EQ(store.size(pump.id), 0u);
        EXPECT_EQ(store.find(pump.id, pump.counter), nullptr);
    }
    EXPECT_EQ(store.rowCount(), 0u) << s.name;
    EXPECT_EQ(store.columnsInUse(), 0u) << s.name;
}

} // namespace

TEST(PeerBaselines, EveryPumpFindsWhatAMapOfItsOwnWouldHold)
{
    const std::vector<Scenario> scenarios = {
        {"every peer written every tick", 1, 120, {1, 2, 3, 4}, {0, 0, 0, 0}, {-1, -1, -1, -1}, 10,
         {0, 0, 0, 0}},
        {"a peer joining late, behind the others' counters", 2, 150, {1, 2, 3, 4}, {0, 0, 40, 0},
         {-1, -1, -1, -1}, 10, {0.1, 0.3, 0.1, 0.5}},
        {"a peer leaving mid-way, its id taken again by a new peer", 3, 160, {5, 6, 7}, {0, 0, 0},
         {-1, 60, -1}, 25, {0.2, 0.2, 0.4}},
        {"every peer leaving, one after another", 4, 120, {9, 10, 11}, {0, 5, 10}, {50, 70, 90}, 200,
         {0.1, 0.1, 0.1}},
        {"trim at the bound, one peer written seldom", 5, 760, {1, 2, 3}, {0, 0, 30}, {-1, -1, -1}, 10,
         {0.05, 0.2, 0.93}, 0.6},
        {"trim at the bound, the same state kept for ticks", 6, 700, {1, 2}, {0, 0}, {-1, -1}, 10, {0.0, 0.1},
         0.15},
        {"lost snapshot numbers, rewrites, earlier counters and drops", 7, 400, {1, 2, 3, 4}, {0, 0, 20, 0},
         {-1, 200, -1, -1}, 30, {0.2, 0.2, 0.3, 0.6}, 0.7, 0.25, 0.1, 0.05, 0.03},
        {"twelve peers joining over time, two leaving, the rows widening", 9, 160,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 0, 0, 0, 0, 0, 20, 30, 40, 50, 60},
         {-1, 45, -1, -1, -1, -1, 80, -1, -1, -1, -1, -1}, 40,
         {0.1, 0.2, 0.3, 0.1, 0.5, 0.1, 0.2, 0.3, 0.1, 0.6, 0.2, 0.1}, 0.6, 0.05, 0.03, 0.01, 0.01},
        {"pump ids far apart", 8, 200, {0, 200, 255, 17}, {0, 0, 0, 10}, {-1, 100, -1, -1}, 5,
         {0.1, 0.5, 0.0, 0.3}, 0.7, 0.1, 0.05, 0.02},
    };
    for (const Scenario& s : scenarios) {
        runScenario(s);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

namespace {
// A net object whose state is one byte.
struct Byte : CNetObject
{
    u8 value = 0;
};

_ENetPeer* peerNumber(std::uintptr_t n) { return reinterpret_cast<_ENetPeer*>(n * 64); }

struct NullSink : PacketSink
{
    void sendPacket(_ENetPeer*, const CBitStream&, u8, bool) override {}
};
} // namespace

// The replication step's writer: a pump going takes its part of every
// object's states with it, and an object going takes its own, while the
// other pumps and objects keep theirs, whole.
TEST(PeerBaselines, APumpOrAnObjectGoingTakesOnlyItsOwnStates)
{
    g_deltaMode = true;
    NullSink sink;
    std::vector<std::unique_ptr<CNetPump>> pumps;
    for (std::uintptr_t i = 1; i <= 3; ++i)
        pumps.push_back(std::make_unique<CNetPump>(peerNumber(i), false, &sink));
    std::vector<std::unique_ptr<Byte>> objects;
    for (u16 i = 0; i < 3; ++i) {
        objects.push_back(std::make_unique<Byte>());
        objects.back()->SetNetworkID(u16(300 + i));
    }
    auto tick = [&](int t) {
        std::vector<CNetPump*> ready;
        std::vector<CNetObject*> order;
        for (auto& object : objects) {
            if (!object)
                continue;
            object->value = u8(t);
            object->changed = true;
            object->deltaStream.ResetBuffer(false);
            object->fullStateStream.ResetBuffer(false);
            object->writtenStateStream.ResetBuffer(false);
            object->deltaStream.write_u8(object->value);
            object->fullStateStream.write_u8(object->value);
            object->writtenStateStream.write_u8(object->value);
            order.push_back(object.get());
        }
        for (auto& pump : pumps)
            if (pump) {
                pump->objectList = order;
                ready.push_back(pump.get());
            }
        CNetPump::WriteObjectDeltasForAll(ready, order);
        for (CNetPump* pump : ready)
            pump->SendSnapshot();
    };
    // What every pump still there holds of every object still there: one
    // state a tick, the tick's value.
    auto expectWhole = [&](int ticks, const char* where) {
        for (auto& object : objects) {
            if (!object)
                continue;
            for (auto& pump : pumps) {
                if (!pump)
                    continue;
                ASSERT_EQ(object->baselines(pump->pumpId).size(), size_t(ticks)) << where;
                for (int t = 0; t < ticks; ++t) {
                    CBitStream* state = object->baselines(pump->pumpId).find(u32(t) + 1);
                    ASSERT_NE(state, nullptr) << where << ", tick " << t;
                    state->ResetBitIndex();
                    EXPECT_EQ(state->read_u8(), u8(t)) << where << ", tick " << t;
                }
            }
        }
    };
    for (int t = 0; t < 6; ++t)
        tick(t);
    expectWhole(6, "all there");
    // Every pump's states of an object sit in one row a tick.
    EXPECT_EQ(objects[0]->allBaselines().rowsHeld(), 6u);
    EXPECT_EQ(objects[0]->allBaselines().columnsInUse(), 3u);

    // The middle pump goes: every object keeps the rows of the other two.
    const u8 gone = pumps[1]->pumpId;
    pumps[1].reset();
    for (auto& object : objects) {
        EXPECT_EQ(object->baselines(gone).size(), 0u);
        EXPECT_EQ(object->baselines(gone).find(1), nullptr);
        EXPECT_EQ(object->allBaselines().columnsInUse(), 2u);
        EXPECT_EQ(object->allBaselines().rowsHeld(), 6u);
    }
    expectWhole(6, "a pump gone");

    // An object goes while the pumps hold its states; the others write on.
    objects[1].reset();
    for (int t = 6; t < 9; ++t)
        tick(t);
    expectWhole(9, "an object gone");

    // A new pump takes the free column; every pump going leaves nothing.
    pumps[1] = std::make_unique<CNetPump>(peerNumber(7), false, &sink);
    for (auto& object : objects)
        if (object)
            object->setKnownTo(pumps[1]->pumpId, true);
    tick(9);
    for (auto& object : objects)
        if (object) {
            EXPECT_EQ(object->allBaselines().columnsInUse(), 3u);
            EXPECT_EQ(object->baselines(pumps[1]->pumpId).size(), 1u);
        }
    pumps.clear();
    for (auto& object : objects)
        if (object) {
            EXPECT_EQ(object->allBaselines().columnsInUse(), 0u);
            EXPECT_EQ(object->allBaselines().rowCount(), 0u);
        }
    g_deltaMode = false;
}

// A peer that acknowledges snapshots holds, of each object, the newest state
// stored at or below the acknowledged counter: the states before that one are
// let go when the object is next written for it, so that an object written
// over a few ticks for many peers (peers joining one after another) does not
// keep a row a tick until the trim at 300. A peer that acknowledges nothing
// keeps them all, as before.
TEST(PeerBaselines, StatesBeforeTheOneAPeerAcknowledgedGo)
{
    g_deltaMode = true;
    struct Case
    {
        const char* name;
        u32 lag;       // snapshots a peer's acknowledgement trails the one built by; 0: none
        int ticks;
        size_t kept;   // the entries a pump holds after the last write
        size_t rows;   // the rows the object holds then
        size_t room;   // at most the room for rows it keeps then
        int ackFrom = 0; // the first tick with an acknowledgement
    };
    const Case cases[] = {
        {"no acknowledgement", 0, 40, 40, 40, 64},
        {"the last snapshot sent acknowledged", 1, 40, 2, 2, 8},
        {"acknowledgement three behind", 3, 40, 4, 4, 8},
        {"acknowledged within the first ticks", 3, 2, 2, 2, 8},
        // The room 100 rows took is given back once they go.
        {"acknowledgements after a burst", 1, 110, 2, 2, 8, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullSink sink;
        std::vector<std::unique_ptr<CNetPump>> pumps;
        for (std::uintptr_t i = 1; i <= 3; ++i)
            pumps.push_back(std::make_unique<CNetPump>(peerNumber(i), false, &sink));
        Byte object;
        object.SetNetworkID(400);
        std::vector<CNetPump*> ready;
        for (auto& pump : pumps)
            ready.push_back(pump.get());
        for (int t = 0; t < c.ticks; ++t) {
            object.value = u8(t);
            object.changed = true;
            for (CBitStream* stream : {&object.deltaStream, &object.fullStateStream, &object.writtenStateStream}) {
                stream->ResetBuffer(false);
                stream->write_u8(object.value);
            }
            for (CNetPump* pump : ready) {
                pump->objectList = {&object};
                // The peer has the snapshot `lag` before the one being built.
                if (c.lag != 0 && t >= c.ackFrom && pump->sendCounter + 1 > c.lag)
                    pump->acknowledgedCounter = pump->sendCounter + 1 - c.lag;
            }
            CNetPump::WriteObjectDeltasForAll(ready, {&object});
            for (CNetPump* pump : ready)
                pump->SendSnapshot();
        }
        for (CNetPump* pump : ready) {
            EXPECT_EQ(object.baselines(pump->pumpId).size(), c.kept);
            // The newest states are all there, each the value of its tick.
            for (size_t k = 0; k < c.kept; ++k) {
                const u32 counter = u32(c.ticks) - u32(k);
                CBitStream* state = object.baselines(pump->pumpId).find(counter);
                ASSERT_NE(state, nullptr) << "counter " << counter;
                state->ResetBitIndex();
                EXPECT_EQ(state->read_u8(), u8(counter - 1));
            }
        }
        EXPECT_EQ(object.allBaselines().rowsHeld(), c.rows);
        EXPECT_LE(object.allBaselines().rowRoom(), c.room);
    }
    g_deltaMode = false;
}

// A copy that no pump's row holds any longer, and nothing else refers to, is
// given back for the next copy made (as a state map's copy is), whichever
// way its last row goes: the peers' acknowledgements passing it, its one
// pump's entry replaced, its pump going, or the store going.
TEST(PeerBaselines, ACopyNoRowHoldsIsKeptForTheNextCopy)
{
    ASSERT_LT(SharedState::spareCount(), 8000u);
    auto copyMadeAt = [](StateRef made) { return made.get(); };

    // Three pumps store one copy, then the next; their acknowledgements of
    // the second let the first go, with the third pump's.
    {
        PeerBaselines store;
        const CBitStream* first = nullptr;
        {
            StateRef a = copyHolding(11);
            first = a.get();
            for (u32 pump : {0u, 1u, 2u})
                store.insert(pump, 1, a);
        }
        const StateRef b = copyHolding(22);
        for (u32 pump : {0u, 1u, 2u})
            store.insert(pump, 2, b);
        const size_t spare = SharedState::spareCount();
        store.dropBeforeAcknowledged(0, 2);
        store.dropBeforeAcknowledged(1, 2);
        EXPECT_EQ(SharedState::spareCount(), spare);
        CBitStream* held = store.find(2, 1);
        ASSERT_EQ(held, first);
        held->ResetBitIndex();
        EXPECT_EQ(held->read_u32(), 11u);
        store.dropBeforeAcknowledged(2, 2);
        EXPECT_EQ(store.find(2, 1), nullptr);
        EXPECT_EQ(SharedState::spareCount(), spare + 1);
        // The next copy is that one, holding its own bits only.
        StateRef next = copyHolding(33);
        EXPECT_EQ(next.get(), first);
        EXPECT_EQ(SharedState::spareCount(), spare);
        next.get()->ResetBitIndex();
        EXPECT_EQ(next.get()->getBitsUsed(), 32u);
        EXPECT_EQ(next.get()->read_u32(), 33u);
        // The second copy is still the pumps' own.
        for (u32 pump : {0u, 1u, 2u}) {
            CBitStream* second = store.find(pump, 2);
            ASSERT_EQ(second, b.get());
            second->ResetBitIndex();
            EXPECT_EQ(second->read_u32(), 22u);
        }
    }

    // A pump's own row, its copy replaced under the same counter.
    {
        PeerBaselines store;
        const CBitStream* replaced = nullptr;
        {
            StateRef a = copyHolding(44);
            replaced = a.get();
            store.insert(5, 1, a);
        }
        const StateRef b = copyHolding(55);
        const size_t before = SharedState::spareCount();
        store.insert(5, 1, b);
        EXPECT_EQ(SharedState::spareCount(), before + 1);
        EXPECT_EQ(store.find(5, 1), b.get());
        EXPECT_EQ(copyMadeAt(copyHolding(66)), replaced);
    }

    // The pump going, then the store going.
    {
        const CBitStream* gone = nullptr;
        size_t before = 0;
        {
            PeerBaselines store;
            {
                StateRef a = copyHolding(77);
                gone = a.get();
                store.insert(3, 1, a);
                StateRef b = copyHolding(88);
                store.insert(4, 1, b);
            }
            before = SharedState::spareCount();
            store.clear(3);
            EXPECT_EQ(SharedState::spareCount(), before + 1);
            before = SharedState::spareCount();
        }
        EXPECT_EQ(SharedState::spareCount(), before + 1);
        // Both given back: the last one given back is taken first.
        const StateRef taken = copyHolding(99);
        const StateRef next = copyHolding(100);
        EXPECT_NE(taken.get(), gone);
        EXPECT_EQ(next.get(), gone);
    }
}
