// The object section of a snapshot: deltas are read in the order the records
// name them, the baselines of the objects that got none are replayed in the
// order of the list of all objects, and the updates after the deltas follow
// in that same order; an object gone or taken out of the list is passed over,
// and a record naming no object makes the snapshot bad.
#include "net/session/SnapshotWorld.h"

using namespace snapshottest;

namespace {

std::vector<std::string> g_hooks;
const CNetObject* g_unlisting = nullptr;

struct Logged : CNetObject
{
    char name;
    explicit Logged(char n, u16 id) : name(n)
    {
        SetNetworkID(id);
        netFlags = 2; // updated right after its delta
    }
    ~Logged() override { SetNetworkID(0); }
    bool ReadDelta(CBitStream& in, CBitStream*, _ENetPeer*, bool) override
    {
        g_hooks.push_back(std::string(in.getBitsUsed() == 0 ? "replay " : "read ") + name);
        stateStream().write_u8(static_cast<u8>(name));
        return true;
    }
    void Update() override { g_hooks.push_back(std::string("update ") + name); }
};

// Its first read writes part of its state, then finds the delta bad.
struct HalfRead : Logged
{
    using Logged::Logged;
    bool failed = false;
    bool ReadDelta(CBitStream& in, CBitStream* baseline, _ENetPeer* peer, bool none) override
    {
        if (failed)
            return Logged::ReadDelta(in, baseline, peer, none);
        failed = true;
        stateStream().write_u8(1);
        return false;
    }
};

CBitStream objects(const std::vector<u16>& ids)
{
    CBitStream body;
    body.write_u8(50);
    body.write_u16(static_cast<u16>(ids.size()));
    for (u16 id : ids)
        body.write_u16(id);
    return body;
}

struct ObjectOrder : ClientReader
{
    ObjectOrder() : ClientReader(3) {}
    void SetUp() override
    {
        ClientReader::SetUp();
        g_hooks.clear();
    }
    std::vector<std::string> read(u32 counter, const std::vector<u16>& ids)
    {
        g_hooks.clear();
        readSnapshot(counter, objects(ids));
        return g_hooks;
    }
};

using Hooks = std::vector<std::string>;

TEST_F(ObjectOrder, DeltasInRecordOrderReplaysAndUpdatesInListOrder)
{
    // Made in the order A, B, C, D: the order of the list of all objects.
    Logged a('A', 610);
    auto b = std::make_unique<Logged>('B', 611);
    Logged c('C', 612), d('D', 613);

    // Named out of the list's order; A and C have no state yet.
    EXPECT_EQ(read(1, {613, 611}), (Hooks{"read D", "read B", "update D", "update B"}));
    EXPECT_TRUE(b->deltaReceived);
    EXPECT_TRUE(d.deltaReceived);

    // B and D replay their baselines, in the list's order, behind C's delta.
    EXPECT_EQ(read(2, {612}), (Hooks{"read C", "replay B", "replay D", "update C", "update B", "update D"}));
    EXPECT_FALSE(b->deltaReceived);
    EXPECT_FALSE(d.deltaReceived);
    EXPECT_TRUE(c.deltaReceived);
    EXPECT_EQ(b->replayTick, 1);

    // B goes between two snapshots; B replayed already, so it is updated
    // only, and C replays.
    b.reset();
    EXPECT_EQ(read(3, {613}), (Hooks{"read D", "replay C", "update D", "update C"}));

    // C leaves the list of all objects but keeps its id: no longer walked.
    g_unlisting = &c;
    CNetObject::UnlistFromAllWhere([](const CNetObject* object) { return object == g_unlisting; });
    EXPECT_EQ(read(4, {}), (Hooks{"replay D", "update D"}));
    EXPECT_TRUE(c.deltaReceived == false);

    // The id of the object that went names nothing: the snapshot is bad, no
    // update runs, and the counters stay.
    EXPECT_EQ(read(5, {613, 611}), (Hooks{"read D"}));
    EXPECT_EQ(console.count("Bad delta!"), 1u);
    EXPECT_EQ(pump.receivedCounter, 4u);
    EXPECT_TRUE(a.stateStream().getBitsUsed() == 0);
}

// A read that fails half-way leaves a state behind: the object is updated
// after the next sections like any other that holds one.
TEST_F(ObjectOrder, AReadThatFailsHalfWayLeavesAStateTheNextSectionsUpdate)
{
    HalfRead e('E', 620);
    EXPECT_EQ(read(1, {620}), Hooks{});
    EXPECT_EQ(console.count("Object with ID 620 has bad delta"), 1u);
    EXPECT_EQ(read(2, {}), (Hooks{"update E"}));
}

} // namespace
