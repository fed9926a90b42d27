#pragma once
// The script type string: a value type over std::string, the type of string
// literals (through one process-wide constant factory shared by every engine).
namespace AngelScript { class asIScriptEngine; }

void RegisterStringBindings(AngelScript::asIScriptEngine* engine);

// Number of distinct string constants currently held by compiled code.
unsigned stringConstantCount();
