// The client's side of the join: it answers each server packet as it comes.
#include <enet/enet.h>

#include <fmt/format.h>
#include <unordered_set>

#include "app/GameSettings.h"
#include "app/Random.h"
#include "app/TaskScheduler.h"
#include "blob/BlobPreload.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "map/Map.h"
#include "net/DeltaMode.h"
#include "net/join/DownloadConsent.h"
#include "net/join/JoinServices.h"
#include "net/join/JoinSteps.h"
#include "net/session/FileTransfer.h"
#include "net/session/Net.h"
#include "net/session/NetNotices.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/ReplicationLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "script/ScriptCache.h"
#include "security/SeclevPacket.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
// The mods a client loads for one server, and the lines it prints about mod
// names it refuses.
constexpr size_t kMaxServerMods = 1024;
constexpr u32 kModLinesShown = 5;

std::string accountName()
{
    const CGameSettings* settings = getGameSettings();
    std::string name = settings ? settings->auth_login : std::string();
    if (CPlayerManager* players = getPlayerManager())
        players->ValidateCharacterName(name, nullptr, 20, false);
    return name;
}

bool client_RecdSecurityCheck(CNet& net, ENetPeer*, CBitStream& stream)
{
    u32 key = 0;
    bool compression = false, baselines = false;
    if (!stream.saferead_u32(key) || !stream.saferead_bool(compression) || !stream.saferead_bool(baselines))
        return false;
    net.joinKey = key;
    g_netCompression = compression;
    g_deltaMode = baselines;
    CBitStream answer;
    answer.write_u8(PACKET_GAME_SECURITY);
    answer.write_u32(key);
    answer.write_u32(static_cast<u32>(joinServices().buildNumber ? joinServices().buildNumber() : 0));
    answer.write_string(net.cl_password);
    answer.write_u32(computeHardwareId() + key);
    answer.write_string(accountName());
    answer.write_string(net.authToken);
    answer.write_u8(0);
    answer.write_bool(false);
    net.SendToPeer(answer, net.serverPeer);
    return true;
}

// A client joining a server whose mods are verified checks its own copy of
// them the same way; a client without mods loaded has nothing to check.
bool clientModsPassVerification(CNet& net)
{
    const std::vector<std::string> loaded = net.loadedModFolders ? net.loadedModFolders() : std::vector<std::string>();
    if (loaded.empty())
        return true;
    netPrint("Verifying this client's copy of the server's mods");
    return net.verifyMods && net.verifyMods();
}

