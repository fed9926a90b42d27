#include "net/NetPump.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "app/TextUtils.h"
#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetVar.h"

namespace {
struct PumpTable
{
    std::array<CNetPump*, 256> byId{};
    u8 lastId = 255;
    std::vector<CNetPump*> server;
    CNetPump* client = nullptr;
    PacketSink* sink = nullptr;
};

PumpTable& pumps()
{
    static PumpTable t;
    return t;
}

std::mutex& deltaWriterLock()
{
    static std::mutex lock;
    return lock;
}

bool& sharedWrites()
{
    static bool on = true;
    return on;
}

u32 currentTick()
{
    CTaskScheduler* scheduler = getTaskScheduler();
    return scheduler ? static_cast<u32>(scheduler->tickCount) : 0;
}
} // namespace

void setDefaultPacketSink(PacketSink* sink) { pumps().sink = sink; }
PacketSink* defaultPacketSink() { return pumps().sink; }

CNetPump* getPumpById(u8 id) { return pumps().byId[id]; }

std::vector<CNetPump*>& serverPumps() { return pumps().server; }
CNetPump*& clientServerPump() { return pumps().client; }

CNetPump* pumpOfPeer(const _ENetPeer* peer)
{
    if (!peer)
        return nullptr;
    for (CNetPump* pump : pumps().server)
        if (pump && pump->peer == peer)
            return pump;
    return nullptr;
}

CNetPump::CNetPump(_ENetPeer* peer_, bool compression_, PacketSink* sink_)
    : peer(peer_), sink(sink_ ? sink_ : pumps().sink), body(kBodyBytes), compression(compression_)
{
    PumpTable& t = pumps();
    bool found = false;
    u8 id = t.lastId;
    // Every id is probed, so a pump shares an id only when all 256 are live.
    for (u32 probe = 0; probe < 256; ++probe) {
        id = static_cast<u8>(id + 1);
        t.lastId = id;
        if (t.byId[id] == nullptr) {
            found = true;
            break;
        }
    }
    if (!found) {
        // Admission refuses a peer before all ids are taken, so the session
        // never comes here; the id would be shared, replication to both
        // unsound.
        if (CConsole* console = getConsole())
            console->print("Peers limit reached! BAD THINGS WILL NOW HAPPEN!!!!!", ConsoleColour::ERROR);
        id = static_cast<u8>(1 + randomInt(253));
        t.lastId = id;
    }
    pumpId = id;
    t.byId[id] = this;
}

CNetPump::~CNetPump()
{
    PumpTable& t = pumps();
    if (t.byId[pumpId] == this)
        t.byId[pumpId] = nullptr;
    CNetObject::dropPeerRecords(pumpId);
    ClearOnceQueue();
    objectList.clear();
    t.server.erase(std::remove(t.server.begin(), t.server.end(), this), t.server.end());
    if (t.client == this)
        t.client = nullptr;
}

CNetPump::OnceMessage CNetPump::MakeOnce(const CBitStream& params, u8 onceType)
{
    auto message = std::make_shared<CBitStream>((params.getBitsUsed() + 7) / 8 + 1);
    message->write_u8(onceType);
    if (params.getBitsUsed() > 0)
        message->writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
    return message;
}

void CNetPump::AddOnce(const CBitStream& params, u8 onceType, bool front)
{
    AddOnce(MakeOnce(params, onceType), front);
}

void CNetPump::AddOnce(OnceMessage message, bool front)
{
    if (!message)
        return;
    auto& list = onceQueue[sendCounter + 1];
    if (front)
        list.push_front(std::move(message));
    else
        list.push_back(std::move(message));
}

void CNetPump::ClearOnceQueue() { onceQueue.clear(); }

void CNetPump::ClearForMapRestart()
{
    mapChangeMark = sendCounter;
    bool variableLost = false;
    for (const auto& [tick, list] : onceQueue)
        for (const auto& message : list)
            if (message->getBitsUsed() >= 8 && message->getBytes()[0] == CNetVar::kOnceType)
                variableLost = true;
    ClearOnceQueue();
    if (variableLost)
        netVariablesSent = false;
}

void CNetPump::StateGC(u32 limit)
{
    onceQueue.erase(onceQueue.begin(), onceQueue.lower_bound(limit));
}

size_t CNetPump::queuedOnceCount() const
{
    size_t n = 0;
    for (const auto& [tick, list] : onceQueue)
        n += list.size();
    return n;
}

