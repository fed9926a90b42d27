#pragma once
// Running one hook over the script files of a blob or of its parts: the
// files in list order (the list is read again at every step, as a hook may
// change it) that have a compiled module and the hook, skipping on a server
// the files that run only on clients and the broken ones. Each call goes
// through the shared script context; a call that fails (an exception or a
// time-out, which the script host reports) does not stop the others.
#include <angelscript.h>

#include "net/ServerHost.h"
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

// setArgs sets the arguments after the first (self); finished reads the
// result of a call that ran to its end; stop is asked before each file.
template <typename SetArgs, typename Finished = NoHookResult, typename Stop = NeverStop>
void runBlobFileHooks(CScriptHolder& holder, ScriptHook::Slot slot, void* self, SetArgs setArgs,
                      Finished finished = {}, Stop stop = {})
{
    CScriptManager* manager = getScriptManager();
    AngelScript::asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return;
    const bool server = processHostsServer();
    for (size_t i = 0; i < holder.getScripts().size(); ++i) {
        if (stop())
            return;
        CScriptFile* file = holder.getScripts()[i];
        if (!file || !file->getModule())
            continue;
        if (server && ((!file->runsOnServer && file->runsOnClient) || file->broken))
            continue;
        AngelScript::asIScriptFunction* hook = file->hook(slot);
        if (!hook)
            continue;
        context->PushState();
        context->Prepare(hook);
        context->SetArgObject(0, self);
        setArgs(context);
        if (file->Execute(context) == AngelScript::asEXECUTION_FINISHED)
            finished(context);
        context->PopState();
    }
}
