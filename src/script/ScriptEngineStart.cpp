// Engine start (fixed settings, the generic add-ons, then the game's script
// interface through the registrar the start-up hands in) and engine shutdown.
#include <angelscript.h>
#include <angelscript/scriptany.h>

#include <chrono>
#include <cstdio>

#include "script/PropertyHolder.h"
#include "script/ScriptArray.h"
#include "script/ScriptCallStack.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptDictionary.h"
#include "script/ScriptFile.h"
#include "script/ScriptInterfaceDescription.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptManager.h"
#include "app/ScriptOrigin.h"
#include "app/ProcessRole.h"
#include "script/ScriptMessages.h"
#include "script/NativeKinds.h"
#include "script/ScriptPrint.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptString.h"
#include "script/ScriptStringUtils.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Far deeper than any game script goes, far below what memory allows.
constexpr asUINT kMaxScriptCallDepth = 4000;
constexpr asUINT kMaxScriptStackBytes = 16u << 20;

ScriptInterfaceRegistrar g_interfaceRegistrar = nullptr;
asIScriptEngine* engineLeftAtProcessEnd = nullptr;
ScriptJitFactory g_jitFactory = nullptr;

const char* const angelScriptVersion = "2.35.0 WIP";

// A declaration that names a type nobody registered yet would put the engine
// in its failed-configuration state (no script could build afterwards), so
// the direct registrations below wait for the types they use.
bool typesRegistered(asIScriptEngine* engine, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (!engine->GetTypeInfoByName(name))
            return false;
    return true;
}

std::string getCurrentScriptName()
{
    CScriptManager* manager = getScriptManager();
    return manager ? manager->currentScriptName : std::string();
}
} // namespace

void setScriptInterfaceRegistrar(ScriptInterfaceRegistrar registrar) { g_interfaceRegistrar = registrar; }
void setScriptJitFactory(ScriptJitFactory factory) { g_jitFactory = factory; }

namespace {
void abortAtOnce(asIScriptContext* context, void*) { context->Abort(); }
} // namespace

asIScriptContext* CScriptManager::RequestBoundedContext(asIScriptEngine* engine, void* self)
{
    auto* manager = static_cast<CScriptManager*>(self);
    asIScriptContext* context = engine->CreateContext();
    if (context && manager && !manager->releasingSharedContext) {
        const bool outermost = !manager->scriptCallRunning();
        asIScriptContext* caller = manager->beginTimedCall(context);
        manager->requestedContexts.emplace_back(context, caller);
        // A destructor of the server's scripts once a leave has spent its
        // time: the engine runs it all the same, and it stops at its first
        // step.
        if (outermost && receivedScriptsLoaded() && receivedCallShared(true) &&
            !sharedCallMayBegin(ScriptCallKind::Other))
            context->SetLineCallback(asFUNCTION(abortAtOnce), nullptr, asCALL_CDECL);
    }
    return context;
}

void CScriptManager::ReturnBoundedContext(asIScriptEngine*, asIScriptContext* context, void* self)
{
    auto* manager = static_cast<CScriptManager*>(self);
    if (manager) {
        auto& requested = manager->requestedContexts;
        for (size_t i = requested.size(); i-- > 0;) {
            if (requested[i].first != context)
                continue;
            asIScriptContext* caller = requested[i].second;
            if (context->GetState() == asEXECUTION_ABORTED) {
                asIScriptFunction* function = context->GetFunction(0);
                const char* section = function ? function->GetScriptSectionName() : nullptr;
                manager->ReportAbortedCall(context, section ? section : "");
            }
            DropUnfinishedCall(context);
            requested.erase(requested.begin() + std::ptrdiff_t(i));
            manager->endTimedCall(caller);
            break;
        }
    }
    if (context)
        context->Release();
}

void CScriptManager::StartEngine()
{
    // Before the engine is made, so that all it allocates comes through them.
    installScriptLibraryMemory();
    engine = asCreateScriptEngine();
    if (!engine) {
        std::printf("ANGELSCRIPT %s COULD NOT START!\n", angelScriptVersion);
        std::fflush(stdout);
        return;
    }
    std::printf("INITIALIZING ANGELSCRIPT %s\n", angelScriptVersion);
    std::fflush(stdout);

    engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, 1);
    engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
    engine->SetEngineProperty(asEP_COMPILER_WARNINGS, 0);
    engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    engine->SetEngineProperty(asEP_MAX_NESTED_CALLS, 30);
    engine->SetEngineProperty(asEP_ALWAYS_IMPL_DEFAULT_CONSTRUCT, 1);
    engine->SetEngineProperty(asEP_COPY_SCRIPT_SECTIONS, 0);
    engine->SetEngineProperty(asEP_PRIVATE_PROP_AS_PROTECTED, 1);
    engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
    // Recursion without end raises a script exception ("Stack overflow")
    // instead of growing the context's stack until the process dies or the
    // main loop hangs (the watchdog is off by default).
    engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, kMaxScriptCallDepth);
    engine->SetEngineProperty(asEP_MAX_STACK_SIZE, kMaxScriptStackBytes);

    sharedContext = engine->CreateContext();
    collectorHeapSize = 0;
    collectorBacklog = 0;
    collectorDetectDebtMicros = 0;
    engine->SetContextCallbacks(RequestBoundedContext, ReturnBoundedContext, this);

    if (g_jitFactory)
        jit = g_jitFactory();
    if (jit) {
        engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
        engine->SetJITCompiler(jit.get());
    }

    engine->SetMessageCallback(asFUNCTION(ScriptMessageCallback), nullptr, asCALL_CDECL);

    RegisterScriptInterface();
}

