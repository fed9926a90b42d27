// Fuzzes the snapshot reader on both sides: a server reading what a client
// sends through its pump (the client's player controls one of the crates),
// and a client reading what its server sends (creations, deletions, deltas
// and every once type against a small world). Whatever the bytes, the reader
// must not crash or read outside the packet, and the objects it made are
// taken away after each input.
//
// Input: one byte of set-up, then the packet behind its type byte.
//   byte 0 bit 0: client side (else server side)
//          bit 1: deltas are off
//          bits 2-3: the pump's send counter, times 100
#include <cstdint>
#include <set>
#include <vector>

#include <enet/enet.h>

#include "support/BlobFuzzWorld.h"
#include "app/ProcessRole.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "map/LegacyPhysics.h"
#include "map/Map.h"
#include "net/DeltaMode.h"
#include "net/NetObject.h"
#include "net/NetPump.h"
#include "net/OnceMessages.h"
#include "net/session/SnapshotReceive.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"

namespace {

struct Fixture : BlobFuzzWorld
{
    CContentCache cache;
    ENetPeer peers[2] = {};
    CPlayer* owner = nullptr;
    std::set<CNetObject*> kept;

    Fixture()
    {
        peers[0].address.port = 1;
        peers[1].address.port = 2;
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(24, 12, 8, "");
        world.mapLoaded = true;
        const std::string crate = writeConfig("crate.cfg", fuzzCrateConfig(false, 1));
        owner = new CPlayer(&peers[0]);
        CBlob* a = server_CreateBlob(crate, 0, Vec2f(20, 20));
        CBlob* b = server_CreateBlob(crate, 1, Vec2f(40, 20));
        if (!a || !b)
            __builtin_trap(); // our own config: the crates must exist
        CActor::SetPlayerRef(&a->controllerPlayer, owner);
        a->ownerPeer = &peers[0];
        for (CNetObject* object : CNetObject::all())
            kept.insert(object);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Fixture& f = fixture();
    const bool client = data[0] & 1;
    processRole().hostsServer = !client;
    processRole().isClient = client;
    g_deltaMode = !(data[0] & 2);
    CNetObject::setAssignsIds(!client);

    CBitStream packet;
    if (size > 1)
        packet.putBytes(data + 1, static_cast<u32>(size - 1));
    packet.ResetBitIndex();
    {
        CNetPump pump(&f.peers[0], false);
        pump.sendCounter = ((data[0] >> 2) & 3) * 100u;
        SnapshotSession session;
        session.disconnect = [](_ENetPeer*) {};
        RecdDeltas(session, !client, pump, packet);
        // A second read of the same bytes: repeats, applied groups, baselines.
        packet.ResetBitIndex();
        RecdDeltas(session, !client, pump, packet);
    }
    // What the input made goes; the fixture's objects stay.
    processRole().hostsServer = true;
    processRole().isClient = false;
    // A player the input made leaves as the program lets one go: through the
    // player manager, which takes it off its lists (players, teams) first. A
    // player deleted behind the manager's back stayed in its list, freed,
    // and the next input's player delta read it. What it remembers of the
    // players who left goes too, so that inputs do not pile it up.
    if (CPlayerManager* manager = getPlayerManager()) {
        for (CPlayer* player : std::vector<CPlayer*>(manager->players))
            if (!f.kept.count(player))
                manager->RemovePlayer(player);
        manager->recentlyLeft.clear();
    }
    for (CNetObject* object : std::vector<CNetObject*>(CNetObject::all()))
        if (!f.kept.count(object))
            delete object;
    for (CBlob* blob : CBlob::blobList)
        if (f.kept.count(blob))
            blob->dead = false;
    queuedOnceMessages().clear();
    // So do the debris bodies its collapse messages made: left in place they
    // filled the vertex pool, and later inputs only met a full pool.
    if (f.world.map && f.world.map->debris)
        f.world.map->debris->Clear();
    return 0;
}
