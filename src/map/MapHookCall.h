#pragma once
// Calls of the map scripts' hooks through the script host's shared context.
#include <functional>

#include "script/ScriptHooks.h"

namespace AngelScript { class asIScriptContext; }
class CMap;
class CScriptFile;

// Runs a hook of the file with the map as its first argument; setArgs fills
// the further arguments, takeResult reads the return value. False when the
// file may not run here, lacks the hook or the call did not complete.
bool callMapHook(CMap& map, CScriptFile* file, ScriptHook::Slot slot,
                 const std::function<void(AngelScript::asIScriptContext*)>& setArgs = {},
                 const std::function<void(AngelScript::asIScriptContext*)>& takeResult = {});
