#pragma once
// Typed native arrays for scripts.
namespace AngelScript { class asIScriptEngine; }

void RegisterNativeArrayBindings(AngelScript::asIScriptEngine* engine);
