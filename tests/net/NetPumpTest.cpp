// Pumps: their ids, their once queues, the snapshot frame and the
// object-delta section, and what a pump takes with it when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/CapturingConsole.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"

namespace {

struct Sink : PacketSink
{
    std::vector<CBitStream> packets;
    void sendPacket(_ENetPeer*, const CBitStream& packet, u8 channel, bool reliable) override
    {
        EXPECT_EQ(channel, 0);
        EXPECT_TRUE(reliable);
        CBitStream copy;
        copy.writeBitStream(&packet, 0, static_cast<s32>(packet.getBitsUsed()));
        copy.ResetBitIndex();
        packets.push_back(copy);
    }
};

_ENetPeer* peer(std::uintptr_t n) { return reinterpret_cast<_ENetPeer*>(n * 64); }

CBitStream bytes(std::initializer_list<u8> values)
{
    CBitStream s;
    for (u8 v : values)
        s.write_u8(v);
    return s;
}

// The once groups of a body: tick, then the messages' (type, first payload byte).
struct Group
{
    u32 tick;
    std::vector<std::pair<u8, u8>> messages;
};
std::vector<Group> groupsOf(CBitStream& body)
{
    std::vector<Group> out;
    body.ResetBitIndex();
    while (body.getBitIndex() < body.getBitsUsed()) {
        const u8 section = body.read_u8();
        if (section != 52)
            break;
        Group g;
        g.tick = body.read_u32();
        const u32 bits = body.read_u32();
        const u16 count = body.read_u16();
        EXPECT_EQ(bits, count * 16u); // every test message is a type and one byte
        for (u16 i = 0; i < count; ++i) {
            const u8 type = body.read_u8();
            g.messages.emplace_back(type, body.read_u8());
        }
        out.push_back(g);
    }
    return out;
}

TEST(NetPump, IdsGoRoundAndSkipTakenOnes)
{
    // Whatever ids earlier pumps of this process took, the next one follows
    // the last given out.
    auto first = std::make_unique<CNetPump>(peer(1), false);
    const u8 a = first->pumpId;
    auto second = std::make_unique<CNetPump>(peer(2), false);
    EXPECT_EQ(second->pumpId, u8(a + 1));
    EXPECT_EQ(getPumpById(a), first.get());
    // A freed id is not reused until the counter comes round.
    first.reset();
    EXPECT_EQ(getPumpById(a), nullptr);
    CNetPump third(peer(3), false);
    EXPECT_EQ(third.pumpId, u8(a + 2));
    // Going round: every id but the taken ones comes again.
    std::vector<std::unique_ptr<CNetPump>> many;
    for (int i = 0; i < 253; ++i)
        many.push_back(std::make_unique<CNetPump>(peer(10 + i), false));
    EXPECT_EQ(many.back()->pumpId, u8(a - 1));
    // The freed id comes again once the counter has gone round.
    many.push_back(std::make_unique<CNetPump>(peer(300), false));
    EXPECT_EQ(many.back()->pumpId, a);
    // Second and third keep theirs, nothing else shares an id.
    for (const auto& p : many) {
        EXPECT_NE(p->pumpId, second->pumpId);
        EXPECT_NE(p->pumpId, third.pumpId);
    }
}

TEST(NetPump, OnceMessagesKeepTheirOrderWithFrontOnesFirst)
{
    Sink sink;
    CNetPump pump(peer(1), false, &sink);
    pump.AddOnce(bytes({1}), 70);
    pump.AddOnce(bytes({2}), 53, true);
    pump.AddOnce(bytes({3}), 71);
    pump.AddOnce(bytes({4}), 53, true);
    EXPECT_EQ(pump.queuedOnceCount(), 4u);
    pump.WriteOnceSection();
    EXPECT_EQ(pump.queuedOnceCount(), 0u);
    std::vector<Group> groups = groupsOf(pump.body);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].tick, 1u);
    EXPECT_EQ(groups[0].messages,
              (std::vector<std::pair<u8, u8>>{{53, 4}, {53, 2}, {70, 1}, {71, 3}}));
}

