// The files start-up depends on, through the real server: values the
// autoconfig file cannot keep, an autoconfig file that cannot be read, one
// behind a symbolic link, a failed dump, the data directory and links that
// loop inside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// The search is anchored at position 0, so a key found later in a line doesn't count. Callers end
// the value they look for with a space, so that it is matched whole: "sv_name = Mine " is not
// found in a line that starts "sv_name = Miner".
bool hasLineStarting(const std::string& text, const std::string& start)
{
    for (const std::string& line : splitLines(text))
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// One run that reaches the main loop and is ended by Ctrl+C; its output.
std::vector<std::string> runToTheLoop(const TempDir& dir, const std::vector<std::string>& args)
{
    // The checks here are EXPECT, not ASSERT: an ASSERT can't be used in a function that returns a
    // value. A run that misses its line is therefore still interrupted, and its lines are still
    // returned.
    OrvProcess orv(dir.path(), withOwnPort(args));
    EXPECT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    return orv.outputLines();
}

// One run whose start-up fails: it ends by itself, after the failure pause.
std::vector<std::string> runFailing(const TempDir& dir, const std::vector<std::string>& args)
{
    OrvProcess orv(dir.path(), withOwnPort(args));
    // No interrupt is sent: the process has to end by itself within the time limit, so a start-up
    // that hangs is reported as still running.
    const auto status = orv.waitForExit(defaultTimeout);
    EXPECT_TRUE(status.has_value()) << "still running:\n" << orv.output();
    EXPECT_TRUE(status && status->exited && status->code != 0) << orv.output() << orv.errorOutput();
    EXPECT_EQ(countLines(orv.outputLines(), "Game loop ended"), 0) << orv.output();
    return orv.outputLines();
}

// Configure prints what it finds before it sets sv_name, so the printed name is the one read from
// the file. The password is shown only as yes or no, because the test counts lines with the
// password in them.
const char* const kNamingScript = R"as(
void Configure()
{
	print("Orv test: name is " + sv_name + ", password is old: " + (sv_password == "old" ? "yes" : "no"));
	sv_name = "Clan #1 server";
}

void InitializeGame()
{
	print("Orv autostart: InitializeGame()");
}
)as";

// Both values hold a '#': sv_name gets its one from the script, sv_password from the arguments.
// The file must go on holding the old values, Mine and old, in place of those.
TEST(StartupFilesE2E, ValuesTheAutoconfigCannotKeepLeaveNoBackquoteAndNoLostKey)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kNamingScript);
    writeFile(dir.file("autoconfig.cfg"), "sv_name = Mine\nsv_password = old\n");
    const std::vector<std::string> args = {"password", "a#b"};

    // The second run starts from the file the first one wrote, so a value damaged by the dump
    // would show up in its printed line or in its counts.
    for (int run = 0; run < 2; ++run) {
        const std::vector<std::string> lines = runToTheLoop(dir, args);
        // The values of the file were read back, whatever the run before set.
        EXPECT_EQ(countLines(lines, "Orv test: name is Mine, password is old: yes"), 1) << "run " << run;
        // One warning for each value the file cannot keep; the password never shows.
        EXPECT_EQ(countLines(lines, "The autoconfig file cannot keep the value of sv_name"), 1) << "run " << run;
        EXPECT_EQ(countLines(lines, "The autoconfig file cannot keep the value of sv_password"), 1) << "run " << run;
        EXPECT_EQ(countLines(lines, "a#b"), 0) << "run " << run;

        const std::string text = readFile(dir.file("autoconfig.cfg")).value_or("");
        EXPECT_EQ(text.find('`'), std::string::npos) << text;
        EXPECT_TRUE(hasLineStarting(text, "sv_name = Mine ")) << text;
        EXPECT_TRUE(hasLineStarting(text, "sv_password = old ")) << text;
        // The file written above had no such key, so finding it here shows that the dump wrote
        // more than the two keys it was given.
        EXPECT_TRUE(hasLineStarting(text, "sv_rconpassword = ")) << text;
    }
}

