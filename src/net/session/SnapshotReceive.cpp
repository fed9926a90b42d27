/*
 * Decodes a peer's snapshot and applies it to the world. RecdDeltas checks the header, copies the
 * body into a stream of its own and moves the pump's counters on; then a Reader walks the
 * sections: onceGroup runs numbered one-time messages, objectSection reads object deltas against
 * states kept from earlier snapshots. Both use the pump's counters, so these must be set before a
 * section is read. A false from either ends the reading, puts the four saved counters back and
 * lowers failCounter; when that runs out the session is asked to disconnect the peer.
 */
#include "net/session/SnapshotReceive.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/BitStream.h"
#include "data/Properties.h"
#include "map/LegacyPhysics.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/NetVar.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {
// The handler lives in a function-local static, so it is built on first use. It is empty until
// setCoinDropHandler runs, and a caller must test it: calling an empty std::function throws.
std::function<void(f32, f32, u16, u16)>& coinDrop()
{
    static std::function<void(f32, f32, u16, u16)> handler;
    return handler;
}

// A property message looks up a holder id below 500000 as a net object; these two ids stand for
// the world's rules and map instead.
constexpr u32 kRulesHolder = 500000;
constexpr u32 kMapHolder = 600000;

// Without a console the line is dropped, so reading a snapshot does not depend on one being there.
template <typename... Args>
void say(SColor colour, const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printf(colour, format, args...);
}

template <typename... Args>
void sayDefault(const char* format, const Args&... args)
{
    if (CConsole* console = getConsole())
        console->printfDefault(format, args...);
}

// A process that is server and client at once is not pure; it still reads the water, fire and
// sector messages that a pure server passes over.
bool isPureServer() { return processHostsServer() && !processIsClient(); }

// The server writes its object records in much the same order every
// snapshot: the ids of the last section read from it, in order, tell the
// reader which objects come next, and what applying their deltas reads is
// asked for from memory a few records ahead (the objects lie all over it).
struct DeltaReadOrder
{
    u32 section = 0;           // the section being read (0: none yet)
    std::vector<u16> previous; // the last section's ids
    std::vector<u16> current;  // this section's so far
};

// One order serves the whole process, not one per pump. A wrong guess costs only a useless
// prefetch, since the reader looks each object up by the id in its record.
DeltaReadOrder& deltaReadOrder()
{
    static DeltaReadOrder order;
    return order;
}

// Asks for the objects expected after the one at `place` of the last
// section: the next one's last stage, the one after's stage before, and so on.
void prefetchDeltaReadsAfter(const std::vector<u16>& previous, u32 place)
{
    // With three stages and place 10, stage 0 goes to entry 13, stage 1 to 12 and stage 2 to 11,
    // so an object gets its stages in turn as the reader draws nearer. Entries past the end of the
    // list are passed over.
    for (int stage = 0; stage < CNetObject::kDeltaReadStages; ++stage) {
        const size_t at = size_t(place) + size_t(CNetObject::kDeltaReadStages - stage);
        if (at >= previous.size())
            continue;
        // An id from the last section may belong to nothing by now, so the lookup can give null.
        if (const CNetObject* ahead = CNetObject::getByNetworkID(previous[at]))
            ahead->prefetchForDeltaRead(stage);
    }
}

CNetObject* findObject(u16 id)
{
    if (id == 0 || id > CNetObject::kMaxNetId) {
        say(ConsoleColour::ERROR, "Net object not found. Id = 0");
        return nullptr;
    }
    return CNetObject::getByNetworkID(id);
}

bool isBlobClass(const CNetObject* object) { return object && (object->netClass == 13 || object->netClass == 14); }

// The cast and netClass must agree before blobName is read; otherwise just the ids are printed.
// Null is what a section that fails on its first record passes.
void logLastNetObject(CNetObject* object)
{
    if (!object)
        say(ConsoleColour::ERROR, "RecdDeltas: no last object");
    else if (auto* blob = dynamic_cast<CBlob*>(object); blob && isBlobClass(object))
        say(ConsoleColour::ERROR, "RecdDeltas: last blob id %i, cache %i, name %s", int(object->netId),
            int(object->cacheIndex), blob->blobName.c_str());
    else
        say(ConsoleColour::ERROR, "RecdDeltas: last netobj id %i, cache %i", int(object->netId), int(object->cacheIndex));
}

