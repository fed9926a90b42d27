#pragma once
// Installs itself as the application console for its lifetime and records the
// printed lines, so tests can check what was reported.
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/RateBoundedLine.h"

struct ConsoleCapture : CConsole {
    struct Line {
        std::string text;
        u32 colour;
    };
    std::vector<Line> lines;
    CConsole* previous;

    // Refusal lines start with fresh clocks, so that an earlier test's
    // refusal does not hold back this test's first line.
    ConsoleCapture() : previous(getConsole())
    {
        resetRefusalLines();
        setConsole(this);
    }
    ~ConsoleCapture() override { setConsole(previous); }

    void writeLine(std::string_view text, SColor colour) override { lines.push_back({std::string(text), colour.color}); }

    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const Line& line : lines)
            n += line.text == text;
        return n;
    }
};
