#pragma once
// Queuing once messages on the pumps: the server's messages for the peers
// that know an object (or for every peer), and a client's messages for its
// server. Each message goes into the next snapshot built on its pump.
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

class CNetPump;
struct _ENetPeer;

// Queues the message on every server pump in order: with net id 0 on each,
// with a net id 1..65529 on those whose peer knows the object; a net id of
// 65530 or more queues nothing and prints "Net object not found. Id = 0"
// once per pump. Nothing while a recording plays back or without pumps.
void server_SendOnce(const CBitStream& stream, u8 type, u16 netId);
// The same, leaving out the pump of the except peer.
void server_SendOnceExcept(const CBitStream& stream, u8 type, _ENetPeer* except, u16 netId);
// The same for one pump.
void server_SendOnceTo(const CBitStream& stream, u8 type, CNetPump* pump, u16 netId);
// Whether the pump's peer knows the object (false, with the not-found line,
// for ids 0 and 65530 and more).
bool isNetObjectKnownTo(u16 netId, const CNetPump* pump);
// Queues one once message on the pump with that id (nothing when none lives).
void pump_AddOnce(s32 pumpId, const CBitStream& stream, u8 type);
// Queues one once message on a client's pump to its server (nothing without one).
void client_AddOnce(const CBitStream& stream, u8 type);

// The pump id of a server peer, or -1 when it has no pump.
s32 pumpIdOfPeer(const _ENetPeer* peer);
// Whether the session plays back a recorded netlog (nothing is sent then);
// the session's playback sets it (net/session/NetRecording.cpp).
bool isPlayingBackNetRecording();
// Set by the session while it plays a recording back (and only by it).
void setPlayingBackNetRecording(bool playing);

// A record of every message handed to the functions above, in order, with
// the addressing it was given, kept only while switched on (tests and tools
// switch it on to read what the game sent; the server never does).
struct OnceMessage
{
    u8 type = 0;
    u16 netId = 0;               // 0: every pump; else the pumps that know that object
    _ENetPeer* except = nullptr; // a peer left out, or none
    s32 pumpId = -1;             // a single pump, or -1 (-2: the client's pump)
    CBitStream payload;          // the used bits of the message
};
void recordOnceMessages(bool on);
std::vector<OnceMessage>& queuedOnceMessages();
