/*
 * Counts the pixels scripts have spent in the current tick, separately for each kind of work.
 * Reading or spending first calls follow, which clears the counts once the tick number has
 * changed, so nothing has to reset them when a tick starts. takeScriptImagePixels joins the check
 * and the spending for work whose size is known beforehand.
 */
#include "gfx/script/ScriptImageBudget.h"

#include <algorithm>

#include "app/TaskScheduler.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"

namespace {
// Has to cover each ScriptImageWork value, since the enum's number indexes spent.
constexpr int kWorkKinds = 3;

struct Budget
{
    u64 tick = 0;
    u64 spent[kWorkKinds] = {};
} budget;

void follow()
{
    const u64 tick = getGameTicks();
    if (tick != budget.tick)
        budget = Budget{tick, {}};
}

const char* imageWorkText(ScriptImageWork work)
{
    switch (work) {
    case ScriptImageWork::Fill:
        return "make or copy";
    case ScriptImageWork::Encode:
        return "save";
    case ScriptImageWork::Decode:
        break;
    }
    return "decode";
}
} // namespace

u64 scriptImagePixelsPerTick(ScriptImageWork work)
{
    switch (work) {
    case ScriptImageWork::Fill:
        return kScriptImageFillPixelsPerTick;
    case ScriptImageWork::Encode:
        return kScriptImageEncodePixelsPerTick;
    case ScriptImageWork::Decode:
        break;
    }
    return kScriptImagePixelsPerTick;
}

u64 scriptImagePixelsLeft(ScriptImageWork work)
{
    follow();
    const u64 perTick = scriptImagePixelsPerTick(work);
    // spent may pass the limit, and the min keeps the unsigned difference from wrapping: 1500000
    // spent of 1048576 leaves 0.
    return perTick - std::min(budget.spent[int(work)], perTick);
}

void spendScriptImagePixels(u64 pixels, ScriptImageWork work)
{
    follow();
    // One call adds a tick's worth at most, so a huge count uses up the tick without wrapping the
    // sum.
    budget.spent[int(work)] += std::min(pixels, scriptImagePixelsPerTick(work));
}

bool takeScriptImagePixels(u64 pixels, ScriptImageWork work, const std::string& what)
{
    if (pixels <= scriptImagePixelsLeft(work)) {
        spendScriptImagePixels(pixels, work);
        return true;
    }
    printRefusalLine(work == ScriptImageWork::Fill     ? "image making over the tick's pixels"
                     : work == ScriptImageWork::Encode ? "image saving over the tick's pixels"
                                                       : "image decoding over the tick's pixels",
                     ConsoleColour::WARNING,
                     what + " refused: " + std::to_string(pixels) + " pixels, " +
                         std::to_string(scriptImagePixelsLeft(work)) + " left in this tick; scripts may " +
                         imageWorkText(work) + " " + std::to_string(scriptImagePixelsPerTick(work)) +
                         " pixels a tick");
    return false;
}

void resetScriptImageBudget() { budget = Budget{getGameTicks(), {}}; }
