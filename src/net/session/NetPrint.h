#pragma once
// The session's console lines (the console when there is one, else standard output).
#include <string>

#include "app/CoreTypes.h"

void netPrint(const std::string& text);
void netPrintError(const std::string& text);
void netPrintWarning(const std::string& text);
// Milliseconds of a steady clock.
u64 netNowMs();
// The game's ticks a second (30 without a scheduler).
u32 netTicksPerSecond();
