/*
 * Empties the content cache, refills it from the mods and then the data folder, and builds scripts
 * last. That order matters: the closing loop walks cache.scriptConfigs, which has to be emptied
 * before the preloads and complete after them. Without a script manager the data is still
 * preloaded and both script steps are skipped.
 */
#include "game/PreloadGameData.h"

#include <angelscript.h>

#include "blob/BlobPreload.h"
#include "console/Console.h"
#include "data/BitStream.h"
#include "data/ContentCache.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

namespace {

void collectGarbage(CScriptManager& scripts)
{
    // A full cycle also frees script objects that refer to each other in a ring, which reference
    // counting alone leaves alive.
    if (AngelScript::asIScriptEngine* engine = scripts.getEngine())
        engine->GarbageCollect(AngelScript::asGC_FULL_CYCLE, 1);
}

} // namespace

void PreloadGameData(CContentCache& cache, const std::vector<std::string>& modFolders, bool keepScriptFiles)
{
    if (CConsole* console = getConsole())
        console->printDefault("Preloading all...");
    cache.configIndex.clear();
    cache.scriptConfigs.clear();
    cache.configStreams.clear();
    cache.preloadedBlobNames.clear();
    ClearBlobConfigNames();
    CScriptManager* scripts = getScriptManager();
    if (scripts)
    {
        if (keepScriptFiles)
            scripts->RecompileAllScripts();
        else
            scripts->ClearScripts();
        collectGarbage(*scripts);
    }

    for (const std::string& mod : modFolders)
    {
        if (mod.empty())
            continue;
        cache.PreloadConfigs(mod, mod);
        PreloadAllData(cache, mod);
    }
    cache.PreloadConfigs("Entities", "Rules");
    PreloadAllData(cache, ".");

    if (scripts)
    {
        // Only the building matters here, so the result is not used.
        for (const auto& [script, config] : cache.scriptConfigs)
            scripts->FindScript(script);
        collectGarbage(*scripts);
    }
}
