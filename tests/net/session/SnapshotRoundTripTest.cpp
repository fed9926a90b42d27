// A populated server world written as snapshots and read into a client world:
// the same net ids, configs, positions, facing and teams, net variables,
// property syncs, and once messages in their order.
#include "net/session/SnapshotWorld.h"
#include "net/ReplicationSettings.h"

#include <algorithm>

#include "net/NetVar.h"
#include "net/OnceMessages.h"

using namespace snapshottest;

namespace {

struct ServerRun
{
    std::vector<CaptureSink::Sent> packets;
    std::map<u16, BlobView> view;
    CBitStream configs;
    u16 playerNetId = 0;
};

struct Snapshots : ::testing::TestWithParam<bool>
{
    Console console;
    std::string runner = orvtest::dataFile("blobs/runner.cfg");
    std::string ball = orvtest::dataFile("blobs/ball.cfg");
    std::string crate = orvtest::dataFile("blobs/crate.cfg");
    std::string pennant = orvtest::dataFile("blobs/pennant.cfg");

    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }

    // Runs a server for some ticks with one peer in game; what it sent and
    // what its world held at the end.
    ServerRun runServer(int ticks)
    {
        ServerRun run;
        CContentCache cache;
        CNet net;
        net.CreateServer();
        installPumpPropertySync();
        {
            World world;
            CaptureSink sink;
            CPlayer player(fakePeer(1));
            run.playerNetId = player.netId;
            CNetPump pump(fakePeer(1), GetParam(), &sink);
            serverPumps().push_back(&pump);
            pump.inGame = true;
            CNetVarString motto(40, 0);
            motto.setValue("first");

            CBlob* a = server_CreateBlob(runner, 0, Vec2f(40, 60));
            CBlob* b = server_CreateBlob(ball, 1, Vec2f(100, 60));
            CBlob* c = server_CreateBlob(crate, 255, Vec2f(200, 100));
            CBlob* d = server_CreateBlob(pennant, 2, Vec2f(260, 60));
            EXPECT_TRUE(a && b && c && d);
            if (!a || !b || !c || !d)
                return run;
            for (int t = 0; t < ticks; ++t) {
                world.tick();
                if (t == 5) {
                    // Once messages for objects the peer knows, in this order.
                    c->setTeamNum(3);
                    c->set_u16("coins", 77);
                    c->Sync("coins", true);
                    motto.setValue("second");
                }
                if (t == 10)
                    b->setPosition(Vec2f(160, 40));
                if (t == 25)
                    d->SetFacingLeft(true); // travels in the shape's delta: it has no movement
                if (t == 20)
                    b->SetFacingLeft(true); // no sprite, no movement: faces right all the same
                server_Replicate(serverPumps(), false);
            }
            run.view = viewOf();
            run.packets = std::move(sink.sent);
            cache.WriteConfigStreams(run.configs);
        }
        uninstallPumpPropertySync();
        return run;
    }
};

TEST_P(Snapshots, AServerWorldArrivesWholeInAClientWorld)
{
    ServerRun run = runServer(40);
    ASSERT_EQ(run.view.size(), 4u);
    ASSERT_EQ(run.packets.size(), 40u);
    EXPECT_EQ(std::count_if(run.view.begin(), run.view.end(), [](const auto& e) { return e.second.facingLeft; }), 1);

    becomeClient();
    // A client reads with its session's replication settings, as every
    // client's network session has them: without them it would take no
    // position of a blob the server says is awake (the runner, whose keys
    // nobody steers, stays awake on the server).
    CReplicationSettings clientSettings;
    CContentCache cache;
    run.configs.ResetBitIndex();
    ASSERT_TRUE(cache.ReadConfigStreams(run.configs));
    World world;
    CNetVarString motto(40, 0);
    CNetPump pump(fakePeer(9), false);
    SnapshotSession session;
    std::vector<std::string> seenTeams;
    for (const CaptureSink::Sent& sent : run.packets) {
        EXPECT_EQ(sent.peer, fakePeer(1));
        CBitStream packet = received(sent.packet, GetParam());
        const s32 fails = pump.failCounter;
        RecdDeltas(session, false, pump, packet);
        EXPECT_GE(pump.failCounter, fails) << "bad snapshot " << pump.receivedCounter;
    }
    EXPECT_EQ(pump.receivedCounter, 40u);
    EXPECT_EQ(session.trafficBad, 0u);

    const std::map<u16, BlobView> view = viewOf();
    ASSERT_EQ(view.size(), run.view.size());
    for (const auto& [id, server] : run.view) {
        ASSERT_TRUE(view.count(id)) << id;
        const BlobView& client = view.at(id);
        EXPECT_EQ(client.config, server.config) << id;
        EXPECT_NEAR(client.position.X, server.position.X, 8.0f) << id;
        EXPECT_NEAR(client.position.Y, server.position.Y, 8.0f) << id;
        EXPECT_EQ(client.facingLeft, server.facingLeft) << id;
        EXPECT_EQ(client.team, server.team) << id;
    }
    // The crate's property sync and the net variable's new value arrived.
    for (CBlob* blob : CBlob::blobList)
        if (blob->configName == crate)
            EXPECT_EQ(blob->get_u16("coins"), 77);
    EXPECT_EQ(motto.getValue(), "second");
    // The player record came across under its own id.
    EXPECT_NE(dynamic_cast<CPlayer*>(CNetObject::getByNetworkID(run.playerNetId)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Compression, Snapshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

} // namespace
