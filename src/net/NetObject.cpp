/*
 * Keeps the process-wide register of networked objects and, for each object, what the peers know
 * of it. Construction enters an object in the creation-ordered list and, while ids are being
 * assigned, in the id table; Unlist takes it out of both. Objects holding a received state are
 * also kept in a holders list, which is compacted before it is walked. The replication side reads
 * and updates the peer records to decide who is due a write, while the prefetch methods bring the
 * memory for those steps into the cache beforehand.
 */
#include "net/NetObject.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "app/ProcessRole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "net/SessionSettings.h"

namespace {
// The objects by id: zero from the start without being written (so that only
// the parts of it that ids reach are ever paged in, not half a megabyte at
// launch, as a member of the table below, made at run time, would be).
CNetObject* g_objectsById[CNetObject::kMaxNetId + 1];

// idsInUse must equal the number of filled slots in byId, so code that fills or empties a slot has
// to adjust it as well. The constructor relies on it to skip a search that cannot succeed.
struct NetObjectTable
{
    CNetObject* (&byId)[CNetObject::kMaxNetId + 1] = g_objectsById;
    std::vector<CNetObject*> all;
    // Changes whenever the list gains or loses objects, so a caller that keeps something derived
    // from the list can compare versions instead of walking it.
    u64 allVersion = 0;
    u64 nextSerial = 0;
    // The holders of a received state by construction serial (none: gone):
    // the first `holdersInOrder` are in serial order, the ones behind them
    // were entered since, in the order their records came.
    std::vector<std::pair<u64, CNetObject*>> holders;
    size_t holdersInOrder = 0;
    bool holdersHaveGaps = false;
    CNetObject::QuietMarks quietMarks;
    u16 lastAssigned = 0;
    // The ids that name an object; at kMaxNetId a new object gets none.
    u32 idsInUse = 0;
    bool limitReported = false;
    bool assigns = false;
    std::function<s32(const std::string&)> factoryIndexOf;
};

NetObjectTable& table()
{
    // Built on first use, so an object constructed during static initialisation of another source
    // finds the table ready.
    static NetObjectTable t;
    return t;
}

void reportBadId()
{
    if (CConsole* console = getConsole())
        console->print("Net object not found. Id = 0", ConsoleColour::ERROR);
}
} // namespace

CNetObject::CNetObject()
{
    NetObjectTable& t = table();
    if (t.assigns)
    {
        u16 id = t.lastAssigned;
        bool found = false;
        // With every id in use no probe could find one.
        for (u32 probe = 0; t.idsInUse < kMaxNetId && probe < kMaxNetId; ++probe)
        {
            // The search goes on from the last assigned id and wraps from kMaxNetId to 1, so 0 is
            // never handed out and a freed id is not taken again at once. With 7 assigned last and
            // slot 8 taken, the new object gets 9.
            id = id >= kMaxNetId ? 1 : static_cast<u16>(id + 1);
            if (t.byId[id] == nullptr)
            {
                found = true;
                break;
            }
        }
        if (found)
        {
            t.lastAssigned = id;
            SetNetworkID(id);
        }
        else if (!t.limitReported)
        {
            // Said once until an id is free again.
            t.limitReported = true;
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::ERROR, "All %u net ids are in use: an object made now has none",
                                unsigned(kMaxNetId));
        }
    }
    // Serials only grow and are not reused, so appending keeps the list sorted by serial. The
    // binary search in Unlist depends on that.
    listSerial = ++t.nextSerial;
    t.all.push_back(this);
    ++t.allVersion;
}

CNetObject::~CNetObject() { Unlist(); }

