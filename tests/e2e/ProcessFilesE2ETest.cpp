// The server process and its files: a save beyond the file-size limit fails
// with a line instead of ending the process; an unwritable Logs/ is said
// once; a second server in the same folder refuses to start; temporaries an
// earlier run left are removed at start, and nothing else is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

size_t linesWith(const std::string& text, const std::string& part)
{
    const auto lines = splitLines(text);
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

void endWithCtrlC(OrvProcess& orv)
{
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace

// Under a file-size limit a small save is written; a large one fails with a
// line (the process is not ended by SIGXFSZ), the earlier save stays whole
// and no temporary is left; the server goes on and ends normally.
TEST(ProcessFiles, ASaveBeyondTheFileSizeLimitFailsWithALineAndKeepsTheOldSave)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string secret = "fsize-Quartz-9";
    writeFile(dir.file("autoconfig.cfg"),
              "sv_tcpr = 1\nsv_rconpassword = " + secret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)}, [] {
        const rlimit limit{2 << 20, 2 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output();
    TcpLineClient client(port);
    ASSERT_TRUE(client.connected);
    client.send(secret + "\r\n");
    ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();

    client.send("/savemap Keep\r\n");
    ASSERT_TRUE(orv.waitForLine("World saved to Saves/Keep.orv")) << orv.output();
    const std::string savePath = dir.file("Base/Saves/Keep.orv");
    const auto before = readFile(savePath);
    ASSERT_TRUE(before.has_value()) << "no save at " << savePath;

    // Several megabytes of tiles: far beyond the limit.
    client.send("getMap().CreateTileMap(1300, 1300, 8, \"world.png\");\r\n");
    client.send("/savemap Keep\r\n");
    ASSERT_TRUE(orv.waitForLine("Could not save map file Saves/Keep.orv: File too large"))
        << orv.output() << orv.errorOutput();
    client.send("/echo still here\r\n");
    ASSERT_TRUE(orv.waitForLine("still here")) << orv.output();

    EXPECT_EQ(readFile(savePath), before);
    EXPECT_EQ(listDir(dir.file("Base/Saves")), std::vector<std::string>{"Keep.orv"});
    endWithCtrlC(orv);
}

// Logs/ that cannot be written (a file has its name): the server runs, and
// says so once on standard error and once in the console.
TEST(ProcessFiles, LogsThatCannotBeWrittenAreSaidOnce)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Logs"), "not a folder");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output();
    endWithCtrlC(orv);
    const std::string said = "Logs/ cannot be written (Not a directory): this run keeps no log files, no pid file "
                             "and no instance report";
    EXPECT_EQ(linesWith(orv.errorOutput(), said), 1u) << orv.errorOutput();
    EXPECT_EQ(linesWith(orv.output(), said), 1u) << orv.output();
    EXPECT_EQ(readFile(dir.file("Logs")), "not a folder");
}

// A second server started in the folder of a running one refuses to start,
// with a line, and leaves the first one's pid file alone; once the first has
// died (killed outright, no tidy end), the next one starts.
TEST(ProcessFiles, ASecondServerInTheSameFolderRefusesToStart)
{
    TempDir dir;
    prepareServerDir(dir.path());
    OrvProcess first(dir.path(), withOwnPort());
    ASSERT_TRUE(first.waitForLine("Game DLL initialized.")) << first.output() << first.errorOutput();
    ASSERT_EQ(readFile(dir.file("Logs/pid.txt")), std::to_string(first.pid()));

    const std::string refusal = "Another Orv process runs in this folder: this one does not start";
    {
        OrvProcess second(dir.path(), withOwnPort());
        const auto status = second.waitForExit();
        ASSERT_TRUE(status.has_value()) << "the second server kept running:\n" << second.output();
        EXPECT_TRUE(status->exitedWith(1)) << second.output();
        EXPECT_EQ(linesWith(second.output(), refusal), 1u) << second.output();
        EXPECT_EQ(linesWith(second.errorOutput(), refusal), 1u) << second.errorOutput();
        EXPECT_EQ(linesWith(second.output(), "Game DLL initialized."), 0u) << second.output();
    }
    EXPECT_EQ(readFile(dir.file("Logs/pid.txt")), std::to_string(first.pid()));

    first.sendSignal(SIGKILL);
    ASSERT_TRUE(first.waitForExit().has_value());
    OrvProcess third(dir.path(), withOwnPort());
    ASSERT_TRUE(third.waitForLine("Game DLL initialized.")) << third.output() << third.errorOutput();
    EXPECT_EQ(readFile(dir.file("Logs/pid.txt")), std::to_string(third.pid()));
    endWithCtrlC(third);
}

// Temporaries of ours that an earlier run left are removed at start; files
// that only look a little like them, and links, stay.
TEST(ProcessFiles, StaleTemporariesOfOursAreRemovedAtStartAndNothingElse)
{
    TempDir dir;
    prepareServerDir(dir.path());
    fs::create_directories(dir.file("Base/Saves"));
    fs::create_directories(dir.file("Base/Security"));
    fs::create_directories(dir.file("Mods/some/Maps"));
    const std::vector<std::string> ours = {
        ".autoconfig.cfg.tmp4242-0",
        "Base/Saves/.Keep.orv.tmp17-3",
        "Base/Security/.blacklist.cfg.tmp99999-12",
        "Mods/some/Maps/.Hill.png.part-aZ09bY18",
    };
    const std::vector<std::string> others = {
        "notes.tmp",
        ".notes.tmp",
        "Base/Saves/Keep.orv.tmp",
        "Base/Saves/.Keep.orv.tmp17-",
        "Base/Saves/.Keep.orv.tmpx-3",
        "Base/Saves/.tmp1-1",
        "Mods/some/Maps/.Hill.png.part-short",
        "Mods/some/Maps/.Hill.png.part-aZ09bY18x",
    };
    for (const std::string& name : ours)
        writeFile(dir.file(name), "half a file");
    for (const std::string& name : others)
        writeFile(dir.file(name), "keep me");
    // A link of our shape leads outside: neither it nor its target goes.
    TempDir outside;
    writeFile(outside.file("precious"), "keep me");
    fs::create_symlink(outside.file("precious"), dir.file("Base/Saves/.Linked.orv.tmp5-5"));

    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();
    endWithCtrlC(orv);

    for (const std::string& name : ours)
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(name)))) << name;
    for (const std::string& name : others)
        EXPECT_EQ(readFile(dir.file(name)), "keep me") << name;
    EXPECT_TRUE(fs::is_symlink(dir.file("Base/Saves/.Linked.orv.tmp5-5")));
    EXPECT_EQ(readFile(outside.file("precious")), "keep me");
    const auto appLog = readFile(dir.file("Logs/app.txt")).value_or("");
    EXPECT_EQ(linesWith(appLog, "Removed a temporary file left by an earlier run: "), ours.size()) << appLog;
}

