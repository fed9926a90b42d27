#pragma once
// The script functions of font loading: LoadFont (two forms; the size and
// antialias arguments are not used) and GUI::isFontLoaded.
namespace AngelScript { class asIScriptEngine; }

void registerFontLoadingFunctions(AngelScript::asIScriptEngine* engine);
