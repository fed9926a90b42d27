// Fuzzes what a peer sends about blobs: the create data a client reads, the
// deltas a server reads from a client and a client reads from the server,
// and the blob command message (once message 70) on both sides.
//
// Input: one byte choosing the reader and its set-up, then the stream bytes.
//   mode % 5: 0 create data (client), 1 delta from a client (server),
//             2 delta from the server (client), 3 command from a client
//             (server), 4 command from the server (client)
//   bit 3: the sending client's player controls the blob
//   bit 4: the delta has a baseline (the blob's own last delta)
//   bit 5: deltas are off (full states are sent)
// The blob the reader works on has net id 1, a second blob net id 2.
#include <cstdint>

#include "app/ProcessRole.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"
#include "net/OnceMessages.h"
#include "rules/Player.h"
#include "support/BlobFuzzWorld.h"

namespace {

_ENetPeer* const kClientPeer = reinterpret_cast<_ENetPeer*>(0x1000);

struct Fixture : BlobFuzzWorld
{
    CPlayer player;
    const std::string config = writeConfig("crate.cfg", fuzzCrateConfig(false, 2));

    Fixture()
    {
        player.peer = kClientPeer;
        player.username = "fuzzer";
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
    const u8 flags = data[0];
    const int mode = flags % 5;
    const bool controls = flags & 0x08;
    const bool baseline = flags & 0x10;

    processRole().hostsServer = true;
    g_deltaMode = !(flags & 0x20);
    f.world.Start();
    CBlob* blob = server_CreateBlob(f.config, true);
    CBlob* other = server_CreateBlob(f.config, true);
    if (!blob || !other)
        __builtin_trap(); // the config is ours: the blobs must exist
    // Fixed ids, so that an input names the same blobs on every run.
    blob->SetNetworkID(1);
    other->SetNetworkID(2);
    if (controls)
        CActor::SetPlayerRef(&blob->controllerPlayer, &f.player);
    CBitStream reference;
    if (baseline) {
        CBitStream out;
        blob->WriteDelta(out, nullptr, reference);
        reference.ResetBitIndex();
    }

    CBitStream in;
    if (size > 1)
        in.putBytes(data + 1, static_cast<u32>(size - 1));
    in.ResetBitIndex();

    const bool client = mode == 0 || mode == 2 || mode == 4;
    processRole().hostsServer = !client;
    switch (mode) {
    case 0: {
        CBlob* arriving = other;
        arriving->ReadCreateData(in, true);
        break;
    }
    case 1:
    case 2:
        blob->ReadDelta(in, baseline ? &reference : nullptr, client ? nullptr : kClientPeer, !baseline);
        break;
    default:
        // Several commands may follow one another in one stream.
        for (int i = 0; i < 4 && in.getBitIndex() < in.getBitsUsed(); ++i)
            if (!ReceiveBlobCommand(in, client ? nullptr : kClientPeer))
                break;
        break;
    }
    // The blobs tick once on the same side after what they read (a tick may add blobs).
    const size_t count = CBlob::blobList.size();
    for (size_t i = 0; i < count && i < CBlob::blobList.size(); ++i)
        if (!CBlob::blobList[i]->removed)
            CBlob::blobList[i]->Tick();
    processRole().hostsServer = true;

    if (controls)
        CActor::ReleasePlayerRef(&blob->controllerPlayer);
    f.world.Stop();
    queuedOnceMessages().clear();
    return 0;
}