void CNetPump::WriteOnceSection()
{
    for (const auto& [tick, list] : onceQueue) {
        u64 bits = 0;
        for (const auto& message : list)
            bits += message->getBitsUsed();
        body.write_u8(kOnceSection);
        body.write_u32(tick);
        body.write_u32(static_cast<u32>(bits));
        body.write_u16(static_cast<u16>(list.size()));
        for (const auto& message : list)
            if (message->getBitsUsed() > 0)
                body.writeBitStream(message.get(), 0, static_cast<s32>(message->getBitsUsed()));
    }
    ClearOnceQueue();
}

bool CNetPump::sameOnceQueue(const CNetPump& other) const
{
    if (onceQueue.size() != other.onceQueue.size())
        return false;
    for (auto mine = onceQueue.begin(), theirs = other.onceQueue.begin(); mine != onceQueue.end(); ++mine, ++theirs)
        if (mine->first != theirs->first || mine->second != theirs->second)
            return false;
    return true;
}

void CNetPump::WriteOnceSectionOf(const CNetPump& other, u32 begin, u32 end)
{
    if (end > begin)
        body.writeBitStream(&other.body, static_cast<s32>(begin), static_cast<s32>(end - begin));
    ClearOnceQueue();
}

CNetPump::RecordWrite CNetPump::writeObjectRecord(CNetObject& object, u32 count, u32 tick, SharedRecord* shared,
                                                  const CBitStream** madeBits, bool writeBits)
{
    if (!object.changed && (object.netFlags & 4) == 0) {
        const CNetObject::PeerRecord* known = object.peerRecord(pumpId);
        if (known && !known->fullState)
            return RecordWrite::Skipped;
    }
    CNetObject::PeerRecord& record = object.ensurePeerRecord(pumpId);
    // The count field is 16 bits and a receiver takes fewer than 15001
    // records; the rest wait for the next snapshot.
    if (count >= 15000)
        return RecordWrite::Full;
    // The state this peer holds after this snapshot, the baseline of the
    // next delta sent on this pump, under the counter the snapshot being
    // built gets: the object's one copy of its written state, which every
    // peer it is written for this tick stores (a copy is never written once
    // stored, so it need not be one a peer).
    if (g_deltaMode) {
        PeerBaselines::Map baselines = object.baselines(pumpId);
        if (!firstSection)
            baselines.trim(sendCounter);
        // The states older than the one the peer holds serve no later delta:
        // without this an object written for many peers over a few ticks
        // (a join) keeps a row a tick for good.
        baselines.dropBeforeAcknowledged(acknowledgedCounter);
        if (!shared)
            baselines.insert(sendCounter + 1, object.writtenStateCopy());
        else {
            if (shared->columns > 0)
                baselines.reserveColumns(shared->columns);
            // The written state is the same for every pump of the tick.
            if (!shared->copy)
                shared->copy = object.writtenStateCopy();
            baselines.insert(sendCounter + 1, shared->copy);
        }
    }
    object.deltaStream.ResetBitIndex();
    object.fullStateStream.ResetBitIndex();
    object.writtenStateStream.ResetBitIndex();
    CBitStream& source = record.fullState ? object.fullStateStream : object.deltaStream;
    if (!shared) {
        body.write_u16(object.netId);
        if (source.getBitsUsed() > 0)
            body.writeBitStream(&source, 0, static_cast<s32>(source.getBitsUsed()));
    } else {
        // The record's bits made once, then copied: the same bits as the
        // net id and the stream written one after the other (the stream
        // lands on a whole byte of the record, as it does after the id).
        CBitStream& bits = record.fullState ? shared->full : shared->delta;
        bool& made = record.fullState ? shared->fullMade : shared->deltaMade;
        if (!made) {
            bits.ResetBuffer(false);
            bits.write_u16(object.netId);
            if (source.getBitsUsed() > 0)
                bits.writeBitStream(&source, 0, static_cast<s32>(source.getBitsUsed()));
            made = true;
        }
        if (madeBits)
            *madeBits = &bits;
        if (writeBits)
            body.writeBitStream(&bits, 0, static_cast<s32>(bits.getBitsUsed()));
    }
    record.fullState = false;
    record.lastWrittenTick = tick;
    return RecordWrite::Written;
}

