#pragma once
// Action-key tokens in texts written for players: a delimiter, "KEY" and an
// action number (0..19), and the delimiter again, e.g. "$KEY8$", become "["
// and the name of the key the main local player has bound to that action
// and "]". Any other text between two delimiters vanishes with them; a lone
// delimiter stays. The two characters backslash and "n" become a line feed.
//
// The work is one pass over the text (linear in its size): a key name that
// itself holds the delimiter is scanned again as text, as if the
// replacement had been written there.
#include <functional>
#include <string>
#include <string_view>

#include "app/CoreTypes.h"

// The key name of an action number (0..19).
using ActionKeyNameFn = std::function<std::string(s32 action)>;

// The action number of a token body, or false when the body names none:
// "KEY" (exactly) and a decimal number read as strtol does (blanks, one
// sign, digits up to the first other character, none read as 0), cut to its
// low 32 bits and taken as unsigned below 20.
bool actionOfTokenBody(std::string_view body, s32& action);

// The token pass (with a delimiter character) and then the escape pass.
std::string replaceActionKeyTokens(std::string_view source, std::string_view delimiter,
                                   const ActionKeyNameFn& keyName);

// The same with the key names of the main local player's controls
// ("UNKNOWN" for an action without a key, or without controls). A null
// source is the empty text; a null or empty delimiter switches the token
// pass off. The key name goes in one byte per character (its low 8 bits).
void ReplaceActionKeyTokens(const char* source, std::string& result, const char* delimiter);
