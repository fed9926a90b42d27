// The packet frame: sending, and the dispatch of received packets by type.
#include <enet/enet.h>

#include <array>
#include <set>
#include <string>
#include <cstdio>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/ReplicationLink.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

extern bool g_netCompression;

namespace {
std::array<PacketHandler, 256> g_serverHandlers{};
std::array<PacketHandler, 256> g_clientHandlers{};
u8 g_lastPacketType = 0;
// Set by a handler whose refusal was already reported in its own lines.
bool g_refusalReported = false;

CBitStream& receiveStream()
{
    static CBitStream stream(28800);
    return stream;
}

// One line per packet type a minute for packets that could not be sent.
struct RefusedSendLines
{
    std::array<u64, 256> lastMs{};
    std::array<u32, 256> unsaid{};
};

RefusedSendLines& refusedSendLines()
{
    static RefusedSendLines lines;
    return lines;
}

void sayRefusedSend(u8 type, u32 bytes, const char* why)
{
    constexpr u64 kMinuteMs = 60000;
    RefusedSendLines& lines = refusedSendLines();
    const u64 now = netNowMs();
    if (lines.lastMs[type] != 0 && now - lines.lastMs[type] < kMinuteMs) {
        ++lines.unsaid[type];
        return;
    }
    const u32 unsaid = lines.unsaid[type];
    lines.lastMs[type] = now == 0 ? 1 : now;
    lines.unsaid[type] = 0;
    netPrintError(fmt::format("A packet of type {} ({} bytes) was not sent: {}{}", int(type), bytes, why,
                              unsaid ? fmt::format(" ({} more since the last line)", unsaid) : std::string()));
}

// A packet larger than the host takes in is still sent when a peer can take
// it in: the host's limit applies to what it receives, raised for this one
// hand-over only (ENet cuts the packet into fragments as it queues it).
bool sendBytes(ENetPeer* peer, const CBitStream& stream, u8 type)
{
    // A peer on its way out (we are disconnecting it, or it is gone and its
    // disconnect event not read yet) takes nothing more. Its player is still
    // in the game until that event, so map changes, rules and respawns still
    // address it: that is no news, and the transport would refuse it anyway.
    if (CNet::isLeavingPeer(peer))
        return false;
    const u32 bytes = stream.getBytesUsed();
    if (bytes > SessionLimits::kMaxSentPacketBytes) {
        sayRefusedSend(type, bytes,
                       fmt::format("over the {} bytes a peer takes", SessionLimits::kMaxSentPacketBytes).c_str());
        return false;
    }
    ENetPacket* packet = enet_packet_create(stream.getBytes(), bytes, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) {
        sayRefusedSend(type, bytes, "no memory for it");
        return false;
    }
    ENetHost* host = peer->host;
    const size_t limit = host ? host->maximumPacketSize : 0;
    if (host && bytes > limit)
        host->maximumPacketSize = bytes;
    const int sent = enet_peer_send(peer, 0, packet);
    if (host)
        host->maximumPacketSize = limit;
    if (sent != 0) {
        enet_packet_destroy(packet);
        sayRefusedSend(type, bytes, "the connection refused it");
        return false;
    }
    return true;
}

// Types whose handlers the file transfer and the join install over this
// table (CNet::setPacketHandler); what they leave unset (a client's level
// packet at a server) is taken and dropped unread.
bool takenUnread(CNet&, ENetPeer*, CBitStream&) { return true; }

bool ignored(CNet&, ENetPeer*, CBitStream&) { return true; }

// The rules are the server's to send: a client's packet 22 is dropped with a line.
bool rulesAtServer(CNet& net, ENetPeer* peer, CBitStream&)
{
    net.printBadInput(peer, "Ignored a rules packet from a client");
    return true;
}

bool snapshotAtServer(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    PeerLink* link = net.linkOf(peer);
    void* pump = net.pumpOf(peer);
    if (!pump) {
        net.printBadInput(peer, fmt::sprintf("PACKET_GAME_SNAPSHOT: error, %i peer data%i", -1, link ? 1 : 0));
        return false;
    }
    if (replicationLink().receiveSnapshot)
        replicationLink().receiveSnapshot(pump, stream, false);
    return true;
}

bool snapshotAtClient(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    if (!net.serverPump) {
        if (!net.serverPeer)
            return true;
        if (replicationLink().createServerPump)
            net.serverPump = replicationLink().createServerPump(peer, g_netCompression);
        if (!net.serverPump)
            return true;
    }
    if (replicationLink().receiveSnapshot)
        replicationLink().receiveSnapshot(net.serverPump, stream, true);
    return true;
}

bool disconnectNotify(CNet& net, ENetPeer*, CBitStream& stream) { return net.client_DisconnectNotify(stream); }

bool restartMapAtClient(CNet& net, ENetPeer* peer, CBitStream&)
{
    // A server never sends it: one that does, over and over, is said a few
    // times a second.
    if (!net.serverHost && net.mayPrintAbout(peer)) {
        std::printf("PACKET_GAME_RESTARTMAP  should not get this\n");
        std::fflush(stdout);
    }
    return true;
}

bool bytecodeAtClient(CNet& net, ENetPeer* peer, CBitStream&)
{
    net.printBadInput(peer, "Ignored deprecated bytecode packet! This will cause issues.");
    return true;
}

bool mapLoadingAtServer(CNet& net, ENetPeer*, CBitStream&)
{
    net.mapLoading = false;
    return true;
}

bool mapLoadingAtClient(CNet& net, ENetPeer*, CBitStream& stream)
{
    std::string name;
    if (!stream.saferead_string(name))
        return false;
    net.mapLoadingName = name;
    net.mapLoading = true;
    return true;
}

// A script the server recompiled: keep its text and the texts of its
// includes that came with it, then rebuild the loaded file of that key and
// every loaded file that includes it. The first rebuild that fails ends the
// packet.
bool scriptCodeAtClient(CNet& net, ENetPeer*, CBitStream& stream)
{
    if (net.serverHost)
        return true;
    CScriptManager* manager = getScriptManager();
    if (!manager)
        return false;
    int bitCounter = 0;
    std::string name;
    if (!manager->ReceiveScriptCode(stream, bitCounter, name))
        return false;
    std::set<CScriptFile*> dependents;
    manager->CollectDependentScripts(name, dependents);
    for (CScriptFile* file : dependents) {
        if (!manager->RebuildReceivedScript(*file)) {
            g_refusalReported = true; // the rebuild printed why
            return false;
        }
    }
    return true;
}

struct DefaultTable
{
    DefaultTable()
    {
        auto both = [](u8 type, PacketHandler handler) { g_serverHandlers[type] = g_clientHandlers[type] = handler; };
        both(PACKET_GAME_DISCONNECT, &disconnectNotify);
        g_serverHandlers[PACKET_GAME_SNAPSHOT] = &snapshotAtServer;
        g_clientHandlers[PACKET_GAME_SNAPSHOT] = &snapshotAtClient;
        for (u8 type : {PACKET_GAME_SECLEV, PACKET_FILE_REQUEST, PACKET_FILE_FRAGMENT})
            both(type, &takenUnread);
        // Players' messages and notices. Penalties and messages come only
        // from a server: a client's is never handled as a client would.
        g_serverHandlers[PACKET_GAME_CHAT] = &server_RecdChat;
        g_clientHandlers[PACKET_GAME_CHAT] = &client_RecdChat;
        g_serverHandlers[PACKET_GAME_RCON] = &server_RecdRcon;
        g_clientHandlers[PACKET_GAME_RCON] = &client_RecdRcon;
        g_serverHandlers[PACKET_GAME_PENALTY] = &server_RecdClientNotice;
        g_clientHandlers[PACKET_GAME_PENALTY] = &client_RecdPenalty;
        g_serverHandlers[PACKET_GAME_MSG] = &server_RecdClientNotice;
        g_clientHandlers[PACKET_GAME_MSG] = &client_RecdMsg;
        g_serverHandlers[PACKET_GAME_RESPAWN] = &ignored;
        g_clientHandlers[PACKET_GAME_RESPAWN] = &client_RecdRespawn;
        g_serverHandlers[PACKET_GAME_PLAYERDIE] = &ignored;
        g_clientHandlers[PACKET_GAME_PLAYERDIE] = &client_RecdPlayerDie;
        g_serverHandlers[PACKET_GAME_WARNING] = &server_RecdWarning;
        g_clientHandlers[PACKET_GAME_WARNING] = &ignored;
        g_serverHandlers[PACKET_GAME_SPAWNREQUEST] = &server_RecdSpawnRequest;
        g_clientHandlers[PACKET_GAME_SPAWNREQUEST] = &ignored;
        g_serverHandlers[PACKET_GAME_RESTARTMAP] = &ignored;
        g_clientHandlers[PACKET_GAME_RESTARTMAP] = &restartMapAtClient;
        g_serverHandlers[PACKET_GAME_CLIENTPREVIEW] = &server_RecdClientPreview;
        g_clientHandlers[PACKET_GAME_CLIENTPREVIEW] = &ignored;
        g_serverHandlers[PACKET_GAME_PLAYERINFO] = &server_RecdPlayerInfoPacket;
        g_serverHandlers[PACKET_GAME_RULES] = &rulesAtServer;
        g_serverHandlers[PACKET_GAME_BYTECODE] = &ignored;
        g_clientHandlers[PACKET_GAME_BYTECODE] = &bytecodeAtClient;
        g_serverHandlers[PACKET_GAME_SCRIPTCODE] = &ignored;
        g_clientHandlers[PACKET_GAME_SCRIPTCODE] = &scriptCodeAtClient;
        g_serverHandlers[PACKET_GAME_SPECTATOR_POSITION] = &server_RecdSpectatorPosition;
        g_clientHandlers[PACKET_GAME_SPECTATOR_POSITION] = &ignored;
        g_serverHandlers[PACKET_GAME_MAPLOADING] = &mapLoadingAtServer;
        g_clientHandlers[PACKET_GAME_MAPLOADING] = &mapLoadingAtClient;
    }
};
const DefaultTable g_defaultTable;

// The text the dispatch prints when a handler refuses a packet.
std::string failureText(u8 type, bool isServer, bool c1, bool c2)
{
    auto counted = [&](const char* name) {
        return fmt::sprintf("%s: error; count %i packet %i last %i c1 %i c2 %i", name, 1, int(type), int(g_lastPacketType),
                            c1 ? 1 : 0, c2 ? 1 : 0);
    };
    switch (type) {
    case PACKET_GAME_SECURITY:
        return isServer ? "server_RecdClientSecurity: error" : "client_RecdSecurityCheck: error";
    case PACKET_GAME_DISCONNECT:
        return "client_DisconnectNotify: error";
    case PACKET_GAME_RESOURCES:
        return isServer ? "server_RecdResourcesOK: error" : "client_RecdResources: error";
    case PACKET_GAME_RESOURCES_CACHES:
        return isServer ? "server_RecdResourcesOK_Caches: error" : "client_RecdResources_Caches: error";
    case PACKET_GAME_RESOURCES_SCRIPTS:
        return isServer ? "server_RecdResourcesOK_Scripts: error" : "client_RecdResources_Scripts: error";
    case PACKET_GAME_CHAT:
        return isServer ? "server_RecdChat: error" : "client_RecdChat: error";
    case PACKET_GAME_RCON:
        return isServer ? "server_RecdRcon: error" : "client_RecdRcon: error";
    case PACKET_GAME_MAP:
        return isServer ? std::string("server_RecdMapOK: error") : counted("client_RecdMap");
    case PACKET_GAME_PENALTY:
        return "client_RecdPenalty: error";
    case PACKET_GAME_MSG:
        return "client_RecdMsg: error";
    case PACKET_GAME_CLIENTPREVIEW:
        return "server_RecdClientPreview: error";
    case PACKET_GAME_SECLEV:
        return "client_RecdSeclev: error";
    case PACKET_GAME_PLAYERINFO:
        return isServer ? "server_RecdPlayerInfo: error" : "PACKET_GAME_PLAYERINFO: error";
    case PACKET_GAME_RULES:
        return counted("client_RecdRules");
    case PACKET_GAME_SCRIPTCODE:
        return counted("client_RecdScriptCode");
    case PACKET_GAME_SPECTATOR_POSITION:
        return counted("PACKET_GAME_SPECTATOR_POSITION");
    case PACKET_GAME_MAPLOADING:
        return counted("client_RecdMapLoading");
    case PACKET_GAME_WARNING:
        return "server_RecdWarning: error";
    default:
        return std::string();
    }
}
} // namespace

