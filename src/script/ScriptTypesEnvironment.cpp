#include "script/ScriptTypesEnvironment.h"

#include <angelscript.h>

#include "app/Application.h"
#include "console/Console.h"
#include "script/ScriptTrace.h"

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

void printScriptTraceOf(AngelScript::asIScriptContext* context)
{
    CConsole* console = getConsole();
    auto line = [console](const std::string& text, SColor colour) {
        if (console)
            console->print(text, colour);
        else
            std::printf("%s\n", text.c_str());
    };
    line("PRINTING SCRIPT EXECUTION TRACE", ConsoleColour::ERROR);
    if (!context) {
        line("No active scripts found. Are you running printTrace() from script prompt?", ConsoleColour::ERROR);
        return;
    }
    for (std::string text : getContextCallStack(context)) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        line(text, ConsoleColour::ERROR);
    }
}
