// A world of more than 6,000 objects joins over several snapshots, and a
// tick's once messages beyond one group's bound wait for the next snapshot
// in their order.
#include "net/session/SnapshotWorld.h"

#include "net/NetVar.h"
#include "net/OnceMessages.h"

using namespace snapshottest;

namespace {

// Drives server_Replicate against pumps that have fake peers instead of a network, and captures
// each packet in a sink. The tests then decode the captured bytes by hand or replay them into a
// second, client-side world in the same process. Role, delta mode and id assignment are
// process-wide, so TearDown puts them back for the tests that follow.
struct LargeWorld : ::testing::Test
{
    Console console;
    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }
};

// As a base class it is built before the members of whatever derives from it, so CreateServer has
// run by the time OnePeerServer makes its player and pump.
struct CreatedServer
{
    CNet net;
    CreatedServer() { net.CreateServer(); }
};

// A server (created first) with one peer in game, its packets captured.
struct OnePeerServer : CreatedServer
{
    CaptureSink sink;
    CPlayer player{fakePeer(1)};
    CNetPump pump{fakePeer(1), false, &sink};
    OnePeerServer()
    {
        serverPumps().push_back(&pump);
        pump.inGame = true;
    }
};

// The once groups of a snapshot packet: their message counts.
std::vector<u32> onceCounts(CBitStream packet)
{
    std::vector<u32> counts;
    packet.ResetBitIndex();
    // Skips the 13-byte packet header: one byte and three 32-bit fields.
    packet.read_u8();
    packet.read_u32();
    packet.read_u32();
    packet.read_u32();
    while (packet.getBitIndex() < packet.getBitsUsed()) {
        // Only type 52 sections are understood here, so the first section of another type ends the
        // walk.
        if (packet.read_u8() != 52)
            break;
        packet.read_u32();
        const u32 bits = packet.read_u32();
        counts.push_back(packet.read_u16());
        // The length covers the bits after the 16-bit count, so adding it to the position reached
        // lands on the next section's type byte.
        packet.SetBitIndex(packet.getBitIndex() + bits);
    }
    return counts;
}

TEST_F(LargeWorld, SixThousandObjectsJoinOverSeveralSnapshots)
{
    const std::string crate = orvtest::dataFile("blobs/crate.cfg");
    constexpr u32 kBlobs = 6100;
    std::vector<CaptureSink::Sent> packets;
    CBitStream configs;
    u32 serverBlobs = 0;
    {
        // The server's net and world live only in this scope. The packets, configs and blob count
        // are carried out of it before the client's world is made.
        CContentCache cache;
        CNet net;
        net.CreateServer();
        World world;
        CaptureSink sink;
        CPlayer player(fakePeer(1));
        CNetPump pump(fakePeer(1), false, &sink);
        serverPumps().push_back(&pump);
        pump.inGame = true;
        for (u32 i = 0; i < kBlobs; ++i)
            ASSERT_NE(server_CreateBlob(crate, 0, Vec2f(f32(i % 300), 50.0f)), nullptr);
        serverBlobs = static_cast<u32>(viewOf().size());
        for (int t = 0; t < 16; ++t)
            server_Replicate(serverPumps(), false);
        packets = std::move(sink.sent);
        cache.WriteConfigStreams(configs);
    }
    ASSERT_EQ(serverBlobs, kBlobs);
    ASSERT_EQ(packets.size(), 16u);
    for (const auto& sent : packets)
        for (u32 count : onceCounts(sent.packet))
            EXPECT_LE(count, kOnceMessagesPerGroup);

    becomeClient();
    CContentCache cache;
    configs.ResetBitIndex();
    ASSERT_TRUE(cache.ReadConfigStreams(configs));
    World world;
    CNetPump pump(fakePeer(9), false);
    SnapshotSession session;
    size_t joinedAfterFirst = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        CBitStream packet = received(packets[i].packet, false);
        // Taken before the read because the counter carries over between snapshots. Each packet
        // must raise it, or the test names that snapshot, counted from 1.
        const s32 fails = pump.failCounter;
        RecdDeltas(session, false, pump, packet);
        EXPECT_GT(pump.failCounter, fails) << "snapshot " << i + 1;
        if (i == 0)
            joinedAfterFirst = viewOf().size();
    }
    EXPECT_LT(joinedAfterFirst, kBlobs); // more than one snapshot was needed
    EXPECT_EQ(viewOf().size(), kBlobs);
}

TEST_F(LargeWorld, OnceMessagesBeyondAGroupWaitForTheNextSnapshotInOrder)
{
    OnePeerServer server;
    CaptureSink& sink = server.sink;
    CPlayer& player = server.player;
    CNetPump& pump = server.pump;
    // The peer knows its player and has the net variables already.
    player.setKnownTo(pump.pumpId, true);
    pump.netVariablesSent = true;
    for (CNetVar* v : CNetVar::registry()) {
        CBitStream written;
        v->Write(written); // sent before: unchanged from here on
    }
    for (u32 i = 0; i < 2500; ++i) {
        // The payload is the message's own index, which lets the reader below detect a lost,
        // repeated or reordered message.
        CBitStream s;
        s.write_u16(static_cast<u16>(i));
        pump.AddOnce(s, 70);
    }
    for (int t = 0; t < 3; ++t)
        server_Replicate(serverPumps(), false);
    ASSERT_EQ(sink.sent.size(), 3u);
    std::vector<u32> counts;
    u32 next = 0;
    for (const auto& sent : sink.sent) {
        CBitStream p = sent.packet;
        p.ResetBitIndex();
        p.read_u8();
        p.read_u32();
        p.read_u32();
        p.read_u32();
        while (p.getBitIndex() < p.getBitsUsed() && p.read_u8() == 52) {
            p.read_u32();
            p.read_u32();
            const u16 count = p.read_u16();
            counts.push_back(count);
            // Each message is a type byte and its 16-bit index. The expected index runs on across
            // groups and packets, so order is checked over the whole backlog.
            for (u16 m = 0; m < count; ++m) {
                ASSERT_EQ(p.read_u8(), 70);
                EXPECT_EQ(p.read_u16(), next);
                ++next;
            }
        }
    }
    // 2500 messages over three calls: two full groups of 1000, then the remaining 500.
    EXPECT_EQ(counts, (std::vector<u32>{1000, 1000, 500}));
    EXPECT_EQ(next, 2500u);
}

} // namespace

namespace {

TEST_F(LargeWorld, APeerThatNeverAnswersIsDroppedAfter391UnacknowledgedSnapshots)
{
    OnePeerServer server;
    std::vector<_ENetPeer*> dropped;
    // The callback only notes the peer and leaves its pump in the list, so the last call below can
    // show that the drop isn't requested again.
    auto drop = [&](_ENetPeer* peer) { dropped.push_back(peer); };
    // While a map loads nothing is sent, so nothing goes unanswered.
    for (int t = 0; t < 500; ++t)
        server_Replicate(serverPumps(), true, drop);
    EXPECT_TRUE(dropped.empty());
    // 390 unanswered snapshots are still tolerated; the single call after them is the 391st and
    // triggers the drop.
    for (int t = 0; t < 390; ++t)
        server_Replicate(serverPumps(), false, drop);
    EXPECT_TRUE(dropped.empty());
    server_Replicate(serverPumps(), false, drop);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], fakePeer(1));
    EXPECT_EQ(console.count("Disconnecting peer : no response for 391 ticks"), 1u);
    // Asked once.
    server_Replicate(serverPumps(), false, drop);
    EXPECT_EQ(dropped.size(), 1u);
}

} // namespace
