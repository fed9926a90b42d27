// The client's join closes the join's popup notices when the server's
// scripts arrive, whatever the packet holds.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include "net/join/JoinServices.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"

extern bool g_netCompression;

namespace {

int g_closed = 0;

TEST(JoinClientNotices, TheServersScriptsCloseThePopups)
{
    const JoinServices saved = joinServices();
    const bool savedCompression = g_netCompression;
    g_netCompression = false;
    installJoinHandlers();
    g_closed = 0;
    joinServices().closePopups = [] { ++g_closed; };
    CNet net;
    ENetPeer peer{};
    const u8 packet[] = {u8(PACKET_GAME_RESOURCES_SCRIPTS), 0xFF, 0xFF, 0xFF, 0xFF};
    net.HandlePacket(false, &peer, packet, sizeof packet);
    EXPECT_EQ(g_closed, 1);
    g_netCompression = savedCompression;
    joinServices() = saved;
}

} // namespace
