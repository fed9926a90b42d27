#include "script/ScriptPropertyViews.h"

#include <angelscript.h>

#include <string_view>
#include <vector>

#include "app/ScriptOrigin.h"
#include "console/ConsoleServices.h"

#if ORV_PROPERTY_VIEWS
// The engine's own table of registered globals: which global a name gives
// is decided there when code is compiled.
#include <as_property.h>
#include <as_scriptengine.h>
#endif

namespace scriptpropertyviews {

namespace {
bool g_compilingReceived = false;
#if ORV_PROPERTY_VIEWS
// Received code's compiles open now (scopes nest).
int g_receivedCompiles = 0;
#endif
} // namespace

bool compilingReceivedCode() { return g_compilingReceived; }

#if ORV_PROPERTY_VIEWS

namespace {

using AngelScript::asCGlobalProperty;
using AngelScript::asCScriptEngine;

struct Binding
{
    // The global bound to the property's variable; null when its
    // registration failed (the view is then never in the table).
    asCGlobalProperty* variable;
    // The global bound to the received view.
    asCGlobalProperty* view;
    // Null once the property object has gone.
    ScriptPropertyAccess* access;
    // The view's reference count while no code refers to it.
    AngelScript::asDWORD unreferenced;
};

struct Views
{
    asCScriptEngine* engine = nullptr;
    std::vector<Binding> bindings;
    // The table answers the properties' names with the received views.
    bool receivedInTable = false;
    // The bindings received code refers to, as the views' reference counts
    // said after the last compile of received code.
    std::vector<size_t> referenced;
    bool referencedKnown = false;
};

Views& views()
{
    static Views state;
    return state;
}

// Puts the one or the other global of every property in the engine's table.
void answerWith(bool received)
{
    Views& state = views();
    if (!state.engine || state.receivedInTable == received)
        return;
    auto& table = state.engine->registeredGlobalProps;
    for (Binding& binding : state.bindings) {
        if (!binding.variable)
            continue;
        asCGlobalProperty* out = received ? binding.variable : binding.view;
        asCGlobalProperty* in = received ? binding.view : binding.variable;
        const int index = table.GetIndex(out);
        if (index >= 0)
            table.Erase(asUINT(index));
        table.Put(in);
    }
    state.receivedInTable = received;
}

// Splits "const int32 g_debug" into the type and the name.
bool splitDeclaration(std::string_view declaration, std::string& type, std::string& name)
{
    if (declaration.substr(0, 6) == "const ")
        declaration.remove_prefix(6);
    const size_t blank = declaration.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 == declaration.size())
        return false;
    type = std::string(declaration.substr(0, blank));
    name = std::string(declaration.substr(blank + 1));
    return true;
}

} // namespace

bool available() { return true; }

int registerProperty(AngelScript::asIScriptEngine& scriptEngine, const std::string& declaration,
                     ScriptPropertyAccess& access)
{
    auto& engine = static_cast<asCScriptEngine&>(scriptEngine);
    Views& state = views();
    if (state.engine != &engine) {
        // Another engine: the one before released its bindings (releaseEngine).
        state = Views{};
        state.engine = &engine;
    }
    std::string type, name;
    if (!splitDeclaration(declaration, type, name))
        return AngelScript::asINVALID_DECLARATION;
    // A type the engine does not know is not offered to it: a failed
    // registration would leave the engine's whole configuration invalid.
    if (engine.GetTypeIdByDecl(type.c_str()) < 0)
        return AngelScript::asINVALID_TYPE;

    const std::string defaultNamespace = engine.GetDefaultNamespace();
    engine.SetDefaultNamespace("");
    struct Restore
    {
        asCScriptEngine& engine;
        const std::string& defaultNamespace;
        ~Restore() { engine.SetDefaultNamespace(defaultNamespace.c_str()); }
    } restore{engine, defaultNamespace};

    const int known = engine.GetGlobalPropertyIndexByName(name.c_str());
    if (known >= 0)
        return known;

    // Registered while the table holds the variables; received code compiled
    // meanwhile is given its view again afterwards.
    const bool received = state.receivedInTable;
    answerWith(false);
    auto& table = engine.registeredGlobalProps;
    // The view first, under the property's name, then out of the table: the
    // name is free for the variable, and received code never gets the
    // variable, even when the variable's registration is the one that fails.
    const int viewIndex = engine.RegisterGlobalProperty(declaration.c_str(), access.receivedViewAddress());
    if (viewIndex < 0) {
        answerWith(received);
        return viewIndex;
    }
    asCGlobalProperty* view = table.Get(asUINT(viewIndex));
    table.Erase(asUINT(viewIndex));
    const int variableIndex = engine.RegisterGlobalProperty(declaration.c_str(), access.variableAddress());
    asCGlobalProperty* variable = variableIndex >= 0 ? table.Get(asUINT(variableIndex)) : nullptr;
    state.bindings.push_back(Binding{variable, view, &access, view->refCount.get()});
    state.referencedKnown = false;
    answerWith(received);
    return variableIndex;
}

