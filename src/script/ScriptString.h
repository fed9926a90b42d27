#pragma once
// The script type string.
namespace AngelScript { class asIScriptEngine; }

void RegisterStringBindings(AngelScript::asIScriptEngine* engine);
