/*
 * Keeps the list of script files attached to one object, with a reference-counted ScriptData
 * record for each, and calls their hook functions on the manager's shared context. Additions and
 * removals are queued first and take effect in ProcessPendingScripts, so the lists don't change
 * under a running script that asks for them. InitScripts brings up the listed files once, provided
 * none is broken; files added after that are initialised as they leave the queue.
 * ScriptHousekeeping drives both stages. The functions at the end expose the records and the
 * holder's methods to the script engine.
 */
#include "script/ScriptHolder.h"

#include <angelscript.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "app/Profiler.h"
#include "app/TaskScheduler.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Running totals over every ScriptData in the process; created minus destroyed gives the number
// still alive. They are atomic so that counting from several threads loses nothing.
std::atomic<long long> g_scriptDataCreated{0};
std::atomic<long long> g_scriptDataDestroyed{0};


template <typename Container>
bool contains(const Container& list, CScriptFile* file)
{
    return std::find(list.begin(), list.end(), file) != list.end();
}

// Compares by key, not by pointer, so two different records of the same script count as one. Null
// entries are skipped.
bool sameKey(const std::vector<CScriptFile*>& list, const std::string& key)
{
    return std::any_of(list.begin(), list.end(), [&](CScriptFile* f) { return f && f->key == key; });
}
} // namespace

// ScriptData

ScriptData::ScriptData() { ++g_scriptDataCreated; }
ScriptData::ScriptData(CScriptFile* script)
    : script(script)
{
    ++g_scriptDataCreated;
}
ScriptData::~ScriptData() { ++g_scriptDataDestroyed; }

void ScriptData::AddRef() { ++refCount; }
// The last release deletes the object, so a caller must not touch its pointer afterwards unless it
// holds another reference.
void ScriptData::Release()
{
    if (--refCount == 0)
        delete this;
}

// A frequency of 0 means never, and testing it first also keeps the modulo from dividing by zero.
// With tickFrequency 30, a phaseSum of 90 is due and 91 is not; 1 is due on every call.
bool ScriptData::tickDue(unsigned int phaseSum) const
{
    if (tickFrequency == 0)
        return false;
    return tickFrequency == 1 || phaseSum % tickFrequency == 0;
}

// True when none of the conditions this record asks for is among the unmet ones. Bit 13 (8192) is
// masked out and so never blocks a run: with runFlags 8193, unmetFlags 8192 gives 0 and allows it,
// while unmetFlags 1 gives 1 and refuses.
bool ScriptData::runFlagsAllow(unsigned int unmetFlags) const
{
    const unsigned int removeAfterThis = 1u << 13;
    return (runFlags & ~removeAfterThis & unmetFlags) == 0;
}

long long ScriptData::createdCount() { return g_scriptDataCreated; }
long long ScriptData::destroyedCount() { return g_scriptDataDestroyed; }