// May be called again, as the destructor does after an explicit call: the id is 0 by then and the
// search no longer finds this object. The search reads the serials of other listed objects, so an
// object must leave the list before its memory goes.
void CNetObject::Unlist()
{
    NetObjectTable& t = table();
    if (netId != 0 && netId <= kMaxNetId && t.byId[netId] == this) {
        t.byId[netId] = nullptr;
        --t.idsInUse;
        t.limitReported = false;
    }
    // The list is in the order the objects were made, so by serial.
    auto it = std::lower_bound(t.all.begin(), t.all.end(), listSerial,
                               [](const CNetObject* object, u64 serial) { return object->listSerial < serial; });
    if (it != t.all.end() && *it == this) {
        t.all.erase(it);
        ++t.allVersion;
    }
    unlistedNow();
    netId = 0;
}

void CNetObject::UnlistFromAllWhere(bool (*going)(const CNetObject*))
{
    NetObjectTable& t = table();
    // One pass over the list, where erasing objects singly would move the tail for each. The ids
    // stay in the table until Unlist or releaseNetworkID, and the version rises once for the whole
    // batch. The predicate must not change the list, which is being rearranged while it runs.
    const auto gone = std::erase_if(t.all, [going](CNetObject* object) {
        if (!going(object))
            return false;
        object->unlistedNow();
        return true;
    });
    if (gone > 0)
        ++t.allVersion;
}

void CNetObject::unlistedNow()
{
    // Cleared first: holdsReceivedState ignores objects that are not listed, so this one cannot
    // enter the holders again afterwards.
    listed = false;
    dropReceivedState();
}

void CNetObject::holdsReceivedState()
{
    if (!listed || stateHeld)
        return;
    NetObjectTable& t = table();
    stateHeld = true;
    // Entered at the end. Mostly the newest object, in order; a section
    // whose records name the objects against the list's order (the newest
    // first) would otherwise put each one in the middle, moving the whole
    // list once a record. Entries out of order are put in order by the
    // next compaction, before the holders are walked.
    const bool inOrder =
        t.holdersInOrder == t.holders.size() && (t.holders.empty() || t.holders.back().first < listSerial);
    t.holders.push_back({listSerial, this});
    // Once one entry is out of order, the later ones count as unordered too. With serials 3 and 5
    // held, 9 extends the ordered part to three; 4 then goes behind it, and so does a following
    // 12, until the next compaction.
    if (inOrder)
        t.holdersInOrder = t.holders.size();
}

void CNetObject::dropReceivedState()
{
    if (!stateHeld)
        return;
    stateHeld = false;
    NetObjectTable& t = table();
    // Left as a gap: a reader may be walking the holders while this goes.
    // The entry is this object's own (a gap of it may share its serial), in
    // the ordered part or among the ones entered since.
    const auto ordered = t.holders.begin() + std::ptrdiff_t(t.holdersInOrder);
    auto at = std::lower_bound(t.holders.begin(), ordered, listSerial,
                               [](const std::pair<u64, CNetObject*>& entry, u64 serial) { return entry.first < serial; });
    while (at != ordered && at->first == listSerial && at->second != this)
        ++at;
    // An object that dropped its state and took one again before a compaction has two entries: the
    // gap in the ordered part and the live one behind it. The loop above steps over the gap, and
    // this search then finds the live entry by its pointer.
    if (at == ordered || at->first != listSerial)
        at = std::find_if(ordered, t.holders.end(),
                          [this](const std::pair<u64, CNetObject*>& entry) { return entry.second == this; });
    if (at != t.holders.end() && at->second == this) {
        at->second = nullptr;
        t.holdersHaveGaps = true;
    }
}

// Moves and removes entries, so it must not run while someone walks the holders by index.
// Afterwards the whole list is ordered and without gaps: 2, 6 followed by a late 4 becomes 2, 4,
// 6.
void CNetObject::compactStateHolders()
{
    NetObjectTable& t = table();
    if (t.holdersInOrder < t.holders.size()) {
        const auto byKey = [](const std::pair<u64, CNetObject*>& a, const std::pair<u64, CNetObject*>& b) {
            return a.first < b.first;
        };
        const auto ordered = t.holders.begin() + std::ptrdiff_t(t.holdersInOrder);
        // Sorting just the late entries and merging them in spares a full sort of a list that is
        // mostly in order already.
        std::sort(ordered, t.holders.end(), byKey);
        std::inplace_merge(t.holders.begin(), ordered, t.holders.end(), byKey);
        t.holdersInOrder = t.holders.size();
    }
    if (!t.holdersHaveGaps)
        return;
    std::erase_if(t.holders, [](const std::pair<u64, CNetObject*>& entry) { return entry.second == nullptr; });
    t.holdersInOrder = t.holders.size();
    t.holdersHaveGaps = false;
}

