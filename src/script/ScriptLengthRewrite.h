#pragma once
// Keeps older scripts compiling: rewrites member calls ".length(" into
// ".size(" while g_allowdeprecated is on, warning when g_warndeprecated is on.
#include <string>

namespace AngelScript { class asIScriptEngine; }

void RewriteLengthCalls(AngelScript::asIScriptEngine* engine, std::string& text, const std::string& section);
