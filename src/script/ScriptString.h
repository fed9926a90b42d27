#pragma once
// The script type string: a value type over std::string, the type of string
// literals (through one process-wide constant factory shared by every engine).
//
// Every text with a buffer of its own counts against the script memory
// budget: a script string whose buffer is longer than the string's own room
// (kScriptLongText bytes or more) is noted when the string operations make
// it, and given back when the string goes or gets another buffer. The note
// is a word in the buffer's last kScriptTextNoteBytes bytes, which a noted
// text keeps clear (ScriptString.cpp): a note counts the whole buffer, the
// note's bytes included, and costs no table. An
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
// The bytes of a noted buffer that hold its note, past the text and its end.
inline constexpr std::size_t kScriptTextNoteBytes = 8;

// Whether a text of `length` bytes may be made; false (the refusal) when it
// takes a buffer and does not fit the budget.
bool admitScriptText(std::size_t length);
// Notes a string a script operation made, or gave another buffer (giving it
// room for the note first when its buffer has none). A string noted already
// is left as it is.
void noteScriptText(std::string& text);
// The bytes of the texts noted now.
std::size_t scriptLongTextBytes();

void RegisterStringBindings(AngelScript::asIScriptEngine* engine);

// Number of distinct string constants currently held by compiled code.
unsigned stringConstantCount();
