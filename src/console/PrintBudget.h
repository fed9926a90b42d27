#pragma once
// A bound on the lines one stretch of work may print (what one peer's input
// makes the server say, say). While a budget is active (PrintBudgetScope,
// console/Console.h), each getConsole() spends one line of it; once it is
// spent getConsole() answers null, so that nothing more is printed, and the
// budget counts the lines it held back.
#include "app/CoreTypes.h"

struct PrintBudget
{
    u32 remaining = 0;
    u32 held = 0;
};
