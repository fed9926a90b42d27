#pragma once
// The script enum EKEY_CODE and the script namespace GUI of immediate
// drawing functions. A declaration the engine refuses is reported on the
// console (and counted); the rest of the registration goes on.
namespace AngelScript { class asIScriptEngine; }

void registerKeyCodeEnum(AngelScript::asIScriptEngine* engine);
void registerGuiDrawingNamespace(AngelScript::asIScriptEngine* engine);
