#include "net/session/ServerReplication.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/ProcessRole.h"
#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/PropertySyncNet.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/NetVar.h"
#include "net/session/BlobDeltaKey.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"

namespace {
u32 currentTick()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? static_cast<u32>(scheduler->tickCount) : 0;
}

// A pump replicated to: it has a peer that still has its player, and the peer
// has its map.
CPlayer* readyPlayer(const CNetPump* pump)
{
    if (!pump || !pump->peer || !pump->inGame)
        return nullptr;
    return CPlayer::findByPeer(pump->peer);
}

// Keeps a snapshot's once messages within kOnceMessagesPerGroup: the ones
// beyond it are taken out of the queue, in their order, to go first in the
// next snapshot.
// Nothing (and no list made) when the queue fits, as it does in most ticks.
std::optional<CNetPump::OnceList> takeOverflow(CNetPump& pump)
{
    size_t queued = 0;
    for (const auto& entry : pump.onceQueue)
        queued += entry.second.size();
    if (queued <= kOnceMessagesPerGroup)
        return std::nullopt;
    u32 total = 0;
    CNetPump::OnceList spill;
    for (auto it = pump.onceQueue.begin(); it != pump.onceQueue.end();) {
        auto& list = it->second;
        if (total + list.size() <= kOnceMessagesPerGroup) {
            total += static_cast<u32>(list.size());
            ++it;
            continue;
        }
        const auto cut = list.begin() + (kOnceMessagesPerGroup - total);
        spill.insert(spill.end(), std::make_move_iterator(cut), std::make_move_iterator(list.end()));
        list.erase(cut, list.end());
        total = kOnceMessagesPerGroup;
        it = list.empty() ? pump.onceQueue.erase(it) : std::next(it);
    }
    return spill;
}

void sendSnapshot(CNetPump& pump, const std::vector<CNetObject*>& objects)
{
    std::optional<CNetPump::OnceList> spill = takeOverflow(pump);
    pump.WriteOnceSection();
    pump.WriteObjectDeltas(objects);
    pump.SendSnapshot();
    if (spill && !spill->empty()) {
        auto& target = pump.onceQueue[pump.sendCounter + 1];
        target.insert(target.begin(), std::make_move_iterator(spill->begin()), std::make_move_iterator(spill->end()));
    }
}

DeltaKeepCounts g_keepCounts;
bool g_keepCheck = false;
bool g_keep = true;
bool g_keepWithin = true;
bool g_sectionsTogether = true;
bool g_steadySkip = true;
bool g_sharedMessages = true;
u64 g_steadyObjects = 0;
bool g_quietSkip = std::getenv("ORV_REPLICATION_FULL_WALK") == nullptr;
u64 g_quietObjects = 0;

// The tick-wide conditions under which objects were found quiet, and their
// number: a tick under other conditions gets a new one, which ends every
// quiet found before. A viewer's view may move within an epoch: the quiet
// objects whose relevance to it the move may change are woken (QuietGrid).
struct QuietConditions
{
    std::vector<const CNetPump*> pumps;
    std::vector<u32> ids;
    std::vector<RelevanceViewer> viewers;
    // The box around a viewer within which a blob is relevant to it.
    Vec2f viewHalf;
    bool deltaMode = false;
    bool keep = false;
    bool keepWithin = false;

    static bool sameBits(f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); }
    static bool sameView(const RelevanceViewer& a, const RelevanceViewer& b)
    {
        // To the bit (the vector's own comparison allows for rounding).
        return sameBits(a.view.X, b.view.X) && sameBits(a.view.Y, b.view.Y);
    }
    // The same but, perhaps, for where the viewers look from.
    bool sameApartFromViews(const QuietConditions& other) const
    {
        if (pumps != other.pumps || ids != other.ids || deltaMode != other.deltaMode || keep != other.keep ||
            keepWithin != other.keepWithin || !sameBits(viewHalf.X, other.viewHalf.X) ||
            !sameBits(viewHalf.Y, other.viewHalf.Y) || viewers.size() != other.viewers.size())
            return false;
        for (size_t i = 0; i < viewers.size(); ++i) {
            const RelevanceViewer& a = viewers[i];
            const RelevanceViewer& b = other.viewers[i];
            if (a.player != b.player || a.hasBlob != b.hasBlob || a.blobMap != b.blobMap)
                return false;
        }
        return true;
    }
};

