#include "gfx/script/ScriptImageBudget.h"

#include <algorithm>

#include "app/TaskScheduler.h"

namespace {
struct Budget
{
    u64 tick = 0;
    u64 spent = 0;
} budget;

void follow()
{
    const u64 tick = getGameTicks();
    if (tick != budget.tick) {
        budget.tick = tick;
        budget.spent = 0;
    }
}
} // namespace

u64 scriptImagePixelsLeft()
{
    follow();
    return kScriptImagePixelsPerTick - std::min(budget.spent, kScriptImagePixelsPerTick);
}

void spendScriptImagePixels(u64 pixels)
{
    follow();
    budget.spent += std::min(pixels, kScriptImagePixelsPerTick);
}

void resetScriptImageBudget() { budget = Budget{getGameTicks(), 0}; }
