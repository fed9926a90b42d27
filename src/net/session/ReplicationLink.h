#pragma once
// Where the session meets replication (pumps, snapshots, once messages).
//
// NOTE: a seam until the pumps and the snapshot reader and writer land: they
// fill these function pointers at start-up. Until then the session keeps a
// stand-in pump per admitted peer that only holds its pump id (of the 256)
// and its in-game flag; snapshots are not read and none are sent.
#include "app/CoreTypes.h"

class CBitStream;
struct _ENetPeer;

// How many pump ids exist: admitted peers never exceed it.
constexpr u32 kPumpIdCount = 256;

struct ReplicationLink
{
    // Makes the pump of an admitted peer; null when no pump id is free.
    void* (*createPump)(_ENetPeer* peer, bool compression) = nullptr;
    // Drops a pump (its peer left or the server stops).
    void (*destroyPump)(void* pump) = nullptr;
    // The map answer arrived: from now on the pump is sent snapshots.
    void (*setInGame)(void* pump) = nullptr;
    // The pump's map-change mark, sent with the map.
    u32 (*mapChangeMark)(void* pump) = nullptr;
    // Reads a snapshot packet (the stream is positioned after the type byte);
    // fromServer: it came from our server (client side).
    bool (*receiveSnapshot)(void* pump, CBitStream& stream, bool fromServer) = nullptr;
    // The client's pump for its server, made by the first snapshot.
    void* (*createServerPump)(_ENetPeer* peer, bool compression) = nullptr;
    // The server's replication of one tick (deltas and snapshots to in-game pumps).
    void (*serverReplicate)() = nullptr;
    // The client's snapshot to its server, once a tick.
    void (*clientReplicate)(void* serverPump) = nullptr;
};

ReplicationLink& replicationLink();

// The stand-in pump's fields (used while no replication side is installed).
struct StandInPump
{
    _ENetPeer* peer = nullptr;
    u32 id = 0;
    bool inGame = false;
    u32 mapChangeMark = 0;
};
// Installs the stand-in functions into replicationLink().
void installStandInReplication();
// How many stand-in pump ids are taken (tests).
u32 standInPumpsInUse();
