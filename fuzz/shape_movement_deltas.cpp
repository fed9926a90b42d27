// Fuzzes the shape's and the movement's share of a blob delta on both sides:
// a server reading what a client sends about a blob (its own, or one it does
// not control), and a client reading the server's (another blob, or its own
// player's, with the history scan). The blobs then tick on a small map, so
// whatever state was taken also goes through the physics world.
//
// Input: three bytes of set-up, then the stream bytes.
//   byte 0: mode % 4: 0 server, from the controlling client; 1 server, from
//           another client; 2 client, about another blob; 3 client, about
//           its own player's blob
//           bit 2: the delta has a baseline (the blob's own last delta)
//           bit 3: deltas are off (full states are sent)
//           bit 4: the blob has a movement as well as a shape
//   byte 1: the snapshot's tick lag, as a signed byte times 2^23
//   byte 2: the shape's net threshold multiplier, by index % 6
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/ProcessRole.h"
#include "support/ScratchFolder.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/Box2DShape.h"
#include "components/ComponentRegistry.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "map/Map.h"
#include "map/Tile.h"
#include "net/DeltaMode.h"
#include "net/session/Net.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"

namespace {

std::string configText(bool withMovement)
{
    return std::string("$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts =\n"
                       "f32 shape_mass = 50\nf32 shape_radius = 4\nf32 shape_friction = 0.5\n"
                       "f32 shape_elasticity = 0\nf32 shape_buoyancy = 0\nf32 shape_drag = 0.1\n"
                       "bool shape_collides = yes\nbool shape_ladder = no\nbool shape_platform = no\n"
                       "@f32 verticesXY =\nu8 block_support = 0\nbool block_background = no\n"
                       "bool block_lightpasses = no\nbool block_snaptogrid = no\n") +
           (withMovement ? "$movement_factory = generic_movement\n@$movement_scripts =\n" : "$movement_factory =\n") +
           "$brain_factory =\n$attachment_factory =\n$inventory_factory =\n$name = runner\n@$scripts =\n"
           "f32 health = 1\n$inventory_name = Runner\n$inventory_icon = -\nu8 inventory_icon_frame = 0\n"
           "u8 inventory_icon_frame_width = 8\nu8 inventory_icon_frame_height = 8\n"
           "u8 inventory_used_width = 1\nu8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";
}

_ENetPeer* const kOwnerPeer = reinterpret_cast<_ENetPeer*>(0x1000);
_ENetPeer* const kOtherPeer = reinterpret_cast<_ENetPeer*>(0x2000);

struct Fixture
{
    CNet net;
    CWorldTask world;
    CContentCache cache; // the configs are read once
    CPlayer owner;
    CPlayer other;
    std::string plain, moving;

    Fixture()
    {
        const std::string dir = makeScratchFolder("orv_fuzz_shape");
        plain = dir + "/plain.cfg";
        moving = dir + "/moving.cfg";
        for (const auto& [path, text] : {std::pair{plain, configText(false)}, std::pair{moving, configText(true)}}) {
            FILE* file = std::fopen(path.c_str(), "w");
            if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
                std::abort();
        }
        RegisterBlobFactory();
        // Linked from a static library, the two kinds register only when named.
        getComponentRegistry().addComponentFactory(ComponentRegistry::Shape, "box2d_shape", &CreateBox2DShape);
        getComponentRegistry().addComponentFactory(ComponentRegistry::Movement, "generic_movement", &CreateMovement);
        owner.peer = kOwnerPeer;
        owner.username = "owner";
        other.peer = kOtherPeer;
        other.username = "other";
        net.CreateServer();
        // One world and map for every input; each input's blobs go at its end.
        world.Start();
        world.map = new CMap();
        world.map->CreateTileMap(24, 12, 8, "");
        world.mapLoaded = true;
        for (u32 x = 0; x < 24; ++x)
            world.map->SetTile(x + 10 * 24, tile_castle);
        world.map->BuildStaticEdges(0, 0, 23, 11);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

constexpr f32 kMultipliers[] = {1.0f, -1.0f, 0.0f, 3.9f, 4.0f, 0.25f};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Fixture& f = fixture();
    const int mode = data[0] % 4;
    const bool baseline = data[0] & 0x04;
    const bool deltasOff = data[0] & 0x08;
    const bool withMovement = data[0] & 0x10;
    const s32 lag = static_cast<s32>(static_cast<s8>(data[1])) * (1 << 23);

    processRole().hostsServer = true;
    processRole().isClient = false;
    g_deltaMode = !deltasOff;

    CBlob* blob = server_CreateBlob(withMovement ? f.moving : f.plain, 0, Vec2f(100, 60));
    CBlob* neighbour = server_CreateBlob(f.plain, 0, Vec2f(104, 60));
    if (!blob || !blob->shape || !neighbour || (withMovement && !blob->movement))
        __builtin_trap(); // the configs are ours: the blobs must exist
    blob->shape->consts.net_threshold_multiplier = kMultipliers[data[2] % 6];
    CActor::SetPlayerRef(&blob->controllerPlayer, &f.owner);
    for (CBlob* each : std::vector<CBlob*>(CBlob::blobList))
        each->UpdateObject();
    CBitStream reference;
    if (baseline) {
        CBitStream out;
        blob->WriteDelta(out, nullptr, reference);
        reference.ResetBitIndex();
    }

    CBitStream in;
    if (size > 3)
        in.putBytes(data + 3, static_cast<u32>(size - 3));
    in.ResetBitIndex();

    const bool client = mode >= 2;
    processRole().hostsServer = !client;
    processRole().isClient = client;
    f.net.snapshotTickLag = lag;
    if (mode == 3) {
        f.owner.local = true;
        CPlayer::localPlayer = &f.owner;
    }
    _ENetPeer* sender = client ? nullptr : (mode == 0 ? kOwnerPeer : kOtherPeer);
    blob->lastCorrectState.ResetBitIndex();
    blob->ReadDelta(in, baseline ? &reference : nullptr, sender, !baseline);
    // What was taken goes through the physics world and the blobs' ticks.
    processRole().hostsServer = true;
    processRole().isClient = false;
    for (int tick = 0; tick < 2; ++tick) {
        f.world.map->Update();
        for (CBlob* each : std::vector<CBlob*>(CBlob::blobList))
            each->UpdateObject();
    }
    CActor::ReleasePlayerRef(&blob->controllerPlayer);
    CPlayer::localPlayer = nullptr;
    f.owner.local = false;
    f.net.snapshotTickLag = 0;
    for (CBlob* each : std::vector<CBlob*>(CBlob::blobList))
        delete each;
    f.world.map->Update(); // takes the bodies of the deleted blobs out of the world
    queuedOnceMessages().clear();
    return 0;
}
