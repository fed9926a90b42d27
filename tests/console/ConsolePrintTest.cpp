#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/RateBoundedLine.h"

TEST(ConsolePrintf, FormatsLongTextsWhole)
{
    struct Capture : CConsole {
        std::string last;
        void writeLine(std::string_view text, SColor) override { last = std::string(text); }
    } console;
    std::string longText(1200, 'x');
    console.printf(ConsoleColour::ERROR, "%s|%i", longText.c_str(), 42);
    EXPECT_EQ(console.last, longText + "|42");
}

TEST(ConsoleColours, ConstructionSetsTheTwelveColours)
{
    struct Case {
        SColor& colour;
        u32 expected;
    };
    using namespace ConsoleColour;
    const Case cases[] = {
        {ERROR, 0xfff52d2du},   {WARNING, 0xfff5f52du}, {GENERIC, 0xffafafafu},  {INFO, 0xff2d2d2du},
        {CRAZY, 0xfff52d91u},   {SCRIPT, 0xff9191e1u},  {GAME, 0xff167016u},     {CHATSPEC, 0xff414141u},
        {TEAMCHAT, 0xff6b155bu}, {PRIVCHAT, 0xffa402ffu}, {RCON, 0xffb455e6u}, {SILENT, 0xffbe0064u},
    };
    for (const Case& c : cases)
        c.colour = SColor(0xffffffffu);
    CConsole console;
    for (const Case& c : cases)
        EXPECT_EQ(c.colour.color, c.expected) << std::hex << c.expected;
}

// A line bound to a few a second: the first ones of a second go out, the
// rest of it none, and the next second (counted from the first line) lets
// as many out again.
TEST(LinesASecond, AFewLinesASecondGoOut)
{
    LinesASecond bound;
    const uint64_t start = 5000000;
    u32 out = 0;
    for (int i = 0; i < 100; ++i)
        out += bound.allowAt(start + uint64_t(i)) ? 1 : 0;
    EXPECT_EQ(out, LinesASecond::kLinesPerSecond);
    EXPECT_FALSE(bound.allowAt(start + 999));
    out = 0;
    for (int i = 0; i < 100; ++i)
        out += bound.allowAt(start + 1000 + uint64_t(i)) ? 1 : 0;
    EXPECT_EQ(out, LinesASecond::kLinesPerSecond);
    // A clock that starts at 0 is a clock too.
    LinesASecond early;
    EXPECT_TRUE(early.allowAt(0));
}

// The per-second lines of a kind: the first few in a row all go out, however
// slow the machine; a name repeated without end leaves the first line about
// another name its own; and as many lines as calls never go out.
TEST(LinesASecond, TheFirstFewOfAKindGoOutAndARepeatedNameHidesNoOther)
{
    struct Capture : CConsole {
        std::vector<std::string> lines;
        void writeLine(std::string_view text, SColor) override { lines.emplace_back(text); }
    } console;
    CConsole* previous = getConsole();
    setConsole(&console);
    resetRefusalLines();
    for (u32 i = 0; i < LinesASecond::kLinesPerSecond; ++i)
        EXPECT_TRUE(printLineASecond("test kind", ConsoleColour::WARNING, "line " + std::to_string(i)));
    EXPECT_EQ(console.lines.size(), size_t(LinesASecond::kLinesPerSecond));

    console.lines.clear();
    for (int i = 0; i < 10000; ++i)
        printNamedLineASecond("test names", "a", ConsoleColour::WARNING, "about a");
    EXPECT_EQ(console.lines.at(0), "about a");
    EXPECT_LT(console.lines.size(), 10000u);
    EXPECT_TRUE(printNamedLineASecond("test names", "b", ConsoleColour::WARNING, "about b"));
    EXPECT_EQ(console.lines.back(), "about b");
    setConsole(previous);
    resetRefusalLines();
}
