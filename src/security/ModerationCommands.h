#pragma once
// The moderation and administration console commands: kick, ban, mute, hide
// and show names, freeze and swap players, the security levels and
// registercommand. They act through the security manager (getSecurity())
// and the player manager; who may run them is decided before they run.
#include <optional>
#include <string>

#include "app/CoreTypes.h"

// Adds the commands to the application console (names already taken keep
// their command).
void registerModerationCommands();

// The duration word of ban, mute, hidename and ignore: no word gives
// defaultSeconds; a number of minutes gives its ticks (negative: permanent,
// -1; huge: the longest tick count, never permanent); a word that is no
// number gives nothing (the command refuses it).
std::optional<s32> moderationDurationTicks(const std::wstring* word, s64 defaultSeconds, s64 ticksPerSecond);

// The path reloadseclevs reads for its word: a plain file name below
// "Security/" (".cfg" added when missing); nothing for a name with a folder,
// "..", control characters or an absolute path.
std::optional<std::string> seclevsFileForWord(const std::string& word);
