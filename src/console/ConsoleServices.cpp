/*
 * Routes the console's requests to callbacks held in one process-wide struct, so the console needs
 * no direct knowledge of the layers that supply them. Each wrapper tests its callback before
 * calling it. An empty one means no action, an empty list, false or -1, except that a property
 * change is then permitted.
 */
#include "console/ConsoleServices.h"

ConsoleServices& consoleServices()
{
    static ConsoleServices services;
    return services;
}

void runConsoleScriptLine(const std::string& line)
{
    // Bound by reference, not copied, here and in the wrappers below: a callback must not replace
    // its own slot while it is running.
    if (const auto& run = consoleServices().runScriptLine)
        run(line);
}

std::vector<std::string> runningScriptCallStack()
{
    const auto& callStack = consoleServices().scriptCallStack;
    return callStack ? callStack() : std::vector<std::string>();
}

void printConsoleScriptTrace(AngelScript::asIScriptContext* context)
{
    if (const auto& print = consoleServices().printScriptTrace)
        print(context);
}

bool consoleUsesAnsiColours()
{
    const auto& ansi = consoleServices().ansiColours;
    return ansi && ansi();
}

void forwardToRemoteConsole(const std::string& line)
{
    if (const auto& forward = consoleServices().forwardToRemoteConsole)
        forward(line);
}

void forwardToConsoleViewers(const std::string& line)
{
    if (const auto& forward = consoleServices().forwardToConsoleViewers)
        forward(line);
}

int registerConsoleScriptGlobal(const std::string& declaration, ScriptPropertyAccess& access)
{
    const auto& registerGlobal = consoleServices().registerScriptGlobal;
    return registerGlobal ? registerGlobal(declaration, access) : -1;
}

void forgetConsoleScriptGlobal(ScriptPropertyAccess& access)
{
    if (const auto& forget = consoleServices().forgetScriptGlobal)
        forget(access);
}

bool propertyReadsEmptyNow(const std::string& name)
{
    const auto& readsEmpty = consoleServices().propertyReadsEmpty;
    return readsEmpty && readsEmpty(name);
}

bool propertyMayChangeNow(const std::string& name)
{
    const auto& mayChange = consoleServices().mayChangeProperty;
    // Only an installed service can refuse a change.
    return !mayChange || mayChange(name);
}