void CScriptManager::RegisterScriptInterface()
{
    {
        NativeKindScope language(engine, NativeKind::Language);
        RegisterStringBindings(engine);
        RegisterArrayBindings(engine, true);
        RegisterStringUtilsBindings(engine);
        RegisterCallStackFunctions(engine);
        RegisterScriptAny(engine);
        RegisterDictionaryBindings(engine);
    }
    // Property holders made from now on keep their untyped values in a
    // dictionary of this engine.
    setPropertyHolderScriptEngine(engine);
    debugger = std::make_unique<CScriptDebugger>();

    if (ScriptInterfaceRegistrar registrar = g_interfaceRegistrar)
        registrar(*this, engine);
}

void RegisterRunFlagsEnum()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    static const char* const names[] = {
        "tick_sleeping",        "tick_onscreen",        "tick_inwater",        "tick_not_inwater",
        "tick_onground",        "tick_not_onground",    "tick_moving",         "tick_not_moving",
        "tick_infire",          "tick_not_infire",      "tick_overlapping",    "tick_not_overlapping",
        "tick_blob_in_proximity", "remove_after_this",  "tick_not_sleeping",   "tick_attached",
        "tick_not_attached",    "tick_onladder",        "tick_not_onladder",   "tick_myplayer",
        "tick_onmap",           "tick_not_onmap",       "tick_hasattached",    "tick_not_hasattached",
        "tick_ininventory",     "tick_not_ininventory",
    };
    engine->SetDefaultNamespace("Script");
    engine->RegisterEnum("RunFlags");
    for (int bit = 0; bit < int(std::size(names)); ++bit)
        engine->RegisterEnumValue("RunFlags", names[bit], 1 << bit);
    engine->SetDefaultNamespace("");
    if (typesRegistered(engine, {"string"}))
        engine->RegisterGlobalFunction("string getCurrentScriptName()", asFUNCTION(getCurrentScriptName), asCALL_CDECL);
}

bool CScriptManager::CollectHeapForShutdown()
{
    asUINT size = 0, destroyed = 0;
    engine->GetGCStatistics(&size, &destroyed);
    if (size <= kShutdownHeapObjects)
        return true;
    // The engine's shutdown collects the whole heap in full cycles, each
    // listing every tracked object into a map and every reference each of
    // them holds: seconds for millions. The modules are gone, so most of what
    // the scripts kept is held by the collector alone now: its destroy passes
    // free that (and what it alone held, pass after pass) in time linear in
    // the heap, until a heap the shutdown collects at once is left, two
    // passes free nothing (the rest lives in cycles), or the time is up.
    constexpr asUINT chunk = 1024;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownCollectMillis);
    unsigned long long idle = 0;
    while (size > kShutdownHeapObjects && idle <= 2ull * size + chunk &&
           std::chrono::steady_clock::now() < deadline) {
        engine->GarbageCollect(asGC_ONE_STEP | asGC_DESTROY_GARBAGE, chunk);
        const asUINT before = destroyed;
        engine->GetGCStatistics(&size, &destroyed);
        idle = destroyed == before ? idle + chunk : 0;
    }
    return size <= kShutdownHeapObjects;
}

void CScriptManager::ShutdownEngine(bool processEnding)
{
    // The destructors the shutdown runs are part of a leave: with the
    // server's scripts in, they share the leave's time.
    if (receivedScriptsLoaded() && receivedCallShared(true))
        receivedTimeShare().beginLeave();
    if (engine)
        SaveScriptInterfaceDescription(*engine, hookDeclarations);
    if (getPropertyHolderScriptEngine() == engine)
        setPropertyHolderScriptEngine(nullptr);

    // The received views of the game properties meet the game no more: at
    // the process's end the variables of some (the session's) are gone, and
    // nothing a destructor changes now is the game's. The engine's table is
    // as the registration left it, so that the engine frees both bindings.
    if (engine)
        scriptpropertyviews::releaseEngine(*engine);
    // What the teardown destroys was made by the engine's scripts: a
    // destructor it runs on a context without a call record of its own (the
    // shared context's stack as it goes, a context handed out while it goes)
    // is a server's code while the engine holds a server's scripts.
    ReceivedCodeScope origin(receivedScriptsLoaded());
    // Files first: each discards its module while the engine still exists.
    scriptFiles.clear();
    sources.clear();
    messageLog.clear();
    runningFiles.clear();
    requestedContexts.clear();

    // The shared context holds a reference to the engine and must go first;
    // the engine's release hands its functions back to the JIT, which
    // therefore outlives it. No abort may reach it while it goes.
    {
        std::lock_guard<std::mutex> lock(abortMutex);
        scriptRunning = 0;
        executingContext = nullptr;
        // A destructor its release runs asks for a context under this lock:
        // that one is handed out without the bookkeeping, which takes it.
        releasingSharedContext = true;
        if (sharedContext) {
            sharedContext->Release();
            sharedContext = nullptr;
        }
        releasingSharedContext = false;
    }
    if (engine) {
        if (CollectHeapForShutdown() || !processEnding) {
            engine->ShutDownAndRelease();
        } else {
            // The rest of the heap is left to the end of the process, which
            // gives the memory back at once. The engine stays reachable from
            // a plain global (no destructor of the process's end takes it
            // away), so a leak check does not count it.
            engineLeftAtProcessEnd = engine;
        }
        engine = nullptr;
    }
    jit.reset();
    scriptorigin::setReceivedScriptsLoaded(false);
    receivedTimeShare().reset();
    debugger.reset();
}