// The quiet objects whose relevance hangs on where the viewers are, by the
// cell of the map their place lies in. A viewer that moves changes the
// relevance to it only of objects inside one of its two boxes (before and
// after the move) and not inside the other: those in the cells that are not
// wholly inside both are woken. Entries are not taken out when an object
// stops being quiet otherwise; waking such an object again does no harm,
// and the grid is emptied with every new epoch.
class QuietGrid
{
public:
    static constexpr f32 kCell = 128.0f;
    // Beyond these places (or with a move whose boxes span more cells), the
    // grid gives up and the tick starts a new epoch.
    static constexpr f32 kFarthest = 1.0e6f;
    static constexpr s64 kMostCells = 4096;

    void clear()
    {
        cells.clear();
        entries = 0;
    }
    size_t size() const { return entries; }
    // False: the place is out of the grid's reach (the object must not be quiet).
    bool add(CNetObject* object, Vec2f at)
    {
        if (!near(at) || object->netId == 0)
            return false;
        cells[key(cellOf(at.X), cellOf(at.Y))].push_back(Entry{object, object->netId});
        ++entries;
        return true;
    }
    // Wakes the quiet objects whose relevance to a viewer may differ between
    // views `from` and `to`; false when the move is out of the grid's reach.
    bool wakeForMove(Vec2f from, Vec2f to, Vec2f half)
    {
        if (!near(from) || !near(to) || !(half.X >= 0.0f && half.Y >= 0.0f && half.X < kFarthest &&
                                          half.Y < kFarthest))
            return false;
        // A pixel either way for the rounding of the relevance test.
        const f32 x0 = std::min(from.X, to.X) - half.X - 1.0f, x1 = std::max(from.X, to.X) + half.X + 1.0f;
        const f32 y0 = std::min(from.Y, to.Y) - half.Y - 1.0f, y1 = std::max(from.Y, to.Y) + half.Y + 1.0f;
        const f32 inX0 = std::max(from.X, to.X) - half.X + 1.0f, inX1 = std::min(from.X, to.X) + half.X - 1.0f;
        const f32 inY0 = std::max(from.Y, to.Y) - half.Y + 1.0f, inY1 = std::min(from.Y, to.Y) + half.Y - 1.0f;
        const s64 cx0 = cellOf(x0), cx1 = cellOf(x1), cy0 = cellOf(y0), cy1 = cellOf(y1);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMostCells)
            return false;
        if (cells.empty())
            return true;
        for (s64 cx = cx0; cx <= cx1; ++cx)
            for (s64 cy = cy0; cy <= cy1; ++cy) {
                const f32 left = f32(cx) * kCell, top = f32(cy) * kCell;
                if (left >= inX0 && left + kCell <= inX1 && top >= inY0 && top + kCell <= inY1)
                    continue;
                auto found = cells.find(key(cx, cy));
                if (found == cells.end())
                    continue;
                for (const Entry& entry : found->second)
                    if (CNetObject::getByNetworkID(entry.netId) == entry.object)
                        entry.object->wakeForReplication();
                entries -= found->second.size();
                cells.erase(found);
            }
        return true;
    }

private:
    struct Entry
    {
        CNetObject* object;
        u16 netId;
    };
    static bool near(Vec2f at) { return std::fabs(at.X) < kFarthest && std::fabs(at.Y) < kFarthest; }
    static s64 cellOf(f32 v) { return s64(std::floor(v / kCell)); }
    static u64 key(s64 cx, s64 cy) { return (u64(u32(s32(cx))) << 32) | u32(s32(cy)); }
    std::unordered_map<u64, std::vector<Entry>> cells;
    size_t entries = 0;
};

QuietConditions g_quietConditions;
QuietGrid g_quietGrid;
u32 g_quietEpoch = 0;
bool g_quietConditionsHeld = false;

// The epoch of this tick's conditions (0: objects are not passed by in this
// tick, and the next tick starts a new epoch).
u32 quietEpochOf(bool quietTick, const std::vector<CNetPump*>& ready, const std::vector<u32>& ids,
                 const RelevanceViewers& viewers)
{
    if (!quietTick) {
        g_quietConditionsHeld = false;
        g_quietGrid.clear();
        return 0;
    }
    QuietConditions now;
    now.pumps.assign(ready.begin(), ready.end());
    now.ids = ids;
    now.viewers = viewers.list;
    now.viewHalf = blobViewHalfSize();
    now.deltaMode = g_deltaMode;
    now.keep = g_keep;
    now.keepWithin = g_keepWithin;
    bool same = g_quietConditionsHeld && now.sameApartFromViews(g_quietConditions) &&
                g_quietGrid.size() <= 4 * CNetObject::all().size() + 4096;
    for (size_t i = 0; same && i < now.viewers.size(); ++i)
        if (!QuietConditions::sameView(now.viewers[i], g_quietConditions.viewers[i]))
            same = g_quietGrid.wakeForMove(g_quietConditions.viewers[i].view, now.viewers[i].view, now.viewHalf);
    if (!same) {
        g_quietGrid.clear();
        if (++g_quietEpoch == 0)
            g_quietEpoch = 1;
    }
    g_quietConditions = std::move(now);
    g_quietConditionsHeld = true;
    return g_quietEpoch;
}

