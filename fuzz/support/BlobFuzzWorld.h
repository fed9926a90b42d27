// The world the blob fuzzers share: a server net, a world task, and blob
// configs written once into a scratch folder of their own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ScratchFolder.h"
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

// A crate that a saved world keeps (it has a body), with a 2 x 2 inventory,
// a "PICKUP" socket and a "PICKUP" plug: the world save seeds hold such
// crates inside and in the sockets of each other.
inline std::string fuzzSavedCrateConfig(const std::string& name)
{
    return "$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts =\nf32 shape_mass = 10\n"
           "f32 shape_radius = 4\nf32 shape_friction = 0.5\nf32 shape_elasticity = 0\nf32 shape_buoyancy = 0\n"
           "f32 shape_drag = 0.1\nbool shape_collides = yes\nbool shape_ladder = no\nbool shape_platform = no\n"
           "@f32 verticesXY =\nu8 block_support = 0\nbool block_background = no\nbool block_lightpasses = no\n"
           "bool block_snaptogrid = no\n$movement_factory =\n$brain_factory =\n"
           "$attachment_factory = generic_attachment\n@$attachment_scripts =\n"
           "@$attachment_points = PICKUP; 0; -3; 0; 1; 4; PICKUP; 0; 0; 1; 0; 4\n"
           "$inventory_factory = generic_inventory\n@$inventory_scripts =\nu8 inventory_slots_width = 2\n"
           "u8 inventory_slots_height = 2\n$inventory_menu = Chest\n$name = " +
           name +
           "\n@$scripts =\nf32 health = 1\n$inventory_name = Crate\n$inventory_icon = -\n"
           "u8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 8\nu8 inventory_icon_frame_height = 8\n"
           "u8 inventory_used_width = 1\nu8 inventory_used_height = 1\nu8 inventory_max_stacks = 1\n";
}

struct BlobFuzzWorld
{
    CNet net;
    CWorldTask world;
    std::string dir;

    BlobFuzzWorld()
    {
        dir = makeScratchFolder("orv_fuzz_blob");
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