// Registers ScriptData as a reference type without a factory, so scripts receive handles from
// getCurrentScript but cannot create one here. It must run before RegisterScriptHolderMethods,
// whose getCurrentScript declaration names the type.
void RegisterScriptDataBindings(asIScriptEngine* engine)
{
    if (!engine)
        return;
    engine->RegisterObjectType("ScriptData", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("ScriptData", asBEHAVE_ADDREF, "void f()", asMETHOD(ScriptData, AddRef),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour("ScriptData", asBEHAVE_RELEASE, "void f()", asMETHOD(ScriptData, Release),
                                    asCALL_THISCALL);
    engine->RegisterObjectProperty("ScriptData", "u32 tickFrequency", asOFFSET(ScriptData, tickFrequency));
    engine->RegisterObjectProperty("ScriptData", "u32 runFlags", asOFFSET(ScriptData, runFlags));
    // The engine rejects a property whose type it does not know, so the string properties are
    // registered only if a string type already exists.
    const bool strings = engine->GetTypeInfoByName("string") != nullptr;
    if (strings)
        engine->RegisterObjectProperty("ScriptData", "string runProximityTag", asOFFSET(ScriptData, runProximityTag));
    engine->RegisterObjectProperty("ScriptData", "f32 runProximityRadius", asOFFSET(ScriptData, runProximityRadius));
    if (strings) {
        engine->RegisterObjectProperty("ScriptData", "string removeIfTag", asOFFSET(ScriptData, removeIfTag));
        engine->RegisterObjectProperty("ScriptData", "string tickIfTag", asOFFSET(ScriptData, tickIfTag));
    }
}

// CScriptHolder

CScriptHolder::CScriptHolder() = default;

// A script may still hold a handle to a record, which then outlives the holder. Clearing the file
// pointer first leaves such a record detached instead of pointing at a file it no longer belongs
// to.
CScriptHolder::~CScriptHolder()
{
    for (ScriptData* data : scriptData) {
        data->script = nullptr;
        data->Release();
    }
}

// The index must be valid. The record leaves the list before its reference is dropped, so the list
// never contains a pointer that Release may have just deleted.
void CScriptHolder::eraseScriptData(size_t index)
{
    ScriptData* data = scriptData[index];
    scriptData.erase(scriptData.begin() + long(index));
    data->script = nullptr;
    data->Release();
}

bool CScriptHolder::AddScript(const std::string& fileName)
{
    CProfileScope scope("<addscript>");
    CScriptManager* manager = getScriptManager();
    if (!manager)
        return false;
    std::string key = ScriptKeyFromPath(fileName);
    CScriptFile* file = manager->FindOrCreateScript("/" + key + ".as", true);
    if (!file)
        return false;
    if (contains(scripts, file) || sameKey(scripts, file->key))
        return true;
    QueueScript(file);
    return true;
}

// Queues a file for the next ProcessPendingScripts and cancels any removal waiting for it. A file
// already listed or queued under the same key returns true without a second entry.
bool CScriptHolder::QueueScript(CScriptFile* file)
{
    if (!file)
        return false;
    onScriptsChanging();
    std::erase(pendingRemove, file);
    if (sameKey(scripts, file->key) || sameKey(pendingAdd, file->key))
        return true;
    pendingAdd.push_back(file);
    return true;
}

// A listed file is only marked for removal and stays in place until the queue is processed; one
// still waiting to be added is dropped from the queue at once. Returns whether either was found.
bool CScriptHolder::RemoveScript(const std::string& fileName)
{
    onScriptsChanging();
    std::string key = ScriptKeyFromPath(fileName);
    bool found = false;
    for (CScriptFile* file : scripts) {
        if (file && file->key == key) {
            pendingRemove.push_back(file);
            found = true;
        }
    }
    auto it = std::find_if(pendingAdd.begin(), pendingAdd.end(), [&](CScriptFile* f) { return f && f->key == key; });
    if (it != pendingAdd.end()) {
        pendingAdd.erase(it);
        found = true;
    }
    return found;
}

bool CScriptHolder::hasScript(const std::string& fileName) const
{
    return sameKey(scripts, ScriptKeyFromPath(fileName));
}

ScriptData* CScriptHolder::findScriptData(CScriptFile* file)
{
    for (ScriptData* data : scriptData)
        if (data->script == file)
            return data;
    return nullptr;
}

// Additions run before removals, so a removal requested by an InitScript call in the first loop is
// still carried out in this pass. An addition requested there waits for the next one, because the
// queue was swapped out beforehand.
void CScriptHolder::ProcessPendingScripts()
{
    if (pendingAdd.empty() && pendingRemove.empty())
        return;
    // Entries may be queued again by the hooks that InitScript runs.
    std::vector<CScriptFile*> additions;
    additions.swap(pendingAdd);
    for (CScriptFile* file : additions) {
        if (contains(scripts, file))
            continue;
        scripts.push_back(file);
        if (!findScriptData(file))
            scriptData.push_back(new ScriptData(file));
        // Before the holder is initialised, files are only listed here and InitScripts starts them
        // later.
        if (initialised && !brokenScripts && !contains(initialisedScripts, file)) {
            InitScript(file);
            initialisedScripts.push_back(file);
        }
    }

    std::vector<CScriptFile*> removals;
    removals.swap(pendingRemove);
    for (CScriptFile* file : removals) {
        auto it = std::find_if(scriptData.begin(), scriptData.end(), [&](ScriptData* d) { return d->script == file; });
        if (it != scriptData.end())
            eraseScriptData(size_t(it - scriptData.begin()));
        else
            scriptHostPrintf(ConsoleColour::WARNING, "Remove: Script not found %s", file ? file->key.c_str() : "");
        auto listed = std::find(scripts.begin(), scripts.end(), file);
        if (listed != scripts.end()) {
            // Only files that had been initialised are recorded as removed; one that never started
            // leaves without a trace.
            if (contains(initialisedScripts, file))
                removedScripts.push_back(file);
            scripts.erase(listed);
        }
    }
}

void CScriptHolder::InitScripts()
{
    if (CScriptManager* manager = getScriptManager()) {
        manager->currentScriptName.clear();
        manager->currentScriptPath.clear();
        manager->executingContext = nullptr;
    }
    ProcessPendingScripts();
    // Checked after the queue is processed, since a file that was just listed may be broken and
    // must stop the whole start.
    hasBrokenScripts();
    if (!canInitScripts())
        return;
    // InitScript may queue further scripts; walk a copy of the list.
    std::vector<CScriptFile*> listed = scripts;
    for (CScriptFile* file : listed) {
        // An earlier file's InitScript may have asked for this one to be removed, so it is not
        // started.
        if (contains(pendingRemove, file) || contains(initialisedScripts, file))
            continue;
        InitScript(file);
        initialisedScripts.push_back(file);
    }
    initialised = true;
}

void CScriptHolder::InitScript(CScriptFile* /*file*/)
{
    scriptHostPrint("InitScript not managed", ConsoleColour::WARNING);
}

bool CScriptHolder::shouldRemoveScript(ScriptData* /*data*/) { return false; }

bool CScriptHolder::canInitScripts() { return worldHasMapAndRules() && !initialised && !brokenScripts; }

bool CScriptHolder::worldHasMapAndRules()
{
    // The world task's map and rules do not exist yet: no world is ready.
    return false;
}

// Stores its answer in brokenScripts, which canInitScripts and ProcessPendingScripts read later
// without looking at the files again.
bool CScriptHolder::hasBrokenScripts()
{
    brokenScripts = false;
    for (CScriptFile* file : scripts) {
        if (file && file->broken) {
            brokenScripts = true;
            return true;
        }
    }
    return false;
}

void CScriptHolder::ScriptHousekeeping()
{
    CProfileScope scope("<scripthousekeeping>");
    CTaskScheduler* scheduler = getTaskScheduler();
    // Adding the holder's address to the tick count spreads the check over ticks. A holder whose
    // address leaves 5 when divided by 38 checks when tickCount leaves 33.
    unsigned long long phase = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)) +
                               (scheduler ? scheduler->tickCount : 0);
    if (phase % 38 == 0)
        hasBrokenScripts();
    if (initialised) {
        for (size_t i = 0; i < scriptData.size(); ++i) {
            ScriptData* data = scriptData[i];
            // Removal is queued, not done here, because erasing a record would shift the list
            // during the walk.
            if (shouldRemoveScript(data) && data->script)
                pendingRemove.push_back(data->script);
        }
        ProcessPendingScripts();
    } else if (!hasBrokenScripts()) {
        InitScripts();
    }
}