// Every ready pump's snapshot: its once section, then all the object
// sections written together, then each sent, in the pumps' order.
void sendSnapshots(const std::vector<CNetPump*>& ready, const std::vector<CNetObject*>& written)
{
    std::vector<std::optional<CNetPump::OnceList>> spills(ready.size());
    for (size_t p = 0; p < ready.size(); ++p)
        spills[p] = takeOverflow(*ready[p]);
    // A pump whose queue holds the first one's messages (a burst of
    // announcements to every peer) is given the bits of that pump's once
    // section, copied at once. A section is followed by the object
    // section's head, which covers the bits after it in its last byte.
    std::vector<u8> sameAsFirst(ready.size(), 0);
    for (size_t p = 1; g_sharedMessages && p < ready.size(); ++p)
        sameAsFirst[p] = ready[p]->sameOnceQueue(*ready[0]) ? 1 : 0;
    u32 firstBegin = 0, firstEnd = 0;
    for (size_t p = 0; p < ready.size(); ++p) {
        if (sameAsFirst[p]) {
            ready[p]->WriteOnceSectionOf(*ready[0], firstBegin, firstEnd);
            continue;
        }
        const u32 begin = ready[p]->body.getBitIndex();
        ready[p]->WriteOnceSection();
        if (p == 0) {
            firstBegin = begin;
            firstEnd = ready[p]->body.getBitIndex();
        }
    }
    CNetPump::WriteObjectDeltasForAll(ready, written);
    for (size_t p = 0; p < ready.size(); ++p) {
        CNetPump& pump = *ready[p];
        pump.SendSnapshot();
        if (spills[p] && !spills[p]->empty()) {
            auto& target = pump.onceQueue[pump.sendCounter + 1];
            target.insert(target.begin(), std::make_move_iterator(spills[p]->begin()),
                          std::make_move_iterator(spills[p]->end()));
        }
    }
}

// By net id: the object whose last delta found nothing changed, and the key
// it was written from. A record outlives its object; it is never taken for
// a later object of the same id and address, whose first delta (it has no
// written state yet) is always written and writes the record anew.
struct KeptDelta
{
    const CNetObject* object = nullptr;
    BlobDeltaKey key;
};
std::vector<KeptDelta>& keptDeltas()
{
    static std::vector<KeptDelta> kept;
    return kept;
}

// The look ahead for an object's kept delta: the lines prepareDelta reads
// of it first (whose object it is, and the key's length).
void prefetchKeptDelta(const CNetObject* object)
{
    const std::vector<KeptDelta>& kept = keptDeltas();
    const u16 id = object->netId;
    if (id >= kept.size())
        return;
    __builtin_prefetch(&kept[id].object);
    __builtin_prefetch(&kept[id].key.count);
}

// Whether two streams hold the same bits.
bool sameBits(const CBitStream& a, const CBitStream& b)
{
    if (a.getBitsUsed() != b.getBitsUsed())
        return false;
    CBitStream left, right;
    left.writeBitStream(&a, 0, static_cast<s32>(a.getBitsUsed()));
    right.writeBitStream(&b, 0, static_cast<s32>(b.getBitsUsed()));
    left.ResetBitIndex();
    right.ResetBitIndex();
    for (u32 i = 0; i < a.getBitsUsed(); ++i)
        if (left.read_bool() != right.read_bool())
            return false;
    return true;
}

// The check of a kept delta: the delta written in full aside, against the
// written state, comes out as the delta and written state kept, and finds
// nothing changed.
bool keptDeltaHolds(CNetObject* object)
{
    CBitStream previous, delta, written;
    if (object->writtenStateStream.getBitsUsed() > 0)
        previous.writeBitStream(&object->writtenStateStream, 0,
                                static_cast<s32>(object->writtenStateStream.getBitsUsed()));
    previous.ResetBitIndex();
    object->WriteDelta(delta, &previous, written);
    const bool holds =
        !object->changed && sameBits(delta, object->deltaStream) && sameBits(written, object->writtenStateStream);
    object->changed = false;
    return holds;
}

