// Disconnecting players with a reason, and the client's handling of it.
#include <enet/enet.h>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "app/TextUtils.h"
#include "console/OutputBound.h"
#include "data/BitStream.h"
#include "net/session/HeldAcks.h"
#include "net/session/Net.h"
#include "net/session/NetNotices.h"
#include "net/session/NetPrint.h"
#include "net/session/PacketType.h"
#include "net/session/PeerLink.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

const char* CNet::getDisconnectReasonText(u8 reason)
{
    switch (reason) {
    case DISCONNECT_WRONG_PASSWORD:
        return "Wrong Password";
    case DISCONNECT_WRONG_KEY:
        return "Wrong Key";
    case DISCONNECT_LEFT_GAME:
        return "Left Game";
    case DISCONNECT_BUILD_SERVER_OLDER:
    case DISCONNECT_BUILD_SERVER_NEWER:
        return "Build Mismatch";
    case DISCONNECT_VOTE_KICK:
        return "Vote Kick";
    case DISCONNECT_REASON_HIGH_PING:
        return "High Ping";
    case DISCONNECT_REASON_BANNED:
        return "Banned";
    case DISCONNECT_HACK:
        return "Hack";
    case DISCONNECT_NOT_AUTHORISED:
        return "Not Authorised";
    case DISCONNECT_SERVER_FULL:
        return "Server Full";
    case DISCONNECT_REASON_KICKED:
        return "Kicked";
    case DISCONNECT_WRONG_ORDER:
        return "Wrong order of connection packets";
    case DISCONNECT_AUTO_UPDATING:
        return "Server auto-updating";
    default:
        return "Reason Unknown";
    }
}

namespace {
std::string clientTextOf(u8 reason)
{
    switch (reason) {
    case DISCONNECT_WRONG_PASSWORD:
        return "WRONG SERVER PASSWORD";
    case DISCONNECT_WRONG_KEY:
        return "Disconnected by server: WRONG KEY";
    case DISCONNECT_BUILD_SERVER_OLDER:
        return "Server game version is older.\nPlease try a different server.";
    case DISCONNECT_BUILD_SERVER_NEWER:
        return "Server game version is newer.\nPlease be sure to update the game to latest version.";
    case DISCONNECT_VOTE_KICK:
        return "You have been voted off this server.";
    case DISCONNECT_REASON_HIGH_PING:
        return "Your ping is too high for this server.\nTry a server with LOW PING.\nCheck your internet connection.\n"
               "Stop all background applications.";
    case DISCONNECT_REASON_BANNED:
        return "You are banned on this server.";
    case DISCONNECT_HACK:
        return "You have been suspected of using hacks on this server\nor your connection is too bad to play.\n"
               "If you are using speedhacks, don't.\nIf you have an old AMD CPU, update your drivers.";
    case DISCONNECT_NOT_AUTHORISED:
        return "The server could not authenticate.\nTry again later.";
    case DISCONNECT_SERVER_FULL:
        return "This server is full.";
    case DISCONNECT_GLOBAL_BAN:
        return "You are globally banned.";
    case DISCONNECT_NOT_AUTHENTICATED:
        return "You cannot be authenticated by the server.\nCheck your username and password and try again.";
    case DISCONNECT_NOT_TESTER:
        return "You are not a tester.";
    case DISCONNECT_WRONG_LOGIN:
        return "Your username or password is wrong.";
    case DISCONNECT_UNKNOWN:
        return "Disconnected for an unknown reason.";
    case DISCONNECT_REASON_KICKED:
        return "You have been kicked from this server.";
    case DISCONNECT_WRONG_ORDER:
        return "Wrong order of connection packets.";
    case DISCONNECT_AUTO_UPDATING:
        return "The server is updating to the newest version of the game. Please update your game";
    default:
        return "Disconnected by server";
    }
}
} // namespace

void CNet::server_TellDisconnect(_ENetPeer* peer, u8 reason, const std::string& text)
{
    if (!peer)
        return;
    CPlayerManager* players = getPlayerManager();
    const CPlayer* player = players ? players->getPlayerByPeer(peer) : nullptr;
    const std::string user = player ? player->username : std::string("not found");
    netPrint(fmt::sprintf("Server: Disconnecting player ( User: %s ) ( IP: %s ) reason: %s", user,
                          AddressToString(peer->address.host), getDisconnectReasonText(reason)));
    CBitStream packet;
    packet.write_u8(PACKET_GAME_DISCONNECT);
    packet.write_u8(reason);
    if (reason == DISCONNECT_REASON_BANNED)
        packet.write_stringw(fromUtf8(text));
    SendToPeer(packet, peer);
}