// Gaps are counted until the next compaction, so a walk up to this count must expect null from
// stateHolder.
size_t CNetObject::stateHolderCount() { return table().holders.size(); }

CNetObject* CNetObject::stateHolder(size_t index)
{
    const auto& holders = table().holders;
    return index < holders.size() ? holders[index].second : nullptr;
}

bool CNetObject::hasFreeNetworkID() { return table().idsInUse < kMaxNetId; }

void CNetObject::WriteDelta(CBitStream&, CBitStream*, CBitStream&) { changed = false; }

bool CNetObject::ReadDelta(CBitStream&, CBitStream*, _ENetPeer*, bool) { return true; }

void CNetObject::WriteCreateData(CBitStream& out)
{
    if (netClass == kClassNone)
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Default netclass or not initialized %i", int(netClass));
    // The reader must take these fields in the same order and widths. The two indices are narrowed
    // to 16 bits, and a factoryIndex of -1 arrives as -1.
    out.write_u16(netId);
    out.write_s16(static_cast<s16>(factoryIndex));
    out.write_s16(static_cast<s16>(cacheIndex));
}

bool CNetObject::ReadCreateData(CBitStream&, bool) { return true; }

// An id above kMaxNetId changes nothing, and 0 just gives up the present id. Taking a slot that
// another object holds displaces that object from the table, though it keeps its netId. This is
// why a slot is emptied only after checking that it still points to this object; otherwise the
// displaced one would clear its successor's entry.
void CNetObject::SetNetworkID(u16 id)
{
    if (id > kMaxNetId)
        return;
    NetObjectTable& t = table();
    if (netId != 0 && netId <= kMaxNetId && t.byId[netId] == this) {
        t.byId[netId] = nullptr;
        --t.idsInUse;
        t.limitReported = false;
    }
    netId = id;
    if (id != 0) {
        if (t.byId[id] == nullptr)
            ++t.idsInUse;
        t.byId[id] = this;
    }
}

bool CNetObject::Remove()
{
    // Peers are told only of objects they were made to create. Both flags change here, so a second
    // call sends nothing.
    if (sessionExists() && processHostsServer() && !removed && createdOnPeers)
    {
        CBitStream stream;
        stream.write_u16(netId);
        server_SendOnce(stream, 54, netId);
        createdOnPeers = false;
    }
    removed = true;
    return false;
}

bool CNetObject::LoadConfig() { return false; }

void CNetObject::Update() {}

bool CNetObject::isDeltaDue(bool) { return !removed; }

bool CNetObject::isRelevantTo(CPlayer*) { return true; }

// Copies the positions into separate x and y arrays in the order of the list, so index i means the
// same viewer in all three. The flags sum up the whole set, so that a test need not look at each
// viewer again.
RelevanceViewers::RelevanceViewers(std::vector<RelevanceViewer> viewers) : list(std::move(viewers))
{
    x.reserve(list.size());
    y.reserve(list.size());
    bool mapSeen = false;
    for (const RelevanceViewer& viewer : list) {
        x.push_back(viewer.view.X);
        y.push_back(viewer.view.Y);
        allPlayers = allPlayers && viewer.player != nullptr;
        if (!viewer.hasBlob)
            continue;
        anyBlob = true;
        // The first viewer with a blob sets the map and later ones are compared with it; viewers
        // without a blob are passed over. Maps A, none, A keep oneBlobMap, while A, none, B clear
        // it.
        if (!mapSeen)
            blobMap = viewer.blobMap;
        else if (viewer.blobMap != blobMap)
            oneBlobMap = false;
        mapSeen = true;
    }
}

