/*
 * Checks the log file class on real files in a temporary directory made for each test: what
 * reaches the file, what is echoed to standard output, and what happens when the file cannot be
 * opened yet. Echoes are captured, so file and screen are compared separately. The last test also
 * covers the file handle, which reports failed opens through the registered application log,
 * depending on a global switch.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/LogFile.h"
#include "support/OrvProcess.h"

namespace log_file_test {

using namespace orvtest;

namespace {
struct LogFileTest : ::testing::Test
{
    TempDir dir;
    // The switch is global, so it is put back even when a test fails halfway; otherwise later
    // tests would run with reporting on.
    void TearDown() override { reportFileOpenErrors = false; }
};
} // namespace

TEST_F(LogFileTest, AppendsLinesToExistingContentAndEchoes)
{
    const std::string path = dir.file("log.txt");
    writeFile(path, "old\n");
    testing::internal::CaptureStdout();
    {
        CLogFile log(path.c_str(), true);
        log.write("first");
        // With two texts the first goes to the file and the second to the screen.
        log.write("file side", "screen side");
        // Each line is in the file as soon as it is written.
        EXPECT_EQ(readFile(path), "old\nfirst\nfile side\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nscreen side\n");
}

TEST_F(LogFileTest, NullPathOnlyEchoes)
{
    testing::internal::CaptureStdout();
    CLogFile log(nullptr, true);
    log.write("shown");
    EXPECT_FALSE(log.isOpen());
    // Without a path there is nothing to reopen, so this fails however often it is called.
    EXPECT_FALSE(log.reopen());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
}

TEST_F(LogFileTest, PrintfWritesLongTextsWholeAndAddsItsOwnNewline)
{
    const std::string path = dir.file("log.txt");
    CLogFile log(path.c_str(), false);
    const std::string longText(1500, 'y');
    log.printf("Using file '%s'", longText.c_str());
    log.printf("line end\n");
    // The newline is added without looking at the text, so "line end\n" is followed by an empty
    // line.
    EXPECT_EQ(readFile(path), "Using file '" + longText + "'\nline end\n\n");
}

TEST_F(LogFileTest, LinesWrittenBeforeTheDirectoryExistsReachTheFileOnReopen)
{
    const std::string path = dir.file("Logs/app.txt");
    testing::internal::CaptureStdout();
    CLogFile log(path.c_str(), true);
    // The directory is missing, so the open has failed; the line must be held until reopen()
    // succeeds and then be written ahead of later ones.
    log.write("early line");
    EXPECT_FALSE(log.isOpen());
    std::filesystem::create_directory(dir.file("Logs"));
    ASSERT_TRUE(log.reopen());
    log.write("later line");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(path), "early line\nlater line\n");
}

// An owner-only log (the chat's): a new file, one made before the directory
// existed and one that was there already readable by all end up 0600, and
// an existing one keeps what it held.
TEST_F(LogFileTest, AnOwnerOnlyLogIsReadableByItsOwnerAlone)
{
    // The mask keeps the read, write and execute bits for owner, group and others, and drops the
    // set-id and sticky bits.
    const auto mode = [](const std::string& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    const std::string fresh = dir.file("fresh.txt");
    const std::string existing = dir.file("existing.txt");
    writeFile(existing, "old\n");
    // Starts at 0644, so the log has to tighten a file it did not create.
    std::filesystem::permissions(existing, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const std::string late = dir.file("Later/chat.txt");
    {
        CLogFile a(fresh.c_str(), false, true);
        CLogFile b(existing.c_str(), false, true);
        CLogFile c(late.c_str(), false, true);
        a.write("a");
        b.write("b");
        // Made only after c was constructed, so that c's first open fails and reopen() is what
        // creates the file.
        std::filesystem::create_directory(dir.file("Later"));
        ASSERT_TRUE(c.reopen());
    }
    EXPECT_EQ(mode(fresh), ownerOnly);
    EXPECT_EQ(mode(existing), ownerOnly);
    EXPECT_EQ(mode(late), ownerOnly);
    EXPECT_EQ(readFile(existing), "old\nb\n");
}

TEST_F(LogFileTest, ControlCharactersFromTextNeverReachFileOrScreen)
{
    const std::string path = dir.file("log.txt");
    testing::internal::CaptureStdout();
    CLogFile log(path.c_str(), true);
    log.printf("Player %s joined", "evil\x1b[2J\x07name");
    // The escape and bell bytes are dropped one by one; the printable "[2J" after the escape
    // stays, harmless without it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Player evil[2Jname joined\n");
    EXPECT_EQ(readFile(path), "Player evil[2Jname joined\n");
}

TEST_F(LogFileTest, FileHandleReportsFailedOpensOnlyWhenSwitchedOn)
{
    const std::string logPath = dir.file("app.txt");
    CAppLogFile* appLog = new CAppLogFile(logPath.c_str(), false);
    setAppLog(appLog);
    const std::string missing = dir.file("missing/file");

    reportFileOpenErrors = false;
    {
        // The handle accepts the null pointer of a failed fopen and simply counts as not open.
        CFileHandle handle(std::fopen(missing.c_str(), "rb"));
        EXPECT_FALSE(handle.isOpen());
    }
    EXPECT_EQ(readFile(logPath), "");

    reportFileOpenErrors = true;
    {
        CFileHandle handle(std::fopen(missing.c_str(), "rb"));
        EXPECT_FALSE(handle.isOpen());
    }
    // The handle is given only a null pointer, so the reason comes from errno as fopen left it; a
    // call in between that changes errno would change this text.
    EXPECT_EQ(readFile(logPath), std::string("File open error: ") + std::strerror(ENOENT) + "\n");

    {
        CFileHandle handle(std::fopen(logPath.c_str(), "rb"));
        EXPECT_TRUE(handle.isOpen());
        handle.close();
        EXPECT_FALSE(handle.isOpen());
    }
    // Deleting the log also clears the registered pointer, so later code does not find a dangling
    // one.
    delete appLog;
    EXPECT_EQ(getAppLog(), nullptr);
}

} // namespace log_file_test
