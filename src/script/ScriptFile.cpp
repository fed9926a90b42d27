/*
 * Turns one script file on disk into an AngelScript module and runs the functions in it. Build
 * compiles the file, gathers its includes with their time stamps, binds the hook functions and
 * records hashes; Recompile does it all again, and isModified tells when that is due. The calling
 * methods fetch a function, fill the manager's shared context and end in Execute, which handles
 * time limits, reports and the debugger. The broken flag links both halves: a build clears it, a
 * failed run can set it again, and isActive and isModified read it.
 */
#include "script/ScriptFile.h"

#include "app/ScriptOrigin.h"

#include <algorithm>

#include <angelscript.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "app/Entity.h"
#include "app/Profiler.h"
#include "data/ContentCache.h"
#include "data/FileMatcher.h"
#include "app/ProcessRole.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptKey.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptManager.h"
#include "script/ScriptMessages.h"
#include "script/ScriptModuleBuilder.h"
#include "script/ScriptNesting.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"


using namespace AngelScript;

namespace {
unsigned int g_nextFileNumber = 0;

// Answers 0 for an empty path or a file that cannot be read, so a file that vanishes after its
// build differs from its stored stamp and counts as modified.
unsigned int modificationTime(const std::string& path)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<unsigned int>(st.st_mtime);
}

// The declaration comes with the class name but without namespace and parameter names; a null
// function gives an empty text, so reports can pass on whatever the context returns.
std::string functionDeclaration(const asIScriptFunction* function)
{
    if (!function)
        return {};
    const char* decl = function->GetDeclaration(true, false, false);
    return decl ? decl : "";
}
} // namespace

CScriptFile::CScriptFile(const std::string& name)
    : key(ScriptKeyFromPath(name))
    , number(g_nextFileNumber++)
{
}

namespace {
// The list is a local static, made at its first use, so that a listener added during another
// unit's static initialisation finds it ready.
std::vector<void (*)(CScriptFile*)>& fileGoneListeners()
{
    static std::vector<void (*)(CScriptFile*)> listeners;
    return listeners;
}
} // namespace

