/*
 * Answers the script types' questions about host settings and running scripts by reading the
 * current state at each call. Without a script manager the answers are empty or null, so callers
 * need no check of their own.
 */
#include "script/ScriptTypesEnvironment.h"

#include <angelscript.h>

#include "console/Console.h"
#include "script/ScriptFile.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

bool scriptAllowDeprecated()
{
    const bool* allow = scriptHostSettings().allowDeprecated;
    // An unset setting allows deprecated use, whereas the unset warning below stays off.
    return allow ? *allow : true;
}

bool scriptWarnDeprecated()
{
    const bool* warn = scriptHostSettings().warnDeprecated;
    return warn && *warn;
}
bool scriptConsolePathOpen() { return scriptWorldExists() && getConsole(); }

std::vector<std::string> runningScriptKeys()
{
    std::vector<std::string> keys;
    if (CScriptManager* manager = getScriptManager())
        for (CScriptFile* file : manager->runningFiles)
            keys.push_back(file ? file->key : std::string());
    return keys;
}

std::string callInProgressFile()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->currentScriptName : std::string();
}

AngelScript::asIScriptContext* callInProgressContext()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->executingContext.load() : nullptr;
}
