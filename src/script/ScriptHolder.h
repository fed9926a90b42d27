#pragma once
// The base of every scripted game object: its script files with one set of
// run settings each, queued additions and removals applied at fixed points of
// the tick, and the calls of the files' hooks with the object as argument.
#include "app/InstanceReport.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace AngelScript {
class asIScriptEngine;
class asIScriptFunction;
class asIScriptContext;
} // namespace AngelScript

class CScriptFile;

// A script's run settings in one scripted object. Scripts receive handles to
// it; it is reference counted, so a handle that a script keeps stays valid
// after the holder dropped the entry (detached: `script` is null then).
struct ScriptData
{
    ScriptData();
    explicit ScriptData(CScriptFile* script);
    ~ScriptData();
    ScriptData(const ScriptData&) = delete;
    ScriptData& operator=(const ScriptData&) = delete;

    void AddRef();
    void Release();

    // Whether the per-tick call is due: never with frequency 0, always with 1,
    // else when the owner's phase sum (the file's number, the game time and
    // the object's id, as 32-bit) is a multiple of the frequency.
    bool tickDue(unsigned int phaseSum) const;
    // Whether the run flags allow the call: none of them may be among the
    // flags whose conditions the owner found unmet (remove_after_this is no
    // condition).
    bool runFlagsAllow(unsigned int unmetFlags) const;

    unsigned int tickFrequency = 1;
    unsigned int runFlags = 0;
    std::string runProximityTag;
    float runProximityRadius = 32.0f;
    std::string removeIfTag;
    std::string tickIfTag;
    CScriptFile* script = nullptr;
    void* nativeTick = nullptr;
    bool proximityResult = false;
    int proximityTick = 0;

    static long long createdCount();
    static long long destroyedCount();

private:
    int refCount = 1;

    // Counted for the instance report at exit.
    CountedInstance<CountedClass::ScriptData> instanceCount;
};

// Registers the script type ScriptData with its six settings.
void RegisterScriptDataBindings(AngelScript::asIScriptEngine* engine);

class CScriptHolder
{
public:
    CScriptHolder();
    virtual ~CScriptHolder();
    CScriptHolder(const CScriptHolder&) = delete;
    CScriptHolder& operator=(const CScriptHolder&) = delete;

    virtual bool hasBrokenScripts();
    virtual void InitScripts();
    virtual void InitScript(CScriptFile* file);
    virtual bool shouldRemoveScript(ScriptData* data);
    virtual void ScriptHousekeeping();
    virtual bool canInitScripts();

    bool AddScript(const std::string& fileName);
    bool RemoveScript(const std::string& fileName);
    bool hasScript(const std::string& fileName) const;
    ScriptData* getCurrentScript();
    bool QueueScript(CScriptFile* file);
    void ProcessPendingScripts();
    ScriptData* findScriptData(CScriptFile* file);
    bool CallHook(CScriptFile* file, AngelScript::asIScriptFunction* function);
    bool CallHookArgs(CScriptFile* file, AngelScript::asIScriptFunction* function, int argc, ...);
    void ClearScripts();
    int Execute(CScriptFile* file, AngelScript::asIScriptContext* context);

    const std::vector<CScriptFile*>& getScripts() const { return scripts; }
    size_t scriptDataCount() const { return scriptData.size(); }
    ScriptData* scriptDataAt(size_t index) const { return scriptData[index]; }

    void* owner = nullptr;
    std::vector<std::string> scriptNames;
    std::vector<CScriptFile*> pendingAdd;
    std::vector<CScriptFile*> pendingRemove;
    std::vector<CScriptFile*> initialisedScripts;
    std::vector<CScriptFile*> removedScripts;
    std::vector<CScriptFile*> receivedScripts;

private:
    std::vector<CScriptFile*> scripts;
    // One reference held per entry; see ScriptData.
    std::vector<ScriptData*> scriptData;

public:
    // The holder's last fields, beside the first of the class derived from
    // it: the contact listener reads whether a shape's scripts are
    // initialised in the same cache line as the shape's blob pointer.
    bool initialised = false;
    bool brokenScripts = false;
    bool tickScripts = true;

    // Whether the world task has both a map and rules.
    virtual bool worldHasMapAndRules();
    // The holder's scripts or their run settings are about to change (a
    // script queued or removed, a hook reaching its own settings): the
    // owner has work again.
    virtual void onScriptsChanging() {}

private:
    void eraseScriptData(size_t index);
};

// Registers AddScript, RemoveScript, hasScript and getCurrentScript as
// methods of a script type whose objects are holders (or hold one at
// `holderOffset` bytes from the object's start).
void RegisterScriptHolderMethods(AngelScript::asIScriptEngine* engine, const char* typeName, int holderOffset);

// Where the holder part lies inside an object of a class derived from it,
// measured on a probe address (no object is made).
template <typename Derived>
int scriptHolderOffset()
{
    alignas(Derived) static char probe[1];
    auto* object = reinterpret_cast<Derived*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    return static_cast<int>(reinterpret_cast<char*>(static_cast<CScriptHolder*>(object)) -
                            reinterpret_cast<char*>(object));
}
