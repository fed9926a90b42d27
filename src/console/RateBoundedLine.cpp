#include "console/RateBoundedLine.h"

#include <chrono>
#include <unordered_map>

#include "console/Console.h"

namespace {
// The line that goes out after some of its kind were held back says how
// many, before a line break that ends the text.
std::string withHeldBack(const std::string& text, uint64_t held)
{
    if (held == 0)
        return text;
    const std::string count = " (" + std::to_string(held) + " more held back)";
    if (!text.empty() && text.back() == '\n')
        return text.substr(0, text.size() - 1) + count + "\n";
    return text + count;
}
} // namespace

bool RateBoundedLine::printAt(uint64_t nowMs, SColor colour, const std::string& text)
{
    if (printed && nowMs - lastMs < kIntervalMs) {
        ++held;
        return false;
    }
    const std::string line = withHeldBack(text, held);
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

std::unordered_map<const char*, LinesASecond>& linesASecond()
{
    static std::unordered_map<const char*, LinesASecond> lines;
    return lines;
}
} // namespace

bool printRefusalLine(const char* kind, SColor colour, const std::string& text)
{
    return refusalLines()[kind].print(colour, text);
}

bool printLineASecond(const char* kind, SColor colour, const std::string& text)
{
    LinesASecond& bound = linesASecond()[kind];
    if (!bound.allow())
        return false;
    const std::string line = withHeldBack(text, bound.suppressed);
    bound.suppressed = 0;
    if (CConsole* console = getConsole())
        console->print(line, colour);
    return true;
}

void resetRefusalLines()
{
    refusalLines().clear();
    linesASecond().clear();
}
