#include "console/RateBoundedLine.h"

#include <chrono>
#include <unordered_map>

#include "console/Console.h"

bool RateBoundedLine::printAt(uint64_t nowMs, SColor colour, const std::string& text)
{
    if (printed && nowMs - lastMs < kIntervalMs) {
        ++held;
        return false;
    }
    std::string line = text;
    if (held > 0)
        line += " (" + std::to_string(held) + " more held back)";
    printed = true;
    lastMs = nowMs;
    held = 0;
    if (CConsole* console = getConsole())
        console->print(line, colour);
    return true;
}

bool RateBoundedLine::print(SColor colour, const std::string& text)
{
    using namespace std::chrono;
    return printAt(uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()), colour, text);
}

bool LinesASecond::allowAt(u64 nowMs)
{
    if (nowMs - windowStartMs >= 1000) {
        windowStartMs = nowMs;
        printed = 0;
    }
    if (printed < kLinesPerSecond) {
        ++printed;
        return true;
    }
    ++suppressed;
    return false;
}

bool LinesASecond::allow()
{
    using namespace std::chrono;
    return allowAt(u64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

namespace {
std::unordered_map<const char*, RateBoundedLine>& refusalLines()
{
    static std::unordered_map<const char*, RateBoundedLine> lines;
    return lines;
}
} // namespace

bool printRefusalLine(const char* kind, SColor colour, const std::string& text)
{
    return refusalLines()[kind].print(colour, text);
}

void resetRefusalLines() { refusalLines().clear(); }
