#pragma once
// Console lines for refusals that a script or a peer can repeat every tick or
// frame: the first goes out at once, later ones at most once every few
// seconds, and the one that goes out says how many were held back since the
// last. Each kind of refusal (a literal naming the check, compared by
// address) has its own clock, so that one kind repeated does not hide another.
#include <cstdint>
#include <string>

#include "app/CoreTypes.h"

class RateBoundedLine
{
public:
    // True when the line went out now (false when it was held back).
    bool print(SColor colour, const std::string& text);
    // The same with a clock in milliseconds (tests).
    bool printAt(uint64_t nowMs, SColor colour, const std::string& text);
    uint64_t heldBack() const { return held; }

    static constexpr uint64_t kIntervalMs = 5000;

private:
    uint64_t lastMs = 0;
    uint64_t held = 0;
    bool printed = false;
};

// At most kLinesPerSecond lines a second (each second from the first line
// after the last one ended); the others are dropped and counted. What bad
// input from one peer makes the session say, and lines that input can make
// again and again on standard output in their own words (once a value a
// peer sends).
struct LinesASecond
{
    static constexpr u32 kLinesPerSecond = 5;
    u64 windowStartMs = 0;
    u32 printed = 0;
    u32 suppressed = 0;
    // True when one more line may be printed at nowMs (a steady clock in
    // milliseconds); counted either way.
    bool allowAt(u64 nowMs);
    // The same on the steady clock.
    bool allow();
};

// Prints a refusal through the rate-bounded line of its kind; true when it
// went out now, so that what goes with it (a script's call stack) follows it.
bool printRefusalLine(const char* kind, SColor colour, const std::string& text);
// Prints a line through the per-second count of its kind (a literal naming
// the check, compared by address): at most LinesASecond::kLinesPerSecond of
// a kind go out a second, the others are dropped, and the next one that goes
// out says how many were held back. For lines whose first few in a row must
// all be said (two different bad sizes one after the other, one missing key
// and then another) but which input can repeat without end. True when it
// went out now, so that what goes with it follows it.
bool printLineASecond(const char* kind, SColor colour, const std::string& text);
// The same for a line about a name (a file, a key, a property): a name
// said of lately is a repeat, and repeats have a count of their own, so that
// one name asked for without end does not hold back the first line about
// another (new names are bounded as well, a script can make them too).
bool printNamedLineASecond(const char* kind, const std::string& name, SColor colour, const std::string& text);
// Forgets the clocks of those lines and of the refusal lines.
void resetRefusalLines();
