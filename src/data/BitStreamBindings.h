#pragma once
// The CBitStream script type.
namespace AngelScript { class asIScriptEngine; }

void RegisterCBitStreamBindings(AngelScript::asIScriptEngine* engine);