// The default asks isRelevantTo for one viewer after another. Results are 0 or 1, at the viewer's
// own index, and replace whatever the vector held.
void CNetObject::relevanceTo(const RelevanceViewers& viewers, std::vector<u8>& relevant)
{
    relevant.resize(viewers.size());
    for (size_t i = 0; i < viewers.size(); ++i)
        relevant[i] = isRelevantTo(viewers.list[i].player) ? 1 : 0;
}

// An id of 0 or above kMaxNetId is reported on the console; a valid id that names no object gives
// null without a message.
CNetObject* CNetObject::getByNetworkID(u16 id)
{
    if (id == 0 || id > kMaxNetId)
    {
        reportBadId();
        return nullptr;
    }
    return table().byId[id];
}

void CNetObject::setAssignsIds(bool assigns) { table().assigns = assigns; }

bool CNetObject::assignsIds() { return table().assigns; }

const std::vector<CNetObject*>& CNetObject::all() { return table().all; }

u64 CNetObject::allVersion() { return table().allVersion; }

CNetObject::QuietMarks& CNetObject::quietMarks() { return table().quietMarks; }

void CNetObject::setFactoryName(const std::string& name)
{
    className = name;
    const auto& lookup = table().factoryIndexOf;
    // Resolved once, when the name is set: a lookup installed later does not change the index of
    // objects named before. Without a lookup the index is -1.
    factoryIndex = lookup ? lookup(name) : -1;
}

void CNetObject::setFactoryIndexLookup(std::function<s32(const std::string&)> lookup)
{
    table().factoryIndexOf = std::move(lookup);
}

void CNetObject::clearPeerRecord(u32 pumpId)
{
    if (pumpId < peerRecords.size())
        peerRecords[pumpId] = PeerRecord{};
    peerStates.clear(pumpId);
}

void CNetObject::setKnownTo(u32 pumpId, bool known)
{
    if (pumpId >= kPumpSlots)
        return;
    // Cleared even when the peer becomes known, so that a new peer in a reused slot does not
    // inherit the write ticks and baselines of the one before.
    clearPeerRecord(pumpId);
    if (!known)
        return;
    if (pumpId >= peerRecords.size())
        peerRecords.resize(pumpId + 1);
    peerRecords[pumpId].known = true;
}

void CNetObject::forgetAllPeers()
{
    for (u32 pumpId = 0; pumpId < peerRecords.size(); ++pumpId)
        if (peerRecords[pumpId].known)
            clearPeerRecord(pumpId);
    createdOnPeers = false;
}

// Gives up the id but, unlike Unlist, leaves the object in the list and among the holders of
// received states.
void CNetObject::releaseNetworkID()
{
    NetObjectTable& t = table();
    if (netId != 0 && netId <= kMaxNetId && t.byId[netId] == this) {
        t.byId[netId] = nullptr;
        --t.idsInUse;
        t.limitReported = false;
    }
    netId = 0;
}