// Whether the player behind a client's pump may change the holder's
// properties: a blob's only by the player whose blob it is, a player's only
// by that player.
bool senderHasAuthority(CNetObject* object, _ENetPeer* sender, u32 holder, u32 propertyId, const char* what)
{
    // A client with no player, or a player with no blob, is refused any blob. The result starts as
    // true, so the test bears only on blobs and players. The object must not be null, as netClass
    // is read from it.
    CPlayer* player = sender ? CPlayer::findByPeer(sender) : nullptr;
    bool allowed = true;
    if (isBlobClass(object))
        allowed = player && player->blob && static_cast<CNetObject*>(player->blob) == object;
    else if (object->netClass == CNetObject::kClassPlayer)
        allowed = player && static_cast<CNetObject*>(player) == object;
    if (!allowed)
        say(ConsoleColour::WARNING,
            "Error receiving property - sender does not posses authority - (%s) propid %i id %i sender %s", what,
            int(propertyId), int(holder), player ? player->getUsername().c_str() : "[null]");
    return allowed;
}

CProperties* holderProperties(u32 holder) { return CProperties::findBySyncId(holder); }

// Lives for one snapshot and refers to the session, pump and body stream, which must outlive it.
// From its methods, false means the whole snapshot is given up; true may still mean that a message
// had no effect, such as a team change for an unknown object.
struct Reader
{
    SnapshotSession& session;
    bool fromClient;
    CNetPump& pump;
    CBitStream& in;
    std::string debugText;

    bool onceMessage(u8 type, u32 count);
    bool objectSection();
    bool onceGroup();
};

