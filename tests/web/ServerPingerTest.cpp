/*
 * Checks the ping values that the pinger writes into the server list, using real ENet sockets on
 * the loopback address but a clock set by hand. A test adds an attempt at one time, moves the
 * clock and calls update(), which does the network work and stores the result in the entry with
 * the same address and port. A finished attempt is removed by the update after the one that stored
 * its result.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <mutex>
#include <vector>

#include "web/APIRecords.h"
#include "web/ServerBlockList.h"
#include "web/ServerPinger.h"

namespace {
u64 g_clock = 0;
u64 testClock() { return g_clock; }

u32 loopback() { return u32(serverAddressKey("127.0.0.1", 0) & 0xFFFFFFFFu); }
} // namespace

TEST(ServerPinger, AcceptedConnectionGivesTheTimeLessOneHundred)
{
    enet_initialize();
    ENetAddress address{};
    address.host = loopback();
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 4, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    const u16 port = server->address.port;

    struct Case
    {
        u64 acceptedAfter;
        s16 ping;
    };
    // The ping is the elapsed time less 100. An exact 0 is stored as 1, while a negative value
    // stays: 150 gives 50, 100 gives 1 and 30 gives -70.
    const Case cases[] = {{150, 50}, {100, 1}, {30, -70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptedAfter);
        std::mutex mutex;
        std::vector<APIServer> servers(2);
        servers[0].serverIPv4Address = "127.0.0.1";
        // A neighbour on the same address with another port, whose ping must stay at -2.
        servers[0].serverPort = u16(port + 1);
        servers[1].serverIPv4Address = "127.0.0.1";
        servers[1].serverPort = port;
        ServerPinger pinger(servers, mutex);
        pinger.nowMs = testClock;
        int refreshed = 0;
        pinger.refreshList = [&] { ++refreshed; };
        g_clock = 5000;
        pinger.add(loopback(), port);
        // Moved before the first update, so the connection is accepted at this time however long
        // the real handshake takes.
        g_clock = 5000 + c.acceptedAfter;
        // Both ends run in this one thread, so they take turns: the server is serviced, then the
        // pinger. The round limit ends the test if no connection comes about.
        for (int i = 0; i < 5000 && refreshed == 0; ++i) {
            ENetEvent event;
            while (enet_host_service(server, &event, 1) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            pinger.update();
        }
        EXPECT_EQ(refreshed, 1);
        EXPECT_EQ(servers[1].ping, c.ping);
        EXPECT_EQ(servers[0].ping, -2);
        pinger.update();
        EXPECT_EQ(pinger.attempts(), 0u);
    }
    enet_host_destroy(server);
}

TEST(ServerPinger, SilentServerGetsTenThousandAfterASecond)
{
    // A UDP port that nothing answers on: bound by us and never serviced.
    ENetAddress address{};
    address.host = loopback();
    address.port = 0;
    ENetHost* silent = enet_host_create(&address, 1, 1, 0, 0);
    ASSERT_NE(silent, nullptr);
    std::mutex mutex;
    std::vector<APIServer> servers(1);
    servers[0].serverIPv4Address = "127.0.0.1";
    servers[0].serverPort = silent->address.port;
    ServerPinger pinger(servers, mutex);
    pinger.nowMs = testClock;
    g_clock = 1000;
    pinger.add(loopback(), silent->address.port);
    // Exactly 1000 ms is still in time. The attempt is given up at 2001, when 1001 ms have passed.
    g_clock = 2000;
    pinger.update();
    EXPECT_EQ(servers[0].ping, -2);
    EXPECT_EQ(pinger.attempts(), 1u);
    g_clock = 2001;
    pinger.update();
    EXPECT_EQ(servers[0].ping, 10000);
    pinger.update();
    EXPECT_EQ(pinger.attempts(), 0u);
    enet_host_destroy(silent);
}
