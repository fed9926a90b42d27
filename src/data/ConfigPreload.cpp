// The content cache's preload of a folder: every blob config becomes a config
// stream (in a fixed order, so that indices agree with every joining client)
// and a throw-away blob, every rules config throw-away rules, so that every
// script they name is built before play; config, image and sound files become
// known to the change watch. The whole preload of the game data is the
// start-up's (game/PreloadGameData.cpp).
#include <algorithm>

#include "app/FileUtils.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/ContentCache.h"
#include "data/DataServices.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"
#include "data/PreloadedScript.h"

namespace {

const SColor kYellow(0xfff5f52d);

// One condition on a config file: with required true the key must be present, with false it must
// be absent.
struct MarkerKey
{
    const char* key;
    bool required;
};

// Tells blob configs from other .cfg files. One holding all four required keys is still turned
// down if it also has "$weapon_factory".
const MarkerKey kBlobMarkers[] = {
    {"$sprite_factory", true},      {"$shape_factory", true},       {"$inventory_name", true},
    {"$sprite_sound_death_hit", false}, {"$shape_elasticity_y", false}, {"$weapon_factory", false},
    {"$movement_airacc", false},    {"@$scripts", true},
};
const MarkerKey kRulesMarkers[] = {{"gamemode_name", true}, {"itempick_mode", false}, {"scripts", true}};

// Both kinds of mismatch end the test: a required key that is missing and an unwanted one that is
// present. Only the presence of a key matters, not its value.
template <size_t N>
bool passesMarkers(const ConfigFile& config, const MarkerKey (&markers)[N])
{
    for (const MarkerKey& marker : markers)
        if (config.exists(marker.key) != marker.required)
            return false;
    return true;
}

// The path serves as stream key, stamp key and hashed text, so both separator styles must come out
// as one spelling: "a\b.cfg" and "a/b.cfg" would otherwise hash differently.
std::string forwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The markers are set before ReadFile because parsing depends on them. The object should be fresh,
// since ReadFile adds to what is already held.
bool readConfig(ConfigFile& config, const std::string& path)
{
    config.delimiter = "=";
    config.commentMarker = "#";
    config.endMarker = "EndConfigFile";
    return config.ReadFile(path);
}

std::vector<std::string> listFiles(const std::string& folder, std::initializer_list<const char*> extensions)
{
    core::array<core::stringc> wanted;
    for (const char* e : extensions)
        wanted.push_back(e);
    core::array<core::stringc> listed;
    FindFiles(listed, folder.c_str(), wanted, true);
    std::vector<std::string> paths;
    paths.reserve(listed.size());
    for (u32 i = 0; i < listed.size(); ++i)
        paths.emplace_back(listed[i].c_str());
    return paths;
}

// Included files are tied to the config just like the script itself, so a config can be found from
// any source file it was built from.
void recordScripts(CContentCache& cache, const std::vector<PreloadedScript>& scripts, const std::string& config)
{
    for (const PreloadedScript& script : scripts)
    {
        cache.RecordScriptConfig(script.path, config);
        for (const std::string& include : script.includes)
            cache.RecordScriptConfig(include, config);
    }
}

} // namespace

// The builder is a service that may not be installed; that counts as a failed build and leaves it
// to the caller to stop.
bool CContentCache::buildThrowAwayBlob(const std::string& configPath, std::vector<PreloadedScript>& scripts)
{
    const auto& build = dataServices().buildThrowAwayBlob;
    return build && build(configPath, scripts);
}

void CContentCache::buildThrowAwayRules(const std::string& configPath, std::vector<PreloadedScript>& scripts)
{
    if (const auto& build = dataServices().buildThrowAwayRules)
        build(configPath, scripts);
}

// The checks run from cheap to costly, and everything that can turn the file down before export
// comes ahead of AddConfigStream, so a skipped config takes no stream index.
void CContentCache::PreloadBlobConfig(const std::string& path, bool checkDuplicates)
{
    const std::string configPath = forwardSlashes(path);
    ConfigFile config;
    if (!readConfig(config, configPath) || !passesMarkers(config, kBlobMarkers))
        return;

    CConsole* console = getConsole();
    std::string name;
    // key_not_found does not derive from std::exception, so it has to be caught by its own type.
    try
    {
        if (!config.exists("$name"))
        {
            if (console)
                console->printf(kYellow, "Blob config %s has no $name - skipping it", configPath.c_str());
            return;
        }
        name = config.read("$name");
    }
    catch (const ConfigFile::key_not_found&)
    {
        return; // reported by the reader
    }

    // Names are compared exactly, and the first config to claim one wins. With checkDuplicates
    // false the name is neither tested nor remembered.
    if (checkDuplicates &&
        std::find(preloadedBlobNames.begin(), preloadedBlobNames.end(), name) != preloadedBlobNames.end())
    {
        if (console)
            console->printf(kYellow, "Blob already loaded '%s'. Ignoring this one - %s", name.c_str(), path.c_str());
        return;
    }

    CBitStream stream;
    config.ExtractToBitStream(stream, &getHashedStringTable());
    if (stream.getBitsUsed() == 0)
    {
        if (console)
            console->printf(kYellow, "Nothing loaded from blob config %s...", configPath.c_str());
        return;
    }
    AddConfigStream(configPath, stream);
    // ChangedConfigFiles compares against this stamp. Without it the recorded value would count as
    // 0 and an existing file would be reported as changed.
    RecordFileStamp(configPath);
    // Saved worlds and peers name a blob's config by the hash of its path:
    // every preloaded config is known by it before the first blob is made.
    getHashedStringTable().add(NameHash(configPath), configPath);

    std::vector<PreloadedScript> scripts;
    // After a failed build the stream, stamp and hash stay registered, but the name is not
    // remembered and no scripts are recorded.
    if (!buildThrowAwayBlob(configPath, scripts))
        return;
    if (checkDuplicates)
        preloadedBlobNames.push_back(name);
    recordScripts(*this, scripts, configPath);
}

// Rules configs get a stamp and script records but no config stream here, and their names are not
// checked for duplicates.
void CContentCache::PreloadRulesConfig(const std::string& path)
{
    const std::string configPath = forwardSlashes(path);
    ConfigFile config;
    if (!readConfig(config, configPath) || !passesMarkers(config, kRulesMarkers))
        return;
    if (CConsole* console = getConsole())
        console->printfDefault("Loading rules %s", configPath.c_str());
    RecordFileStamp(configPath);
    std::vector<PreloadedScript> scripts;
    buildThrowAwayRules(configPath, scripts);
    recordScripts(*this, scripts, configPath);
}

void CContentCache::PreloadConfigs(const std::string& blobFolder, const std::string& rulesFolder)
{
    const std::vector<std::string> blobConfigs = listFiles(blobFolder, {"cfg"});
    const std::vector<std::string> rulesConfigs = listFiles(rulesFolder, {"cfg"});
    // Blob configs come before rules. A path with "gamemode" anywhere in it, folder names
    // included, is left out of the blob pass; the match is case-sensitive.
    for (const std::string& path : blobConfigs)
        if (path.find("gamemode") == std::string::npos)
            PreloadBlobConfig(path, true);
    for (const std::string& path : rulesConfigs)
        PreloadRulesConfig(path);
}

void PreloadAllData(CContentCache& cache, const std::string& folder)
{
    // The first two characters are cut off, so "./Sprites/a.png" is recorded as "Sprites/a.png".
    // The min keeps substr from throwing on a path shorter than that.
    for (const std::string& path : listFiles(folder, {"ogg", "png"}))
        cache.RecordFileStamp(path.substr(std::min<size_t>(2, path.size())));
}
