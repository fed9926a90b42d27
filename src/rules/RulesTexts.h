#pragma once
// What the rules do to the texts they read for players: the action-key
// tokens live with the GUI toolkit (above the rules), so the start-up hands
// in their replacement. Without it the texts stay as read.
#include <string>

struct RulesTextServices
{
    // Replaces the action-key tokens between `delimiter` characters and the
    // backslash-n escapes of `source` into `result`.
    void (*replaceActionKeyTokens)(const char* source, std::string& result, const char* delimiter) = nullptr;
    // The text in the game's language (the game module's locale table).
    std::string (*translate)(const std::string& text) = nullptr;
};
RulesTextServices& rulesTextServices();

// The text through the game's locale table, or the text itself without one.
std::string translateRulesText(const std::string& text);
// Replaces the first occurrence of `token` in `text` by `value`; a text
// without the token is left as it is.
void replaceFirstToken(std::string& text, const std::string& token, const std::string& value);