// Null and a listener already in the list are ignored, so each one is called once per destroyed
// file.
void addScriptFileGoneListener(void (*listener)(CScriptFile* file))
{
    auto& listeners = fileGoneListeners();
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

CScriptFile::~CScriptFile()
{
    // The listeners run while the module and the hooks are still in place; discarding first would
    // hand them a file whose functions are gone.
    for (auto* listener : fileGoneListeners())
        listener(this);
    discardModule();
}

// The module is discarded by the name it was built under, not by path, which Build may already
// have changed. The pointer is cleared even without an engine, so a second call does nothing.
void CScriptFile::discardModule()
{
    if (!module)
        return;
    CScriptManager* manager = getScriptManager();
    if (manager && manager->getEngine())
        manager->getEngine()->DiscardModule(moduleName.c_str());
    module = nullptr;
}

// Answers true only for a compile without errors. A failed build may still leave a module behind,
// which the next ReleaseModule or the destructor discards.
bool CScriptFile::Build(const std::string& buildPath)
{
    // Set before anything can fail, so that each early return below leaves the file marked broken;
    // only the compile result near the end clears it.
    broken = true;
    path = buildPath;
    sectionName = path;
    if (module)
        ReleaseModule();

    CScriptManager* manager = getScriptManager();
    if (!manager)
        return false;
    asIScriptEngine* engine = manager->getEngine();
    CScriptModuleBuilder builder(*manager);
    // Each record owns a module under a name of its own, so that a build of
    // another record with the same path never discards this one's module.
    std::string name = path + "#" + std::to_string(number);
    // For number 7 and path "a.as" the module is called "a.as#7". A rebuild of the same record
    // uses that name again, which is free by then because the old module was released above.
    if (engine && builder.BeginModule(engine, name) == 0) {
        module = builder.CurrentModule();
        moduleName = name;
    }
    builder.AddDefine("DOVEREV");
    if (!module)
        return false;

    // Opening the file here gives a missing file a message of its own before the builder is asked
    // to read it.
    if (!std::ifstream(path, std::ios::binary).is_open()) {
        scriptHostPrintf(ConsoleColour::ERROR, "Script error: cannot find file : %s", path.c_str());
        return false;
    }
    if (builder.AddFile(path) < 0)
        return false;

    manager->currentScriptName = path;
    manager->currentScriptPath = sectionName;
    manager->currentDeclaration.clear();
    int r = builder.Compile();
    // A refused cached module is made again under the same name.
    module = builder.CurrentModule();

    // Both sides are the default, set anew in each build so that a mark removed from the source
    // loses its effect. With both marks defined both flags are false, and isActive on a server
    // then depends on broken alone.
    runsOnServer = true;
    runsOnClient = true;
    if (builder.IsDefined("SERVER_ONLY"))
        runsOnClient = false;
    if (builder.IsDefined("CLIENT_ONLY"))
        runsOnServer = false;
    if (builder.IsDefined("ALWAYS_ONRELOAD"))
        alwaysOnReload = true;

    // AddCachedSources fills the list with source names, this file's own first; the loop below
    // then replaces each name with the path found for it.
    includes.clear();
    if (CScriptSource* source = manager->findSource(key))
        AddCachedSources(*source, builder, includes, 0);
    for (std::string& include : includes) {
        // The list holds keys (a file's name, lower case, without folder or
        // ".as"): each is looked up as the script file it names, so that a
        // config or an image of the same name is never taken for it.
        CFileMatcher matcher;
        matcher.search(include + ".as");
        include = matcher.getFirst();
        // The stamps are shared by all script files. A first build keeps a stamp that is already
        // there, since a fresh one would hide a changed include from files built earlier. A
        // recompile must renew it, or isModified would go on answering true for this file.
        if (recompiling || manager->includeStamps.find(include) == manager->includeStamps.end())
            manager->includeStamps[include] = modificationTime(include);
    }
    mtime = modificationTime(path);
    BindHooks();
    broken = r != 0;

    // Names that a server sends to clients as hashes.
    registerScriptNameHash(key);
    for (const std::string& include : manager->sourceFor(key).includes)
        registerScriptNameHash(ScriptKeyFromPath(include));
    for (const std::string& word : builder.getDefinedWords())
        registerScriptNameHash(word);

    // Comes after the include names have become paths, because the method derives each key from
    // those paths.
    RecordContentHashes();
    return !broken;
}

// Walks the include tree depth first, each source before its includes. Build uses the list and the
// defined words and ignores the result.
int CScriptFile::AddCachedSources(const CScriptSource& source, CScriptModuleBuilder& builder,
                                  std::vector<std::string>& list, int depth)
{
    // A source already listed ends the walk here, which also stops circles: if A includes B and B
    // includes A, the list grows to A, B and the second visit to A returns at once.
    for (const std::string& name : list)
        if (name == source.name)
            return 0;
    int r = 0;
    if (asIScriptModule* m = builder.CurrentModule())
        r = AddCheckedScriptSection(m, source.name, source.text);
    // Only the words of the file being built are defined; those of its includes, at depth 1 and
    // deeper, are left out.
    if (depth == 0)
        for (const std::string& word : source.definedWords)
            builder.AddDefine(word);
    for (const std::string& include : source.includes)
        builder.MarkIncluded(include);
    // The name must be listed before the includes are visited, otherwise two files including each
    // other would recurse without end.
    list.push_back(source.name);
    CScriptManager* manager = getScriptManager();
    for (const std::string& include : source.includes) {
        CScriptSource* child = manager ? manager->findSource(include) : nullptr;
        if (child)
            r = AddCachedSources(*child, builder, list, depth + 1);
        else
            scriptHostPrintf(ConsoleColour::ERROR, "Script error: cannot find include file : %s", include.c_str());
    }
    return r;
}

// The answer tells whether there was a module to discard. The source entry, hooks and flags are
// reset in either case.
bool CScriptFile::ReleaseModule()
{
    if (CScriptManager* manager = getScriptManager())
        manager->eraseSource(key);
    // The hooks point at functions of the module, so they must not outlive it.
    hooks.fill(nullptr);
    broken = true;
    runsOnServer = true;
    runsOnClient = true;
    if (!module)
        return false;
    discardModule();
    return true;
}

// ReleaseModule is called here although Build does it too, because Build skips it for a file
// without a module, whose old source entry must go as well.
void CScriptFile::Recompile()
{
    // Build reads this flag to renew the include stamps, so it has to be set before the build and
    // cleared after it.
    recompiling = true;
    if (scriptDebugLevel() > 0)
        if (CConsole* console = getConsole())
            console->printfDefault("Recompiling: %s", path.c_str());
    ReleaseModule();
    Build(std::string(path));
    if (!broken)
        reloadPending = true;
    recompiling = false;
    // Its hooks changed: a resting object that uses it may have work now.
    stirAllEntities();
}

// A file that was never built has no path and is not modified. Otherwise a different stamp on the
// file or an include counts, older ones too, and so does a broken state with nothing changed on
// disk.
bool CScriptFile::isModified() const
{
    if (path.empty())
        return false;
    if (modificationTime(path) != mtime)
        return true;
    CScriptManager* manager = getScriptManager();
    if (manager) {
        for (const std::string& include : includes) {
            unsigned int stamp = manager->includeStamps[include];
            if (modificationTime(include) != stamp)
                return true;
        }
    }
    return broken;
}

// Without a module nothing can be called. A process that hosts no server accepts a broken file as
// well; a host refuses broken files and those marked for the client only.
bool CScriptFile::isActive() const
{
    if (!module)
        return false;
    if (!processHostsServer())
        return true;
    if (!runsOnServer && runsOnClient)
        return false;
    return !broken;
}

namespace {
// The function name of each hook slot (the word before the parenthesis of its
// declaration), worked out once.
const std::array<std::string, ScriptHook::Count>& hookNames()
{
    static const std::array<std::string, ScriptHook::Count> names = [] {
        std::array<std::string, ScriptHook::Count> result;
        for (int slot = 0; slot < ScriptHook::Count; ++slot) {
            // For "void onTick(CBlob@)" the parenthesis is at 11, the walk back stops at 5, and
            // substr(5, 6) gives "onTick". Each declaration must contain a parenthesis, since the
            // position found is used as an index.
            const std::string declaration = scriptHookDeclarations[slot];
            size_t end = declaration.find('(');
            while (end > 0 && declaration[end - 1] == ' ')
                --end;
            size_t begin = end;
            while (begin > 0 && declaration[begin - 1] != ' ')
                --begin;
            result[slot] = declaration.substr(begin, end - begin);
        }
        return result;
    }();
    return names;
}
} // namespace

// Starts from empty slots, so a hook the new module no longer defines stays null instead of
// keeping the old function.
void CScriptFile::BindHooks()
{
    hooks.fill(nullptr);
    CScriptManager* manager = getScriptManager();
    if (!manager || !module)
        return;
    manager->noteHookDeclarations();
    // Only the hooks whose name the module defines are looked up by their
    // whole declaration (parsing a declaration is what costs): a function
    // named like a hook but declared otherwise is still not bound.
    std::unordered_set<std::string_view> defined;
    const asUINT count = module->GetFunctionCount();
    for (asUINT i = 0; i < count; ++i)
        if (asIScriptFunction* function = module->GetFunctionByIndex(i))
            if (const char* name = function->GetName())
                defined.insert(name);
    // The set holds views of names owned by the module's functions, which is sound because it
    // lives no longer than this call. Overloads of one name share a single entry.
    const std::array<std::string, ScriptHook::Count>& names = hookNames();
    for (int slot = 0; slot < ScriptHook::Count; ++slot)
        if (defined.count(names[slot]))
            hooks[slot] = manager->getHookFunction(*this, scriptHookDeclarations[slot]);
}

// The file's own stamp is recorded in any case, its hash only when the manager holds its source;
// an include without a source is passed over entirely.
void CScriptFile::RecordContentHashes()
{
    CProfileScope scope("<scriptmd5>");
    CScriptManager* manager = getScriptManager();
    contentCacheRecordFileStamp(path);
    if (manager && manager->findSource(key))
        contentCacheRecordFileHash(path);
    for (const std::string& include : includes) {
        std::string includeKey = ScriptKeyFromPath(include);
        if (!manager || !manager->findSource(includeKey))
            continue;
        CFileMatcher matcher;
        matcher.search("/" + includeKey + ".as");
        std::string found = matcher.getFirst();
        contentCacheRecordFileStamp(found);
        contentCacheRecordFileHash(found);
    }
}

// Reads line and function from level 0, the innermost call, so it must run before
// DropUnfinishedCall. Each cause other than an interrupt or spent memory is reported as a timeout.
void CScriptManager::ReportAbortedCall(asIScriptContext* context, const std::string& path)
{
    int column = 0;
    const int line = context->GetLineNumber(0, &column);
    const std::string function = functionDeclaration(context->GetFunction(0));
    if (lastAbortCause() == ScriptAbortCause::Interrupted)
        scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s:%d:%d: Aborted by Ctrl+C while in function \"%s\"",
                         path.c_str(), line, column, function.c_str());
    else if (lastAbortCause() == ScriptAbortCause::OutOfMemory)
        scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s:%d:%d: Out of script memory while in function \"%s\"",
                         path.c_str(), line, column, function.c_str());
    else
        scriptHostPrintf(ConsoleColour::ERROR, "ERROR %s:%d:%d: Timeout occurred while in function \"%s\"",
                         path.c_str(), line, column, function.c_str());
}

