// Loading and saving maps: the loader scripts registered per file extension,
// the world save for names no script claims, and sizing a new tile map.
#include <angelscript.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

#include "app/ApplicationState.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "data/FileMatcher.h"
#include "map/Map.h"
#include "map/MapChunkLayer.h"
#include "map/MapHookCall.h"
#include "map/MapHostServices.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "app/Random.h"

using namespace AngelScript;

namespace {
// The loaders of an extension. One registered from a rules script's code
// serves while rules that run that script are in play; any other is the
// extension's loader for the whole process. The newest registration of an
// owner replaces its older one.
struct ExtensionLoader
{
    std::string script;
    // The key of the rules script whose code registered it; empty: none.
    std::string rulesScript;
};

tsl::robin_map<std::string, std::vector<ExtensionLoader>>& extensionScripts()
{
    static tsl::robin_map<std::string, std::vector<ExtensionLoader>> table;
    return table;
}

// The keys of every script some rules have listed.
std::set<std::string>& rulesScriptKeys()
{
    static std::set<std::string> keys;
    return keys;
}

// The key of the script whose code runs now (the innermost script function
// of the active context), when it is a rules script; empty otherwise. A
// module is named after its file's path (or a received file's key) and "#"
// with the record's number, and it has that name while it is being built.
std::string registeringRulesScript()
{
    asIScriptContext* context = asGetActiveContext();
    asIScriptFunction* function = context ? context->GetFunction() : nullptr;
    const char* module = function ? function->GetModuleName() : nullptr;
    if (!module)
        return std::string();
    const std::string_view name(module);
    const std::string key = ScriptKeyFromPath(name.substr(0, std::min(name.size(), name.rfind('#'))));
    return rulesScriptKeys().count(key) > 0 ? key : std::string();
}

u32 nextMapSeed()
{
    static Random generator(u32(std::time(nullptr)));
    return generator.Next();
}

CConsole* console() { return getConsole(); }
} // namespace

void RegisterFileExtensionScript(const std::string& scriptFilename, const std::string& extension)
{
    std::vector<ExtensionLoader>& loaders = extensionScripts()[extension];
    const std::string owner = registeringRulesScript();
    std::erase_if(loaders, [&owner](const ExtensionLoader& loader) { return loader.rulesScript == owner; });
    loaders.push_back(ExtensionLoader{scriptFilename, owner});
}

void noteRulesScript(const std::string& key)
{
    if (!key.empty())
        rulesScriptKeys().insert(key);
}

std::string findFileExtensionScript(const std::string& extension)
{
    auto it = extensionScripts().find(extension);
    if (it == extensionScripts().end())
        return std::string();
    const auto inPlay = mapHostServices().rulesRunScript;
    std::string processWide;
    for (auto loader = it->second.rbegin(); loader != it->second.rend(); ++loader) {
        if (loader->rulesScript.empty()) {
            if (processWide.empty())
                processWide = loader->script;
            continue;
        }
        // The newest loader of rules in play serves before the process's own.
        if (!loader->script.empty() && inPlay && inPlay(loader->rulesScript))
            return loader->script;
    }
    return processWide;
}

