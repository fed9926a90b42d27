/*
 * Runs a script hook as one nested call on the shared context. The file, hook and context are
 * checked first; then state is pushed, arguments go in, the hook runs, its result is read and
 * state is popped.
 */
#include "map/MapHookCall.h"

#include <angelscript.h>

#include "map/Map.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

bool callMapHook(CMap& map, CScriptFile* file, ScriptHook::Slot slot,
                 const std::function<void(asIScriptContext*)>& setArgs,
                 const std::function<void(asIScriptContext*)>& takeResult)
{
    if (!file || !file->isActive())
        return false;
    asIScriptFunction* function = file->hook(slot);
    if (!function)
        return false;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    // Saves a call already running on this context, so a hook can start from inside another
    // script.
    context->PushState();
    bool done = false;
    if (context->Prepare(function) >= 0) {
        context->SetArgObject(0, &map);
        if (setArgs)
            setArgs(context);
        done = file->Execute(context) == 0;
        // Must come before PopState, which ends this call's state.
        if (done && takeResult)
            takeResult(context);
    }
    context->PopState();
    return done;
}