// The step's two long lists, the copy of the objects and the objects
// written, kept from tick to tick for their room: each is as long as the
// objects, made afresh and grown every tick otherwise. A step run inside
// another (none is) would take lists of its own.
class StepLists
{
public:
    StepLists() : lists(kept().busy ? own : kept()) { lists.busy = true; }
    ~StepLists()
    {
        // Nothing of the tick is held until the next: the copy's pointers
        // may name objects that go before then. The room of a world far
        // larger than this one (its objects gone since) is let go.
        const size_t objectCount = lists.objectCopy.size();
        lists.objectCopy.clear();
        lists.writtenList.clear();
        if (lists.objectCopy.capacity() > 4 * objectCount + 4096) {
            std::vector<CNetObject*>().swap(lists.objectCopy);
            std::vector<CNetObject*>().swap(lists.writtenList);
        }
        lists.busy = false;
    }
    StepLists(const StepLists&) = delete;
    StepLists& operator=(const StepLists&) = delete;

    const std::vector<CNetObject*>& objects(const std::vector<CNetObject*>& all)
    {
        lists.objectCopy.assign(all.begin(), all.end());
        return lists.objectCopy;
    }
    std::vector<CNetObject*>& written()
    {
        lists.writtenList.clear();
        return lists.writtenList;
    }

private:
    struct Lists
    {
        std::vector<CNetObject*> objectCopy;
        std::vector<CNetObject*> writtenList;
        bool busy = false;
    };
    static Lists& kept()
    {
        static Lists lists;
        return lists;
    }
    Lists own;
    Lists& lists;
};

// The first half of an object's preparation: its delta against the state
// written for it last tick (an object written for the first time has no
// such state: its delta is its full state). It leaves `changed` as the
// delta says, so that the peers' lists can hold only what is written.
//
// A blob whose last delta found nothing changed and whose delta key is the
// same now keeps that delta: written again, against the written state it
// left (the same as the one before it, nothing having changed), it would
// come out bit for bit the same, as would the written state, with `changed`
// clear. So does one whose key differs only in its shape's values, each
// still within its threshold of the value in that written state (a body
// awake but as good as still): the delta would again find nothing changed.
void prepareDelta(CNetObject* object, bool mayKeep)
{
    const bool writtenBefore = object->writtenStateStream.getBitsUsed() != 0;
    object->writtenBeforeThisTick = writtenBefore;
    const u16 id = object->netId;
    // Only a blob is of the blob class.
    const bool mayKey = mayKeep && g_keep && id != 0 && object->netClass == CNetObject::kClassBlob;
    BlobDeltaKey key;
    bool keyed = false, keyTaken = false;
    std::vector<KeptDelta>& kept = keptDeltas();
    const bool held = id < kept.size() && kept[id].object == object;
    if (mayKey && writtenBefore && held) {
        keyed = blobDeltaKey(*static_cast<const CBlob*>(object), key);
        keyTaken = true;
        if (keyed && (kept[id].key == key || (g_keepWithin && keptDeltaStands(kept[id].key, key)))) {
            if (!g_keepCheck || keptDeltaHolds(object)) {
                object->changed = false;
                object->deltaKept = true;
                ++g_keepCounts.kept;
                g_keepCounts.checked += g_keepCheck ? 1 : 0;
                return;
            }
            ++g_keepCounts.checked;
            ++g_keepCounts.mismatched;
        }
    }
    ++g_keepCounts.written;
    object->deltaKept = false;
    // Last tick's written state becomes the previous one; the written state
    // is written afresh below.
    if (writtenBefore) {
        object->previousStateStream.swapBits(object->writtenStateStream);
        object->previousStateStream.ResetBitIndex();
    }
    object->deltaStream.ResetBuffer(false);
    object->writtenStateStream.ResetBuffer(false);
    object->WriteDelta(object->deltaStream, writtenBefore ? &object->previousStateStream : nullptr,
                       object->writtenStateStream);
    if (!writtenBefore) {
        object->fullStateStream.ResetBuffer(false);
        if (object->deltaStream.getBitsUsed() > 0)
            object->fullStateStream.writeBitStream(&object->deltaStream, 0,
                                                   static_cast<s32>(object->deltaStream.getBitsUsed()));
        object->changed = true;
    }
    // Kept for the next tick while this delta found nothing changed. The
    // key is taken after the write only when it was not taken before: the
    // delta of a blob that has a key changes nothing the key reads.
    if (mayKey && writtenBefore && !object->changed) {
        if (!keyTaken)
            keyed = blobDeltaKey(*static_cast<const CBlob*>(object), key);
        if (keyed) {
            if (id >= kept.size())
                kept.resize(size_t(id) + 1);
            kept[id].object = object;
            kept[id].key = key;
            takeWrittenValues(kept[id].key);
            return;
        }
    }
    if (held)
        kept[id].object = nullptr;
}

