#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"
#include "app/Application.h"
#include "app/GameModule.h"
#include "app/Profiler.h"
#include "console/GamePropertyTables.h"
#include "net/Net.h"

namespace {

std::string readWhole(const std::string& path) { return orvtest::readFile(path).value_or(""); }

// One run of the start-up's property registration over an autoconfig file.
struct StartupRun : ConsoleFixture
{
    explicit StartupRun(const std::string* fileText = nullptr)
    {
        if (fileText) {
            std::istringstream in(*fileText);
            autoconfig.Parse(in);
        }
        registerStartupProperties(app, game, console, net);
    }
    CApplication app;
    CGameModule game;
    CNet net;
};

// cl_sex defaults to the parity of the current minute; the golden file holds 0.
std::string withClSexZero(std::string text)
{
    const std::string one = "\ncl_sex = 1 ";
    if (auto at = text.find(one); at != std::string::npos)
        text.replace(at, one.size(), "\ncl_sex = 0 ");
    return text;
}

TEST(AutoconfigTest, FreshFileMatchesTheGolden)
{
    StartupRun run;
    const std::string text = withClSexZero(run.console.buildConfigText());
    const std::string golden = readWhole(orvtest::dataFile("autoconfig-fresh.cfg"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);

    // The comment starts at byte 73 of a short line.
    const std::string debugLine = "g_debug = 0" + std::string(62, ' ') + "# Sets the level of debug information (0 - none).\n";
    EXPECT_NE(text.find("\n" + debugLine), std::string::npos);
    EXPECT_EQ(text.rfind("# END OF CONFIG"), text.size() - 15);
}

TEST(AutoconfigTest, FreshDefaultsAndStartUpCorrections)
{
    const std::string file = "g_locale = de\nsv_gamemode = TTH\ng_measureperformance = true\nsv_pingkick_time = 5\n"
                             "unknown_key = 3\n";
    StartupRun run(&file);
    EXPECT_EQ(run.app.g_locale, "en");
    EXPECT_EQ(run.game.sv_gamemode, "WAR");
    EXPECT_FALSE(getProfiler().enabled);
    EXPECT_EQ(run.net.sv_pingkick_time, 1);
    EXPECT_EQ(run.game.gameTicksPerSecond, 30);
    EXPECT_TRUE(run.game.precacheEnabled);
    EXPECT_EQ(run.net.sv_name, "Default Server");
    EXPECT_EQ(physics_pos_iters, 2);
    EXPECT_EQ(physics_vel_iters, 4);
    int warnings = 0;
    for (const auto& line : run.console.lines)
        warnings += line.text.find("locale set to EN") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    const std::string text = run.console.buildConfigText();
    EXPECT_NE(text.find("\ng_locale = en "), std::string::npos);
    EXPECT_NE(text.find("\nsv_pingkick_time = 1 "), std::string::npos);
    EXPECT_NE(text.find("\ng_measureperformance = false "), std::string::npos);
    EXPECT_EQ(text.find("unknown_key"), std::string::npos);
}

TEST(AutoconfigTest, ChangesFromTheConsoleSurviveTheDump)
{
    orvtest::TempDir dir;
    const std::string path = dir.file("autoconfig.cfg");
    {
        StartupRun run;
        for (const char* line : {"/g_debug 2abc", "/sv_test 2", "/cl_classnum -1", "/sv_gravity 3.5", "/sv_name My Server",
                                 "/sv_rconpassword s3cret", "/c_key 12abc", "/c_bgcolor 1 2 3 4", "/c_fontcolor 255 9 8 7",
                                 "/sv_maxplayers 99", "/cl_password \"a b\""})
            run.console.runLine(line);
        run.game.sv_mapcycle = "Maps/set by code.cfg";
        ASSERT_TRUE(run.console.DumpConfig(path));
    }
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string text = readWhole(path);
    EXPECT_NE(text.find("\nsv_name = My Server "), std::string::npos);
    EXPECT_NE(text.find("\nc_bgcolor = 1 2 3 4 "), std::string::npos);
    EXPECT_EQ(text.find('`'), std::string::npos);

    // The next start reads the file back.
    StartupRun second(&text);
    EXPECT_EQ(second.app.g_debug, 2);
    EXPECT_TRUE(second.game.sv_test);
    EXPECT_EQ(second.net.cl_classnum, 4294967295u);
    EXPECT_EQ(worldGravity, 3.5f);
    EXPECT_EQ(second.net.sv_name, "My Server");
    EXPECT_EQ(second.net.sv_rconpassword, "s3cret");
    EXPECT_EQ(second.net.cl_password, "a b");
    EXPECT_EQ(second.console.key, 12);
    EXPECT_EQ(second.console.backgroundColour, SColor(1, 2, 3, 4));
    EXPECT_EQ(second.console.defaultColour, SColor(255, 9, 8, 7));
    EXPECT_EQ(second.net.sv_maxplayers, 4);
    EXPECT_EQ(second.game.sv_mapcycle, "Maps/set by code.cfg");
    // A second dump of the reloaded values writes the same file.
    EXPECT_EQ(second.console.buildConfigText(), text);
}

TEST(AutoconfigTest, DumpLineLayout)
{
    ConsoleFixture fixture;
    CAppConsole& console = fixture.console;
    const std::string name40(40, 'n'), value40(40, 'v');
    console.setConfigValue(name40, value40);
    auto* multi = new CScriptConsoleCommand("multi", "", "", "");
    multi->addDescriptionLine("first.");
    multi->addDescriptionLine("second.");
    console.AddCommand(multi);
    console.setConfigValue("multi", "1");
    // A recorded name that is no command: empty comment, nothing thrown, nothing lost.
    console.setConfigValue("menu_option", "x");
    std::string sv_name;
    addStringGameProperty("sv_name", &sv_name, "", "u", "help");
    sv_name = "My server";

    EXPECT_EQ(console.buildConfigText(), "# BEGIN CONFIG VARIABLES\n" + name40 + " = " + value40 + " # \n" +
                                             "multi = 1" + std::string(70 - 6, ' ') + "# first.second.\n" +
                                             "menu_option = x" + std::string(70 - 12, ' ') + "# \n" +
                                             "sv_name = My server" + std::string(70 - 16, ' ') + "# help\n" +
                                             "# END OF CONFIG");
}

TEST(AutoconfigTest, FailedDumpLeavesThePreviousFile)
{
    orvtest::TempDir dir;
    ConsoleFixture fixture;
    fixture.console.setConfigValue("a", "1");
    // A directory in the way of the file cannot be replaced.
    const std::string blocked = dir.file("blocked");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    EXPECT_FALSE(fixture.console.DumpConfig(blocked));
    EXPECT_FALSE(fixture.console.DumpConfig(dir.file("missing/autoconfig.cfg")));

    // An existing file with loose permissions is replaced by a private one.
    const std::string path = dir.file("autoconfig.cfg");
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(fixture.console.DumpConfig(path));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readWhole(path).substr(0, 24), "# BEGIN CONFIG VARIABLES");
}

} // namespace
