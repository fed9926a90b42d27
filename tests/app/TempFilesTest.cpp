#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/TempFiles.h"
#include "support/OrvProcess.h"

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

// What a walk removes: only regular files of our shapes, in the folder and
// (when asked) in its folders; a link, a pipe or a folder of our shape stays,
// and so does whatever a link leads to.
TEST(TempFiles, AWalkRemovesOnlyRegularFilesOfOurShapes)
{
    namespace fs = std::filesystem;
    orvtest::TempDir outside;
    orvtest::writeFile(outside.file(".far.cfg.tmp1-1"), "not ours to remove");
    orvtest::writeFile(outside.file("target"), "keep");
    struct Case
    {
        const char* name;
        bool recurse;
        std::vector<std::string> removed; // below the walked folder, sorted
    };
    const Case cases[] = {
        {"one level", false, {"/.a.cfg.tmp12-0", "/.b.png.part-aZ09bY18"}},
        {"every level", true,
         {"/.a.cfg.tmp12-0", "/.b.png.part-aZ09bY18", "/.dir.tmp3-3/.inner.cfg.tmp4-4", "/sub/.deep.orv.tmp7-2"}},
    };
    for (const Case& c : cases) {
        orvtest::TempDir dir;
        fs::create_directories(dir.file("sub"));
        fs::create_directories(dir.file(".dir.tmp3-3"));
        for (const char* name : {".a.cfg.tmp12-0", ".b.png.part-aZ09bY18", "sub/.deep.orv.tmp7-2",
                                 ".dir.tmp3-3/.inner.cfg.tmp4-4", "keep.cfg", ".keep.cfg", "sub/keep.orv"})
            orvtest::writeFile(dir.file(name), "x");
        fs::create_symlink(outside.file("target"), dir.file(".link.cfg.tmp5-5"));
        fs::create_directory_symlink(outside.path(), dir.file("linkedfolder"));
        ASSERT_EQ(::mkfifo(dir.file(".pipe.cfg.tmp6-6").c_str(), 0600), 0);

        std::vector<std::string> removed = removeStaleTemporaries(dir.path(), c.recurse);
        for (std::string& path : removed)
            path.erase(0, dir.path().size());
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, c.removed) << c.name;
        for (const std::string& path : c.removed)
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() + path))) << c.name << path;
        for (const char* kept : {"keep.cfg", ".keep.cfg", "sub/keep.orv", ".link.cfg.tmp5-5", ".pipe.cfg.tmp6-6",
                                 ".dir.tmp3-3", "linkedfolder"})
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir.file(kept)))) << c.name << ' ' << kept;
        if (!c.recurse) {
            EXPECT_TRUE(fs::exists(dir.file("sub/.deep.orv.tmp7-2"))) << c.name;
            EXPECT_TRUE(fs::exists(dir.file(".dir.tmp3-3/.inner.cfg.tmp4-4"))) << c.name;
        }
        EXPECT_TRUE(fs::is_symlink(dir.file(".link.cfg.tmp5-5"))) << c.name;
        EXPECT_EQ(orvtest::readFile(outside.file("target")).value_or(""), "keep") << c.name;
        EXPECT_EQ(orvtest::readFile(outside.file(".far.cfg.tmp1-1")).value_or(""), "not ours to remove") << c.name;
    }
    // A folder named by a link is not walked at all.
    orvtest::TempDir dir;
    fs::create_directory_symlink(outside.path(), dir.file("Cache"));
    EXPECT_TRUE(removeStaleTemporaries(dir.file("Cache"), true).empty());
    EXPECT_TRUE(fs::exists(outside.file(".far.cfg.tmp1-1")));
}
