// The server's side of the join: the security answer, the resources, caches
// and scripts answers, the admission with rules and map, and the map answer.
#include <enet/enet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/TaskScheduler.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "map/Map.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "net/session/ReplicationLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerSecurity.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptCache.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
constexpr u8 kJoinSpectatorTeam = 200;

int serverBuild() { return joinServices().buildNumber ? joinServices().buildNumber() : 0; }

// A join packet from a peer that is already a player: ignored, never read
// into its player.
bool fromAdmittedPeer(CNet& net, ENetPeer* peer) { return net.admittedPlayerOf(peer) != nullptr; }

void refuse(CNet& net, ENetPeer* peer, SecurityData* record, u8 reason)
{
    if (record)
        record->state = JOIN_REFUSED;
    net.server_DisconnectPlayer(peer, reason, std::string());
}

// The key check of the later join steps: false (with the refusal) when the
// peer has no join record or the key differs.
bool keyMatches(CNet& net, ENetPeer* peer, SecurityData* record, u32 key)
{
    if (record && record->key == key)
        return true;
    std::printf("Server: Invalid key %x:%u.\n", peer->address.host, unsigned(peer->address.port));
    std::fflush(stdout);
    refuse(net, peer, record, DISCONNECT_WRONG_KEY);
    return false;
}

// The reason of a name's ban in the black list, for the refusal's text
// (empty when the name is refused by the white list).
std::string banReasonOf(const CSecurity& security, const std::string& name)
{
    auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = lower(name);
    if (security.getWhitelistActive())
        return std::string();
    for (const BlacklistEntry& entry : security.blacklist)
        if (!entry.name.empty() && lower(entry.name) == wanted)
            return entry.reason;
    return std::string();
}

bool server_RecdClientSecurity(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    if (fromAdmittedPeer(net, peer))
        return true;
    u32 key = 0;
    if (!stream.saferead_u32(key) || key > 10000)
        return false;
    u32 build = 0, hardware = 0;
    std::string password, name, token;
    u8 tier = 0;
    bool oldGold = false;
    if (!stream.saferead_u32(build) || !stream.saferead_string(password) || !stream.saferead_u32(hardware) ||
        !stream.saferead_string(name) || !stream.saferead_string(token) || !stream.saferead_u8(tier) ||
        !stream.saferead_bool(oldGold))
        return false;
    if (name.empty())
        name = "Peasant";
    SecurityData* record = net.joinRecordOf(peer);
    if (!record) {
        refuse(net, peer, nullptr, DISCONNECT_WRONG_KEY);
        return true;
    }
    if (record->state != JOIN_SECURITY_SENT) {
        refuse(net, peer, record, DISCONNECT_WRONG_ORDER);
        return false;
    }
    bool refused = false;
    if (key != record->key) {
        net.server_DisconnectPlayer(peer, DISCONNECT_WRONG_KEY, std::string());
        refused = true;
    }
    if (!hardwareIdPasses(hardware - key)) {
        net.server_DisconnectPlayer(peer, DISCONNECT_UNKNOWN, std::string());
        refused = true;
    }
    if (!refused && record->infoArrived && record->banFlagsArrived) {
        net.server_DisconnectPlayer(peer, DISCONNECT_WRONG_ORDER, std::string());
        refused = true;
    }
    // The black list (or, when it is on, the white list) by the name sent.
    if (!refused)
        if (CSecurity* security = getSecurity(); security && !security->checkListKick(name)) {
            net.server_DisconnectPlayer(peer, DISCONNECT_REASON_BANNED, banReasonOf(*security, name));
            refused = true;
        }
    const int ours = serverBuild();
    if (!refused && static_cast<int>(build) != ours) {
        net.server_DisconnectPlayer(peer, ours < static_cast<int>(build) ? DISCONNECT_BUILD_SERVER_OLDER
                                                                          : DISCONNECT_BUILD_SERVER_NEWER,
                                    std::string());
        std::printf("wrong build %i != %i\n", static_cast<int>(build), ours);
        std::fflush(stdout);
        refused = true;
    }
    if (refused) {
        record->state = JOIN_REFUSED;
        return true;
    }
    if (!net.sv_password.empty() && password != net.sv_password) {
        refuse(net, peer, record, DISCONNECT_WRONG_PASSWORD);
        return true;
    }
    record->name = name;
    record->token = token;
    const bool shortcut = !joinServices().localJoinShortcut || joinServices().localJoinShortcut();
    if (shortcut && CNet::isLocalAddress(peer->address.host)) {
        // The LAN shortcut: no account check, so the name stays unverified,
        // and a local address grants no remote-console rights either: behind
        // a NAT or a forwarding proxy every player looks local. The rcon flag
        // comes only from a login.
        record->tier = tier;
        record->oldGold = oldGold;
        record->rcon = false;
        record->tokenVerified = false;
        record->state = JOIN_CLEARED;
        server_SendGameResources(net, record);
    } else {
        server_StartAccountCheck(net, record);
    }
    return true;
}

