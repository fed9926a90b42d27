#pragma once
// The script template array<T>.
namespace AngelScript { class asIScriptEngine; }

void RegisterArrayBindings(AngelScript::asIScriptEngine* engine, bool defaultArray);
