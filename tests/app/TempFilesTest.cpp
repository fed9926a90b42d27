#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/TempFiles.h"

TEST(TempFiles, FreshNamesAreOursAndDifferEachTime)
{
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const std::string name = temporaryNameFor("Keep.orv");
        EXPECT_TRUE(isOwnTemporaryName(name)) << name;
        EXPECT_EQ(name.rfind(".Keep.orv.tmp", 0), 0u) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST(TempFiles, OnlyOurShapesCount)
{
    struct Case
    {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".a.tmp1-0", true},
        {".autoconfig.cfg.tmp4242-17", true},
        {".Hill.png.part-aZ09bY18", true},
        {".x.part-00000000", true},
        {"a.tmp1-0", false},            // no leading dot
        {".tmp1-0", false},             // no name
        {".a.tmp-0", false},            // no process id
        {".a.tmp1-", false},            // no serial
        {".a.tmp1-0x", false},          // more after the serial
        {".a.tmpz-0", false},           // not a number
        {".a.tmp", false},              // a plain .tmp file
        {"notes.tmp", false},
        {".a.part-short", false},       // too few letters
        {".a.part-aZ09bY18x", false},   // too many
        {".a.part-aZ09bY1!", false},    // not a letter or digit
        {".part-aZ09bY18", false},      // no name
        {"", false},
        {".", false},
        {"..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOwnTemporaryName(c.name), c.ours) << '"' << c.name << '"';
}
