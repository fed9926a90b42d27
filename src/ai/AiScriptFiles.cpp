/*
 * Runs script hooks for the AI searches on the one shared script context and keeps the file
 * pointers from dangling. watchAiScriptFiles registers forgetFile, which nulls each pointer that
 * matches a file being destroyed. callAiHook checks the hook through aiHookAvailable, saves the
 * context's state, prepares and runs the call, then restores the state on success and failure
 * alike.
 */
#include "ai/AiScriptFiles.h"

#include <angelscript.h>

#include "ai/HighLevelMap.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

CScriptFile* g_pathScriptFile = nullptr;
CScriptFile* g_plannerScriptFile = nullptr;

namespace {
void forgetFile(CScriptFile* file)
{
    if (g_pathScriptFile == file)
        g_pathScriptFile = nullptr;
    if (g_zoneScriptFile == file)
        g_zoneScriptFile = nullptr;
    if (g_plannerScriptFile == file)
        g_plannerScriptFile = nullptr;
}
} // namespace

void watchAiScriptFiles() { addScriptFileGoneListener(&forgetFile); }

bool aiSharedContextAvailable()
{
    CScriptManager* manager = getScriptManager();
    return manager && manager->getSharedContext();
}

bool aiHookAvailable(CScriptFile* file, ScriptHook::Slot slot)
{
    return file && file->isActive() && file->hook(slot);
}

bool callAiHook(CScriptFile* file, ScriptHook::Slot slot, const std::function<void(asIScriptContext*)>& setArgs,
                const std::function<void(asIScriptContext*)>& takeResult)
{
    if (!aiHookAvailable(file, slot))
        return false;
    CScriptManager* manager = getScriptManager();
    asIScriptContext* context = manager ? manager->getSharedContext() : nullptr;
    if (!context)
        return false;
    context->PushState();
    bool done = false;
    if (context->Prepare(file->hook(slot)) >= 0) {
        if (setArgs)
            setArgs(context);
        // The result has to be read between a finished run and PopState, since popping brings back
        // the outer call's state.
        done = file->Execute(context) == 0 && context->GetState() == asEXECUTION_FINISHED;
        if (done && takeResult)
            takeResult(context);
    }
    context->PopState();
    return done;
}
