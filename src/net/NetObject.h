#pragma once
// CNetObject: base of every replicated object (actors, blobs, players).
//
// Each object has a 16-bit net id, the same on every machine, under which it
// sits in one process-wide table. A process that hosts a server hands out the
// ids; a client takes them from the create data it receives. The classes
// derived from it supply their bits through the virtual operations below.
//
// Each object keeps one record per pump whose peer knows it (has been sent
// its creation), with the states written for that peer; a receiving side
// keeps the states it decoded, so that later deltas decode against them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "data/BitStream.h"
#include "net/PeerBaselines.h"
#include "net/StateMap.h"

class CBitStream;
class CMap;
class CPlayer;
struct _ENetPeer;

// What the relevance test needs of one player in game, taken once a tick by
// the replication step, so that each object asks it of every player at once.
struct RelevanceViewer
{
    CPlayer* player = nullptr;
    // The map of the player's blob, and where that blob is; without a blob,
    // no map and the player's view position.
    bool hasBlob = false;
    const CMap* blobMap = nullptr;
    Vec2f view;
};

// The viewers of one tick as relevanceTo reads them: the list, and beside it
// each viewer's view position in two arrays, so that the box test of every
// viewer runs over them side by side, with what holds for all of them.
struct RelevanceViewers
{
    RelevanceViewers() = default;
    RelevanceViewers(std::vector<RelevanceViewer> viewers);
    size_t size() const { return list.size(); }
    // Whether each viewer counts for an object on `map`: it has a player, and
    // the player's blob (if any) is on that map.
    bool allPresentOn(const CMap* map) const { return allPlayers && (!anyBlob || (oneBlobMap && blobMap == map)); }

    std::vector<RelevanceViewer> list;
    std::vector<f32> x, y;
    bool allPlayers = true;
    // Whether some viewer has a blob; whether every such blob is on `blobMap`.
    bool anyBlob = false;
    bool oneBlobMap = true;
    const CMap* blobMap = nullptr;
};

// The pump ids whose records the replication step reads for every object,
// and whether they run one after another (each one more than the one
// before), as they do while no peer has left: the records are then read
// side by side, without an id to look up for each.
struct PumpIdList
{
    const u32* ids = nullptr;
    size_t count = 0;
    bool consecutive = false;
};

class CNetObject
{
public:
    static constexpr u16 kMaxNetId = 65529;   // ids 1..kMaxNetId are valid
    static constexpr u32 kPumpSlots = 256;
    // Net classes.
    static constexpr u8 kClassNone = 0;
    static constexpr u8 kClassPlayer = 1;
    static constexpr u8 kClassActor = 11;
    static constexpr u8 kClassBlob = 13;

    CNetObject();
    virtual ~CNetObject();
    // Leaves the net object table (what destruction does there); the id is
    // cleared, so that nothing finds the object by it again.
    void Unlist();
    CNetObject(const CNetObject&) = delete;
    CNetObject& operator=(const CNetObject&) = delete;