// A data directory named by an empty word is no directory: the start-up
// fails, and the temporaries of our shape elsewhere on the machine (another
// server's save being written) are not this run's to remove.
TEST(ProcessFiles, ADataDirectoryWithoutANameRemovesNoTemporariesOutsideTheFolder)
{
    TempDir dir;
    prepareServerDir(dir.path());
    TempDir other;
    fs::create_directories(other.file("Base/Saves"));
    const std::string elsewhere = other.file("Base/Saves/.Keep.orv.tmp17-3");
    writeFile(elsewhere, "being written");

    OrvProcess orv(dir.path(), withOwnPort({"base", ""}));
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exited && status->code != 0) << orv.output() << orv.errorOutput();
    EXPECT_EQ(linesWith(orv.output(), "no data directory was named"), 1u) << orv.output();
    EXPECT_EQ(readFile(elsewhere), "being written");
    const auto appLog = readFile(dir.file("Logs/app.txt")).value_or("");
    EXPECT_EQ(linesWith(appLog, "Removed a temporary file"), 0u) << appLog;
}

// The data files' digests kept for the next start (Cache/filedigests.bin): a
// kept file that is damaged, a pipe or a link gets one line, the start goes
// on (it neither waits on a pipe nor follows a link) and writes a sound file
// in its place, which the next start reads without a line.
TEST(ProcessFiles, KeptDataFileDigestsThatFailTheirChecksGetOneLineAndAreWrittenAnew)
{
    TempDir dir;
    prepareServerDir(dir.path());
    fs::create_directories(dir.file("Cache"));
    const std::string kept = dir.file("Cache/filedigests.bin");
    TempDir outside;
    writeFile(outside.file("elsewhere.bin"), "kept elsewhere");

    // Digests are kept only for files whose last change lies well before the
    // start: wait until the copied data files are old enough.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto newestChange = [&] {
        auto newest = std::filesystem::file_time_type::min();
        for (const auto& entry : fs::recursive_directory_iterator(dir.file("Base")))
            newest = std::max(newest, entry.last_write_time());
        return newest;
    };
    while (std::filesystem::file_time_type::clock::now() - newestChange() < std::chrono::seconds(3) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    struct Case
    {
        const char* name;
        void (*plant)(const std::string& kept, const std::string& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"damaged", [](const std::string& k, const std::string&) { writeFile(k, "not a file of digests at all"); },
         "(not a digest file)"},
        {"a pipe", [](const std::string& k, const std::string&) { ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0); },
         "(not a regular file)"},
        {"a link", [](const std::string& k, const std::string& e) { fs::create_symlink(e, k); }, "(a link)"},
    };
    for (const Case& c : cases) {
        fs::remove(kept);
        c.plant(kept, outside.file("elsewhere.bin"));
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << c.name << "\n" << orv.output();
        endWithCtrlC(orv);
        EXPECT_EQ(linesWith(orv.output(), "File digests: refused " + kept), 1u) << c.name << "\n" << orv.output();
        EXPECT_EQ(linesWith(orv.output(), c.reason), 1u) << c.name << "\n" << orv.output();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept))) << c.name;
        EXPECT_EQ(readFile(outside.file("elsewhere.bin")).value_or(""), "kept elsewhere") << c.name;
    }
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    endWithCtrlC(orv);
    EXPECT_EQ(linesWith(orv.output(), "File digests: refused"), 0u) << orv.output();
}
