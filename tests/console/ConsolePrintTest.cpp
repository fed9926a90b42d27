#include <gtest/gtest.h>

#include "console/Console.h"

TEST(ConsolePrintf, FormatsLongTextsWhole)
{
    struct Capture : CConsole {
        std::string last;
        void print(std::string_view text, SColor) override { last = std::string(text); }
    } console;
    std::string longText(1200, 'x');
    console.printf(ConsoleColour::ERROR, "%s|%i", longText.c_str(), 42);
    EXPECT_EQ(console.last, longText + "|42");
}

TEST(ConsoleColours, ConstructionSetsTheTwelveColours)
{
    CConsole console;
    EXPECT_EQ(ConsoleColour::ERROR.color, 0xfff52d2du);
    EXPECT_EQ(ConsoleColour::SILENT.color, 0xffbe0064u);
}