    // Replication, overridden by the classes. The base writes and reads nothing.
    virtual void WriteDelta(CBitStream& out, CBitStream* previous, CBitStream& written);
    virtual bool ReadDelta(CBitStream& in, CBitStream* previous, _ENetPeer* sender, bool noBaseline);
    // The base create data: u16 net id, s16 factory index, s16 cache index.
    virtual void WriteCreateData(CBitStream& out);
    virtual bool ReadCreateData(CBitStream& in, bool full);
    // Stores the id and enters the object in the table; ids above kMaxNetId are ignored.
    virtual void SetNetworkID(u16 id);
    // On a server: tells the peers that know the object once (once message 54).
    // Marks the object removed; answers whether destruction is deferred.
    virtual bool Remove();
    virtual bool LoadConfig();
    virtual void Update();
    // The update a snapshot from the peer that controls the object gives it
    // (on a server, once per snapshot of that peer instead of once a tick):
    // Update unless the class has its own object update.
    virtual void UpdateAfterDelta() { Update(); }
    virtual bool isDeltaDue(bool forNewPeers);
    virtual bool isRelevantTo(CPlayer* player);
    // isRelevantTo for each viewer: relevant[i] for viewers[i]. A class whose
    // test reads its own state once overrides it (a tick asks it of every
    // player for every object).
    virtual void relevanceTo(const RelevanceViewers& viewers, std::vector<u8>& relevant);
    // The replication step reads every object each tick, and a world's
    // objects lie all over memory: it asks the processor for what it will
    // read a few objects ahead, in five steps, each reading only what the
    // one before fetched. First the object itself (no call into it yet);
    // then what it points to (its peers' records and streams; a class adds
    // the list of its parts); then the parts the list names; then the
    // parts' further fields; then what those point to.
    static void prefetchObject(const CNetObject* object);
    // The parts of an object that step reads first, as byte ranges from the
    // net object part on (negative: before it), in ascending order: its first
    // look ahead asks for their lines alone. Until a class sets them, it asks
    // for a window as large as the largest class from the net object part
    // on. The class whose objects are most of a world (the blob) sets them
    // when its first object is made; the other classes' objects are few.
    struct ByteRange
    {
        s32 begin = 0;
        s32 end = 0;
    };
    static void setReplicationReads(std::vector<ByteRange> ranges);
    // The net object part's own such ranges: its class, the writers'
    // streams, the step's marks and the records.
    std::vector<ByteRange> netPartReplicationReads() const;
    virtual void prefetchForReplication() const;
    virtual void prefetchPartHeadsForReplication() const {}
    virtual void prefetchPartsForReplication() const {}
    virtual void prefetchPartsPointedForReplication() const {}
    // The object-delta writer's look ahead for one pump, in three steps as
    // above but only the lines it reads: the object's writer fields; the
    // pump's record and baselines, the last written copy and the streams'
    // bytes; the place the baselines' next entry goes and the copy's bytes.
    void prefetchWriterFields() const;
    void prefetchWriterRecord(u32 pumpId) const;
    void prefetchWriterBaseline(u32 pumpId) const;
    // The same for the writer of all pumps' sections at once: the records'
    // and baselines' lines of every pump, then the end of every baseline.
    void prefetchWriterRecords() const;
    void prefetchWriterBaselines() const;
    // What a snapshot's reader reads of the object when it applies its
    // delta, asked for in stages 0 to kDeltaReadStages - 1: each stage reads
    // only lines that an earlier stage asked for. The reader takes the
    // objects in the order the server wrote them, which changes little from
    // one snapshot to the next: it asks for the ones it expects next.
    static constexpr int kDeltaReadStages = 4;
    virtual void prefetchForDeltaRead(int stage) const;

    // The object under an id, or null (ids 0 and above kMaxNetId print
    // "Net object not found. Id = 0").
    static CNetObject* getByNetworkID(u16 id);
    // Whether this process hands out net ids (a server does).
    static void setAssignsIds(bool assigns);
    static bool assignsIds();
    // Whether an id is free for a new object (the ids in use are counted).
    static bool hasFreeNetworkID();
    // Every live net object, in construction order.
    static const std::vector<CNetObject*>& all();
    // Counts the changes to that list (an object added or taken out).
    static u64 allVersion();
    // Takes the objects the test names out of the list of all objects in one
    // sweep (a world going as a whole); their ids stay theirs until each goes.
    static void UnlistFromAllWhere(bool (*going)(const CNetObject*));
    // The listed objects whose state stream was written by a read of their
    // state (ReadDelta), in the order of the list of all objects: a reader of
    // snapshots looks at these instead of at every object. Each one is
    // entered by the reader that gave it a delta (`holdsReceivedState`); one whose
    // stream is found empty may be let go (`dropReceivedState`). An entry
    // of an object gone since is none; `compactStateHolders` takes those out
    // and puts the ones entered since in the list's order: a reader compacts
    // before it walks them.
    void holdsReceivedState();
    void dropReceivedState();
    static void compactStateHolders();
    static size_t stateHolderCount();
    static CNetObject* stateHolder(size_t index);

    // The class name and its index among the actor factories (-1 unknown).
    void setFactoryName(const std::string& name);
    // Hands the net layer the lookup of a factory name's index; installed by
    // the component registry at start-up.
    static void setFactoryIndexLookup(std::function<s32(const std::string&)> lookup);

