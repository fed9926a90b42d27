/*
 * Feeds lines to the script console and checks the return value, the printed lines with their
 * colours, and what the statements record. A statement is compiled by itself under a bracketed
 * number, while the lower-case maintenance words are handled apart from statements.
 */
#include <angelscript.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ScriptTestHost.h"
#include "console/ConsoleColour.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

class ScriptConsole : public scripttest::ScriptHostTest
{
};

TEST_F(ScriptConsole, StatementsRunUnderNumberedNames)
{
    start();
    EXPECT_TRUE(system->ExecuteConsoleLine("int x = 5; record(x);"));
    EXPECT_EQ(manager().currentScriptPath, "[1]");
    EXPECT_FALSE(system->ExecuteConsoleLine("record(x);")); // nothing carries over
    // The number goes up for a statement that fails to compile as well.
    EXPECT_EQ(manager().currentScriptPath, "[2]");
    // The console form of a compiler error: a caret under the column, the
    // error under the statement's name, and the failure.
    const std::vector<std::pair<std::string, u32>> expected = {
        {"       ^ HERE", ConsoleColour::WARNING.color},
        {"ERROR [2]:1:8: No matching symbol 'x'", ConsoleColour::ERROR.color},
        {"Script console command failed.", ConsoleColour::ERROR.color},
    };
    std::vector<std::pair<std::string, u32>> printed;
    for (const auto& line : console->lines)
        printed.emplace_back(line.text, line.colour);
    // Compares everything printed, so the first statement must have stayed silent. The x in
    // "record(x);" is in column 8, hence seven spaces before the caret.
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(recorded(), (std::vector<long long>{5}));
}

TEST_F(ScriptConsole, ExceptionsShowTheStatementAndACaret)
{
    start();
    EXPECT_FALSE(system->ExecuteConsoleLine("int z = 0; record(1 / z);"));
    // Guards the unsigned subtractions below, which count back from the last line.
    ASSERT_GE(console->lines.size(), 4u);
    size_t n = console->lines.size();
    EXPECT_EQ(console->lines[n - 4].text, "int z = 0; record(1 / z);");
    EXPECT_EQ(console->lines[n - 3].text.back(), '^');
    EXPECT_EQ(console->lines[n - 2].text, "Script console command exception: Divide by zero");
    EXPECT_EQ(console->lines[n - 1].text, "Script console command failed.");
}

TEST_F(ScriptConsole, MaintenanceWordsAndRefusals)
{
    start();
    EXPECT_TRUE(system->ExecuteConsoleLine("reload"));
    EXPECT_TRUE(console->has("Cannot rebuild or reload and remain vanilla; server marked as modded."));
    console->lines.clear();
    EXPECT_TRUE(system->ExecuteConsoleLine("reload"));
    // The first reload already marked the server as modded, so the warning does not come again.
    EXPECT_FALSE(console->has("Cannot rebuild or reload and remain vanilla; server marked as modded."));
    EXPECT_FALSE(system->ExecuteConsoleLine("Rebuild"));

    setServer(false);
    console->lines.clear();
    EXPECT_TRUE(system->ExecuteConsoleLine("rebuild"));
    // The refusal shows only in this line; the call itself still returned true.
    EXPECT_EQ(console->lines.back().text, "Cannot run console scripts on client!");
}

} // namespace
