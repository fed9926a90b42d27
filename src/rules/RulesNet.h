#pragma once
// What the rules, the players and the respawn queue send through the network
// session.
//
// The session's rules flag and spectator count live here. The respawn
// notice, the death notice and the playback flag go through the network
// session's sends, which the start-up root hands in (rulesNetSends()).
//
// NOTE: a stand-in still for the rules state packet and the commands to one
// peer or to the server: they are counted in sentRulesPackets() instead of
// being sent. Without the session's sends (unit tests) the two notices are
// counted there too. Commands relayed to every peer go through the recorded
// once messages.
#include <functional>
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
// Whether a recorded demo is being played back.
bool isPlayingDemo();
// A client's local player asks its server to spawn it (packet 7, with the
// spawn point; 255: the rules choose).
void client_RequestSpawn(u32 connectId, u16 spawnPoint);
// A client's main local player sends its player info with a new team or
// head (packet 21); -1 leaves the value as it is.
void client_SendPlayerInfoUpdate(u32 connectId, s32 team, s32 head);

// The network session's sends, handed in by the start-up root.
struct RulesNetSends
{
    std::function<void(_ENetPeer* peer, u32 value)> respawnInfo;
    std::function<void(CPlayer* killer, CPlayer* victim, u8 customData)> playerDie;
    std::function<bool()> playingDemo;
    std::function<void(u32 connectId, u16 spawnPoint)> requestSpawn;
    std::function<void(u32 connectId, s32 team, s32 head)> playerInfoUpdate;
};
RulesNetSends& rulesNetSends();