    // One pump's record of the object: whether the next write must be the
    // full state, whether the object was relevant to the peer last tick, and
    // the tick it was last written for it. The records sit side by side in
    // the object, one slot a pump id, since every tick reads them for every
    // peer: they are kept to 8 bytes. The states written for the peer (by
    // snapshot counter) sit apart, in `baselines`, made at the first write
    // that keeps one.
    struct PeerRecord
    {
        u32 lastWrittenTick = 0;
        bool fullState = true;
        bool wasRelevant = false;

    private:
        friend class CNetObject;
        bool known = false;
    };

    // Whether the peer of a pump has been sent the object's creation (it has
    // a record for the pump).
    bool isKnownTo(u32 pumpId) const { return peerRecord(pumpId) != nullptr; }
    // Known: a fresh record (any old one is dropped); not known: none.
    void setKnownTo(u32 pumpId, bool known);
    // A map restart on a server: every peer drops the object itself when it
    // takes the next map, so nothing of it is sent any more (no record is
    // kept, and its removal tells no peer).
    void forgetAllPeers();
    // A map restart on a client: the object is no longer the server's, so
    // its id is free at once for the object of the next map that the server
    // announces under it (the object itself goes with the next entity pass).
    void releaseNetworkID();
    // The pump's record, or null. The pointer holds until a record is made
    // for a pump id beyond the ones this object has had.
    PeerRecord* peerRecord(u32 pumpId) const
    {
        return pumpId < peerRecords.size() && peerRecords[pumpId].known
                   ? const_cast<PeerRecord*>(&peerRecords[pumpId])
                   : nullptr;
    }
    // The pump's record, made when there is none.
    PeerRecord& ensurePeerRecord(u32 pumpId);
    // For the replication step, over the records of the pumps it names (by
    // id), read side by side without a branch per pump. Whether every one is
    // known and has no full state due; `allAgain` then tells whether each was
    // last written for its pump at least `period` ticks before `tick`, which
    // makes the object relevant to the pump again by that alone (`again`:
    // whether the object is made relevant so at all). When settled, each
    // pump's such mark (`againOut[p]`) and whether the object was relevant to
    // it last tick (`wasOut[p]`) are given too, for relevanceStands.
    bool recordsSettled(const PumpIdList& pumps, u32 tick, u32 period, bool again, bool& allAgain, u8* againOut,
                        u8* wasOut) const;
    // Whether each pump's relevance this tick (relevant again as above, or
    // `relevance[p]`; none given: only the former) is the one its record
    // holds from last tick, from the marks recordsSettled gave for the same
    // records; `listed[p]` gets it either way.
    static bool relevanceStands(size_t count, const u8* again, const u8* was, const u8* relevance, u8* listed);
    // The states written for the peer of a pump (whose record exists), by
    // snapshot counter: the pump's map among those of every pump, which
    // are kept together (one row for the peers written with the same
    // state).
    PeerBaselines::Map baselines(u32 pumpId) { return peerStates.of(pumpId); }
    // What the maps of every pump hold together.
    const PeerBaselines& allBaselines() const { return peerStates; }
    // Forgets a pump's record on every net object (a pump going away).
    static void dropPeerRecords(u32 pumpId);
    // A stored copy of the written-state stream's used bits, for the peers'
    // baselines: the one made last, as long as the stream holds the same
    // bits, else a new one. The peers an object is written for in a tick all
    // store its one copy.
    StateRef writtenStateCopy();

    // The receiving side's decoded state: what ReadDelta leaves behind.
    virtual CBitStream& stateStream() { return ownState; }
    // The states received, by snapshot counter.
    StateMap receivedStates;
    // The received state for a tick: the exact entry, else the newest one at
    // or below the last-delta tick within 300 ticks ("STATE NOT FOUND" when
    // none); none for tick 0 or before any delta.
    CBitStream* findReceivedState(u32 tick);

