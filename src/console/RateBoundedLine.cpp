#include "console/RateBoundedLine.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <unordered_map>

#include "console/Console.h"
#include "console/OutputBound.h"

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
// A refusal of a joined server's code or input is this client's own notice:
// bounded already, it counts against the server's notices, not against what
// the server's code writes, so that a flood of the code's lines never hides it.
void printBoundedNotice(const std::string& line, SColor colour)
{
    const OutputSource source = currentOutputSource();
    OutputSourceScope notice(source == OutputSource::Own ? OutputSource::Own : OutputSource::ServerNotice);
    if (CConsole* console = getConsole())
        console->print(line, colour);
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
    printBoundedNotice(line, colour);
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

// The lines of one kind about names: the names said of lately (their
// hashes, the oldest first), and the counts of new names and of repeats.
struct NamedLines
{
    static constexpr size_t kRecentNames = 16;
    std::deque<size_t> recent;
    LinesASecond fresh;
    LinesASecond repeats;
};

std::unordered_map<const char*, NamedLines>& namedLines()
{
    static std::unordered_map<const char*, NamedLines> lines;
    return lines;
}

bool printThrough(LinesASecond& bound, SColor colour, const std::string& text)
{
    if (!bound.allow())
        return false;
    const std::string line = withHeldBack(text, bound.suppressed);
    bound.suppressed = 0;
    printBoundedNotice(line, colour);
    return true;
}
} // namespace

bool printRefusalLine(const char* kind, SColor colour, const std::string& text)
{
    return refusalLines()[kind].print(colour, text);
}

bool printLineASecond(const char* kind, SColor colour, const std::string& text)
{
    return printThrough(linesASecond()[kind], colour, text);
}

bool printNamedLineASecond(const char* kind, const std::string& name, SColor colour, const std::string& text)
{
    NamedLines& lines = namedLines()[kind];
    const size_t hash = std::hash<std::string>{}(name);
    if (std::find(lines.recent.begin(), lines.recent.end(), hash) != lines.recent.end())
        return printThrough(lines.repeats, colour, text);
    lines.recent.push_back(hash);
    if (lines.recent.size() > NamedLines::kRecentNames)
        lines.recent.pop_front();
    return printThrough(lines.fresh, colour, text);
}

void resetRefusalLines()
{
    refusalLines().clear();
    linesASecond().clear();
    namedLines().clear();
}
