#include "script/ScriptManager.h"

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/Interrupt.h"
#include "app/ScriptOrigin.h"
#include "app/Profiler.h"
#include "data/FileMatcher.h"
#include "app/ProcessRole.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptFile.h"
#include "script/ScriptKey.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

CScriptManager::CScriptManager() : callBound(std::make_unique<CScriptCallBound>(*this))
{
    setScriptMemoryAbort(&CScriptManager::AbortForScriptMemory, this);
}

CScriptManager::~CScriptManager()
{
    clearScriptMemoryAbort(this);
    callBound.reset();
    // Normally empty: engine shutdown has destroyed the files already.
    scriptFiles.clear();
}

CScriptSource& CScriptManager::sourceFor(const std::string& key)
{
    std::unique_ptr<CScriptSource>& slot = sources[key];
    if (!slot)
        slot = std::make_unique<CScriptSource>();
    return *slot;
}

CScriptSource* CScriptManager::findSource(const std::string& key)
{
    auto it = sources.find(key);
    return it == sources.end() ? nullptr : it->second.get();
}

void CScriptManager::eraseSource(const std::string& key) { sources.erase(key); }

asIScriptFunction* CScriptManager::getHookFunction(CScriptFile& file, const char* declaration)
{
    hookDeclarations.insert(declaration);
    asIScriptModule* module = file.getModule();
    return module ? module->GetFunctionByDecl(declaration) : nullptr;
}

void CScriptManager::noteHookDeclarations()
{
    if (hookDeclarations.size() >= ScriptHook::Count)
        return;
    for (int slot = 0; slot < ScriptHook::Count; ++slot)
        hookDeclarations.insert(scriptHookDeclarations[slot]);
}

CScriptFile* CScriptManager::FindScript(const std::string& name)
{
    const std::string key = ScriptKeyFromPath(name);
    CScriptFile* candidate = nullptr;
    for (auto it = scriptFiles.rbegin(); it != scriptFiles.rend(); ++it) {
        if (*it && (*it)->key == key) {
            candidate = it->get();
            break;
        }
    }
    if (!candidate)
        return nullptr;
    if (candidate->path.empty()) {
        scriptHostPrintf(ConsoleColour::WARNING, "Script filename was blank for matched script'%s'.", name.c_str());
        // A file that could not be found is the record of every later request
        // for the same name, so that repeated requests share it.
        return candidate;
    }
    if (candidate->path == name || name.empty())
        return candidate;
    if (name.find('.') != std::string::npos && name.find('/') != std::string::npos) {
        scriptHostPrintf(ConsoleColour::WARNING, "Script filename conflict! filename: '%s' (requested '%s')",
                         candidate->path.c_str(), name.c_str());
        return nullptr;
    }
    return candidate;
}

CScriptFile* CScriptManager::FindOrCreateScript(const std::string& name, bool addToList)
{
    CProfileScope scope("<createscript>");
    std::string requested = name;
    if (requested.find('.') == std::string::npos)
        requested += ".as";
    // A client builds the scripts its server sent from the texts it
    // received: its own files may lack them or hold another version.
    if (!processHostsServer())
        if (CScriptFile* received = FindOrBuildReceivedScript(requested, addToList))
            return received;
    CFileMatcher matcher;
    matcher.search(requested);
    std::string resolved = matcher.getFirst();

    if (CScriptFile* found = FindScript(resolved.empty() ? requested : resolved))
        return found;

    // A name that the file index does not know keeps the requested name's key,
    // so that a second request finds this record instead of building another.
    auto file = std::make_unique<CScriptFile>(resolved.empty() ? requested : resolved);
    file->Build(resolved);
    file->RecordContentHashes();
    if (processHostsServer())
        serviceServerHost();
    CScriptFile* result = file.get();
    if (addToList)
        scriptFiles.push_back(std::move(file));
    else
        file.release(); // the caller owns an unlisted record
    return result;
}

CScriptFile* CScriptManager::FindOrBuildReceivedScript(const std::string& requested, bool addToList)
{
    const std::string key = ScriptKeyFromPath(requested);
    const CScriptSource* source = findSource(key);
    if (key.empty() || !source || !source->received)
        return nullptr;
    // The newest listed file of the key is the one every request shares;
    // a received record that arrived after it was built has rebuilt it.
    for (auto it = scriptFiles.rbegin(); it != scriptFiles.rend(); ++it)
        if (*it && (*it)->key == key)
            return it->get();

    auto file = std::make_unique<CScriptFile>(requested);
    file->path = requested;
    file->sectionName = requested;
    BuildReceivedScript(*file, false);
    CScriptFile* result = file.get();
    if (addToList)
        scriptFiles.push_back(std::move(file));
    else
        file.release(); // the caller owns an unlisted record
    return result;
}

asIScriptContext* CScriptManager::PrepareCall(asIScriptFunction* function)
{
    if (!function || !sharedContext)
        return nullptr;
    sharedContext->PushState();
    sharedContext->Prepare(function);
    return sharedContext;
}