bool Reader::onceMessage(u8 type, u32 count)
{
    const bool pure = isPureServer();
    // The refusal stands apart from the reading so that it comes before any payload is taken.
    // Types 56, 70, 71 and 72 are not in the list: they are read from a client too, and 71 and 72
    // check the sender further down.
    switch (type) {
    case 53:
    case 54:
    case 58:
    case 64:
    case 65:
    case 67:
    case 68:
    case 69:
    case 73:
    case 74:
    case 80:
        // What only a server sends is refused from a client.
        if (fromClient) {
            say(ConsoleColour::WARNING, "Refused once message %i from a client", int(type));
            return false;
        }
        break;
    default:
        break;
    }
    switch (type) {
    case 53:
        if (!Receive_CreateData(in))
            sayDefault("PACKET_SNAPSHOT_ONCE_NEWOBJECT : Object could not be created\n");
        return true;
    case 54:
        DeleteNetObject(in);
        return true;
    case 56:
        // Only a warning: the variable is read all the same, which keeps the cursor in step for
        // the next message.
        if (pure)
            say(ConsoleColour::WARNING, "Fail in Once: PACKET_SNAPSHOT_ONCE_VARIABLE (no client)");
        if (!Receive_NetVariable(in)) {
            sayDefault("Error reading net variable\n");
            return false;
        }
        return true;
    case 58: {
        CWorldState* world = getWorldState();
        if (!world || !world->map || !world->map->recdMapTile(in)) {
            say(ConsoleColour::WARNING, "Fail in Once: PACKET_SNAPSHOT_ONCE_MAPTILE");
            return false;
        }
        return true;
    }
    case 64: {
        CWorldState* world = getWorldState();
        return world && world->map && world->map->recdCollapse(in);
    }
    case 65: {
        u16 id = 0;
        u8 team = 0;
        if (!in.saferead_u16(id) || !in.saferead_u8(team))
            return false;
        // Id 0 and ids above kMaxNetId are kept from the lookup. A dynamic_cast of null gives
        // null, so an unknown id and an object that is no blob end in the same message. Both
        // fields are consumed by then, so the next message can still be read.
        CBlob* blob = dynamic_cast<CBlob*>(id != 0 && id <= CNetObject::kMaxNetId ? CNetObject::getByNetworkID(id) : nullptr);
        if (blob)
            blob->setTeamNum(team);
        else
            sayDefault("Object for command not found (PACKET_SNAPSHOT_ONCE_CHANGETEAM) %i", int(id));
        return true;
    }
    case 67: {
        u32 id = 0;
        u8 state = 0;
        CWorldState* world = getWorldState();
        if (!world || !world->map)
            return false;
        if (!in.saferead_u32(id) || !in.saferead_u8(state))
            return false;
        // The collapse bodies of that tile take the state (any but live ends
        // them at the next step); a server has its own.
        if (!processHostsServer() && world->map->debris)
            world->map->debris->SetStateByOffset(id, state);
        return true;
    }
    case 68: {
        u32 x = 0, y = 0;
        u16 amount = 0, seed = 0;
        // The coordinates travel as raw 32-bit patterns: 0x3F800000 becomes 1.0. All four fields
        // are read even with no handler set, or the next message would start in the wrong place.
        if (!in.saferead_u32(x) || !in.saferead_u32(y) || !in.saferead_u16(amount) || !in.saferead_u16(seed))
            return false;
        if (coinDrop())
            coinDrop()(std::bit_cast<f32>(x), std::bit_cast<f32>(y), amount, seed);
        return true;
    }
    case 69:
        // The peer is passed only for a message from a client; null stands for one that came from
        // the server.
        return ReceiveBlobMessage(in, fromClient ? pump.peer : nullptr);
    case 70:
        return ReceiveBlobCommand(in, fromClient ? pump.peer : nullptr);
    case 71:
    case 72: {
        const char* what = type == 71 ? "PACKET_SNAPSHOT_ONCE_PROPERTY" : "PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE";
        u32 holder = 0, propertyId = 0;
        if (!in.saferead_u32(holder))
            return false;
        // Type 71 carries the property's id here. Type 72 leaves the rest to ReadPeerProperty, so
        // propertyId stays 0 in its log lines.
        if (type == 71 && !in.saferead_u32(propertyId))
            return false;
        CWorldState* world = getWorldState();
        // A missing map, rules or object is only reported here, and control goes on to the lookup
        // below, whose result decides. Lack of authority returns at once.
        if (holder == kMapHolder && (!world || !world->map)) {
            say(ConsoleColour::WARNING,
                "Error receiving property - map does not exist yet - (%s) propid %i id %i", what, int(propertyId), int(holder));
        } else if (holder == kRulesHolder && (!world || !world->rules)) {
            say(ConsoleColour::WARNING,
                "Error receiving property - rules does not exist yet - (%s) propid %i id %i", what, int(propertyId), int(holder));
        } else if (holder < kRulesHolder) {
            const u16 low = static_cast<u16>(holder & 0xFFFF);
            CNetObject* object = low != 0 && low <= CNetObject::kMaxNetId ? CNetObject::getByNetworkID(low) : nullptr;
            if (!object)
                say(ConsoleColour::WARNING,
                    "Error receiving property - object does not exist yet - (%s) propid %i id %i", what,
                    int(propertyId), int(holder));
            else if (fromClient && !senderHasAuthority(object, pump.peer, holder, propertyId, what))
                return false;
        } else if (fromClient) {
            // The rules' and the map's properties are the server's own.
            say(ConsoleColour::WARNING,
                "Error receiving property - sender does not posses authority - (%s) propid %i id %i sender %s", what,
                int(propertyId), int(holder), "[client]");
            return false;
        }
        CProperties* properties = holderProperties(holder);
        if (!properties) {
            say(ConsoleColour::WARNING, "Properties not found (%s) id %i", what, int(holder));
            return false;
        }
        const bool read = type == 71 ? properties->getSync(propertyId, in)
                                     : properties->ReadPeerProperty(in, fromClient ? pump.peer : nullptr);
        if (!read) {
            if (type == 71)
                say(ConsoleColour::WARNING, "Error receiving property (%s) propid %i id %i", what, int(propertyId),
                    int(holder));
            else
                say(ConsoleColour::WARNING, "Error receiving property (%s) propid %i", what, int(holder));
            return false;
        }
        return true;
    }
    case 73:
    case 74: {
        if (!processIsClient() && processHostsServer())
            return true;
        CWorldState* world = getWorldState();
        CMapChunkLayer* layer = nullptr;
        // Water and fire are both read by ReadChunks, so the type only picks the layer. A missing
        // world, map or layer leaves it null and fails the snapshot, since the chunks would stay
        // unread in the stream.
        if (world && world->map)
            layer = type == 73 ? static_cast<CMapChunkLayer*>(world->map->water.get())
                               : static_cast<CMapChunkLayer*>(world->map->fire.get());
        if (!layer || !layer->ReadChunks(in)) {
            say(ConsoleColour::ERROR, type == 73 ? "Water Sync: error" : "Fire Sync: error");
            return false;
        }
        return true;
    }
    case 80: {
        if (!processIsClient() && processHostsServer())
            return true;
        CWorldState* world = getWorldState();
        return world && world->map && world->map->ReadSector(in);
    }
    default:
        say(ConsoleColour::WARNING, "Unknown minor packet in once %i; count %i", int(type), int(count));
        return false;
    }
}

