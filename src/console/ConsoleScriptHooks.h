#pragma once
// The two services of the script host that the console needs. The script host
// installs them when its engine starts (and clears them when it stops); until
// then game properties are not bound as script globals and script lines typed
// at the console are not run.
#include <string>

struct ConsoleScriptHooks
{
    // RegisterGlobalProperty of the running engine; returns the engine's code.
    int (*registerGlobalProperty)(const char* declaration, void* address) = nullptr;
    // Runs one console line that is not a command as a script statement.
    void (*executeConsoleLine)(const std::string& line) = nullptr;
};

ConsoleScriptHooks& consoleScriptHooks();
// Binds a global through the installed hook; -1 when no engine is running.
int registerConsoleScriptGlobal(const std::string& declaration, void* address);
