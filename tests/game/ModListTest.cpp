/*
 * Checks the mod list from its text to the files that get loaded: parsing the config, vetting mod
 * names, choosing the list file from the command line and loading a mod's folder. The first three
 * are free functions tested with literal input. The loader is tested through a subclass that
 * records the calls to its overridable steps, while the fixture lays out Base and Mods folders on
 * disk and works from inside Base.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ModList.h"
#include "support/OrvProcess.h"

namespace fs = std::filesystem;

namespace {

TEST(ModListTest, ParsesNamesInByteOrderAndSplitsTheLastColon)
{
    // One text covers the odd cases: a comment line, a blank line and a line without = give no
    // entry, and b appears twice.
    const ModList mods = parseModList("# the server's mods\n"
                                      "b = x:y\n"
                                      "\n"
                                      "a = p:q:r\n"
                                      "Plain = NoColon\n"
                                      "Upper = Ab:CD   # comment\n"
                                      "b = again:Z\n"
                                      "no value line\n");
    std::vector<std::string> names;
    for (const auto& [name, ref] : mods)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Plain", "Upper", "a", "b"}));
    // The split is at the last colon, so p:q:r gives the prefix p:q and the suffix r; a value with
    // no colon, as for Plain, leaves both parts empty.
    EXPECT_EQ(mods.at("a").refPrefix, "p:q");
    EXPECT_EQ(mods.at("a").refSuffix, "r");
    EXPECT_EQ(mods.at("Plain").refPrefix, "");
    EXPECT_EQ(mods.at("Plain").refSuffix, "");
    // Both parts are lower-cased, and the trailing comment is dropped with the spaces before it:
    // Ab:CD becomes ab and cd.
    EXPECT_EQ(mods.at("Upper").refPrefix, "ab");
    EXPECT_EQ(mods.at("Upper").refSuffix, "cd");
    EXPECT_EQ(mods.at("b").refPrefix, "again"); // the later line replaces the earlier
    EXPECT_EQ(mods.at("b").refSuffix, "z");
}

TEST(ModListTest, ModNamesArePlainPathComponents)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // Leading dots alone do not disqualify a name: ..hidden passes where . and .. fail. Both kinds
    // of slash count as separators, whatever the platform.
    for (const Case& c : {Case{"Zombies", true}, Case{"my mod.v2", true}, Case{"..", false}, Case{".", false},
                          Case{"", false}, Case{"../Base", false}, Case{"a/b", false}, Case{"a\\b", false},
                          Case{"/etc", false}, Case{"tab\tname", false}, Case{"..hidden", true}})
        EXPECT_EQ(isValidModName(c.name), c.valid) << '"' << c.name << '"';

    const ModList mods = parseModList("../../etc = a:b\nok = a:b\nsub/dir = a:b\n");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods.begin()->first, "ok");
}

TEST(ModListTest, TheModsWordNamesTheListFile)
{
    struct Case
    {
        std::vector<const char*> words;
        std::string file;
        std::string printed;
    };
    // Each mods word followed by a file, with or without the dash, prints its line and the last
    // one wins; with no such word, or with nothing after it, the default mods.cfg stands.
    const std::vector<Case> cases = {
        {{"Orv"}, "mods.cfg", ""},
        {{"Orv", "mods", "my.cfg"}, "my.cfg", "### Using mod config my.cfg\n"},
        {{"Orv", "-mods", "a.cfg", "mods", "b.cfg"}, "b.cfg",
         "### Using mod config a.cfg\n### Using mod config b.cfg\n"},
        {{"Orv", "mods"}, "mods.cfg", "### Warning: mods argument set but no file specified!\n"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* word : c.words)
            argv.push_back(const_cast<char*>(word));
        testing::internal::CaptureStdout();
        EXPECT_EQ(chooseModListFile(static_cast<int>(argv.size()), argv.data()), c.file);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

// Records where the loaded files go.
class RecordingLoader : public CModLoader
{
public:
    std::vector<std::string> added;
    int clearedModFiles = 0;
    int releasedTextures = 0;
    int clearedSearches = 0;

protected:
    void addModFile(const std::string& path) override { added.push_back(path); }
    // Emptying the record here keeps it in step with what is registered, so a test can count the
    // files after a reload.
    void clearModFiles() override
    {
        ++clearedModFiles;
        added.clear();
    }
    void releaseTeamTextures() override { ++releasedTextures; }
    void clearSearchCache() override { ++clearedSearches; }
};

class ModLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = scratch.path();
        fs::create_directories(root / "Base");
        fs::create_directories(root / "Mods" / "Zombies" / "Scripts");
        fs::create_directories(root / "Mods" / "Empty");
        write(root / "Mods" / "Zombies" / "zombie.cfg");
        write(root / "Mods" / "Zombies" / "Scripts" / "Zombie.as");
        write(root / "Mods" / "Zombies" / "readme.txt"); // not a data file
        previous = fs::current_path();
        // Working from Base makes ./../Mods/ resolve to the Mods folder beside it.
        fs::current_path(root / "Base");
    }
    void TearDown() override
    {
        // Leaves the scratch folder before its destructor, which runs after TearDown, removes it.
        fs::current_path(previous);
    }
    static void write(const fs::path& path) { std::ofstream(path) << "data"; }

    orvtest::TempDir scratch; // this case's own folder, removed afterwards
    fs::path root;
    fs::path previous;
    const std::string modsDir = "./../Mods/";
    RecordingLoader loader;
};

TEST_F(ModLoaderTest, LoadsAModsDataFilesOnce)
{
    EXPECT_TRUE(loader.LoadMod(modsDir, "Zombies", true));
    std::vector<std::string> added = loader.added;
    // Directory listing order is unspecified, so the paths are sorted before comparing. They come
    // without the leading ./ that the loaded-mod entry keeps.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"../Mods/Zombies/Scripts/Zombie.as", "../Mods/Zombies/zombie.cfg"}));
    EXPECT_EQ(loader.getLoadedMods(), std::vector<std::string>{"./../Mods/Zombies/"});
    EXPECT_EQ(loader.clearedSearches, 1);

    // A second load lists nothing again.
    EXPECT_TRUE(loader.LoadMod(modsDir, "Zombies", true));
    EXPECT_EQ(loader.added.size(), 2u);
    EXPECT_EQ(loader.clearedSearches, 1);

    // After clearing, the same mod is listed and added again.
    loader.ClearModList();
    EXPECT_TRUE(loader.getLoadedMods().empty());
    EXPECT_TRUE(loader.added.empty());
    EXPECT_TRUE(loader.LoadMod(modsDir, "Zombies", false));
    // Two, not four: ClearModList went through clearModFiles, which emptied the record.
    EXPECT_EQ(loader.added.size(), 2u);
}

TEST_F(ModLoaderTest, MissingEmptyAndRefusedMods)
{
    EXPECT_FALSE(loader.LoadMod(modsDir, "Nowhere", true));
    EXPECT_TRUE(loader.getLoadedMods().empty());

    // No matching files: still loaded, and the caches are still emptied.
    EXPECT_TRUE(loader.LoadMod(modsDir, "Empty", true));
    EXPECT_TRUE(loader.added.empty());
    EXPECT_EQ(loader.releasedTextures, 1);
    EXPECT_EQ(loader.clearedSearches, 1);

    // A name that leaves the mods directory is refused before anything is opened.
    for (const char* name : {"..", "../Base", "Zombies/../..", "\\..\\Base"})
        EXPECT_FALSE(loader.LoadMod(modsDir, name, true)) << name;
    // The one entry is Empty; neither Nowhere nor a refused name left anything behind.
    EXPECT_EQ(loader.getLoadedMods().size(), 1u);
}

} // namespace
