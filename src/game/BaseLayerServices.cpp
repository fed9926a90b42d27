/*
 * Fills the service tables of the console and data layers with small adapters that look up their
 * subsystem at each call and do nothing, or answer with a plain default, when it is absent. The
 * larger part offers a game property to scripts as a global, either through a property view or
 * through a get_ and set_ accessor pair picked by the type word of its declaration. The property
 * object travels with each accessor as the auxiliary pointer, so one template instance serves all
 * properties of a type. Registration needs a running script engine, while installing the tables
 * does not.
 */
#include "game/BaseLayerServices.h"

#include <angelscript.h>

#include <new>

#include "app/ScriptOrigin.h"
#include "app/TextUtils.h"
#include "blob/BlobPreload.h"
#include "console/ConsoleServices.h"
#include "data/DataServices.h"
#include "data/ReceivedScriptRules.h"
#include "game/ControlsWiring.h"
#include "gfx/Graphics.h"
#include "gfx/ShaderReload.h"
#include "net/session/Net.h"
#include "rules/RulesPreload.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"

namespace {

using AngelScript::asIScriptGeneric;

// A game property's accessors: the engine calls them with the property as
// the function's auxiliary object, for every read and every assignment.
template <typename T> void readProperty(asIScriptGeneric* generic)
{
    auto* access = static_cast<ScriptPropertyAccess*>(generic->GetAuxiliary());
    // The return location is raw memory, so the value is constructed there: assigning a
    // std::string to it would work on an object that does not exist yet. T must be the type
    // scriptValue points to, as nothing checks the cast.
    new (generic->GetAddressOfReturnLocation()) T(*static_cast<const T*>(access->scriptValue()));
}

template <typename T, bool ByReference> void assignProperty(asIScriptGeneric* generic)
{
    auto* access = static_cast<ScriptPropertyAccess*>(generic->GetAuxiliary());
    // For a "&in" parameter GetArgAddress gives the address the reference holds; for a value
    // parameter GetAddressOfArg gives the argument's own slot. Exchanged, the property would read
    // a pointer as its value or take a value for an address.
    access->assignFromScript(ByReference ? generic->GetArgAddress(0) : generic->GetAddressOfArg(0));
}

// One row ties a script type word to the two functions that move its value. The parameter text and
// the ByReference argument of assignProperty have to agree.
struct PropertyAccessors
{
    const char* type;
    // The setter's parameter as declared.
    const char* parameter;
    void (*read)(asIScriptGeneric*);
    void (*assign)(asIScriptGeneric*);
};

// ByReference is true just in the rows whose parameter is "&in". A new property type needs a row
// here, with the C++ type its stored value really has; without one the accessor path refuses it.
const PropertyAccessors kPropertyAccessors[] = {
    {"int32", "int32", &readProperty<s32>, &assignProperty<s32, false>},
    {"uint32", "uint32", &readProperty<u32>, &assignProperty<u32, false>},
    {"int16", "int16", &readProperty<s16>, &assignProperty<s16, false>},
    {"float", "float", &readProperty<f32>, &assignProperty<f32, false>},
    {"bool", "bool", &readProperty<bool>, &assignProperty<bool, false>},
    {"string", "const string &in", &readProperty<std::string>, &assignProperty<std::string, true>},
    {"SColor", "const SColor &in", &readProperty<SColor>, &assignProperty<SColor, true>},
};

// The engine keeps the bare address of access, so the property must live as long as its accessors
// can be called. A declaration already known returns the existing function's id, and that function
// stays bound to the object it was first registered with.
int registerAccessor(AngelScript::asIScriptEngine& engine, const std::string& declaration,
                     void (*function)(asIScriptGeneric*), ScriptPropertyAccess& access)
{
    // Registered once per engine: a second registration would leave the
    // engine's whole configuration invalid.
    if (AngelScript::asIScriptFunction* known = engine.GetGlobalFunctionByDecl(declaration.c_str()))
        return known->GetId();
    return engine.RegisterGlobalFunction(declaration.c_str(), AngelScript::asFUNCTION(function),
                                         AngelScript::asCALL_GENERIC, &access);
}

// A game property becomes a global of the engine bound to its variable, and
// to its received view for received code (script/ScriptPropertyViews.h).
// Without the engine's private headers it is offered through accessors
// instead, so that every read and every assignment asks the property. A type
// the engine does not know is not offered to it: a failed registration
// would leave the engine's whole configuration invalid.
int registerScriptGlobal(const std::string& declaration, ScriptPropertyAccess& access)
{
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    // Without an engine nothing is registered or remembered here; the caller sees a negative
    // result, as for the other failures.
    if (!engine)
        return -1;
    // The game's properties are the player's settings.
    if (scriptpropertyviews::available()) {
        const int index = scriptpropertyviews::registerProperty(*engine, declaration, access);
        setNativePropertyKind(engine, index, NativeKind::Settings);
        return index;
    }
    // Splits the declaration by hand: "const bool x" gives the type "bool", the name "x" and the
    // getter "bool get_x()" alone, while "float y" gives "float get_y()" and "void set_y(float)".
    // Everything after the first blank is taken as the name.
    std::string_view rest(declaration);
    const bool constant = rest.substr(0, 6) == "const ";
    if (constant)
        rest.remove_prefix(6);
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        return AngelScript::asINVALID_DECLARATION;
    const std::string type(rest.substr(0, blank));
    const std::string name(rest.substr(blank + 1));
    if (engine->GetTypeIdByDecl(type.c_str()) < 0)
        return AngelScript::asINVALID_TYPE;
    const PropertyAccessors* accessors = nullptr;
    for (const PropertyAccessors& entry : kPropertyAccessors)
        if (type == entry.type)
            accessors = &entry;
    if (!accessors)
        return AngelScript::asINVALID_TYPE;
    const int read = registerAccessor(*engine, type + " get_" + name + "()", accessors->read, access);
    setNativeKind(engine, read, NativeKind::Settings);
    // A constant property stops at its getter, so a script that assigns to it finds no setter. A
    // failed getter stops here too, and no setter is left without one.
    if (read < 0 || constant)
        return read;
    const int assign = registerAccessor(*engine, "void set_" + name + "(" + accessors->parameter + ")",
                                        accessors->assign, access);
    setNativeKind(engine, assign, NativeKind::Settings);
    // The getter's id stands for the pair, but a setter's error goes first. A negative result can
    // therefore come after the getter was registered.
    return assign < 0 ? assign : read;
}

void forwardToTcpr(const std::string& line)
{
    CNet* net = getNet();
    // A line is queued just when this process is a server and both sv_tcpr and sv_tcpr_everything
    // are on, with hasTcpr agreeing.
    if (net && net->isServer() && net->sv_tcpr && net->hasTcpr() && net->sv_tcpr_everything)
        net->queueTcprLine(line);
}

void sendToConsoleViewers(const std::string& line)
{
    CNet* net = getNet();
    if (net && net->isServer())
        net->server_SendConsoleLineToViewers(fromUtf8(line));
}

void installConsoleServices()
{
    ConsoleServices& services = consoleServices();
    // The lambdas capture nothing, so no table holds a pointer that a restarted subsystem would
    // leave dangling.
    services.runScriptLine = [](const std::string& line) {
        if (CScriptSystem* scripts = getScriptSystem())
            scripts->ExecuteConsoleLine(line);
    };
    // The active context is null while no script runs on this thread, and is passed on as it is.
    services.scriptCallStack = [] { return getContextCallStack(AngelScript::asGetActiveContext()); };
    services.printScriptTrace = &PrintScriptTrace;
    services.ansiColours = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->g_ansiconsole;
    };
    services.forwardToRemoteConsole = &forwardToTcpr;
    services.forwardToConsoleViewers = &sendToConsoleViewers;
    services.registerScriptGlobal = &registerScriptGlobal;
    services.forgetScriptGlobal = &scriptpropertyviews::forgetProperty;
    // This hook belongs to scriptorigin, not to the console's table, but is set here because the
    // property views depend on it together with the global registration above.
    scriptorigin::setOriginChangeHook(&scriptpropertyviews::meetTheGame);
    services.propertyReadsEmpty = &receivedScriptReadsEmpty;
    services.mayChangeProperty = &receivedScriptMayWriteProperty;
}

void installDataServices()
{
    DataServices& services = dataServices();
    services.localeWarnings = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->g_locale_warnings;
    };
    services.buildThrowAwayBlob = &PreloadThrowAwayBlob;
    services.buildThrowAwayRules = &PreloadThrowAwayRules;
    // Driver 0 and a missing graphics object both count as no real video driver.
    services.realVideoDriver = [] {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->v_driver != 0;
    };
    services.reloadTexture = [](const std::string& path) {
        if (CGraphics* graphics = getGraphics())
            graphics->ReloadTexture(path.c_str());
    };
    services.reloadShader = &reloadShaderFile;
    services.recompileScript = [](const std::string& path) {
        if (CScriptManager* scripts = getScriptManager()) {
            scripts->RecompileScript(path);
            scripts->QueueOnReload(true);
        }
    };
}

} // namespace

void installBaseLayerServices()
{
    installConsoleServices();
    installDataServices();
    installControlsServices();
}
