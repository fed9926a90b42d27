#pragma once
// Text and path helpers shared by the whole engine: UTF-8 <-> wide strings
// (one UTF-16 code unit per wide character), file names of paths, number
// formatting, and the clean-up of text that comes from outside before it
// reaches a terminal or a log file.
#include <cstddef>
#include <string>
#include <string_view>

#include "app/CoreTypes.h"


// The part of the path after its last "/"; texts shorter than 4 characters
// come back whole. Null gives the empty string.
core::stringc getFilenameFromPath(const char* path);

// One step of the engine's generator (engineRandom()): 0 to n - 1; 0 for n <= 0.
s32 randomInt(s32 n);

// "%2.1f" of the value.
core::stringw floatToWideString(float value);

// UTF-8 to a wide string of UTF-16 code units: invalid UTF-8 sequences and
// every surrogate code unit become "?".
core::stringw fromUtf8(std::string_view text);
core::stringw fromUtf8CString(const char* text);

// The low 16 bits of each wide character as UTF-16, encoded as UTF-8. Stops
// (returning what was converted so far) at an unpaired surrogate.
std::string toUtf8(const core::stringw& text);

// Removes terminal control characters from text that is about to be shown
// on a terminal or written to a log: every C0 control except tab and line
// feed, DEL and the C1 controls U+0080..U+009F. ESC is a C0 control, so no
// escape sequence survives. The input is UTF-8; invalid bytes are kept as they
// are (they are no control characters).
std::string stripControlCharacters(std::string_view text);
// True when stripControlCharacters would change the text.
bool hasControlCharacters(std::string_view text);

// How many of the text's first bytes, at most `limit`, end on a whole UTF-8
// character: where to cut it.
std::size_t wholeCharactersWithin(std::string_view text, std::size_t limit);

// Text that a peer, a service or a script hands in, as one console line
// shows it: at most `limit` bytes (cut back to a whole UTF-8 character) and
// "..." after a cut, so that one refused name or message cannot flood the log.
std::string clippedForLine(std::string_view text, std::size_t limit = 200);

// Every match of `from` in the text (left to right, none overlapping) put
// in `to`'s place, in one pass: linear in the text and the result. An empty
// `from` leaves the text as it is. With a limit, the result is cut at that
// many bytes on a whole character, and the work ends there too.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to,
                       std::size_t limit = std::string_view::npos);

// The text without blanks (" \t\n\v\f\r") at either end.
std::string_view trimBlanks(std::string_view text);