bool CScriptHolder::CallHook(CScriptFile* file, asIScriptFunction* function)
{
    if (!function || !file || !file->getModule())
        return false;
    // A process that hosts the server refuses files meant only for the client, as well as broken
    // ones.
    if (processHostsServer() && ((!file->runsOnServer && file->runsOnClient) || file->broken))
        return false;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    // The context is shared, so a hook may be called while another script is running on it.
    // PushState sets that call aside and PopState restores it; every path between them must reach
    // the PopState.
    context->PushState();
    context->Prepare(function);
    context->SetArgObject(0, owner);
    int r = file->Execute(context);
    context->PopState();
    return r == 0;
}

// The extra arguments are read as void*, so each must be passed as an object pointer, and argc
// must match their number. The owner is not counted: with argc 2, the owner fills parameter 0 and
// the extras fill 1 and 2.
bool CScriptHolder::CallHookArgs(CScriptFile* file, asIScriptFunction* function, int argc, ...)
{
    if (!function || !initialised || !file || argc < 0)
        return false;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    context->PushState();
    context->Prepare(function);
    context->SetArgObject(0, owner);
    va_list args;
    va_start(args, argc);
    for (int i = 0; i < argc; ++i)
        context->SetArgObject(asUINT(i + 1), va_arg(args, void*));
    va_end(args);
    int r = file->Execute(context);
    context->PopState();
    return r == 0;
}