bool server_RecdResourcesOK(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    if (fromAdmittedPeer(net, peer))
        return true;
    u32 key = 0, hwid = 0;
    if (!stream.saferead_u32(key) || !stream.saferead_u32(hwid))
        return false;
    if (!hardwareIdPasses(hwid)) {
        std::printf("mismatched HID");
        std::fflush(stdout);
        return false;
    }
    SecurityData* record = net.joinRecordOf(peer);
    if (!keyMatches(net, peer, record, key))
        return false;
    if (record->state != JOIN_RESOURCES_SENT) {
        refuse(net, peer, record, DISCONNECT_WRONG_ORDER);
        return false;
    }
    record->hwid = hwid;
    record->missingFiles.clear();
    record->missingFilesQueued = 0;
    u16 count = 0;
    if (!stream.saferead_u16(count))
        return false;
    // The client names files of the list it was sent: never more than that
    // list held, each kept once, and only the names the list holds.
    CContentCache* cache = getContentCache();
    const size_t offered = cache ? server_FileListCount(*cache) : 0;
    if (count > offered) {
        net.printBadInput(peer, fmt::format("Resource answer from {}:{} names {} missing files of the {} listed; refused",
                                            CNet::AddressToString(peer->address.host), int(peer->address.port),
                                            int(count), offered));
        refuse(net, peer, record, DISCONNECT_UNKNOWN);
        return false;
    }
    std::unordered_set<std::string> seen;
    seen.reserve(count);
    for (u16 i = 0; i < count; ++i) {
        std::string name;
        if (!stream.saferead_string(name))
            return false;
        if (cache->fileHashes.find(name) == cache->fileHashes.end())
            continue;
        if (seen.insert(name).second)
            record->missingFiles.push_back(std::move(name));
    }
    server_SendGameResources_Caches(net, record);
    return true;
}

// Hands the join's missing mod files to the file transfer, from where the
// last call stopped, while the peer has fewer than the transfer's bound of
// files on their way; the number taken.
size_t queueMissingFiles(CNet& net, ENetPeer* peer, SecurityData& record)
{
    CFileTransfer* transfer = net.fileTransfer.get();
    CContentCache* listing = getContentCache();
    size_t accepted = 0;
    while (transfer && record.missingFilesQueued < record.missingFiles.size() &&
           transfer->jobCountFor(peer) < FileTransferLimits::kMaxJobsPerPeer &&
           transfer->outgoingCount() < FileTransferLimits::kMaxJobsTotal) {
        const std::string& name = record.missingFiles[record.missingFilesQueued++];
        // A script the client lacks (or holds in another version) comes with
        // the scripts; the client never asks for it as a file and drops its
        // fragments, so sending it would stall the join.
        if (isScriptFileName(name))
            continue;
        const bool listed = listing && listing->fileHashes.find(name) != listing->fileHashes.end();
        if (listed && transfer->server_SendFile(name, 0, peer))
            ++accepted;
    }
    return accepted;
}

// A file went out: the next files of the joins under way take its place
// (the one whose file it was first; a join that met the bound on all the
// files on their way may be another's).
void queueMoreMissingFiles(CNet& net, ENetPeer* peer)
{
    auto topUp = [&net](ENetPeer* joining) {
        SecurityData* record = net.joinRecordOf(joining);
        if (record && record->state == JOIN_SENDING_FILES)
            queueMissingFiles(net, joining, *record);
    };
    topUp(peer);
    std::vector<ENetPeer*> others;
    for (const auto& link : net.peerLinks)
        if (link && link->peer && link->peer != peer && link->kind == PeerLink::Kind::Joining)
            others.push_back(link->peer);
    for (ENetPeer* other : others)
        topUp(other);
}

