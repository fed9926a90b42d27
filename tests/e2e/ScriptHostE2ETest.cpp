// The script host's server duties end to end: the time-out watchdog, the hot
// reload of a changed script through the files that include it, the reload of
// a changed config, and the settings for old scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace script_host_e2e_test {

using namespace orvtest;

namespace {

const char* const kAutostart = "Base/Scripts/server_autostart.as";
constexpr auto kLong = orvtest::defaultTimeout;

struct LoopCase
{
    const char* name;
    const char* script;
    const char* function;
    const char* startupLine;
};

class ScriptTimeout : public ::testing::TestWithParam<LoopCase>
{
};

// A server folder with the row's autostart script and the settings given.
void prepareAutostart(const TempDir& dir, const LoopCase& c, const std::string& settings)
{
    prepareServerDir(dir.path());
    writeFile(dir.file(kAutostart), c.script);
    writeFile(dir.file("autoconfig.cfg"), settings);
}

// With g_timeoutscripts on, an endless autostart function is aborted with the
// time-out report and the start-up fails as for any failed function, instead
// of hanging the server.
TEST_P(ScriptTimeout, AnEndlessAutostartFunctionIsAborted)
{
    const LoopCase& c = GetParam();
    TempDir dir;
    // The watchdog aborts a call that has run through one whole period (so
    // after one to two): the loop burns a core all that time. Nothing else
    // in these start-ups runs a script for long, so a loaded machine does
    // not trip it before the loop.
    prepareAutostart(dir, c, "g_timeoutscripts = 3\n");

    OrvProcess orv(dir.path(), withOwnPort());
    const std::string report = std::string("ERROR Scripts/server_autostart.as:");
    const std::string timeout = std::string("Timeout occurred while in function \"") + c.function + "\"";
    ASSERT_TRUE(orv.waitForLine(timeout, kLong)) << orv.output() << orv.errorOutput();
    const auto status = orv.waitForExit(kLong);
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(1)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    long reportLine = -1;
    for (long i = 0; i < long(lines.size()); ++i)
        if (lines[i].find(timeout) != std::string::npos)
            reportLine = i;
    ASSERT_GE(reportLine, 0);
    EXPECT_NE(lines[reportLine].find(report), std::string::npos) << lines[reportLine];
    EXPECT_EQ(countLines(lines, "looping"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "PRINTING SCRIPT EXECUTION TRACE"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, std::string("STARTUP FAILED: ") + c.startupLine), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "Game loop ended"), 0);
    EXPECT_EQ(lines.back(), "THE END");
}

// Autostart scripts with a function that never returns.
const char* const kConfigureLoops = "void Configure() { print(\"looping\"); int i = 0; while (true) { i++; } }\n"
                                    "void InitializeGame() {}\n";
const char* const kInitializeGameLoops =
    "void Configure() {}\n"
    "void InitializeGame() { print(\"looping\"); int i = 0; while (true) { i++; } }\n";

