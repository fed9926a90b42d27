#pragma once
// Reading and printing a script context's call stack: the common reporter of
// script-facing faults.
#include <string>
#include <vector>

namespace AngelScript { class asIScriptContext; }

// Prints a framed trace of the context's call stack to the console (the
// context may be null: only the header is printed then).
void PrintScriptTrace(AngelScript::asIScriptContext* context);

// One line per call-stack level, innermost first: "#n: section:line: decl\n"
// for script functions, "#n: engine function: decl" for registered ones.
// Empty for a null context.
std::vector<std::string> getContextCallStack(AngelScript::asIScriptContext* context);