bool server_RecdResourcesOK_Caches(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    if (fromAdmittedPeer(net, peer))
        return true;
    u32 key = 0;
    if (!stream.saferead_u32(key))
        return false;
    SecurityData* record = net.joinRecordOf(peer);
    if (!keyMatches(net, peer, record, key))
        return false;
    if (record->state != JOIN_CACHES_SENT) {
        refuse(net, peer, record, DISCONNECT_WRONG_ORDER);
        return false;
    }
    netPrint("server_SendGameResources_Scripts");
    // Missing mod files the server lists go by the file transfer; this
    // connection's join ends there and the client joins again afterwards.
    const size_t accepted = queueMissingFiles(net, peer, *record);
    if (accepted > 0) {
        record->state = JOIN_SENDING_FILES;
        netPrint(fmt::format("SENDING {} FILES", accepted));
        return true;
    }
    CBitStream packet;
    packet.write_u8(PACKET_GAME_RESOURCES_SCRIPTS);
    if (CContentCache* cache = getContentCache())
        server_WriteScriptList(*cache, packet, record->missingFiles);
    else
        packet.write_u16(0);
    net.SendToPeer(packet, peer);
    record->state = JOIN_SCRIPTS_SENT;
    return true;
}

CPlayer* createJoinPlayer(CPlayerManager& players, const std::string& characterName, ENetPeer* peer,
                          const SecurityData& record)
{
    CPlayer* player = players.AddPlayer(peer);
    std::string user = record.name;
    players.ValidateCharacterName(user, player, 20, false);
    player->setUsername(user);
    // A player back within the rejoin time gets the stats it left with.
    players.restoreRecentlyLeft(player, getGameTicks());
    std::string character = characterName;
    players.ValidateCharacterName(character, player, 20, true);
    player->setCharacterName(character);
    player->hwid = record.hwid;
    player->rconFlag = record.rcon;
    player->premiumFlag = record.gold;
    player->guardFlag = record.guard;
    player->staffFlag = record.dev;
    player->extraRoleFlag = record.tester;
    player->supportTier = record.tier;
    player->oldGold = record.oldGold;
    player->tokenVerified = record.tokenVerified;
    return player;
}

} // namespace

bool isHostingClientsOwnJoin(const CNet& net, const ENetPeer* joining)
{
    return joining && net.serverHost && net.isConnectedToServer() &&
           CNet::isLocalAddress(net.serverPeer->address.host) && joining->connectID == net.serverPeer->connectID;
}

void server_SetUpLocalPlayers(CNet& net, CPlayerManager& players, CPlayer& mainPlayer, ENetPeer* joining,
                              const SecurityData& record, const std::string& characterName)
{
    const s32 count = std::min(net.sv_max_localplayers, CNet::kLocalPeerRecords);
    for (s32 index = 1; index < count; ++index) {
        // A player still on this record (an earlier join of the host) goes first.
        if (ENetPeer* old = index < s32(net.localPeerRecords.size()) ? net.localPeerRecords[size_t(index)].get()
                                                                     : nullptr)
            if (players.getPlayerByPeer(old))
                net.server_PeerGone(old);
        ENetPeer* local = net.prepareLocalPeerRecord(index);
        if (!local)
            continue;
        CPlayer* extra = createJoinPlayer(players, characterName, local, record);
        if (!extra || extra->peer != local)
            continue;
        const u32 connectId = local->connectID;
        if (!extra->MakeLocalPlayer(connectId, index))
            continue;
        net.cl_team = -1;
        if (joinServices().localPlayerBound)
            joinServices().localPlayerBound();
        extra->spawnPoint = 255;
        net.client_RequestSpawn(connectId, 255);
    }
    net.localPlayersHost = joining;
    mainPlayer.MakeLocalPlayer(joining->connectID, 0);
}

