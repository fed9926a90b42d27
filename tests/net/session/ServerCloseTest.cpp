// Closing the server while players are in: the host frees its peers, so
// nothing the session or the game keeps may point at one afterwards.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <string>

#include "console/Console.h"
#include "net/session/Net.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/WorldState.h"
#include "support/CapturingConsole.h"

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

// This process hosts and joins its own server over loopback: the server
// holds a real peer of its host for our client.
struct ServerWithPeer : ::testing::Test
{
    void SetUp() override
    {
        setConsole(&console);
        setPlayerManager(&players);
        world.players = &players;
        net.sv_port = 0;
        ASSERT_TRUE(net.CreateServer());
        ENetAddress bound{};
        ASSERT_EQ(enet_socket_get_address(net.serverHost->socket, &bound), 0);
        net.client_Connect(htonl(INADDR_LOOPBACK), bound.port);
        ASSERT_TRUE(eventually([&] { return net.isConnectedToServer() && !net.peerLinks.empty(); }, net));
        peer = net.peerLinks.front()->peer;
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override
    {
        setWorldStopping(false);
        for (CPlayer* p : std::vector<CPlayer*>(players.players))
            players.RemovePlayer(p);
        net.DisconnectClient();
        net.DisconnectServer();
        CPlayer::localPlayer = nullptr;
        CPlayer::localPlayers.fill(nullptr);
        world.players = nullptr;
        setPlayerManager(nullptr);
        setConsole(nullptr);
    }

    orvtest::CapturingConsole console;
    CWorldState world;
    CPlayerManager players;
    CNet net;
    ENetPeer* peer = nullptr;
};

TEST_F(ServerWithPeer, ClosingTheServerRemovesThePlayersOfItsPeersAndClearsWhatTheyOwned)
{
    CPlayer* player = players.AddPlayer(peer);
    ASSERT_NE(player, nullptr);
    player->username = "Peasant";
    net.activeCommandPlayer = player;
    // A game object the player's peer owns (it moves it).
    CPlayer owned(nullptr);
    owned.ownerPeer = peer;

    net.DisconnectServer();
    EXPECT_EQ(net.serverHost, nullptr);
    EXPECT_TRUE(players.players.empty());
    EXPECT_NE(console.allText().find("Player Peasant left the game"), std::string::npos) << console.allText();
    EXPECT_EQ(owned.ownerPeer, nullptr);
    EXPECT_EQ(net.activeCommandPlayer, nullptr);
    // Hosting again: a new player is admitted beside nothing stale.
    ASSERT_TRUE(net.CreateServer());
    ENetPeer fresh{};
    fresh.connectID = 77;
    fresh.address.host = htonl(INADDR_LOOPBACK);
    CPlayer* next = players.AddPlayer(&fresh);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->peer, &fresh);
    players.RemovePlayer(next);
}

TEST_F(ServerWithPeer, APlayerTheStoppingWorldKeepsLosesItsPeer)
{
    CPlayer* player = players.AddPlayer(peer);
    ASSERT_NE(player, nullptr);
    // While the world stops its players are not removed one by one: the
    // one kept must not point at the freed peer.
    setWorldStopping(true);
    net.DisconnectServer();
    ASSERT_EQ(players.players.size(), 1u);
    EXPECT_EQ(players.players[0], player);
    EXPECT_EQ(player->peer, nullptr);
    EXPECT_EQ(player->getConnectID(), 0u);
    setWorldStopping(false);
    players.RemovePlayer(player);
    EXPECT_TRUE(players.players.empty());
}

} // namespace
