// Where a named data file may lie: inside the data folder, or one step up
// inside Mods and below it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/DataFolderPath.h"

namespace {

// The rule spelt out with the parts as a list: "." and empty parts dropped,
// a ".." taking the last part off unless that is a ".." or there is none.
bool staysInsideByList(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find('\0') != std::string::npos)
        return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(std::move(part));
    }
    if (parts.empty())
        return false;
    if (parts[0] != "..")
        return true;
    return parts.size() >= 3 && parts[1] == "Mods";
}

TEST(DataFolderPath, NamesInsideTheDataFolderStay)
{
    EXPECT_TRUE(staysInDataOrModsFolder("Entities/Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("./Entities//Items\\Wood.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("Entities/../Rules/x.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("a/b/../../c"));
}

TEST(DataFolderPath, NamesThatLeaveItAreRefused)
{
    EXPECT_FALSE(staysInDataOrModsFolder(""));
    EXPECT_FALSE(staysInDataOrModsFolder("/etc/passwd"));
    EXPECT_FALSE(staysInDataOrModsFolder("\\Windows"));
    EXPECT_FALSE(staysInDataOrModsFolder("."));
    EXPECT_FALSE(staysInDataOrModsFolder("a/.."));
    EXPECT_FALSE(staysInDataOrModsFolder("../Cache/x.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder("a/../../x.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder("../../Mods/a/b.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder("../Mods"));
    EXPECT_FALSE(staysInDataOrModsFolder("../Mods/x/.."));
    EXPECT_FALSE(staysInDataOrModsFolder("Entities/Cra\x01te.cfg"));
    EXPECT_FALSE(staysInDataOrModsFolder(std::string("Entities/\0x", 11)));
    EXPECT_FALSE(staysInDataOrModsFolder("Entities/\x7F"));
}

TEST(DataFolderPath, ModsOneStepUpStay)
{
    EXPECT_TRUE(staysInDataOrModsFolder("../Mods/mine/Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("..\\Mods\\mine\\Crate.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("a/../../Mods/mine/x.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("../Other/../Mods/mine/x.cfg"));
    EXPECT_TRUE(staysInDataOrModsFolder("../Mods/x/../y/z"));
    EXPECT_FALSE(staysInDataOrModsFolder("../mods/mine/x.cfg"));
}

// Paths drawn from a small alphabet of parts and separators (a fixed seed):
// every one answered as the list of parts answers it.
TEST(DataFolderPath, DrawnPathsAnswerAsTheListOfParts)
{
    const char* const pieces[] = {"..", ".", "Mods", "mods", "a", "b", "", "x.cfg", "...", "Mods.."};
    const char* const separators[] = {"/", "\\", "//"};
    std::mt19937 draw(20261225u);
    int inside = 0, outside = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string path;
        const int count = 1 + int(draw() % 7);
        for (int p = 0; p < count; ++p) {
            if (p > 0)
                path += separators[draw() % 3];
            path += pieces[draw() % 10];
        }
        const bool expected = staysInsideByList(path);
        ASSERT_EQ(staysInDataOrModsFolder(path), expected) << "path: \"" << path << "\"";
        (expected ? inside : outside)++;
    }
    // Both answers were drawn many times.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}

} // namespace
