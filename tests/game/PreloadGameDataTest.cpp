/*
 * Runs the game data preload over small config trees and checks what the content cache holds
 * afterwards. Each case writes its files under a scratch Base folder, calls PreloadGameData once
 * and reads back results such as config indices, blob names, the script map or console lines. A
 * cache subclass replaces the building of real blobs and rules: it notes which configs were asked
 * for and hands back the scripts the case listed under that path.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "blob/BlobPreload.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "game/PreloadGameData.h"
#include "script/ScriptManager.h"

namespace {

// $name must stay on the first line, because the case without a name cuts that line off. Text
// passed as extra goes at the end and brings its own line break.
std::string blobConfig(const std::string& name, const std::string& scripts, const std::string& extra = "")
{
    return "$name = " + name +
           "\n$sprite_factory = generic_sprite\n$shape_factory = box2d_shape\n$inventory_name = " + name +
           "\n@$scripts = " + scripts + "\n" + extra;
}

const char* const kRules = "gamemode_name = CTF\nscripts = CTF.as;\n";

// Throw-away objects that report the scripts their config names.
class PreloadingCache : public CContentCache
{
public:
    std::map<std::string, std::vector<PreloadedScript>> scriptsOf;
    std::vector<std::string> builtBlobs, builtRules;

protected:
    bool buildThrowAwayBlob(const std::string& path, std::vector<PreloadedScript>& scripts) override
    {
        builtBlobs.push_back(path);
        // Indexing adds an empty list for a path the case did not list, so such a config builds
        // with no scripts. The key must match the path letter for letter.
        scripts = scriptsOf[path];
        return true;
    }
    void buildThrowAwayRules(const std::string& path, std::vector<PreloadedScript>& scripts) override
    {
        builtRules.push_back(path);
        scripts = scriptsOf[path];
    }
};

class PreloadGameDataTest : public testing::Test
{
protected:
    static std::filesystem::path makeBase(const ScratchDir& d)
    {
        std::filesystem::create_directories(d.path / "Base");
        return d.path / "Base";
    }

    ScratchDir dir;
    // Declaration order matters: dir must exist before base is made in it, and base before cwd
    // enters it. Destruction runs backwards, so the working folder is left before dir goes.
    std::filesystem::path base = makeBase(dir);
    filetest::ScopedChdir cwd{base};
    ConsoleCapture console;
    PreloadingCache cache;
};

} // namespace

TEST_F(PreloadGameDataTest, ModsFirstThenEntitiesWithMarkerTests)
{
    filetest::writeFile("Entities/Knight/knight.cfg", blobConfig("knight", "Knight.as;"));
    filetest::writeFile("Entities/Archer/archer.cfg", blobConfig("archer", "Archer.as;"));
    // Has the same keys as the archer config and is still expected to stay out; weapon.cfg adds
    // $weapon_factory, and notablob.cfg has no more than a $name.
    filetest::writeFile("Entities/gamemode_like.cfg", blobConfig("gm", "GM.as;"));
    filetest::writeFile("Entities/weapon.cfg", blobConfig("sword", "Sword.as;", "$weapon_factory = w\n"));
    filetest::writeFile("Entities/notablob.cfg", "$name = x\n");
    filetest::writeFile("Entities/Sprites/knight.png", "png");
    filetest::writeFile("Sounds/hit.ogg", "ogg");
    filetest::writeFile("Rules/CTF/gamemode.cfg", kRules);
    filetest::writeFile("Rules/Other/gamemode.cfg", std::string(kRules) + "itempick_mode = 1\n");
    filetest::writeFile("../Mods/m/knight2.cfg", blobConfig("knight", "ModKnight.as;"));
    filetest::writeFile("../Mods/m/Sprites/mod.png", "png");

    // The folder passed in ends in a slash and another is put before the file name, hence the
    // double slash in the key.
    cache.scriptsOf["./../Mods/m//knight2.cfg"] = {{"Scripts/ModKnight.as", {"common"}}};
    cache.scriptsOf["Entities/Archer/archer.cfg"] = {{"Scripts/Archer.as", {"common"}}};
    cache.scriptsOf["Rules/CTF/gamemode.cfg"] = {{"Scripts/CTF.as", {}}};

    PreloadGameData(cache, {"./../Mods/m/"});

    EXPECT_EQ(console.count("Preloading all..."), 1u);
    // The mod's knight comes first and takes the name; the base knight is refused.
    EXPECT_EQ(cache.FindConfigIndex("./../Mods/m//knight2.cfg"), 0);
    EXPECT_EQ(cache.FindConfigIndex("Entities/Knight/knight.cfg"), -1);
    EXPECT_EQ(console.count("Blob already loaded 'knight'. Ignoring this one - Entities/Knight/knight.cfg"), 1u);
    EXPECT_EQ(cache.FindConfigIndex("Entities/Archer/archer.cfg"), 1);
    EXPECT_EQ(cache.getConfigStreamCount(), 2u);
    EXPECT_EQ(cache.FindConfigIndex("Entities/gamemode_like.cfg"), -1);
    EXPECT_EQ(cache.FindConfigIndex("Entities/weapon.cfg"), -1);
    EXPECT_EQ(cache.FindConfigIndex("Entities/notablob.cfg"), -1);
    EXPECT_EQ(cache.preloadedBlobNames, (std::vector<std::string>{"knight", "archer"}));

    // The rules in Other differ by their itempick_mode line and are not built.
    EXPECT_EQ(cache.builtRules, std::vector<std::string>{"Rules/CTF/gamemode.cfg"});
    EXPECT_EQ(console.count("Loading rules Rules/CTF/gamemode.cfg"), 1u);

    // A script named by two configs keeps the first.
    EXPECT_EQ(cache.scriptConfigs.at("common"), "./../Mods/m//knight2.cfg");
    EXPECT_EQ(cache.scriptConfigs.at("Scripts/Archer.as"), "Entities/Archer/archer.cfg");
    EXPECT_EQ(cache.scriptConfigs.at("Scripts/CTF.as"), "Rules/CTF/gamemode.cfg");

    // Stamps: configs, and images and sounds without their "./".
    for (const char* f : {"Entities/Archer/archer.cfg", "Rules/CTF/gamemode.cfg", "Entities/Sprites/knight.png",
                          "Sounds/hit.ogg", "../Mods/m//Sprites/mod.png"})
        EXPECT_EQ(cache.fileStamps.count(f), 1u) << f;

    // The stored stream is the config's export.
    CBitStream* stream = cache.GetConfigStream(1);
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(stream->getBitsUsed(), 0u);
}

TEST_F(PreloadGameDataTest, ConfigWithoutNameIsReportedAndSkipped)
{
    std::string noName = blobConfig("x", "X.as;");
    // Cuts up to and including the first line break, which removes the $name line and leaves the
    // other keys intact.
    noName.erase(0, noName.find('\n') + 1);
    filetest::writeFile("Entities/anonymous.cfg", noName);
    filetest::writeFile("Entities/named.cfg", blobConfig("named", "Named.as;"));

    PreloadGameData(cache, {});
    EXPECT_EQ(cache.FindConfigIndex("Entities/anonymous.cfg"), -1);
    // Index 0 shows that the skipped config used up no slot.
    EXPECT_EQ(cache.FindConfigIndex("Entities/named.cfg"), 0);
    EXPECT_EQ(console.count("Blob config Entities/anonymous.cfg has no $name - skipping it"), 1u);
}

TEST_F(PreloadGameDataTest, PreloadStartsAfresh)
{
    filetest::writeFile("Entities/a.cfg", blobConfig("a", "A.as;"));
    // Plants a leftover in each of the three stores checked below: config streams, blob names and
    // the script map.
    cache.AddConfigStream("Entities/old.cfg", CBitStream());
    cache.preloadedBlobNames.push_back("old");
    cache.scriptConfigs["old.as"] = "Entities/old.cfg";

    PreloadGameData(cache, {});
    EXPECT_EQ(cache.FindConfigIndex("Entities/old.cfg"), -1);
    EXPECT_EQ(cache.FindConfigIndex("Entities/a.cfg"), 0);
    EXPECT_EQ(cache.preloadedBlobNames, std::vector<std::string>{"a"});
    EXPECT_EQ(cache.scriptConfigs.count("old.as"), 0u);
}

// A saved world names a blob's config by the hash of the config's path; the
// preload makes every blob config known by it, also one whose file is not
// named after its blob.
TEST_F(PreloadGameDataTest, EveryPreloadedBlobConfigIsKnownByTheHashOfItsPath)
{
    filetest::writeFile("Entities/Stacks/Timber.cfg", blobConfig("mat_timber", "Timber.as;"));
    filetest::writeFile("Entities/Stacks/nameless.cfg", "$sprite_factory = generic_sprite\n");
    // The table is reached through a global function and not through the fixture, so the path must
    // be one that no other case preloads; the empty answer here shows that it is the preload that
    // makes it known.
    EXPECT_EQ(getHashedStringTable().lookup(NameHash("Entities/Stacks/Timber.cfg")), "");

    PreloadGameData(cache, {});
    EXPECT_EQ(getHashedStringTable().lookup(NameHash("Entities/Stacks/Timber.cfg")), "Entities/Stacks/Timber.cfg");
    // A config that is not preloaded stays unknown.
    EXPECT_EQ(getHashedStringTable().lookup(NameHash("Entities/Stacks/nameless.cfg")), "");
}
