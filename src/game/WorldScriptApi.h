#pragma once
// The game's global script functions: the world (map, rules, players, map
// loading and the cycle, bots, coins, game clock), the engine (scripted
// commands, chat, quitting, mods, translation, first launch) and the time
// and file-name helpers. Registered once per script engine start.
#include <string>

#include "app/CoreTypes.h"

void registerWorldScriptApi();

// The text before the last "/" (else before the last "\"), else the whole name.
std::string scriptFilePath(const std::string& name);

// The calendar functions of scripts, over gmtime of a 32-bit time.
struct ScriptCalendarDay
{
    s32 monthDate = 0; // 1..31
    s32 month = 0;     // 1..12
    s32 yearDate = 0;  // 0..365
    s32 year = 0;
};
ScriptCalendarDay scriptCalendarDay(s32 time);
// The current UTC calendar time read back as though it were local time.
s32 scriptTimeNow();
// Whole days from the time to now (-1 for the time 0).
s32 scriptDaysSince(s32 time, s32 now);
