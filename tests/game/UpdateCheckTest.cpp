/*
 * Checks the update logic from the comparison of two version lists up to a whole check against a
 * loopback server. A version list needs a version_file line and at least one file record; any
 * other reply announces no update and moves no files. CUpdateCheck downloads on a worker after
 * start(), and the answer is collected by calling poll() until it has a value. Several tests
 * depend on process-wide state, such as the working directory, which InFolder changes and puts
 * back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/LogFile.h"
#include "game/Application.h"
#include "game/UpdateCheck.h"
#include "support/LoopbackHttpServer.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

// The member is initialised before the constructor body runs, so it holds the old folder by the
// time the directory changes.
struct InFolder
{
    std::string before = std::filesystem::current_path().string();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(before); }
};

TEST(UpdateCheck, AnUpdateIsAnnouncedOnlyByAVersionListWithAnotherVersion)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        std::string downloaded, installed;
        bool update, failed;
    };
    const std::string list = "\n./Base/a.cfg " + kMd5 + "\n";
    // Bad content on either side means no update but is not a failure. The failed flag is for a
    // list that cannot be read at all, as in the missing file after the loop.
    const std::vector<Case> cases = {
        {"same version", "version_file 5" + list, "version_file 5" + list, false, false},
        {"new version", "version_file 6" + list, "version_file 5" + list, true, false},
        {"new version, no record", "version_file 6\n", "version_file 5" + list, false, false},
        {"html page", "<html> <body>", "version_file 5" + list, false, false},
        {"empty reply", "", "version_file 5" + list, false, false},
        {"installed list broken", "version_file 6" + list, "garbage here", false, false},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("new.txt"), c.downloaded);
        writeFile(dir.file("mine.txt"), c.installed);
        // Starting from true shows that a comparison which could be made clears the flag.
        bool failed = true;
        EXPECT_EQ(compareVersionFiles(dir.file("new.txt"), dir.file("mine.txt"), failed), c.update) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
    }
    bool failed = true;
    EXPECT_FALSE(compareVersionFiles(dir.file("new.txt"), dir.file("none.txt"), failed));
    EXPECT_TRUE(failed) << "the installed list is missing";
}

TEST(UpdateCheck, StrayFilesOfANestedBaseMoveUnderOldAndListedOrOtherFilesStay)
{
    TempDir dir;
    // Declared after dir, so it is destroyed first and the old working directory is back before
    // dir's destructor runs.
    InFolder in(dir.path());
    for (const char* folder : {"Base/Rules", "Base/Maps", "Base/Sprites", "Rules", "Maps"})
        std::filesystem::create_directories(folder);
    // Each file holds its own path, so the text read under old tells which file arrived there. The
    // two x.cfg files differ only in folder: the one in Base/Rules moves and the one in Rules
    // stays.
    const std::vector<std::string> files = {"Base/Rules/x.cfg",   "Base/Rules/listed.cfg", "Base/Maps/m.png",
                                            "Base/Sprites/s.json", "Rules/x.cfg",          "Maps/a map.png"};
    for (const std::string& file : files)
        writeFile(file, file);
    writeFile("list.txt", "version_file 3\n./Base/Rules/listed.cfg " + kMd5 + "\n");

    testing::internal::CaptureStdout();
    moveStrayDataFiles(dir.file("list.txt"));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(fileExists("Base/Rules/x.cfg"));
    // The target is "./old/" followed by the path with its own "./", which the file system
    // resolves to old/Base/Rules/x.cfg.
    EXPECT_EQ(readFile("old/./Base/Rules/x.cfg"), "Base/Rules/x.cfg");
    EXPECT_NE(out.find("MOVING UNUSED FILE:\n./Base/Rules/x.cfg to ./old/./Base/Rules/x.cfg\n"), std::string::npos)
        << out;
    // A name with a blank moves whatever its folder; its folder path loses blanks only.
    EXPECT_EQ(readFile("old/./Maps/a map.png"), "Maps/a map.png");
    for (const char* kept : {"Base/Rules/listed.cfg", "Base/Maps/m.png", "Base/Sprites/s.json", "Rules/x.cfg"})
        EXPECT_TRUE(fileExists(kept)) << kept;
}

TEST(UpdateCheck, NoVersionListMovesNothing)
{
    TempDir dir;
    InFolder in(dir.path());
    std::filesystem::create_directories("Base/Rules");
    writeFile("Base/Rules/x.cfg", "x");
    // The last reply has a version but no records. Taken as a list it would make x.cfg look
    // unlisted and move it.
    for (const std::string& reply : {std::string("<html>"), std::string(""), std::string("version_file 3\n")}) {
        writeFile("list.txt", reply);
        moveStrayDataFiles(dir.file("list.txt"));
        EXPECT_TRUE(fileExists("Base/Rules/x.cfg")) << reply;
        EXPECT_FALSE(fileExists("old")) << reply;
    }
}

// The check against a loopback update service; `version` is the service's.
struct CheckSetup
{
    // Must stay the first member, because www and root are built from it.
    TempDir dir;
    std::string www = dir.file("www");
    // The trailing slash is needed because paths are made by plain joining, as in root + "App".
    std::string root = dir.file("root") + "/";
    CApplication app;
    CheckSetup()
    {
        std::filesystem::create_directories(www + "/linux32-dedicated-release/App");
        std::filesystem::create_directories(root + "App");
        std::filesystem::create_directories(root + "Cache");
        // Since root is declared before app, it outlives app, and the text behind c_str() stays
        // valid as long as root is not changed.
        app.workingDir = root.c_str();
        // The installed version is 10, so serving 11 is an update and serving 10 is not.
        writeFile(root + "App/version.txt", "version_file 10\n./Base/a.cfg " + kMd5 + "\n");
    }
    void serve(const std::string& text) { writeFile(www + "/linux32-dedicated-release/App/version.txt", text); }
};

// Polls up to 3000 times with 10 ms sleeps, so it gives up after 30 seconds or more. The condition
// tests whether an answer is present, not its value, so a false answer is returned at once. A
// timeout gives nullopt, which equals neither expected answer and fails the test.
std::optional<bool> waitForAnswer(CUpdateCheck& check)
{
    for (int i = 0; i < 3000; ++i) {
        if (auto answer = check.poll())
            return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(UpdateCheck, WithoutAServiceAddressNoCheckStarts)
{
    CheckSetup setup;
    CUpdateCheck check;
    setup.app.productInfo.updateBaseUrl.clear();
    EXPECT_FALSE(check.start());
    EXPECT_FALSE(check.running());
    // No value means that no check has finished, unlike false, which is a finished check without
    // an update.
    EXPECT_FALSE(check.poll().has_value());
    EXPECT_FALSE(check.checkNow());
    EXPECT_TRUE(check.updateCheckFailed);
    setup.app.productInfo.updateBaseUrl = "http://updates.example.org/";
    EXPECT_FALSE(check.start()) << "plain http to another machine is refused";
}

TEST(UpdateCheck, TheDownloadRunsOnAWorkerAndALaterPollAnswers)
{
    CheckSetup setup;
    LoopbackHttpServer server(setup.www);
    setup.app.productInfo.updateBaseUrl = server.baseUrl();
    setup.serve("version_file 11\n./Base/a.cfg " + kMd5 + "\n");
    CUpdateCheck check;
    ASSERT_TRUE(check.start());
    EXPECT_FALSE(check.start()) << "one check at a time";
    EXPECT_EQ(waitForAnswer(check), std::optional<bool>(true));
    EXPECT_FALSE(check.updateCheckFailed);
    // Taking the answer ends the check, so the same object can be started again below.
    EXPECT_FALSE(check.running());

    setup.serve("version_file 10\n./Base/a.cfg " + kMd5 + "\n");
    ASSERT_TRUE(check.start());
    EXPECT_EQ(waitForAnswer(check), std::optional<bool>(false));

    // The page arrives as a normal download, but it is not a version list and so counts as no
    // update.
    setup.serve("<html><body>Service unavailable</body></html>");
    ASSERT_TRUE(check.start());
    EXPECT_EQ(waitForAnswer(check), std::optional<bool>(false));

    // With the file gone the download fails. The answer is still false, and only updateCheckFailed
    // tells this apart from being up to date.
    std::filesystem::remove(setup.www + "/linux32-dedicated-release/App/version.txt");
    ASSERT_TRUE(check.start());
    EXPECT_EQ(waitForAnswer(check), std::optional<bool>(false));
    EXPECT_TRUE(check.updateCheckFailed);
}

} // namespace
