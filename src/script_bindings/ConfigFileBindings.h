#pragma once
// The ConfigFile script type.
namespace AngelScript { class asIScriptEngine; }

void RegisterConfigFileBindings(AngelScript::asIScriptEngine* engine);