void CScriptManager::FinishCall(asIScriptFunction* function)
{
    if (function && sharedContext)
        sharedContext->PopState();
}

bool CScriptManager::RunScriptFunction(const std::string& path, const std::string& declaration, bool resolve)
{
    currentScriptName = path;
    currentScriptPath = path;
    currentDeclaration = declaration;
    std::string resolved = path;
    if (resolve) {
        CFileMatcher matcher;
        matcher.search(path);
        resolved = matcher.getFirst();
    }
    if (resolved.empty()) {
        scriptHostPrintf(ConsoleColour::ERROR, "Script not found, unable to create %s", path.c_str());
        return false;
    }
    CScriptFile* file = FindScript(resolved);
    std::unique_ptr<CScriptFile> temporary;
    bool built = true;
    if (!file) {
        temporary = std::make_unique<CScriptFile>(resolved);
        built = temporary->Build(resolved);
        file = temporary.get();
    }
    if (!file->getModule())
        return false;
    asIScriptFunction* function = file->getModule()->GetFunctionByDecl(declaration.c_str());
    if (!function)
        return false;
    if (processHostsServer() && ((!file->runsOnServer && file->runsOnClient) || file->broken))
        return false;
    sharedContext->PushState();
    sharedContext->Prepare(function);
    int r = file->Execute(sharedContext);
    sharedContext->PopState();
    return r == 0 && built;
}

void CScriptManager::ClearScripts()
{
    scriptFiles.clear();
    sources.clear();
}

void CScriptManager::QueueOnReload(bool onlyAlwaysOnReload)
{
    if (!processHostsServer()) {
        scriptHostPrint("Only server can reload scripts", ConsoleColour::WARNING);
        return;
    }
    scriptHostPrint("------ ONRELOAD -------", SColor(0xff91ff81));
    messageLog.clear();
    for (const auto& file : scriptFiles) {
        if (!file || !file->getModule())
            continue;
        if (!onlyAlwaysOnReload || file->alwaysOnReload)
            file->reloadPending = true;
    }
}

namespace {
using CollectorClock = std::chrono::steady_clock;

// Iterations of the destroy passes between two looks at the clock: each
// visits one tracked object of the new list and one of the old.
constexpr asUINT kDestroyChunk = 64;
// Steps of the search for cycles between two looks at the clock.
constexpr asUINT kDetectChunk = 8;
} // namespace

void CScriptManager::GarbageCollectStep()
{
    if (!engine || engine->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT) != 0)
        return;
    CProfileScope scope("<gc>");
    const CollectorClock::time_point started = CollectorClock::now();
    asUINT size = 0;
    engine->GetGCStatistics(&size);
    // Each iteration looks at one tracked object of each list, so steps sized
    // by the growth alone never catch up under churn: when the dead go as fast
    // as the new come the heap stops growing and the step shrinks to one, and
    // while it grows the sweep chases the end of the list and never reaches the
    // dead behind it. However the heap moves, every step covers at least a
    // share of it, so a whole pass (and the dead in it) takes a bounded number
    // of ticks; a heap smaller than that share keeps the single cheap step.
    const asUINT sweep = (size + kCollectorSweepTicks - 1) / kCollectorSweepTicks;
    const bool grew = size > collectorHeapSize;
    asUINT wanted = grew ? std::max(size - collectorHeapSize, sweep) : sweep;
    collectorHeapSize = size;
    if (!grew && wanted <= 1 && collectorBacklog == 0) {
        engine->GarbageCollect(asGC_ONE_STEP | asGC_DESTROY_GARBAGE, 1);
        return;
    }
    // What the time did not allow is carried to the next steps, up to a
    // whole pass of the heap.
    wanted = asUINT(std::min<unsigned long long>(0ull + wanted + collectorBacklog, std::max<asUINT>(size, 1)));

    // The search for cycles is paced by the time it takes, not by its steps:
    // one of its steps lists every reference a tracked object holds (an array
    // of a million handles lists a million), and while the new objects have
    // not yet reached the old list it searches a few objects only, over and
    // over, so a step count would repeat that listing thousands of times in
    // one tick. It gets a share of each tick's time on average; a tick whose
    // search took longer leaves it out of the next ones.
    const long long detectShare = kCollectorStepMicros / 2;
    collectorDetectDebtMicros = std::max(0ll, collectorDetectDebtMicros - detectShare);
    bool detecting = collectorDetectDebtMicros == 0;
    long long detectMicros = 0;

    const CollectorClock::time_point deadline = started + std::chrono::microseconds(kCollectorStepMicros);
    asUINT done = 0;
    while (done < wanted && !interruptPending()) {
        const asUINT chunk = std::min(kDestroyChunk, wanted - done);
        engine->GarbageCollect(asGC_ONE_STEP | asGC_DESTROY_GARBAGE, chunk);
        done += chunk;
        CollectorClock::time_point now = CollectorClock::now();
        // As many steps of the search as the destroy passes took, a few at
        // a time between looks at the clock.
        for (asUINT i = 0; detecting && i < chunk && now < deadline; i += kDetectChunk) {
            const CollectorClock::time_point from = now;
            engine->GarbageCollect(asGC_ONE_STEP | asGC_DETECT_GARBAGE, kDetectChunk);
            now = CollectorClock::now();
            detectMicros += std::chrono::duration_cast<std::chrono::microseconds>(now - from).count();
            if (detectMicros >= detectShare)
                detecting = false;
        }
        if (now >= deadline)
            break;
    }
    collectorDetectDebtMicros += detectMicros;
    collectorBacklog = wanted - done;
}

