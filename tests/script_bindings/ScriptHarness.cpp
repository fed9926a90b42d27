/*
 * Sets up a script engine with the bound types, compiles inline code into named modules and runs
 * their functions on one context that is reused from run to run. Compiler messages and failed
 * script checks come back through two callbacks that hold the harness as a raw pointer, so it has
 * to stay in place while its engine lives. A test builds first, then runs a function by its
 * declaration, and reads the return value before the next run prepares the context again.
 */
#include "ScriptHarness.h"

#include <string>

#include "script/ScriptArray.h"
#include "script/ScriptCallStack.h"
#include "script/ScriptDictionary.h"
#include "script/ScriptPrint.h"
#include "script/ScriptString.h"
#include "script/ScriptStringUtils.h"
#include "script_bindings/ConfigFileBindings.h"
#include "script_bindings/Maths.h"
#include "script_bindings/NativeArrayBindings.h"
#include "script_bindings/NoiseBindings.h"
#include "script_bindings/RandomBindings.h"
#include "script_bindings/Vec2fBindings.h"
#include "TestValueTypes.h"

using namespace AngelScript;

namespace orvtest {

namespace {

// Called by the engine during a build, once for each message; an entry reads like "ERROR test:3:5:
// text". Entries add up over several builds, since nothing here clears them.
void messageCallback(const asSMessageInfo* msg, void* param)
{
    auto* self = static_cast<ScriptHarness*>(param);
    const char* kind = msg->type == asMSGTYPE_ERROR ? "ERROR" : msg->type == asMSGTYPE_WARNING ? "WARNING" : "INFO";
    self->messages.push_back(std::string(kind) + " " + msg->section + ":" + std::to_string(msg->row) + ":" +
                             std::to_string(msg->col) + ": " + msg->message);
}

// A failed check is only recorded and the script runs on, so one run can report several failures.
void expectGeneric(asIScriptGeneric* gen)
{
    auto* self = static_cast<ScriptHarness*>(gen->GetAuxiliary());
    bool ok = gen->GetArgByte(0) != 0;
    const std::string& what = *static_cast<const std::string*>(gen->GetArgObject(1));
    if (!ok) {
        std::string where;
        if (asIScriptContext* c = asGetActiveContext())
            where = " (line " + std::to_string(c->GetLineNumber(0)) + ")";
        self->failures.push_back(what + where);
    }
}

} // namespace

ScriptHarness::ScriptHarness()
{
    engine = asCreateScriptEngine();
    engine->SetMessageCallback(asFUNCTION(messageCallback), this, asCALL_CDECL);
    engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);

    // A declaration can only name types the engine already knows, so the order matters: expect()
    // takes a string and therefore comes after the string bindings.
    RegisterStringBindings(engine);
    RegisterArrayBindings(engine, true);
    RegisterStringUtilsBindings(engine);
    RegisterCallStackFunctions(engine);
    RegisterDictionaryBindings(engine);
    const char* typedefs[][2] = {{"c8", "int8"},    {"s8", "int8"},    {"f32", "float"}, {"f64", "double"},
                                 {"s16", "int16"},  {"s32", "int"},    {"long", "int64"}, {"s64", "int64"},
                                 {"u64", "uint64"}, {"u32", "uint"},   {"u16", "uint16"}, {"u8", "uint8"},
                                 {"TileType", "uint16"}};
    for (auto& t : typedefs)
        engine->RegisterTypedef(t[0], t[1]);
    RegisterVectorMathsBindings(engine);
    registerTestSColor(engine);
    RegisterScriptPrintFunctions(engine);
    registerTestVertex(engine);
    RegisterNativeArrayBindings(engine);
    registerTestBitStream(engine);
    RegisterConfigFileBindings(engine);
    RegisterRandomBindings(engine);
    RegisterNoiseBindings(engine);

    engine->RegisterGlobalFunction("void expect(bool, const string &in)", asFUNCTION(expectGeneric), asCALL_GENERIC, this);
    ctx = engine->CreateContext();
}

ScriptHarness::~ScriptHarness()
{
    // The context goes first, as it can still hold a function and a return value that belong to
    // the engine.
    if (ctx)
        ctx->Release();
    engine->ShutDownAndRelease();
}

bool ScriptHarness::build(const std::string& code, const char* moduleName)
{
    // An existing module of this name is discarded even if the new code then fails to compile.
    asIScriptModule* mod = engine->GetModule(moduleName, asGM_ALWAYS_CREATE);
    mod->AddScriptSection(moduleName, code.c_str(), code.size());
    return mod->Build() >= 0;
}

// Gives -1000 when the module is missing and -1001 when the function is, both apart from the
// execution states, which are not negative.
int ScriptHarness::run(const std::string& decl, const char* moduleName)
{
    exception.clear();
    asIScriptModule* mod = engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS);
    if (!mod)
        return -1000;
    asIScriptFunction* fn = mod->GetFunctionByDecl(decl.c_str());
    if (!fn)
        return -1001;
    ctx->Prepare(fn);
    int r = ctx->Execute();
    if (r == asEXECUTION_EXCEPTION)
        exception = ctx->GetExceptionString();
    return r;
}

// If the build fails, exception still holds the text of an earlier run, because only run() clears
// it.
bool ScriptHarness::runMain(const std::string& code)
{
    failures.clear();
    if (!build(code))
        return false;
    return run("void main()") == asEXECUTION_FINISHED && failures.empty();
}

std::string ScriptHarness::lastString() const
{
    auto* s = static_cast<std::string*>(ctx->GetReturnObject());
    return s ? *s : std::string("<none>");
}

} // namespace orvtest