// Finds the record of the file now running on this holder, or null with a warning. The pointer is
// borrowed; a caller that keeps it must add a reference.
ScriptData* CScriptHolder::getCurrentScript()
{
    onScriptsChanging();
    CScriptManager* manager = getScriptManager();
    CScriptFile* file = manager ? manager->currentRunningFile() : nullptr;
    if (!file) {
        scriptHostPrint("No scripts in stack!", ConsoleColour::WARNING);
        return nullptr;
    }
    if (ScriptData* data = findScriptData(file))
        return data;
    scriptHostPrintf(ConsoleColour::WARNING, "Cannot find current script %s", file->key.c_str());
    return nullptr;
}

void CScriptHolder::ClearScripts()
{
    // Erasing from the back means no remaining record has to move.
    while (!scriptData.empty())
        eraseScriptData(scriptData.size() - 1);
    scripts.clear();
}

int CScriptHolder::Execute(CScriptFile* file, asIScriptContext* context)
{
    return file ? file->Execute(context) : 0;
}

// Script methods of holder types: generic calls, the holder found at the
// registered offset from the script object.

namespace {
// The auxiliary pointer carries a byte offset, not an address. With offset 16, a script object at
// 0x1000 has its holder at 0x1010, which lets the holder sit anywhere inside the registered type.
CScriptHolder* scriptHolderOf(asIScriptGeneric* gen)
{
    auto offset = reinterpret_cast<std::intptr_t>(gen->GetAuxiliary());
    return reinterpret_cast<CScriptHolder*>(static_cast<char*>(gen->GetObject()) + offset);
}

void scriptAddScript(asIScriptGeneric* gen)
{
    auto* name = static_cast<std::string*>(gen->GetArgObject(0));
    gen->SetReturnByte(scriptHolderOf(gen)->AddScript(*name));
}

void scriptRemoveScript(asIScriptGeneric* gen)
{
    auto* name = static_cast<std::string*>(gen->GetArgObject(0));
    gen->SetReturnByte(scriptHolderOf(gen)->RemoveScript(*name));
}

void scriptHasScript(asIScriptGeneric* gen)
{
    auto* name = static_cast<std::string*>(gen->GetArgObject(0));
    gen->SetReturnByte(scriptHolderOf(gen)->hasScript(*name));
}

void scriptGetCurrentScript(asIScriptGeneric* gen)
{
    ScriptData* data = scriptHolderOf(gen)->getCurrentScript();
    // The handle returned to the script holds its own reference.
    if (data)
        data->AddRef();
    // SetReturnAddress stores the pointer without adding a reference, unlike SetReturnObject, so
    // the count has to be raised by hand beforehand. A null record reaches the script as a null
    // handle.
    gen->SetReturnAddress(data);
}
} // namespace

// holderOffset must be the distance in bytes from the start of typeName's object to its
// CScriptHolder; a wrong value makes every method work on unrelated memory.
void RegisterScriptHolderMethods(asIScriptEngine* engine, const char* typeName, int holderOffset)
{
    void* offset = reinterpret_cast<void*>(static_cast<std::intptr_t>(holderOffset));
    if (engine->GetTypeInfoByName("string")) {
        engine->RegisterObjectMethod(typeName, "bool RemoveScript(const string &in fileName)",
                                     asFUNCTION(scriptRemoveScript), asCALL_GENERIC, offset);
        engine->RegisterObjectMethod(typeName, "bool AddScript(const string &in fileName)",
                                     asFUNCTION(scriptAddScript), asCALL_GENERIC, offset);
        engine->RegisterObjectMethod(typeName, "bool hasScript(const string &in fileName)",
                                     asFUNCTION(scriptHasScript), asCALL_GENERIC, offset);
    }
    engine->RegisterObjectMethod(typeName, "ScriptData@ getCurrentScript()", asFUNCTION(scriptGetCurrentScript),
                                 asCALL_GENERIC, offset);
}