bool CNet::isLeavingPeer(const _ENetPeer* peer)
{
    if (!peer)
        return false;
    switch (peer->state) {
    case ENET_PEER_STATE_DISCONNECT_LATER:
    case ENET_PEER_STATE_DISCONNECTING:
    case ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT:
    case ENET_PEER_STATE_ZOMBIE:
        return true;
    default:
        return false;
    }
}

void CNet::setPacketHandler(u8 type, bool serverSide, PacketHandler handler)
{
    (serverSide ? g_serverHandlers : g_clientHandlers)[type] = handler;
}

bool CNet::SendToPeer(CBitStream& stream, _ENetPeer* peer)
{
    if (playingRecording)
        return true;
    if (!peer) {
        netPrintError("SendToPeer: Peer NULL");
        return false;
    }
    // A hosting client's extra local player has no connection: it gets nothing.
    if (isLocalPeerRecord(peer))
        return true;
    // A peer on its way out takes nothing: no work to compress for it.
    if (isLeavingPeer(peer))
        return false;
    const u8 type = stream.getBytesUsed() > 0 ? stream.getBytes()[0] : 0;
    if (g_netCompression)
        stream.Compress(1);
    trafficSent += stream.getBytesUsed();
    return sendBytes(peer, stream, type);
}

bool CNet::SendToPeerPlain(const CBitStream& stream, _ENetPeer* peer)
{
    if (playingRecording)
        return true;
    if (!peer) {
        netPrintError("SendToPeer: Peer NULL");
        return false;
    }
    // A hosting client's extra local player has no connection: it gets nothing.
    if (isLocalPeerRecord(peer))
        return true;
    const u8 type = stream.getBytesUsed() > 0 ? stream.getBytes()[0] : 0;
    return sendBytes(peer, stream, type);
}