// The second half, once the peers' needs are known: the full state, when
// some peer must be sent the object whole. Writing it touches neither the
// written state (the delta's) nor anything the delta read.
void prepareFullState(CNetObject* object)
{
    if (!object->fullNeededThisTick || !object->writtenBeforeThisTick)
        return;
    static CBitStream discarded;
    object->fullStateStream.ResetBuffer(false);
    discarded.ResetBuffer(false);
    object->WriteDelta(object->fullStateStream, nullptr, discarded);
    object->changed = true;
}
} // namespace

void server_Replicate(const std::vector<CNetPump*>& pumps, bool mapLoading,
                      const std::function<void(_ENetPeer*)>& drop)
{
    if (pumps.empty())
        return;
    std::vector<CNetPump*> ready;
    std::vector<CPlayer*> players;
    for (CNetPump* pump : pumps)
        if (CPlayer* player = readyPlayer(pump)) {
            ready.push_back(pump);
            players.push_back(player);
        }

    const u32 tick = currentTick();
    // What relevance needs of each player, taken once; then each object is
    // asked of every player at once.
    std::vector<RelevanceViewer> viewerList;
    viewerList.reserve(players.size());
    for (CPlayer* player : players)
        viewerList.push_back(relevanceViewer(player));
    const RelevanceViewers viewers(std::move(viewerList));
    // The ready pumps' ids and first-section marks, read for every object.
    std::vector<u32> readyIds(ready.size());
    std::vector<u8> firstSection(ready.size());
    PumpIdList readyPumps{readyIds.data(), readyIds.size(), true};
    for (size_t p = 0; p < ready.size(); ++p) {
        readyIds[p] = ready[p]->pumpId;
        readyPumps.consecutive = readyPumps.consecutive && (p == 0 || readyIds[p] == readyIds[p - 1] + 1);
        firstSection[p] = ready[p]->firstSection ? 1 : 0;
        ready[p]->objectList.clear();
    }

    // One pass over the objects, each taken whole while its records are at
    // hand:
    // - whether it is due, and new to a peer (its create data written);
    // - a new one is announced to each peer that lacks it, at the front of
    //   the peer's group, latest first, at most kNewObjectsPerTick a tick
    //   per peer (the rest in later ticks);
    // - its delta, so that a peer's list holds only the objects written for
    //   it (changed ones, ones its peer must be sent whole, and ones that
    //   are always written);
    // - its relevance to each peer;
    // - its full state, when a peer needs it.
    // The list is a copy: a script hook run by the create data may make
    // objects, which wait for the next tick.
    StepLists lists;
    const std::vector<CNetObject*>& objects = lists.objects(CNetObject::all());
    std::vector<u32> announced(ready.size(), 0);
    // Per ready pump that has had the net variables: the net ids of the
    // objects announced to it this tick (their variables follow them).
    std::vector<std::vector<u16>> announcedOwners(ready.size());
    std::vector<u8> relevance;
    // Per ready pump: 0 not listed, 1 listed, 2 listed with its full state.
    std::vector<u8> listed(ready.size());
    // Per ready pump, of a settled object's records: relevant again by time
    // alone, and relevant last tick.
    std::vector<u8> againMarks(ready.size()), wasRelevant(ready.size());
    // The objects listed for some pump, in order.
    std::vector<CNetObject*>& written = lists.written();
    // How far ahead each step of the look ahead runs (see prefetchObject).
    constexpr size_t kPrefetchObject = 10, kPrefetchPointed = 8, kPrefetchPartHeads = 6, kPrefetchParts = 4,
                     kPrefetchPartsPointed = 2;
    // Ticks after its last write for a peer at which an object is relevant
    // to the peer whatever it sees.
    constexpr u32 kRelevantAgainAfter = 121;
    // Whether this tick's objects may be taken as steady (below): deltas are
    // possible and no ready pump writes its first section.
    bool steadyTick = g_steadySkip && g_deltaMode && !ready.empty();
    for (u8 first : firstSection)
        steadyTick = steadyTick && first == 0;
    // Quiet objects are passed by while this tick's conditions are those
    // they were found under.
    const u32 epoch = quietEpochOf(steadyTick && g_quietSkip && !g_keepCheck, ready, readyIds, viewers);
    // The objects' quiet fields are read from their copy in the list's
    // order (a quiet object is passed by without a line of it read); the
    // copy is taken afresh from the objects, each told its place in it for
    // its wake, whenever the list has changed since.
    CNetObject::QuietMarks& quietMarks = CNetObject::quietMarks();
    std::vector<CNetObject::QuietMark>& marks = quietMarks.marks;
    const u64 listVersion = CNetObject::allVersion();
    const bool marksHeld = quietMarks.version == listVersion && marks.size() == objects.size();
    if (!marksHeld) {
        // The objects lie all over memory: the one some places on is asked for.
        constexpr size_t kPrefetchQuiet = 12;
        marks.assign(objects.size(), CNetObject::QuietMark{});
        for (size_t i = 0; i < objects.size(); ++i) {
            if (i + kPrefetchQuiet < objects.size())
                __builtin_prefetch(&objects[i + kPrefetchQuiet]->quietEpoch);
            CNetObject* object = objects[i];
            marks[i] = CNetObject::QuietMark{object->quietEpoch, object->quietFrom, object->quietSpan};
            if (object->quietSlot != u32(i))
                object->quietSlot = u32(i);
        }
        quietMarks.version = listVersion;
    }
    auto quiet = [epoch, tick, &marks](size_t i) {
        const CNetObject::QuietMark& mark = marks[i];
        return epoch != 0 && mark.epoch == epoch && tick - mark.from < mark.span;
    };
    u64 quietCount = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        CNetObject* object = objects[i];
        if (i + kPrefetchObject < objects.size() && !quiet(i + kPrefetchObject))
            CNetObject::prefetchObject(objects[i + kPrefetchObject]);
        if (i + kPrefetchPointed < objects.size() && !quiet(i + kPrefetchPointed)) {
            objects[i + kPrefetchPointed]->prefetchForReplication();
            prefetchKeptDelta(objects[i + kPrefetchPointed]);
        }
        if (i + kPrefetchPartHeads < objects.size() && !quiet(i + kPrefetchPartHeads))
            objects[i + kPrefetchPartHeads]->prefetchPartHeadsForReplication();
        if (i + kPrefetchParts < objects.size() && !quiet(i + kPrefetchParts))
            objects[i + kPrefetchParts]->prefetchPartsForReplication();
        if (i + kPrefetchPartsPointed < objects.size() && !quiet(i + kPrefetchPartsPointed))
            objects[i + kPrefetchPartsPointed]->prefetchPartsPointedForReplication();
        // A quiet object's records, streams and marks stay as the tick it
        // was found quiet left them: it is due, kept, and listed for none.
        if (quiet(i)) {
            ++quietCount;
            continue;
        }
        object->quietEpoch = 0;
        marks[i].epoch = 0;
        object->dueThisTick = object->newThisTick = object->fullNeededThisTick = false;
        // Settled: every ready pump has a record with no full state due. If
        // also each pump's relevance is the one its record holds, the tick
        // leaves every record as it is: the pumps it is relevant to list the
        // object with its delta (written for them when it changed, for none
        // otherwise), and the records are not walked again.
        bool allAgain = false;
        const bool settled = steadyTick && object->recordsSettled(readyPumps, tick, kRelevantAgainAfter,
                                                                  object->periodicRelevance, allAgain,
                                                                  againMarks.data(), wasRelevant.data());
        if (object->isDeltaDue(true) && !settled) {
            // (A settled object is known to every ready pump.)
            for (u32 pumpId : readyIds)
                if (!object->isKnownTo(pumpId)) {
                    object->newThisTick = object->dueThisTick = true;
                    object->createDataStream.ResetBuffer(false);
                    object->WriteCreateData(object->createDataStream);
                    break;
                }
        }
        if (!object->dueThisTick && object->isDeltaDue(false))
            object->dueThisTick = true;
        if (!object->dueThisTick)
            continue;
        if (object->newThisTick) {
            // One message for every peer it is announced to (its bits are the
            // same for all), made for the first of them.
            CNetPump::OnceMessage announcement;
            for (size_t p = 0; p < ready.size(); ++p) {
                if (object->isKnownTo(readyIds[p]) || announced[p] == kNewObjectsPerTick)
                    continue;
                object->createDataStream.ResetBitIndex();
                if (!g_sharedMessages)
                    ready[p]->AddOnce(object->createDataStream, 53, true);
                else {
                    if (!announcement)
                        announcement = CNetPump::MakeOnce(object->createDataStream, 53);
                    ready[p]->AddOnce(announcement, true);
                }
                object->setKnownTo(readyIds[p], true);
                ++announced[p];
                if (ready[p]->netVariablesSent)
                    announcedOwners[p].push_back(object->netId);
            }
        }

        prepareDelta(object, true);
        const bool deltaPossible = !object->newThisTick && object->writtenBeforeThisTick && g_deltaMode;
        bool asked = false;
        if (settled && deltaPossible) {
            // Relevance is asked as the walk below would: unless every pump
            // has it again by time alone.
            if (!allAgain) {
                object->relevanceTo(viewers, relevance);
                asked = true;
            }
            // (The records are as recordsSettled read them: nothing since
            // wrote to them.)
            if (CNetObject::relevanceStands(ready.size(), againMarks.data(), wasRelevant.data(),
                                            asked ? relevance.data() : nullptr, listed.data())) {
                ++g_steadyObjects;
                if (!object->changed && (object->netFlags & 4) == 0) {
                    // Written for none with its delta kept: it stays so
                    // until it changes, the conditions change, or a record
                    // turns it relevant again by time alone.
                    Vec2f place;
                    if (epoch != 0 && object->deltaKept && object->mayStayQuiet() &&
                        (!object->viewPlace(place) || g_quietGrid.add(object, place))) {
                        object->quietEpoch = epoch;
                        object->quietFrom = tick;
                        object->quietSpan = object->periodicRelevance
                                                ? object->ticksUntilAgain(readyPumps, tick, kRelevantAgainAfter)
                                                : ~u32(0);
                        marks[i] = CNetObject::QuietMark{epoch, tick, object->quietSpan};
                    }
                    continue;
                }
                bool any = false;
                for (size_t p = 0; p < ready.size(); ++p)
                    if (listed[p]) {
                        ready[p]->objectList.push_back(object);
                        any = true;
                    }
                if (any)
                    written.push_back(object);
                continue;
            }
        }
        // How many pumps list the object with its full state, and how many
        // with its delta (written only when it changed).
        size_t listedFull = 0, listedDelta = 0;
        for (size_t p = 0; p < ready.size(); ++p) {
            listed[p] = 0;
            CNetObject::PeerRecord* record = object->peerRecord(readyIds[p]);
            if (!record) {
                object->fullNeededThisTick = true;
                continue;
            }
            bool full = !(deltaPossible && !firstSection[p]);
            bool relevant = false;
            if (object->periodicRelevance && tick - record->lastWrittenTick >= kRelevantAgainAfter) {
                relevant = true;
            } else {
                if (!asked) {
                    object->relevanceTo(viewers, relevance);
                    asked = true;
                }
                relevant = relevance[p] != 0;
            }
            if (relevant) {
                if (!record->wasRelevant)
                    full = true;
                record->wasRelevant = true;
            } else {
                record->wasRelevant = false;
            }
            if (full) {
                record->fullState = true;
                object->fullNeededThisTick = true;
            }
            if (relevant || full) {
                listed[p] = record->fullState ? 2 : 1;
                ++(record->fullState ? listedFull : listedDelta);
            }
        }
        prepareFullState(object);
        // A full state written for any peer marks the object changed for all.
        const bool changed = object->changed || object->fullNeededThisTick || (object->netFlags & 4) != 0;
        // Most objects go to no pump at all (unchanged, or seen by none).
        if (listedFull == 0 && (listedDelta == 0 || !changed))
            continue;
        bool any = false;
        for (size_t p = 0; p < ready.size(); ++p)
            if (listed[p] == 2 || (listed[p] == 1 && changed)) {
                ready[p]->objectList.push_back(object);
                any = true;
            }
        if (any)
            written.push_back(object);
    }

    g_quietObjects += quietCount;
    g_steadyObjects += quietCount;
    g_keepCounts.kept += quietCount;

    // Net variables after the announcements: the changed ones to every peer
    // that has them all, then the variables of the objects just announced
    // to such a peer, then all of them to a peer that has none yet. In this
    // order: a write marks a variable sent, so a value changed in this tick
    // would otherwise go to the one peer alone and never to the others (a
    // player named in the tick in which a peer comes in game would keep its
    // old name on every other client). A variable of an object goes only
    // to a peer told of the object: a peer of a world that takes several
    // ticks to announce gets the rest of its players' names with them.
    server_SendNetVariables(nullptr);
    for (size_t p = 0; p < ready.size(); ++p)
        server_SendNetVariablesOf(*ready[p], announcedOwners[p]);
    for (CNetPump* pump : ready)
        if (!pump->netVariablesSent) {
            server_SendNetVariables(pump);
            pump->netVariablesSent = true;
        }

    if (mapLoading)
        return;
    if (g_sectionsTogether)
        sendSnapshots(ready, written);
    else
        for (CNetPump* pump : ready)
            sendSnapshot(*pump, pump->objectList);
    // A peer that does not answer, by snapshots that do not acknowledge or by
    // none at all, is dropped.
    if (drop)
        for (CNetPump* pump : ready)
            if (!pump->dropped && pump->sendCounter >= pump->acknowledgedCounter + 391) {
                pump->dropped = true;
                if (CConsole* console = getConsole())
                    console->printf(ConsoleColour::ERROR, "Disconnecting peer : no response for %i ticks",
                                    int(pump->sendCounter - pump->acknowledgedCounter));
                drop(pump->peer);
            }
}

