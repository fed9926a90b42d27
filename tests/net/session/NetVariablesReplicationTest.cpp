// Net variables through the replication step, read by a client world from
// the snapshots: a value that changes in the tick in which another peer
// comes in game still reaches the peers that were in game before, and the
// values of an object that a peer is told of only in a later tick (more
// objects are new to it than one tick announces) come with the object; and
// a value whose message a map restart dropped from a peer's queue still
// reaches that peer.
#include "net/session/SnapshotWorld.h"

#include "net/NetVar.h"

using namespace snapshottest;

namespace {

struct NetVariablesReplication : ::testing::Test
{
    Console console;
    void TearDown() override
    {
        processRole() = ProcessRole{};
        g_deltaMode = false;
        CNetObject::setAssignsIds(false);
    }

    // A server's world and what replication needs beside it, made in this
    // order (the server's net before the world); the sink catches every
    // packet to the peers.
    struct ServerScene
    {
        CContentCache cache;
        CNet net;
        bool serverCreated = (net.CreateServer(), true);
        World world;
        CaptureSink sink;
    };

    // The server's ticks, each replicated to every pump.
    static void tickAndReplicate(World& world, int ticks)
    {
        for (int t = 0; t < ticks; ++t) {
            world.tick();
            server_Replicate(serverPumps(), false);
        }
    }

    // The packets the sink caught, Bob's (peer 1) and the others'.
    static void splitByPeer(CaptureSink& sink, std::vector<CaptureSink::Sent>& toBob,
                            std::vector<CaptureSink::Sent>& toOthers)
    {
        for (CaptureSink::Sent& sent : sink.sent)
            (sent.peer == fakePeer(1) ? toBob : toOthers).push_back(std::move(sent));
    }

    // The players a client world made (clientNames) go with it.
    static void deleteClientPlayers()
    {
        for (CPlayer* player : std::vector<CPlayer*>(CPlayer::all()))
            delete player;
    }

    // What a client world made of the packets to one peer holds: each
    // player's net id with its character name and user name.
    struct Names
    {
        std::string character;
        std::string user;
    };
    std::map<u16, Names> clientNames(const std::vector<CaptureSink::Sent>& packets, size_t& badSnapshots,
                                     CBitStream* configs = nullptr)
    {
        becomeClient();
        CContentCache cache;
        if (configs) {
            configs->ResetBitIndex();
            EXPECT_TRUE(cache.ReadConfigStreams(*configs));
        }
        World world;
        CNetPump pump(fakePeer(9), false);
        SnapshotSession session;
        badSnapshots = 0;
        for (const CaptureSink::Sent& sent : packets) {
            CBitStream packet = received(sent.packet, false);
            const s32 fails = pump.failCounter;
            RecdDeltas(session, false, pump, packet);
            badSnapshots += pump.failCounter < fails ? 1 : 0;
        }
        std::map<u16, Names> names;
        for (CPlayer* player : CPlayer::all())
            names[player->netId] = Names{player->getCharacterName(), player->getUsername()};
        return names;
    }

