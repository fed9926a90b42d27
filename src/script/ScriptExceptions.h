#pragma once
// Raising script exceptions from native code called by scripts.
#include <string>

namespace AngelScript { class asIScriptContext; }

// Sets a catchable script exception with the message on the active context;
// does nothing when no script is running. Returns that context (or null).
AngelScript::asIScriptContext* raiseScriptException(const char* message);
inline AngelScript::asIScriptContext* raiseScriptException(const std::string& message)
{
    return raiseScriptException(message.c_str());
}
