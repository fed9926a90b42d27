/*
 * Builds the scripts that a rules config lists, without constructing any rules, and reports each
 * built file's path and includes to the caller.
 */
#include "rules/RulesPreload.h"

#include "data/ConfigFile.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

void PreloadThrowAwayRules(const std::string& configPath, std::vector<PreloadedScript>& scripts)
{
    CScriptManager* manager = getScriptManager();
    if (!manager)
        return;
    ConfigFile config;
    config.delimiter = "=";
    config.commentMarker = "#";
    config.endMarker = "EndConfigFile";
    std::vector<std::string> names;
    // An unreadable config or one without a "scripts" list adds nothing to the output.
    if (!config.ReadFile(configPath) || !config.readArray_string(names, "scripts"))
        return;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        // Noted before the build, so a script that yields no file is noted too.
        noteRulesScript(ScriptKeyFromPath(name));
        if (CScriptFile* file = manager->FindOrCreateScript(name, true)) {
            noteRulesScript(file->key);
            scripts.push_back({file->path, file->includes});
        }
    }
}
