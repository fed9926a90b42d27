#pragma once
// The engine's compiler descends once per nested bracket, on the stack: a text
// nested thousands deep overflows it. Every script text is measured first and
// refused, with a compile error line, when it is nested deeper than a script
// ever needs.
#include <cstddef>
#include <string>
#include <string_view>

namespace AngelScript {
class asIScriptEngine;
class asIScriptModule;
} // namespace AngelScript

// The deepest nesting of (), [] and {} a script text may have.
constexpr int kMaxScriptNesting = 128;
// The most control statements (if, else, for, while, do, switch) a text may
// nest without brackets of their own: `if (a) if (b) ...`, each link of an
// `else if` chain. The compiler descends once for each of them too.
constexpr int kMaxScriptStatementNesting = 512;

// Where the text first goes deeper than a limit (row and column count from
// 1); false when it never does. Brackets and words in comments and string
// literals do not count; a closing bracket never takes the depth below 0.
// `statements` (when given) tells which limit was passed.
bool findExcessScriptNesting(std::string_view text, int& row, int& column);
bool findExcessScriptNesting(std::string_view text, int& row, int& column, bool* statements);
// The same scan, counting the declarations too (when given): every
// function, method, variable statement, type and namespace declared outside
// a body of code. The engine's compiler checks each new name against names
// it already has, so its time grows faster than the count.
bool findExcessScriptNesting(std::string_view text, int& row, int& column, bool* statements, size_t* declarations);
size_t countScriptDeclarations(std::string_view text);

// The most declarations a script received from a server may make, over the
// file and its includes: a received text is hostile, and a client builds
// one within a second or so (the game's largest module makes a few hundred).
constexpr size_t kMaxReceivedScriptDeclarations = 4096;

// The message of the compile error a refused text gets.
std::string excessNestingMessage(bool statements = false);

// Adds the text as a section of the module, or refuses it with a compile
// error through the engine's message callback (returns a negative value).
int AddCheckedScriptSection(AngelScript::asIScriptModule* module, const std::string& name, const std::string& text);

// The same check for code compiled on its own (console code): writes the
// error under the section name and returns false when refused.
bool CheckScriptNesting(AngelScript::asIScriptEngine* engine, const std::string& section, std::string_view text);
