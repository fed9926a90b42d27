// Fuzzes the blob message stream a client reads (once message 69): records
// naming a plain blob (net id 1), a blob with an inventory (net id 2) and
// anything else, with any message id and parameter bits, several records to a
// stream; then the blobs tick on the server and handle what was queued.
//
// Input: one byte of set-up, then the stream bytes.
//   bit 0: blob 1 starts inside blob 2's inventory
//   bit 1: the stream's records are also posted to blob 1's queue as they are read
#include <cstdint>

#include "app/ProcessRole.h"
#include "components/Inventory.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "net/OnceMessages.h"
#include "support/BlobFuzzWorld.h"

namespace {

struct Fixture : BlobFuzzWorld
{
    const std::string crate = writeConfig("crate.cfg", fuzzCrateConfig(false, 1));
    const std::string chest = writeConfig("chest.cfg", fuzzCrateConfig(true, 1));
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
    processRole().hostsServer = true;
    f.world.Start();
    f.world.map = new CMap();
    f.world.map->CreateTileMap(8, 8, 8, "");
    f.world.mapLoaded = true;
    CBlob* blob = server_CreateBlob(f.crate, true);
    CBlob* holder = server_CreateBlob(f.chest, true);
    if (!blob || !holder || !holder->inventory)
        __builtin_trap(); // the configs are ours: the blobs must exist
    blob->SetNetworkID(1);
    holder->SetNetworkID(2);
    if (flags & 1)
        holder->inventory->PutItem(blob);

    CBitStream in;
    if (size > 1)
        in.putBytes(data + 1, static_cast<u32>(size - 1));
    in.ResetBitIndex();
    for (int i = 0; i < 8 && in.getBitIndex() < in.getBitsUsed(); ++i) {
        const u32 at = in.getBitIndex();
        if (!ReceiveBlobMessage(in))
            break;
        if (flags & 2) {
            // The same record's id and parameters, posted for the next tick.
            CBitStream again;
            again.writeBitStream(&in, static_cast<s32>(at + 16), 16);
            again.ResetBitIndex();
            const u16 id = again.read_u16();
            const u32 start = at + 48;
            CBitStream params;
            if (in.getBitIndex() > start)
                params.writeBitStream(&in, static_cast<s32>(start), static_cast<s32>(in.getBitIndex() - start));
            if (CBlob* target = CBlob::getByNetworkID(1))
                target->SendMessage(id, params, true);
        }
    }
    for (int tick = 0; tick < 2; ++tick) {
        const size_t count = CBlob::blobList.size();
        for (size_t i = 0; i < count && i < CBlob::blobList.size(); ++i)
            CBlob::blobList[i]->UpdateObject();
    }
    f.world.Stop();
    queuedOnceMessages().clear();
    return 0;
}