// True when each listed peer has a known record that is not waiting for a full state. allAgain
// tells whether all of them are also due a periodic write: at tick 100 with period 30, a record
// written at 70 is due and one written at 80 is not, so allAgain is false while the result can
// still be true. An early false return leaves allAgain unset and the two arrays possibly part
// filled, so they count only after true.
bool CNetObject::recordsSettled(const PumpIdList& pumps, u32 tick, u32 period, bool again, bool& allAgain,
                                u8* againOut, u8* wasOut) const
{
    const PeerRecord* const records = peerRecords.data();
    const size_t size = peerRecords.size();
    const size_t count = pumps.count;
    // As u8s, so that the walk runs without a branch.
    const u8 periodic = again ? 1 : 0;
    u8 settled = 1, due = periodic;
    auto take = [&](size_t p, const PeerRecord& record) {
        settled &= u8(record.known & !record.fullState);
        // Unsigned subtraction, so the age stays right when the tick counter wraps: tick 5 less
        // 0xFFFFFFFE gives 7.
        const u8 dueNow = periodic & u8(tick - record.lastWrittenTick >= period);
        due &= dueNow;
        againOut[p] = dueNow;
        wasOut[p] = u8(record.wasRelevant);
    };
    if (pumps.consecutive && count > 0) {
        const size_t first = pumps.ids[0];
        // With consecutive ids one test covers them all: ids 3, 4 and 5 need six records. The walk
        // can then go straight through the records without looking up each id.
        if (first + count > size)
            return false;
        const PeerRecord* const from = records + first;
        for (size_t p = 0; p < count; ++p)
            take(p, from[p]);
    } else {
        for (size_t p = 0; p < count; ++p) {
            const u32 id = pumps.ids[p];
            if (id >= size)
                return false;
            take(p, records[id]);
        }
    }
    allAgain = due != 0;
    return settled != 0;
}

// The shortest wait among the listed peers: at tick 100 with period 30, a record written at 80
// gives 10. Peers already due or without a record do not count, so the largest u32 means that
// nobody is still waiting.
u32 CNetObject::ticksUntilAgain(const PumpIdList& pumps, u32 tick, u32 period) const
{
    u32 until = ~u32(0);
    for (size_t p = 0; p < pumps.count; ++p) {
        const u32 id = pumps.ids[p];
        if (id >= peerRecords.size())
            continue;
        const u32 since = tick - peerRecords[id].lastWrittenTick;
        if (since < period)
            until = std::min(until, period - since);
    }
    return until;
}

// Marks a peer as listed when it is due again or relevant, and returns whether that equals what
// was recorded before. again and was must hold 0 or 1, since whole bytes are compared; relevance
// may hold any nonzero value. The loops do not stop at a difference, so listed is complete even
// when the result is false.
bool CNetObject::relevanceStands(size_t count, const u8* again, const u8* was, const u8* relevance, u8* listed)
{
    u8 differs = 0;
    if (relevance)
        for (size_t p = 0; p < count; ++p) {
            const u8 now = again[p] | u8(relevance[p] != 0);
            differs |= u8(now ^ was[p]);
            listed[p] = now;
        }
    else
        for (size_t p = 0; p < count; ++p) {
            const u8 now = again[p];
            differs |= u8(now ^ was[p]);
            listed[p] = now;
        }
    return differs == 0;
}

// Growing the vector moves the records, so the returned reference holds only until a record for a
// higher pump id is added.
CNetObject::PeerRecord& CNetObject::ensurePeerRecord(u32 pumpId)
{
    if (pumpId >= peerRecords.size())
        peerRecords.resize(pumpId + 1);
    PeerRecord& record = peerRecords[pumpId];
    if (!record.known) {
        clearPeerRecord(pumpId);
        record.known = true;
    }
    return record;
}

namespace {
// Whether two streams hold the same used bits (bits past the used ones in
// the last byte do not count).
bool sameUsedBits(const CBitStream& a, const CBitStream& b)
{
    const u32 used = a.getBitsUsed();
    if (used != b.getBitsUsed())
        return false;
    const size_t whole = used / 8;
    // Guards the reads below against a stream whose buffer is shorter than its bit count.
    if (a.data.size() * 8 < used || b.data.size() * 8 < used)
        return false;
    if (whole > 0 && std::memcmp(a.data.data(), b.data.data(), whole) != 0)
        return false;
    const u32 rest = used % 8;
    if (rest == 0)
        return true;
    // Keeps the top bits of the last byte, where the used ones are. For 11 used bits one whole
    // byte is compared and 3 bits remain: 0xFF00 >> 3 is 0x1FE0, cut to 0xE0.
    const u8 mask = static_cast<u8>(0xFF00u >> rest);
    return ((a.data[whole] ^ b.data[whole]) & mask) == 0;
}
} // namespace

