// The network tick: the server host's events, the join's connect step and
// time-outs, then the client host's events.
#include <enet/enet.h>

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/ProcessRole.h"
#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/FileTransfer.h"
#include "net/session/NetPrint.h"
#include "net/session/NetScriptBindings.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/ReplicationLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/WorldState.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
// A key from 0 to 9999, drawn from the engine's generator.
u32 drawJoinKey()
{
    const float f = engineRandom().NextFloat();
    u32 key = static_cast<u32>(f * 10000.0f);
    return std::min<u32>(key, 9999);
}
} // namespace

void CNet::client_Update()
{
    trafficSent = 0;
    trafficReceived = 0;
    trafficBad = 0;
    // Finished join records have no requests in flight here (the account
    // service is not asked yet): they go at once.
    for (SecurityData* record : finishedRecords)
        delete record;
    finishedRecords.clear();

    if (playingRecording)
        ReadLog();
    else if (serverHost)
        server_Update();

    if (!pendingJoinAddress.empty()) {
        const CWorldState* world = getWorldState();
        if (world && world->rules) {
            const std::string address = pendingJoinAddress;
            pendingJoinAddress.clear();
            if (beforeAutojoin)
                beforeAutojoin();
            Connect(address);
        }
    }
    // A script's connection request (SafeConnect).
    runScriptConnectRequest(*this);

    if (!clientHost)
        return;
    ENetEvent event;
    bool receivedThisTick = false;
    while (clientHost && enet_host_service(clientHost, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            if (serverPump) {
                if (replicationLink().destroyPump)
                    replicationLink().destroyPump(serverPump);
                serverPump = nullptr;
            }
            connectCountdown = -1;
            if (playAfterConnect) {
                setPlayingRecording(true);
                // The recording stands in for the server: the live connection
                // is left at once, so the server does not wait for a join.
                enet_peer_disconnect(event.peer, DISCONNECT_LEFT_GAME);
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (playingRecording) {
                // The live connection we left while a recording plays: the
                // playback goes on over its peer (nothing is sent meanwhile).
                event.peer->data = nullptr;
                break;
            }
            if (serverPump && replicationLink().destroyPump)
                replicationLink().destroyPump(serverPump);
            serverPump = nullptr;
            serverPeer = nullptr;
            event.peer->data = nullptr;
            netPrint("DISCONNECTED FROM SERVER");
            DisconnectClient();
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (!serverHost)
                trafficReceived += static_cast<u32>(event.packet->dataLength);
            // While a recording plays, the live connection's packets are not read.
            if (!playingRecording) {
                RecordPacket(false, event.packet->data, event.packet->dataLength);
                receivedThisTick = true;
                // A packet the client cannot handle is dropped; the connection stays.
                HandlePacket(false, event.peer, event.packet->data, event.packet->dataLength);
            }
            enet_packet_destroy(event.packet);
            break;
        default:
            break;
        }
    }
    if (!clientHost)
        return;
    if (!receivedThisTick)
        RecordEmptyTick();
    // The join's files are all in: leave and join the same server again.
    if (fileTransfer && fileTransfer->downloading && serverPeer && reconnectAfterDownloads &&
        fileTransfer->pending.empty()) {
        const u32 address = serverPeer->address.host;
        const u16 port = serverPeer->address.port;
        fileTransfer->downloading = false;
        reconnectAfterDownloads = false;
        if (fileTransfer->failedCount > 0) {
            netPrintWarning(fmt::format("{} of the server's files could not be downloaded; not joining again",
                                        fileTransfer->failedCount));
            DisconnectClient();
            return;
        }
        DisconnectClient();
        netPrint("DOWNLOADS COMPLETE - RECONNECTING...");
        client_Connect(address, port);
        return;
    }
    if (connectCountdown > 0 && serverPeer) {
        if (--connectCountdown == 0) {
            enet_peer_reset(serverPeer);
            serverPeer = nullptr;
            netPrint("Connection to server failed.");
        }
    }
    if (serverPump && replicationLink().clientReplicate)
        replicationLink().clientReplicate(serverPump);
    enet_host_flush(clientHost);
    trafficSent += clientHost->totalSentData;
    clientHost->totalSentData = 0;
    if (!serverHost && fileTransfer)
        fileTransfer->Update();
}

void CNet::server_Update()
{
    ENetEvent event;
    while (serverHost && enet_host_service(serverHost, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            server_ConnectStep(event.peer);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: {
            PeerLink* link = linkOf(event.peer);
            if (link && !link->dropping) {
                CPlayerManager* players = getPlayerManager();
                CPlayer* player = players ? players->getPlayerByPeer(event.peer) : nullptr;
                // A peer that goes on its own: the data of its disconnect is the
                // reason (0: it timed out or closed without one).
                netPrint(fmt::sprintf("Server: Player disconnected ( User: %s ) ( IP: %s ) reason: %s",
                                      player ? player->username : std::string("not found"),
                                      AddressToString(event.peer->address.host),
                                      event.data == 0     ? "Connection lost"
                                      : event.data <= 255 ? getDisconnectReasonText(static_cast<u8>(event.data))
                                                          : "Reason Unknown"));
            }
            server_PeerGone(event.peer);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            ENetPeer* peer = event.peer;
            trafficReceived += static_cast<u32>(event.packet->dataLength);
            PeerLink* link = linkOf(peer);
            if (!link || link->dropping) {
                // A peer we dropped or never took: what it still sends is not read.
            } else if (link->kind == PeerLink::Kind::Joining &&
                       event.packet->dataLength > SessionLimits::kMaxJoiningPacketBytes) {
                printBadInput(peer, fmt::format("Packet of {} bytes from a joining peer {}:{} is too large",
                                                event.packet->dataLength, AddressToString(peer->address.host),
                                                int(peer->address.port)));
                dropPeer(peer);
            } else {
                activeCommandPlayer = link->kind == PeerLink::Kind::Admitted ? link->player : nullptr;
                // A process that hosts and records keeps what its server side receives too.
                RecordPacket(true, event.packet->data, event.packet->dataLength);
                if (!HandlePacket(true, peer, event.packet->data, event.packet->dataLength)) {
                    if (PeerLink* still = linkOf(peer); still && !still->dropping) {
                        printBadInput(peer, "Bad packet received from client");
                        dropPeer(peer);
                    }
                }
                activeCommandPlayer = nullptr;
            }
            enet_packet_destroy(event.packet);
            break;
        }
        default:
            break;
        }
    }
    if (!serverHost)
        return;

    // Joins that did not finish in time are dropped.
    const u64 tick = getGameTicks();
    const u64 timeout = u64(SessionLimits::kJoinTimeoutSeconds) * netTicksPerSecond();
    for (const auto& link : peerLinks) {
        // A peer still being sent its files is not timed out meanwhile.
        const bool receivingFiles = fileTransfer && fileTransfer->hasJobsFor(link->peer);
        if (link->kind == PeerLink::Kind::Joining && !link->dropping && !receivingFiles &&
            tick - link->connectTick > timeout) {
            netPrint(fmt::format("Server: join of {}:{} timed out", AddressToString(link->address), int(link->port)));
            if (link->join)
                link->join->state = JOIN_REFUSED;
            link->dropping = true;
            enet_peer_disconnect(link->peer, 0);
        }
    }

    if (!clientHost && replicationLink().serverReplicate && admittedCount() > 0)
        replicationLink().serverReplicate(mapLoading);
    if (!mapLoading)
        if (CPlayerManager* players = getPlayerManager())
            players->CheckPingKick();
    // The next fragments of the files being sent go out with this tick's flush.
    if (fileTransfer)
        fileTransfer->Update();
    enet_host_flush(serverHost);
    trafficSent += serverHost->totalSentData;
    serverHost->totalSentData = 0;
}

void CNet::server_ConnectStep(_ENetPeer* peer)
{
    if (peer->data || linkOf(peer)) {
        netPrint(fmt::sprintf("Server: Peer already connected? %u:%u.", peer->address.host, unsigned(peer->address.port)));
        return;
    }
    auto link = std::make_unique<PeerLink>();
    link->peer = peer;
    link->connectId = peer->connectID;
    link->address = peer->address.host;
    link->port = peer->address.port;
    link->connectTick = getGameTicks();
    PeerLink* raw = link.get();
    // The connect id names a connection: a second live one with the same id is refused.
    bool duplicate = false;
    for (const auto& other : peerLinks)
        if (other->connectId == peer->connectID && !other->dropping)
            duplicate = true;
    peerLinks.push_back(std::move(link));
    peer->data = raw;
    if (duplicate) {
        netPrintWarning(fmt::format("Server: connect id {} from {}:{} is already in use, refused", peer->connectID,
                                    AddressToString(peer->address.host), int(peer->address.port)));
        server_DisconnectPlayer(peer, DISCONNECT_UNKNOWN, std::string());
        return;
    }
    // An address with a ban gets the ban's reason and time left, and no join record.
    if (CSecurity* security = getSecurity()) {
        BlacklistEntry ban;
        if (security->findBanByIP(peer->address.host, &ban) && (ban.expiry < 0 || ban.expiry > s64(std::time(nullptr)))) {
            server_DisconnectPlayer(peer, DISCONNECT_REASON_BANNED,
                                    ban.reason + ".\nDuration: " + security->formatTimeLeft(ban.expiry));
            return;
        }
    }
    auto* record = new SecurityData;
    record->peer = peer;
    record->key = drawJoinKey();
    record->state = JOIN_CREATED;
    awaiting_securitydata.push_back(record);
    raw->join = record;

    CBitStream packet;
    packet.write_u8(PACKET_GAME_SECURITY);
    packet.write_u32(record->key);
    packet.write_bool(g_netCompression);
    packet.write_bool(true);
    SendToPeerPlain(packet, peer);
    record->state = JOIN_SECURITY_SENT;
    if (awaiting_securitydata.size() > 100)
        netPrintWarning(fmt::sprintf("Server: awaiting_securitydata size is %i", int(awaiting_securitydata.size())));
}
