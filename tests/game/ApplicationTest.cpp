/*
 * Checks the application's start-up helpers: the build number taken from a date, the text of a
 * restart command, command-line parsing, data file lookup, and the paths and downloads built on
 * them. The first tests run tables of cases through one loop. The two that look at log text
 * install a log, run a CApplication in an inner block so that it is gone before the log is
 * deleted, and only then compare the log file as a whole, so an additional or reordered line fails
 * them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "game/Application.h"
#include "app/LogFile.h"
#include "app/Restart.h"
#include "support/OrvProcess.h"

using namespace orvtest;

TEST(BuildNumber, DayCountFromTheBuildDate)
{
    struct Case { const char* date; int number; };
    // Each sum is the month's base, the day of the month and the whole days of the years since
    // 1901, with the fraction cut off. From March of a leap year one more is added, which keeps
    // the count unbroken: Feb 29 2020 gives 3239 and Mar 1 2020 gives 3240.
    const Case cases[] = {
        {"Nov  7 2021", 3856},
        {"nov  7 2021", 3856},       // month names match without regard to case
        {"Jan  1 2020", -40285 + 1 + 43464},  // (2020 - 1901) * 365.25 = 43464.75
        {"Feb 29 2020", -40254 + 29 + 43464},
        {"Mar  1 2020", -40226 + 1 + 43464 + 1}, // March or later of a leap year
        {"Mar  1 2021", -40226 + 1 + 43830},
        {"Dec 31 2021", -39951 + 31 + 43830},
        {"Xyz  1 2020", -39951 + 1 + 43464 + 1}, // unknown names count as December
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeBuildNumber(c.date), c.number) << c.date;
}

TEST(RestartCommandText, EveryWordFollowedByABlankPasswordsMasked)
{
    struct Case { std::vector<std::string> words; std::string text; };
    // Only the word after a password switch is masked, so in the last row, where nothing follows
    // it, the switch is printed as it stands.
    const Case cases[] = {
        {{"./Orv"}, "./Orv "},
        {{"./Orv", "autoconfig", "my file.cfg"}, "./Orv autoconfig my file.cfg "},
        {{"./Orv", "password", "secret", "port", "1"}, "./Orv password *** port 1 "},
        {{"./Orv", "-password", "secret"}, "./Orv -password *** "},
        {{"./Orv", "password"}, "./Orv password "},
    };
    for (const Case& c : cases) {
        // A copy, because argv needs writable characters; comparing it with the case afterwards
        // shows that the mask went into the text and not through argv.
        std::vector<std::string> words = c.words;
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        EXPECT_EQ(restartCommandText(static_cast<int>(argv.size()), argv.data()), c.text);
        EXPECT_EQ(words, c.words); // the arguments themselves are untouched
    }
}

namespace {
// One command line and the settings expected from it. The defaults are what an application without
// switches must hold, so a row names only the members up to the last one that differs.
struct ParseCase
{
    std::vector<std::string> words;
    std::string autoconfig = "autoconfig.cfg";
    std::string autostart = "Scripts/server_autostart.as";
    std::string base = "Base/";
    bool scriptedMenus = false;
    bool autoUpdate = true;
};
} // namespace

TEST(ParseCommandLine, SwitchesAndWordsWithValues)
{
    // A switch that takes a value reads the next word without using it up: in "autoconfig
    // autostart s.as" the config becomes "autostart", and that same word then takes "s.as" as its
    // script. With no word after it, as in the second row, the default stays. The slash after base
    // is added whatever the word ends in, hence "Data//".
    const ParseCase cases[] = {
        {{"Orv"}},
        {{"Orv", "autoconfig"}},
        {{"Orv", "autoconfig", "a.cfg", "autostart", "s.as"}, "a.cfg", "s.as"},
        {{"Orv", "autoconfig", "autostart", "s.as"}, "autostart", "s.as"},
        {{"Orv", "base", "Data"}, "autoconfig.cfg", "Scripts/server_autostart.as", "Data/"},
        {{"Orv", "base", "Data/"}, "autoconfig.cfg", "Scripts/server_autostart.as", "Data//"},
        {{"Orv", "menus", "oldmenus"}},
        {{"Orv", "oldmenus", "newmenus"}, "autoconfig.cfg", "Scripts/server_autostart.as", "Base/", true},
        {{"Orv", "noautoupdate"}, "autoconfig.cfg", "Scripts/server_autostart.as", "Base/", false, false},
    };
    for (const ParseCase& c : cases) {
        CApplication app;
        std::vector<std::string> words = c.words;
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // The switches print as they are parsed; the text is caught and dropped here, and checked
        // in the next test.
        testing::internal::CaptureStdout();
        EXPECT_EQ(app.parseCommandLine(static_cast<int>(argv.size()), argv.data()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(app.autoconfigFile.c_str(), c.autoconfig.c_str());
        EXPECT_STREQ(app.autostartScript.c_str(), c.autostart.c_str());
        EXPECT_STREQ(app.baseDir.c_str(), c.base.c_str());
        EXPECT_EQ(app.scriptedMenus, c.scriptedMenus);
        EXPECT_EQ(app.autoUpdate, c.autoUpdate);
    }
}

TEST(ParseCommandLine, PrintsWhatTheSwitchesDo)
{
    CApplication app;
    std::string words[] = {"Orv", "steam", "noconsole", "onlyautoupdate"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
    testing::internal::CaptureStdout();
    app.parseCommandLine(4, argv);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Running with Steamworks\nClosing console\nRunning solely to Update\n");
    EXPECT_TRUE(app.useSteam);
    EXPECT_TRUE(app.onlyAutoUpdate);
}

TEST(ResolveDataFile, ReportsEachFileOnceAndFallsBackToTheBaseData)
{
    TempDir dir;
    // The working directory belongs to the whole process, so it is kept here and put back before
    // the log is compared.
    char previous[4096];
    ASSERT_TRUE(::getcwd(previous, sizeof(previous)));
    ::mkdir(dir.file("Base").c_str(), 0775);
    ::mkdir(dir.file("run").c_str(), 0775);
    writeFile(dir.file("run/here.cfg"), "");
    writeFile(dir.file("Base/default.cfg"), "");
    // From inside run, "../Base/" leads to the Base folder made above, which is how default.cfg is
    // found.
    ASSERT_EQ(::chdir(dir.file("run").c_str()), 0);

    const std::string logPath = dir.file("app.txt");
    CAppLogFile* log = new CAppLogFile(logPath.c_str(), false);
    setAppLog(log);
    {
        CApplication app;
        EXPECT_STREQ(app.resolveDataFile("here.cfg").c_str(), "here.cfg");
        // The second lookup gives the same answer but must add no line to the log.
        EXPECT_STREQ(app.resolveDataFile("here.cfg").c_str(), "here.cfg");
        EXPECT_STREQ(app.resolveDataFile("default.cfg").c_str(), "../Base/default.cfg");
        // The fallback path is returned even though no such file exists there; only the log tells
        // this case from the one before.
        EXPECT_STREQ(app.resolveDataFile("nowhere.cfg").c_str(), "../Base/nowhere.cfg");
    }
    delete log;
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(readFile(logPath), "Using file 'here.cfg'\n"
                                 "File not found. Using default file '../Base/default.cfg'\n"
                                 "File not found 'nowhere.cfg'\n");
}

TEST(Application, WorkingDirPathAndPlatformTag)
{
    CApplication app;
    EXPECT_EQ(getApplication(), &app);
    app.workingDir = "/srv/orv/";
    // The name is simply appended, so workingDir has to end in a slash already.
    EXPECT_STREQ(app.getWorkingDirPath("autoconfig.cfg").c_str(), "/srv/orv/autoconfig.cfg");
    app.productInfo.updateBaseUrl = "https://updates.example/";
    EXPECT_EQ(app.getPlatformTag(), "https://updates.example/linux32-dedicated-release/");
}

TEST(Application, FailedDownloadIsLoggedAndAnswersFalse)
{
    TempDir dir;
    const std::string logPath = dir.file("app.txt");
    const std::string target = dir.file("Downloads/App");
    CAppLogFile* log = new CAppLogFile(logPath.c_str(), false);
    setAppLog(log);
    {
        CApplication app;
        // Plain http to another machine is refused before anything is sent
        // (libcurl's "unsupported protocol", 1); nothing is created.
        EXPECT_FALSE(app.DownloadFile("http://updates.example/", "App/version.txt", target.c_str(), 5));
    }
    delete log;
    // The doubled slash comes from the base address ending in one and another being put before the
    // file name.
    EXPECT_EQ(readFile(logPath), "APP: downloading file http://updates.example//App/version.txt\n"
                                 "APP: error downloading file to " + target + " (err 1)\n");
    EXPECT_FALSE(fileExists(target));
}
