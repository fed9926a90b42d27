#pragma once
// The script host's central object: the engine, the shared context, every
// script file and every cached processed source.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/ScriptCallBound.h"
#include "script/ScriptSource.h"

namespace AngelScript {
class asIScriptEngine;
class asIScriptContext;
class asIScriptFunction;
class asIJITCompiler;
} // namespace AngelScript

class CScriptFile;
class CScriptDebugger;

struct CompilerMessage
{
    std::string section;
    std::string message;
    int row = 0;
    int column = 0;
};

class CScriptManager
{
public:
    CScriptManager();
    ~CScriptManager();
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    // Engine life (a client starts it again after leaving a server). At the
    // process's end a heap the shutdown cannot collect within its time is
    // left to the process's end (its destructors do not run).
    void StartEngine();
    void ShutdownEngine(bool processEnding = false);

    // Lookup and creation of script files.
    CScriptFile* FindScript(const std::string& name);
    CScriptFile* FindOrCreateScript(const std::string& name, bool addToList = true);
    bool RunScriptFunction(const std::string& path, const std::string& declaration, bool resolve);
    AngelScript::asIScriptContext* PrepareCall(AngelScript::asIScriptFunction* function);
    void FinishCall(AngelScript::asIScriptFunction* function);
    void ClearScripts();

    // Hooks: looks the declaration up in the file's module and remembers it.
    AngelScript::asIScriptFunction* getHookFunction(CScriptFile& file, const char* declaration);
    // Remembers every hook declaration (the interface description lists
    // them all), once.
    void noteHookDeclarations();

    // Reload hooks, garbage collection, console statement names.
    void QueueOnReload(bool onlyAlwaysOnReload);
    void GarbageCollectStep();
    std::string NextConsoleSectionName();

    // The script function and console word "rebuild": recompiles every
    // modified script (server only).
    void rebuild();
    // Recompiles a changed script file and every listed file that includes
    // it; on a server sends the new sources to the clients. The changed
    // file's record, null for an include that is no listed file (such an
    // include compiles only inside the files that use it, and those are
    // what is compiled again).
    CScriptFile* RecompileScript(const std::string& path);
    // Forgets every cached source and include stamp, then builds every listed
    // file again from its own path in place: every holder keeps its record.
    // Used where the whole game data is read again while objects hold files;
    // on a server the files that run on clients are sent to them.
    void RecompileAllScripts();

    // Source transfer: reads a script code packet; rebuilds a listed file
    // from received sources; collects the listed files to rebuild after a
    // key was received.
    // A script code packet's records: the source of the script the server
    // recompiled, then the sources of the files it includes (so that a
    // client builds it with the include texts the server built it with).
    // Every record is read before any is kept: one that cannot be read, or a
    // later one that is not an include of the first (or comes twice), refuses
    // the whole packet with a line. Kept on a client, consumed on a server;
    // nothing is rebuilt here. The first record's name is handed back.
    bool ReceiveScriptCode(class CBitStream& stream, int& bitCounter, std::string& name);
    bool RebuildReceivedScript(CScriptFile& file) { return BuildReceivedScript(file, true); }
    void CollectDependentScripts(const std::string& key, std::set<CScriptFile*>& out);

    // The cached source of a key, created empty when missing.
    CScriptSource& sourceFor(const std::string& key);
    CScriptSource* findSource(const std::string& key);
    const std::unordered_map<std::string, std::unique_ptr<CScriptSource>>& getSources() const { return sources; }
    void eraseSource(const std::string& key);

    AngelScript::asIScriptEngine* getEngine() const { return engine; }
    AngelScript::asIScriptContext* getSharedContext() const { return sharedContext; }
    const std::vector<std::unique_ptr<CScriptFile>>& getScriptFiles() const { return scriptFiles; }
    CScriptFile* currentRunningFile() const { return runningFiles.empty() ? nullptr : runningFiles.back(); }

