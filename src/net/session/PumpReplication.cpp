/*
 * Gives the session's function table its entries, each working on a CNetPump handed around as a
 * void pointer. A new pump joins the server's list or becomes the client's server pump, and sends
 * through one shared ENet sink. Received snapshots pass through a single SnapshotSession into
 * RecdDeltas, and the bad traffic counted there is added to the net object's total.
 */
#include "net/session/PumpReplication.h"

#include <enet/enet.h>

#include "blob/Blob.h"
#include "data/BitStream.h"
#include "net/NetPump.h"
#include "net/session/Net.h"
#include "net/session/ReplicationLink.h"
#include "net/session/ServerReplication.h"
#include "net/session/SnapshotReceive.h"
#include "rules/Player.h"

namespace {
// Pumps send their snapshots on the peer's channel as ENet packets.
struct EnetSink : PacketSink
{
    void sendPacket(_ENetPeer* peer, const CBitStream& packet, u8 channel, bool reliable) override
    {
        if (!peer)
            return;
        ENetPacket* made = enet_packet_create(packet.getBytes(), packet.getBytesUsed(),
                                              reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        // ENet takes the packet over only when the send succeeds; after a failed one it still
        // belongs to this function.
        if (made && enet_peer_send(peer, channel, made) != 0)
            enet_packet_destroy(made);
    }
};

EnetSink& enetSink()
{
    static EnetSink sink;
    return sink;
}

SnapshotSession& snapshotSession()
{
    static SnapshotSession session;
    return session;
}

void* createPump(_ENetPeer* peer, bool compression)
{
    // No id free: the join is refused as full.
    if (livePumpCount() >= 256)
        return nullptr;
    auto* pump = new CNetPump(peer, compression, &enetSink());
    serverPumps().push_back(pump);
    return pump;
}

void* createServerPump(_ENetPeer* peer, bool compression)
{
    if (livePumpCount() >= 256)
        return nullptr;
    auto* pump = new CNetPump(peer, compression, &enetSink());
    clientServerPump() = pump;
    return pump;
}

bool receiveSnapshot(void* pump, CBitStream& stream, bool fromServer)
{
    if (!pump)
        return false;
    SnapshotSession& session = snapshotSession();
    CNet* net = getNet();
    session.mapLoading = net && net->mapLoading;
    session.disconnect = [](_ENetPeer* peer) {
        if (CNet* n = getNet(); n && peer)
            n->dropPeer(peer);
    };
    // The session outlives the call, so without this reset the sum below would add earlier
    // packets' counts again.
    session.trafficBad = 0;
    RecdDeltas(session, !fromServer, *static_cast<CNetPump*>(pump), stream);
    if (net)
        net->trafficBad += session.trafficBad;
    // True means there was a pump to read into; it says nothing of how the reading went.
    return true;
}

void serverReplicate()
{
    CNet* net = getNet();
    server_Replicate(serverPumps(), net && net->mapLoading, [](_ENetPeer* peer) {
        if (CNet* n = getNet(); n && peer)
            n->dropPeer(peer);
    });
}

void clientReplicate(void* pump)
{
    if (!pump)
        return;
    CPlayer* local = CPlayer::localPlayer;
    // With no local player or blob a null object is passed, and the snapshot goes out with an
    // empty object list.
    client_SendOwnSnapshot(*static_cast<CNetPump*>(pump), local && local->blob ? local->blob : nullptr);
}
} // namespace

void installPumpReplication()
{
    ReplicationLink& link = replicationLink();
    link.createPump = &createPump;
    // The cast is needed for the pump's destructor to run.
    link.destroyPump = [](void* pump) { delete static_cast<CNetPump*>(pump); };
    link.setInGame = [](void* pump) {
        if (pump)
            static_cast<CNetPump*>(pump)->inGame = true;
    };
    link.mapChangeMark = [](void* pump) -> u32 { return pump ? static_cast<CNetPump*>(pump)->mapChangeMark : 0; };
    link.receiveSnapshot = &receiveSnapshot;
    link.createServerPump = &createServerPump;
    link.serverReplicate = &serverReplicate;
    link.clientReplicate = &clientReplicate;
    setDefaultPacketSink(&enetSink());
}
