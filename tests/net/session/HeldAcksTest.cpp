// The server host's acknowledgements are held from its read to its flush:
// a peer gets them with what the flush sends; those of a peer that went in
// between are freed, never sent to whoever holds the slot next.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <chrono>
#include <functional>

#include "data/BitStream.h"
#include "net/join/JoinServices.h"
#include "net/session/HeldAcks.h"
#include "net/session/Net.h"
#include "net/session/PacketType.h"
#include "support/CapturingConsole.h"
#include "support/FreePort.h"
#include "support/LoopbackEnetClient.h"

extern bool g_netCompression;

namespace {

struct RawClient : orvtest::LoopbackEnetClient
{
    explicit RawClient(int port) { connect(port); }
    // One reliable packet in a datagram of its own (on loopback it is in the
    // server's socket when the flush returns).
    void sendReliable()
    {
        CBitStream chat;
        chat.write_u8(PACKET_GAME_CHAT);
        chat.write_u8(0);
        chat.write_stringw(core::stringw(L"x"));
        enet_peer_send(peer, 0, enet_packet_create(chat.getBytes(), chat.getBytesUsed(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }
    bool allAcknowledged() const { return enet_list_empty(&peer->sentReliableCommands); }
};

bool until(const std::function<bool()>& done, const std::function<void()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        step();
    return done();
}

ENetPeer* serverPeerOf(CNet& net, const RawClient& client)
{
    for (size_t i = 0; i < net.serverHost->peerCount; ++i)
        if (net.serverHost->peers[i].state == ENET_PEER_STATE_CONNECTED &&
            net.serverHost->peers[i].connectID == client.peer->connectID)
            return &net.serverHost->peers[i];
    return nullptr;
}

// Reads what waits on the server host as its update does, holding.
void heldRead(CNet& net, int packets)
{
    HeldAcks& held = HeldAcks::server();
    held.setHolding(net.serverHost, true);
    int received = 0;
    ENetEvent event;
    until([&] { return received >= packets; },
          [&] {
              while (enet_host_service(net.serverHost, &event, 1) > 0)
                  if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                      ++received;
                      enet_packet_destroy(event.packet);
                  }
          });
    held.setHolding(net.serverHost, false);
}

TEST(HeldAcks, AReadsAcknowledgementsWaitForTheFlushAndThoseOfAPeerThatWentAreFreed)
{
    orvtest::CapturingConsole console;
    setConsole(&console);
    {
        CNet net;
        net.sv_port = orvtest::freePort();
        ASSERT_TRUE(net.CreateServer());
        installJoinHandlers();
        g_netCompression = false;
        RawClient a(net.sv_port), b(net.sv_port);
        ASSERT_TRUE(a.peer && b.peer);
        ASSERT_TRUE(until(
            [&] { return a.peer->state == ENET_PEER_STATE_CONNECTED && b.peer->state == ENET_PEER_STATE_CONNECTED; },
            [&] {
                a.service();
                b.service();
                net.server_Update();
            }));
        ASSERT_TRUE(until([&] { return a.allAcknowledged() && b.allAcknowledged(); },
                          [&] {
                              net.server_Update();
                              a.service();
                              b.service();
                          }));
        HeldAcks& held = HeldAcks::server();

        // a's two datagrams are followed by b's in one read: a's answers are
        // held, b's (the read's last) goes at once as the transport sends it.
        a.sendReliable();
        a.sendReliable();
        b.sendReliable();
        heldRead(net, 3);
        EXPECT_TRUE(until([&] { return b.allAcknowledged(); }, [&] { b.service(); }));
        a.service();
        EXPECT_FALSE(a.allAcknowledged());
        ENetPeer* atServer = serverPeerOf(net, a);
        ASSERT_NE(atServer, nullptr);
        EXPECT_TRUE(enet_list_empty(&atServer->acknowledgements));
        // The flush carries them.
        held.release(net.serverHost);
        EXPECT_EQ(enet_list_size(&atServer->acknowledgements), 2u);
        enet_host_flush(net.serverHost);
        EXPECT_TRUE(until([&] { return a.allAcknowledged(); }, [&] { a.service(); }));

        // Held again, then a's peer is reset on the server before the flush:
        // what was held for it is freed, and nothing goes to its slot.
        a.sendReliable();
        a.sendReliable();
        b.sendReliable();
        heldRead(net, 3);
        ENetPeer* gone = serverPeerOf(net, a);
        ASSERT_NE(gone, nullptr);
        enet_peer_reset(gone);
        held.release(net.serverHost);
        EXPECT_TRUE(enet_list_empty(&gone->acknowledgements));

        // A service through long work (the keep-alive) answers at once and
        // sends what was held (a's datagram, for a peer the server reset,
        // is only read).
        b.sendReliable();
        b.sendReliable();
        a.sendReliable();
        heldRead(net, 2);
        b.service();
        EXPECT_FALSE(b.allAcknowledged());
        net.server_KeepConnectionsAlive();
        EXPECT_TRUE(until([&] { return b.allAcknowledged(); }, [&] { b.service(); }));
    }
    setConsole(nullptr);
}

} // namespace
