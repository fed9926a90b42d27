// Synchronisation of single property values to peers, and the sync registry.
#include <unordered_set>

#include <tsl/robin_map.h>

#include "app/ApplicationState.h"
#include "app/ProcessRole.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/NameHash.h"
#include "data/Properties.h"
#include "data/PropertySyncNet.h"

namespace {

// Answers while no other net is installed. An installed one is not owned here and must outlive its
// use; installing null brings this one back.
PropertySyncNet defaultNet;
PropertySyncNet* installedNet = nullptr;

// Made on first use, so a store built during static initialisation can already register. The
// stores are not owned, and a slot may hold null after its store has left.
tsl::robin_map<u32, CProperties*>& registry()
{
    static tsl::robin_map<u32, CProperties*> map;
    return map;
}

// Shared by all stores: the same missing hash asked of two stores in a row is said once.
u32 lastMissingHash = 0;

// The stores that hold a sent copy for some peer, so that a peer that goes is
// forgotten by each of them (registered with a sync id or not).
std::unordered_set<CProperties*>& storesWithSentCopies()
{
    static std::unordered_set<CProperties*> stores;
    return stores;
}

// Ids from 1 up to this one belong to objects that must have reached a peer before their
// properties may. Higher ids are sent without asking for a net object.
constexpr u32 kLastObjectId = 499999;

// Looks only at the low 16 bits, the part handed to netObject: 70000 gives 4464 and passes, while
// 65536 gives 0 and 65530 is past the range, so both fail.
bool validNetId(u32 id)
{
    u16 low = static_cast<u16>(id & 0xFFFF);
    return low != 0 && low < 65530;
}

void printNetObjectNotFound()
{
    if (CConsole* console = getConsole())
        console->print("Net object not found. Id = 0", ConsoleColour::ERROR);
}

} // namespace

bool PropertySyncNet::isServer() const { return processHostsServer(); }

// Without an application state the level is 0, which keeps the debug lines quiet.
int PropertySyncNet::debugLevel() const
{
    CApplicationState* app = getApplicationState();
    return app ? app->g_debug : 0;
}

PropertySyncNet& getPropertySyncNet() { return installedNet ? *installedNet : defaultNet; }

void setPropertySyncNet(PropertySyncNet* net) { installedNet = net; }

// ---------------------------------------------------------------------------
// Registry

void CProperties::Register(u32 id)
{
    // Takes the id over from any store that had it. That store is not told and keeps its syncId,
    // which is why leaving first checks whose pointer the slot holds.
    syncId = id;
    registry()[id] = this;
}

void CProperties::MoveToSyncId(u32 id)
{
    // Must come first: it finds the old slot through syncId, which Register overwrites.
    LeaveRegistry();
    Register(id);
}

// If stores A and B both registered as 7, B last, then A leaving changes nothing and B stays
// reachable. syncId itself keeps its value.
void CProperties::LeaveRegistry()
{
    if (syncId != 0 && findBySyncId(syncId) == this)
        unregisterSyncId(syncId);
}

// Null both for an id never registered and for one whose store has left, so callers need a single
// test.
CProperties* CProperties::findBySyncId(u32 id)
{
    auto it = registry().find(id); // looking up never creates an entry
    return it == registry().end() ? nullptr : it->second;
}

void CProperties::unregisterSyncId(u32 id)
{
    auto it = registry().find(id);
    // The slot stays and only its pointer is cleared. This map's iterators give write access
    // through value(), not through second.
    if (it != registry().end())
        it.value() = nullptr;
}

// With the copy gone, SendSync treats the peer as new and sends the full record, type included,
// before any bare update.
void CProperties::ForgetPeer(PeerHandle peer)
{
    for (auto& [hash, entry] : entries)
        entry.sentCopies.erase(peer);
}

void CProperties::ForgetPeerEverywhere(PeerHandle peer)
{
    // ForgetPeer changes only the entries, not this list, so the walk stays valid. A store remains
    // listed until it is destroyed.
    for (CProperties* store : storesWithSentCopies())
        store->ForgetPeer(peer);
}

void CProperties::forgetSentCopies() { storesWithSentCopies().erase(this); }

// ---------------------------------------------------------------------------
// Sending

