// Hosting, connecting and disconnecting.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "ai/BotPlayer.h"
#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/Module.h"
#include "app/ProcessRole.h"
#include "app/TextUtils.h"
#include "data/ReceivedScriptRules.h"
#include "data/ScriptWriteFolder.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/session/Net.h"
#include "net/session/FileTransfer.h"
#include "net/session/HeldAcks.h"
#include "net/session/NetNotices.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/PeerState.h"
#include "net/session/ReplicationLink.h"
#include "net/session/ServerReplication.h"
#include "net/session/ServerSendToAll.h"
#include "rules/Player.h"
#include "script/ScriptLibraryMemory.h"
#include "rules/PlayerManager.h"
#include "security/TCPRServer.h"

extern bool g_netCompression;

namespace {
// A peer that holds a slot and is not a player: still in the transport's
// handshake, or connected and joining (not heard from yet, or part way).
bool notAdmitted(const ENetPeer& peer)
{
    if (stillConnecting(peer))
        return true;
    if (peer.state != ENET_PEER_STATE_CONNECTED)
        return false;
    const auto* link = static_cast<const PeerLink*>(peer.data);
    return !link || (link->kind == PeerLink::Kind::Joining && !link->dropping);
}

// Sees every datagram before the transport handles it. A connection request
// (a datagram for no peer yet) is dropped once a quarter of the host's peers
// are not players (still connecting, or joining) and its address already
// holds such a peer: a flood of connections that never finish, never send a
// packet or stall in their join cannot take the peers players join with,
// and a real join from an address without one gets a peer while one is
// free. The sender of a dropped request asks again, as the transport does.
//
// It is also where the acknowledgements the datagram before queued are taken
// aside to ride with the tick's snapshots (HeldAcks.h).
int ENET_CALLBACK screenConnectRequests(ENetHost* host, ENetEvent*)
{
    HeldAcks& held = HeldAcks::server();
    if (host->receivedDataLength < sizeof(enet_uint16)) {
        held.beforeDatagram(host, ENET_PROTOCOL_MAXIMUM_PEER_ID);
        return 0;
    }
    enet_uint16 field = 0;
    std::memcpy(&field, host->receivedData, sizeof field);
    const enet_uint16 peerId =
        ENET_NET_TO_HOST_16(field) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    held.beforeDatagram(host, peerId);
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return 0;
    size_t waiting = 0;
    u32 fromAddress = 0;
    for (size_t i = 0; i < host->peerCount; ++i) {
        const ENetPeer& peer = host->peers[i];
        if (!notAdmitted(peer))
            continue;
        ++waiting;
        if (peer.address.host == host->receivedAddress.host)
            ++fromAddress;
    }
    const bool crowded = waiting * SessionLimits::kCrowdedShare >= host->peerCount;
    return crowded && fromAddress > 0 ? 1 : 0;
}

void sendToAllOfSession(const CBitStream& packet)
{
    if (CNet* net = getNet())
        net->server_SendToAll(packet);
}

void serviceHostOfSession()
{
    if (CNet* net = getNet())
        net->server_KeepConnectionsAlive();
}

// Drains a host's events for a short while after disconnects went out; ends
// at the first disconnect event or when no event comes.
bool drainUntilDisconnect(ENetHost* host)
{
    ENetEvent event;
    while (host && enet_host_service(host, &event, 150) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            return true;
    }
    return false;
}
} // namespace

bool CNet::isLocalAddress(u32 address)
{
    const std::string text = AddressToString(address);
    if (text.size() < 8)
        return false;
    return text.compare(0, 3, "10.") == 0 || text.compare(0, 3, "127") == 0 || text.compare(0, 7, "192.168") == 0;
}

std::string CNet::AddressToString(u32 address)
{
    in_addr in{};
    in.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &in, buffer, sizeof(buffer)))
        return std::string();
    return buffer;
}

