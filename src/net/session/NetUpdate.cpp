// The network tick: the server host's events, the join's connect step and
// time-outs, then the client host's events.
#include <enet/enet.h>

#include <chrono>

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/EnvironmentSeconds.h"
#include "app/ProcessRole.h"
#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/FileTransfer.h"
#include "net/session/HeldAcks.h"
#include "net/session/NetNotices.h"
#include "net/session/NetPrint.h"
#include "net/session/NetScriptBindings.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/PeerState.h"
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

int nextServerHostEvent(_ENetHost* host, _ENetEvent& event, u32& passes)
{
    for (;;) {
        const int queued = enet_host_check_events(host, &event);
        if (queued != 0)
            return queued;
        if (passes >= SessionLimits::kMaxServicePasses)
            return 0;
        ++passes;
        const u32 readBefore = host->totalReceivedPackets;
        const int served = enet_host_service(host, &event, 0);
        if (served != 0)
            return served;
        if (host->totalReceivedPackets - readBefore < SessionLimits::kDatagramsPerPass)
            return 0;
    }
}

void keepWholeSendWindow(_ENetPeer* peer)
{
    if (!peer || !peer->host)
        return;
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}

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

    client_FinishEndedGame();
    if (playbackUnreadable) {
        playbackUnreadable = false;
        EndPlayback();
    }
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
    // A leave a script asked for during the ticks since the last update.
    client_LeaveIfAsked();

    if (!clientHost)
        return;
    ENetEvent event;
    bool receivedThisTick = false;
    // Bounded as the server's update is: a server (or anyone at its
    // address) sending faster than the handlers keep up slows the
    // connection, not the game; the rest waits for the next update.
    u32 events = 0;
    while (clientHost && events < SessionLimits::kMaxEventsPerUpdate && enet_host_service(clientHost, &event, 0) > 0) {
        ++events;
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
            showNetNotice("DISCONNECTED FROM SERVER");
            DisconnectClient();
            client_EndGame();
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
                // What the packet's handling asked to leave (a script's
                // call, snapshots given up on) is left now: no later event
                // of this server is read.
                client_LeaveIfAsked();
            }
            enet_packet_destroy(event.packet);
            break;
        default:
            break;
        }
    }
    clientEventsLastUpdate = events;
    if (!clientHost)
        return;
    if (!receivedThisTick)
        RecordEmptyTick();
    // The join's files are all in: leave and join the same server again.
    if (fileTransfer && fileTransfer->downloading && serverPeer && reconnectAfterDownloads &&
        fileTransfer->pending.empty()) {
        const u32 address = serverPeer->address.host;
        const u16 port = serverPeer->address.port;
        // The same join: a spectating one still asks for the spectators' team.
        const bool spectating = spectatorRequestPending;
        fileTransfer->downloading = false;
        reconnectAfterDownloads = false;
        if (fileTransfer->failedCount > 0) {
            netPrintWarning(fmt::format("{} of the server's files could not be downloaded; not joining again",
                                        fileTransfer->failedCount));
            DisconnectClient();
            client_EndGame();
            return;
        }
        DisconnectClient();
        netPrint("DOWNLOADS COMPLETE - RECONNECTING...");
        showNetNotice("DOWNLOADS COMPLETE - RECONNECTING...");
        client_Connect(address, port, spectating);
        return;
    }
    if (connectCountdown > 0 && serverPeer) {
        if (--connectCountdown == 0) {
            enet_peer_reset(serverPeer);
            serverPeer = nullptr;
            netPrint("Connection to server failed.");
            if (netNotices().connectFailed)
                netNotices().connectFailed();
            client_EndGame();
        }
    }
    // The end of the countdown may have closed the client host (a client that
    // ends with its game leaves at once): nothing of it is left to send.
    if (!clientHost)
        return;
    // A spectating join asks for the spectators' team once its player is in.
    if (spectatorRequestPending && clientInGame && serverPeer && CPlayer::localPlayer) {
        spectatorRequestPending = false;
        cl_team = kSpectatorTeamNumber;
        client_SendPlayerInfoUpdate(CPlayer::localPlayer->getConnectID());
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
    server_RemoveLeavingLocalPlayers();
    ENetEvent event;
    u32 events = 0;
    // Bounded in count and in time: a flood of packets that each cost
    // something waits in the host's queue (and then the socket's) for the
    // next updates, and the game's tick goes on meanwhile.
    const auto eventsStarted = std::chrono::steady_clock::now();
    const auto eventsUntil = eventsStarted + std::chrono::milliseconds(SessionLimits::kEventTimePerUpdateMs);
    // What the reads make the transport acknowledge waits for this tick's
    // flush, where it rides with each peer's snapshot.
    HeldAcks::server().setHolding(serverHost, true);
    u32 passes = 0;
    while (serverHost && events < SessionLimits::kMaxEventsPerUpdate &&
           (events == 0 || std::chrono::steady_clock::now() < eventsUntil) &&
           nextServerHostEvent(serverHost, event, passes) > 0) {
        ++events;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            keepWholeSendWindow(event.peer);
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
            if (link)
                link->heardFrom = true;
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
    serverEventsLastUpdate = events;
    if (!serverHost)
        return;
    HeldAcks::server().setHolding(serverHost, false);

    server_DropUnfinishedConnects();
    flushTimeoutLines(netNowMs());
    // Every step until a player is in game has its deadline: joins that did
    // not finish in time, and admitted players that never answered their map.
    const u64 tick = getGameTicks();
    static const int joinSeconds =
        secondsFromEnvironment("ORV_JOIN_TIMEOUT_SECONDS", int(SessionLimits::kJoinTimeoutSeconds), 3600);
    static const int mapSeconds =
        secondsFromEnvironment("ORV_MAP_ANSWER_TIMEOUT_SECONDS", int(SessionLimits::kMapAnswerTimeoutSeconds), 3600);
    const u64 joinTimeout = u64(joinSeconds) * netTicksPerSecond();
    const u64 mapTimeout = u64(mapSeconds) * netTicksPerSecond();
    const u64 nowMs = netNowMs();
    std::vector<std::pair<ENetPeer*, u8>> late;
    std::vector<std::string> lines;
    for (const auto& link : peerLinks) {
        if (link->dropping)
            continue;
        // Formatted only for a line: most peers are passed by every tick.
        const auto who = [&link] { return fmt::format("{}:{}", AddressToString(link->address), int(link->port)); };
        if (link->kind == PeerLink::Kind::Joining && !link->heardFrom && isConnectionPeer(link->peer)) {
            // A real client answers the join's first packet at once.
            if (nowMs - link->connectMs < SessionLimits::kFirstPacketTimeoutMs)
                continue;
            late.emplace_back(link->peer, DISCONNECT_UNKNOWN);
            lines.push_back(fmt::format("Server: join of {} timed out: nothing came in {} ms", who(),
                                        SessionLimits::kFirstPacketTimeoutMs));
            if (link->join)
                link->join->state = JOIN_REFUSED;
        } else if (link->kind == PeerLink::Kind::Joining) {
            // A peer still being sent its files is not timed out meanwhile.
            const bool receivingFiles = fileTransfer && fileTransfer->hasJobsFor(link->peer);
            if (receivingFiles || tick - link->connectTick <= joinTimeout)
                continue;
            SecurityData* record = link->join;
            if (record && record->state == JOIN_ACCOUNT_CHECK) {
                late.emplace_back(link->peer, record->accountTimeoutReason);
                lines.push_back(fmt::format("Server: join of {} timed out: {}", who(),
                                            record->accountTicket ? "the account service did not answer"
                                                                  : "the account was not confirmed"));
            } else {
                late.emplace_back(link->peer, DISCONNECT_UNKNOWN);
                lines.push_back(fmt::format("Server: join of {} timed out", who()));
            }
            if (record)
                record->state = JOIN_REFUSED;
        } else if (link->pump && !mapLoading && replicationLink().isInGame && !replicationLink().isInGame(link->pump)) {
            if (tick - link->mapSentTick <= mapTimeout)
                continue;
            late.emplace_back(link->peer, DISCONNECT_UNKNOWN);
            lines.push_back(fmt::format("Server: player at {} did not answer its map in time", who()));
        }
    }
    for (size_t i = 0; i < late.size(); ++i)
        server_TimeOutPeer(late[i].first, late[i].second, lines[i]);

    if (!clientHost && replicationLink().serverReplicate && admittedCount() > 0)
        replicationLink().serverReplicate(mapLoading);
    if (!mapLoading)
        if (CPlayerManager* players = getPlayerManager())
            players->CheckPingKick();
    // The next fragments of the files being sent go out with this tick's flush.
    if (fileTransfer)
        fileTransfer->Update();
    HeldAcks::server().release(serverHost);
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
    link->connectMs = netNowMs();
    PeerLink* raw = link.get();
    // The connect id names a connection: a second live one with the same id is refused.
    bool duplicate = false;
    for (const auto& other : peerLinks)
        if (other->connectId == peer->connectID && !other->dropping)
            duplicate = true;
    peerLinks.push_back(std::move(link));
    peerLinksChanged();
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
    // A flood of connections would print this at every one: once a second at most.
    if (awaiting_securitydata.size() > 100) {
        const u64 now = netNowMs();
        if (awaitingLineMs == 0 || now - awaitingLineMs >= 1000) {
            awaitingLineMs = std::max<u64>(now, 1);
            netPrintWarning(fmt::sprintf("Server: awaiting_securitydata size is %i", int(awaiting_securitydata.size())));
        }
    }
}

void CNet::flushTimeoutLines(u64 now)
{
    if (now - timeoutLinesWindowMs < 1000)
        return;
    if (timeoutLinesHeld > 0)
        netPrint(fmt::format("Server: {} more time-outs not shown", timeoutLinesHeld));
    timeoutLinesWindowMs = now;
    timeoutLinesPrinted = 0;
    timeoutLinesHeld = 0;
}

void CNet::server_TimeOutPeer(_ENetPeer* peer, u8 reason, const std::string& line)
{
    PeerLink* link = linkOf(peer);
    if (!peer || (link && link->dropping))
        return;
    flushTimeoutLines(netNowMs());
    if (timeoutLinesPrinted < SessionLimits::kTimeoutLinesPerSecond) {
        ++timeoutLinesPrinted;
        netPrint(line);
    } else {
        ++timeoutLinesHeld;
    }
    CBitStream packet;
    packet.write_u8(PACKET_GAME_DISCONNECT);
    packet.write_u8(reason);
    SendToPeer(packet, peer);
    if (link)
        link->dropping = true;
    if (isLocalPeerRecord(peer))
        dropPeer(peer);
    else if (isConnectionPeer(peer))
        enet_peer_disconnect_later(peer, 0);
}

void CNet::server_DropUnfinishedConnects()
{
    if (!serverHost)
        return;
    const size_t count = serverHost->peerCount;
    if (connectingSinceMs.size() != count) {
        connectingSinceMs.assign(count, 0);
        connectingIds.assign(count, 0);
    }
    const u64 now = netNowMs();
    u32 dropped = 0;
    for (size_t i = 0; i < count; ++i) {
        ENetPeer& peer = serverHost->peers[i];
        if (!stillConnecting(peer)) {
            connectingSinceMs[i] = 0;
            continue;
        }
        // A slot is watched from the tick its current peer was first seen in it.
        if (connectingSinceMs[i] == 0 || connectingIds[i] != peer.connectID) {
            connectingIds[i] = peer.connectID;
            connectingSinceMs[i] = std::max<u64>(now, 1);
            continue;
        }
        if (now - connectingSinceMs[i] < SessionLimits::kConnectingTimeoutMs)
            continue;
        enet_peer_reset(&peer);
        connectingSinceMs[i] = 0;
        ++dropped;
    }
    // One line a second at most, with the count since the last one.
    droppedConnectsHeld += dropped;
    if (droppedConnectsHeld > 0 && now - droppedConnectsLineMs >= 1000) {
        droppedConnectsLineMs = now;
        netPrint(fmt::format("Server: {} connection attempts not completed within {} ms; dropped", droppedConnectsHeld,
                             SessionLimits::kConnectingTimeoutMs));
        droppedConnectsHeld = 0;
    }
}
