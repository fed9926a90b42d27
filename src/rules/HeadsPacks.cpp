/*
 * Holds the table of head packs and splits a head number into its pack (number / 256) and its
 * index there (number % 256).
 */
#include "rules/HeadsPacks.h"

namespace {

// The position of an entry is the pack part of a head number, so reordering would point existing
// numbers at other sheets.
const HeadsPack g_headsPacks[kHeadsPackCount] = {
    {"core", "Classic Heads", "Entities/Characters/Sprites/Heads.png", 70},
    {"flags", "Flags of The World", "Entities/Characters/Sprites/Heads2.png", 78},
    {"fantasy", "High Fantasy", "Entities/Characters/Sprites/HeadsFantasy.png", 18},
    {"community1", "Community Pack 1", "Entities/Characters/Sprites/HeadsCommunity1.png", 60},
};

} // namespace

const HeadsPack& headsPackByIndex(s32 index)
{
    return index >= 1 && index < kHeadsPackCount ? g_headsPacks[index] : g_headsPacks[0];
}

const HeadsPack& headsPackByName(const std::string& name)
{
    for (const HeadsPack& pack : g_headsPacks)
        if (pack.name == name)
            return pack;
    return g_headsPacks[0];
}

s32 headsPackCount() { return kHeadsPackCount; }

s32 headsPackIndexOf(u32 headNumber)
{
    const u32 pack = headNumber / 256;
    return pack < u32(kHeadsPackCount) ? s32(pack) : 0;
}

u32 clampHeadNumber(u32 headNumber)
{
    if (headNumber == kDefaultHeadNumber)
        return headNumber;
    const u32 pack = headNumber / 256;
    if (pack >= u32(kHeadsPackCount))
        return kDefaultHeadNumber;
    const u32 index = headNumber % 256;
    // Pack 2 has 18 heads, so its indexes end at 47: 559 (2 * 256 + 47) stays, 560 becomes 255.
    return index < kFirstPackHead + u32(g_headsPacks[pack].count) ? headNumber : kDefaultHeadNumber;
}
