// The heads packs: lookups by index and name always give a pack (pack 0
// when nothing matches), and head numbers that no pack holds become the
// default head.
#include <gtest/gtest.h>

#include "rules/HeadsPacks.h"

namespace {

TEST(HeadsPacks, LookupsGiveTheTablesPacksAndPackZeroForAnythingElse)
{
    EXPECT_EQ(headsPackCount(), 4);
    const struct
    {
        s32 index;
        const char* name;
    } byIndex[] = {{0, "core"}, {1, "flags"}, {2, "fantasy"}, {3, "community1"}, {-1, "core"}, {4, "core"},
                   {1 << 30, "core"}, {-2147483647 - 1, "core"}};
    for (const auto& row : byIndex)
        EXPECT_EQ(headsPackByIndex(row.index).name, row.name) << row.index;
    EXPECT_EQ(&headsPackByName("fantasy"), &headsPackByIndex(2));
    EXPECT_EQ(&headsPackByName("Core"), &headsPackByIndex(0)); // case-sensitive: no match
    EXPECT_EQ(&headsPackByName(""), &headsPackByIndex(0));
    EXPECT_EQ(&headsPackByName(std::string("flags\0x", 7)), &headsPackByIndex(0));
    EXPECT_EQ(headsPackByIndex(1).display_name, "Flags of The World");
    EXPECT_EQ(headsPackByIndex(3).filename, "Entities/Characters/Sprites/HeadsCommunity1.png");
    EXPECT_EQ(headsPackByIndex(2).count, 18);
    EXPECT_EQ(headsPackIndexOf(300), 1);
    EXPECT_EQ(headsPackIndexOf(255), 0);
    EXPECT_EQ(headsPackIndexOf(1050), 0);
}

TEST(HeadsPacks, HeadNumbersPastThePacksBecomeTheDefaultHead)
{
    const struct
    {
        u32 head;
        u32 kept;
    } rows[] = {
        {255, 255},          // the default head
        {0, 0},              // pack 0, the characters' own heads
        {30, 30},            // pack 0's first head
        {99, 99},            // pack 0's last (30 + 70 - 1)
        {100, 255},          // past pack 0's sheet
        {256 + 107, 256 + 107}, // pack 1's last (30 + 78 - 1)
        {256 + 108, 255},
        {512 + 47, 512 + 47}, // pack 2's last (30 + 18 - 1)
        {512 + 48, 255},
        {768 + 89, 768 + 89}, // pack 3's last (30 + 60 - 1)
        {768 + 90, 255},
        {1024, 255},         // no pack 4
        {1050, 255},
        {0xFFFFFFFFu, 255},
    };
    for (const auto& row : rows)
        EXPECT_EQ(clampHeadNumber(row.head), row.kept) << row.head;
}

} // namespace