void CNetPump::WriteObjectDeltasForAll(const std::vector<CNetPump*>& pumps, const std::vector<CNetObject*>& order)
{
    // With shared writes, every section after the first follows the first
    // while it holds the same records, object by object (the records of an
    // object written for many peers are the same bits for all of them: a
    // burst of new objects, or peers that see the same part of the world):
    // its records are kept as they would be, but its bits are not put in
    // its body one record at a time. When it first differs from the first
    // section (or at the end), the run of the first section's bits it has
    // followed, from that section's first record on, is copied into its
    // body at once, and it goes on alone. The bits are the same.
    struct Section
    {
        CNetPump* pump;
        u32 countAt;
        u32 count;
        size_t next;
        bool full;
        bool following;
        // The object at hand is listed for the section.
        bool listedNow;
    };
    std::vector<Section> sections;
    sections.reserve(pumps.size());
    const bool follow = sharedWrites();
    for (CNetPump* pump : pumps) {
        pump->body.write_u8(kObjectSection);
        sections.push_back(Section{pump, pump->body.getBitIndex(), 0, 0, false, follow && !sections.empty(), false});
        pump->body.write_u16(0);
    }
    // Where the first section's records start, in its body.
    const u32 runStart = sections.empty() ? 0 : sections.front().pump->body.getBitIndex();
    size_t followers = sections.empty() ? 0 : sections.size() - 1;
    if (!follow)
        followers = 0;
    // The first section's last record: where it starts in its body, and
    // the byte of its stream that holds its last bit.
    struct LastRecord
    {
        u32 start = 0;
        u8 tail = 0;
        bool any = false;
    };
    LastRecord last, lastBefore;
    // A follower's run, up to `end` in the first section's body (whose last
    // record is `lastOfRun`), into its own. The bits past the run in its
    // last byte are left as the follower's own write of that record leaves
    // them (they are sent, in the packet's last byte): a record that starts
    // on a whole byte is put as its stream's bytes, the last one whole; one
    // that does not leaves the bits after it as they were.
    auto catchUp = [&](Section& section, u32 end, const LastRecord& lastOfRun) {
        section.following = false;
        --followers;
        if (end <= runStart)
            return;
        CBitStream& body = section.pump->body;
        const u32 at = body.getBitIndex();
        const u32 endHere = at + (end - runStart);
        const size_t lastByte = (size_t(endHere) + 7) / 8 - 1;
        const u8 own = lastByte < body.data.size() ? body.data[lastByte] : 0;
        body.writeBitStream(&sections.front().pump->body, static_cast<s32>(runStart), static_cast<s32>(end - runStart));
        if (endHere % 8 != 0 && lastOfRun.any && body.getBitIndex() == endHere) {
            const u32 startHere = at + (lastOfRun.start - runStart);
            const u8 after = startHere % 8 == 0 ? lastOfRun.tail : own;
            const u8 run = static_cast<u8>(0xFF << (8 - endHere % 8));
            body.data[lastByte] = static_cast<u8>((body.data[lastByte] & run) | (after & ~run));
        }
    };
    const u32 tick = currentTick();
    // What the pumps written for the object share, made by the first that
    // needs it (its streams are kept from call to call).
    static SharedRecord shared;
    // The sections that list the object at hand.
    std::vector<Section*> listing;
    listing.reserve(sections.size());
    auto write = [tick](Section& section, CNetObject* object, const CBitStream** made, bool writeBits) {
        if (section.full)
            return;
        switch (section.pump->writeObjectRecord(*object, section.count, tick, &shared, made, writeBits)) {
        case RecordWrite::Written:
            ++section.count;
            break;
        case RecordWrite::Full:
            section.full = true;
            break;
        case RecordWrite::Skipped:
            break;
        }
    };
    std::lock_guard<std::mutex> hold(deltaWriterLock());
    // A few objects ahead: the object's fields, then its records and
    // baselines for all the pumps (side by side, by pump id), then where
    // each baseline map stores next.
    constexpr size_t kPrefetchFields = 3, kPrefetchRecords = 2, kPrefetchBaselines = 1;
    const size_t total = order.size();
    for (size_t i = 0; i < total; ++i) {
        if (i + kPrefetchFields < total && order[i + kPrefetchFields])
            order[i + kPrefetchFields]->prefetchWriterFields();
        if (i + kPrefetchRecords < total && order[i + kPrefetchRecords])
            order[i + kPrefetchRecords]->prefetchWriterRecords();
        if (i + kPrefetchBaselines < total && order[i + kPrefetchBaselines])
            order[i + kPrefetchBaselines]->prefetchWriterBaselines();
        CNetObject* object = order[i];
        if (!object)
            continue;
        shared.reset();
        listing.clear();
        for (Section& section : sections) {
            const std::vector<CNetObject*>& list = section.pump->objectList;
            while (section.next < list.size() && !list[section.next])
                ++section.next;
            section.listedNow = section.next < list.size() && list[section.next] == object;
            if (section.listedNow) {
                ++section.next;
                listing.push_back(&section);
            }
        }
        shared.columns = sharedWrites() ? u32(listing.size()) : 0;
        if (followers == 0) {
            for (Section* section : listing)
                write(*section, object, nullptr, true);
            continue;
        }
        // The first section's record of the object (none: no bits), and
        // where it starts: each follower's record is compared with it.
        const u32 firstBefore = sections.front().pump->body.getBitIndex();
        const CBitStream* firstMade = nullptr;
        lastBefore = last;
        for (Section* section : listing) {
            const CBitStream* made = nullptr;
            if (section == &sections.front()) {
                write(*section, object, &firstMade, true);
                if (section->pump->body.getBitIndex() == firstBefore)
                    firstMade = nullptr;
                if (firstMade && firstMade->getBitsUsed() > 0)
                    last = LastRecord{firstBefore, firstMade->getBytes()[(firstMade->getBitsUsed() - 1) / 8], true};
                continue;
            }
            if (!section->following) {
                write(*section, object, nullptr, true);
                continue;
            }
            const u32 countBefore = section->count;
            write(*section, object, &made, false);
            if (section->count == countBefore)
                made = nullptr;
            if (made != firstMade) {
                catchUp(*section, firstBefore, lastBefore);
                if (made)
                    section->pump->body.writeBitStream(made, 0, static_cast<s32>(made->getBitsUsed()));
            }
        }
        // A follower that does not list the object differs when the first
        // section wrote a record of it.
        if (firstMade)
            for (Section& section : sections)
                if (section.following && !section.listedNow)
                    catchUp(section, firstBefore, lastBefore);
    }
    if (followers > 0) {
        const u32 end = sections.front().pump->body.getBitIndex();
        for (Section& section : sections)
            if (section.following)
                catchUp(section, end, last);
    }
    for (Section& section : sections) {
        CNetPump& pump = *section.pump;
        for (; section.next < pump.objectList.size(); ++section.next)
            if (CNetObject* object = pump.objectList[section.next]) {
                // Objects out of order come one pump at a time: each takes
                // its copy and bits as the pump alone would.
                shared.reset();
                write(section, object, nullptr, true);
            }
        const u32 end = pump.body.getBitIndex();
        pump.body.overwrite_at_bit_u16(section.countAt, static_cast<u16>(section.count));
        pump.body.SetBitIndex(end);
        pump.firstSection = false;
    }
    shared.reset();
}

