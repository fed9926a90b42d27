#pragma once
// The script type string: a value type over std::string, the type of string
// literals (through one process-wide constant factory shared by every engine).
//
// Long texts count against the script memory budget: a script string whose
// buffer is kScriptLongText bytes or more is noted by the buffer's address
// when the string operations make it, and given back when the string goes or
// gets another buffer. An operation that would make a long text past the
// budget is refused (the script's exception) before it allocates. Scripts
// see strings only through these operations and through "&in"/"&out"
// references (an "&out" value comes back by an assignment), so every long
// buffer a script keeps goes through them.
#include <cstddef>
#include <string>

namespace AngelScript { class asIScriptEngine; }

inline constexpr std::size_t kScriptLongText = 4096;

// Whether a text of `length` bytes may be made; false (the refusal) when it
// is long and does not fit the budget.
bool admitScriptText(std::size_t length);
// Notes a string a script operation made, or gave another buffer.
void noteScriptText(const std::string& text);
// The bytes of long texts noted now.
std::size_t scriptLongTextBytes();

void RegisterStringBindings(AngelScript::asIScriptEngine* engine);

// Number of distinct string constants currently held by compiled code.
unsigned stringConstantCount();
