// The player-info record: the client's packets 7 (spawn request) and 21
// (player info), and the server's reading of them.
#include <enet/enet.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/HeadsPacks.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/PlayerNames.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}

void writePlayerInfo(CBitStream& out, u8 type, u32 connectionId, const std::string& name, const std::string& tag,
                     u8 team, u16 spawnPoint, u8 sex, u16 head, u8 hat, u8 skin, u8 armour)
{
    out.write_u8(type);
    out.write_u32(connectionId);
    out.write_string(name);
    out.write_string(tag);
    out.write_u8(team);
    out.write_u16(spawnPoint);
    out.write_u8(sex);
    out.write_u16(head);
    out.write_u8(hat);
    out.write_u8(skin);
    out.write_u8(armour);
}
} // namespace

// ---- player info ------------------------------------------------------------

namespace {
void sendPlayerInfo(CNet& net, u8 type, u32 connectionId, u16 spawnPoint)
{
    if (CPlayerManager* manager = getPlayerManager())
        manager->ValidateCharacterName(net.cl_clantag, nullptr, 10, false);
    if (net.cl_name.empty() || net.cl_name == "Peasant") {
        const CGameSettings* settings = getGameSettings();
        net.cl_name = settings ? settings->auth_login : std::string();
        if (net.cl_name.empty())
            net.cl_name = "Peasant";
    }
    // A head that no pack holds (cl_head is set from the console, the config
    // file and scripts) is stored as the default head.
    net.cl_head = clampHeadNumber(net.cl_head);
    CBitStream stream;
    writePlayerInfo(stream, type, connectionId, net.cl_name, net.cl_clantag, static_cast<u8>(net.cl_team), spawnPoint,
                    static_cast<u8>(net.cl_sex), static_cast<u16>(net.cl_head), static_cast<u8>(net.cl_hat),
                    static_cast<u8>(net.cl_skin), static_cast<u8>(net.cl_armour));
    net.SendToPeer(stream, net.serverPeer);
}
} // namespace

void CNet::client_RequestSpawn(u32 connectionId, u16 spawnPoint)
{
    chosenSpawnPoint = spawnPoint;
    sendPlayerInfo(*this, PACKET_GAME_SPAWNREQUEST, connectionId, chosenSpawnPoint);
}

void CNet::client_SendPlayerInfoUpdate(u32 connectionId, bool headChosen)
{
    if (CPlayer* local = CPlayer::localPlayer) {
        // A head just asked for is sent, not the one the player has now.
        if (!headChosen)
            cl_head = local->head;
        cl_armour = local->armourSet;
    }
    sendPlayerInfo(*this, PACKET_GAME_PLAYERINFO, connectionId, chosenSpawnPoint);
}

bool server_RecdPlayerInfo(CNet& net, _ENetPeer* sender, CBitStream& stream, bool allowTeamChange, CPlayer*& outPlayer)
{
    u32 connectionId = 0;
    if (!stream.saferead_u32(connectionId))
        return false;
    // The player is the sender's own; an id naming anybody else changes nothing.
    CPlayer* player = net.admittedPlayerOf(sender);
    // The hosting client's own connection also speaks for its extra local
    // players (they have no connection of their own).
    if (player && player->getConnectID() != connectionId && sender == net.localPlayersHost)
        if (CPlayer* extra = net.localRecordPlayer(connectionId))
            player = extra;
    if (!player || player->getConnectID() != connectionId) {
        netPrintWarning("Player not found server_RecdPlayerInfo (connectID " + std::to_string(s32(connectionId)) + ")");
        outPlayer = nullptr;
        return false;
    }
    outPlayer = player;
    std::string name;
    std::string tag;
    u8 team = 0;
    u8 byte = 0;
    u16 word = 0;
    if (!stream.saferead_string(name) || !stream.saferead_string(tag) || !stream.saferead_u8(team))
        return false;
    if (!stream.saferead_u16(word))
        return false;
    player->spawnPoint = word;
    if (!stream.saferead_u8(byte))
        return false;
    player->sex = byte;
    if (!stream.saferead_u16(word))
        return false;
    player->head = word;
    if (!stream.saferead_u8(byte))
        return false;
    player->hat = byte;
    if (!stream.saferead_u8(byte))
        return false;
    player->skin = byte;
    if (!stream.saferead_u8(byte))
        return false;
    player->armourSet = byte;
    if (player->kicked)
        return true;
    CPlayerManager* manager = getPlayerManager();
    if (manager) {
        manager->ValidateCharacterName(name, player, 20, true);
        manager->ValidateCharacterName(tag, player, 10, false);
    }
    // Cut to ten characters, never inside a UTF-8 sequence.
    const core::stringw wideTag = fromUtf8(tag);
    if (wideTag.size() > 10)
        tag = toUtf8(wideTag.subString(0, 10));
    player->setCharacterName(name);
    player->setClantag(tag);
    if (manager)
        manager->restoreRecentlyLeft(player, getGameTicks());
    CSecurity* security = getSecurity();
    const bool passed = security ? security->isPlayerBanned(player) : true;
    if (passed && allowTeamChange) {
        player->infoChanged = true;
        if (team != player->team)
            if (CRules* rules = worldRules())
                rules->OnPlayerRequestTeamChange(player, team);
    }
    return passed;
}

bool server_RecdPlayerInfoPacket(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    // Each update may run the rules' team hook and goes to every player.
    if (net.requestOverBudget(peer, [](PeerLink& link) -> RequestBudget& { return link.playerInfoUpdates; },
                              "player info updates"))
        return true;
    CPlayer* player = nullptr;
    return server_RecdPlayerInfo(net, peer, stream, true, player);
}

bool server_RecdSpawnRequest(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    // Each request taken runs the rules' spawn hook and is answered.
    if (net.requestOverBudget(peer, [](PeerLink& link) -> RequestBudget& { return link.spawnRequests; },
                              "spawn requests"))
        return true;
    CPlayer* player = nullptr;
    if (server_RecdPlayerInfo(net, peer, stream, false, player) && player && !player->kicked)
        if (CRules* rules = worldRules())
            rules->OnPlayerRequestSpawn(player);
    return true;
}