bool Reader::onceGroup()
{
    u32 tick = 0, bits = 0;
    u16 count16 = 0;
    u32 count = 0;
    if (!in.saferead_u32(tick) || !in.saferead_u32(bits) || !in.saferead_u16(count16)) {
        // A short header gets a count that the limit below refuses, so it fails by the same path
        // as an absurd count.
        count = 65535;
    } else {
        count = count16;
        // Ticks must rise from group to group; a repeat is passed over whole. The length covers
        // what follows the 80-bit group header, so with the cursor at 88 and a length of 200 the
        // next section starts at 288. The sum is made in 64 bits because a large length would wrap
        // in 32.
        if (tick <= pump.lastOnceTick) {
            // Applied already: skipped by its length.
            if (u64(in.getBitIndex()) + bits > in.getBitsUsed())
                return false;
            in.SetBitIndex(in.getBitIndex() + bits);
            return true;
        }
        // Taken before the messages run, so a group that was begun counts as applied even if a
        // later message in it fails.
        pump.lastOnceTick = tick;
    }
    if (count > 100)
        sayDefault("PACKET_SNAPSHOT_ONCE count %i", int(count));
    // A group of 1500 messages is taken by a process that is only a client and refused by one that
    // hosts a server; above 6000 both refuse.
    if (count > 6000 || (count > 1000 && processHostsServer())) {
        say(ConsoleColour::WARNING, "Too much once packets , something went wrong %i", int(count));
        return false;
    }
    for (u32 i = 0; i < count; ++i) {
        u8 type = 0;
        if (!in.saferead_u8(type))
            return false;
        // Kept for the failure line in RecdDeltas, so it must be set before the message is read.
        session.lastOnceType = type;
        if (!onceMessage(type, count))
            return false;
    }
    return true;
}

