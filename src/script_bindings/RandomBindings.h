#pragma once
// The Random script type.
namespace AngelScript { class asIScriptEngine; }

void RegisterRandomBindings(AngelScript::asIScriptEngine* engine);
