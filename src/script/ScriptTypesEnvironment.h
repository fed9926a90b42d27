#pragma once
// What the script types read of the script host and the game: the settings
// for old-script compatibility, whether the game loop runs, the running-file
// stack and the script call in progress.
#include <string>
#include <vector>

namespace AngelScript { class asIScriptContext; }

// g_allowdeprecated / g_warndeprecated.
bool scriptAllowDeprecated();
bool scriptWarnDeprecated();
// Script output goes to the console while the game loop runs (the world task
// exists) and the console exists; to standard output otherwise.
bool scriptConsolePathOpen();
// Keys of the script files whose functions are running, outermost first.
std::vector<std::string> runningScriptKeys();
// The file of the script call in progress and its context (null when none).
std::string callInProgressFile();
AngelScript::asIScriptContext* callInProgressContext();
