#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/FileUtils.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
std::vector<std::string> find(const std::string& dir, std::vector<const char*> extensions, bool recurse)
{
    core::array<core::stringc> result;
    core::array<core::stringc> wanted;
    for (const char* e : extensions)
        wanted.push_back(e);
    EXPECT_EQ(FindFiles(result, dir.c_str(), wanted, recurse), 0);
    std::vector<std::string> out;
    for (u32 i = 0; i < result.size(); ++i)
        out.emplace_back(result[i].c_str());
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST(FindFiles, ByExtensionSkippingHiddenFiles)
{
    TempDir dir;
    const std::string root = dir.path();
    writeFile(dir.file("a.cfg"), "");
    writeFile(dir.file(".hidden.cfg"), "");
    writeFile(dir.file("upper.PNG"), "");
    std::filesystem::create_directory(dir.file("sub"));
    writeFile(dir.file("sub/b.png"), "");

    EXPECT_EQ(find(root, {"cfg"}, true), std::vector<std::string>{root + "/a.cfg"});
    const std::vector<std::string> all{root + "/a.cfg", root + "/sub/b.png", root + "/upper.PNG"};
    EXPECT_EQ(find(root, {"*"}, true), all);
    EXPECT_EQ(find(root, {}, true), all);
    EXPECT_EQ(find(root, {"png"}, true), std::vector<std::string>{root + "/sub/b.png"});
    EXPECT_EQ(find(root, {"png"}, false), std::vector<std::string>{});
    EXPECT_EQ(find(root + "/missing", {}, true), std::vector<std::string>{});
}
