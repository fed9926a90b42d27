#pragma once
// What the rules, the players and the respawn queue send through the network
// session.
//
// The session's rules flag and spectator count live here. The rules state
// (packet 22), the respawn notice, the death notice and the playback flag go
// through the network session's sends, which the start-up root hands in
// (rulesNetSends()). Rules commands to one peer or to the server are once
// messages 70 on the pumps. Without the session's sends (unit tests) the
// rules state and the two notices go nowhere.
#include <functional>
#include <string>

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


// Packet 22 to every connected player's peer (the rules state stream behind
// the byte 22).
void server_SendRulesToAll(CRules& rules);
// Packet 16 to one peer.
void server_SendRespawnInfo(_ENetPeer* peer, u32 value);
// Packet 17 to every peer: the victim's and the killer's net ids and the data byte.
void server_SendPlayerDie(CPlayer* killer, CPlayer* victim, u8 customData);
// A rules command (once message 70) on the pump of one peer (nothing when the
// peer has no pump).
void server_SendCommandToPeer(_ENetPeer* peer, const CBitStream& stream);
// A rules command (once message 70) on a client's pump to the server
// (nothing without one).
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
    // Packet 22 with these rules (which may still be under construction).
    std::function<void(_ENetPeer* peer, CRules& rules)> rulesState;
    std::function<void(_ENetPeer* peer, u32 value)> respawnInfo;
    std::function<void(CPlayer* killer, CPlayer* victim, u8 customData)> playerDie;
    std::function<bool()> playingDemo;
    std::function<void(u32 connectId, u16 spawnPoint)> requestSpawn;
    std::function<void(u32 connectId, s32 team, s32 head)> playerInfoUpdate;
};
RulesNetSends& rulesNetSends();