void CProperties::WriteSync(CProperty& entry, CBitStream& full, CBitStream& update)
{
    // Builds both forms of the message. The full one carries type and bit count, so the receiver
    // can create the entry. The update carries only ids and value, and the receiver takes the size
    // from the entry it holds. For a u8 that is 96 bits against 72.
    u32 bits = recordBits(entry);
    full.write_u32(syncId);
    full.write_u32(entry.hash);
    full.write_u8(static_cast<u8>(entry.type));
    full.write_u16(static_cast<u16>(bits));
    update.write_u32(syncId);
    update.write_u32(entry.hash);
    if (bits > 0) {
        full.writeBitStream(&entry.value, 0, static_cast<s32>(bits));
        update.writeBitStream(&entry.value, 0, static_cast<s32>(bits));
    }
}

void CProperties::SendSync(CProperty& entry, u32 pumpId, PeerHandle peer, PeerHandle skip, CBitStream& update,
                           CBitStream& full)
{
    PropertySyncNet& net = getPropertySyncNet();
    // Nothing goes to a peer without a pump, to the one to be skipped, or to the main local
    // player's own peer.
    if (pumpId == 0 || peer == skip || (peer && peer == net.mainLocalPlayerPeer()))
        return;
    // A sent copy means the peer has had the full record, so an update is enough, and only if the
    // bits differ. Setting the same value again sends nothing.
    auto sent = entry.sentCopies.find(peer);
    if (sent == entry.sentCopies.end()) {
        net.addOnce(pumpId, full, PACKET_SNAPSHOT_ONCE_PROPERTY_CREATE, false);
        sent = entry.sentCopies.try_emplace(peer).first;
        // From now on this store has something to forget when the peer disconnects.
        storesWithSentCopies().insert(this);
    } else if (entry.value.getBitsUsed() > 0 && !sameUsedBits(entry.value, sent->second)) {
        net.addOnce(pumpId, update, PACKET_SNAPSHOT_ONCE_PROPERTY, false);
        if (net.debugLevel() > 0)
            if (CConsole* console = getConsole())
                console->printfDefault("SENT SYNC [%s] tick:%i", entry.name.c_str(), static_cast<int>(net.gameTick()));
    }
    // Brought level with the current value for the next comparison. For a new peer it is still
    // empty at this point.
    CBitStream& copy = sent->second;
    copy.ResetBuffer(true);
    copy.writeBitStream(&entry.value);
}

// Does nothing without `relay` or off a server, and then does not hash the name either.
void CProperties::Sync(const std::string& name, bool relay)
{
    if (!relay || !getPropertySyncNet().isServer())
        return;
    Sync(NameHash(name), relay);
}

void CProperties::Sync(u32 hash, bool relay)
{
    PropertySyncNet& net = getPropertySyncNet();
    if (!relay || !net.isServer())
        return;
    std::vector<PropertySyncNet::Pump> pumps = net.pumps();
    if (pumps.empty())
        return;
    CProperty* entry = findByHash(hash);
    if (!entry) {
        // Said once while the same one is missed in a row, and a script
        // syncing two missing ones in turn every tick says them a few times
        // a second.
        if (hash != lastMissingHash)
            printNamedLineASecond("sync of a missing property", std::to_string(hash), ConsoleColour::WARNING,
                                  "Property not found " + std::to_string(static_cast<int>(hash)) + " (Sync)");
        // Kept up to date even when no line was printed, so the comparison above is always with
        // the miss just before.
        lastMissingHash = hash;
        return;
    }
    // Written once and shared by all the pumps; SendSync picks one of the two for each peer.
    CBitStream full, update;
    WriteSync(*entry, full, update);
    for (const PropertySyncNet::Pump& pump : pumps) {
        if (syncId >= 1 && syncId <= kLastObjectId) {
            if (!validNetId(syncId)) {
                printNetObjectNotFound();
                continue;
            }
            // Passing over the peer records no sent copy, so the first Sync after the object has
            // arrived sends it the full record.
            if (net.netObject(static_cast<u16>(syncId), pump.id) != PropertySyncNet::NetObject::OnPeer)
                continue;
        }
        SendSync(*entry, pump.id, pump.peer, skipPeer, update, full);
    }
    // The peer to skip holds for one sync only. It is cleared after the loop because every pump
    // has to be compared with it.
    skipPeer = nullptr;
}