bool Reader::objectSection()
{
    // Calls to UpdateAfterDelta wait here until the whole section has been read, so they run when
    // all its deltas are in place. A section that fails returns before any is made.
    std::vector<CNetObject*> postUpdate;
    // Only an object that holds a received state can carry the mark of a
    // delta from the section before.
    CNetObject::compactStateHolders();
    // However the section ends, the holders it entered are in order after
    // it: an object that goes later finds its entry at once.
    struct HoldersCompacted
    {
        ~HoldersCompacted() { CNetObject::compactStateHolders(); }
    } compacted;
    // The mark tells the second pass below which objects got a record in this section; one left
    // over from an earlier section would hide its object from that pass.
    for (size_t i = 0; i < CNetObject::stateHolderCount(); ++i)
        if (CNetObject* object = CNetObject::stateHolder(i))
            object->deltaReceived = false;
    auto bad = [] { say(ConsoleColour::ERROR, "Bad delta!"); return false; };
    u16 count = 0;
    if (!in.saferead_u16(count)) {
        sayDefault("RecdDeltas: Could not read objects %i/%i", int(in.getBitIndex()), int(in.getBitsUsed()));
        return bad();
    }
    if (count >= 15001) {
        sayDefault("WOW something wrong objects = %i)", int(count));
        return bad();
    }
    // Only the server's snapshots are read in its order (a client's carry
    // its own blob alone).
    DeltaReadOrder& order = deltaReadOrder();
    const bool lookAhead = !fromClient;
    if (lookAhead) {
        // Zero is kept for "none yet", so the number wraps from the highest u32 to 1.
        order.section = order.section == ~u32(0) ? 1 : order.section + 1;
        order.current.clear();
    }
    // However the section ends, the ids read so far are the order the next
    // one is read by (the objects were marked with their places in it).
    struct OrderKept
    {
        DeltaReadOrder* order;
        ~OrderKept()
        {
            // The swap reuses both buffers; the old list that lands in current is cleared when the
            // next section starts.
            if (order)
                std::swap(order->previous, order->current);
        }
    } keep{lookAhead ? &order : nullptr};
    CNetObject* last = nullptr;
    for (u32 i = 0; i < count; ++i) {
        u16 id = 0;
        if (!in.saferead_u16(id)) {
            sayDefault("RecdDeltas: Could not read netid %i (%i)  %i/%i", int(in.getBitIndex()),
                int(in.getBitsUsed()), int(i), int(count));
            logLastNetObject(last);
            return bad();
        }
        if (id > CNetObject::kMaxNetId) {
            say(ConsoleColour::ERROR, "Net object not found. Id = 0");
            return bad();
        }
        if (id == 0) {
            sayDefault("RecdDeltas: Something wrong netid = %i (%i)  %i/%i", 0, int(i),
                int(in.getBitIndex()), int(in.getBitsUsed()));
            logLastNetObject(last);
            return bad();
        }
        CNetObject* object = CNetObject::getByNetworkID(id);
        // An unknown id cannot be stepped over: a record carries no length, so nothing after it
        // could be found.
        if (!object)
            return bad();
        // A client sends deltas only of what its player controls.
        if (fromClient && object->ownerPeer != pump.peer && !isBlobClass(object)) {
            say(ConsoleColour::WARNING, "Refused a delta for net id %i from a client that does not control it", int(id));
            return bad();
        }
        if (lookAhead) {
            // The stored place is an index into the previous list only if the object was read in
            // the section just before; otherwise it would point at other ids. Read in section 7
            // and now in 8 it counts, read in 6 it does not. An id repeated within one section
            // fails the test too.
            if (object->deltaReadSection != 0 && object->deltaReadSection + 1 == order.section)
                prefetchDeltaReadsAfter(order.previous, object->deltaReadPlace);
            object->deltaReadSection = order.section;
            object->deltaReadPlace = u32(order.current.size());
            order.current.push_back(id);
        }
        // Entered before its read: a read that fails half-way may have
        // written part of the state already.
        object->holdsReceivedState();
        // The baseline tick is this snapshot's counter less one. With no state found, ReadDelta
        // gets null and a last argument of true. A state that is found may have been read before,
        // so its cursor goes back to the start.
        CBitStream* baseline = object->findReceivedState(pump.baselineTick);
        if (baseline)
            baseline->ResetBitIndex();
        // Zero lets the second pass replay this object again once a later section leaves it out.
        object->replayTick = 0;
        object->stateStream().ResetBitIndex();
        if (!object->ReadDelta(in, baseline, pump.peer, baseline == nullptr)) {
            say(ConsoleColour::ERROR, "Object with ID %i has bad delta", int(id));
            logLastNetObject(object);
            return bad();
        }
        // The state is stored under this snapshot's counter: what snapshot 42 leaves goes in under
        // 42, the tick that snapshot 43 looks up. With delta mode off an empty state is stored
        // instead.
        static const CBitStream kNoState;
        object->receivedStates.insert(pump.receivedCounter,
                                      StateRef::copyOf(g_deltaMode ? object->stateStream() : kNoState));
        object->lastDeltaTick = static_cast<s32>(pump.receivedCounter);
        object->deltaReceived = true;
        // Keeps the history from growing without end: at a baseline tick of 1000 the call gets
        // 700. The first test keeps the unsigned subtraction from going below zero.
        if (pump.baselineTick >= 301 && object->receivedStates.size() >= 301)
            object->receivedStates.eraseBelow(pump.baselineTick - 300);
        if ((object->netFlags & 2) && !(object->netFlags & 16))
            postUpdate.push_back(object);
        last = object;
    }
    // The objects that got no delta keep their baseline state: of those in
    // the list of all objects, only the ones whose state stream a delta
    // filled have one (a state is kept only while delta baselines are: a
    // saved world's load reads none into it). The holders this section
    // entered are put in the list's order first.
    CNetObject::compactStateHolders();
    for (size_t i = 0; i < CNetObject::stateHolderCount(); ++i) {
        CNetObject* object = CNetObject::stateHolder(i);
        if (!object || object->deltaReceived)
            continue;
        if (object->stateStream().getBitsUsed() == 0) {
            object->dropReceivedState();
            continue;
        }
        // Objects owned by another peer are left as they are; those with no owner, or owned by
        // this pump's peer, go on.
        if (object->ownerPeer && object->ownerPeer != pump.peer)
            continue;
        // The baseline is replayed once, not in every section: replayTick holds the tick used
        // until a new delta sets it back to 0. The empty stream supplies no changes, so the values
        // have to come from the baseline. With no state at that tick replayTick stays 0, and the
        // next section that leaves the object out tries again.
        if (object->replayTick == 0) {
            if (CBitStream* state = object->receivedStates.find(pump.baselineTick)) {
                object->replayTick = static_cast<s32>(pump.baselineTick);
                state->ResetBitIndex();
                CBitStream empty;
                if (!object->ReadDelta(empty, state, pump.peer, false)) {
                    say(ConsoleColour::ERROR, "Object with ID %i has bad delta (2)", int(object->netId));
                    logLastNetObject(object);
                    return bad();
                }
            }
        }
        object->receivedStates.trim(pump.baselineTick);
        if ((object->netFlags & 2) && !(object->netFlags & 16))
            postUpdate.push_back(object);
    }
    for (CNetObject* object : postUpdate)
        object->UpdateAfterDelta();
    return true;
}

u64 wallSecond() { return static_cast<u64>(std::time(nullptr)); }

struct PeerLines
{
    PrintBudget budget;
    u64 second = 0;
};

