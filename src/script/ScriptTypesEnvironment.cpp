#include "script/ScriptTypesEnvironment.h"

#include <angelscript.h>

#include "app/Application.h"
#include "console/Console.h"

ScriptTypesEnvironment& scriptTypesEnvironment()
{
    static ScriptTypesEnvironment environment;
    return environment;
}

int scriptTypesDebugLevel()
{
    if (CApplication* app = getApplication())
        return app->g_debug;
    return scriptTypesEnvironment().debugLevel;
}
