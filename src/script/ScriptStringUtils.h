#pragma once
// String utilities for scripts: join, trim, split, toUpper, toLower, replace, getHash.

namespace AngelScript { class asIScriptEngine; }

void RegisterStringUtilsBindings(AngelScript::asIScriptEngine* engine);