StateRef CNetObject::writtenStateCopy()
{
    // The copy is renewed only when the used bits differ, so repeated calls for an unchanged
    // state, one per peer for example, do not copy it again.
    if (!lastWrittenCopy || !sameUsedBits(*lastWrittenCopy.get(), writtenStateStream))
        lastWrittenCopy = StateRef::copyOf(writtenStateStream);
    return lastWrittenCopy;
}

void CNetObject::dropPeerRecords(u32 pumpId)
{
    for (CNetObject* object : table().all)
        object->clearPeerRecord(pumpId);
}

CBitStream* CNetObject::findReceivedState(u32 tick)
{
    if (CBitStream* found = receivedStates.find(tick))
        return found;
    if (tick == 0 || lastDeltaTick <= 0)
        return nullptr;
    // Without a state for the exact tick, the newest one at or before lastDeltaTick is taken,
    // going back at most 300 ticks: from 1000 the search ends at 701. The signed 64-bit counter
    // can pass below zero, which ends the loop early for small ticks.
    s64 tried = lastDeltaTick;
    for (s32 n = 0; n < 300 && tried >= 0; ++n, --tried)
        if (CBitStream* found = receivedStates.find(static_cast<u32>(tried)))
            return found;
    // The counter has already moved one past the last tick tried, so the message adds 1: 700
    // prints as 701.
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "STATE NOT FOUND %i; actualstate %i size %i", int(tried + 1), int(tick),
                        int(receivedStates.size()));
    return nullptr;
}

namespace {
std::vector<CNetObject::ByteRange>& replicationReads()
{
    static std::vector<CNetObject::ByteRange> ranges;
    return ranges;
}
} // namespace

void CNetObject::setReplicationReads(std::vector<ByteRange> ranges) { replicationReads() = std::move(ranges); }

// Gives offsets from the start of the object. Each span runs from its first field to the end of
// its last and takes in what lies between, so it depends on the order in which the class declares
// its members; moving a member can stretch a span or turn it round.
std::vector<CNetObject::ByteRange> CNetObject::netPartReplicationReads() const
{
    const char* const self = reinterpret_cast<const char*>(this);
    auto span = [self](const void* first, const void* last, size_t lastSize) {
        return ByteRange{s32(static_cast<const char*>(first) - self),
                         s32(static_cast<const char*>(last) + lastSize - self)};
    };
    return {
        // The class (its table of virtual functions).
        ByteRange{0, s32(sizeof(void*))},
        span(&deltaStream, &previousStateStream, sizeof previousStateStream),
        span(&dueThisTick, &deltaKept, sizeof deltaKept),
        span(&netId, &netClass, sizeof netClass),
        span(&removed, &periodicRelevance, sizeof periodicRelevance),
        span(&netFlags, &netFlags, sizeof netFlags),
        span(&peerRecords, &lastWrittenCopy, sizeof lastWrittenCopy),
    };
}

