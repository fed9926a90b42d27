#pragma once
// The server's mod list and the loading of mods: a mod is a directory under
// the mods directory whose data files join the file index.
#include <map>
#include <string>
#include <string_view>
#include <vector>

// How the web service identifies a listed mod.
struct ModReference
{
    std::string refPrefix;
    std::string refSuffix;
};

// Mod directory name -> reference, ordered by byte comparison of the names.
using ModList = std::map<std::string, ModReference>;

// A mod name is one plain path component: not empty, not "." or "..", and
// without "/", "\" or control characters. Mod names come from the mod list,
// from scripts and from servers, so anything else is refused.
bool isValidModName(std::string_view name);

// Reads "name = value" lines ("#" starts a comment, blank lines are skipped).
// The value is split at its last ":" into the two reference texts, both
// lower-cased; a later line of the same name replaces the earlier one. Names
// that are not plain mod names are refused with a console line.
ModList parseModList(std::string_view text);

// The mod list file named by the "mods"/"-mods" word (the last one wins), or
// "mods.cfg". Prints the choice (or the missing-file warning) on standard output.
std::string chooseModListFile(int argc, char** argv);

// The mods loaded so far and the loading of one more.
class CModLoader
{
public:
    virtual ~CModLoader() = default;

    // Loads the mod from modsDir + name + "/": its data files join the file
    // index. True when it is loaded now or was loaded before.
    bool LoadMod(const std::string& modsDir, const std::string& name, bool verbose);
    // Forgets every loaded mod and its files.
    void ClearModList();

    const std::vector<std::string>& getLoadedMods() const { return loadedMods; }

protected:
    // Where a mod's files go: the file index's mod files, the content cache's
    // hashes, the graphics object's team textures and the search cache.
    virtual void addModFile(const std::string& path);
    virtual void clearModFiles();
    // False when the file cannot be read.
    virtual bool recordFileHash(const std::string& path);
    virtual void releaseTeamTextures();
    virtual void clearSearchCache();

private:
    std::vector<std::string> loadedMods;
};

// The extensions of the data files that a mod contributes.
const std::vector<std::string>& modFileExtensions();