INSTANTIATE_TEST_SUITE_P(
    Autostart, ScriptTimeout,
    ::testing::Values(
        LoopCase{"Configure", kConfigureLoops, "void Configure()", "Script error Scripts/server_autostart.as"},
        LoopCase{"InitializeGame", kInitializeGameLoops, "void InitializeGame()",
                 "Could not load autostart file Scripts/server_autostart.as (error in file, missing ';' ?)"}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

class CtrlCDuringAutostart : public ::testing::TestWithParam<LoopCase>
{
};

// A Ctrl+C while an autostart function never returns: the function is
// aborted, and the start-up says that it was stopped (no failure of the file,
// no pause) and ends in order, leaving the settings as they were.
TEST_P(CtrlCDuringAutostart, TheStartUpSaysItWasStoppedAndEndsInOrder)
{
    const LoopCase& c = GetParam();
    TempDir dir;
    const std::string settings = "# the operator's own\nsv_gravity = 3.5\n";
    prepareAutostart(dir, c, settings);

    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("looping", kLong)) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit(kLong);
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    EXPECT_EQ(missingInOrder(lines, {std::string("Aborted by Ctrl+C while in function \"") + c.function + "\"",
                                     c.startupLine, "THE END"}),
              "")
        << orv.output();
    EXPECT_EQ(countLines(lines, "STARTUP FAILED"), 0) << orv.output();
    EXPECT_EQ(countLines(lines, "Could not load autostart file"), 0) << orv.output();
    EXPECT_EQ(countLines(lines, "Game loop ended"), 0) << orv.output();
    EXPECT_EQ(readFile(dir.file("autoconfig.cfg")), settings);
}

INSTANTIATE_TEST_SUITE_P(
    Autostart, CtrlCDuringAutostart,
    ::testing::Values(LoopCase{"Configure", kConfigureLoops, "void Configure()",
                               "STARTUP STOPPED: Ctrl+C stopped the autostart file Scripts/server_autostart.as"},
                      LoopCase{"InitializeGame", kInitializeGameLoops, "void InitializeGame()",
                               "STARTUP STOPPED: Ctrl+C stopped the autostart file Scripts/server_autostart.as"}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// Without g_timeoutscripts nothing watches: an autostart function that runs
// for seven seconds and more (it would span whole periods of any watchdog
// of three seconds or less) runs to its end, and no time-out is reported.
TEST(ScriptTimeout, OffByDefault)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file(kAutostart), "void Configure() {}\n"
                                    "void InitializeGame()\n"
                                    "{\n"
                                    "\tconst int start = Time();\n"
                                    "\tint spins = 0;\n"
                                    "\twhile (Time() < start + 8) { spins++; }\n"
                                    "\tprint(\"looped to the end\");\n"
                                    "}\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("looped to the end", kLong)) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit(kLong);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
    EXPECT_EQ(countLines(orv.outputLines(), "Timeout occurred"), 0) << orv.output();
    EXPECT_EQ(countLines(orv.outputLines(), "STARTUP FAILED"), 0) << orv.output();
    EXPECT_EQ(countLines(orv.outputLines(), "Game loop ended after"), 1) << orv.output();
}

// A game mode whose rules list a script and the script it includes. The
// include switches the file reloader on when it is built (a script may set
// g_reloadfiles_count and g_reloadfiles_wait once the graphics device has
// started) and names its version and the module being built.
std::string helperText(int version)
{
    return "bool announced = announce();\n"
           "bool announce()\n"
           "{\n"
           "    g_reloadfiles_count = 5;\n"
           "    g_reloadfiles_wait = 1;\n"
           "    print(\"helper version " + std::to_string(version) + " in \" + getCurrentScriptName());\n"
           "    return true;\n"
           "}\n"
           "int helper() { return " + std::to_string(version) + "; }\n";
}

void prepareGameMode(TempDir& dir)
{
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Rules/Test"));
    writeFile(dir.file("Base/Rules/Test/gamemode.cfg"), "gamemode_name = Test\nscripts = main.as; helper.as\n");
    writeFile(dir.file("Base/Rules/Test/main.as"), "#include \"helper.as\"\nint twice() { return helper() * 2; }\n");
    writeFile(dir.file("Base/Rules/Test/helper.as"), helperText(1));
}

TEST(HotReloadE2E, AnEditedIncludeRebuildsItselfAndTheScriptThatIncludesIt)
{
    TempDir dir;
    prepareGameMode(dir);
    writeFile(dir.file("autoconfig.cfg"), "g_debug = 1\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()", kLong)) << orv.output() << orv.errorOutput();
    {
        const auto lines = orv.outputLines();
        EXPECT_EQ(countLines(lines, "helper version 1 in Rules/Test/main.as"), 1) << orv.output();
        EXPECT_EQ(countLines(lines, "helper version 1 in Rules/Test/helper.as"), 1) << orv.output();
    }

    replaceFileStampedLater(dir.file("Base/Rules/Test/helper.as"), helperText(2), 30);
    ASSERT_TRUE(orv.waitForLine("------ ONRELOAD -------", kLong)) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit(kLong);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "debug: file changed: Rules/Test/helper.as"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "Recompiling: Rules/Test/helper.as"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "Recompiling: Rules/Test/main.as"), 1) << orv.output();
    // Both modules were built again from the new text of the include.
    EXPECT_EQ(countLines(lines, "helper version 2 in Rules/Test/helper.as"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "helper version 2 in Rules/Test/main.as"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "ERROR"), 0) << orv.output();
}

TEST(HotReloadE2E, AnEditedConfigIsLoadedAgain)
{
    TempDir dir;
    prepareGameMode(dir);
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()", kLong)) << orv.output() << orv.errorOutput();
    EXPECT_EQ(countLines(orv.outputLines(), "Loading rules Rules/Test/gamemode.cfg"), 1) << orv.output();

    replaceFileStampedLater(dir.file("Base/Rules/Test/gamemode.cfg"),
                            "gamemode_name = Test\nscripts = main.as; helper.as\n# edited\n", 30);
    ASSERT_TRUE(orv.waitForLine("debug: file changed: Rules/Test/gamemode.cfg", kLong)) << orv.output();
    // The second loading line follows the change line.
    const auto deadline = std::chrono::steady_clock::now() + kLong;
    while (countLines(orv.outputLines(), "Loading rules Rules/Test/gamemode.cfg") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    orv.interrupt();
    const auto status = orv.waitForExit(kLong);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
    const auto lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "Loading rules Rules/Test/gamemode.cfg"), 2) << orv.output();
    // Configs are reloaded, not the scripts they name: nothing was recompiled.
    EXPECT_EQ(countLines(lines, "helper version 2"), 0);
    EXPECT_EQ(countLines(lines, "ERROR"), 0) << orv.output();
}

// Old scripts: the length-call rewrite warns with g_warndeprecated on, and is
// switched off with g_allowdeprecated 0, so that such a script fails.
TEST(DeprecatedScripts, TheSettingsComeFromTheAutoconfigFile)
{
    const std::string script = "void Configure() {}\n"
                               "void InitializeGame() { string s = \"abc\"; print(\"length \" + s.length()); }\n";
    {
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file(kAutostart), script);
        writeFile(dir.file("autoconfig.cfg"), "g_warndeprecated = 1\n");
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("length 3", kLong)) << orv.output() << orv.errorOutput();
        orv.interrupt();
        ASSERT_TRUE(orv.waitForExit(kLong).has_value());
        EXPECT_GE(countLines(orv.outputLines(), ".length() call was deprecated and overriden to .size()"), 1)
            << orv.output();
    }
    {
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file(kAutostart), script);
        writeFile(dir.file("autoconfig.cfg"), "g_allowdeprecated = 0\n");
        OrvProcess orv(dir.path(), withOwnPort());
        const auto status = orv.waitForExit(kLong);
        ASSERT_TRUE(status.has_value()) << orv.output();
        EXPECT_TRUE(status->exitedWith(1)) << orv.output();
        const auto lines = orv.outputLines();
        EXPECT_EQ(countLines(lines, "length 3"), 0);
        EXPECT_EQ(countLines(lines, ".length() call was deprecated"), 0);
        EXPECT_EQ(countLines(lines, "STARTUP FAILED"), 1) << orv.output();
    }
}

} // namespace

} // namespace script_host_e2e_test
