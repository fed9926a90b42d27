#pragma once
// Reading snapshot packets (type 6) that arrived through a pump: counters and
// acknowledgements, once groups in their order, object deltas decoded against
// the states kept per object, and the verdict on the snapshot. A snapshot that
// cannot be read to its end is skipped whole and counted against the pump;
// what it would have freed on the pump stays.
#include <functional>

#include "app/CoreTypes.h"

class CBitStream;
class CNetObject;
class CNetPump;
struct _ENetPeer;

// What the snapshot reader keeps of the session and asks of it.
class CPlayer;

struct SnapshotSession
{
    // Snapshots lost this tick (counter gaps).
    u32 trafficBad = 0;
    u32 lastRoundTrip = 0;
    bool lastRoundTripValid = false;
    u8 lastSectionType = 0;
    u8 lastOnceType = 0;
    bool mapLoading = false;
    // Drops a peer (with the text already printed); the session's disconnect.
    std::function<void(_ENetPeer*)> disconnect;
    // The player whose ping a snapshot from this peer measures: on a server
    // the sending peer's player, on a client its local player. A server's
    // peer without a player ends the reading there (readOn false); a player
    // no longer in the world is forgotten by the peer and its snapshot read
    // on without a ping.
    struct Pinged
    {
        CPlayer* player = nullptr;
        bool readOn = true;
    };
    std::function<Pinged(_ENetPeer*)> pingedPlayer;
};

// Lines that one peer's snapshots may make us print, per second.
constexpr u32 kSnapshotLinesPerSecond = 5;
struct PrintBudget;
// The budget of those lines for a peer (kept per peer, whatever pump reads
// its snapshots; a pump without a peer keeps its own).
PrintBudget& snapshotLinesOf(CNetPump& pump);

// Object sections one snapshot may hold. Its writers put one in; reading one
// walks every object that holds a received state, however few records it
// has, so that a body of empty sections would cost the whole world each
// three bytes. A snapshot with more is bad.
constexpr u32 kMaxObjectSectionsInSnapshot = 4;

// Reads one snapshot from the stream (cursor behind the packet type byte).
// fromClient: this process is the server side of the pump.
void RecdDeltas(SnapshotSession& session, bool fromClient, CNetPump& pump, CBitStream& in);

// Once message 53: creates the object the create data names (or re-reads the
// create data into the one that exists); null when it cannot.
CNetObject* Receive_CreateData(CBitStream& in);
// Once message 54: removes the object with the net id read; the object found or null.
CNetObject* DeleteNetObject(CBitStream& in);

// The world's coin drop (once message 68 on a client); the game hands it in.
void setCoinDropHandler(std::function<void(f32 x, f32 y, u16 amount, u16 seed)> handler);
