// A hosting client's own join with sv_max_localplayers above 1: its extra
// local players sit on the session's local peer records, and sending to,
// kicking, dropping and timing out such a player never reaches the transport.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "console/Console.h"
#include "data/BitStream.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/WorldState.h"
#include "support/CapturingConsole.h"

extern bool g_netCompression;

namespace {

bool eventually(const std::function<bool()>& done, CNet& net)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        net.client_Update();
        if (done())
            return true;
        enet_host_service(net.clientHost, nullptr, 1);
    }
    return done();
}

int g_bound = 0;

// This process hosts and joins its own server over loopback; the join's
// script answer is handed to the server's handler as the client's own peer.
struct HostingClient : ::testing::Test
{
    void SetUp() override
    {
        setConsole(&console);
        savedServices = joinServices();
        joinServices().localPlayerBound = [] { ++g_bound; };
        g_bound = 0;
        installServerJoinHandlers();
        setPlayerManager(&players);
        world.players = &players;
        net.sv_port = 0;
        ASSERT_TRUE(net.CreateServer());
        ENetAddress bound{};
        ASSERT_EQ(enet_socket_get_address(net.serverHost->socket, &bound), 0);
        net.client_Connect(htonl(INADDR_LOOPBACK), bound.port);
        ASSERT_TRUE(eventually(
            [&] {
                return net.isConnectedToServer() && net.serverPeer->state == ENET_PEER_STATE_CONNECTED &&
                       !net.peerLinks.empty();
            },
            net));
        joining = net.peerLinks.front()->peer;
        ASSERT_NE(joining, nullptr);
    }
    void TearDown() override
    {
        // The players go before the hosts that own their peers.
        for (CPlayer* p : std::vector<CPlayer*>(players.players))
            players.RemovePlayer(p);
        net.DisconnectClient();
        net.DisconnectServer();
        CPlayer::localPlayer = nullptr;
        CPlayer::localPlayers.fill(nullptr);
        world.players = nullptr;
        setPlayerManager(nullptr);
        joinServices() = savedServices;
        setConsole(nullptr);
    }

    // The script answer of the join, its record made ready for it.
    bool answerScripts(const std::string& characterName)
    {
        SecurityData* record = net.joinRecordOf(joining);
        if (!record)
            return false;
        record->name = "host";
        record->state = JOIN_SCRIPTS_SENT;
        CBitStream packet;
        packet.write_u8(PACKET_GAME_RESOURCES_SCRIPTS);
        packet.write_u32(record->key);
        packet.write_string(characterName);
        g_netCompression = false;
        return net.HandlePacket(true, joining, packet.getBytes(), packet.getBytesUsed());
    }

    std::vector<CPlayer*> extras() const
    {
        std::vector<CPlayer*> list;
        for (CPlayer* p : players.players)
            if (p && net.isLocalPeerRecord(p->peer))
                list.push_back(p);
        return list;
    }

    orvtest::CapturingConsole console;
    JoinServices savedServices;
    CWorldState world;
    CPlayerManager players;
    CNet net;
    ENetPeer* joining = nullptr;
};