bool client_RecdResources(CNet& net, ENetPeer*, CBitStream& stream)
{
    std::string name, contact;
    u32 maxPlayers = 0, spectators = 0, reserved = 0;
    bool flagA = false, flagB = false, globalMods = false, modsVerified = false;
    if (!stream.saferead_string(name) || !stream.saferead_string(contact) || !stream.saferead_u32(maxPlayers) ||
        !stream.saferead_u32(spectators) || !stream.saferead_u32(reserved) || !stream.saferead_bool(flagA) ||
        !stream.saferead_bool(flagB) || !stream.saferead_bool(globalMods) || !stream.saferead_bool(modsVerified))
        return false;
    net.joined_servername = name;
    net.joined_contact = contact;
    net.joined_maxplayers = static_cast<s32>(maxPlayers);
    net.joined_spectatorslots = static_cast<s32>(spectators);
    net.joined_reservedslots = static_cast<s32>(reserved);
    u16 modCount = 0;
    if (!stream.saferead_u16(modCount))
        return false;
    std::vector<std::string> mods;
    std::unordered_set<std::string> modsSeen;
    u32 refusedMods = 0;
    for (u16 i = 0; i < modCount; ++i) {
        std::string path;
        if (!stream.saferead_string(path))
            return false;
        const std::string mod = ModNameFromPath(path);
        // Only a plain directory name becomes a path under the mods folder.
        if (!isPlainDirectoryName(mod)) {
            if (refusedMods++ < kModLinesShown)
                netPrintWarning(fmt::format(
                    "Server uses mod with a name that is not a plain directory name; ignored: {}", mod));
            continue;
        }
        // Each mod is loaded once, however often the list names it.
        if (!modsSeen.insert(mod).second)
            continue;
        if (mods.size() >= kMaxServerMods) {
            netPrintWarning(fmt::format("Server uses more than {} mods; the packet is refused", kMaxServerMods));
            return false;
        }
        std::string shown = path;
        netPrint(fmt::format("Server uses mod: {}", net.ResolveModsPath(shown)));
        // Loaded quietly first, so that the file list is compared with its files.
        if (joinServices().loadModQuietly)
            joinServices().loadModQuietly(mod);
        else if (joinServices().loadMod)
            joinServices().loadMod(mod);
        mods.push_back(mod);
    }
    if (refusedMods > kModLinesShown)
        netPrintWarning(fmt::format("({} more mod names refused)", refusedMods - kModLinesShown));
    if (!getHashedStringTable().Read(stream))
        return false;
    std::vector<std::string> missing, listed;
    CContentCache* cache = getContentCache();
    if (!net.serverHost && cache)
        client_RecdFileList(*cache, stream, missing, listed);
    if (joinServices().clearMods)
        joinServices().clearMods();
    const std::unordered_set<std::string> keep(listed.begin(), listed.end());
    for (const std::string& mod : mods) {
        if (!net.serverHost && cache)
            RemoveFilesNotInList(*cache, "../Mods/" + mod, keep);
        if (joinServices().loadMod && !joinServices().loadMod(mod)) {
            netPrint(fmt::format("Server uses mod {}", mod));
            showNetNotice(fmt::format("Server uses mod {}", mod));
        }
    }
    CBitStream answer;
    answer.write_u8(PACKET_GAME_RESOURCES);
    answer.write_u32(net.joinKey);
    answer.write_u32(computeHardwareId());
    const u16 count = static_cast<u16>(std::min<size_t>(missing.size(), 0xFFFF));
    answer.write_u16(count);
    CFileTransfer* transfer = net.fileTransfer.get();
    if (transfer)
        transfer->beginJoinDownloads();
    net.reconnectAfterDownloads = false;
    std::string modText;
    for (const std::string& mod : mods)
        modText += (modText.empty() ? "" : ", ") + mod;
    bool downloadsPending = false;
    for (u16 i = 0; i < count; ++i) {
        answer.write_string(missing[i]);
        const std::string& name = missing[i];
        // Scripts come as sources with the join; mod files are downloaded.
        if (!isScriptFileName(name) && transfer && transfer->canSendFile(name, net.serverPeer)) {
            transfer->requestDownload(name);
            transfer->modNames = modText;
            downloadsPending = true;
        }
    }
    if (count > 0)
        netPrint(fmt::format("REQUESTED {} FILES FOR DOWNLOAD", int(count)));
    if (downloadsPending && netNotices().askToDownload && netNotices().askToDownload(transfer->pending.size())) {
        // The player is asked first: the answer waits for box 16000.
        holdBackJoinAnswer(net, answer);
        return true;
    }
    if (downloadsPending) {
        // Nobody to ask (no video driver, or the player agreed for good):
        // the downloads start.
        transfer->downloading = true;
        net.reconnectAfterDownloads = true;
    } else if (modsVerified && !clientModsPassVerification(net)) {
        // The server's mods are verified and ours are not the same: this
        // client does not join with them. (No video driver here for the
        // message box: its caption and text go to the console.)
        netPrintWarning("You have been disconnected because the server's mods failed verification");
        netPrintWarning("Mods verification failure");
        net.DisconnectClient();
        return true;
    }
    net.SendToPeer(answer, net.serverPeer);
    return true;
}

bool client_RecdResources_Caches(CNet& net, ENetPeer*, CBitStream& stream)
{
    CContentCache* cache = getContentCache();
    if (!cache || !cache->ReadConfigStreams(stream))
        return false;
    // Each config the server sent is read once now, by a throw-away blob,
    // rather than when its first blob comes in a snapshot.
    if (!net.serverHost)
        for (size_t i = 0; i < cache->getConfigStreamCount(); ++i)
            PreloadCachedConfig(static_cast<s32>(i));
    CBitStream answer;
    answer.write_u8(PACKET_GAME_RESOURCES_CACHES);
    answer.write_u32(net.joinKey);
    net.SendToPeer(answer, net.serverPeer);
    netPrint(fmt::format(" CACHES PACKETS SIZE {}b", stream.getBytesUsed()));
    const bool downloads = net.fileTransfer && net.fileTransfer->downloading && !net.fileTransfer->pending.empty();
    netPrint(downloads ? "Waiting for files..." : "Waiting for scripts...");
    showNetNotice(downloads ? "Waiting for files..." : "Waiting for scripts...");
    if (net.serverHost)
        net.server_KeepConnectionsAlive();
    return true;
}

