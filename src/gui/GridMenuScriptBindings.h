#pragma once
// The script types CGridButton and CGridMenu with their methods and the
// global grid-menu functions (run at their place in the blob's interface),
// and the help text's setHelpText.
namespace AngelScript { class asIScriptEngine; }

void RegisterCGridMenuBindings(AngelScript::asIScriptEngine* engine);
void RegisterHelpTextBindings(AngelScript::asIScriptEngine* engine);
