/*
 * Keeps a list of map names, filled from a config file or a folder scan, and hands out the entry
 * to load next. LoadMapCycle replaces the list, pickFromCycle moves the index by the settings read
 * at that moment, and LoadFromCycle repeats the pick until the loader accepts one. List, index and
 * file name belong to each object, but the memory of shuffled picks is shared by the whole
 * process.
 */
#include "game/MapCycle.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "app/FileUtils.h"
#include "app/TextUtils.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/ConfigFile.h"
#include "data/DataFolderPath.h"
#include "data/FileMatcher.h"
#include "game/GameModule.h"
#include "app/Random.h"

namespace {
// The text after the last "." of a name, lower case.
std::string extensionAfterLastDot(const std::string& name)
{
    // A name without a dot gives an empty extension, and a dot in a folder name counts too:
    // "maps.v2/list" gives "v2/list".
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// The shuffled picks remembered for the whole process.
struct ShuffleMemory
{
    // Indices into the cycle, not map names, with the oldest pick in front.
    std::vector<s32> recent;
    Random random{u32(std::time(nullptr))};
};

ShuffleMemory& shuffleMemory()
{
    // Built on first use, so the seed is the time of the first shuffled pick.
    static ShuffleMemory memory;
    return memory;
}
} // namespace

MapCycleSettings gameMapCycleSettings()
{
    MapCycleSettings settings;
    if (CGameModule* module = getGameModule()) {
        settings.autoCycle = module->sv_mapautocycle;
        settings.shuffle = module->sv_mapcycle_shuffle;
    }
    return settings;
}

bool CMapCycle::LoadMapCycle(const std::string& name)
{
    if (name.size() < 3)
        return false;
    CConsole* console = getConsole();
    // Both refusals come before any member is touched, so a rejected name leaves the running cycle
    // as it was.
    if (!staysInDataOrModsFolder(name)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Failed to load map cycle file %s: not a path inside the data folder",
                            name);
        return false;
    }
    // Reading the same name again keeps the position. For a new name the flag makes the first
    // in-order pick return entry 0; without it the pick would step to entry 1.
    if (name != mapCycleFile) {
        keepCycleIndex = true;
        mapCycleIndex = 0;
    }
    // From here on the old list is gone: a config file that cannot be read leaves the cycle empty,
    // yet its name is kept, so a later reread tries it again.
    mapCycle.clear();
    mapCycleFile = name;
    std::vector<std::string> list;
    if (extensionAfterLastDot(name) == "cfg") {
        CFileMatcher matcher;
        matcher.search(name);
        const std::string path = matcher.getFirst();
        ConfigFile cfg(path, "=", "#", "EndConfigFile");
        if (path.empty() || cfg.failed) {
            if (console)
                console->printfDefault("Failed to load map cycle file %s", name);
            return false;
        }
        cfg.readArray_string(list, "mapcycle");
    } else {
        core::array<core::stringc> found;
        core::array<core::stringc> extensions;
        extensions.push_back("png");
        extensions.push_back("as");
        FindFiles(found, name.c_str(), extensions, false);
        for (u32 i = 0; i < found.size(); ++i) {
            const std::string file = found[i].c_str();
            std::string base = getFilenameFromPath(file.c_str()).c_str();
            if (const size_t dot = base.rfind('.'); dot != std::string::npos)
                base.erase(dot);
            // With "Maps/foo.png" the search is for "foo.as" anywhere the matcher looks. If a
            // match opens, the entry becomes the script's path followed by " (Maps/foo.png)",
            // otherwise it is the plain file.
            CFileMatcher matcher;
            matcher.search(base + ".as");
            const std::string script = matcher.hasMatch() ? matcher.getRandom() : std::string();
            if (!script.empty() && std::ifstream(script).good())
                list.push_back(script + " (" + file + ")");
            else
                list.push_back(file);
        }
    }
    for (const std::string& entry : list)
        if (console)
            console->printfDefault("Adding map to cycle '%s'", entry);
    mapCycle = std::move(list);
    return true;
}

void CMapCycle::keepOwnMapCycle()
{
    // A second call before the restore must not overwrite the saved state, or the temporary cycle
    // would be given back as the own one.
    if (!ownCycle)
        ownCycle = CycleState{mapCycle, mapCycleIndex, mapCycleFile, keepCycleIndex};
}

void CMapCycle::restoreOwnMapCycle()
{
    if (!ownCycle)
        return;
    mapCycle = std::move(ownCycle->entries);
    mapCycleIndex = ownCycle->index;
    mapCycleFile = std::move(ownCycle->file);
    keepCycleIndex = ownCycle->keepIndex;
    // Emptying the slot lets the next keepOwnMapCycle save afresh and turns a repeated restore
    // into a no-op.
    ownCycle.reset();
}

void CMapCycle::RereadMapCycle()
{
    if (cycleSettings().autoCycle && !mapCycleFile.empty()) {
        // A copy, because LoadMapCycle assigns to mapCycleFile while still using its argument.
        const std::string file = mapCycleFile;
        LoadMapCycle(file);
    }
}

std::string CMapCycle::pickFromCycle()
{
    const s32 n = s32(mapCycle.size());
    // An empty cycle must leave here, as n is a divisor below.
    if (n == 0)
        return std::string();
    const MapCycleSettings now = cycleSettings();
    if (now.autoCycle) {
        if (now.shuffle) {
            ShuffleMemory& memory = shuffleMemory();
            // Remembering at most half the entries always leaves a free index, so the draw below
            // can end. With n = 5 two are barred and three are free; with n = 1 nothing is barred.
            while (s32(memory.recent.size()) > n / 2)
                memory.recent.erase(memory.recent.begin());
            s32 pick = 0;
            do
                pick = s32(memory.random.NextRanged(u32(n)));
            while (std::find(memory.recent.begin(), memory.recent.end(), pick) != memory.recent.end());
            mapCycleIndex = pick;
            memory.recent.push_back(pick);
        } else {
            // After the last entry the cycle wraps: with n = 3, index 2 becomes 0. The flag holds
            // the index back for one pick only.
            if (!keepCycleIndex)
                mapCycleIndex = (mapCycleIndex + 1) % n;
            keepCycleIndex = false;
        }
    }
    // Brings an index from outside, or one left over from a longer list, into range. With n = 3,
    // -1 becomes 2 and 7 becomes 1.
    mapCycleIndex = ((mapCycleIndex % n) + n) % n;
    return mapCycle[size_t(mapCycleIndex)];
}

CMap* CMapCycle::LoadFromCycle(const std::function<CMap*(const std::string&)>& load)
{
    if (mapCycle.empty())
        return nullptr;
    // A map of the cycle that does not load gives way to the next one; once
    // every map was tried the cycle stops.
    const size_t tries = cycleSettings().autoCycle ? mapCycle.size() : 1;
    // The number of tries is fixed beforehand, while each pick reads the settings and the list
    // anew.
    for (size_t attempt = 0; attempt < tries; ++attempt) {
        const std::string name = pickFromCycle();
        if (CMap* loaded = load(name))
            return loaded;
    }
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "Map cycle stopped: none of its %u maps could be loaded",
                        unsigned(mapCycle.size()));
    return nullptr;
}