// The loop relies on the order of the slots: a hook added between Rules_onRender and Map_onTick
// falls under the time share's rule for tick and frame hooks.
bool CScriptFile::isTickOrFrameHook(const asIScriptFunction* function) const
{
    // Unbound slots are null too, so without this test a null function would match the first empty
    // one.
    if (!function)
        return false;
    for (int slot = ScriptHook::Rules_onRender; slot <= ScriptHook::Map_onTick; ++slot)
        if (hooks[size_t(slot)] == function)
            return true;
    return hooks[ScriptHook::Rules_onRenderScoreboard] == function;
}

// Expects a context already prepared with function and arguments. The result is the engine's: 0
// for a finished call, a positive state for an exception or abort, negative for an error. A call
// held back by the time share answers as aborted without running and does not mark the file
// broken.
int CScriptFile::Execute(asIScriptContext* context)
{
    if (!context)
        return 0;
    CScriptManager* manager = getScriptManager();
    if (!manager)
        return 0;
    // The server's scripts were stopped (the client's heap passed its
    // line): none of their calls is made any more.
    if (receivedScriptsStopped())
        return asEXECUTION_ABORTED;
    // A joined client's outermost call of its server's scripts runs within
    // their time share: a tick or frame hook past it waits for the next
    // second, and nothing runs once a leave has spent its time.
    ScriptCallKind kind = ScriptCallKind::Other;
    // Only the outermost call is weighed; one made from a running script belongs to a call that
    // was already let in.
    if (receivedScriptsLoaded() && !manager->scriptCallRunning() && receivedCallShared(true)) {
        if (isTickOrFrameHook(context->GetFunction()))
            kind = ScriptCallKind::TickOrFrameHook;
        if (!sharedCallMayBegin(kind))
            return asEXECUTION_ABORTED;
    }
    const int debugLevel = scriptDebugLevel();

    // "<scripts>" and, nested in it, the running function and the file.
    std::string scopeName;
    // The name is declared before the scopes so that it outlives the one made from its characters.
    // They close in reverse order, the function before "<scripts>".
    std::optional<CProfileScope> scriptsScope;
    std::optional<CProfileScope> functionScope;
    if (getProfiler().enabled) {
        scopeName = functionDeclaration(context->GetFunction()) + ":" + key;
        scriptsScope.emplace("<scripts>");
        functionScope.emplace(scopeName.c_str());
    }

    CScriptDebugger* debugger = manager->getDebugger();
    if (debugLevel > 0 && debugger)
        context->SetLineCallback(asMETHOD(CScriptDebugger, OnScriptLine), debugger, asCALL_THISCALL);

    // The watchdog aborts the context it finds here once the running flag
    // is up: the context goes in first, and the caller's comes back after.
    AngelScript::asIScriptContext* const callerContext = manager->beginTimedCall(context, false, kind);
    manager->currentScriptName = path;
    manager->currentScriptPath = sectionName;
    // Pushed here and popped after the reports. A return or an escaping exception between the two
    // would leave the list and the timed call unbalanced.
    manager->runningFiles.push_back(this);

    int result = context->Execute();
    // Kept in a variable because the warning at the end needs it after the unfinished call has
    // been dropped.
    asEContextState state = context->GetState();

    if (state == asEXECUTION_EXCEPTION) {
        int column = 0;
        int line = context->GetExceptionLineNumber(&column);
        std::string function = functionDeclaration(context->GetExceptionFunction());
        const char* exception = context->GetExceptionString();
        std::string report;
        // A format error leaves the report empty and lets the clean-up below run.
        try {
            report = fmt::sprintf("Script: Exception occurred while executing '%s'; Line %i Column %i; in function: %s\n%s",
                                  path, line, column, function, exception ? exception : "");
        } catch (const fmt::format_error&) {
        }
        // With a world the console gets the report, without one it goes to stdout. If a world
        // exists but no console has been created, stdout is used as well.
        CConsole* console = scriptWorldExists() ? getConsole() : nullptr;
        if (console)
            console->printf(ConsoleColour::WARNING, "%s", report.c_str());
        else if (!scriptWorldExists() || !isConsoleCreated()) {
            std::printf("\n SCRIPT WARNING: %s\n", report.c_str());
            std::fflush(stdout);
        }
        PrintScriptTrace(context);
        // The budget's refusal stops the call, not the script: it compiled
        // and goes on running, and the rules that hold it are sound.
        if (!isScriptMemoryRefusal(exception))
            broken = true;
        if (debugger) {
            OpenScriptInEditor(path, line, column, exception ? exception : "");
            // The command loop starts only with debugging on, and before the call is dropped,
            // while the context still holds the failed call's stack.
            if (result >= 0 && debugLevel > 0) {
                debugger->Write("\n######################### DEBUGGER STARTED #########################");
                debugger->Write("\n#########################    h for help    #########################\n\n");
                debugger->ReadCommands(context);
            }
        }
    } else if (state == asEXECUTION_ABORTED) {
        if (kind == ScriptCallKind::TickOrFrameHook && manager->lastAbortCause() == ScriptAbortCause::TimedOut)
            receivedTimeShare().noteTickHookTimedOut();
        manager->ReportAbortedCall(context, path);
        // A call the memory budget stopped leaves a sound file: the script
        // asked for too much, its code is not at fault.
        if (manager->lastAbortCause() != ScriptAbortCause::OutOfMemory)
            broken = true;
        PrintScriptTrace(context);
    }
    // Comes after the trace, the abort report and the debugger, which all read the stack of the
    // failed call.
    CScriptManager::DropUnfinishedCall(context);

    manager->runningFiles.pop_back();
    manager->endTimedCall(callerContext);

    // Negative results mean the engine could not run the call at all. Exceptions and aborts are
    // positive and were reported above; the file is not marked broken here.
    if (result < 0)
        scriptHostPrintf(ConsoleColour::WARNING, "Script: Error %i; State %i;\n   while executing '%s'", result,
                         int(state), path.c_str());
    return result;
}

