#pragma once
// Where the session meets replication (pumps, snapshots, once messages): a
// small table of functions the session calls, filled at its construction
// with the pumps and the snapshot reader and writer.
#include "app/CoreTypes.h"

class CBitStream;
struct _ENetPeer;

// How many pump ids exist; admitted peers never take more than are free.
constexpr u32 kPumpIdCount = 256;

struct ReplicationLink
{
    // Makes the pump of an admitted peer; null when no pump id is free.
    void* (*createPump)(_ENetPeer* peer, bool compression) = nullptr;
    // Drops a pump (its peer left or the server stops).
    void (*destroyPump)(void* pump) = nullptr;
    // The map answer arrived: from now on the pump is sent snapshots.
    void (*setInGame)(void* pump) = nullptr;
    bool (*isInGame)(void* pump) = nullptr;
    // The pump's map-change mark, sent with the map.
    u32 (*mapChangeMark)(void* pump) = nullptr;
    // A client stores the mark the map came with.
    void (*setMapChangeMark)(void* pump, u32 mark) = nullptr;
    // Reads a snapshot packet (the stream is positioned after the type byte);
    // fromServer: it came from our server (client side).
    bool (*receiveSnapshot)(void* pump, CBitStream& stream, bool fromServer) = nullptr;
    // The client's pump for its server, made by the first snapshot.
    void* (*createServerPump)(_ENetPeer* peer, bool compression) = nullptr;
    // The server's replication of one tick (deltas and snapshots to in-game pumps).
    void (*serverReplicate)(bool mapLoading) = nullptr;
    // The client's snapshot to its server, once a tick.
    void (*clientReplicate)(void* serverPump) = nullptr;
};

ReplicationLink& replicationLink();

// Fills the table with the pumps and snapshots and makes the session's
// transport the pumps' packet sink.
void installPumpReplication();
// How many pump ids are taken.
u32 pumpIdsInUse();