bool CNet::HandlePacket(bool isServer, _ENetPeer* peer, const u8* bytes, size_t size)
{
    CBitStream& stream = receiveStream();
    stream.ResetBuffer(false);
    if (size > 0 && bytes)
        stream.putBytes(bytes, static_cast<u32>(size));
    stream.ResetBitIndex();
    bool c1 = false;
    bool c2 = false;
    // What a bad compressed body makes Decompress say goes through the
    // per-peer line limit like any other bad input.
    std::string decompressFailure;
    if (g_netCompression && !stream.Decompress(&decompressFailure)) {
        if (!decompressFailure.empty())
            printBadInput(peer, decompressFailure);
        if (size == 0) {
            c2 = true;
        } else if (bytes[size - 1] == 0) {
            c1 = true;
            // The tag is not part of the body: reads end before it.
            CBitStream body;
            body.putBytes(bytes, static_cast<u32>(size - 1));
            stream.ResetBuffer(false);
            stream.opAssign(body);
            stream.ResetBitIndex();
        } else {
            printBadInput(peer, "no compression tag");
            return false;
        }
    }
    u8 type = 0;
    if (!stream.saferead_u8(type)) {
        printBadInput(peer, fmt::sprintf("no packet_type received %lu %lu", (unsigned long)stream.getBitIndex(),
                                         (unsigned long)stream.getBitsUsed()));
        return false;
    }
    if (type <= 2) {
        const CApplicationState* app = getApplicationState();
        if (app && app->g_debug > 0) {
            std::printf(isServer ? "packet on server #%i (%llu)\n" : "packet on client #%i (%llu)\n", int(type),
                        static_cast<unsigned long long>(getGameTicks()));
            std::fflush(stdout);
        }
    }
    if (!peer) {
        netPrintError(fmt::sprintf("? peer NULL %i, %i", int(stream.getBitIndex()), int(stream.getBitsUsed())));
        return false;
    }
    if (type == PACKET_NULL) {
        if (mayPrintAbout(peer)) {
            std::printf("NULL PACKET! [server %i]\n", isServer ? 1 : 0);
            std::fflush(stdout);
        }
        return false;
    }
    PacketHandler handler = (isServer ? g_serverHandlers : g_clientHandlers)[type];
    if (!handler) {
        printBadInput(peer, fmt::sprintf("Unknown packet %i", int(type)));
        return false;
    }
    g_refusalReported = false;
    if (!handler(*this, peer, stream)) {
        const std::string text = failureText(type, isServer, c1, c2);
        if (!text.empty() && !g_refusalReported)
            printBadInput(peer, text);
        if (!isServer && type == PACKET_GAME_RESOURCES_SCRIPTS && serverScriptsFailed)
            serverScriptsFailed();
        return false;
    }
    g_lastPacketType = type;
    return true;
}
