/*
 * Holds the table through which the session reaches its pumps, and fills it with functions that
 * cast the void pointers back to CNetPump. Pump packets leave through one sink, which counts their
 * bytes and sends nothing while a recording plays. Each incoming snapshot is read with callbacks
 * set anew for its direction: one drops the peer or leaves the server, the other finds the player
 * that stands for the peer.
 */
#include "net/session/ReplicationLink.h"

#include <algorithm>

#include <enet/enet.h>

#include "data/BitStream.h"
#include "net/NetPump.h"
#include "net/session/Net.h"
#include "net/session/PeerLink.h"
#include "net/session/ServerReplication.h"
#include "net/session/SnapshotReceive.h"
#include "blob/Blob.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"

namespace {
// Pump ids the pumps hand out (the constructor probes this many).
constexpr u32 kUsablePumpIds = 254;

// The pumps' packets leave through the session's send path.
class SessionSink : public PacketSink
{
public:
    void sendPacket(_ENetPeer* peer, const CBitStream& packet, u8 channel, bool reliable) override
    {
        CNet* net = getNet();
        if (!peer || !net || net->playingRecording)
            return;
        const u32 bytes = packet.getBytesUsed();
        // Counted before the send, so a packet that ENet refuses adds its bytes too.
        net->trafficSent += bytes;
        ENetPacket* out = enet_packet_create(packet.getBytes(), bytes, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        // A refused packet is still ours to destroy; an accepted one belongs to ENet.
        if (out && enet_peer_send(peer, channel, out) != 0)
            enet_packet_destroy(out);
    }
};

SessionSink g_sink;

SnapshotSession& snapshotSession()
{
    static SnapshotSession session;
    return session;
}

void* makePump(_ENetPeer* peer, bool compression)
{
    // Checked before the constructor has to look for an id: with 254 taken the caller gets null
    // and no pump is made.
    if (pumpIdsInUse() >= kUsablePumpIds)
        return nullptr;
    auto* pump = new CNetPump(peer, compression, &g_sink);
    serverPumps().push_back(pump);
    return pump;
}

void* makeServerPump(_ENetPeer* peer, bool compression)
{
    auto* pump = new CNetPump(peer, compression, &g_sink);
    clientServerPump() = pump;
    return pump;
}

bool readSnapshot(void* pump, CBitStream& stream, bool fromServer)
{
    CNet* net = getNet();
    SnapshotSession& session = snapshotSession();
    session.mapLoading = net && net->mapLoading;
    session.trafficBad = 0;
    // The static session keeps this callback after the function returns, so fromServer is captured
    // by value; a reference would dangle.
    session.disconnect = [fromServer](_ENetPeer* peer) {
        CNet* n = getNet();
        if (!n || !peer)
            return;
        if (!fromServer) {
            if (n->linkOf(peer))
                n->dropPeer(peer);
            return;
        }
        // A client gives up on a server whose snapshots it cannot read: it
        // leaves once the packet's handling is over (a recording that plays
        // stands in for a server nobody can leave, and plays on).
        if (peer == n->serverPeer && !n->playingRecording)
            n->client_LeaveSoon();
    };
    session.pingedPlayer = [fromServer](_ENetPeer* peer) -> SnapshotSession::Pinged {
        // The local player may be null here, and the flag is true all the same.
        if (fromServer)
            return {CPlayer::localPlayer, true};
        CNet* n = getNet();
        PeerLink* link = n ? n->linkOf(peer) : nullptr;
        CPlayer* player = n ? n->admittedPlayerOf(peer) : nullptr;
        // A peer with no link or admitted player gives null and false, while one whose player left
        // the world gives null and true, so the pointer alone does not tell the two apart.
        if (!link || !player)
            return {nullptr, false};
        CPlayerManager* players = getPlayerManager();
        if (!players || std::find(players->players.begin(), players->players.end(), player) == players->players.end()) {
            // Its player left the world: the peer no longer stands for it.
            link->player = nullptr;
            return {nullptr, true};
        }
        return {player, true};
    };
    RecdDeltas(session, !fromServer, *static_cast<CNetPump*>(pump), stream);
    if (net)
        net->trafficBad += session.trafficBad;
    return true;
}
} // namespace

ReplicationLink& replicationLink()
{
    // Built at the first call, with its entries null until installPumpReplication has run.
    static ReplicationLink link;
    return link;
}

u32 pumpIdsInUse()
{
    u32 n = 0;
    // The counter is wider than an id because a u8 would wrap from 255 to 0 and never reach 256.
    for (u32 id = 0; id < kPumpIdCount; ++id)
        n += getPumpById(static_cast<u8>(id)) ? 1 : 0;
    return n;
}

void installPumpReplication()
{
    setDefaultPacketSink(&g_sink);
    ReplicationLink& link = replicationLink();
    link.createPump = &makePump;
    link.destroyPump = [](void* pump) { delete static_cast<CNetPump*>(pump); };
    link.setInGame = [](void* pump) {
        if (pump)
            static_cast<CNetPump*>(pump)->inGame = true;
    };
    link.isInGame = [](void* pump) { return pump && static_cast<CNetPump*>(pump)->inGame; };
    link.mapChangeMark = [](void* pump) -> u32 { return pump ? static_cast<CNetPump*>(pump)->mapChangeMark : 0; };
    link.setMapChangeMark = [](void* pump, u32 mark) {
        if (pump)
            static_cast<CNetPump*>(pump)->mapChangeMark = mark;
    };
    link.receiveSnapshot = &readSnapshot;
    link.createServerPump = &makeServerPump;
    link.serverReplicate = [](bool mapLoading) {
        // While the map loads, server_Replicate still prepares deltas and queues net variables,
        // but returns before it sends snapshots or drops silent peers.
        server_Replicate(serverPumps(), mapLoading, [](_ENetPeer* peer) {
            if (CNet* n = getNet(); n && peer && n->linkOf(peer))
                n->dropPeer(peer);
        });
    };
    link.clientReplicate = [](void* pump) {
        if (!pump)
            return;
        // A client sends the delta of the blob it controls, when it has one.
        CNetObject* own = nullptr;
        if (CPlayer* local = CPlayer::localPlayer)
            own = local->blob;
        client_SendOwnSnapshot(*static_cast<CNetPump*>(pump), own);
    };
}
