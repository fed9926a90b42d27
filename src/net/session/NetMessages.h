#pragma once
// The handlers of the packets that carry players' messages and notices, and
// their shared helpers. The dispatch table (PacketDispatch.cpp) installs them.
#include <string>

#include "app/CoreTypes.h"

class CNet;
class CBitStream;
class CPlayer;
struct _ENetPeer;

// The most characters a chat line holds (a longer one is not sent, and not
// relayed); a server's message shown on a client is cut to it too.
inline constexpr u32 kMaxChatUnits = 300;

// Chat (packet 9).
bool server_RecdChat(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool client_RecdChat(CNet& net, _ENetPeer* peer, CBitStream& stream);
// The remote console over the game connection (packet 10).
bool server_RecdRcon(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool client_RecdRcon(CNet& net, _ENetPeer* peer, CBitStream& stream);
// Warning (27).
bool server_RecdWarning(CNet& net, _ENetPeer* peer, CBitStream& stream);
// Player info (21) and the spawn request (7).
bool server_RecdPlayerInfoPacket(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool server_RecdSpawnRequest(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool server_RecdPlayerInfo(CNet& net, _ENetPeer* sender, CBitStream& stream, bool allowTeamChange, CPlayer*& outPlayer);
// Notices: penalty (12) and message (13) at a client; at the server they are
// read and dropped, never handled as a client would.
bool client_RecdPenalty(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool client_RecdMsg(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool server_RecdClientNotice(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool client_RecdRespawn(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool client_RecdPlayerDie(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool server_RecdClientPreview(CNet& net, _ENetPeer* peer, CBitStream& stream);
bool server_RecdSpectatorPosition(CNet& net, _ENetPeer* peer, CBitStream& stream);

// Removes C0 and C1 control characters (and DEL) from a wide text.
void removeControlUnits(core::stringw& text);
// The player of this process's list whose connection has the id, or null.
CPlayer* playerWithConnectId(u32 connectionId);
// The name a chat line shows for its sender.
std::string chatDisplayName(const CPlayer& player);

// The remote console's log lines.
std::string RconLogLoggedIn(const std::string& name);
std::string RconLogWrongPassword(const std::string& name);
std::string RconLogNoAccess(const std::string& name);
std::string RconLogCommand(const std::string& name, const std::string& line);
