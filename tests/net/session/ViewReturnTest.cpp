// An object that leaves a player's view and comes back: what changed while
// it was away reaches the player's client when it returns, because the
// server sends its full state again rather than a delta against a state the
// client never had.
#include "net/session/SnapshotWorld.h"

using namespace snapshottest;

namespace {

struct ViewReturn : ::testing::Test
{
    Console console;
    std::string ball = orvtest::dataFile("blobs/ball.cfg");

    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }
};

TEST_F(ViewReturn, AnObjectBackInViewArrivesWithWhatChangedWhileItWasAway)
{
    // The server: one player whose view leaves the ball at tick 30 and comes
    // back at tick 70; the ball is moved at tick 32 and rests before 70.
    constexpr int kAway = 30, kMoved = 32, kBack = 70, kTicks = 80;
    const Vec2f here(100, 60), there(250, 60), far(5000, 5000);
    std::vector<CaptureSink::Sent> packets;
    CBitStream configs;
    Vec2f serverEnd, serverBeforeReturn;
    u16 ballId = 0;
    {
        CContentCache cache;
        CNet net;
        net.CreateServer();
        installPumpPropertySync();
        {
            World world;
            CaptureSink sink;
            CPlayer player(fakePeer(1));
            player.viewPosition = here;
            CNetPump pump(fakePeer(1), false, &sink);
            serverPumps().push_back(&pump);
            pump.inGame = true;
            CBlob* blob = server_CreateBlob(ball, 0, here);
            ASSERT_NE(blob, nullptr);
            ballId = blob->netId;
            for (int t = 0; t < kTicks; ++t) {
                if (t == kAway)
                    player.viewPosition = far;
                if (t == kMoved)
                    blob->setPosition(there);
                if (t == kBack) {
                    serverBeforeReturn = blob->getPosition();
                    player.viewPosition = here;
                }
                world.tick();
                server_Replicate(serverPumps(), false);
            }
            serverEnd = blob->getPosition();
            packets = std::move(sink.sent);
            cache.WriteConfigStreams(configs);
            serverPumps().clear();
        }
        uninstallPumpPropertySync();
    }
    ASSERT_EQ(packets.size(), size_t(kTicks));
    // The ball came to rest where it was moved, before the view came back.
    EXPECT_NEAR(serverBeforeReturn.X, there.X, 1.0f);
    EXPECT_NEAR(serverEnd.X, serverBeforeReturn.X, 0.5f);
    EXPECT_NEAR(serverEnd.Y, serverBeforeReturn.Y, 0.5f);

    // The client reads the snapshots in order.
    becomeClient();
    CContentCache cache;
    configs.ResetBitIndex();
    ASSERT_TRUE(cache.ReadConfigStreams(configs));
    World world;
    CNetPump pump(fakePeer(9), false);
    SnapshotSession session;
    auto clientBall = [&]() -> CBlob* { return dynamic_cast<CBlob*>(CNetObject::getByNetworkID(ballId)); };
    for (int t = 0; t < kTicks; ++t) {
        CBitStream packet = received(packets[size_t(t)].packet, false);
        const s32 fails = pump.failCounter;
        RecdDeltas(session, false, pump, packet);
        EXPECT_GE(pump.failCounter, fails) << "bad snapshot " << t;
        if (t == kBack - 1) {
            // Out of view: the client still has the ball where it last saw it.
            ASSERT_NE(clientBall(), nullptr);
            EXPECT_NEAR(clientBall()->getPosition().X, here.X, 8.0f);
        }
    }
    EXPECT_EQ(session.trafficBad, 0u);
    ASSERT_NE(clientBall(), nullptr);
    EXPECT_NEAR(clientBall()->getPosition().X, serverEnd.X, 8.0f);
    EXPECT_NEAR(clientBall()->getPosition().Y, serverEnd.Y, 8.0f);
}

} // namespace