bool CNet::StringToAddress(const std::string& text, u32& address)
{
    in_addr in{};
    if (inet_aton(text.c_str(), &in) != 0) {
        address = in.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

bool CNet::CreateServer()
{
    // A server's scripts never make a client listen, whatever binding (or
    // request carried out for them) reaches here while they run.
    if (!receivedScriptMayCall(NativeKind::Network, "CNet::CreateServer"))
        return false;
    if (serverHost) {
        std::printf("Server already created\n");
        std::fflush(stdout);
        return false;
    }
    // The pump ids bound the players a server can hold.
    const s32 maxPeers = static_cast<s32>(kPumpIdCount) - 1;
    if (sv_maxplayers < 1 || sv_maxplayers > maxPeers) {
        const s32 clamped = sv_maxplayers < 1 ? 1 : maxPeers;
        netPrintWarning(fmt::format("sv_maxplayers {} is outside 1 to {}: using {}", sv_maxplayers, maxPeers, clamped));
        sv_maxplayers = clamped;
    }
    if (sv_spectatorslots < 0 || sv_spectatorslots > maxPeers - sv_maxplayers) {
        const s32 clamped = sv_spectatorslots < 0 ? 0 : maxPeers - sv_maxplayers;
        netPrintWarning(fmt::format("sv_spectatorslots {} does not fit beside {} players: using {}", sv_spectatorslots,
                                    sv_maxplayers, clamped));
        sv_spectatorslots = clamped;
    }
    if (sv_reservedslots < 0 || sv_reservedslots > maxPeers - sv_maxplayers) {
        const s32 clamped = sv_reservedslots < 0 ? 0 : maxPeers - sv_maxplayers;
        netPrintWarning(fmt::format("sv_reservedslots {} does not fit beside {} players: using {}", sv_reservedslots,
                                    sv_maxplayers, clamped));
        sv_reservedslots = clamped;
    }
    const u16 port = static_cast<u16>(sv_port);
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    serverAddressHost = address.host;
    serverAddressPort = port;
    serverHost = enet_host_create(&address, static_cast<size_t>(sv_maxplayers) + 128, SessionLimits::kChannels, 0, 0);
    if (!serverHost) {
        netPrintError(fmt::format("\nAn error occurred while trying to create an ENet server host on port {} (port taken?)\n",
                                  int(port)));
        DisconnectServer();
        if (CApplicationState* app = getApplicationState()) {
            app->startupFailed = true;
            if (app->runningModule)
                app->runningModule->Shutdown();
        }
        return false;
    }
    enet_socket_set_option(serverHost->socket, ENET_SOCKOPT_RCVBUF, int(SessionLimits::kServerSocketBufferBytes));
    enet_socket_set_option(serverHost->socket, ENET_SOCKOPT_SNDBUF, int(SessionLimits::kServerSocketBufferBytes));
    serverHost->maximumPacketSize = SessionLimits::kMaxPacketBytes;
    serverHost->maximumWaitingData = SessionLimits::kMaxWaitingBytes;
    serverHost->duplicatePeers = SessionLimits::kMaxPeersPerAddress;
    serverHost->intercept = &screenConnectRequests;
    connectingSinceMs.assign(serverHost->peerCount, 0);
    connectingIds.assign(serverHost->peerCount, 0);
    processRole().hostsServer = true;
    CNetObject::setAssignsIds(true);
    // For benchmarks that run the server beside the code before it,
    // ORV_REPLICATION_PER_PEER_WRITES=1 makes what replication writes for
    // many peers alike for each of them alone (the same packets, the cost
    // as it was).
    if (const char* perPeer = std::getenv("ORV_REPLICATION_PER_PEER_WRITES"); perPeer && std::string(perPeer) == "1")
        setSharedWrites(false);
    const CGameSettings* settings = getGameSettings();
    netPrint(fmt::format("Server created on {} (BUILD {})", int(port), settings ? settings->gameVersion : 0));
    if (!sv_register)
        netPrintWarning("sv_register is set to 0, the server will NOT attempt to register with the API and will not "
                        "appear in the server list.");
    g_netCompression = sv_compression;
    g_deltaMode = true;
    setServerHostService(&serviceHostOfSession);
    setServerSendToAll(&sendToAllOfSession);
    if (sv_tcpr) {
        delete tcprServer;
        tcprServer = nullptr;
        tcprServer = new TCPRServer(sv_port, sv_rconpassword);
    }
    CheckModdedServer();
    return true;
}

void CNet::DisconnectServer()
{
    if (!serverHost)
        return;
    // The bots' players go with the host, and so do the extra local players
    // of a hosting client.
    DeleteAllBots();
    localPlayersHost = nullptr;
    for (const auto& record : localPeerRecords)
        if (record && record->connectID != 0)
            server_PeerGone(record.get());
    localPeersLeaving.clear();
    if (fileTransfer)
        fileTransfer->CancelAll();
    bool hadPeers = !peerLinks.empty();
    for (const auto& link : peerLinks) {
        enet_peer_disconnect(link->peer, 0);
        if (link->pump && replicationLink().destroyPump)
            replicationLink().destroyPump(link->pump);
        link->pump = nullptr;
        finishJoinRecord(link->join);
        link->join = nullptr;
        link->peer->data = nullptr;
    }
    peerLinks.clear();
    peerLinksChanged();
    if (hadPeers && drainUntilDisconnect(serverHost) && clientHost)
        DisconnectClient();
    releaseHostPeers();
    HeldAcks::server().discard();
    enet_host_destroy(serverHost);
    serverHost = nullptr;
    processRole().hostsServer = false;
    // Ids are the host's to give: a process that no longer hosts gives none
    // (it may join another server next, which gives them).
    CNetObject::setAssignsIds(false);
    setServerHostService(nullptr);
    setServerSendToAll(nullptr);
}

// Destroying the host frees its peers: nothing may point at one past it.
// The players of its peers leave as at a disconnect (a player the stopping
// world keeps loses its peer instead), the game objects they owned have no
// owner peer, and the property synchronisation forgets what it sent there.
void CNet::releaseHostPeers()
{
    if (!serverHost || !serverHost->peers)
        return;
    ENetPeer* const first = serverHost->peers;
    ENetPeer* const end = first + serverHost->peerCount;
    const auto ofHost = [&](const _ENetPeer* peer) { return peer && peer >= first && peer < end; };
    for (ENetPeer* peer = first; peer < end; ++peer) {
        CPlayerManager* players = getPlayerManager();
        if (players && players->getPlayerByPeer(peer))
            server_PeerGone(peer);
        else
            peerDisconnected(peer);
    }
    if (CPlayerManager* players = getPlayerManager())
        for (CPlayer* player : players->players)
            if (player && ofHost(player->peer))
                player->peer = nullptr;
    for (CNetObject* object : CNetObject::all())
        if (object && ofHost(object->ownerPeer))
            object->ownerPeer = nullptr;
    if (activeCommandPlayer && ofHost(activeCommandPlayer->peer))
        activeCommandPlayer = nullptr;
}

void CNet::server_KeepConnectionsAlive()
{
    if (!serverHost)
        return;
    // Called through long work: what is held goes now, and what this
    // service reads is answered at once, as the transport does.
    HeldAcks& held = HeldAcks::server();
    const bool wasHolding = held.holding();
    held.setHolding(serverHost, false);
    held.release(serverHost);
    enet_host_service(serverHost, nullptr, 0);
    held.setHolding(serverHost, wasHolding);
}

void CNet::Connect(const std::string& text)
{
    const size_t colon = text.find(':');
    std::string host = text.substr(0, colon);
    u16 port = 50301;
    if (colon != std::string::npos)
        port = static_cast<u16>(std::strtol(text.c_str() + colon + 1, nullptr, 10));
    Connect(host, port);
}

void CNet::Connect(const std::string& host, u16 port)
{
    // A server's scripts connect nowhere (not even a name is looked up).
    if (!receivedScriptMayCall(NativeKind::Network, "CNet::Connect"))
        return;
    u32 address = 0;
    if (!StringToAddress(host, address)) {
        std::printf("Connection creation failed for %s:%i.\n", host.c_str(), int(port));
        std::fflush(stdout);
        client_ConnectWentNowhere();
        return;
    }
    client_Connect(address, port);
}

void CNet::client_Connect(u32 address, u16 port, bool asSpectator)
{
    // Nor connect it anywhere while they run.
    if (!receivedScriptMayCall(NativeKind::Network, "CNet::Connect"))
        return;
    const u32 loopback = htonl(INADDR_LOOPBACK);
    if (serverHost && address != loopback)
        DisconnectServer();
    const bool local = isLocalAddress(address);
    if (!local)
        DisconnectServer();
    if (!local || (tokenForLocalAddresses && tokenForLocalAddresses())) {
        netPrint("Requesting auth token...");
        authToken.clear();
        // Without a web service there is no token to ask for: the connection
        // starts without one and the server's account check decides.
        if (requestJoinToken && !client_TakeJoinToken(requestJoinToken())) {
            client_ConnectWentNowhere();
            return;
        }
    }
    DisconnectClient();
    // A leave asked for on the way out of the last server is done with.
    clientLeaveAsked = false;
    if (clientHost) {
        netPrint("Client already created");
    } else {
        clientHost = enet_host_create(nullptr, 1, 0, 0, 0);
        if (!clientHost) {
            netPrintError("An error occurred while trying to create an ENet client host.");
            DisconnectClient();
            client_ConnectWentNowhere();
            return;
        }
        // The library seeds its connect ids from the clock's second and the
        // host's address; two clients started in the same second (whose
        // allocators placed the host alike) would draw the same id, and a
        // server refuses an id already in game. Seed from the system's
        // random source instead.
        u32 seed = 0;
        if (getentropy(&seed, sizeof seed) == 0)
            clientHost->randomSeed ^= seed;
        if (!serverHost)
            CNetObject::setAssignsIds(false);
        netPrint("Client created");
        g_deltaMode = false;
        g_netCompression = false;
        processRole().isClient = true;
    }
    ENetAddress target{};
    target.host = address;
    target.port = port;
    const std::string dotted = AddressToString(address);
    serverPeer = enet_host_connect(clientHost, &target, 0, 0);
    if (!serverPeer) {
        std::printf("Connection creation failed for %s:%i.\n", dotted.c_str(), int(port));
        std::fflush(stdout);
        client_ConnectWentNowhere();
        return;
    }
    connectCountdown = 130;
    clientInGame = false;
    spectatorRequestPending = asSpectator;
    netPrint(fmt::format("Connecting to {}:{}", dotted, int(port)));
    joined_ip = fmt::format("{}:{}", dotted, int(port));
    // A client of another process's server runs that server's scripts: the
    // files they keep go to that server's own folder (a game this process
    // hosts runs its own scripts). The folder stays the scripts' until the
    // engine starts again, whatever they do to the session meanwhile.
    if (!serverHost)
        confineScriptWrites(joined_ip);
    if (address != htonl(INADDR_LOOPBACK))
        showNetNotice("Connecting to {IP}", joined_ip);
}

bool CNet::client_TakeJoinToken(const JoinTokenAnswer& answer)
{
    // The token travels in the security packet and into the server's
    // requests: a reply that is no plain short token is not used.
    bool usable = !answer.token.empty() && answer.token.size() <= kMaxJoinTokenBytes;
    for (unsigned char c : answer.token)
        if (c <= ' ' || c >= 0x7F)
            usable = false;
    if (usable) {
        authToken = answer.token;
        return true;
    }
    netPrint("An error occured retrieving client token");
    if (!answer.token.empty())
        netPrint(fmt::format("The token the web service sent ({} bytes) is not usable", answer.token.size()));
    if (answer.httpCode != 200)
        netPrint(fmt::format("HTTPCode: {}", answer.httpCode));
    if (!answer.statusMessage.empty()) {
        netPrint(fmt::format("statusMessage: {}", clippedForLine(stripControlCharacters(answer.statusMessage))));
    }
    if (answer.statusSubCode != 0)
        netPrint(fmt::format("statusSubCode: {}", answer.statusSubCode));
    netPrintWarning("Error requesting auth token.");
    return false;
}

void CNet::DisconnectClient()
{
    if (fileTransfer) {
        if (fileTransfer->downloading)
            netPrint("Cancelled file downloads and server join.");
        fileTransfer->CancelAll();
        fileTransfer->beginJoinDownloads();
    }
    reconnectAfterDownloads = false;
    if (clientHost) {
        connectCountdown = 0;
        if (recordingFlag)
            SaveRecording();
        bool disconnected = false;
        if (serverPump) {
            if (replicationLink().destroyPump)
                replicationLink().destroyPump(serverPump);
            serverPump = nullptr;
        }
        if (serverPeer) {
            // The disconnect's data tells the server why: the player left.
            enet_peer_disconnect(serverPeer, DISCONNECT_LEFT_GAME);
            serverPeer = nullptr;
            disconnected = true;
        }
        if (disconnected)
            drainUntilDisconnect(clientHost);
        enet_host_destroy(clientHost);
        clientHost = nullptr;
        leftServer = true;
        clientInGame = false;
        processRole().isClient = false;
    }
}
