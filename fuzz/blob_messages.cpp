// Fuzzes the blob message stream a client reads (once message 69): records
// naming a plain blob (net id 1), a blob with an inventory (net id 2) and
// anything else, with any message id and parameter bits, several records to a
// stream; then the blobs tick on the server and handle what was queued.
//
// Input: one byte of set-up, then the stream bytes.
//   bit 0: blob 1 starts inside blob 2's inventory
//   bit 1: the stream's records are also posted to blob 1's queue as they are read
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/WorldTask.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "components/Inventory.h"
#include "data/BitStream.h"
#include "map/Map.h"
#include "net/Net.h"
#include "net/OnceMessages.h"

namespace {

std::string config(bool inventory)
{
    return std::string("$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n"
                       "$attachment_factory =\n") +
           (inventory ? "$inventory_factory = generic_inventory\n@$inventory_scripts =\n"
                        "u8 inventory_slots_width = 2\nu8 inventory_slots_height = 2\n$inventory_menu = Chest\n"
                      : "$inventory_factory =\n") +
           "$name = crate\n@$scripts =\nf32 health = 2.5\n$inventory_name = Crate\n$inventory_icon = -\n"
           "u8 inventory_icon_frame = 3\nu8 inventory_icon_frame_width = 16\n"
           "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = 1\n"
           "u8 inventory_used_height = 1\nu8 inventory_max_stacks = 4\n";
}

struct Fixture
{
    CNet net;
    CWorldTask world;
    std::string crate, chest;

    Fixture()
    {
        char dir[] = "/tmp/orv_fuzz_messagesXXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        crate = std::string(dir) + "/crate.cfg";
        chest = std::string(dir) + "/chest.cfg";
        for (auto [path, text] : {std::pair{crate, config(false)}, std::pair{chest, config(true)}}) {
            FILE* file = std::fopen(path.c_str(), "w");
            if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
                std::abort();
        }
        RegisterBlobFactory();
        getComponentRegistry();
        net.CreateServer();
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
    f.net.serverHost = true;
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
