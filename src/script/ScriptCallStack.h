#pragma once
// getCallStack, getScriptStack and printTrace for scripts.
namespace AngelScript { class asIScriptEngine; }

void RegisterCallStackFunctions(AngelScript::asIScriptEngine* engine);
