#pragma once
// The Noise script type.
namespace AngelScript { class asIScriptEngine; }

void RegisterNoiseBindings(AngelScript::asIScriptEngine* engine);
