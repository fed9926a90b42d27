#pragma once
// The script type dictionary.
namespace AngelScript { class asIScriptEngine; }

void RegisterDictionaryBindings(AngelScript::asIScriptEngine* engine);
