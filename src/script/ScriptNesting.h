#pragma once
// The engine's compiler descends once per nested bracket, on the stack: a text
// nested thousands deep overflows it. Every script text is measured first and
// refused, with a compile error line, when it is nested deeper than a script
// ever needs.
#include <string>
#include <string_view>

namespace AngelScript {
class asIScriptEngine;
class asIScriptModule;
} // namespace AngelScript

// The deepest nesting of (), [] and {} a script text may have.
constexpr int kMaxScriptNesting = 128;

// Where the text first goes deeper than the limit (row and column count from
// 1); false when it never does. Brackets in comments and string literals do
// not count; a closing bracket never takes the depth below 0.
bool findExcessScriptNesting(std::string_view text, int& row, int& column);

// The message of the compile error a refused text gets.
std::string excessNestingMessage();

// Adds the text as a section of the module, or refuses it with a compile
// error through the engine's message callback (returns a negative value).
int AddCheckedScriptSection(AngelScript::asIScriptModule* module, const std::string& name, const std::string& text);

// The same check for code compiled on its own (console code): writes the
// error under the section name and returns false when refused.
bool CheckScriptNesting(AngelScript::asIScriptEngine* engine, const std::string& section, std::string_view text);