// A budget of lines per peer and second for what its snapshots make us say.
PrintBudget& budgetOf(CNetPump& pump)
{
    // For a pump with a peer the lines sit in the map, where references to entries stay valid as
    // it grows. Without a peer a local copy is worked on, and it must be written back to the pump
    // before it goes out of scope.
    static std::unordered_map<const _ENetPeer*, PeerLines> byPeer;
    PeerLines own{pump.printBudget, pump.reportSecond};
    PeerLines& lines = pump.peer ? byPeer[pump.peer] : own;
    const u64 now = wallSecond();
    // Done on the first call in a new second. The held count is printed before the reset, or it
    // would be lost: with 7 held, one line says 7 and the count starts again from 0.
    if (lines.second != now) {
        if (lines.budget.held > 0)
            say(ConsoleColour::WARNING, "%u lines about the snapshots of peer %u were not shown",
                unsigned(lines.budget.held), unsigned(pump.pumpId));
        lines.second = now;
        lines.budget.remaining = kSnapshotLinesPerSecond;
        lines.budget.held = 0;
    }
    if (!pump.peer) {
        pump.printBudget = lines.budget;
        pump.reportSecond = lines.second;
        return pump.printBudget;
    }
    return lines.budget;
}
} // namespace

PrintBudget& snapshotLinesOf(CNetPump& pump) { return budgetOf(pump); }

void setCoinDropHandler(std::function<void(f32, f32, u16, u16)> handler) { coinDrop() = std::move(handler); }

