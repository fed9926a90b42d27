/*
 * Checks how settings travel between the autoconfig text, the fields of the game objects and the
 * file on disk. StartupRun parses an optional text first and registers the properties afterwards,
 * so its members end up holding the values a start-up leaves. The tests read those fields, change
 * them by console line or directly, and turn them back into text with buildConfigText or into a
 * file with DumpConfig. Round trips hand the dumped text to another StartupRun and compare again.
 * The last three tests need no start-up and use a bare ConsoleFixture to pin the column layout and
 * what a dump does to files, folders and links.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"
#include "game/Application.h"
#include "game/GameModule.h"
#include "app/Profiler.h"
#include "game/GamePropertyTables.h"
#include "gfx/Graphics.h"
#include "net/session/Net.h"

namespace {

// A file that cannot be read gives the same "" as an empty one, so a caller that needs the file to
// exist has to check for that itself.
std::string readWhole(const std::string& path) { return orvtest::readFile(path).value_or(""); }

// One run of the start-up's property registration over an autoconfig file.
struct StartupRun : ConsoleFixture
{
    // A null fileText means a start without any file, which leaves the defaults. A given text is
    // only read inside the constructor, so the caller's string may change afterwards.
    explicit StartupRun(const std::string* fileText = nullptr)
    {
        // Parsing comes before the registrations below, because registering a property is what
        // carries a value from the parsed text into its field.
        if (fileText) {
            std::istringstream in(*fileText);
            autoconfig.Parse(in);
        }
        registerGameProperties(app, game);
        graphics = std::make_unique<CGraphics>();
        registerPropertiesAfterGraphics(console, net);
        // The graphics task's start registers the consoles' properties and
        // its own; it writes its system report and chat log beside the data
        // folder of a scratch folder.
        std::filesystem::create_directories(std::filesystem::path(scratch.path()) / "Base");
        std::filesystem::create_directories(std::filesystem::path(scratch.path()) / "Logs");
        char buffer[4096];
        // The working directory belongs to the whole process, so it is remembered here and put
        // back after Start. Otherwise the relative paths of later tests would resolve inside the
        // scratch folder.
        const std::string previous = ::getcwd(buffer, sizeof buffer);
        if (::chdir((std::filesystem::path(scratch.path()) / "Base").c_str()) == 0) {
            graphics->Start();
            (void)::chdir(previous.c_str());
        }
    }
    // Members are destroyed in reverse order: graphics goes first, then the scratch folder, then
    // net, game and app. The ConsoleFixture base, with its console, outlives them all.
    CApplication app;
    CGameModule game;
    CNet net;
    orvtest::TempDir scratch;
    std::unique_ptr<CGraphics> graphics;
};

// cl_sex defaults to the parity of the current minute; the golden file holds 0.
std::string withClSexZero(std::string text)
{
    // The leading newline and trailing blank tie the match to the whole key and value. Both
    // strings have the same length, so the comment column of the line does not move. A text that
    // already holds 0 is returned unchanged.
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
    // Stops here when the golden file is missing, since readWhole would turn that into "" and the
    // comparison below would only show a confusing difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);

    // The comment starts at byte 73 of a short line.
    const std::string debugLine = "g_debug = 0" + std::string(62, ' ') + "# Sets the level of debug information (0 - none).\n";
    // "g_debug = 0" has 11 characters and 62 blanks follow, so the "#" lands at offset 73.
    EXPECT_NE(text.find("\n" + debugLine), std::string::npos);
    // The end marker is 15 characters long, so this also proves that nothing, not even a newline,
    // follows it.
    EXPECT_EQ(text.rfind("# END OF CONFIG"), text.size() - 15);
}

TEST(AutoconfigTest, FreshDefaultsAndStartUpCorrections)
{
    // The first four keys carry values that the start-up replaces, and the last is a key that
    // nothing registers.
    const std::string file = "g_locale = de\nsv_gamemode = TTH\ng_measureperformance = true\nsv_pingkick_time = 5\n"
                             "unknown_key = 3\n";
    StartupRun run(&file);
    EXPECT_EQ(run.app.g_locale, "en");
    EXPECT_EQ(run.game.sv_gamemode, "WAR");
    EXPECT_FALSE(getProfiler().enabled);
    EXPECT_EQ(run.net.sv_pingkick_time, 1);
    // From here on the checked values are defaults, as the text above does not mention them.
    EXPECT_EQ(run.game.gameTicksPerSecond, 30);
    EXPECT_TRUE(run.game.precacheEnabled);
    EXPECT_EQ(run.net.sv_name, "Default Server");
    EXPECT_EQ(physics_pos_iters, 2);
    EXPECT_EQ(physics_vel_iters, 4);
    // Each comparison adds 0 or 1, so the sum is the number of matching lines. Exactly one is
    // wanted, not merely some.
    int warnings = 0;
    for (const auto& line : run.console.lines)
        warnings += line.text.find("locale set to EN") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    // The dump must show the corrected values rather than those read from the text, and must drop
    // the unregistered key.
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
        // This run ends with the block, so the run further down can get its member values only
        // from the dumped file.
        StartupRun run;
        for (const char* line : {"/g_debug 2abc", "/sv_test 2", "/cl_classnum -1", "/sv_gravity 3.5", "/sv_name My Server",
                                 "/sv_rconpassword s3cret", "/c_key 12abc", "/c_bgcolor 1 2 3 4", "/c_fontcolor 255 9 8 7",
                                 "/sv_maxplayers 99", "/cl_password \"a b\""})
            run.console.runLine(line);
        // Set without going through the console. It still has to reach the file, so the dump must
        // look at the field itself and not only at values the console recorded.
        run.game.sv_mapcycle = "Maps/set by code.cfg";
        ASSERT_TRUE(run.console.DumpConfig(path));
    }
    struct stat info{};
    // The mask keeps only the permission bits. The file holds sv_rconpassword and cl_password in
    // plain text, so only its owner may read or write it.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string text = readWhole(path);
    EXPECT_NE(text.find("\nsv_name = My Server "), std::string::npos);
    EXPECT_NE(text.find("\nc_bgcolor = 1 2 3 4 "), std::string::npos);
    EXPECT_EQ(text.find('`'), std::string::npos);

    // The next start reads the file back.
    StartupRun second(&text);
    // "2abc" gives 2, as the digits are taken up to the first letter; "12abc" for c_key gives 12
    // in the same way.
    EXPECT_EQ(second.app.g_debug, 2);
    EXPECT_TRUE(second.game.sv_test);
    // The field is unsigned with 32 bits, so -1 wraps to 2^32 - 1 = 4294967295, and that number
    // must survive the file too.
    EXPECT_EQ(second.net.cl_classnum, 4294967295u);
    EXPECT_EQ(worldGravity, 3.5f);
    EXPECT_EQ(second.net.sv_name, "My Server");
    EXPECT_EQ(second.net.sv_rconpassword, "s3cret");
    EXPECT_EQ(second.net.cl_password, "a b");
    EXPECT_EQ(second.console.key, 12);
    EXPECT_EQ(second.console.backgroundColour, SColor(1, 2, 3, 4));
    EXPECT_EQ(second.console.defaultColour, SColor(255, 9, 8, 7));
    // The 99 typed above does not survive: the value after the reload is 4.
    EXPECT_EQ(second.net.sv_maxplayers, 4);
    EXPECT_EQ(second.game.sv_mapcycle, "Maps/set by code.cfg");
    // A second dump of the reloaded values writes the same file.
    EXPECT_EQ(second.console.buildConfigText(), text);
}

TEST(AutoconfigTest, EveryTextValueComesBackPlainOrKeepsItsLastStorableValue)
{
    // A start-up over the file, a change by code (a server word, a script),
    // the dump, and the next start-up reading it: the key is always there,
    // no backquote is ever written, and a value the file cannot keep leaves
    // the last one it could, with one warning.
    struct Case
    {
        const char* name;
        const char* file;
        // A pointer to member lets one loop set and read back a different CNet field for each
        // case.
        std::string CNet::*field;
        const char* setByCode; // null: left as read
        const char* readBack;
        // Expected for each dump, not for the case as a whole: the second run sets the same value
        // again and has to warn again.
        int warnings;
    };
    // A "#" starts the comment of a line and a line of the form "key = value" starts a new key, so
    // values containing them cannot be stored. For example, with "sv_password = old" in the file
    // and "pa#ss" set by code, the dump keeps "old" and warns once. Outer blanks are merely
    // trimmed, without a warning.
    const Case cases[] = {
        {"password with #", "sv_password = old\n", &CNet::sv_password, "pa#ss", "old", 1},
        {"password with # and no earlier one", "", &CNet::sv_password, "a#b", "", 1},
        {"name with #", "sv_name = Mine\n", &CNet::sv_name, "Clan #1 server", "Mine", 1},
        {"name with # and no earlier one", "", &CNet::sv_name, "Clan #1 server", "Default Server", 1},
        {"several lines from the file", "sv_info = first line\n    second line\nsv_name = x\n", &CNet::sv_info,
         nullptr, "first line\n    second line", 0},
        {"several lines from code", "", &CNet::sv_info, "one\ntwo", "one\ntwo", 0},
        {"blank line from code", "sv_info = kept\n", &CNet::sv_info, "one\n\ntwo", "kept", 1},
        {"a line that would be a key", "sv_info = kept\n", &CNet::sv_info, "x\nsv_password = evil", "kept", 1},
        {"blanks at either end", "", &CNet::sv_name, "  padded  ", "padded", 0},
    };
    for (const Case& c : cases) {
        std::string file = c.file;
        // Two runs: nothing may grow or go from one to the next.
        for (int runNumber = 0; runNumber < 2; ++runNumber) {
            std::string dumped;
            {
                StartupRun run(&file);
                if (c.setByCode)
                    run.net.*c.field = c.setByCode;
                // Drops what the start-up printed, so that only the warnings of the dump are
                // counted.
                run.console.lines.clear();
                dumped = run.console.buildConfigText();
                int warnings = 0;
                for (const auto& line : run.console.lines)
                    warnings += line.colour == ConsoleColour::WARNING;
                EXPECT_EQ(warnings, c.warnings) << c.name;
                for (const auto& line : run.console.lines)
                    EXPECT_EQ(line.text.find("pa#ss"), std::string::npos) << c.name; // a password is never shown
            }
            EXPECT_EQ(dumped.find('`'), std::string::npos) << c.name << "\n" << dumped;
            // Parsed without any registration, because a lost key would otherwise be hidden: the
            // next start-up would fill in the default, which may equal the expected value.
            ConfigFile reread;
            std::istringstream in(dumped);
            reread.Parse(in);
            for (const char* key : {"sv_name", "sv_password", "sv_info", "sv_rconpassword"})
                EXPECT_TRUE(reread.exists(key)) << c.name << ": " << key;
            StartupRun next(&dumped);
            EXPECT_EQ(next.net.*c.field, c.readBack) << c.name << " (run " << runNumber << ")";
            // No case sets this field, so text in it would mean that a neighbouring value had
            // spilled into another key.
            EXPECT_EQ(next.net.sv_rconpassword, "") << c.name;
            // The second run starts from the output of the first, which exposes values that change
            // a little with each dump.
            file = dumped;
        }
    }
}

TEST(AutoconfigTest, DumpLineLayout)
{
    ConsoleFixture fixture;
    CAppConsole& console = fixture.console;
    // 40 + 3 + 40 = 83 characters already pass the comment column at 73, so a single blank
    // separates the value from its "#".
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
    // Changed after registration, yet the dump below must show it: the property refers to the
    // variable, not to a copy of its first value.
    sv_name = "My server";

    // Name and value share 70 columns and " = " takes 3 more. For "multi" and "1" that leaves 70 -
    // 6 = 64 blanks. The lines come in the order in which the names were recorded, not
    // alphabetically, and description lines are joined without a separator.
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
    // The second path fails for another reason: its parent folder does not exist.
    for (const std::string& failing : {blocked, dir.file("missing/autoconfig.cfg")}) {
        fixture.console.lines.clear();
        EXPECT_FALSE(fixture.console.DumpConfig(failing));
        // The failure is reported, naming the file.
        ASSERT_FALSE(fixture.console.lines.empty()) << failing;
        EXPECT_EQ(fixture.console.lines.back().colour, ConsoleColour::ERROR);
        EXPECT_NE(fixture.console.lines.back().text.find("Could not write the autoconfig file " + failing),
                  std::string::npos)
            << fixture.console.lines.back().text;
    }
    // The failed attempt must not have removed or replaced the directory.
    struct stat blockedInfo{};
    ASSERT_EQ(::stat(blocked.c_str(), &blockedInfo), 0);
    EXPECT_TRUE(S_ISDIR(blockedInfo.st_mode));

    // An existing file with loose permissions is replaced by a private one.
    const std::string path = dir.file("autoconfig.cfg");
    { std::ofstream(path) << "old"; }
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(fixture.console.DumpConfig(path));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The old mode 0644 must not be carried over to the new content.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readWhole(path).substr(0, 24), "# BEGIN CONFIG VARIABLES");
}

TEST(AutoconfigTest, DumpThroughASymbolicLinkWritesItsTarget)
{
    orvtest::TempDir dir;
    ConsoleFixture fixture;
    fixture.console.setConfigValue("a", "1");
    ASSERT_EQ(::mkdir(dir.file("settings").c_str(), 0700), 0);
    const std::string target = dir.file("settings/real.cfg");
    { std::ofstream(target) << "old"; }
    const std::string link = dir.file("autoconfig.cfg");
    // The link text is relative, so it is resolved from the folder that holds the link and not
    // from the working directory.
    ASSERT_EQ(::symlink("settings/real.cfg", link.c_str()), 0);

    ASSERT_TRUE(fixture.console.DumpConfig(link));
    struct stat info{};
    // lstat describes the link itself, where stat would follow it and report the target. A dump
    // that replaced the link by a regular file would fail here.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readWhole(target).substr(0, 24), "# BEGIN CONFIG VARIABLES");
    EXPECT_NE(readWhole(target).find("\na = 1 "), std::string::npos);
    // No temporary file is left beside either name.
    EXPECT_EQ(orvtest::listDir(dir.path()), (std::vector<std::string>{"autoconfig.cfg", "settings"}));
    EXPECT_EQ(orvtest::listDir(dir.file("settings")), std::vector<std::string>{"real.cfg"});
}

} // namespace