// Runs a function with object arguments on the shared context. True means it ran to its end; an
// inactive file, a null function, an exception, an abort or a call held back all give false.
bool CScriptFile::callPrepared(asIScriptFunction* function, int count, void* const* objects)
{
    if (!isActive() || !function)
        return false;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    // Saves the call in progress on the shared context, so that a script can cause another script
    // call through native code. The PopState below must follow whatever the result.
    context->PushState();
    context->Prepare(function);
    for (int i = 0; i < count; ++i)
        context->SetArgObject(asUINT(i), objects[i]);
    int r = Execute(context);
    context->PopState();
    return r == 0;
}

bool CScriptFile::CallByDecl(const char* declaration)
{
    if (!module)
        return false;
    // A declaration the module lacks gives a null function, which callPrepared answers with false.
    // The text is parsed on each call; CallFunction with a bound hook avoids that.
    return callPrepared(module->GetFunctionByDecl(declaration), 0, nullptr);
}

bool CScriptFile::CallByDecl(const char* declaration, void* object)
{
    if (!module)
        return false;
    // The address of the parameter serves as an array of one element.
    return callPrepared(module->GetFunctionByDecl(declaration), 1, &object);
}

bool CScriptFile::CallFunction(asIScriptFunction* function, void* object)
{
    if (!module)
        return false;
    return callPrepared(function, 1, &object);
}