namespace {
bool server_RecdResourcesOK_Scripts(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    if (fromAdmittedPeer(net, peer))
        return true;
    u32 key = 0;
    std::string characterName;
    if (!stream.saferead_u32(key) || !stream.saferead_string(characterName))
        return false;
    SecurityData* record = net.joinRecordOf(peer);
    if (!keyMatches(net, peer, record, key))
        return false;
    if (record->state != JOIN_SCRIPTS_SENT) {
        std::printf("Server: Incorrect connection order%x:%u.\n", peer->address.host, unsigned(peer->address.port));
        std::fflush(stdout);
        refuse(net, peer, record, DISCONNECT_WRONG_ORDER);
        return false;
    }
    CWorldState* world = getWorldState();
    CPlayerManager* players = getPlayerManager();
    if (!world || !players) {
        refuse(net, peer, record, DISCONNECT_UNKNOWN);
        return false;
    }
    if (players->getPlayerByPeer(peer)) {
        std::printf("Server: Already has player? %x:%u.\n", peer->address.host, unsigned(peer->address.port));
        std::fflush(stdout);
        refuse(net, peer, record, DISCONNECT_UNKNOWN);
        return false;
    }
    // The pump comes only after every check passed; none free: the server is full.
    ReplicationLink& replication = replicationLink();
    void* pump = replication.createPump ? replication.createPump(peer, g_netCompression) : nullptr;
    if (!pump) {
        refuse(net, peer, record, DISCONNECT_SERVER_FULL);
        return true;
    }
    CPlayer* player = createJoinPlayer(*players, characterName, peer, *record);
    net.admitPeer(peer, player, pump);
    if (CSecurity* security = getSecurity()) {
        // A ban made while the peer was joining still turns it away.
        if (!security->isPlayerBanned(player)) {
            net.server_DisconnectPlayer(peer, DISCONNECT_REASON_BANNED, banReasonOf(*security, player->getUsername()));
            return true;
        }
        // The player's level, decided afresh from its own flags: a name in a
        // level's users counts only when its token was verified.
        security->updatePlayerSeclev(player);
        security->sendSeclevs(player);
    }
    if (isHostingClientsOwnJoin(net, peer))
        server_SetUpLocalPlayers(net, *players, *player, peer, *record, characterName);
    world->paused = false;
    server_SendRules(net, peer);
    server_SendMap(net, peer);

    s32 playing = 0;
    for (CPlayer* p : players->players)
        if (p && !p->bot && p->team != kJoinSpectatorTeam)
            ++playing;
    bool keepsPlaying = false;
    if (checkAccessFeature(player, "join_reserved") && playing - 1 < net.sv_maxplayers + net.sv_reservedslots)
        keepsPlaying = true;
    else if (checkAccessFeature(player, "join_full"))
        keepsPlaying = true;
    if (!keepsPlaying && playing > net.sv_maxplayers) {
        ++net.spectatorsPlaced;
        player->server_setTeamNum(kJoinSpectatorTeam);
    }
    return true;
}

bool server_RecdMapOK(CNet& net, ENetPeer* peer, CBitStream& stream)
{
    u32 ignoredNumber = 0;
    if (!stream.saferead_u32(ignoredNumber))
        return false;
    void* pump = net.pumpOf(peer);
    if (!pump) {
        net.printBadInput(peer, "Pump not created, dropping");
        return false;
    }
    if (replicationLink().setInGame)
        replicationLink().setInGame(pump);
    // The map is in: the connection's usual time-outs again.
    if (CNet::isConnectionPeer(peer))
        enet_peer_timeout(peer, 0, 0, 0);
    return true;
}
} // namespace