void RecdDeltas(SnapshotSession& session, bool fromClient, CNetPump& pump, CBitStream& packet)
{
    // Comes before the header is read, so that the errors about the header count against the
    // peer's lines too.
    PrintBudgetScope limit(budgetOf(pump));
    u32 counter = 0, ack = 0, bodyBits = 0;
    bool good = true;
    bool skipped = false;
    // Kept for a failed read, which puts all four back at the end.
    const u32 savedReceived = pump.receivedCounter, savedAck = pump.acknowledgedCounter,
              savedBaseline = pump.baselineTick, savedPrevious = pump.previousAcknowledgement;
    const bool header = packet.saferead_u32(counter) && packet.saferead_u32(ack) && packet.saferead_u32(bodyBits);
    const u32 bodyStart = packet.getBitIndex();
    // The comparison before the subtraction keeps an unsigned wrap from turning a short packet
    // into a huge remainder.
    const u64 left = packet.getBitsUsed() > bodyStart ? packet.getBitsUsed() - bodyStart : 0;
    // A short header, a body longer than the packet and an acknowledgement of
    // a snapshot never sent are bad before anything is taken from them.
    if (!header) {
        say(ConsoleColour::ERROR, "Bad snapshot: the header is short");
        good = false;
        skipped = true;
    } else if (bodyBits > left) {
        say(ConsoleColour::ERROR, "Bad snapshot: body of %u bits, %u in the packet", unsigned(bodyBits), unsigned(left));
        good = false;
        skipped = true;
    } else if (ack > pump.sendCounter) {
        say(ConsoleColour::ERROR, "Bad snapshot: acknowledges %u, only %u were sent", unsigned(ack), unsigned(pump.sendCounter));
        good = false;
        skipped = true;
    }
    CBitStream body;
    if (good) {
        // A copy of the body alone keeps the rest of the packet out of the readers' reach and lets
        // their cursor run from 0 to bodyBits. The packet's own cursor moves past the body even if
        // the snapshot is then skipped.
        if (bodyBits > 0)
            body.writeBitStream(&packet, static_cast<s32>(bodyStart), static_cast<s32>(bodyBits));
        body.ResetBitIndex();
        packet.SetBitIndex(bodyStart + bodyBits);
        u32 gcLimit = 0;
        // An acknowledgement older than one already taken changes nothing. Otherwise an ack of 10
        // gives StateGC a limit of 9, while 0 or 1 leaves the limit at 0 and StateGC is not
        // called.
        if (ack >= pump.acknowledgedCounter) {
            pump.previousAcknowledgement = pump.acknowledgedCounter;
            pump.acknowledgedCounter = ack;
            if (ack != 0)
                gcLimit = ack - 1;
        }
        pump.baselineTick = counter - 1;
        // A process that hosts a server compares the mark with what the peer has acknowledged, any
        // other with the snapshot's own counter. With a mark of 50, values up to 50 are skipped
        // and 51 passes; a mark of 0 switches the test off.
        const u32 markAgainst = processHostsServer() ? ack : counter;
        if (pump.mapChangeMark != 0 && pump.mapChangeMark >= markAgainst) {
            skipped = true;
        } else if (pump.receivedCounter >= counter) {
            // A stale or repeated snapshot is skipped without being bad: good stays true, so it
            // still raises failCounter below.
            skipped = true;
        }
        if (!skipped) {
            // The counter is above receivedCounter by now, so nothing wraps: after snapshot 10,
            // snapshot 13 adds 2 lost ones.
            session.trafficBad += counter - pump.receivedCounter - 1;
            pump.receivedCounter = counter;
            // A sendCounter of 100 and an ack of 94 give a round trip of 6. The check above
            // refused any ack greater than sendCounter, so the result cannot wrap. It is capped at
            // 32767 for the ping because that is stored as s16.
            pump.roundTrip = pump.sendCounter - ack;
            pump.roundTripValid = true;
            session.lastRoundTrip = pump.roundTrip;
            session.lastRoundTripValid = true;
            // The round trip in snapshots is the player's ping.
            if (session.pingedPlayer) {
                const SnapshotSession::Pinged pinged = session.pingedPlayer(pump.peer);
                if (pinged.player)
                    pinged.player->stats[PS_PING] = static_cast<s16>(std::min<u32>(pump.roundTrip, 0x7FFF));
                else if (!pinged.readOn) {
                    // A peer that is no player sends nothing the world takes:
                    // its body is not read, and the snapshot counts neither way.
                    if (gcLimit > 0)
                        pump.StateGC(gcLimit);
                    // Leaves failCounter alone, but the received and acknowledged counters stay
                    // moved on.
                    return;
                }
            }
            Reader reader{session, fromClient, pump, body, {}};
            u32 objectSections = 0;
            // Sections follow one another without a count, until the cursor reaches bodyBits. The
            // first failure stops the loop, since the start of the next section is then unknown.
            while (good && body.getBitIndex() < bodyBits) {
                u8 type = 0;
                if (!body.saferead_u8(type)) {
                    good = false;
                    break;
                }
                session.lastSectionType = type;
                if (type == 0) {
                    sayDefault("NULL PACKET (ReadPacketInSnapshot) [server %i] !\n", int(fromClient));
                    good = false;
                } else if (type == CNetPump::kObjectSection) {
                    if (++objectSections > kMaxObjectSectionsInSnapshot) {
                        say(ConsoleColour::ERROR, "Bad snapshot: more than %u object sections",
                            unsigned(kMaxObjectSectionsInSnapshot));
                        good = false;
                    } else {
                        good = reader.objectSection();
                    }
                } else if (type == CNetPump::kOnceSection) {
                    good = reader.onceGroup();
                } else {
                    say(ConsoleColour::WARNING, "Unknown packet in snapshot %i", int(type));
                    good = false;
                }
                if (good && body.getBitIndex() > bodyBits) {
                    // A reader ran past the body: what it read was not ours.
                    say(ConsoleColour::ERROR, "Packet index moved too far %i / %i", int(body.getBitIndex()), int(bodyBits));
                    good = false;
                }
            }
            if (!good)
                say(ConsoleColour::ERROR, "Bad snapshot; skipping %ib fail %i (last packet %i once %i debug %s)",
                    int(bodyBits > body.getBitIndex() ? bodyBits - body.getBitIndex() : 0), int(pump.failCounter),
                    int(session.lastSectionType), int(session.lastOnceType), reader.debugText.c_str());
        }
        // Waits until the sections have been read, because a failed snapshot's acknowledgement is
        // taken back below.
        if (good && gcLimit > 0)
            pump.StateGC(gcLimit);
    }
    if (good) {
        // A good snapshot earns back one failure, up to kFailMax.
        if (pump.failCounter < CNetPump::kFailMax)
            ++pump.failCounter;
        // With snapshot 100 the last one acknowledged, the peer is dropped once sendCounter
        // reaches 491. While a map loads this limit does not apply.
        if (fromClient && processHostsServer() && !session.mapLoading &&
            pump.sendCounter >= pump.acknowledgedCounter + 391) {
            say(ConsoleColour::ERROR, "Disconnecting peer : no response for %i ticks",
                int(pump.sendCounter - pump.acknowledgedCounter));
            if (session.disconnect)
                session.disconnect(pump.peer);
        }
        return;
    }
    // The pump's counters stand again as if the snapshot had not come, so the same counter would
    // be accepted once more. Changes that earlier sections made to the world are not undone.
    pump.receivedCounter = savedReceived;
    pump.acknowledgedCounter = savedAck;
    pump.baselineTick = savedBaseline;
    pump.previousAcknowledgement = savedPrevious;
    // The test uses the value from before the decrement: starting from 3, the third failure in a
    // row sees 1 and disconnects. Further failures see 0 or less and call disconnect again.
    const s32 before = pump.failCounter--;
    if (before <= 1) {
        // The first time the counter runs out it is said whatever the peer's
        // lines this second (the pump is dropped, or its server left, now); a
        // pump read on all the same (a recording's) says it within them.
        PrintBudget giveUp{1, 0};
        // Declared after giveUp, so that the scope is gone before the budget it uses.
        std::optional<PrintBudgetScope> always;
        if (before == 1)
            always.emplace(giveUp);
        say(ConsoleColour::ERROR, "Disconnecting peer : too much failed deltas");
        if (session.disconnect)
            session.disconnect(pump.peer);
    }
}

