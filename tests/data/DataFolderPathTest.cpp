// Where a named data file may lie: inside the data folder, or one step up
// inside Mods and below it.
#include <gtest/gtest.h>

#include <string>

#include "data/DataFolderPath.h"

namespace {

TEST(DataFolderPath, NamesInsideTheDataFolderStay)
{
    EXPECT_TRUE(staysInDataOrModsFolder("Entities/Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("./Entities//Items\\Wood.cfg"));
    // A step up is allowed while the path has a folder to leave: depth goes 1, 0, then 2 at the
    // file.
    EXPECT_TRUE(staysInDataOrModsFolder("Entities/../Rules/x.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("a/b/../../c"));
}

TEST(DataFolderPath, NamesThatLeaveItAreRefused)
{
    EXPECT_FALSE(staysInDataOrModsFolder(""));
    EXPECT_FALSE(staysInDataOrModsFolder("/etc/passwd"));
    EXPECT_FALSE(staysInDataOrModsFolder("\\Windows"));
    // This and the next name end at the data folder itself, which names no file in it.
    EXPECT_FALSE(staysInDataOrModsFolder("."));
    EXPECT_FALSE(staysInDataOrModsFolder("a/.."));
    EXPECT_FALSE(staysInDataOrModsFolder("../Cache/x.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder("a/../../x.cfg"));
    // Only one step above the data folder is allowed, even if Mods follows.
    EXPECT_FALSE(staysInDataOrModsFolder("../../Mods/a/b.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder("../Mods"));
    EXPECT_FALSE(staysInDataOrModsFolder("../Mods/x/.."));
    EXPECT_FALSE(staysInDataOrModsFolder("Entities/Cra\x01te.cfg"));
    // The explicit length of 11 keeps the zero byte and the x behind it; a plain literal would end
    // at the zero.
    EXPECT_FALSE(staysInDataOrModsFolder(std::string("Entities/\0x", 11)));
    EXPECT_FALSE(staysInDataOrModsFolder("Entities/\x7F"));
}

TEST(DataFolderPath, ModsOneStepUpStay)
{
    EXPECT_TRUE(staysInDataOrModsFolder("../Mods/mine/Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("..\\Mods\\mine\\Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("a/../../Mods/mine/x.cfg"));
    // The path is judged by where it ends: Other is left again before Mods is entered.
    EXPECT_TRUE(staysInDataOrModsFolder("../Other/../Mods/mine/x.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("../Mods/x/../y/z"));
    // The folder name is compared with its case.
    EXPECT_FALSE(staysInDataOrModsFolder("../mods/mine/x.cfg"));
}

} // namespace
