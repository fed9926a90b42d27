#pragma once
// Game properties in the script engine: each is a global bound to its
// variable, so that the process's own scripts change the variable itself (in
// place, with ++, --, compound assignments). A joined client compiles its
// server's scripts against a second binding of each property, the received
// view: a variable of the property's own (console/ConsoleServices.h,
// ScriptPropertyAccess), which that code reads and changes in place, and
// whose changes meet the game under the received scripts' rules
// (data/ReceivedScriptRules.h) each time received code starts or ends.
//
// Which binding a name gives is decided when the code is compiled: the
// engine's table of globals answers a property's name with the received view
// while code that runs as received code is compiled (every build once the
// engine holds a server's scripts; a console statement only when received
// code runs it), and with the variable otherwise. Code already compiled keeps
// the binding it was compiled with.
#include <string>

namespace AngelScript { class asIScriptEngine; }
class ScriptPropertyAccess;

namespace scriptpropertyviews {

// False when the engine was built without its private headers: a property's
// two bindings cannot be told apart then (see registerProperty).
bool available();

// Registers the declaration ("int32 g_debug", "const string sv_name") bound
// to the property's variable, and the received view. The engine's result:
// the property's index, or a negative code. A name the engine holds already
// gives that property's index again (a second registration would leave the
// engine's configuration invalid).
int registerProperty(AngelScript::asIScriptEngine& engine, const std::string& declaration,
                     ScriptPropertyAccess& access);

// The property object goes: its bindings stay in the engine (code compiled
// against them keeps them), but it is never asked again.
void forgetProperty(ScriptPropertyAccess& access);

// Before the engine shuts down: its table is as the registration left it, so
// that the engine frees both bindings of every property.
void releaseEngine(AngelScript::asIScriptEngine& engine);

// The received views meet the game: each view that received code refers to
// hands its changes to its property (which applies the rules) and is given
// the property's current value. Called whenever the code running changes
// between received code and the process's own (app/ScriptOrigin.h).
void meetTheGame();

// The binding code compiled in the scope gets: the received views when
// `received`, the variables otherwise. Scopes nest.
class CompileScope
{
public:
    explicit CompileScope(bool received);
    ~CompileScope();
    CompileScope(const CompileScope&) = delete;
    CompileScope& operator=(const CompileScope&) = delete;

private:
    bool before;
};

// Whether code compiled now gets the received views (tests).
bool compilingReceivedCode();

} // namespace scriptpropertyviews