void CScriptManager::AbortRunningScript()
{
    std::lock_guard<std::mutex> lock(abortMutex);
    if (!scriptRunning.load())
        return;
    if (asIScriptContext* context = executingContext.load()) {
        // A time-out, whatever aborted an earlier call of this one.
        callBound->noteCause(ScriptAbortCause::TimedOut);
        context->Abort();
    }
}

namespace scriptcalls {
unsigned long long begun = 0;
}

void CScriptManager::AbortBoundedCall(unsigned long long serial, ScriptAbortCause why)
{
    std::lock_guard<std::mutex> lock(abortMutex);
    if (!callBound || !callBound->isCurrent(serial))
        return;
    if (asIScriptContext* context = executingContext.load()) {
        callBound->noteCause(why);
        context->Abort();
    }
}

void CScriptManager::AbortForScriptMemory(void* self, asIScriptContext* context)
{
    auto* manager = static_cast<CScriptManager*>(self);
    std::lock_guard<std::mutex> lock(manager->abortMutex);
    manager->callBound->noteCause(ScriptAbortCause::OutOfMemory);
    context->Abort();
}

namespace {
// The least bound a call gets: a bound of 0 is none.
constexpr double kAtOnceSeconds = 1e-6;
} // namespace

double sharedCallBoundSeconds(double bound, ScriptCallKind kind)
{
    CReceivedTimeShare& share = receivedTimeShare();
    if (kind == ScriptCallKind::TickOrFrameHook) {
        const double hookBound = share.tickHookBoundSeconds();
        bound = bound > 0 ? std::min(bound, hookBound) : hookBound;
    }
    if (share.leaving())
        bound = std::min(bound > 0 ? bound : kLeaveBoundSeconds, double(share.leaveRemainingNs()) / 1e9);
    return std::max(bound, kAtOnceSeconds);
}

bool sharedCallMayBegin(ScriptCallKind kind)
{
    CReceivedTimeShare& share = receivedTimeShare();
    if (share.leaving() && share.leaveRemainingNs() <= 0)
        return false;
    return kind != ScriptCallKind::TickOrFrameHook || share.admitsTickHook(scriptClockNs());
}

asIScriptContext* CScriptManager::beginTimedCall(asIScriptContext* context, bool consoleStatement, ScriptCallKind kind)
{
    ++scriptcalls::begun;
    const bool outermost = !scriptCallRunning();
    // An outermost call's context goes in under the abort's lock: an abort
    // meant for the call before never reaches this one.
    std::lock_guard<std::mutex> lock(abortMutex);
    asIScriptContext* const callerContext = executingContext.load();
    executingContext = context;
    // The player's own console statement runs his code, unless received code
    // runs it (a server's script handing a line to the console); every other
    // call runs the server's code once its scripts are loaded.
    const bool received = receivedScriptsLoaded() && (!consoleStatement || receivedCodeRunning());
    scriptorigin::enterCall(received);
    if (outermost) {
        if (scriptTimeoutSeconds() > 0) {
            callCounter.fetch_add(1);
            scriptRunning.exchange(1);
        }
        double bound = scriptCallBoundSeconds(consoleStatement, receivedScriptsLoaded());
        const bool shared = receivedCallShared(received);
        if (shared)
            bound = sharedCallBoundSeconds(bound, kind);
        callBound->begin(bound, shared);
    }
    return callerContext;
}

void CScriptManager::DropUnfinishedCall(asIScriptContext* context)
{
    if (!context)
        return;
    // A nested call's state goes with the caller's PopState, which runs
    // within the caller's call (and its origin); letting it go here would
    // leave nothing for PopState to find.
    const asEContextState state = context->GetState();
    if ((state == asEXECUTION_EXCEPTION || state == asEXECUTION_ABORTED) && !context->IsNested())
        context->Unprepare();
}

void CScriptManager::endTimedCall(asIScriptContext* callerContext)
{
    // Under the abort's lock: once this returns, no abort reaches the
    // context that ran, which its owner may release now.
    std::lock_guard<std::mutex> lock(abortMutex);
    scriptorigin::leaveCall();
    if (!scriptCallRunning()) {
        scriptRunning.exchange(0);
        callBound->end();
    }
    executingContext = callerContext;
}

std::string CScriptManager::NextConsoleSectionName()
{
    return "[" + std::to_string(++consoleStatementCounter) + "]";
}
