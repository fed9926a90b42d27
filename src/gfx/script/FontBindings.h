#pragma once
// The script functions of font loading: LoadFont (two forms; the size and
// antialias flag reach TrueType fonts only) and GUI::isFontLoaded.
namespace AngelScript { class asIScriptEngine; }

void registerFontLoadingFunctions(AngelScript::asIScriptEngine* engine);