TEST_F(HostingClient, ItsOwnJoinGetsTheExtraLocalPlayersOnLocalPeerRecords)
{
    ASSERT_TRUE(CNet::isLocalAddress(net.serverPeer->address.host));
    EXPECT_TRUE(isHostingClientsOwnJoin(net, joining));
    ENetPeer stranger{};
    stranger.connectID = joining->connectID + 1;
    EXPECT_FALSE(isHostingClientsOwnJoin(net, &stranger));

    net.sv_max_localplayers = 3;
    net.cl_sex = 1;
    ASSERT_TRUE(answerScripts("Knight")) << console.allText();
    ASSERT_EQ(players.players.size(), 3u);
    CPlayer* main = players.getPlayerByPeer(joining);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(CPlayer::localPlayers[0], main);
    EXPECT_EQ(CPlayer::localPlayer, main);
    EXPECT_TRUE(main->local);
    EXPECT_EQ(net.localPlayersHost, joining);

    std::set<u32> ids{joining->connectID};
    for (s32 index = 1; index <= 2; ++index) {
        CPlayer* extra = CPlayer::localPlayers[size_t(index)];
        ASSERT_NE(extra, nullptr) << index;
        ASSERT_TRUE(net.isLocalPeerRecord(extra->peer));
        EXPECT_FALSE(CNet::isConnectionPeer(extra->peer));
        EXPECT_EQ(extra->peer->address.port, 0);
        const std::string address = peerAddressText(extra->peer);
        ASSERT_EQ(address.rfind("192.0.2.", 0), 0u) << address;
        const int last = std::stoi(address.substr(8));
        EXPECT_GE(last, 1);
        EXPECT_LE(last, 254);
        EXPECT_NE(extra->getConnectID(), 0u);
        EXPECT_TRUE(ids.insert(extra->getConnectID()).second) << "connect ids are distinct";
        EXPECT_TRUE(extra->local);
        EXPECT_FALSE(extra->bot);
        EXPECT_EQ(extra->spawnPoint, 255);
        EXPECT_EQ(extra->getCharacterName().rfind("Knight", 0), 0u) << extra->getCharacterName();
        EXPECT_EQ(net.linkOf(extra->peer), nullptr);
        EXPECT_EQ(net.admittedPlayerOf(extra->peer), nullptr);
    }
    EXPECT_EQ(CPlayer::localPlayers[3], nullptr);
    EXPECT_EQ(net.cl_team, -1);
    // The host's own player, bound to its connection, and the two extras.
    EXPECT_EQ(g_bound, 3);
    // Their spawn requests come over the host's own connection and are
    // taken for them.
    EXPECT_TRUE(eventually([&] { return CPlayer::localPlayers[1]->sex == 1 && CPlayer::localPlayers[2]->sex == 1; },
                           net))
        << console.allText();
    EXPECT_EQ(console.allText().find("Player not found server_RecdPlayerInfo"), std::string::npos) << console.allText();
}

TEST_F(HostingClient, AnIndexOutsideTheLocalTableMakesAPlayerThatIsNotLocal)
{
    net.sv_max_localplayers = CPlayer::kLocalSlots + 2;
    ASSERT_TRUE(answerScripts("Knight")) << console.allText();
    const std::vector<CPlayer*> list = extras();
    ASSERT_EQ(list.size(), size_t(CPlayer::kLocalSlots + 1));
    s32 local = 0;
    for (CPlayer* p : list)
        local += p->local ? 1 : 0;
    EXPECT_EQ(local, CPlayer::kLocalSlots - 1);
    // The extras that are local, and the host's own player.
    EXPECT_EQ(g_bound, CPlayer::kLocalSlots);
}

TEST_F(HostingClient, OneLocalPlayerGetsNoExtras)
{
    net.sv_max_localplayers = 1;
    ASSERT_TRUE(answerScripts("Knight"));
    EXPECT_EQ(players.players.size(), 1u);
    EXPECT_TRUE(extras().empty());
}

TEST_F(HostingClient, SendingKickingDroppingAndTimingOutALocalPlayerStayOffTheTransport)
{
    net.sv_max_localplayers = 4;
    ASSERT_TRUE(answerScripts("Knight"));
    ASSERT_EQ(extras().size(), 3u);
    CPlayer* kicked = CPlayer::localPlayers[1];
    CPlayer* dropped = CPlayer::localPlayers[2];
    CPlayer* late = CPlayer::localPlayers[3];
    ASSERT_TRUE(kicked && dropped && late);

    // Sending: nothing goes out, nothing is counted.
    const u32 sentBefore = net.trafficSent;
    CBitStream packet;
    packet.write_u8(PACKET_GAME_RULES);
    packet.write_u32(7);
    net.SendToPeer(packet, kicked->peer);
    net.SendToPeerPlain(packet, kicked->peer);
    EXPECT_EQ(net.trafficSent, sentBefore);

    // Kicking: the kick's countdown ends with the player removed.
    const std::vector<CPlayer*> before = players.players;
    net.server_DisconnectPlayer(kicked->peer, DISCONNECT_REASON_KICKED, std::string());
    EXPECT_TRUE(kicked->kicked);
    // Dropping and timing out: removed at the next update.
    net.dropPeer(dropped->peer);
    net.server_TimeOutPeer(late->peer, DISCONNECT_UNKNOWN, "late");
    for (s32 tick = 0; tick < CPlayerManager::kKickDelayTicks + 2; ++tick) {
        players.Update();
        net.client_Update();
    }
    EXPECT_EQ(CPlayer::localPlayers[1], nullptr);
    EXPECT_EQ(CPlayer::localPlayers[2], nullptr);
    EXPECT_EQ(CPlayer::localPlayers[3], nullptr);
    EXPECT_TRUE(extras().empty());
    ASSERT_EQ(players.players.size(), 1u);
    EXPECT_EQ(players.players[0], before[0]);
    EXPECT_TRUE(net.localPeersLeaving.empty());
}

