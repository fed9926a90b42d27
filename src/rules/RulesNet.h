#pragma once
// What the rules, the players and the respawn queue send through the network
// session.
//
// NOTE: a stand-in until the network session has its pumps and packets: the
// session's rules flag and spectator count live here, and the packets to
// peers (rules state, respawn info, player death, a command to one peer or to
// the server) are counted in sentRulesPackets() instead of being sent.
// Commands relayed to every peer go through the recorded once messages.
#include <string>
#include <vector>

#include "app/CoreTypes.h"

class CBitStream;
class CPlayer;
class CRules;
struct _ENetPeer;

// The session's rules flag: set by every rules construction.
void setRulesFlag();
bool getRulesFlag();
// Human players on the spectator team (200).
void adjustSpectatorCount(s32 delta);
s32 getSpectatorCount();
void resetSpectatorCount();

struct SentRulesPacket
{
    u8 packet = 0;          // 16 respawn info, 17 player death, 22 rules, 70 command
    _ENetPeer* peer = nullptr; // null: every peer, or the server for a client's command
    u32 value = 0;
    std::vector<u8> bytes;
};
std::vector<SentRulesPacket>& sentRulesPackets();

// Packet 22 to every connected peer (the rules state stream behind the byte 22).
void server_SendRulesToAll(CRules& rules);
// Packet 16 to one peer.
void server_SendRespawnInfo(_ENetPeer* peer, u32 value);
// Packet 17 to every peer: the victim's and the killer's net ids and the data byte.
void server_SendPlayerDie(CPlayer* killer, CPlayer* victim, u8 customData);
// A rules command (once message 70) on the pump of one peer.
void server_SendCommandToPeer(_ENetPeer* peer, const CBitStream& stream);
// A rules command (once message 70) on a client's pump to the server.
void client_SendCommandToServer(const CBitStream& stream);
// Whether a recorded demo is being played back (never, until demos exist).
bool isPlayingDemo();
