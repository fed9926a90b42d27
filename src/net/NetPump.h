#pragma once
// CNetPump: the per-peer end of replication. A server holds one for every
// admitted client, a client one for its server. The pump numbers the
// snapshots it sends, remembers the highest number received from its peer
// (sent back as the acknowledgement), queues the once messages waiting for
// the next snapshot, and holds the pump id under which every net object keeps
// its record for this peer.
//
// A pump sends through a PacketSink that the session gives it, so pumps and
// snapshots work stream to stream without a transport.
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "app/CoreTypes.h"
#include "console/PrintBudget.h"
#include "data/BitStream.h"
#include "net/StateMap.h"

class CNetObject;
struct _ENetPeer;

// Where a pump's packets go: the session's transport (or a test's capture).
class PacketSink
{
public:
    virtual ~PacketSink() = default;
    // One finished packet (compressed already when the pump compresses).
    virtual void sendPacket(_ENetPeer* peer, const CBitStream& packet, u8 channel, bool reliable) = 0;
};

// The sink pumps made without one use; the session installs its own.
void setDefaultPacketSink(PacketSink* sink);
PacketSink* defaultPacketSink();

class CNetPump
{
public:
    static constexpr u8 kSnapshotPacket = 6;
    static constexpr u8 kObjectSection = 50;
    static constexpr u8 kOnceSection = 52;
    static constexpr u32 kBodyBytes = 28800;
    static constexpr s32 kFailStart = 16;
    static constexpr s32 kFailMax = 50;

    CNetPump(_ENetPeer* peer, bool compression, PacketSink* sink = nullptr);
    ~CNetPump();
    CNetPump(const CNetPump&) = delete;
    CNetPump& operator=(const CNetPump&) = delete;

    // One queued once message: the type byte, then the message's bits. It
    // is never written once made, so one made for many pumps (an object
    // announced to every peer) is queued for all of them.
    using OnceMessage = std::shared_ptr<const CBitStream>;
    // A tick's messages: a burst of announcements (hundreds of objects to
    // every peer) is stored in blocks, not one allocation a message.
    using OnceList = std::deque<OnceMessage>;
    static OnceMessage MakeOnce(const CBitStream& params, u8 onceType);
    // Queues one once message: the type byte, then all used bits of params,
    // under the key send counter + 1 (at the front of that tick's list when
    // front is set).
    void AddOnce(const CBitStream& params, u8 onceType, bool front = false);
    // Queues a message made by MakeOnce, as AddOnce does.
    void AddOnce(OnceMessage message, bool front = false);
    void ClearOnceQueue();
    // The map restart on the server: the snapshots count from here (what the
    // peer acknowledges up to now belongs to the old map) and what was
    // queued is not sent. A net variable queued here was marked sent when
    // it was written, so losing its message would leave the peer with the
    // old value until the variable changes again (a player's name for
    // good): a pump that loses one is sent the whole set again.
    void ClearForMapRestart();
    // Frees the queued ticks below limit.
    void StateGC(u32 limit);
    // Appends one once group per queued tick to the body, then empties the queue.
    void WriteOnceSection();
    // Whether another pump's queue holds the same messages under the same
    // ticks (its once section would be the same bits).
    bool sameOnceQueue(const CNetPump& other) const;
    // WriteOnceSection for a pump whose queue is the same as the one of
    // `other`, whose once section lies from `begin` to `end` in its body:
    // those bits are copied.
    void WriteOnceSectionOf(const CNetPump& other, u32 begin, u32 end);
    // Appends the object-delta section for the listed objects.
    void WriteObjectDeltas(const std::vector<CNetObject*>& objects);
    // WriteObjectDeltas for every pump at once, each for its objectList,
    // with the same bits in every body: taken object by object, so that an
    // object and its records are read once for all the pumps rather than
    // once for each. `order` holds every listed object once, in the order
    // in which each pump's list holds its own (an object of a list that
    // is not there, or out of that order, is written after the rest, in
    // its list's order).
    static void WriteObjectDeltasForAll(const std::vector<CNetPump*>& pumps, const std::vector<CNetObject*>& order);
    // Whether what the pumps written together share is made once for all of
    // them (on), or by each pump as it would alone (off: the way it was
    // done before, to compare and to measure; the same bits either way).
    static void setSharedWrites(bool on);
    // Frames the body as snapshot packet 6 and sends it; the size in bytes (0
    // without a peer). The send counter advances either way.
    u32 SendSnapshot();

    // The number of messages queued, over all ticks.
    size_t queuedOnceCount() const;

    _ENetPeer* peer = nullptr;
    PacketSink* sink = nullptr;
    CBitStream body;
    u32 sendCounter = 0;
    u32 receivedCounter = 0;
    u32 acknowledgedCounter = 0;
    u32 baselineTick = 0;
    u32 mapChangeMark = 0;
    bool inGame = false;
    u32 previousAcknowledgement = 0;
    bool compression = false;
    bool firstSection = true;
    bool netVariablesSent = false;
    u32 roundTrip = 0;
    bool roundTripValid = false;
    u32 lastOnceTick = 0;
    std::map<u32, OnceList> onceQueue;
    s32 failCounter = kFailStart;
    u32 lastSnapshotSize = 0;
    u8 pumpId = 0;
    std::vector<CNetObject*> objectList;
    // What this peer's snapshots may still print in the current second, and
    // that second.
    PrintBudget printBudget;
    // Set once replication asked for this peer to be dropped.
    bool dropped = false;
    u64 reportSecond = 0;

private:
    enum class RecordWrite { Skipped, Full, Written };
    // What the pumps written for one object in a tick share, made by the
    // first that needs it: the object's written-state copy, and the
    // record's bits (its net id, then its delta or its full state).
    struct SharedRecord
    {
        StateRef copy;
        CBitStream delta;
        CBitStream full;
        bool deltaMade = false;
        bool fullMade = false;
        // The pumps written in the tick: room for their baselines' columns.
        u32 columns = 0;
        void reset()
        {
            copy = StateRef();
            deltaMade = fullMade = false;
        }
    };
    // One object's record in the object section; Full when the section
    // holds all a receiver takes (the object, its record made, waits).
    // With `shared`, `made` gets the shared bits the record is (null: none),
    // which go into the body unless `writeBits` is off (the caller puts
    // them, or a run of records holding them, there itself).
    RecordWrite writeObjectRecord(CNetObject& object, u32 count, u32 tick, SharedRecord* shared = nullptr,
                                  const CBitStream** made = nullptr, bool writeBits = true);
};

// The pump holding an id, or null.
CNetPump* getPumpById(u8 id);
// The server's pumps in order of admission. The session appends a pump when
// it admits a peer; a pump leaves the list when it is destroyed.
std::vector<CNetPump*>& serverPumps();
// A client's pump to its server, or null; cleared when that pump is destroyed.
CNetPump*& clientServerPump();
// The pump of a server peer, or null.
CNetPump* pumpOfPeer(const _ENetPeer* peer);

// Whether objects are coded against per-peer baselines is the process-wide
// delta mode (net/DeltaMode.h): on while a server runs.
