#pragma once
// The script files whose hooks the path, zone and planner searches call
// (shared by every brain), and the call of such a hook on the shared script
// context with its state pushed before and popped after, so that a hook may
// run inside another script call.
#include <functional>

#include "script/ScriptHooks.h"

namespace AngelScript { class asIScriptContext; }
class CScriptFile;

extern CScriptFile* g_pathScriptFile;
// g_zoneScriptFile is declared with the zone map.
extern CScriptFile* g_plannerScriptFile;

// Makes sure the three pointers are cleared when their file is destroyed.
void watchAiScriptFiles();

// The file may run its hook here (set, built, allowed on this side, not
// broken, and defining it).
bool aiHookAvailable(CScriptFile* file, ScriptHook::Slot slot);
// Runs the hook; false when it is not available, the shared context is
// missing or the call did not finish normally.
bool callAiHook(CScriptFile* file, ScriptHook::Slot slot,
                const std::function<void(AngelScript::asIScriptContext*)>& setArgs,
                const std::function<void(AngelScript::asIScriptContext*)>& takeResult = {});
// The shared context exists.
bool aiSharedContextAvailable();