TEST(NetPump, MessagesOfDifferentTicksTravelInSeparateGroupsLowestFirst)
{
    CNetPump pump(peer(1), false);
    pump.AddOnce(bytes({1}), 65);
    pump.WriteOnceSection();
    pump.WriteObjectDeltas({});
    pump.SendSnapshot();
    // Not written for two sends (a pump not in game): the messages wait.
    pump.AddOnce(bytes({2}), 65);
    pump.sendCounter = 5;
    pump.AddOnce(bytes({3}), 65);
    pump.WriteOnceSection();
    std::vector<Group> groups = groupsOf(pump.body);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].tick, 2u);
    EXPECT_EQ(groups[1].tick, 6u);
}

TEST(NetPump, AnEmptySnapshotIsSixteenBytesWithCounterOneAndNoAcknowledgement)
{
    Sink sink;
    CNetPump pump(peer(1), false, &sink);
    pump.WriteOnceSection();
    pump.WriteObjectDeltas({});
    EXPECT_EQ(pump.SendSnapshot(), 16u);
    ASSERT_EQ(sink.packets.size(), 1u);
    CBitStream& p = sink.packets[0];
    EXPECT_EQ(p.getBitsUsed(), 128u);
    EXPECT_EQ(p.read_u8(), 6);
    EXPECT_EQ(p.read_u32(), 1u);
    EXPECT_EQ(p.read_u32(), 0u);
    EXPECT_EQ(p.read_u32(), 24u);
    EXPECT_EQ(p.read_u8(), 50);
    EXPECT_EQ(p.read_u16(), 0);
    EXPECT_EQ(pump.body.getBitsUsed(), 0u);

    // Without a peer the counter goes on and nothing is sent.
    pump.peer = nullptr;
    EXPECT_EQ(pump.SendSnapshot(), 0u);
    EXPECT_EQ(pump.sendCounter, 2u);
    EXPECT_EQ(sink.packets.size(), 1u);
}

TEST(NetPump, StateGCFreesOnlyTicksBelowTheLimit)
{
    CNetPump pump(peer(1), false);
    for (u32 counter : {0u, 1u, 2u}) {
        pump.sendCounter = counter;
        pump.AddOnce(bytes({1}), 65);
    }
    pump.StateGC(0);
    EXPECT_EQ(pump.onceQueue.size(), 3u);
    pump.StateGC(3);
    ASSERT_EQ(pump.onceQueue.size(), 1u);
    EXPECT_EQ(pump.onceQueue.begin()->first, 3u);
    pump.StateGC(100);
    EXPECT_TRUE(pump.onceQueue.empty());
}

// A net object whose delta is one byte, its full state two.
struct Counter : CNetObject
{
    u8 value = 0;
    void WriteDelta(CBitStream& out, CBitStream*, CBitStream& written) override
    {
        out.write_u8(value);
        written.write_u8(value);
        changed = true;
    }
};

TEST(NetPump, TheFirstWriteForAPeerIsTheFullStateThenDeltas)
{
    g_deltaMode = true;
    CNetPump pump(peer(1), false);
    Counter object;
    object.SetNetworkID(7);
    object.fullStateStream.write_u16(0xABCD);
    object.deltaStream.write_u8(0x11);
    object.writtenStateStream.write_u8(0x22);
    object.changed = false;
    pump.WriteObjectDeltas({&object});
    EXPECT_FALSE(pump.firstSection);
    CBitStream& body = pump.body;
    body.ResetBitIndex();
    EXPECT_EQ(body.read_u8(), 50);
    EXPECT_EQ(body.read_u16(), 1);
    EXPECT_EQ(body.read_u16(), 7);
    EXPECT_EQ(body.read_u16(), 0xABCD);
    ASSERT_NE(object.peerRecord(pump.pumpId), nullptr);
    EXPECT_FALSE(object.peerRecord(pump.pumpId)->fullState);
    // A baseline copy for the snapshot being built.
    EXPECT_NE(object.baselines(pump.pumpId).find(1), nullptr);
    pump.SendSnapshot();

    // Unchanged and not forced: skipped, not counted.
    pump.WriteObjectDeltas({&object});
    body.ResetBitIndex();
    body.read_u8();
    EXPECT_EQ(body.read_u16(), 0);
    pump.SendSnapshot();

    object.changed = true;
    pump.WriteObjectDeltas({&object});
    body.ResetBitIndex();
    body.read_u8();
    EXPECT_EQ(body.read_u16(), 1);
    EXPECT_EQ(body.read_u16(), 7);
    EXPECT_EQ(body.read_u8(), 0x11);
    g_deltaMode = false;
}