    // A client world made of one peer's packets: no snapshot refused, and
    // each player expected there under the names given (a user name only
    // where one is given); its players go with it.
    void expectClientNames(const char* peer, const std::vector<CaptureSink::Sent>& packets,
                           const std::map<u16, Names>& expected, CBitStream* configs = nullptr)
    {
        size_t bad = 0;
        std::map<u16, Names> names = clientNames(packets, bad, configs);
        EXPECT_EQ(bad, 0u) << peer;
        for (const auto& [id, want] : expected) {
            const auto found = names.find(id);
            if (found == names.end()) {
                ADD_FAILURE() << peer << " holds no player " << id;
                continue;
            }
            EXPECT_EQ(found->second.character, want.character) << peer;
            if (!want.user.empty())
                EXPECT_EQ(found->second.user, want.user) << peer;
        }
        deleteClientPlayers();
    }
};

TEST_F(NetVariablesReplication, ANameSetInTheTickAnotherPeerComesInGameReachesThePeersAlreadyInGame)
{
    // The server: Bob in game from the start; Alice joins, is named and comes
    // in game all in one tick (her map answer came with her join), and Bob
    // renames himself in that tick too.
    std::vector<CaptureSink::Sent> toBob, toAlice;
    u16 bobId = 0, aliceId = 0;
    {
        ServerScene server;
        CPlayer bob(fakePeer(1));
        bob.setUsername("bob");
        bob.setCharacterName("Bob");
        CNetPump bobPump(fakePeer(1), false, &server.sink);
        serverPumps().push_back(&bobPump);
        bobPump.inGame = true;
        tickAndReplicate(server.world, 3);
        ASSERT_TRUE(bobPump.netVariablesSent);

        server.world.tick();
        CPlayer alice(fakePeer(2));
        alice.setUsername("alice");
        alice.setCharacterName("Alice");
        CNetPump alicePump(fakePeer(2), false, &server.sink);
        serverPumps().push_back(&alicePump);
        alicePump.inGame = true;
        bob.setCharacterName("Robert");
        server_Replicate(serverPumps(), false);
        tickAndReplicate(server.world, 3);
        bobId = bob.netId;
        aliceId = alice.netId;
        splitByPeer(server.sink, toBob, toAlice);
    }
    ASSERT_EQ(toBob.size(), 7u);
    ASSERT_EQ(toAlice.size(), 4u);

    const std::map<u16, Names> expected{{aliceId, {"Alice", "alice"}}, {bobId, {"Robert", "bob"}}};
    expectClientNames("Bob's client", toBob, expected);
    expectClientNames("Alice's client", toAlice, expected);
    EXPECT_EQ(console.count("not found"), 0u);
}

TEST_F(NetVariablesReplication, ThePlayersOfAWorldTooLargeForOneTicksAnnouncementsArriveNamed)
{
    // Bob comes in game on a server that holds more objects than two ticks
    // announce to a peer, and Carol, who joined after them, is among those
    // announced in the third; she renames herself in the second. Her name
    // goes to Bob's client with her player, not before it: a value for an
    // object the client does not hold spoils the snapshot it is in.
    const std::string crate = orvtest::dataFile("blobs/crate.cfg");
    constexpr u32 kBlobs = 2 * kNewObjectsPerTick + 100;
    std::vector<CaptureSink::Sent> toBob;
    CBitStream configs;
    u16 bobId = 0, carolId = 0;
    {
        ServerScene server;
        CPlayer bob(fakePeer(1));
        bob.setCharacterName("Bob");
        for (u32 i = 0; i < kBlobs; ++i)
            ASSERT_NE(server_CreateBlob(crate, 0, Vec2f(f32(i % 300), 50.0f)), nullptr);
        CPlayer carol(fakePeer(2));
        carol.setUsername("carol");
        carol.setCharacterName("Cara");
        CNetPump bobPump(fakePeer(1), false, &server.sink);
        serverPumps().push_back(&bobPump);
        bobPump.inGame = true;
        for (int t = 0; t < 5; ++t) {
            server.world.tick();
            if (t == 1) {
                EXPECT_FALSE(carol.isKnownTo(bobPump.pumpId));
                carol.setCharacterName("Carol");
            }
            server_Replicate(serverPumps(), false);
        }
        EXPECT_TRUE(carol.isKnownTo(bobPump.pumpId));
        bobId = bob.netId;
        carolId = carol.netId;
        toBob = std::move(server.sink.sent);
        server.cache.WriteConfigStreams(configs);
    }
    ASSERT_EQ(toBob.size(), 5u);
    expectClientNames("Bob's client", toBob, {{carolId, {"Carol", "carol"}}, {bobId, {"Bob", ""}}}, &configs);
    EXPECT_EQ(console.count("not found"), 0u);
}

TEST_F(NetVariablesReplication, ANameWhoseMessageAMapRestartDroppedStillReachesThePeer)
{
    // Bob and Alice in game. In one tick Bob's group holds more once
    // messages than a snapshot carries, so his rename, queued last, waits
    // in his queue for the next snapshot; the map restarts before that one
    // and drops it. Queuing marked the name sent: his client gets it all
    // the same, Alice's (which had it) keeps it.
    std::vector<CaptureSink::Sent> toBob, toAlice;
    u16 bobId = 0;
    {
        ServerScene server;
        CPlayer bob(fakePeer(1));
        bob.setUsername("bob");
        bob.setCharacterName("Bob");
        CPlayer alice(fakePeer(2));
        alice.setUsername("alice");
        alice.setCharacterName("Alice");
        CNetPump bobPump(fakePeer(1), false, &server.sink);
        CNetPump alicePump(fakePeer(2), false, &server.sink);
        serverPumps().push_back(&bobPump);
        serverPumps().push_back(&alicePump);
        bobPump.inGame = alicePump.inGame = true;
        tickAndReplicate(server.world, 3);
        ASSERT_TRUE(bobPump.netVariablesSent);
        ASSERT_TRUE(alicePump.netVariablesSent);

        server.world.tick();
        CBitStream filler;
        filler.write_u16(12);
        filler.write_u16(bob.netId);
        filler.write_string("bob");
        for (u32 i = 0; i < kOnceMessagesPerGroup; ++i)
            bobPump.AddOnce(filler, CNetVar::kOnceType, false);
        bob.setCharacterName("Robert");
        server_Replicate(serverPumps(), false);
        ASSERT_EQ(bobPump.queuedOnceCount(), 1u);
        EXPECT_EQ(alicePump.queuedOnceCount(), 0u);

        for (CNetPump* pump : serverPumps())
            pump->ClearForMapRestart();
        EXPECT_EQ(bobPump.queuedOnceCount(), 0u);
        EXPECT_FALSE(bobPump.netVariablesSent);
        EXPECT_TRUE(alicePump.netVariablesSent);
        tickAndReplicate(server.world, 3);
        EXPECT_TRUE(bobPump.netVariablesSent);
        bobId = bob.netId;
        splitByPeer(server.sink, toBob, toAlice);
    }
    ASSERT_EQ(toBob.size(), 7u);
    ASSERT_EQ(toAlice.size(), 7u);

    const std::map<u16, Names> expected{{bobId, {"Robert", "bob"}}};
    expectClientNames("Bob's client", toBob, expected);
    expectClientNames("Alice's client", toAlice, expected);
    EXPECT_EQ(console.count("not found"), 0u);
}

} // namespace
