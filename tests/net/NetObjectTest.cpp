#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/NetVar.h"
#include "net/OnceMessages.h"
#include "net/StateMap.h"

namespace {

struct ServerSession : ::testing::Test
{
    CNet net;
    void SetUp() override
    {
        net.CreateServer();
        queuedOnceMessages().clear();
    }
    void TearDown() override { queuedOnceMessages().clear(); }
};

TEST_F(ServerSession, IdsStartAtOneAndAreFreedWithTheObject)
{
    auto a = std::make_unique<CNetObject>();
    auto b = std::make_unique<CNetObject>();
    EXPECT_EQ(a->getNetworkID(), 1);
    EXPECT_EQ(b->getNetworkID(), 2);
    EXPECT_EQ(CNetObject::getByNetworkID(1), a.get());
    a.reset();
    EXPECT_EQ(CNetObject::getByNetworkID(1), nullptr);
    EXPECT_EQ(CNetObject::getByNetworkID(0), nullptr);
    EXPECT_EQ(CNetObject::getByNetworkID(65530), nullptr);
}

TEST_F(ServerSession, RemoveQueuesTheDeletionOnce)
{
    CNetObject object;
    EXPECT_FALSE(object.Remove());
    EXPECT_FALSE(object.Remove());
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    const OnceMessage& m = queuedOnceMessages()[0];
    EXPECT_EQ(m.type, 54);
    EXPECT_EQ(m.netId, object.getNetworkID());
    ASSERT_EQ(m.payload.getBitsUsed(), 16u);
    EXPECT_EQ(m.payload.data[0], 0);
    EXPECT_EQ(m.payload.data[1], object.getNetworkID());
    EXPECT_TRUE(object.isRemoved());
}

TEST_F(ServerSession, OnceMessagesForInvalidIdsAreNotQueued)
{
    CBitStream s;
    s.write_u8(1);
    server_SendOnce(s, 58, 65530);
    server_SendOnce(s, 58, 0);
    ASSERT_EQ(queuedOnceMessages().size(), 1u);
    EXPECT_EQ(queuedOnceMessages()[0].netId, 0);
}

TEST(NetObjectClient, AClientAssignsNoIds)
{
    CNet net; // no server host
    CNetObject object;
    EXPECT_EQ(object.getNetworkID(), 0);
    object.SetNetworkID(700);
    EXPECT_EQ(CNetObject::getByNetworkID(700), &object);
    object.SetNetworkID(65531); // ignored
    EXPECT_EQ(object.getNetworkID(), 700);
}

// A server's session that ended leaves no id giving behind it: a client made
// after it in the same process gives none (the ids are its server's).
TEST(NetObjectClient, AClientAfterAServerThatWentAssignsNoIds)
{
    {
        CNet server;
        ASSERT_TRUE(server.CreateServer());
        CNetObject given;
        EXPECT_NE(given.getNetworkID(), 0);
    }
    CNet net;
    CNetObject object;
    EXPECT_EQ(object.getNetworkID(), 0);
    EXPECT_FALSE(CNetObject::assignsIds());
}

TEST(NetVarString, SentOnceThenOnlyOnChange)
{
    CNetVarString var(13, 5);
    EXPECT_FALSE(var.hasChanged()); // no value yet
    var.setValue("abc");
    EXPECT_TRUE(var.hasChanged());
    CBitStream out;
    var.Write(out);
    EXPECT_FALSE(var.hasChanged());
    var.setValue("abc");
    EXPECT_FALSE(var.hasChanged());
    var.setValue("abd");
    EXPECT_TRUE(var.hasChanged());
    // u16 13, u16 5, u16 3, "abc"
    const std::vector<u8> expected{0, 13, 0, 5, 0, 3, 'a', 'b', 'c'};
    ASSERT_EQ(out.getBytesUsed(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.data.begin()));
}

TEST(NetVarString, ClientTakesValueServerDropsIt)
{
    for (bool server : {false, true})
    {
        CNet net;
        if (server)
            net.CreateServer();
        CNetVarString var(12, 9);
        var.setValue("old");
        CBitStream in;
        in.write_u16(12);
        in.write_u16(9);
        in.write_string("");
        in.ResetBitIndex();
        EXPECT_TRUE(Receive_NetVariable(in));
        EXPECT_EQ(var.getValue(), server ? "old" : "");
    }
}

TEST(NetVarString, UnknownOrShortMessagesFail)
{
    CNet net;
    CNetVarString var(12, 9);
    CBitStream unknown;
    unknown.write_u16(13);
    unknown.write_u16(0);
    unknown.ResetBitIndex();
    EXPECT_FALSE(Receive_NetVariable(unknown));
    CBitStream shortString;
    shortString.write_u16(12);
    shortString.write_u16(9);
    shortString.write_u16(10); // 10 bytes promised, none there
    shortString.ResetBitIndex();
    var.setValue("kept");
    EXPECT_FALSE(Receive_NetVariable(shortString));
    EXPECT_EQ(var.getValue(), "kept");
}

// A received value goes to the variable of its two ids that was made first;
// one whose owner's id changes is found under its new ids only, and one that
// went (or left the registry) is found no more, however many variables there
// are beside it.
TEST(NetVarString, AValueGoesToTheFirstMadeOfItsIdsAndFollowsAnOwnersNewId)
{
    CNet net;
    const auto receive = [](u16 variable, u16 owner, const std::string& text) {
        CBitStream in;
        in.write_u16(variable);
        in.write_u16(owner);
        in.write_string(text);
        in.ResetBitIndex();
        return Receive_NetVariable(in);
    };
    std::vector<std::unique_ptr<CNetVarString>> crowd;
    for (u16 owner = 100; owner < 3100; ++owner)
        for (u16 variable = 12; variable <= 14; ++variable)
            crowd.push_back(std::make_unique<CNetVarString>(variable, owner));
    auto first = std::make_unique<CNetVarString>(12, 9);
    CNetVarString second(12, 9);
    EXPECT_TRUE(receive(12, 9, "a"));
    EXPECT_EQ(first->getValue(), "a");
    EXPECT_EQ(second.getValue(), "");

    // The first one's owner takes another id: the message of the old ids goes
    // to the second, the new ids' to the first.
    first->setNetId(40);
    EXPECT_EQ(first->netId(), 40);
    EXPECT_TRUE(receive(12, 9, "b"));
    EXPECT_EQ(second.getValue(), "b");
    EXPECT_TRUE(receive(12, 40, "c"));
    EXPECT_EQ(first->getValue(), "c");
    // Back to the old ids: it was made first, so it takes them again.
    first->setNetId(9);
    EXPECT_TRUE(receive(12, 9, "d"));
    EXPECT_EQ(first->getValue(), "d");
    EXPECT_EQ(second.getValue(), "b");
    EXPECT_FALSE(receive(12, 40, "e"));

    // Gone, or out of the registry: the next in line takes the message, then none.
    first.reset();
    EXPECT_TRUE(receive(12, 9, "f"));
    EXPECT_EQ(second.getValue(), "f");
    second.Unlist();
    second.setNetId(50); // an unlisted variable is filed nowhere
    EXPECT_FALSE(receive(12, 9, "g"));
    EXPECT_FALSE(receive(12, 50, "g"));
    EXPECT_EQ(second.getValue(), "f");

    // The crowd is found by its ids, each one.
    EXPECT_TRUE(receive(14, 3099, "h"));
    EXPECT_EQ(crowd.back()->getValue(), "h");
    EXPECT_TRUE(receive(12, 100, "i"));
    EXPECT_EQ(crowd.front()->getValue(), "i");
    crowd.clear();
    EXPECT_FALSE(receive(12, 100, "j"));
}

// The server writes its variables in the order they were made, whatever
// went from among them and however many: the slots of those gone are
// closed up behind the writer's back, the order kept.
TEST(NetVarString, TheVariablesLeftAreWrittenInTheOrderTheyWereMade)
{
    static std::vector<u16> written;
    struct Recorded : CNetVar
    {
        explicit Recorded(u16 net) : CNetVar(60, net) {}
        void Write(CBitStream& out) override
        {
            written.push_back(netId());
            out.write_u16(variableId);
        }
        bool Read(CBitStream&) override { return true; }
        bool hasChanged() const override { return true; }
    };
    CNet net;
    net.CreateServer();
    const auto writtenNow = [] {
        written.clear();
        CNetPump pump(nullptr, false);
        server_SendNetVariables(&pump);
        std::vector<u16> mine;
        std::copy_if(written.begin(), written.end(), std::back_inserter(mine), [](u16 id) { return id >= 1000; });
        return mine;
    };
    std::vector<std::unique_ptr<Recorded>> made;
    for (u16 id = 1000; id < 1300; ++id)
        made.push_back(std::make_unique<Recorded>(id));
    std::vector<u16> expected;
    // Every third one goes, then the first two thirds of those left, in
    // turns from either end: enough to close the list up more than once.
    for (size_t i = 0; i < made.size(); ++i)
        if (i % 3 == 0)
            made[i].reset();
    std::vector<Recorded*> left;
    for (auto& m : made)
        if (m)
            left.push_back(m.get());
    for (size_t i = 0; i < left.size() * 2 / 3; ++i) {
        Recorded* going = i % 2 ? left[i / 2] : left[left.size() - 1 - i / 2];
        for (auto& m : made)
            if (m.get() == going)
                m.reset();
        if (i == 40) {
            // half-way, with slots still open: the writer skips them
            std::vector<u16> now;
            for (auto& m : made)
                if (m)
                    now.push_back(m->netId());
            EXPECT_EQ(writtenNow(), now);
        }
    }
    for (auto& m : made)
        if (m)
            expected.push_back(m->netId());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(writtenNow(), expected);
    // A new one comes last; the registry lists the rest in order as well.
    made.push_back(std::make_unique<Recorded>(2000));
    expected.push_back(2000);
    EXPECT_EQ(writtenNow(), expected);
    std::vector<u16> listed;
    for (CNetVar* v : CNetVar::registry())
        if (v->netId() >= 1000)
            listed.push_back(v->netId());
    EXPECT_EQ(listed, expected);
    made.clear();
    EXPECT_TRUE(writtenNow().empty());
}

// The states written for a peer belong to its record: a record made afresh
// (the object sent again, or its pump gone) starts without them, and other
// pumps keep theirs.
TEST_F(ServerSession, AFreshPeerRecordStartsWithoutTheStatesOfTheOldOne)
{
    CNetObject object;
    for (u32 pump : {3u, 7u}) {
        object.setKnownTo(pump, true);
        object.baselines(pump).insert(5, std::make_unique<CBitStream>(4));
        ASSERT_NE(object.baselines(pump).find(5), nullptr);
    }
    object.peerRecord(3)->fullState = false;

    object.setKnownTo(3, true);
    ASSERT_NE(object.peerRecord(3), nullptr);
    EXPECT_TRUE(object.peerRecord(3)->fullState);
    EXPECT_EQ(object.baselines(3).size(), 0u);
    EXPECT_NE(object.baselines(7).find(5), nullptr);

    object.baselines(3).insert(6, std::make_unique<CBitStream>(4));
    CNetObject::dropPeerRecords(3);
    EXPECT_EQ(object.peerRecord(3), nullptr);
    EXPECT_EQ(object.ensurePeerRecord(3).fullState, true);
    EXPECT_EQ(object.baselines(3).size(), 0u);
    EXPECT_NE(object.baselines(7).find(5), nullptr);

    object.setKnownTo(7, false);
    EXPECT_EQ(object.peerRecord(7), nullptr);
    EXPECT_EQ(object.baselines(7).size(), 0u);
}

// A record for a higher pump id makes room for it: the states of the lower
// ones stay theirs.
TEST_F(ServerSession, StatesOfLowerPumpsStayWhenAHigherPumpIsAdded)
{
    CNetObject object;
    for (u32 pump : {0u, 3u, 200u, 255u}) {
        object.setKnownTo(pump, true);
        auto state = std::make_unique<CBitStream>();
        state->write_u32(pump);
        object.baselines(pump).insert(pump + 1, std::move(state));
    }
    for (u32 pump : {0u, 3u, 200u, 255u}) {
        CBitStream* found = object.baselines(pump).find(pump + 1);
        ASSERT_NE(found, nullptr) << pump;
        found->ResetBitIndex();
        EXPECT_EQ(found->read_u32(), pump);
        EXPECT_EQ(object.baselines(pump).size(), 1u);
    }
}

// The replication step reads an object's records for its ready pumps side
// by side when their ids run on (each one more than the one before), by id
// otherwise: either way the same answers, as the records hold them.
TEST_F(ServerSession, RecordsReadTheSameWhetherThePumpIdsRunOnOrNot)
{
    constexpr u32 kTick = 1000, kPeriod = 121;
    struct Case
    {
        const char* name;
        std::vector<u32> ids;
        // Applied to the records of pumps 4 to 11 before the read.
        void (*change)(CNetObject&);
        bool periodic;
    };
    const std::vector<Case> cases = {
        {"every record settled", {4, 5, 6, 7, 8, 9, 10, 11}, [](CNetObject&) {}, true},
        {"a full state due", {4, 5, 6, 7}, [](CNetObject& o) { o.peerRecord(6)->fullState = true; }, true},
        {"a pump the object is not known to", {5, 6, 7}, [](CNetObject& o) { o.setKnownTo(6, false); }, true},
        {"a pump beyond the records", {9, 10, 11, 12}, [](CNetObject&) {}, true},
        {"every record written long ago",
         {8, 9, 10},
         [](CNetObject& o) {
             for (u32 id : {8u, 9u, 10u})
                 o.peerRecord(id)->lastWrittenTick = kTick - kPeriod - id;
         },
         true},
        {"the same, the object not made relevant by time",
         {8, 9, 10},
         [](CNetObject& o) {
             for (u32 id : {8u, 9u, 10u})
                 o.peerRecord(id)->lastWrittenTick = kTick - kPeriod;
         },
         false},
    };
    for (const Case& c : cases) {
        CNetObject object;
        for (u32 id = 4; id <= 11; ++id) {
            CNetObject::PeerRecord& record = object.ensurePeerRecord(id);
            record.fullState = false;
            record.wasRelevant = id % 3 == 0;
            // Pumps 4, 6, 8 and 10 were written for 121 ticks ago or more.
            record.lastWrittenTick = id % 2 == 0 ? kTick - kPeriod - id : kTick - id;
        }
        c.change(object);
        // What the records say, read one by one.
        bool settled = true, allAgain = c.periodic;
        std::vector<u8> again, was;
        for (u32 id : c.ids) {
            const CNetObject::PeerRecord* record = object.peerRecord(id);
            settled = settled && record && !record->fullState;
            const bool due = c.periodic && record && kTick - record->lastWrittenTick >= kPeriod;
            allAgain = allAgain && due;
            again.push_back(due ? 1 : 0);
            was.push_back(record && record->wasRelevant ? 1 : 0);
        }
        for (bool consecutive : {false, true}) {
            if (consecutive && c.ids.back() - c.ids.front() + 1 != c.ids.size())
                continue;
            const PumpIdList pumps{c.ids.data(), c.ids.size(), consecutive};
            bool readAgain = false;
            std::vector<u8> againOut(c.ids.size(), 7), wasOut(c.ids.size(), 7);
            EXPECT_EQ(object.recordsSettled(pumps, kTick, kPeriod, c.periodic, readAgain, againOut.data(),
                                            wasOut.data()),
                      settled)
                << c.name << (consecutive ? ", ids running on" : ", by id");
            if (!settled)
                continue;
            EXPECT_EQ(readAgain, allAgain) << c.name << consecutive;
            EXPECT_EQ(againOut, again) << c.name << consecutive;
            EXPECT_EQ(wasOut, was) << c.name << consecutive;
            // The relevance stands where each pump's answer this tick (again,
            // or seen) is the one it had; a pump that sees it anew (or no
            // longer) breaks it.
            std::vector<u8> listed(c.ids.size(), 7);
            EXPECT_EQ(CNetObject::relevanceStands(c.ids.size(), againOut.data(), wasOut.data(), wasOut.data(),
                                                  listed.data()),
                      std::equal(again.begin(), again.end(), was.begin(),
                                 [](u8 a, u8 w) { return a == 0 || w == 1; }))
                << c.name;
            for (size_t p = 0; p < listed.size(); ++p)
                EXPECT_EQ(listed[p], u8(again[p] | was[p])) << c.name << p;
            std::vector<u8> seen = was;
            seen[0] ^= 1;
            EXPECT_FALSE(CNetObject::relevanceStands(c.ids.size(), std::vector<u8>(c.ids.size(), 0).data(),
                                                     wasOut.data(), seen.data(), listed.data()))
                << c.name;
            EXPECT_EQ(CNetObject::relevanceStands(c.ids.size(), againOut.data(), wasOut.data(), nullptr,
                                                  listed.data()),
                      again == was)
                << c.name;
            EXPECT_EQ(listed, again) << c.name;
        }
    }
}

} // namespace
