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

struct NetObjectTable
{
    CNetObject* (&byId)[CNetObject::kMaxNetId + 1] = g_objectsById;
    std::vector<CNetObject*> all;
    u16 lastAssigned = 0;
    // The ids that name an object; at kMaxNetId a new object gets none.
    u32 idsInUse = 0;
    bool limitReported = false;
    bool assigns = false;
    std::function<s32(const std::string&)> factoryIndexOf;
};

NetObjectTable& table()
{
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
    t.all.push_back(this);
}

CNetObject::~CNetObject() { Unlist(); }

void CNetObject::Unlist()
{
    NetObjectTable& t = table();
    if (netId != 0 && netId <= kMaxNetId && t.byId[netId] == this) {
        t.byId[netId] = nullptr;
        --t.idsInUse;
        t.limitReported = false;
    }
    auto it = std::find(t.all.begin(), t.all.end(), this);
    if (it != t.all.end())
        t.all.erase(it);
    netId = 0;
}

void CNetObject::UnlistFromAllWhere(bool (*going)(const CNetObject*))
{
    std::erase_if(table().all, [going](const CNetObject* object) { return going(object); });
}

bool CNetObject::hasFreeNetworkID() { return table().idsInUse < kMaxNetId; }

void CNetObject::WriteDelta(CBitStream&, CBitStream*, CBitStream&) { changed = false; }

bool CNetObject::ReadDelta(CBitStream&, CBitStream*, _ENetPeer*, bool) { return true; }

void CNetObject::WriteCreateData(CBitStream& out)
{
    if (netClass == kClassNone)
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "Default netclass or not initialized %i", int(netClass));
    out.write_u16(netId);
    out.write_s16(static_cast<s16>(factoryIndex));
    out.write_s16(static_cast<s16>(cacheIndex));
}

bool CNetObject::ReadCreateData(CBitStream&, bool) { return true; }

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

void CNetObject::relevanceTo(const std::vector<RelevanceViewer>& viewers, std::vector<u8>& relevant)
{
    relevant.resize(viewers.size());
    for (size_t i = 0; i < viewers.size(); ++i)
        relevant[i] = isRelevantTo(viewers[i].player) ? 1 : 0;
}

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

void CNetObject::setFactoryName(const std::string& name)
{
    className = name;
    const auto& lookup = table().factoryIndexOf;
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
    if (pumpId < peerStates.size())
        peerStates[pumpId].clear();
}

void CNetObject::setKnownTo(u32 pumpId, bool known)
{
    if (pumpId >= kPumpSlots)
        return;
    clearPeerRecord(pumpId);
    if (!known)
        return;
    if (pumpId >= peerRecords.size())
        peerRecords.resize(pumpId + 1);
    peerRecords[pumpId].known = true;
}

bool CNetObject::recordsSettled(const u32* pumpIds, size_t count, u32 tick, u32 period, bool again,
                                bool& allAgain) const
{
    const PeerRecord* const records = peerRecords.data();
    const size_t size = peerRecords.size();
    bool settled = true, due = again;
    for (size_t p = 0; p < count; ++p) {
        const u32 id = pumpIds[p];
        if (id >= size)
            return false;
        const PeerRecord& record = records[id];
        settled &= record.known & !record.fullState;
        due &= tick - record.lastWrittenTick >= period;
    }
    allAgain = due;
    return settled;
}

bool CNetObject::relevanceStands(const u32* pumpIds, size_t count, u32 tick, u32 period, bool again,
                                 const u8* relevance, u8* listed) const
{
    const PeerRecord* const records = peerRecords.data();
    const size_t size = peerRecords.size();
    bool stands = true;
    for (size_t p = 0; p < count; ++p) {
        const u32 id = pumpIds[p];
        if (id >= size)
            return false;
        const PeerRecord& record = records[id];
        const bool now = (again & (tick - record.lastWrittenTick >= period)) | (relevance && relevance[p] != 0);
        stands &= now == record.wasRelevant;
        listed[p] = u8(now);
    }
    return stands;
}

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

StateMap& CNetObject::baselines(u32 pumpId)
{
    if (pumpId >= peerStates.size())
        peerStates.resize(pumpId + 1);
    return peerStates[pumpId];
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
    if (a.data.size() * 8 < used || b.data.size() * 8 < used)
        return false;
    if (whole > 0 && std::memcmp(a.data.data(), b.data.data(), whole) != 0)
        return false;
    const u32 rest = used % 8;
    if (rest == 0)
        return true;
    const u8 mask = static_cast<u8>(0xFF00u >> rest);
    return ((a.data[whole] ^ b.data[whole]) & mask) == 0;
}
} // namespace

StateRef CNetObject::writtenStateCopy()
{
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
    s64 tried = lastDeltaTick;
    for (s32 n = 0; n < 300 && tried >= 0; ++n, --tried)
        if (CBitStream* found = receivedStates.find(static_cast<u32>(tried)))
            return found;
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "STATE NOT FOUND %i; actualstate %i size %i", int(tried + 1), int(tick),
                        int(receivedStates.size()));
    return nullptr;
}

void CNetObject::prefetchObject(const CNetObject* object)
{
    // A window as large as the largest object class (a blob), from the net
    // object part on; a prefetch past an object's end is harmless.
    constexpr size_t kBytes = 1792;
    const char* bytes = reinterpret_cast<const char*>(object);
    for (size_t offset = 0; offset < kBytes; offset += 64)
        __builtin_prefetch(bytes + offset);
}

void CNetObject::prefetchForReplication() const
{
    // The records' lines, the partial ones at either end included.
    const uintptr_t first = reinterpret_cast<uintptr_t>(peerRecords.data());
    const uintptr_t end = first + peerRecords.size() * sizeof(PeerRecord);
    for (uintptr_t line = first & ~uintptr_t(63); line < end; line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
    __builtin_prefetch(previousStateStream.getBytes());
}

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
    if (pumpId < peerRecords.size())
        __builtin_prefetch(&peerRecords[pumpId], 1);
    if (pumpId < peerStates.size())
        __builtin_prefetch(&peerStates[pumpId], 1);
    lastWrittenCopy.prefetch();
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
}

void CNetObject::prefetchWriterRecords() const
{
    for (const auto& [data, bytes] :
         {std::pair{reinterpret_cast<uintptr_t>(peerRecords.data()), peerRecords.size() * sizeof(PeerRecord)},
          std::pair{reinterpret_cast<uintptr_t>(peerStates.data()), peerStates.size() * sizeof(StateMap)}})
        for (uintptr_t line = data & ~uintptr_t(63); line < data + bytes; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
    lastWrittenCopy.prefetch();
    __builtin_prefetch(deltaStream.getBytes());
    __builtin_prefetch(writtenStateStream.getBytes());
}

void CNetObject::prefetchWriterBaselines() const
{
    for (const StateMap& states : peerStates)
        states.prefetchEnd();
    if (const CBitStream* copy = lastWrittenCopy.get())
        __builtin_prefetch(copy->data.data());
}

void CNetObject::prefetchWriterBaseline(u32 pumpId) const
{
    if (pumpId < peerStates.size())
        peerStates[pumpId].prefetchEnd();
    if (const CBitStream* copy = lastWrittenCopy.get())
        __builtin_prefetch(copy->data.data());
}