TEST_F(HostingClient, TheHostsLeavingTakesItsLocalPlayersAndTheRecordsStay)
{
    net.sv_max_localplayers = 3;
    ASSERT_TRUE(answerScripts("Knight"));
    ASSERT_EQ(extras().size(), 2u);
    ENetPeer* first = CPlayer::localPlayers[1]->peer;
    // The host's own peer goes: its local players go with it; the records
    // stay with the session, free for its next join.
    net.server_PeerGone(joining);
    EXPECT_TRUE(extras().empty());
    EXPECT_EQ(players.players.size(), 0u);
    EXPECT_EQ(first->connectID, 0u);
    EXPECT_EQ(net.localPlayersHost, nullptr);
}

TEST_F(HostingClient, TheServersEndTakesTheLocalPlayersAndForgetsTheirHost)
{
    net.sv_max_localplayers = 3;
    ASSERT_TRUE(answerScripts("Knight"));
    ASSERT_EQ(extras().size(), 2u);
    // The main player goes first (its peer is the host's to free).
    players.RemovePlayer(players.getPlayerByPeer(joining));
    net.DisconnectServer();
    EXPECT_TRUE(extras().empty());
    EXPECT_TRUE(players.players.empty());
    EXPECT_EQ(net.localPlayersHost, nullptr);
    EXPECT_EQ(CPlayer::localPlayers[1], nullptr);
    EXPECT_EQ(CPlayer::localPlayers[2], nullptr);
}

// The spawn point the client chose last goes with each later player info
// too, so a change of team or head keeps it on the server; before any
// spawn request none is chosen.
TEST_F(HostingClient, TheChosenSpawnPointGoesWithTheLaterPlayerInfo)
{
    net.sv_max_localplayers = 1;
    ASSERT_TRUE(answerScripts("Knight"));
    CPlayer* main = players.getPlayerByPeer(joining);
    ASSERT_NE(main, nullptr);
    const u32 id = main->getConnectID();
    EXPECT_EQ(net.chosenSpawnPoint, 255);

    main->spawnPoint = 0;
    net.client_RequestSpawn(id, 3);
    EXPECT_EQ(net.chosenSpawnPoint, 3);
    ASSERT_TRUE(eventually([&] { return main->spawnPoint == 3; }, net)) << console.allText();
    main->spawnPoint = 9;
    net.client_SendPlayerInfoUpdate(id);
    ASSERT_TRUE(eventually([&] { return main->spawnPoint != 9; }, net)) << console.allText();
    EXPECT_EQ(main->spawnPoint, 3);
    // A request without a choice chooses none again.
    net.client_RequestSpawn(id, 255);
    ASSERT_TRUE(eventually([&] { return main->spawnPoint == 255; }, net)) << console.allText();
    main->spawnPoint = 9;
    net.client_SendPlayerInfoUpdate(id);
    ASSERT_TRUE(eventually([&] { return main->spawnPoint != 9; }, net)) << console.allText();
    EXPECT_EQ(main->spawnPoint, 255);
}

TEST(LocalPeerRecords, RecordsOutsideTheTableAreRefusedAndTheSessionClearsWhatPointsAtThem)
{
    CPlayerManager players;
    setPlayerManager(&players);
    CPlayer* survivor = nullptr;
    {
        CNet net;
        EXPECT_EQ(net.prepareLocalPeerRecord(0), nullptr);
        EXPECT_EQ(net.prepareLocalPeerRecord(CNet::kLocalPeerRecords), nullptr);
        EXPECT_EQ(net.prepareLocalPeerRecord(-1), nullptr);
        ENetPeer* record = net.prepareLocalPeerRecord(CNet::kLocalPeerRecords - 1);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(net.isLocalPeerRecord(record));
        survivor = players.AddPlayer(record);
        ASSERT_EQ(survivor->peer, record);
        // The same index again: the same record, a fresh connect id.
        const u32 id = record->connectID;
        EXPECT_EQ(net.prepareLocalPeerRecord(CNet::kLocalPeerRecords - 1), record);
        EXPECT_NE(record->connectID, id);
        EXPECT_NE(record->connectID, 0u);
    }
    // The session went: the player keeps no pointer to its record.
    EXPECT_EQ(survivor->peer, nullptr);
    EXPECT_EQ(survivor->getConnectID(), 0u);
    players.RemovePlayer(survivor);
    setPlayerManager(nullptr);
}

} // namespace
