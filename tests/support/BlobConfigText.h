#pragma once
// The text of a blob config for the end-to-end cases: a round body of radius
// 4 that comes to rest on the ground (a polygon body, as Base's crate has,
// never fully stops), with the components, points and scripts a case names.
//
//   writeFile(dir.file("Base/Entities/Carry/parcel.cfg"),
//             roundBlobConfig({.name = "parcel", .attachment = "generic_attachment",
//                              .points = "PICKUP; 0; 2; 1; 0; 2", .scripts = "parcel.as"}));
#include <string>

namespace orvtest {

struct RoundBlob
{
    std::string name;
    // Component factories; empty: none. A movement gets an empty script
    // list, an attachment its script list and points, an inventory a 2 x 2
    // grid named "Chest".
    std::string movement;
    std::string attachment;
    std::string points;
    std::string inventory;
    // The blob's script list ("a.as; b.as").
    std::string scripts;
    int mass = 50;
    int health = 1;
    // The icon frame's width and height, the cells it takes as an item, its stacks.
    int iconFrameSize = 8;
    int usedCells = 1;
    int maxStacks = 1;
};

inline std::string roundBlobConfig(const RoundBlob& b)
{
    const std::string frame = std::to_string(b.iconFrameSize);
    const std::string cells = std::to_string(b.usedCells);
    return "$sprite_factory =\n"
           "$shape_factory = box2d_shape\n"
           "@$shape_scripts =\n"
           "f32 shape_mass = " + std::to_string(b.mass) + "\n"
           "f32 shape_radius = 4\n"
           "f32 shape_friction = 0.5\n"
           "f32 shape_elasticity = 0\n"
           "f32 shape_buoyancy = 0\n"
           "f32 shape_drag = 0.1\n"
           "bool shape_collides = yes\n"
           "bool shape_ladder = no\n"
           "bool shape_platform = no\n"
           "@f32 verticesXY =\n"
           "u8 block_support = 0\n"
           "bool block_background = no\n"
           "bool block_lightpasses = no\n"
           "bool block_snaptogrid = no\n"
           "$movement_factory = " + b.movement + "\n" +
           (b.movement.empty() ? "" : "@$movement_scripts =\n") +
           "$brain_factory =\n"
           "$attachment_factory = " + b.attachment + "\n" +
           (b.attachment.empty() ? "" : "@$attachment_scripts =\n@$attachment_points = " + b.points + "\n") +
           "$inventory_factory = " + b.inventory + "\n" +
           (b.inventory.empty() ? ""
                                : "@$inventory_scripts =\nu8 inventory_slots_width = 2\n"
                                  "u8 inventory_slots_height = 2\n$inventory_menu = Chest\n") +
           "$name = " + b.name + "\n"
           "@$scripts = " + b.scripts + "\n"
           "f32 health = " + std::to_string(b.health) + "\n"
           "$inventory_name = " + b.name + "\n"
           "$inventory_icon = -\n"
           "u8 inventory_icon_frame = 0\n"
           "u8 inventory_icon_frame_width = " + frame + "\n"
           "u8 inventory_icon_frame_height = " + frame + "\n"
           "u8 inventory_used_width = " + cells + "\n"
           "u8 inventory_used_height = " + cells + "\n"
           "u8 inventory_max_stacks = " + std::to_string(b.maxStacks) + "\n";
}

} // namespace orvtest
