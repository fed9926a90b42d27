// The world the blob fuzzers share: a server net, a world task, and blob
// configs written once into a scratch folder of their own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "net/session/Net.h"

// A component-free crate; with `inventory` it holds a 2 x 2 grid of items.
// `usedWidth` is how many cells wide the crate is as an item itself.
inline std::string fuzzCrateConfig(bool inventory, int usedWidth)
{
    return std::string("$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n"
                       "$attachment_factory =\n") +
           (inventory ? "$inventory_factory = generic_inventory\n@$inventory_scripts =\n"
                        "u8 inventory_slots_width = 2\nu8 inventory_slots_height = 2\n$inventory_menu = Chest\n"
                      : "$inventory_factory =\n") +
           "$name = crate\n@$scripts =\nf32 health = 2.5\n$inventory_name = Crate\n$inventory_icon = -\n"
           "u8 inventory_icon_frame = 3\nu8 inventory_icon_frame_width = 16\n"
           "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = " +
           std::to_string(usedWidth) + "\nu8 inventory_used_height = 1\nu8 inventory_max_stacks = 4\n";
}

struct BlobFuzzWorld
{
    CNet net;
    CWorldTask world;
    std::string dir;

    BlobFuzzWorld()
    {
        char path[] = "/tmp/orv_fuzz_blobXXXXXX";
        if (!mkdtemp(path))
            std::abort();
        dir = path;
        RegisterBlobFactory();
        getComponentRegistry();
        net.CreateServer();
    }

    // Writes `text` as `name` in the scratch folder and gives its path.
    std::string writeConfig(const char* name, const std::string& text) const
    {
        const std::string path = dir + "/" + name;
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0)
            std::abort();
        return path;
    }
};
