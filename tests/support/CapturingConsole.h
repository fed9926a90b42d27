#pragma once
// A console that records what is printed on it instead of printing.
#include <string>
#include <utility>
#include <vector>

#include "console/Console.h"
#include "console/RateBoundedLine.h"

namespace orvtest {
struct CapturingConsole : CConsole
{
    std::vector<std::pair<std::string, u32>> printed; // text, colour

    // A test starts with every refusal line's clock fresh, so that what an
    // earlier test refused does not hold back the first line of this one.
    CapturingConsole() { resetRefusalLines(); }

    void writeLine(std::string_view text, SColor colour) override { printed.emplace_back(std::string(text), colour.color); }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& entry : printed)
            out.push_back(entry.first);
        return out;
    }

    // Every line printed, one after another, each ended by a new line.
    std::string allText() const
    {
        std::string all;
        for (const auto& entry : printed)
            all += entry.first + "\n";
        return all;
    }
};
} // namespace orvtest
