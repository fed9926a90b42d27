/*
 * Runs FindFiles over small temporary trees and compares the paths it returns, covering extension
 * filters, hidden files, recursion and symbolic links. The local find helper converts between
 * standard and Irrlicht containers and sorts the result, so expectations don't depend on directory
 * order. A last test creates an Irrlicht device on the null driver and checks the layout of the
 * feature report made from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <IrrlichtDevice.h>
#include <SIrrCreationParameters.h>

#include "app/FileUtils.h"
#include "support/OrvProcess.h"

using namespace orvtest;

// From <irrlicht.h>, which does not compile as C++20 (its XML reader).
namespace irr {
// C linkage keeps the symbol name unmangled, so this declaration must match the library's own
// signature; the linker would not notice a difference in parameters.
extern "C" IrrlichtDevice* createDeviceEx(const SIrrlichtCreationParameters& parameters);
}

namespace {
std::vector<std::string> find(const std::string& dir, std::vector<const char*> extensions, bool recurse)
{
    core::array<core::stringc> result;
    core::array<core::stringc> wanted;
    for (const char* e : extensions)
        wanted.push_back(e);
    // Zero is expected on each call, including the one for a directory that doesn't exist, which
    // shows up just as an empty result.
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
    // Listed in the byte order that the helper sorts into, with full paths built from the root
    // that was passed in.
    const std::vector<std::string> all{root + "/a.cfg", root + "/sub/b.png", root + "/upper.PNG"};
    EXPECT_EQ(find(root, {"*"}, true), all);
    // An empty extension list means the same as "*": no filtering by extension, though the hidden
    // file stays out.
    EXPECT_EQ(find(root, {}, true), all);
    // Matching is case-sensitive, so upper.PNG is not found by "png". That leaves nothing for the
    // non-recursive call below, as b.png sits in sub.
    EXPECT_EQ(find(root, {"png"}, true), std::vector<std::string>{root + "/sub/b.png"});
    EXPECT_EQ(find(root, {"png"}, false), std::vector<std::string>{});
    EXPECT_EQ(find(root + "/missing", {}, true), std::vector<std::string>{});
}

TEST(FindFiles, FollowsLinksButListsEachDirectoryOnce)
{
    // Each layout holds a.cfg and sub/b.cfg once, plus links that lead back
    // into folders already listed: every file is still found exactly once.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // link -> target
    };
    // With two self-links, a walk that didn't remember visited directories would double its paths
    // at each level: x/x, x/y, y/x, y/y and so on.
    const Case cases[] = {
        {"link to itself", {{"loop", "."}}},
        {"two links to itself", {{"x", "."}, {"y", "."}}},
        {"link to the parent", {{"sub/up", ".."}}},
        {"second name of a folder", {{"alias", "sub"}, {"sub/again", "../sub"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("sub"));
        writeFile(dir.file("a.cfg"), "");
        writeFile(dir.file("sub/b.cfg"), "");
        // Relative targets resolve from the directory holding the link, so "../sub" in sub/again
        // leads back to sub itself.
        for (const auto& [link, target] : c.links)
            std::filesystem::create_directory_symlink(target, dir.file(link));
        // Counted by bare file name, because b.cfg may be reached as sub/b.cfg or alias/b.cfg
        // depending on which name is visited first.
        std::map<std::string, int> seen;
        for (const std::string& path : find(dir.path(), {"cfg"}, true))
            ++seen[std::filesystem::path(path).filename().string()];
        EXPECT_EQ(seen, (std::map<std::string, int>{{"a.cfg", 1}, {"b.cfg", 1}})) << c.name;
    }

    // A link to a folder elsewhere is still followed.
    TempDir outside;
    writeFile(outside.file("c.cfg"), "");
    TempDir dir;
    std::filesystem::create_directory_symlink(outside.path(), dir.file("linked"));
    // The path is reported through the link's name, not through the directory it points to.
    EXPECT_EQ(find(dir.path(), {"cfg"}, true), std::vector<std::string>{dir.path() + "/linked/c.cfg"});
}

TEST(VideoDriverFeatures, OneLinePerFeatureInEnumerationOrder)
{
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    irr::IrrlichtDevice* device = irr::createDeviceEx(params);
    ASSERT_NE(device, nullptr);
    const std::string report = reportVideoDriverFeatures(device);
    // The report is a string of its own, so the device can be released before the text is
    // examined.
    device->drop();

    const auto lines = splitLines(report);
    // Fatal on a mismatch, since the checks below index up to lines[28].
    ASSERT_EQ(lines.size(), 29u);
    // Both prefixes put EVDF_ at offset 5, "NO:" being padded with two spaces, which is why
    // substr(5) below yields the name for either answer.
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind("YES: EVDF_", 0) == 0 || line.rfind("NO:  EVDF_", 0) == 0) << line;
    EXPECT_EQ(lines[0].substr(5), "EVDF_RENDER_TO_TARGET");
    // The trailing space is part of the expected text here and for entry 8, so trimming the report
    // would break these comparisons.
    EXPECT_EQ(lines[1].substr(5), "EVDF_HARDWARE_TL ");
    EXPECT_EQ(lines[8].substr(5), "EVDF_VERTEX_SHADER_2_0 ");
    EXPECT_EQ(lines[28].substr(5), "EVDF_MRT_COLOR_MASK");
    EXPECT_EQ(report.back(), '\n');
}