bool client_RecdResources_Scripts(CNet& net, ENetPeer*, CBitStream& stream)
{
    // The join's notices have said what they had to.
    if (joinServices().closePopups)
        joinServices().closePopups();
    CContentCache* cache = getContentCache();
    if (!cache)
        return false;
    if (!client_RecdCaches(*cache, stream)) {
        // Without its server's scripts the client cannot play: it leaves
        // rather than wait for the server to give up on the join.
        net.client_RefuseServer("Client: the server's scripts could not be taken; leaving the server");
        return true;
    }
    // The server sends scripts only when it sends no file: this join goes on without them.
    if (net.fileTransfer && net.fileTransfer->downloading) {
        netPrintWarning("The server sent none of the files asked for; joining without them");
        net.fileTransfer->beginJoinDownloads();
        net.reconnectAfterDownloads = false;
    }
    std::string name = net.cl_name;
    if (name.empty() || name == "Peasant")
        name = accountName();
    if (name.empty())
        name = "Peasant";
    if (CPlayerManager* players = getPlayerManager())
        players->ValidateCharacterName(name, nullptr, 20, false);
    net.cl_name = name;
    CBitStream answer;
    answer.write_u8(PACKET_GAME_RESOURCES_SCRIPTS);
    answer.write_u32(net.joinKey);
    answer.write_string(name);
    net.SendToPeer(answer, net.serverPeer);
    netPrint(fmt::format(" SCRIPTS PACKETS SIZE {}b", stream.getBytesUsed()));
    return true;
}

// The server's name and its security levels. A player on the spectator team
// that lost "spectator" is told so and asks, with its player info, for a
// playing team.
static_assert(kSeclevPacketType == PACKET_GAME_SECLEV, "the level packet's type is the session's");

bool client_RecdSeclev(CNet& net, ENetPeer*, CBitStream& stream)
{
    CSecurity* security = getSecurity();
    if (!security)
        return false;
    CWorldState* world = getWorldState();
    const s32 teams = world && world->rules ? world->rules->getTeamsCount() : 0;
    SeclevPacketResult result;
    if (!readSeclevPacket(stream, *security, teams, result))
        return false;
    net.joined_servername = result.serverName;
    if (CPlayer* local = CPlayer::localPlayer; local && result.requestTeam >= 0 && net.isConnectedToServer()) {
        net.cl_team = result.requestTeam;
        net.client_SendPlayerInfoUpdate(local->getConnectID());
        local->infoChanged = true;
    }
    return true;
}

bool client_RecdRules(CNet& net, ENetPeer*, CBitStream& stream)
{
    if (net.serverHost)
        return true;
    CWorldState* world = getWorldState();
    if (!world)
        return false;
    // The server's rules replace ours only when they were read whole.
    auto* received = new CRules();
    if (!received->Unserialize(stream)) {
        CRules::LetGo(received);
        return false;
    }
    CRules::LetGo(world->rules);
    world->rules = received;
    return true;
}

bool client_RecdMap(CNet& net, ENetPeer*, CBitStream& stream)
{
    if (!net.serverHost) {
        netPrint(fmt::format("New map - tick:{}", getGameTicks()));
        if (joinServices().resetWorldForMap)
            joinServices().resetWorldForMap();
        net.mapLoading = false;
        u32 mark = 0;
        if (!stream.saferead_u32(mark))
            return false;
        if (net.serverPump && replicationLink().setMapChangeMark)
            replicationLink().setMapChangeMark(net.serverPump, mark);
        CWorldState* world = getWorldState();
        if (!world || !world->map || !world->map->ReadFromStream(stream, true)) {
            netPrintError("CLIENT: Error on receiving map");
            // Without the server's map there is no game to play.
            net.client_RefuseServer("Client: the server's map could not be taken; leaving the server");
            return true;
        }
    }
    if (net.serverPeer) {
        CBitStream answer;
        answer.write_u8(PACKET_GAME_MAP);
        answer.write_u32(static_cast<u32>(engineRandom().NextFloat() * 140003.0f));
        net.SendToPeer(answer, net.serverPeer);
        net.clientInGame = true;
        netPrint("Client: joined the server's game");
    }
    return true;
}
} // namespace

void installClientJoinHandlers()
{
    CNet::setPacketHandler(PACKET_GAME_SECURITY, false, &client_RecdSecurityCheck);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES, false, &client_RecdResources);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES_CACHES, false, &client_RecdResources_Caches);
    CNet::setPacketHandler(PACKET_GAME_RESOURCES_SCRIPTS, false, &client_RecdResources_Scripts);
    CNet::setPacketHandler(PACKET_GAME_RULES, false, &client_RecdRules);
    CNet::setPacketHandler(PACKET_GAME_MAP, false, &client_RecdMap);
    CNet::setPacketHandler(PACKET_GAME_SECLEV, false, &client_RecdSeclev);
}

void installJoinHandlers()
{
    installServerJoinHandlers();
    installClientJoinHandlers();
}
