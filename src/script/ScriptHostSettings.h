#pragma once
// Process-wide settings and flags that the script host reads. The game
// properties (g_debug, g_externaleditor, g_timeoutscripts, g_allowdeprecated,
// g_warndeprecated) and the application's life flags are bound to these
// fields by their owners; until then they hold the defaults below.
#include <atomic>
#include <string>

struct ScriptHostSettings
{
    // g_debug: above 0 installs the debugger's line handler and lets it take
    // over after a script exception.
    int debugLevel = 0;
    // g_externaleditor: command template of the external script editor. Set
    // only from the config file or the command line.
    std::string externalEditor;
    // g_timeoutscripts: seconds; 0 switches the time-out bookkeeping off.
    float timeoutScripts = 0.0f;
    // g_allowdeprecated / g_warndeprecated: behaviour kept for older scripts.
    bool allowDeprecated = true;
    bool warnDeprecated = false;
    // g_measureperformance: profiling on.
    bool measurePerformance = false;

    // Set while the application runs (from "Orv started" until the game module is gone).
    bool applicationRunning = false;
    // Set while the world task exists.
    bool worldTaskActive = false;
    // A dedicated server never starts an external editor.
    bool dedicatedServer = true;
};

ScriptHostSettings& scriptHostSettings();