    std::set<std::string> hookDeclarations;
    std::unordered_map<std::string, unsigned int> includeStamps;
    unsigned int collectorHeapSize = 0;
    // The garbage-collection step covers at least this share of the tracked
    // heap each tick (a pass in about a second at 30 ticks).
    static constexpr unsigned int kCollectorSweepTicks = 30;
    // A step stops at its first look at the clock past this time (or at a
    // Ctrl+C); the iterations it did not do are carried to the next steps.
    // The search for cycles takes half of it on average.
    static constexpr long long kCollectorStepMicros = 5000;
    unsigned int collectorBacklog = 0;
    long long collectorDetectDebtMicros = 0;
    std::string currentScriptName;
    std::string currentScriptPath;
    std::string currentDeclaration;
    unsigned long long consoleStatementCounter = 0;
    // The context that CScriptFile::Execute last started; the time-out
    // watchdog aborts it from its own thread.
    std::atomic<AngelScript::asIScriptContext*> executingContext{nullptr};
    std::vector<CScriptFile*> runningFiles;
    std::atomic<unsigned long long> callCounter{0};
    std::atomic<unsigned char> scriptRunning{0};
    // The watchdog's abort: aborts the executing context while an outermost
    // call is running. Safe from any thread; the engine shutdown waits for it.
    void AbortRunningScript();
    // Console statements running now (CScriptSystem::ExecuteConsoleLine).
    int consoleLinesRunning = 0;
    // Set while a console statement that names a password property is
    // compiled and run: the compiler's messages about it are masked.
    bool maskConsoleMessages = false;
    // Set while the engine shutdown releases the shared context.
    bool releasingSharedContext = false;
    // Contexts the engine asked for and has not handed back (it runs script
    // destructors on them outside the game's calls, as the garbage
    // collector's); each runs under the time-out and the call bound too.
    std::vector<std::pair<AngelScript::asIScriptContext*, AngelScript::asIScriptContext*>> requestedContexts;
    // Whether a script call is running: a script file's, a console
    // statement's or one on a context the engine asked for.
    bool scriptCallRunning() const
    {
        return !runningFiles.empty() || consoleLinesRunning > 0 || !requestedContexts.empty();
    }
    // Registers a call about to run on the context with the time-out watchdog:
    // the context becomes the one it aborts, and an outermost call (none
    // running yet) advances the call counter and raises the running flag.
    // An outermost call also starts under the process's call bound (a console
    // statement's own). Returns the caller's context, which endTimedCall puts
    // back once the call has left the running files or statements.
    // A call of the server's scripts on a joined client gets the bound of
    // its kind within their time share (script/ScriptCallBound.h).
    AngelScript::asIScriptContext* beginTimedCall(AngelScript::asIScriptContext* context,
                                                  bool consoleStatement = false,
                                                  ScriptCallKind kind = ScriptCallKind::Other);
    void endTimedCall(AngelScript::asIScriptContext* callerContext);
    // A call that did not finish (an exception, an abort) leaves its locals
    // on the context's stack until the context is prepared again or let go.
    // Called before endTimedCall, this lets an outermost call's go while its
    // origin still holds, so that their destructors run as the code that
    // made them (a server's, on a joined client), not as the process's own.
    static void DropUnfinishedCall(AngelScript::asIScriptContext* context);
    // The call bound's abort: aborts the executing context while the
    // outermost call of that serial runs.
    void AbortBoundedCall(unsigned long long serial, ScriptAbortCause why);
    // The script memory budget's abort of the running context (a refusal
    // no exception could be raised for), its cause noted for the report.
    static void AbortForScriptMemory(void* self, AngelScript::asIScriptContext* context);
    // The line of a call that came back aborted, naming the file's path.
    void ReportAbortedCall(AngelScript::asIScriptContext* context, const std::string& path);
    // Why the running call was last aborted (the report's words).
    ScriptAbortCause lastAbortCause() const { return callBound->lastCause(); }
    std::vector<CompilerMessage> messageLog;

    CScriptDebugger* getDebugger() const { return debugger.get(); }

private:
    AngelScript::asIScriptEngine* engine = nullptr;
    AngelScript::asIScriptContext* sharedContext = nullptr;
    std::unique_ptr<CScriptDebugger> debugger;
    std::unique_ptr<AngelScript::asIJITCompiler> jit;
    // Held by AbortRunningScript and while the shutdown releases the contexts.
    std::mutex abortMutex;
    std::vector<std::unique_ptr<CScriptFile>> scriptFiles;
    // Records keep their place in memory while the map grows.
    std::unordered_map<std::string, std::unique_ptr<CScriptSource>> sources;
    // Last: its thread takes the abort lock, so it stops first.
    std::unique_ptr<CScriptCallBound> callBound;

    // A heap of at most this many tracked objects the engine's shutdown
    // collects at once; a larger one is collected step by step first, for
    // at most kShutdownCollectMillis.
    static constexpr unsigned int kShutdownHeapObjects = 100000;
    static constexpr int kShutdownCollectMillis = 100;
    // True when the heap is small enough for the shutdown's own collection.
    bool CollectHeapForShutdown();

    void RegisterScriptInterface();
    // The engine's context callbacks: a context it asks for runs under the
    // time-out and the call bound as a call of the game's does.
    static AngelScript::asIScriptContext* RequestBoundedContext(AngelScript::asIScriptEngine* engine, void* self);
    static void ReturnBoundedContext(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptContext* context,
                                     void* self);
    // On a client: the listed file of a key the server sent, else a new one
    // built from the received texts; null when no text of that key came.
    CScriptFile* FindOrBuildReceivedScript(const std::string& requested, bool addToList);
    // Builds the file's module from the received texts of its key and its
    // includes. A rebuild asks for the file's onReload hooks; a first build
    // does not (its objects run onInit).
    bool BuildReceivedScript(CScriptFile& file, bool rebuild);
};

// An outermost call of the server's scripts on a joined client: the bound
// it gets (the process's bound given, seconds) within their time share and
// the leave's, and whether it may begin at all (false: a tick or frame hook
// past the share of this second, or any call once the leave's time is
// spent).
double sharedCallBoundSeconds(double bound, ScriptCallKind kind);
bool sharedCallMayBegin(ScriptCallKind kind);

// Registers Script::RunFlags and "string getCurrentScriptName()".
void RegisterRunFlagsEnum();

// The script calls begun so far in the process, nested ones too: code that
// keeps a copy of state a script may change can tell whether one ran since.
namespace scriptcalls {
extern unsigned long long begun;
}
inline unsigned long long scriptCallsBegun() { return scriptcalls::begun; }

// The game's script interface, registered after the generic add-ons each
// time an engine starts. The start-up hands it in; without one an engine
// knows only the add-ons (strings, arrays, dictionaries, call stacks).
using ScriptInterfaceRegistrar = void (*)(CScriptManager& manager, AngelScript::asIScriptEngine* engine);
void setScriptInterfaceRegistrar(ScriptInterfaceRegistrar registrar);

// Makes the compiler to machine code each engine is given (null: none, every
// function runs in the interpreter). The JIT outlives the engine it serves.
using ScriptJitFactory = std::unique_ptr<AngelScript::asIJITCompiler> (*)();
void setScriptJitFactory(ScriptJitFactory factory);