DeltaKeepCounts& deltaKeepCounts() { return g_keepCounts; }
void setDeltaKeepCheck(bool on) { g_keepCheck = on; }
void setDeltaKeep(bool on) { g_keep = on; }
void setDeltaKeepWithinThresholds(bool on) { g_keepWithin = on; }
void setObjectSectionsTogether(bool on) { g_sectionsTogether = on; }
void setSteadyObjectsSkipped(bool on) { g_steadySkip = on; }
void setSharedWrites(bool on)
{
    g_sharedMessages = on;
    CNetPump::setSharedWrites(on);
}
u64 steadyObjectCount() { return g_steadyObjects; }
void setQuietObjectsSkipped(bool on) { g_quietSkip = on; }
u64 quietObjectCount() { return g_quietObjects; }

void client_SendOwnSnapshot(CNetPump& pump, CNetObject* own)
{
    if (pump.body.getBitsUsed() >= 230400) {
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, " Client statestream too large = %i", int((pump.body.getBitsUsed() + 7) / 8));
        return;
    }
    // A client writes its object's delta only (never a full state for a peer).
    std::vector<CNetObject*> list;
    if (own && !processHostsServer()) {
        own->fullNeededThisTick = false;
        prepareDelta(own, false);
        list.push_back(own);
    }
    sendSnapshot(pump, list);
}