// The peers an object is written for in a tick store one copy of its
// written state; a copy once stored keeps its bits when the object's state
// changes and is written again.
TEST(NetPump, PeersWrittenInOneTickShareTheStateCopyAndKeepItWhenTheStateChanges)
{
    g_deltaMode = true;
    CNetPump first(peer(1), false), second(peer(2), false);
    Counter object;
    object.SetNetworkID(9);
    object.deltaStream.write_u8(0x11);
    object.fullStateStream.write_u8(0x11);
    object.writtenStateStream.write_u8(0x22);
    object.changed = true;
    first.WriteObjectDeltas({&object});
    second.WriteObjectDeltas({&object});
    CBitStream* firstCopy = object.baselines(first.pumpId).find(1);
    CBitStream* secondCopy = object.baselines(second.pumpId).find(1);
    ASSERT_NE(firstCopy, nullptr);
    EXPECT_EQ(firstCopy, secondCopy);
    first.SendSnapshot();
    second.SendSnapshot();

    // The same bits a tick later: the same copy.
    first.WriteObjectDeltas({&object});
    EXPECT_EQ(object.baselines(first.pumpId).find(2), firstCopy);
    first.SendSnapshot();

    // New bits (a longer state, then one that differs only in its last,
    // partly used byte): a new copy, the stored ones as they were.
    const std::vector<std::pair<u32, u32>> states = {{0x2233, 16}, {0x2234, 16}, {0x4, 3}, {0x5, 3}};
    u32 counter = 3;
    std::vector<CBitStream*> copies = {firstCopy};
    for (const auto& [value, bits] : states) {
        object.writtenStateStream.ResetBuffer(false);
        for (u32 bit = bits; bit-- > 0;)
            object.writtenStateStream.write_bool(((value >> bit) & 1) != 0);
        first.WriteObjectDeltas({&object});
        CBitStream* copy = object.baselines(first.pumpId).find(counter);
        ASSERT_NE(copy, nullptr);
        for (CBitStream* earlier : copies)
            EXPECT_NE(copy, earlier) << value;
        EXPECT_EQ(copy->getBitsUsed(), bits);
        copy->ResetBitIndex();
        u32 read = 0;
        for (u32 bit = 0; bit < bits; ++bit)
            read = (read << 1) | (copy->read_bool() ? 1 : 0);
        EXPECT_EQ(read, value);
        copies.push_back(copy);
        first.SendSnapshot();
        ++counter;
    }
    // The same used bits with other bits after them in the last byte: the
    // same copy.
    object.writtenStateStream.ResetBuffer(false);
    object.writtenStateStream.write_u8(0xFF);
    object.writtenStateStream.ResetBuffer(false);
    for (bool bit : {true, false, true})
        object.writtenStateStream.write_bool(bit);
    first.WriteObjectDeltas({&object});
    EXPECT_EQ(object.baselines(first.pumpId).find(counter), copies.back());

    firstCopy->ResetBitIndex();
    EXPECT_EQ(firstCopy->getBitsUsed(), 8u);
    EXPECT_EQ(firstCopy->read_u8(), 0x22);
    EXPECT_EQ(object.baselines(second.pumpId).find(1), firstCopy);
    g_deltaMode = false;
}

// What one run of several ticks leaves: every packet's bytes, and of each
// object, each pump's stored states (counter, bits, and which of the run's
// copies it is: the copies are numbered as they are first met).
struct SectionsRun
{
    std::vector<std::vector<u8>> packets;
    std::vector<std::vector<u8>> baselines;
};

