// The game module end to end: start-up in order with the bundled Base, the
// main loop, the autostart script, shutdown on Ctrl+C and failed start-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Every text appears in this order, each on a later line than the one before.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& texts,
                   const std::string& output)
{
    // An empty result means every text was found. The assertion leaves only this helper, not the
    // test that called it, so the checks after a call still run and report.
    const std::string missing = missingInOrder(lines, texts);
    ASSERT_TRUE(missing.empty()) << "missing or out of order: \"" << missing << "\"\n" << output;
}

// Gives an empty optional when the server is still running at the timeout, so callers check
// has_value() before they look at the status.
std::optional<ExitStatus> waitLong(OrvProcess& orv)
{
    // A failed start-up pauses before it ends (one second: see OrvProcess).
    return orv.waitForExit(defaultTimeout);
}

// Relative to Base: a test that replaces the script puts "Base/" in front, while the server's own
// messages name the path as it stands here.
const char* const kAutostart = "Scripts/server_autostart.as";

TEST(GameModule, StartsInOrderTicksAndShutsDownOnCtrlC)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // Kept as text because the same digits go on the command line and are looked for in the output
    // and in the saved settings.
    const std::string port = std::to_string(freePort());
    OrvProcess orv(dir.path(), {"port", port});
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    // The loop has run: a server without players pauses after its first 100
    // ticks and says so (a fixed sleep gave a loaded machine no tick at all).
    ASSERT_TRUE(orv.waitForLine("NO PLAYERS - SERVER PAUSED")) << orv.output() << orv.errorOutput();
    // Sent only after the pause line, so the loop has done its 100 ticks and the shutdown is one
    // of a running game, not of a start-up.
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    // One ordered list covers the whole life of the process: Configure() runs before the port from
    // the command line is applied, and InitializeGame() after it.
    expectInOrder(lines,
                  {"Orv started", "Game DLL initialized.", "Changing game working directory to '",
                   std::string("Running autostart script configure from ") + kAutostart,
                   "Orv autostart: Configure()", "Game version 3850", "### Setting serverPort to " + port,
                   "Orv autostart: InitializeGame()", "Ctrl+C detected", "Game loop ended after", "THE END"},
                  orv.output());
    // The ordered search would accept further output after THE END, so the last line is checked by
    // itself.
    EXPECT_EQ(lines.back(), "THE END");

    // The tick rate, as a figure (no timing assertion): about 30 a second.
    const std::string loopLine = lines[findLine(lines, "Game loop ended after")];
    std::smatch match;
    // Group 1 is the tick count and group 2 the seconds: "after 105 ticks in 3.5 seconds" gives
    // 105 and 3.5, which prints as 30.0 ticks per second.
    ASSERT_TRUE(std::regex_search(loopLine, match, std::regex(R"(after (\d+) ticks in ([\d.]+) seconds)")))
        << loopLine;
    const double ticks = std::stod(match[1]);
    const double seconds = std::stod(match[2]);
    EXPECT_GE(ticks, 100); // it paused after its 100th tick
    // The division is skipped when the loop reports 0 seconds.
    std::printf("[ figure ] %.0f ticks in %.1f s: %.1f ticks per second\n", ticks, seconds,
                seconds > 0 ? ticks / seconds : 0.0);

    // The settings were written back, the server word's value included.
    const auto autoconfig = readFile(dir.file("autoconfig.cfg"));
    ASSERT_TRUE(autoconfig.has_value());
    // rfind with start position 0 can match only at the beginning, so this reads as "starts with".
    EXPECT_EQ(autoconfig->rfind("# BEGIN CONFIG VARIABLES", 0), 0u) << *autoconfig;
    // The newline in front rules out a longer name that ends in sv_port, and the space behind
    // rules out a longer number: port 5040 does not match "sv_port = 50400 ".
    EXPECT_NE(autoconfig->find("\nsv_port = " + port + " "), std::string::npos) << *autoconfig;
    EXPECT_NE(autoconfig->find("\ncfg_version = 1"), std::string::npos);
    EXPECT_TRUE(autoconfig->ends_with("# END OF CONFIG"));

    // Every counted class is balanced.
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    const std::vector<std::string> reportLines = splitLines(*report);
    int blocks = 0;
    int balanced = 0;
    for (const std::string& line : reportLines) {
        // Each comparison adds 1 or 0, so blocks counts the classes reported and balanced those
        // whose instances were all destroyed.
        blocks += line.rfind("Instance Report for: ", 0) == 0;
        balanced += line.rfind("all instances of ", 0) == 0;
    }
    // Both totals are needed: this one fails when a class drops out of the report or a new one
    // enters it, the next when a class is left with live instances.
    EXPECT_EQ(blocks, 9);
    EXPECT_EQ(balanced, 9) << *report;
}