namespace {
// Property synchronisation's view of the pumps. Its pump ids count from 1
// (0 means none there), so a pump's id is handed on plus one.
class PumpPropertySync : public PropertySyncNet
{
public:
    std::vector<Pump> pumps() const override
    {
        std::vector<Pump> out;
        for (CNetPump* pump : serverPumps())
            if (pump)
                out.push_back(Pump{u32(pump->pumpId) + 1, pump->peer});
        return out;
    }
    NetObject netObject(u16 netId, u32 pumpId) const override
    {
        CNetObject* object = netId != 0 && netId <= CNetObject::kMaxNetId ? CNetObject::getByNetworkID(netId) : nullptr;
        if (!object)
            return NetObject::Missing;
        return pumpId >= 1 && object->isKnownTo(pumpId - 1) ? NetObject::OnPeer : NetObject::NotOnPeer;
    }
    void addOnce(u32 pumpId, const CBitStream& stream, u8 type, bool front) override
    {
        if (pumpId == 0 || pumpId > 256)
            return;
        if (CNetPump* pump = getPumpById(static_cast<u8>(pumpId - 1)))
            pump->AddOnce(stream, type, front);
    }
    PeerHandle mainLocalPlayerPeer() const override
    {
        return CPlayer::localPlayer ? CPlayer::localPlayer->peer : nullptr;
    }
    PeerHandle playerPeer(const CPlayer* player) const override { return player ? player->peer : nullptr; }
    bool playerIsBot(const CPlayer* player) const override { return player && player->bot; }
    std::string playerUsername(const CPlayer* player) const override
    {
        return player ? player->getUsername() : std::string();
    }
    const CPlayer* firstPlayer() const override
    {
        CPlayerManager* manager = getPlayerManager();
        return manager && !manager->players.empty() ? manager->players.front() : nullptr;
    }
    int playerCount() const override
    {
        CPlayerManager* manager = getPlayerManager();
        return manager ? static_cast<int>(manager->players.size()) : 0;
    }
    u64 gameTick() const override { return currentTick(); }
};

PumpPropertySync& pumpPropertySync()
{
    static PumpPropertySync sync;
    return sync;
}
} // namespace

void installPumpPropertySync() { setPropertySyncNet(&pumpPropertySync()); }
void uninstallPumpPropertySync()
{
    if (&getPropertySyncNet() == &pumpPropertySync())
        setPropertySyncNet(nullptr);
}