void CProperties::SyncToPlayer(const std::string& name, const CPlayer* player)
{
    PropertySyncNet& net = getPropertySyncNet();
    if (!player || !net.isServer())
        return;
    PeerHandle peer = net.playerPeer(player);
    // Points into the `pumps` vector below, which must stay alive and unchanged until SendSync has
    // used the pump's id.
    const PropertySyncNet::Pump* pump = nullptr;
    std::vector<PropertySyncNet::Pump> pumps = net.pumps();
    for (const PropertySyncNet::Pump& p : pumps)
        if (p.peer == peer) {
            pump = &p;
            break;
        }

    bool send = false;
    if (syncId <= kLastObjectId) {
        if (pump) {
            if (!validNetId(syncId))
                printNetObjectNotFound();
            else
                send = net.netObject(static_cast<u16>(syncId), pump->id) == PropertySyncNet::NetObject::OnPeer;
        }
        // A script may sync to a player every tick before the blob reaches them.
        if (!send)
            printRefusalLine("sync to a player before the blob", ConsoleColour::WARNING,
                             "SyncToPlayer " + name + " blob not sent yet (Sync)");
    } else {
        // No object has to arrive first for these ids, so a pump to the player is enough. Bots are
        // left out of the debug line.
        send = pump != nullptr;
        if (!send && net.debugLevel() > 0 && !net.playerIsBot(player))
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "SyncToPlayer %s (no pump) peer %i %i %s p %i ,%i", name.c_str(),
                                static_cast<int>(reinterpret_cast<uintptr_t>(peer)),
                                static_cast<int>(reinterpret_cast<uintptr_t>(player)), net.playerUsername(player).c_str(),
                                static_cast<int>(reinterpret_cast<uintptr_t>(net.firstPlayer())), net.playerCount());
    }
    // Past this point `pump` is not null, since both branches set `send` only when one was found.
    if (!send)
        return;

    CProperty* entry = find(name);
    if (!entry) {
        printRefusalLine("sync of a missing property to a player", ConsoleColour::WARNING,
                         "Property not found " + name + " (Sync)");
        return;
    }
    CBitStream full, update;
    WriteSync(*entry, full, update);
    SendSync(*entry, pump->id, peer, skipPeer, update, full);
    skipPeer = nullptr;
}

// ---------------------------------------------------------------------------
// Receiving a value update

bool CProperties::getSync(u32 hash, CBitStream& stream)
{
    PropertySyncNet& net = getPropertySyncNet();
    // A server may send such updates as often as it likes: their lines are
    // a few a second.
    CConsole* console = getConsole();
    if (hash == 0) {
        if (console)
            printLineASecond("sync update of property 0", console->defaultColour, "property id is 0\n");
        return false;
    }
    // An update names an entry the receiver already has; an unknown hash
    // does not create one.
    CProperty* entry = findByHash(hash);
    // The size comes from the type held here, as the update carries none. An unknown hash and an
    // entry still void both give 0 and are refused, with the cursor left at the value.
    u32 bits = entry ? bitsOfValue(entry->type, stream) : 0;
    if (bits == 0) {
        if (console)
            printLineASecond("sync update of a wrong type", console->defaultColour,
                             "CProperties::getSync: Wrong type " +
                                 std::to_string(entry ? static_cast<int>(entry->type) : 0));
        return false;
    }
    // Taken before the copy, since both the copy and the final cursor position are counted from
    // here.
    const u32 start = stream.getBitIndex();
    entry->value.Clear();
    entry->value.writeBitStream(&stream, static_cast<s32>(start), static_cast<s32>(bits));
    // On a server the new value goes on to the peers, where SendSync compares it with what each
    // was last sent.
    if (net.isServer())
        Sync(hash, true);
    // Set outright to the end of the value, so that what follows in the stream is read from the
    // right place. The cap keeps the sum from wrapping.
    stream.SetBitIndex(static_cast<u32>(std::min<u64>(u64(start) + bits, 0xFFFFFFFFu)));
    if (net.debugLevel() > 0 && console)
        console->printfDefault("GOT SYNC id %i [%s] tick:%i", static_cast<int>(hash), entry->name.c_str(),
                               static_cast<int>(net.gameTick()));
    return true;
}