void CNet::server_DisconnectPlayer(_ENetPeer* peer, u8 reason, const std::string& text)
{
    if (!peer)
        return;
    CPlayerManager* players = getPlayerManager();
    CPlayer* player = players ? players->getPlayerByPeer(peer) : nullptr;
    if (!player) {
        server_TellDisconnect(peer, reason, text);
        // Later: the reason goes out before the disconnect.
        if (PeerLink* link = linkOf(peer))
            link->dropping = true;
        if (isConnectionPeer(peer))
            enet_peer_disconnect_later(peer, 0);
        return;
    }
    // A player already on its way out is told again, and not kicked twice.
    if (player->kicked) {
        server_TellDisconnect(peer, reason, text);
        return;
    }
    players->KickPlayer(player, 300, reason, text);
}

void CNet::server_DisconnectAll(u8 reason)
{
    CPlayerManager* players = getPlayerManager();
    if (!players || !serverHost)
        return;
    const std::vector<CPlayer*> list = players->players;
    for (CPlayer* player : list)
        if (player && !player->bot && player->peer && linkOf(player->peer))
            server_DisconnectPlayer(player->peer, reason, std::string());
    // What was held for this tick's snapshots goes with the disconnects, and
    // the waits below answer what they read at once.
    HeldAcks::server().setHolding(serverHost, false);
    HeldAcks::server().release(serverHost);
    enet_host_flush(serverHost);
    for (size_t i = 0; i < list.size() && serverHost; ++i) {
        ENetEvent event;
        bool ended = false;
        while (!ended && serverHost && enet_host_service(serverHost, &event, 150) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                server_PeerGone(event.peer);
                ended = true;
            }
        }
        if (!ended)
            break;
    }
}

bool CNet::client_DisconnectNotify(CBitStream& stream)
{
    u8 reason = 0;
    if (!serverPeer || !stream.saferead_u8(reason))
        return false;
    // The server's address, before the connection is torn down.
    const u32 address = serverPeer->address.host;
    const u16 port = serverPeer->address.port;
    std::string text = clientTextOf(reason);
    if (reason == DISCONNECT_REASON_BANNED) {
        core::stringw banText;
        if (stream.saferead_stringw(banText) && !banText.empty())
            text += "\nReason: " + toUtf8(banText);
    }
    // Quick join passes over a server that banned this client for half an
    // hour, and one that kicked it for a quarter.
    if (blockServer) {
        if (reason == DISCONNECT_REASON_BANNED || reason == DISCONNECT_HACK)
            blockServer(address, port, 30);
        else if (reason == DISCONNECT_REASON_KICKED)
            blockServer(address, port, 15);
    }
    DisconnectClient();
    {
        // The server's own notice keeps a bound of its own: however much its
        // code wrote, the reason shows.
        OutputSourceScope notice(OutputSource::ServerNotice);
        netPrint(text);
    }
    lastErrorMsg = text;
    // The rules' scripts are told the text (they are cleared later, with the
    // rest of what the server brought).
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->OnDisconnectMessage(text);
    // A recording that shows a kick plays on to its end.
    if (!playingRecording)
        client_EndGame();
    return true;
}

void CNet::client_RefuseServer(const std::string& why)
{
    netPrintWarning(why);
    if (clientHost)
        DisconnectClient();
    client_EndGame();
}

void CNet::client_EndGame(bool failed)
{
    if (!netNotices().gameEnded || clientGameEnded)
        return;
    clientGameEnded = true;
    clientGameEndFailed = failed;
    if (clientHost)
        DisconnectClient();
    netPrint("Client: the game is over; the client stops");
}

void CNet::client_LeaveSoon() { clientLeaveAsked = true; }

bool CNet::client_LeaveIfAsked()
{
    if (!clientLeaveAsked)
        return false;
    clientLeaveAsked = false;
    if (!clientHost)
        return false;
    DisconnectClient();
    // A recording plays on to its end, as after a kick it shows.
    if (!playingRecording)
        client_EndGame();
    return true;
}

void CNet::client_ConnectWentNowhere()
{
    if (!serverPeer)
        client_EndGame();
}

void CNet::client_FinishEndedGame()
{
    // The world drops what the server brought first (the tick after the
    // client left), then the process stops.
    if (!clientGameEnded || clientGameEndReported || leftServer || !netNotices().gameEnded)
        return;
    clientGameEndReported = true;
    netNotices().gameEnded(clientGameEndFailed);
}
