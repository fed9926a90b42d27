#pragma once
// The heads packs: a fixed table of the sheets of head images that player
// characters wear, built at static initialisation and read-only afterwards
// (no lock). A head is one number: pack index * 256 + the head's index in
// the pack; 255 is the default head. Lookups never fail: an index or name
// that matches no pack gives pack 0, the default pack.
#include <string>

#include "app/CoreTypes.h"

struct HeadsPack
{
    std::string name;          // the key lookups by name compare with
    std::string display_name;  // as players see it
    std::string filename;      // the pack's sheet image
    s32 count = 0;             // heads on the sheet
};

constexpr s32 kHeadsPackCount = 4;
constexpr u32 kDefaultHeadNumber = 255;
// Heads of a pack are numbered from this index in its low byte (the
// picker's first head); the indexes below it are the characters' own.
constexpr u32 kFirstPackHead = 30;

// The record at index 1..3; pack 0 for 0 and every other value.
const HeadsPack& headsPackByIndex(s32 index);
// The first record whose name equals `name` byte for byte; pack 0 when none does.
const HeadsPack& headsPackByName(const std::string& name);
s32 headsPackCount();
// The pack of a head number (number / 256), as an index of the table (0 when
// the number lies past the packs).
s32 headsPackIndexOf(u32 headNumber);
// A head number that names an existing head: the default head and the
// numbers whose pack exists and whose index lies on that pack's sheet
// (below kFirstPackHead + count) stay; every other number becomes the
// default head 255.
u32 clampHeadNumber(u32 headNumber);
