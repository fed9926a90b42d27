#pragma once
// The server's replication step, once a tick: which net objects go to which
// admitted peer, new objects announced by their create data, net variables,
// the objects' streams prepared once for all peers, then one snapshot per
// peer in game. And a client's own snapshot to its server.
#include <functional>
#include <vector>

#include "app/CoreTypes.h"

class CNetObject;
class CNetPump;
struct _ENetPeer;

// At most this many new objects are announced to one peer in one tick, so
// that a once group stays within what a receiver takes; a large world joins
// over several snapshots.
constexpr u32 kNewObjectsPerTick = 500;
// At most this many once messages go in one group; the rest wait for the
// next snapshot.
constexpr u32 kOnceMessagesPerGroup = 1000;

// The step for the pumps in order. With mapLoading set everything is
// prepared and queued but no snapshot is sent. A peer in game that has left
// 391 snapshots unacknowledged (one that sends none at all too) is dropped
// through `drop`, unless a map loads.
void server_Replicate(const std::vector<CNetPump*>& pumps, bool mapLoading,
                      const std::function<void(_ENetPeer*)>& drop = {});
// A client's snapshot to its server: its once messages and the delta of the
// object it controls (none: an empty object section).
void client_SendOwnSnapshot(CNetPump& pump, CNetObject* own);

// Property synchronisation through the server's pumps; installed while a
// session exists.
void installPumpPropertySync();
void uninstallPumpPropertySync();
