#pragma once
// A bare transport client host with one peer towards a port on loopback,
// for tests that drive a session's server host by hand. What the server
// sends it is let go.
#include <enet/enet.h>

namespace orvtest {

struct LoopbackEnetClient
{
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;

    LoopbackEnetClient() = default;
    LoopbackEnetClient(const LoopbackEnetClient&) = delete;
    LoopbackEnetClient& operator=(const LoopbackEnetClient&) = delete;
    ~LoopbackEnetClient()
    {
        if (peer)
            enet_peer_reset(peer);
        if (host)
            enet_host_destroy(host);
    }
    // Makes the host and starts connecting to the port; false if either fails.
    bool connect(int port)
    {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!host)
            return false;
        ENetAddress to{};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = static_cast<enet_uint16>(port);
        peer = enet_host_connect(host, &to, 1, 0);
        return peer != nullptr;
    }
    // Reads (waiting up to `waitMs` for the first event) and lets go what came.
    void service(enet_uint32 waitMs = 0)
    {
        ENetEvent event;
        while (enet_host_service(host, &event, waitMs) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    }
};

} // namespace orvtest
