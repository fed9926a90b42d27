#pragma once
// The security-level packet: the server's name and its list of security
// levels, so that a client's security manager answers access questions as
// the server does. The session sends it when a player is admitted and
// whenever the levels are sent again (CSecurity::sendSeclevs).
#include <string>

#include "app/CoreTypes.h"

class CBitStream;
class CSecurity;

// The packet's type byte.
inline constexpr u8 kSeclevPacketType = 20;

// Writes the whole packet: the type byte, the server name, the level list.
void writeSeclevPacket(CBitStream& stream, const std::string& serverName, const CSecurity& security);

// What the receiver of the packet does after the levels: a local player on
// the spectator team that lost the "spectator" feature asks for this team
// (-1: it keeps its team).
struct SeclevPacketResult
{
    std::string serverName;
    s32 requestTeam = -1;
};

// Reads the packet body after its type byte into the security manager. False,
// with the server name and the levels unchanged, for a body that is cut short.
// `teams` is the number of teams of the current rules.
bool readSeclevPacket(CBitStream& stream, CSecurity& security, s32 teams, SeclevPacketResult& result);
