#pragma once
// What the script types read of the rest of the script host and the game: the
// settings for old-script compatibility, the debug level, whether the game
// loop runs, the running-file stack and the call in progress.
//
// NOTE: stand-in until the script manager and the game properties are built;
// the values below are their defaults and can be changed by tests.
#include <string>
#include <vector>

namespace AngelScript { class asIScriptContext; }

struct ScriptTypesEnvironment
{
    // g_allowdeprecated / g_warndeprecated.
    bool allowDeprecated = true;
    bool warnDeprecated = false;
    // g_debug while no application exists (the application's own otherwise).
    int debugLevel = 0;
    // Set while the world task exists (the game loop runs).
    bool worldTaskActive = false;
    // Keys of the script files whose functions are running, outermost first.
    std::vector<std::string> runningScriptKeys;
    // The file of the script call in progress and its context.
    std::string callInProgressFile;
    AngelScript::asIScriptContext* callInProgressContext = nullptr;
};

ScriptTypesEnvironment& scriptTypesEnvironment();

// g_debug: the application's while it exists.
int scriptTypesDebugLevel();