    // The writers' streams, filled each tick by the replication step.
    CBitStream deltaStream;
    CBitStream fullStateStream;
    CBitStream writtenStateStream;
    CBitStream previousStateStream;
    CBitStream createDataStream;
    // Per-tick marks of the server's replication step.
    bool dueThisTick = false;
    bool newThisTick = false;
    bool fullNeededThisTick = false;
    // Whether the object had a written state when this tick's began.
    bool writtenBeforeThisTick = false;
    // Whether the step's last delta of the object was the one kept from the
    // tick before (nothing to write again): such an object's streams are
    // read again only once it changes, and the look ahead leaves their
    // bytes out.
    bool deltaKept = false;

    u16 getNetworkID() const { return netId; }
    bool isRemoved() const { return removed; }

    u16 netId = 0;
    u8 netClass = kClassNone;
    // Quiet: the replication step found the object steady and written for
    // no peer, with nothing able to change that but what wakes it (see
    // mayStayQuiet): while the tick-wide conditions it was found under hold
    // (`quietEpoch`, 0 for none) and for `quietSpan` ticks from `quietFrom`
    // (when it turns relevant to a peer again by time alone), the step
    // passes it by. Beside the id, so that a wake reads one line.
    u32 quietEpoch = 0;
    u32 quietFrom = 0;
    u32 quietSpan = 0;
    // The object's place in all() when the step last took its quiet marks
    // (below).
    u32 quietSlot = 0;
    // A copy of every object's quiet fields in all()'s order, which the step
    // reads instead of the objects themselves (one object's line each, all
    // over memory) while the list is as it was when the copy was taken
    // (`version`). A wake clears its object's entry at once.
    struct QuietMark
    {
        u32 epoch = 0;
        u32 from = 0;
        u32 span = 0;
    };
    struct QuietMarks
    {
        std::vector<QuietMark> marks;
        u64 version = ~u64(0);  // allVersion() when they were taken (none yet)
    };
    static QuietMarks& quietMarks();
    // Whether the object may be quiet: nothing that could change what the
    // step writes of it, or whether it is due, has happened since its last
    // update. The base: never.
    virtual bool mayStayQuiet() const { return false; }
    // Ends a quiet (a change the step must see).
    void wakeForReplication()
    {
        if (quietEpoch == 0)
            return;
        quietEpoch = 0;
        std::vector<QuietMark>& marks = quietMarks().marks;
        if (quietSlot < marks.size())
            marks[quietSlot].epoch = 0;
    }
    // Whether the object's relevance to a viewer hangs on where the viewer
    // looks from, and then the place it is measured from. The base: it does
    // not (it is relevant to every viewer).
    virtual bool viewPlace(Vec2f& at) const { return false; }
    // The ticks from `tick` until the first of the named pumps' records,
    // each last written at least `period` ticks before, makes the object
    // relevant to its pump again by time alone (none: the largest u32).
    u32 ticksUntilAgain(const PumpIdList& pumps, u32 tick, u32 period) const;
    std::string className;
    s32 factoryIndex = -1;
    s32 cacheIndex = -1;
    bool removed = false;
    bool deltaReceived = false;
    // The object section of the snapshots read from the server that last
    // gave the object a delta (0: none yet), and the object's place in it.
    u32 deltaReadSection = 0;
    u32 deltaReadPlace = 0;
    bool changed = false;
    bool createdOnPeers = true;
    bool periodicRelevance = true;
    s32 replayTick = -1;
    s32 lastDeltaTick = -1;
    std::string configName;
    _ENetPeer* ownerPeer = nullptr;
    u32 netFlags = 9;

private:
    std::vector<PeerRecord> peerRecords;
    // Forgets a pump's record and its states.
    void clearPeerRecord(u32 pumpId);
    // The copy writtenStateCopy made last (none before the first).
    StateRef lastWrittenCopy;
    // Each record's states, by pump id (none for none). After the fields
    // the replication step's first look ahead asks for: only the writer
    // reads them.
    PeerBaselines peerStates;
    CBitStream ownState;
    // Place in construction order; whether the object is in the list of all
    // objects and among the holders of a received state.
    u64 listSerial = 0;
    bool listed = true;
    bool stateHeld = false;
    void unlistedNow();
};