struct UnreadableCase
{
    // It becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> args;
    const char* line;
    std::function<void(const TempDir&)> check; // the thing in the file's place is left as it was
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableAutoconfig : public ::testing::TestWithParam<UnreadableCase>
{
};

struct stat statOf(const std::string& path)
{
    // Zeroed first, so that if the lstat fails the mode is 0 and no file type test holds. It is
    // lstat and not stat, because the link cases need the link itself and not its target.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

TEST_P(UnreadableAutoconfig, StopsStartUpWithALineAndLeavesItAlone)
{
    const UnreadableCase& c = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    c.make(dir);
    const std::vector<std::string> lines = runFailing(dir, c.args);
    // The lambda joins the run's lines for the message; GoogleTest evaluates it only when the
    // check fails.
    EXPECT_EQ(countLines(lines, c.line), 1) << [&] {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }();
    // The refusal must not turn into writing a fresh file over the unreadable one, nor let
    // start-up go on.
    EXPECT_EQ(countLines(lines, "Generating autoconfig file"), 0);
    EXPECT_EQ(countLines(lines, "Game DLL initialized."), 0);
    c.check(dir);
}

const std::string kSettings = "sv_name = Kept\n";

// Each case stops on the same line. The fifo matters because a plain open for reading blocks until
// a writer comes, and here none does: that would run into the time limit of runFailing. EmptyName
// makes nothing and checks that the usual file name isn't used in place of the empty one.
INSTANTIATE_TEST_SUITE_P(
    StartupFilesE2E, UnreadableAutoconfig,
    ::testing::Values(
        // Root could read a file of mode 0200 all the same; its owner has
        // marked it unreadable, so it is refused on the mode bits too.
        UnreadableCase{"OwnerMayNotRead",
                       [](const TempDir& d) {
                           writeFile(d.file("autoconfig.cfg"), kSettings);
                           ::chmod(d.file("autoconfig.cfg").c_str(), 0200);
                       },
                       {}, "Could not read autoconfig file",
                       [](const TempDir& d) {
                           // The mask drops the file type bits and leaves the permissions to
                           // compare.
                           EXPECT_EQ(statOf(d.file("autoconfig.cfg")).st_mode & 07777, 0200u);
                           EXPECT_EQ(readFile(d.file("autoconfig.cfg")), kSettings);
                       }},
        UnreadableCase{"Fifo", [](const TempDir& d) { ::mkfifo(d.file("autoconfig.cfg").c_str(), 0600); }, {},
                       "Could not read autoconfig file",
                       [](const TempDir& d) { EXPECT_TRUE(S_ISFIFO(statOf(d.file("autoconfig.cfg")).st_mode)); }},
        UnreadableCase{"Directory", [](const TempDir& d) { ::mkdir(d.file("autoconfig.cfg").c_str(), 0700); }, {},
                       "Could not read autoconfig file",
                       [](const TempDir& d) {
                           EXPECT_TRUE(S_ISDIR(statOf(d.file("autoconfig.cfg")).st_mode));
                           EXPECT_TRUE(listDir(d.file("autoconfig.cfg")).empty());
                       }},
        UnreadableCase{"LinkToNothing",
                       [](const TempDir& d) { ::symlink("gone.cfg", d.file("autoconfig.cfg").c_str()); }, {},
                       "Could not read autoconfig file",
                       [](const TempDir& d) {
                           EXPECT_TRUE(S_ISLNK(statOf(d.file("autoconfig.cfg")).st_mode));
                           // Opening a dangling link for writing with creation allowed would make
                           // its target, so the missing target shows that nothing was written
                           // through the link.
                           EXPECT_FALSE(fileExists(d.file("gone.cfg")));
                       }},
        UnreadableCase{"EmptyName", [](const TempDir&) {}, {"autoconfig", ""}, "Could not read autoconfig file",
                       [](const TempDir& d) { EXPECT_FALSE(fileExists(d.file("autoconfig.cfg"))); }}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

TEST(StartupFilesE2E, ALinkedAutoconfigStaysALinkAndItsTargetIsWritten)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directory(dir.file("settings"));
    writeFile(dir.file("settings/real.cfg"), "sv_name = Linked\n");
    // The target is relative to the folder the link is in, so it leads to the file written above.
    ASSERT_EQ(::symlink("settings/real.cfg", dir.file("autoconfig.cfg").c_str()), 0);

    runToTheLoop(dir, {});
    // A dump that renamed a new file onto this path would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("autoconfig.cfg")).st_mode));
    const std::string text = readFile(dir.file("settings/real.cfg")).value_or("");
    // The target began with sv_name, so this heading at its very start proves that the server
    // rewrote it.
    EXPECT_EQ(text.rfind("# BEGIN CONFIG VARIABLES", 0), 0u) << text;
    EXPECT_TRUE(hasLineStarting(text, "sv_name = Linked ")) << text;
}

TEST(StartupFilesE2E, AFailedDumpIsReported)
{
    TempDir dir;
    prepareServerDir(dir.path());
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    // Something the dump cannot replace takes the file's place during the run.
    ASSERT_EQ(::unlink(dir.file("autoconfig.cfg").c_str()), 0);
    // A directory that isn't empty can be neither opened for writing nor replaced by renaming a
    // file onto it, so the dump at exit has to fail.
    ASSERT_EQ(::mkdir(dir.file("autoconfig.cfg").c_str(), 0700), 0);
    writeFile(dir.file("autoconfig.cfg/inside"), "x");
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    EXPECT_EQ(countLines(orv.outputLines(), "Could not write the autoconfig file"), 1) << orv.output();
    EXPECT_EQ(listDir(dir.file("autoconfig.cfg")), std::vector<std::string>{"inside"});
}

TEST(StartupFilesE2E, AMissingOrUnnamedDataDirectoryFailsStartUpNamingIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {"missing Base", {}, "Could not enter the data directory 'Base': No such file or directory"},
        {"missing named folder", {"base", "Elsewhere"},
         "Could not enter the data directory 'Elsewhere': No such file or directory"},
        {"empty name", {"base", ""}, "Could not enter the data directory '': no data directory was named"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        prepareServerDir(dir.path());
        // Base is removed in every case, including those that name another folder or none.
        std::filesystem::remove_all(dir.file("Base"));
        const std::vector<std::string> lines = runFailing(dir, c.args);
        EXPECT_EQ(countLines(lines, c.line), 1) << c.name;
        EXPECT_EQ(countLines(lines, "STARTUP FAILED: no data directory"), 1) << c.name;
        // Nothing was indexed or run from the folder the server started in.
        EXPECT_EQ(countLines(lines, "Running autostart script"), 0) << c.name;
    }
}

// With two links to their own folder, a walk that follows links sees twice as many paths at each
// level: 8 at depth 3, 1024 at depth 10. The third link leads from Scripts back up to Base. The
// checks are those of runToTheLoop: the autostart line in time, and a clean exit.
TEST(StartupFilesE2E, LinksThatLoopInsideTheDataDirectoryDoNotStallStartUp)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_EQ(::symlink(".", dir.file("Base/x").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.file("Base/y").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.file("Base/Scripts/up").c_str()), 0);
    runToTheLoop(dir, {});
}

} // namespace
