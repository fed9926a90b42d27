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
};
RulesTextServices& rulesTextServices();
