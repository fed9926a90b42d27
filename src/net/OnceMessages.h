#pragma once
// The server's outgoing once messages.
//
// NOTE: a stand-in until the network session's pumps exist: the messages the
// game queues for its peers are recorded here, in order, with the addressing
// they were given, so that the session can take them and tests can read their
// bytes. Nothing is sent.
#include <functional>
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"

struct _ENetPeer;

struct OnceMessage
{
    u8 type = 0;
    u16 netId = 0;               // 0: every pump; else the pumps that know that object
    _ENetPeer* except = nullptr; // a peer left out, or none
    s32 pumpId = -1;             // a single pump, or -1
    CBitStream payload;          // the used bits of the message
};

// Queues one once message for the current tick. Net ids of 65530 and more
// print "Net object not found. Id = 0" and queue nothing.
void server_SendOnce(const CBitStream& stream, u8 type, u16 netId);
// The same on every pump whose peer is not the except peer.
void server_SendOnceExcept(const CBitStream& stream, u8 type, _ENetPeer* except, u16 netId);
// Queues one once message on one pump.
void pump_AddOnce(s32 pumpId, const CBitStream& stream, u8 type);

// The messages queued so far (oldest first); the session (or a test) takes them.
std::vector<OnceMessage>& queuedOnceMessages();

// The session's pump of a peer, or -1 when it has none.
//
// NOTE: a stand-in until the network session's pumps exist: the answer comes
// from the lookup below, which answers -1 for every peer unless the session
// (or a test) installs one.
s32 pumpIdOfPeer(const _ENetPeer* peer);
std::function<s32(const _ENetPeer*)>& peerPumpLookup();
// Whether the session plays back a recorded netlog (nothing is sent then).
// NOTE: a stand-in until network recording exists: always false.
bool isPlayingBackNetRecording();