// Works from the address alone and does not read the object, which may still be out of the cache.
void CNetObject::prefetchObject(const CNetObject* object)
{
    // A prefetch past an object's end (an object of another class) is
    // harmless.
    const uintptr_t at = reinterpret_cast<uintptr_t>(object);
    const std::vector<ByteRange>& ranges = replicationReads();
    if (ranges.empty()) {
        // A window as large as the largest object class (a blob).
        constexpr uintptr_t kBytes = 1792;
        for (uintptr_t offset = 0; offset < kBytes; offset += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
        return;
    }
    // Each line once: ranges that share a line ask for it once.
    uintptr_t next = 0;
    for (const ByteRange& range : ranges) {
        const uintptr_t end = at + uintptr_t(intptr_t(range.end));
        uintptr_t line = std::max((at + uintptr_t(intptr_t(range.begin))) & ~uintptr_t(63), next);
        for (; line < end; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        next = std::max(next, line);
    }
}

// Reads this object's own fields to find the addresses, so it gains most when prefetchObject was
// called some time before.
void CNetObject::prefetchForReplication() const
{
    // The records' lines, the partial ones at either end included.
    const uintptr_t first = reinterpret_cast<uintptr_t>(peerRecords.data());
    const uintptr_t end = first + peerRecords.size() * sizeof(PeerRecord);
    for (uintptr_t line = first & ~uintptr_t(63); line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    if (deltaKept)
        return;
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
    __builtin_prefetch(previousStateStream.getBytes());
}

void CNetObject::prefetchForDeltaRead(int stage) const
{
    // Each stage follows pointers whose memory the stage before asked for. Call them in the order
    // 0, 1, 2 with work on other objects in between, or the later ones stall on the very reads
    // they should spare. Other numbers do nothing.
    switch (stage) {
    case 0:
        // The class, the marks the reader sets, the received states' map
        // and the list marks it checks.
        __builtin_prefetch(this);
        __builtin_prefetch(&deltaReceived);
        __builtin_prefetch(&receivedStates);
        __builtin_prefetch(&netFlags);
        __builtin_prefetch(&stateHeld);
        break;
    case 1:
        // The previous state (the baseline) and the map's next place.
        receivedStates.prefetchCached();
        receivedStates.prefetchEnd();
        break;
    case 2:
        receivedStates.prefetchCachedBytes();
        break;
    default:
        break;
    }
}

// Takes only the addresses of fields, without reading them, so it can come first; the record and
// baseline steps below read what it fetches.
void CNetObject::prefetchWriterFields() const
{
    // The three streams' fields, the changed mark, the net id and flags, the
    // records' and baselines' vectors and the last written copy (several
    // share a line).
    for (const void* field : {static_cast<const void*>(&deltaStream), static_cast<const void*>(&fullStateStream),
                              static_cast<const void*>(&writtenStateStream), static_cast<const void*>(&changed),
                              static_cast<const void*>(&netId), static_cast<const void*>(&netFlags),
                              static_cast<const void*>(&peerRecords), static_cast<const void*>(&peerStates),
                              static_cast<const void*>(&lastWrittenCopy)})
        __builtin_prefetch(field);
}

void CNetObject::prefetchWriterRecord(u32 pumpId) const
{
    // The 1 asks for the line for writing. A peer without a record yet has nothing to fetch, as
    // ensurePeerRecord will make one.
    if (pumpId < peerRecords.size())
        __builtin_prefetch(&peerRecords[pumpId], 1);
    peerStates.prefetchForWrite();
    lastWrittenCopy.prefetch();
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
}

// The form for writing to many peers at once: it covers all records, from the line holding the
// first byte on. An empty vector makes the loop end at once.
void CNetObject::prefetchWriterRecords() const
{
    const uintptr_t data = reinterpret_cast<uintptr_t>(peerRecords.data());
    const uintptr_t bytes = peerRecords.size() * sizeof(PeerRecord);
    for (uintptr_t line = data & ~uintptr_t(63); line < data + bytes; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
    peerStates.prefetchForWrite();
    lastWrittenCopy.prefetch();
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
}

// The step after the records: it reads the copy's own fields to reach its bytes, which
// prefetchWriterRecords asked for. There is no copy until writtenStateCopy has made one.
void CNetObject::prefetchWriterBaselines() const
{
    peerStates.prefetchCellsForWrite();
    if (const CBitStream* copy = lastWrittenCopy.get())
        __builtin_prefetch(copy->data.data());
}

// Makes the same requests as prefetchWriterBaselines, as the step that follows
// prefetchWriterRecord.
void CNetObject::prefetchWriterBaseline(u32 pumpId) const
{
    peerStates.prefetchCellsForWrite();
    if (const CBitStream* copy = lastWrittenCopy.get())
        __builtin_prefetch(copy->data.data());
}