// Four pumps and five objects over eight ticks, the object sections written
// together or one pump after another. The pumps differ: one joins at the
// third tick (its counter behind the others', its first section then), one
// lists the objects in the opposite order, one lists only some of them each
// tick; objects change on some ticks and not on others, and one is always
// written.
SectionsRun runSections(bool together)
{
    g_deltaMode = true;
    Sink sink;
    std::vector<std::unique_ptr<CNetPump>> pumps;
    for (std::uintptr_t i = 1; i <= 4; ++i)
        pumps.push_back(std::make_unique<CNetPump>(peer(i), false, &sink));
    pumps[0]->sendCounter = pumps[1]->sendCounter = pumps[3]->sendCounter = 40;
    std::vector<std::unique_ptr<Counter>> objects;
    for (u16 i = 0; i < 5; ++i) {
        objects.push_back(std::make_unique<Counter>());
        objects.back()->SetNetworkID(u16(100 + i));
    }
    objects[4]->netFlags |= 4;
    for (int tick = 0; tick < 8; ++tick) {
        for (size_t i = 0; i < objects.size(); ++i) {
            Counter& object = *objects[i];
            const u8 value = u8((tick / (1 + int(i))) * 3 + int(i));
            object.changed = tick == 0 || value != object.value;
            object.value = value;
            object.deltaStream.ResetBuffer(false);
            object.fullStateStream.ResetBuffer(false);
            object.writtenStateStream.ResetBuffer(false);
            object.deltaStream.write_u8(value);
            object.fullStateStream.write_u16(u16(0x100 | value));
            // A written state of a few bits, alike for some ticks.
            for (int bit = 0; bit < 3 + int(i); ++bit)
                object.writtenStateStream.write_bool(((value >> bit) & 1) != 0);
        }
        std::vector<CNetPump*> ready;
        for (size_t p = 0; p < pumps.size(); ++p) {
            if (p == 2 && tick < 2)
                continue;
            CNetPump& pump = *pumps[p];
            pump.objectList.clear();
            for (size_t i = 0; i < objects.size(); ++i)
                if (p != 3 || (i + size_t(tick)) % 2 == 0)
                    pump.objectList.push_back(objects[i].get());
            if (p == 1)
                std::reverse(pump.objectList.begin(), pump.objectList.end());
            ready.push_back(&pump);
        }
        std::vector<CNetObject*> order;
        for (auto& object : objects)
            order.push_back(object.get());
        if (together)
            CNetPump::WriteObjectDeltasForAll(ready, order);
        else
            for (CNetPump* pump : ready)
                pump->WriteObjectDeltas(pump->objectList);
        for (CNetPump* pump : ready)
            pump->SendSnapshot();
    }
    SectionsRun run;
    for (const CBitStream& packet : sink.packets)
        run.packets.emplace_back(packet.getBytes(), packet.getBytes() + packet.getBytesUsed());
    std::vector<const CBitStream*> seen;
    for (auto& object : objects)
        for (auto& pump : pumps) {
            std::vector<u8> states;
            for (u32 counter = 0; counter <= 60; ++counter)
                if (const CBitStream* copy = object->baselines(pump->pumpId).find(counter)) {
                    auto at = std::find(seen.begin(), seen.end(), copy);
                    if (at == seen.end())
                        at = seen.insert(seen.end(), copy);
                    states.push_back(u8(counter));
                    states.push_back(u8(at - seen.begin()));
                    states.push_back(u8(copy->getBitsUsed()));
                    states.insert(states.end(), copy->getBytes(), copy->getBytes() + copy->getBytesUsed());
                }
            run.baselines.push_back(states);
        }
    g_deltaMode = false;
    return run;
}

// Written together, the sections carry the bits of one written after
// another, and every pump stores the states it would store alone, the
// pumps written for an object in one tick sharing one copy of its state.
TEST(NetPump, SectionsWrittenTogetherStoreTheStatesOfOneWrittenAfterAnother)
{
    const SectionsRun apart = runSections(false);
    const SectionsRun together = runSections(true);
    EXPECT_EQ(together.packets.size(), 4u * 8 - 2);
    EXPECT_EQ(together.packets, apart.packets);
    ASSERT_EQ(together.baselines.size(), apart.baselines.size());
    for (size_t i = 0; i < apart.baselines.size(); ++i)
        EXPECT_EQ(together.baselines[i], apart.baselines[i]) << "object " << i / 4 << ", pump " << i % 4;
    // Something was stored for every pump.
    for (const std::vector<u8>& states : together.baselines)
        EXPECT_FALSE(states.empty());
}

TEST(NetPump, AGoingPumpTakesItsRecordsFromEveryObject)
{
    Counter object;
    u8 id = 0;
    {
        CNetPump pump(peer(1), false);
        id = pump.pumpId;
        object.setKnownTo(id, true);
        EXPECT_TRUE(object.isKnownTo(id));
        serverPumps().push_back(&pump);
        clientServerPump() = &pump;
    }
    EXPECT_FALSE(object.isKnownTo(id));
    EXPECT_TRUE(serverPumps().empty());
    EXPECT_EQ(clientServerPump(), nullptr);
}