void forgetProperty(ScriptPropertyAccess& access)
{
    for (Binding& binding : views().bindings)
        if (binding.access == &access)
            binding.access = nullptr;
}

void releaseEngine(AngelScript::asIScriptEngine& scriptEngine)
{
    Views& state = views();
    if (state.engine != &scriptEngine) {
        if (!state.engine)
            state = Views{};
        return;
    }
    // Every global back in the table, as a plain registration leaves it: the
    // engine frees what its table holds.
    answerWith(false);
    auto& table = state.engine->registeredGlobalProps;
    for (Binding& binding : state.bindings)
        table.Put(binding.view);
    state = Views{};
}

void meetTheGame()
{
    Views& state = views();
    // The meetings are received code's (the rules judge its changes): the
    // scope's own change of origin calls here again, and is let go.
    static bool meeting = false;
    if (meeting || !state.engine)
        return;
    meeting = true;
    {
        ReceivedCodeScope received;
        if (g_receivedCompiles > 0 || !state.referencedKnown) {
            // Received code is being compiled (its global variables are
            // initialised in the build; a console statement compiles and
            // runs in one call): every view meets the game.
            for (Binding& binding : state.bindings)
                if (binding.access)
                    binding.access->meetReceivedView();
            if (g_receivedCompiles == 0) {
                state.referenced.clear();
                for (size_t i = 0; i < state.bindings.size(); ++i)
                    if (state.bindings[i].view->refCount.get() > state.bindings[i].unreferenced)
                        state.referenced.push_back(i);
                state.referencedKnown = true;
            }
        } else {
            for (size_t i : state.referenced)
                if (ScriptPropertyAccess* access = state.bindings[i].access)
                    access->meetReceivedView();
        }
    }
    meeting = false;
}

CompileScope::CompileScope(bool received) : before(g_compilingReceived)
{
    g_compilingReceived = received;
    if (received) {
        ++g_receivedCompiles;
        // The build initialises the code's global variables, which may read
        // the views: they hold the game's values first.
        meetTheGame();
    }
    answerWith(received);
}

CompileScope::~CompileScope()
{
    if (g_compilingReceived) {
        // What the initialisation changed meets the game.
        meetTheGame();
        --g_receivedCompiles;
        views().referencedKnown = false;
    }
    g_compilingReceived = before;
    answerWith(before);
}

#else

bool available() { return false; }
int registerProperty(AngelScript::asIScriptEngine&, const std::string&, ScriptPropertyAccess&)
{
    return AngelScript::asNOT_SUPPORTED;
}
void forgetProperty(ScriptPropertyAccess&) {}
void releaseEngine(AngelScript::asIScriptEngine&) {}
void meetTheGame() {}
CompileScope::CompileScope(bool received) : before(g_compilingReceived) { g_compilingReceived = received; }
CompileScope::~CompileScope() { g_compilingReceived = before; }

#endif

} // namespace scriptpropertyviews
