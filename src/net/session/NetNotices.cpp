// The session's send operations (server messages, respawn and death
// notices, the map-loading notice, the spectator position) and the receivers
// of the one-off notices (12, 13, 16, 17, 19, 25).
#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "app/TextUtils.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/OutputBound.h"
#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/session/NetMessages.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Respawn.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "security/Security.h"

extern bool g_netCompression;

namespace {
constexpr u32 kMaxMessageUnits = 300;
// The last server message built for sending, to everybody or to the viewers.
core::stringw g_lastServerMessage;

CRules* worldRules()
{
    CWorldState* world = getWorldState();
    return world ? world->rules : nullptr;
}
} // namespace

// ---- sends -------------------------------------------------------------------

void CNet::server_SendMsgToAll(const core::stringw& text, u8 reserved)
{
    if (text.size() < 2 || text.size() > kMaxMessageUnits || admittedCount() == 0)
        return;
    if (text == g_lastServerMessage)
        return;
    g_lastServerMessage = text;
    CBitStream stream;
    stream.write_u8(PACKET_GAME_MSG);
    stream.write_u8(reserved);
    stream.write_stringw(text);
    server_SendToAll(stream);
}

void CNet::server_SendMsgToRconViewers(const core::stringw& text)
{
    if (text.size() < 2 || text.size() > kMaxMessageUnits)
        return;
    if (text == g_lastServerMessage)
        return;
    g_lastServerMessage = text;
    CPlayerManager* manager = getPlayerManager();
    CSecurity* security = getSecurity();
    if (!serverHost || !manager || !security || playingRecording)
        return;
    CBitStream stream;
    stream.write_u8(PACKET_GAME_MSG);
    stream.write_u8(0);
    stream.write_stringw(text);
    if (g_netCompression)
        stream.Compress(1);
    for (CPlayer* player : manager->players) {
        if (!player || player->local || !security->checkAccess_Feature(player, "view_rcon"))
            continue;
        if (!player->peer || admittedPlayerOf(player->peer) != player) {
            netPrintError("SendToPeer: Peer NULL");
            continue;
        }
        CBitStream copy(stream);
        SendToPeerPlain(copy, player->peer);
    }
}

void CNet::server_SendRespawnInfo(u32 time, _ENetPeer* peer)
{
    CBitStream stream;
    stream.write_u8(PACKET_GAME_RESPAWN);
    stream.write_u32(time);
    SendToPeer(stream, peer);
}

void CNet::server_SendPlayerDie(CPlayer* attacker, CPlayer* victim, u8 customData)
{
    CBitStream stream;
    stream.write_u8(PACKET_GAME_PLAYERDIE);
    stream.write_u16(attacker ? attacker->netId : 0);
    stream.write_u16(victim ? victim->netId : 0);
    stream.write_u8(customData);
    server_SendToAll(stream);
}

void CNet::client_SendSpectatorPosition()
{
    CPlayer* local = CPlayer::localPlayer;
    if (!local)
        return;
    u32 x = 0;
    u32 y = 0;
    std::memcpy(&x, &local->viewPosition.X, sizeof x);
    std::memcpy(&y, &local->viewPosition.Y, sizeof y);
    CBitStream stream;
    stream.write_u8(PACKET_GAME_SPECTATOR_POSITION);
    stream.write_u32(x);
    stream.write_u32(y);
    SendToPeer(stream, serverPeer);
}

// ---- notices -------------------------------------------------------------------

bool client_RecdPenalty(CNet&, _ENetPeer*, CBitStream& stream)
{
    u32 first = 0;
    u32 second = 0;
    return stream.saferead_u32(first) && stream.saferead_u32(second);
}

bool client_RecdMsg(CNet&, _ENetPeer*, CBitStream& stream)
{
    u8 reserved = 0;
    core::stringw text;
    if (!stream.saferead_u8(reserved) || !stream.saferead_stringw(text))
        return false;
    removeControlUnits(text);
    // What a server's scripts send here counts against the bound of what its
    // code writes on this client, a line as long as a chat line at most.
    if (text.size() > kMaxChatUnits)
        text = text.subString(0, kMaxChatUnits);
    OutputSourceScope message(OutputSource::Received);
    if (CChatConsole* chat = getChatConsole())
        chat->print(" * " + toUtf8(text), ConsoleColour::GAME);
    return true;
}

bool server_RecdClientNotice(CNet& net, _ENetPeer* peer, CBitStream&)
{
    // Penalties and server messages go from the server to its clients; one
    // that a client sends is never handled as a client would (nothing is
    // shown or printed on the server's consoles for it).
    net.printBadInput(peer, "A client sent a notice only a server sends; it is ignored");
    return true;
}

bool client_RecdRespawn(CNet& net, _ENetPeer*, CBitStream& stream)
{
    u32 time = 0;
    if (!stream.saferead_u32(time))
        return true;
    CWorldState* world = getWorldState();
    CPlayer* local = CPlayer::localPlayer;
    if (!net.serverHost && world && world->respawn && local)
        world->respawn->QueuePlayer(local->getCharacterName(), "", -1, s32(std::min<u64>(u64(time) + 20, INT32_MAX)), local);
    return true;
}

bool client_RecdPlayerDie(CNet& net, _ENetPeer*, CBitStream& stream)
{
    u16 attackerId = 0;
    u16 victimId = 0;
    u8 custom = 0;
    if (!stream.saferead_u16(attackerId) || !stream.saferead_u16(victimId) || !stream.saferead_u8(custom))
        return true;
    if (net.serverHost)
        return true;
    auto playerOf = [](u16 id) -> CPlayer* {
        if (id == 0)
            return nullptr;
        CNetObject* object = CNetObject::getByNetworkID(id);
        return object && object->netClass == 1 ? static_cast<CPlayer*>(object) : nullptr;
    };
    if (CRules* rules = worldRules())
        rules->OnPlayerDie(playerOf(victimId), playerOf(attackerId), custom);
    return true;
}

bool server_RecdClientPreview(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    u32 id = 0;
    u32 second = 0;
    core::stringw text;
    u32 last = 0;
    if (!stream.saferead_u32(id) || id > 10000 || !stream.saferead_u32(second) || !stream.saferead_stringw(text)
        || !stream.saferead_u32(last))
        return false;
    // The reply compares with the player's net id, so a player asking for its own preview gets its answer.
    CPlayer* player = net.admittedPlayerOf(peer);
    CWorldState* world = getWorldState();
    if (player && id == player->netId && world && world->map) {
        CBitStream reply;
        reply.write_u8(PACKET_GAME_CLIENTPREVIEW);
        net.SendToPeer(reply, peer);
    }
    return true;
}

bool server_RecdSpectatorPosition(CNet& net, _ENetPeer* peer, CBitStream& stream)
{
    u32 x = 0;
    u32 y = 0;
    if (!stream.saferead_u32(x) || !stream.saferead_u32(y))
        return false;
    CPlayer* player = net.admittedPlayerOf(peer);
    if (!player)
        return false;
    f32 fx = 0;
    f32 fy = 0;
    std::memcpy(&fx, &x, sizeof fx);
    std::memcpy(&fy, &y, sizeof fy);
    // A position that is no number, or infinitely far, is not a place to
    // measure from.
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        net.printBadInput(peer, "A spectator position that is not a finite number is ignored");
        return true;
    }
    player->viewPosition = Vec2f(fx, fy);
    return true;
}
