#pragma once
// What the console asks of the layers above it: the script host (running a
// typed statement, the running script's call stack and trace, binding game
// properties as script globals), the graphics object (g_ansiconsole) and
// the network session (the TCP remote console). The start-up hands these in
// (game/BaseLayerServices.cpp). A service left empty stands for "not
// there": no script engine, no graphics object, no session.
#include <functional>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptContext; }

// A game property as the script engine offers it. The process's own code
// is compiled against the property's variable itself; code that runs as
// received code (app/ScriptOrigin.h) against the received view, a variable
// of the property's type that the property owns, and whose changes meet the
// game under the received scripts' rules (script/ScriptPropertyViews.h).
class ScriptPropertyAccess
{
public:
    // The property's variable.
    virtual void* variableAddress() = 0;
    // The received view (of the variable's type).
    virtual void* receivedViewAddress() = 0;
    // Received code's view meets the game: a change received code made to
    // the view since it was last given a value goes to the property, which
    // refuses it or keeps it for the game only; then the view is given the
    // value received code reads now (a secret's is empty).
    virtual void meetReceivedView() = 0;

    // Without the engine's private headers the two cannot be told apart when
    // code is compiled: every script then reads and assigns the property
    // through these accessors, which ask what the code running now may do.
    // The value the code running now reads (of the variable's type).
    virtual const void* scriptValue() = 0;
    // The code running now assigns the value (of the variable's type).
    virtual void assignFromScript(const void* value) = 0;

protected:
    ~ScriptPropertyAccess() = default;
};

struct ConsoleServices
{
    // Runs a console line that is not a command as a script statement.
    std::function<void(const std::string& line)> runScriptLine;
    // The running script's call stack, one line per level, innermost first.
    std::function<std::vector<std::string>()> scriptCallStack;
    // Prints a framed trace of the context's call stack to the console (the
    // context may be null: only the header is printed then).
    std::function<void(AngelScript::asIScriptContext* context)> printScriptTrace;
    // Whether the console's standard output gets 24-bit ANSI colour (g_ansiconsole).
    std::function<bool()> ansiColours;
    // Hands a line the console printed (control characters removed) to the
    // remote console, which forwards it when it is set to forward everything.
    std::function<void(const std::string& line)> forwardToRemoteConsole;
    // Hands a line the console printed (control characters removed) to the
    // hosting session, which sends it to the players allowed to watch the
    // server's console.
    std::function<void(const std::string& line)> forwardToConsoleViewers;
    // Binds a property as a global of the running script engine: the result
    // of the engine's registration, or a negative number (-1 without an
    // engine). A declaration whose type the engine does not know is refused
    // without offering it: a failed registration would leave the engine's
    // whole configuration invalid.
    // The declaration ("const int32 g_debug") names the global and its type.
    std::function<int(const std::string& declaration, ScriptPropertyAccess& access)> registerScriptGlobal;
    // The property object goes: the engine never asks it again.
    std::function<void(ScriptPropertyAccess& access)> forgetScriptGlobal;
    // Whether the code running now reads the property as empty (a secret);
    // unset: never.
    std::function<bool(const std::string& name)> propertyReadsEmpty;
    // Whether the code running now may change the property; when it may
    // not, the service has printed the refusal line. Unset: always.
    std::function<bool(const std::string& name)> mayChangeProperty;
    // The screen size in pixels the console windows are laid out on (the
    // graphics object's); unset: 0 by 0.
    std::function<void(s32& width, s32& height)> screenSize;
};

// The process-wide services of the console.
ConsoleServices& consoleServices();

// The services, each doing nothing (and answering "nothing there") when empty.
void runConsoleScriptLine(const std::string& line);
std::vector<std::string> runningScriptCallStack();
void printConsoleScriptTrace(AngelScript::asIScriptContext* context);
bool consoleUsesAnsiColours();
void forwardToRemoteConsole(const std::string& line);
void forwardToConsoleViewers(const std::string& line);
int registerConsoleScriptGlobal(const std::string& declaration, ScriptPropertyAccess& access);
void forgetConsoleScriptGlobal(ScriptPropertyAccess& access);
bool propertyReadsEmptyNow(const std::string& name);
bool propertyMayChangeNow(const std::string& name);