void server_SendGameResources(CNet& net, SecurityData* record)
{
    netPrint("server_SendGameResources");
    if (record->state != JOIN_CLEARED) {
        refuse(net, record->peer, record, DISCONNECT_WRONG_ORDER);
        return;
    }
    CBitStream packet;
    packet.write_u8(PACKET_GAME_RESOURCES);
    packet.write_string(net.sv_name);
    packet.write_string(net.sv_contact_info);
    packet.write_u32(static_cast<u32>(net.sv_maxplayers));
    packet.write_u32(static_cast<u32>(net.sv_spectatorslots));
    packet.write_u32(static_cast<u32>(net.sv_reservedslots));
    packet.write_bool(true);
    packet.write_bool(true);
    packet.write_bool(net.sv_allow_globals_mods);
    packet.write_bool(net.isModded && net.sv_verify_mods && net.modVerifyResult);
    std::vector<std::string> mods;
    if (joinServices().modNames)
        mods = joinServices().modNames();
    packet.write_u16(static_cast<u16>(std::min<size_t>(mods.size(), 0xFFFF)));
    for (size_t i = 0; i < mods.size() && i < 0xFFFF; ++i)
        packet.write_string(mods[i]);
    getHashedStringTable().Write(packet);
    if (CContentCache* cache = getContentCache())
        server_WriteFileList(*cache, packet);
    else
        packet.write_u16(0);
    net.SendToPeer(packet, record->peer);
    record->state = JOIN_RESOURCES_SENT;
}

void server_SendGameResources_Caches(CNet& net, SecurityData* record)
{
    netPrint("server_SendGameResources_Caches");
    if (record->state != JOIN_RESOURCES_SENT) {
        refuse(net, record->peer, record, DISCONNECT_WRONG_ORDER);
        return;
    }
    CBitStream packet;
    packet.write_u8(PACKET_GAME_RESOURCES_CACHES);
    if (CContentCache* cache = getContentCache())
        cache->WriteConfigStreams(packet);
    else
        packet.write_u16(0);
    net.SendToPeer(packet, record->peer);
    record->state = JOIN_CACHES_SENT;
}

void server_SendRules(CNet& net, ENetPeer* peer)
{
    CWorldState* world = getWorldState();
    if (!world || !world->rules)
        return;
    server_SendRules(net, peer, *world->rules);
}

void server_SendRules(CNet& net, ENetPeer* peer, CRules& rules)
{
    if (!peer)
        return;
    CBitStream packet;
    packet.write_u8(PACKET_GAME_RULES);
    rules.Serialize(packet);
    net.SendToPeer(packet, peer);
}

void server_SendMap(CNet& net, ENetPeer* peer)
{
    CWorldState* world = getWorldState();
    void* pump = net.pumpOf(peer);
    if (!pump || !world || !world->map || world->map->tilesize <= 0)
        return;
    // A player whose peer is on its way out stays until the disconnect
    // event: it takes no map, is not kicked for that, and its time-out is
    // not drawn out to the map's answer deadline.
    if (CNet::isLeavingPeer(peer))
        return;
    CBitStream packet;
    packet.write_u8(PACKET_GAME_MAP);
    packet.write_u32(replicationLink().mapChangeMark ? replicationLink().mapChangeMark(pump) : 0);
    world->map->WriteToStream(packet);
    if (!net.SendToPeer(packet, peer)) {
        // A player that cannot get the map cannot play: it is told so now
        // rather than waiting for the map's answer to time out.
        netPrintError(fmt::format("Server: the map could not be sent to {}; the player is disconnected",
                                  CNet::AddressToString(peer->address.host)));
        net.server_DisconnectPlayer(peer, DISCONNECT_UNKNOWN, std::string());
        return;
    }
    // The map answer's deadline runs from the latest map. Until the answer
    // comes, a client busy building a large map may leave the connection
    // unserviced for as long as that deadline, not only ENet's few seconds.
    if (PeerLink* link = net.linkOf(peer))
        link->mapSentTick = getGameTicks();
    if (CNet::isConnectionPeer(peer)) {
        constexpr u32 kMapLoadMs = SessionLimits::kMapAnswerTimeoutSeconds * 1000;
        enet_peer_timeout(peer, 0, kMapLoadMs, kMapLoadMs);
    }
}

void server_SendMapToAll(CNet& net)
{
    for (ENetPeer* peer : net.admittedPeers())
        server_SendMap(net, peer);
}

void installServerJoinHandlers()
{
    CNet::setPacketHandler(PACKET_GAME_SECURITY, true, &server_RecdClientSecurity);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES, true, &server_RecdResourcesOK);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES_CACHES, true, &server_RecdResourcesOK_Caches);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES_SCRIPTS, true, &server_RecdResourcesOK_Scripts);
    CNet::setPacketHandler(PACKET_GAME_MAP, true, &server_RecdMapOK);
    CNet::setJoinFileSentHook(&queueMoreMissingFiles);
}
