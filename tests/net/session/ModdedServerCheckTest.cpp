// The modded-server check: loaded mods, then the release's scripts and map
// images against the data files hashed at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/FileMatcher.h"
#include "net/session/Net.h"
#include "support/CapturingConsole.h"

namespace {

// Runs CNet's modded check on made-up inputs: callbacks on the net return the lists below, and a
// small file index stands in for the real one. Each test fills the lists, calls CheckModdedServer
// and compares the console lines, whose order shows how far the check went. A last test covers how
// mod folder paths are turned into display names.
std::vector<std::string> g_mods;
std::vector<std::pair<std::string, std::string>> g_release;
int g_verifications = 0;

struct ModdedCheck : ::testing::Test
{
    orvtest::CapturingConsole console;
    CNet net;
    FileIndex saved;

    void SetUp() override
    {
        setConsole(&console);
        // The index is shared by the whole process, so a copy is kept here and TearDown writes it
        // back.
        saved = getFileIndex();
        g_mods.clear();
        g_release.clear();
        g_verifications = 0;
        net.loadedModFolders = [] { return g_mods; };
        net.releaseFiles = [] { return g_release; };
        net.verifyMods = [] {
            ++g_verifications;
            return true;
        };
        FileIndex& index = getFileIndex();
        index.engineFiles = {"./Scripts/a.as", "./Scripts/b.as", "./Maps/extra.png", "./Sprites/x.png"};
        // Paired with the paths by position: a.as has hash "aa", b.as has "bb".
        index.engineFileHashes = {"aa", "bb", "cc", "dd"};
    }
    void TearDown() override
    {
        getFileIndex() = saved;
        setConsole(nullptr);
    }
    std::vector<std::string> lines() const { return console.texts(); }
};

TEST_F(ModdedCheck, ALoadedModMakesTheServerModdedWithoutComparingFiles)
{
    g_mods = {"./../Mods/tanks/"};
    // This hash would count as a difference, yet no line about a differing file is expected,
    // because the loaded mod already settles the result.
    g_release = {{"./Base/Scripts/a.as", "changed"}};
    EXPECT_TRUE(net.CheckModdedServer());
    EXPECT_TRUE(net.isModded);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Checking is server modded...", "Using custom files",
                                                 "**** This is a modded server ****", "Attempting mod verification"}));
    EXPECT_EQ(g_verifications, 1);
    EXPECT_TRUE(net.modVerifyResult);
}

TEST_F(ModdedCheck, TheFirstScriptThatDiffersFromTheReleaseEndsTheWalk)
{
    g_release = {{"./Base/Scripts/a.as", "other"}, {"./Base/Scripts/b.as", "other"}};
    // With verification off, the server is still reported as modded, but the attempt line is
    // missing and the callback isn't called.
    net.sv_verify_mods = false;
    EXPECT_TRUE(net.CheckModdedServer());
    EXPECT_EQ(lines(), (std::vector<std::string>{"Checking is server modded...",
                                                 "File differs from standard version Scripts/a.as",
                                                 "**** This is a modded server ****"}));
    EXPECT_EQ(g_verifications, 0);
}

TEST_F(ModdedCheck, MatchingScriptsAndAnExtraMapImageAreNotModdedButAnExtraScriptIs)
{
    g_release = {{"./Base/Scripts/a.as", "aa"}, {"./Base/Scripts/b.as", "bb"}};
    EXPECT_FALSE(net.CheckModdedServer());
    EXPECT_FALSE(net.isModded);
    EXPECT_EQ(lines(), std::vector<std::string>{"Checking is server modded..."});

    // b.as is now in the index but not in the release list, which is enough to make the server
    // modded.
    g_release = {{"./Base/Scripts/a.as", "aa"}};
    // Drops the first check's output so that index 1 below is the second line of this check.
    console.printed.clear();
    EXPECT_TRUE(net.CheckModdedServer());
    EXPECT_EQ(lines()[1], "Missing file from standard version Scripts/b.as");
}

TEST_F(ModdedCheck, WithoutAReleaseListNothingIsKnownToDiffer)
{
    // SetUp left the release list empty. The indexed scripts are then not reported as missing,
    // unlike b.as in the test above.
    EXPECT_FALSE(net.CheckModdedServer());
    EXPECT_EQ(g_verifications, 0);
}

} // namespace

TEST(ModsPath, RegisteredModsAreNamedByTheirIdentityOthersByTheirFolder)
{
    CNet net;
    // Only "tanks" has an identity. For "abc" the callback returns false and the bare folder name
    // is shown.
    net.modIdentity = [](const std::string& folder, std::string& developer, std::string& nameURL) {
        if (folder != "tanks")
            return false;
        developer = "dev";
        nameURL = "tanks-url";
        return true;
    };
    struct Case
    {
        std::string path, shown;
    };
    const std::vector<Case> cases = {{"./../Mods/tanks/", "dev:tanks-url (tanks)"},
                                     {"./../Mods/abc/", "abc"},
                                     {"./../Mods/", ""},
                                     {"Other/path/", "Other/path/"}};
    for (const Case& c : cases) {
        // A fresh copy, since ResolveModsPath empties its argument, even for a path outside the
        // mods folder, which it returns unchanged.
        std::string path = c.path;
        EXPECT_EQ(net.ResolveModsPath(path), c.shown) << c.path;
        EXPECT_TRUE(path.empty());
    }
}
