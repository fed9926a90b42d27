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
// defaultSeconds; a number of minutes from 0 to kPermanentMinutes - 1 gives
// its ticks; any other number (negative, or a million minutes and more)
// gives -1, permanent; a word that is no number gives nothing (the command
// refuses it).
inline constexpr long long kPermanentMinutes = 1000000;
std::optional<s32> moderationDurationTicks(const std::wstring* word, s64 defaultSeconds, s64 ticksPerSecond);

// The path reloadseclevs reads for its word: a plain file name below
// "Security/" (".cfg" added when missing); nothing for a name with a folder,
// "..", control characters or an absolute path.
std::optional<std::string> seclevsFileForWord(const std::string& word);
