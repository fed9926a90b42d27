#pragma once
// Running one hook over the script files of a blob or of its parts: the
// files in list order (the list is read again at every step, as a hook may
// change it) that have a compiled module and the hook; with the active check,
// a server skips the files that run only on clients and the broken ones. Each
// call goes through the shared script context; a call that fails (an
// exception or a time-out, which the script host reports) does not stop the
// others. Every form below runs through runBlobHooks.
#include <cstddef>

#include <angelscript.h>

#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHolder.h"
#include "script/ScriptHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

struct NoHookResult
{
    void operator()(AngelScript::asIScriptContext*) const {}
};
struct NeverStop
{
    bool operator()() const { return false; }
};

// Whether a file takes part in a hook run.
inline bool blobHookFileRuns(const CScriptFile* file, bool activeCheck)
{
    if (!file || !file->getModule())
        return false;
    if (!activeCheck || !processHostsServer())
        return true;
    return !((!file->runsOnServer && file->runsOnClient) || file->broken);
}

// Runs the file's hook with self as the first argument and what setArgs sets;
// answer(finished, context) sees every run, the context still holding the
// return value. False when the file has no such hook or there is no context.
template <typename SetArgs, typename Answer>
bool runBlobHookOnFile(CScriptFile* file, ScriptHook::Slot slot, void* self, SetArgs& setArgs, Answer& answer)
{
    AngelScript::asIScriptFunction* hook = file ? file->hook(slot) : nullptr;
    if (!hook)
        return false;
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    context->PushState();
    context->Prepare(hook);
    context->SetArgObject(0, self);
    setArgs(context);
    answer(file->Execute(context) == AngelScript::asEXECUTION_FINISHED, context);
    context->PopState();
    return true;
}

// The one loop: stop is asked before each file.
template <typename Holder, typename SetArgs, typename Answer, typename Stop = NeverStop>
void runBlobHooks(Holder& holder, ScriptHook::Slot slot, void* self, bool activeCheck, SetArgs setArgs, Answer answer,
                  Stop stop = {})
{
    for (size_t i = 0; i < holder.getScripts().size(); ++i) {
        if (stop())
            return;
        CScriptFile* file = holder.getScripts()[i];
        if (blobHookFileRuns(file, activeCheck))
            runBlobHookOnFile(file, slot, self, setArgs, answer);
    }
}

// Active files; finished reads the result of a call that ran to its end.
template <typename SetArgs, typename Finished = NoHookResult, typename Stop = NeverStop>
void runBlobFileHooks(CScriptHolder& holder, ScriptHook::Slot slot, void* self, SetArgs setArgs,
                      Finished finished = {}, Stop stop = {})
{
    runBlobHooks(
        holder, slot, self, true, setArgs,
        [&](bool done, AngelScript::asIScriptContext* context) {
            if (done)
                finished(context);
        },
        stop);
}

// With or without the active check; finished as above.
template <typename SetArgs, typename Finished>
void runHookOnFilesWith(CScriptHolder& holder, ScriptHook::Slot slot, void* self, bool activeCheck, SetArgs setArgs,
                        Finished finished)
{
    runBlobHooks(holder, slot, self, activeCheck, setArgs, [&](bool done, AngelScript::asIScriptContext* context) {
        if (done)
            finished(context);
    });
}

// Active files; answer(finished, context) sees every run.
template <typename SetArgs, typename Answer>
void runHookOnFiles(CScriptHolder& holder, ScriptHook::Slot slot, void* self, SetArgs setArgs, Answer answer)
{
    runBlobHooks(holder, slot, self, true, setArgs, answer);
}

template <typename SetArgs>
void runHookOnFiles(CScriptHolder& holder, ScriptHook::Slot slot, void* self, SetArgs setArgs)
{
    runBlobFileHooks(holder, slot, self, setArgs);
}

// Asks a bool hook of every file that has it and a module (active or not) and
// answers the AND of the answers. Every hook runs; one that does not finish
// does not veto; no hook: true.
template <typename SetArgs>
bool askHookOnAllFiles(CScriptHolder& holder, ScriptHook::Slot slot, void* self, SetArgs setArgs)
{
    bool answer = true;
    runHookOnFilesWith(holder, slot, self, false, setArgs, [&](AngelScript::asIScriptContext* context) {
        answer = context->GetReturnByte() != 0 && answer;
    });
    return answer;
}

namespace blobhook {

inline bool fileRuns(const CScriptFile* file, bool activeCheck) { return blobHookFileRuns(file, activeCheck); }

template <typename SetArgs, typename Read>
bool runOnFile(CScriptFile* file, ScriptHook::Slot slot, void* self, SetArgs setArgs, Read read)
{
    auto answer = [&](bool done, AngelScript::asIScriptContext* context) {
        if (done)
            read(context);
    };
    return runBlobHookOnFile(file, slot, self, setArgs, answer);
}

template <typename SetArgs>
bool runOnFile(CScriptFile* file, ScriptHook::Slot slot, void* self, SetArgs setArgs)
{
    return runOnFile(file, slot, self, setArgs, NoHookResult{});
}

template <typename Holder, typename SetArgs>
void runOnFiles(Holder& holder, ScriptHook::Slot slot, void* self, bool activeCheck, SetArgs setArgs)
{
    runBlobHooks(holder, slot, self, activeCheck, setArgs, [](bool, AngelScript::asIScriptContext*) {});
}

} // namespace blobhook