CNetObject* Receive_CreateData(CBitStream& in)
{
    u16 id = 0, factory = 0, cache = 0;
    if (!in.saferead_u16(id) || !in.saferead_u16(factory) || !in.saferead_u16(cache))
        return nullptr;
    if (id > CNetObject::kMaxNetId || id == 0) {
        say(ConsoleColour::ERROR, "Wrong netid! netid %i cacheindex %i", int(id), int(static_cast<s16>(cache)));
        return nullptr;
    }
    const std::vector<std::string>& names = getComponentRegistry().names(ComponentRegistry::Actors);
    // The factory number is an index into the registry's actor names, so both ends must list them
    // in the same order. A value of 65535 reads as -1 and is refused, as is any from 32768 on.
    if (static_cast<s16>(factory) < 0 || factory >= names.size()) {
        sayDefault("Netobject factory index not found on actor creation: %i", int(static_cast<s16>(factory)));
        return nullptr;
    }
    CNetObject* existing = CNetObject::getByNetworkID(id);
    // An object the server has deleted waits for the entity pass under its
    // id: the one announced now is another, made anew.
    if (existing && existing->isRemoved()) {
        // Freeing the id lets the new object take it below while the old one still waits.
        existing->releaseNetworkID();
        existing = nullptr;
    }
    if (existing) {
        // The flag tells ReadCreateData whether the object was just made: false here, true further
        // down.
        existing->ReadCreateData(in, false);
        return existing;
    }
    const std::string& name = names[factory];
    ComponentRegistry::ActorFactory make = getComponentRegistry().findActorFactory(name);
    // An unknown name and a factory that returns null end the same way, in the error below.
    CNetObject* object = make ? make("") : nullptr;
    if (!object) {
        say(ConsoleColour::ERROR, "Error creating netobject: `%s` config %s; netid %i cacheindex %i", name.c_str(), "",
            int(id), int(static_cast<s16>(cache)));
        return nullptr;
    }
    // The id is set first, so the object already has it while LoadConfig and ReadCreateData run.
    object->SetNetworkID(id);
    object->cacheIndex = static_cast<s16>(cache);
    object->LoadConfig();
    if (!object->ReadCreateData(in, true)) {
        say(ConsoleColour::ERROR, "Error on Receive_CreateData: `%s` config %s; netid %i cacheindex %i", name.c_str(),
            object->configName.c_str(), int(id), int(static_cast<s16>(cache)));
        // When Remove returns false the object is still the caller's to delete; when it returns
        // true it must not be deleted here.
        if (!object->Remove())
            delete object;
        return nullptr;
    }
    return object;
}

CNetObject* DeleteNetObject(CBitStream& in)
{
    u16 id = 0;
    if (!in.saferead_u16(id)) {
        sayDefault("DeleteNetObject: netid fail");
        return nullptr;
    }
    sayDefault("delete %i", int(id));
    // The id has been read by now, so a process without a client can stop here with the stream in
    // step for the next message.
    if (!processIsClient())
        return nullptr;
    CNetObject* object = nullptr;
    if (id == 0 || id > CNetObject::kMaxNetId)
        say(ConsoleColour::ERROR, "Net object not found. Id = 0");
    else
        object = CNetObject::getByNetworkID(id);
    if (!object) {
        // A process that also hosts the server may have removed the object itself, so there its
        // absence is not reported.
        if (!processHostsServer())
            sayDefault("Object to delete not found %i", int(id));
        return nullptr;
    }
    sayDefault("KILL %i %i", int(object->netClass), int(id));
    // Remove is not called twice on one object. The pointer handed back below is to a removed
    // object, not to one still in play.
    if (!object->isRemoved() && !object->Remove()) {
        delete object;
        return nullptr; // destroyed here; nothing is left to hand back
    }
    return object;
}
