#pragma once
// A console that keeps what it prints, for the command and property tests.
#include <string>
#include <vector>

#include "console/AppConsole.h"
#include "console/GameProperty.h"
#include "data/ConfigFile.h"

struct PrintedLine
{
    std::string text;
    SColor colour;
};

class CapturingConsole : public CAppConsole
{
public:
    void writeLine(std::string_view text, SColor colour) override { lines.push_back({std::string(text), colour}); }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back(line.text);
        return out;
    }
    void runLine(const std::string& utf8) { Execute(fromUtf8Line(utf8)); }
    // Leaves the console without its built-in commands, for the tests that
    // look at the registry with commands of their own.
    void forgetCommands()
    {
        for (auto& entry : commands)
            delete entry.second;
        commands.clear();
    }
    static core::stringw fromUtf8Line(const std::string& utf8);

    std::vector<PrintedLine> lines;
};

// One application console and one autoconfig file per test.
class ConsoleFixture
{
public:
    ConsoleFixture() { setAutoconfigData(&autoconfig); }
    ~ConsoleFixture() { setAutoconfigData(nullptr); }

    ConfigFile autoconfig;
    CapturingConsole console;
};