// Each extra argument must be an object pointer and their number must equal count, because va_arg
// reads them all as void* and cannot check.
bool CScriptFile::CallByDeclArgs(const char* declaration, int count, ...)
{
    if (!module || count < 0)
        return false;
    std::vector<void*> objects(static_cast<size_t>(count));
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        objects[size_t(i)] = va_arg(args, void*);
    va_end(args);
    return callPrepared(module->GetFunctionByDecl(declaration), count, objects.data());
}

bool CScriptFile::CallFunctionArgs(asIScriptFunction* function, int count, ...)
{
    if (!module || count < 0)
        return false;
    std::vector<void*> objects(static_cast<size_t>(count));
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        objects[size_t(i)] = va_arg(args, void*);
    va_end(args);
    return callPrepared(function, count, objects.data());
}

// For callers that set arguments or read results themselves. Null means there is nothing to run;
// otherwise the call is closed with FinishCall.
asIScriptContext* CScriptFile::PrepareCall(asIScriptFunction* function)
{
    CScriptManager* manager = getScriptManager();
    if (!function || !manager)
        return nullptr;
    return manager->PrepareCall(function);
}

// Restores the state the shared context had before, so a return value must be read first. The
// context passed in is only tested for null, which lets a failed PrepareCall be finished without
// popping someone else's state.
void CScriptFile::FinishCall(asIScriptContext* context)
{
    CScriptManager* manager = getScriptManager();
    if (context && manager && manager->getSharedContext())
        manager->getSharedContext()->PopState();
}