// The instance report after a game with six bots: every counted class is
// balanced, and the players are counted, each bot once.
TEST(GameModule, TheInstanceReportCountsEveryPlayer)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 6\n");
    OrvProcess orv(dir.path(), withOwnPort());
    // Waits for the sixth spawn line, so all the bots are in the game before the interrupt and the
    // player count in the report is settled.
    ASSERT_TRUE(orv.waitForLines("spawned as character of team", 6)) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    EXPECT_EQ(countLines(orv.outputLines(), " joined "), 6) << orv.output();

    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    // Searched as one text with its line breaks, so both sixes are bound to the CPlayer block and
    // cannot come from another class.
    EXPECT_NE(report->find("Instance Report for: CPlayer\n6 CPlayer created.\n6 CPlayer deleted.\n"
                           "all instances of CPlayer destroyed. Good job! :)\n"),
              std::string::npos)
        << *report;
    int blocks = 0;
    int balanced = 0;
    for (const std::string& line : splitLines(*report)) {
        blocks += line.rfind("Instance Report for: ", 0) == 0;
        balanced += line.rfind("all instances of ", 0) == 0;
    }
    EXPECT_EQ(blocks, 9);
    EXPECT_EQ(balanced, 9) << *report;
}

// One broken autostart script: name becomes the end of the test's name, script replaces the
// bundled file, and line is the text expected behind "STARTUP FAILED: ".
struct FailureCase
{
    // Letters and digits only, since GoogleTest accepts no spaces or dashes in a parameter's name.
    const char* name;
    const char* script;
    const char* line;
};

class FailedStartup : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(FailedStartup, PausesLeavesTheSettingsAloneAndFails)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    // Overwrites the autostart script that prepareServerDir put into this test's own directory, so
    // it has to come after that call.
    writeFile(dir.file(std::string("Base/") + kAutostart), c.script);
    // The trailing spaces, the blank line, the odd line and the missing final newline would not
    // survive a parse and rewrite, so even a harmless-looking save shows up in the comparison
    // below.
    const std::string settings = "# an operator's own file\nsv_port = 50400   \n\nodd line without end";
    writeFile(dir.file("autoconfig.cfg"), settings);

    const auto started = std::chrono::steady_clock::now();
    OrvProcess orv(dir.path(), withOwnPort());
    const auto status = waitLong(orv);
    ASSERT_TRUE(status.has_value()) << orv.output();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("[ figure ] failed start-up ended after %.1f s\n", took.count());

    // Death by a signal does not count as a failed start-up: the process must end by itself with a
    // code other than 0.
    EXPECT_TRUE(status->exited && status->code != 0) << orv.output();
    const auto lines = orv.outputLines();
    // In the InitializeGameMissing case the STARTUP FAILED line contains the first text as well.
    // Each text needs a later line than the one before, so the load message must also have been
    // printed separately and earlier.
    expectInOrder(lines,
                  {std::string("Could not load autostart file ") + kAutostart,
                   std::string("STARTUP FAILED: ") + c.line, "THE END"},
                  orv.output());
    // findLine gives -1 when no line matches, so the main loop was never entered and left.
    EXPECT_EQ(findLine(lines, "Game loop ended"), -1);
    // Compares an optional with a string, so a deleted file fails just as a changed one does.
    EXPECT_EQ(readFile(dir.file("autoconfig.cfg")), settings);
}

// Each script lacks one of the two functions the server calls. The lambda names the tests, for
// example Autostart/FailedStartup.PausesLeavesTheSettingsAloneAndFails/ConfigureMissing.
INSTANTIATE_TEST_SUITE_P(
    Autostart, FailedStartup,
    ::testing::Values(
        FailureCase{"ConfigureMissing", "void InitializeGame() {}\n",
                    "Script error Scripts/server_autostart.as"},
        FailureCase{"InitializeGameMissing", "void Configure() {}\n",
                    "Could not load autostart file Scripts/server_autostart.as (error in file, missing ';' ?)"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(GameModule, LoadsListedModsAndRefusesNamesOutsideTheModsDirectory)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Mods/Castles/Scripts"));
    writeFile(dir.file("Mods/Castles/Scripts/Castle.as"), "void onInit() {}\n");
    // One plain name and two to refuse: "../Base" climbs out of Mods to a folder that really
    // exists beside it, and "sub/dir" stays below Mods but holds a separator.
    writeFile(dir.file("mods.cfg"), "Castles = orv:Castles\n../Base = evil:1\nsub/dir = evil:2\n");

    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    // A refused name is no start-up failure: the server still reached InitializeGame() and ends
    // with code 0.
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();

    const auto lines = orv.outputLines();
    EXPECT_GE(findLine(lines, "Loading mod: Castles"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "refusing mod name '../Base'"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "refusing mod name 'sub/dir'"), 0) << orv.output();
    // The refusal message alone would not show that loading was skipped, so the loading line must
    // be absent too.
    EXPECT_EQ(findLine(lines, "Loading mod: ../Base"), -1);
}

TEST(GameModule, MissingModListIsReportedAndTheServerRuns)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // Names a list that this test never writes, so the lookup has to fail.
    OrvProcess orv(dir.path(), withOwnPort({"mods", "servermods.cfg"}));
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    const auto lines = orv.outputLines();
    expectInOrder(lines, {"### Using mod config servermods.cfg", "Could not find mod file ", "THE END"},
                  orv.output());
}

} // namespace
