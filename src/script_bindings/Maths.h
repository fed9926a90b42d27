#pragma once
// Maths functions for scripts.
namespace AngelScript { class asIScriptEngine; }

void RegisterMathsBindings(AngelScript::asIScriptEngine* engine);
