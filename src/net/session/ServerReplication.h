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
// The step does not write again the delta of a blob whose delta key
// (net/session/BlobDeltaKey.h) is that of its last delta, when that delta
// found nothing changed: the delta, the written state and the clear changed
// flag it left stand as they are. Counted here. With the check on, each such
// blob's delta is also written in full aside and compared, a difference
// counted as a mismatch (and the delta then written). Keeping can be turned
// off, to measure what it saves.
struct DeltaKeepCounts
{
    u64 written = 0;
    u64 kept = 0;
    u64 checked = 0;
    u64 mismatched = 0;
};
DeltaKeepCounts& deltaKeepCounts();
void setDeltaKeepCheck(bool on);
void setDeltaKeep(bool on);
// Whether a delta is also kept when only its shape's values moved, each
// within its threshold (on; off: only for the same key, to measure it).
void setDeltaKeepWithinThresholds(bool on);
// The step writes the object sections of all the peers' snapshots together,
// object by object (the same bits as one peer's section after another, which
// it writes when this is off, to measure what it saves).
void setObjectSectionsTogether(bool on);
// An object whose records for every ready pump a tick would leave as they
// are (known, no full state due, and relevant to each pump as it was last
// tick) is listed for the pumps it is relevant to without its records walked
// again (on; off: walked as any other, to measure it and to compare).
// Counted: the objects taken so, over the process's life.
void setSteadyObjectsSkipped(bool on);
u64 steadyObjectCount();
// What the step writes for many peers alike is made once and shared: an
// object's announcement one message queued for every peer it goes to, an
// object's stored states room for all the peers written in one step (on;
// off: made for each peer as it would be alone, to compare and to measure;
// the peers are sent the same bits either way).
void setSharedWrites(bool on);
// A steady object written for no peer, whose class says nothing can change
// it unseen (CNetObject::mayStayQuiet), is passed by in the ticks after,
// without a look at it, while the tick-wide conditions (the ready pumps,
// their first sections, the delta mode, every viewer) stay the same, until
// it is woken or a peer's record makes it relevant again by time alone (on;
// off: every object is looked at every tick, to measure it and to compare;
// off from the start in a process run with ORV_REPLICATION_FULL_WALK set, for
// the benchmarks). Counted: the objects passed by so, over the process's
// life (they count among the steady ones too).
void setQuietObjectsSkipped(bool on);
u64 quietObjectCount();

// A client's snapshot to its server: its once messages and the delta of the
// object it controls (none: an empty object section).
void client_SendOwnSnapshot(CNetPump& pump, CNetObject* own);

// Property synchronisation through the server's pumps; installed while a
// session exists.
void installPumpPropertySync();
void uninstallPumpPropertySync();
