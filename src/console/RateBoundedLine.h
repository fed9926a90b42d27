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

// A line that goes to standard output in its own words, which input can
// make again and again (once a value a peer sends): a few a second go out,
// the others are dropped.
class StdoutLineBound
{
public:
    // Whether the line may go out now; counts it when it may.
    bool allow();
    // The same with a clock in milliseconds (tests).
    bool allowAt(uint64_t nowMs);

    static constexpr uint32_t kPerSecond = 5;

private:
    uint64_t windowMs = 0;
    uint32_t printed = 0;
    bool started = false;
};

// Prints a refusal through the rate-bounded line of its kind; true when it
// went out now, so that what goes with it (a script's call stack) follows it.
bool printRefusalLine(const char* kind, SColor colour, const std::string& text);
// Forgets the clocks of those lines.
void resetRefusalLines();