TEST(NetPump, ServerOncesGoToThePumpsThatKnowTheObject)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    CNetPump knows(peer(1), false), lacks(peer(2), false);
    serverPumps() = {&knows, &lacks};
    Counter object;
    object.SetNetworkID(9);
    object.setKnownTo(knows.pumpId, true);
    server_SendOnce(bytes({1}), 65, 9);
    EXPECT_EQ(knows.queuedOnceCount(), 1u);
    EXPECT_EQ(lacks.queuedOnceCount(), 0u);
    server_SendOnce(bytes({2}), 70, 0);
    EXPECT_EQ(knows.queuedOnceCount(), 2u);
    EXPECT_EQ(lacks.queuedOnceCount(), 1u);
    server_SendOnceExcept(bytes({3}), 70, peer(2), 0);
    EXPECT_EQ(knows.queuedOnceCount(), 3u);
    EXPECT_EQ(lacks.queuedOnceCount(), 1u);
    console.printed.clear();
    server_SendOnce(bytes({4}), 65, 65535);
    EXPECT_EQ(knows.queuedOnceCount(), 3u);
    EXPECT_EQ(console.printed.size(), 2u); // once per pump
    server_SendOnceTo(bytes({5}), 65, &lacks, 9);
    EXPECT_EQ(lacks.queuedOnceCount(), 1u);
    server_SendOnceTo(bytes({5}), 65, &knows, 9);
    EXPECT_EQ(knows.queuedOnceCount(), 4u);
    serverPumps().clear();
    setConsole(nullptr);
}

// A message the server sends to many peers (an object's death, a message to
// all) is one message in every queue it goes to: queues that got the same
// messages compare the same, which lets a snapshot's once section be written
// for the first peer and copied for the others; each section's bits are
// those the peer's own queue writes.
TEST(NetPump, ServerOncesToManyPumpsAreOneMessageEach)
{
    CNetPump a(peer(1), false), b(peer(2), false), c(peer(3), false), lacks(peer(4), false);
    serverPumps() = {&a, &b, &c, &lacks};
    Counter object;
    object.SetNetworkID(9);
    for (CNetPump* pump : {&a, &b, &c})
        object.setKnownTo(pump->pumpId, true);
    server_SendOnce(bytes({1}), 54, 9);
    server_SendOnce(bytes({2}), 70, 0);
    server_SendOnceExcept(bytes({3}), 70, peer(3), 0);
    EXPECT_TRUE(b.sameOnceQueue(a));
    EXPECT_FALSE(c.sameOnceQueue(a));
    EXPECT_FALSE(lacks.sameOnceQueue(a));
    ASSERT_EQ(a.queuedOnceCount(), 3u);
    ASSERT_EQ(c.queuedOnceCount(), 2u);
    ASSERT_EQ(lacks.queuedOnceCount(), 2u);
    const CNetPump::OnceList& first = a.onceQueue.begin()->second;
    EXPECT_EQ(c.onceQueue.begin()->second[0], first[0]);
    EXPECT_EQ(lacks.onceQueue.begin()->second[0], first[1]);
    for (CNetPump* pump : {&a, &b, &c, &lacks})
        pump->WriteOnceSection();
    using Messages = std::vector<std::pair<u8, u8>>;
    const std::vector<Group> groupsA = groupsOf(a.body), groupsB = groupsOf(b.body);
    const std::vector<Group> groupsC = groupsOf(c.body), groupsLacking = groupsOf(lacks.body);
    ASSERT_EQ(groupsA.size(), 1u);
    ASSERT_EQ(groupsB.size(), 1u);
    ASSERT_EQ(groupsC.size(), 1u);
    ASSERT_EQ(groupsLacking.size(), 1u);
    EXPECT_EQ(groupsA[0].messages, (Messages{{54, 1}, {70, 2}, {70, 3}}));
    EXPECT_EQ(groupsB[0].messages, groupsA[0].messages);
    EXPECT_EQ(groupsC[0].messages, (Messages{{54, 1}, {70, 2}}));
    EXPECT_EQ(groupsLacking[0].messages, (Messages{{70, 2}, {70, 3}}));
    serverPumps().clear();
}

} // namespace