void CNetPump::setSharedWrites(bool on) { sharedWrites() = on; }

void CNetPump::WriteObjectDeltas(const std::vector<CNetObject*>& objects)
{
    body.write_u8(kObjectSection);
    const u32 countAt = body.getBitIndex();
    body.write_u16(0);
    u32 count = 0;
    // The writer's lock is held over the section: no other code takes it,
    // and taking it for each record cost more than the record's bits.
    std::lock_guard<std::mutex> hold(deltaWriterLock());
    // The objects lie all over memory and each is read for every peer: the
    // processor is asked a few objects ahead for the lines the writer reads,
    // in three steps, each reading only what the one before fetched.
    constexpr size_t kPrefetchFields = 6, kPrefetchRecord = 4, kPrefetchBaseline = 2;
    const size_t total = objects.size();
    const u32 tick = currentTick();
    for (size_t i = 0; i < total; ++i) {
        if (i + kPrefetchFields < total && objects[i + kPrefetchFields])
            objects[i + kPrefetchFields]->prefetchWriterFields();
        if (i + kPrefetchRecord < total && objects[i + kPrefetchRecord])
            objects[i + kPrefetchRecord]->prefetchWriterRecord(pumpId);
        if (i + kPrefetchBaseline < total && objects[i + kPrefetchBaseline])
            objects[i + kPrefetchBaseline]->prefetchWriterBaseline(pumpId);
        CNetObject* object = objects[i];
        if (!object)
            continue;
        const RecordWrite written = writeObjectRecord(*object, count, tick);
        if (written == RecordWrite::Full)
            break;
        if (written == RecordWrite::Written)
            ++count;
    }
    const u32 end = body.getBitIndex();
    body.overwrite_at_bit_u16(countAt, static_cast<u16>(count));
    body.SetBitIndex(end);
    firstSection = false;
}

u32 CNetPump::SendSnapshot()
{
    lastSnapshotSize = 0;
    static CBitStream packet(kBodyBytes);
    packet.ResetBitIndex();
    packet.bitsUsed = 0;
    packet.autoGrow = true;
    ++sendCounter;
    packet.write_u8(kSnapshotPacket);
    packet.write_u32(sendCounter);
    packet.write_u32(receivedCounter);
    packet.write_u32(body.getBitsUsed());
    if (body.getBitsUsed() > 0)
        packet.writeBitStream(&body, 0, static_cast<s32>(body.getBitsUsed()));
    if (peer) {
        if (compression)
            packet.Compress(1);
        lastSnapshotSize = (packet.getBitsUsed() + 7) / 8;
        if (sink)
            sink->sendPacket(peer, packet, 0, true);
    }
    body.ResetBitIndex();
    body.bitsUsed = 0;
    return lastSnapshotSize;
}
