#pragma once
// The script type string: a value type over std::string, the type of string
// literals (through one process-wide constant factory shared by every engine).
//
// Every text with a buffer of its own counts against the script memory
// budget: a script string whose buffer is longer than the string's own room
// (kScriptLongText bytes or more) is noted by the buffer's address when the
// string operations make it, and given back when the string goes or gets
// another buffer; a note counts the buffer and the note's own entry. An
// operation that would make such a text past the budget is refused (the
// script's exception) before it allocates. Scripts see strings only through
// these operations and through "&in"/"&out" references (an "&out" value
// comes back by an assignment), so every buffer a script keeps goes through
// them: 600,000 texts of 4,000 bytes count as the 2.4 GB they hold.
#include <cstddef>
#include <string>

namespace AngelScript { class asIScriptEngine; }

// The smallest buffer a string takes from the heap: shorter texts live in
// the string's own room (15 bytes and the end, in the standard library's
// string the engine is built with).
inline constexpr std::size_t kScriptLongText = 16;
// What a note of a buffer holds beside it (its entry in the table of notes).
inline constexpr std::size_t kScriptTextNoteBytes = 48;

// Whether a text of `length` bytes may be made; false (the refusal) when it
// takes a buffer and does not fit the budget.
bool admitScriptText(std::size_t length);
// Notes a string a script operation made, or gave another buffer.
void noteScriptText(const std::string& text);
// The bytes of the texts noted now.
std::size_t scriptLongTextBytes();

void RegisterStringBindings(AngelScript::asIScriptEngine* engine);

// Number of distinct string constants currently held by compiled code.
unsigned stringConstantCount();
