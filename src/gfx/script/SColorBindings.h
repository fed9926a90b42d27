#pragma once
// The script's colour type SColor with its methods, and the colour constants.
namespace AngelScript { class asIScriptEngine; }

void RegisterSColorBindings(AngelScript::asIScriptEngine* engine);
