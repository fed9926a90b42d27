#pragma once
// The Vec2f script value type.
namespace AngelScript { class asIScriptEngine; }

void RegisterVec2fBindings(AngelScript::asIScriptEngine* engine);
