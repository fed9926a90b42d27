#pragma once
// Reading a script context's call stack.
#include <string>
#include <vector>

namespace AngelScript { class asIScriptContext; }

// One line per call-stack level, innermost first: "#n: section:line: decl\n"
// for script functions, "#n: engine function: decl" for registered ones.
// Empty for a null context.
std::vector<std::string> getContextCallStack(AngelScript::asIScriptContext* context);