std::string mapFileExtension(const std::string& name, const std::string& whenNone)
{
    const size_t separator = name.find_last_of("/\\");
    const size_t from = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = name.find('.', from);
    if (dot == std::string::npos)
        return whenNone;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

bool CMap::LoadMap(const std::string& requested)
{
    broadcastTileChanges = false;
    std::string resolved;
    if (requested.size() >= 2) {
        if (std::ifstream(requested).good()) {
            resolved = requested;
        } else {
            if (CConsole* c = console())
                c->printf(ConsoleColour::WARNING, "File not found %s, searching matches...", requested);
            CFileMatcher matcher(requested);
            resolved = matcher.getFirst();
            if (CConsole* c = console())
                c->printfDefault("Best match %s", resolved);
        }
    }
    const std::string ext = mapFileExtension(resolved, resolved);
    auto seedProperty = mapHostServices().mapSeedProperty;
    const s32 seed = seedProperty ? seedProperty() : 0;
    mapSeed = seed != 0 ? u32(seed) : nextMapSeed();

    const std::string scriptName = findFileExtensionScript(ext);
    if (scriptName.empty()) {
        if (CConsole* c = console())
            c->printf(ConsoleColour::ERROR, "Unknown map file extension in file %s (extension .%s)\n", resolved, ext);
        broadcastTileChanges = true;
        return false;
    }
    if (mapHostServices().showMessageBox)
        mapHostServices().showMessageBox("Loading map...");
    fileName = resolved;
    bool success = false;
    CScriptManager* manager = getScriptManager();
    CScriptFile* file = manager ? manager->FindOrCreateScript(scriptName) : nullptr;
    if (file) {
        pendingAddScripts.push_back(file);
        ApplyPendingScripts();
        CallLoadMapHook(file, resolved, success);
    }
    if (success)
        fileName = resolved;
    broadcastTileChanges = true;
    if (success) {
        if (processHostsServer()) {
            serviceServerHost();
            SetDayTime(std::clamp(mapRulesValues().daycycle_start, 0.0f, 1.0f));
            dayTime.force();
        }
        PrepareLoadedMap();
    }
    return success;
}

void CMap::CallLoadMapHook(CScriptFile* file, const std::string& name, bool& result)
{
    std::string argument = name;
    bool returned = result;
    if (callMapHook(*this, file, ScriptHook::Map_LoadMap,
                    [&](asIScriptContext* c) { c->SetArgObject(1, &argument); },
                    [&](asIScriptContext* c) { returned = c->GetReturnByte() != 0; }))
        result = returned;
}

void CMap::SaveMap(const std::string& requested)
{
    std::string name = requested;
    std::string ext = mapFileExtension(name, "");
    if (ext.empty()) {
        name += ".png";
        ext = "png";
    }
    const std::string scriptName = findFileExtensionScript(ext);
    if (!scriptName.empty()) {
        CScriptManager* manager = getScriptManager();
        CScriptFile* file = manager ? manager->FindOrCreateScript(scriptName) : nullptr;
        std::string argument = name;
        if (!callMapHook(*this, file, ScriptHook::Map_SaveMap,
                         [&](asIScriptContext* c) { c->SetArgObject(1, &argument); }))
            if (CConsole* c = console())
                c->printf(ConsoleColour::ERROR, "Could not save file %s (extension .%s) - error in script.\n", name, ext);
        return;
    }
    if (CConsole* c = console())
        c->printf(ConsoleColour::ERROR,
                  "Unknown map file extension in file %s (extension .%s) - saving as .orv binary format\n", name, ext);
    if (auto save = mapHostServices().saveWorld)
        save(*this, requested);
}

void CMap::CreateTileMap(s32 width, s32 height, s32 tileSize, const std::string& tilesSheet)
{
    // Sizes are checked before anything changes: a tile size above 0, each
    // side within the limit, and no product beyond the tile limit.
    if (tileSize <= 0 || width > s32(kMaxSide) || height > s32(kMaxSide) ||
        (width > 0 && height > 0 && u64(width) * u64(height) > kMaxTiles)) {
        // A script may try this every tick.
        printRefusalLine("tile map of a bad size", ConsoleColour::ERROR,
                         fmt::sprintf("CreateTileMap: bad size %ix%i, tile size %i", width, height, tileSize));
        return;
    }
    if (tileSize > kMaxTileSize) {
        printRefusalLine("tile map of a bad tile size", ConsoleColour::ERROR,
                         fmt::sprintf("CreateTileMap: refused tile size %i: a tile is at most %i pixels", tileSize,
                                      kMaxTileSize));
        return;
    }
    // Inside a stream's map script hook the map keeps the size and the
    // layers the stream gave (its tiles follow the hooks); the hook sets the
    // tile size and loads the tile sheet.
    bool resize = width > 0 && height > 0;
    if (applyingStream && resize) {
        if (u32(width) != tilemapwidth || u32(height) != tilemapheight)
            if (CConsole* c = console())
                c->printf(ConsoleColour::ERROR,
                          "CreateTileMap: refused %ix%i while a map is being loaded; it stays %ux%u", width, height,
                          tilemapwidth, tilemapheight);
        resize = false;
    }
    tilesize = tilesizeCopy = collisionTileSize = f32(tileSize);
    if (resize) {
        tilemapwidth = u32(width);
        tilemapheight = u32(height);
        tileCount = u32(width) * u32(height);
        AllocateTiles();
        if (water)
            water->Init();
        else
            water = std::make_unique<CMapWater>(this);
        if (fire)
            fire->Init();
        else
            fire = std::make_unique<CMapFire>(this);
    }
    if (!mapHasVideoDriver()) {
        tileSheet = nullptr;
        return;
    }
    u32 w = 0, h = 0;
    void* texture = nullptr;
    auto load = mapHostServices().loadTexture;
    if (!load || !load(tilesSheet, w, h, texture) || !texture) {
        tileSheet = nullptr;
        if (CConsole* c = console())
            c->printf(ConsoleColour::ERROR, "\nCould not load map tilesheet %s", tilesSheet);
        return;
    }
    tileSheet = texture;
    sheetWidth = w;
    sheetHeight = h;
    LayOutTileSheet();
}

void CMap::LayOutTileSheet()
{
    if (!tileSheet || sheetWidth == 0 || sheetHeight == 0 || !(tilesize > 0.0f))
        return;
    sheetTilesPerRow = u32(f32(sheetWidth) / tilesize);
    sheetU = 1.0f / (f32(sheetWidth) / tilesize);
    sheetV = 1.0f / (f32(sheetHeight) / tilesize);
}

void CMap::LoadDefaultTileSheet()
{
    // A game ships its tile sheet as Sprites/world.png: a map read from a
    // stream (a world save, the map a server sends) draws with it unless a
    // map script's CreateTileMap names another.
    static const char* const kSheet = "Sprites/world.png";
    // Only the file itself: the texture loading would stand another image
    // in for a missing one.
    bool found = std::ifstream(kSheet, std::ios::binary).good();
    if (!found) {
        CFileMatcher matcher;
        matcher.search(kSheet);
        const std::string match = matcher.getFirst();
        found = !match.empty() && std::ifstream(match, std::ios::binary).good();
    }
    u32 w = 0, h = 0;
    void* texture = nullptr;
    auto load = mapHostServices().loadTexture;
    if (!found || !load || !load(kSheet, w, h, texture) || !texture || w == 0 || h == 0) {
        std::string site = "https://orv.example/";
        if (CApplicationState* app = getApplicationState(); app && !app->productInfo.siteUrl.empty())
            site = app->productInfo.siteUrl;
        if (CConsole* c = console())
            c->printfDefault("\nCould not load %s. Please reinstall the game from %s.",
                      std::string(kSheet) + "\n", site);
        return;
    }
    tileSheet = texture;
    sheetWidth = w;
    sheetHeight = h;
}
