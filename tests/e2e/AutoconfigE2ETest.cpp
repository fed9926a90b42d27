// The autoconfig file through the real server: written back at shutdown with
// every game property, private to its owner, and read back at the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {
// One run of the server in dir on the port, ended by Ctrl+C; the autoconfig
// file after it.
std::string runOnce(const TempDir& dir, const std::string& port)
{
    OrvProcess orv(dir.path(), {"port", port});
    EXPECT_TRUE(orv.waitForLine("Game DLL initialized.")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    return readFile(dir.file("autoconfig.cfg")).value_or("");
}

mode_t permissions(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

std::string withClSexZero(std::string text)
{
    const std::string one = "\ncl_sex = 1 ";
    if (auto at = text.find(one); at != std::string::npos)
        text.replace(at, one.size(), "\ncl_sex = 0 ");
    return text;
}
// The text with the default port in place of the port it ran on (the value
// column keeps its width).
std::string withDefaultPort(std::string text, const std::string& port)
{
    const std::string ran = "\nsv_port = " + port + " ";
    if (auto at = text.find(ran); at != std::string::npos) {
        std::string shown = "\nsv_port = 50301 ";
        if (port.size() > 5)
            shown.append(port.size() - 5, ' ');
        text.replace(at, ran.size(), shown);
        if (port.size() < 5)
            text.erase(at + shown.size(), 5 - port.size());
    }
    return text;
}
// The start-up properties' golden file plus what the running start-up adds
// after the graphics task's start: cfg_version, then the physics time graph's.
std::string withConfigVersion(std::string text)
{
    const std::string line = "cfg_version = 1" + std::string(58, ' ') +
                             "# Manages migrating from one config version to the next.\n" + "g_physicsgraph = false" +
                             std::string(51, ' ') + "# Debug/optimization info. Turns on/off the physics time graph.\n";
    if (auto at = text.find("\nc_bgcolor = "); at != std::string::npos)
        text.insert(at + 1, line);
    return text;
}
} // namespace

TEST(AutoconfigE2E, FirstRunWritesEveryPropertyPrivately)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string port = std::to_string(freePort());
    const std::string text = withDefaultPort(runOnce(dir, port), port);
    EXPECT_EQ(withClSexZero(text), withConfigVersion(readFile(dataFile("autoconfig-fresh.cfg")).value_or("?")));
    EXPECT_EQ(permissions(dir.file("autoconfig.cfg")), 0600u);
    // The graphics task's start: an empty system report (the null driver
    // reports nothing) and the chat log of this start.
    EXPECT_EQ(readFile(dir.file("Logs/system.txt")), std::optional<std::string>(""));
    int chatLogs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("Logs")))
        chatLogs += entry.path().filename().string().rfind("chat-", 0) == 0;
    EXPECT_EQ(chatLogs, 1);
}

TEST(AutoconfigE2E, HandWrittenValuesComeBackCanonicalAndStayStable)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string port = std::to_string(freePort());
    writeFile(dir.file("autoconfig.cfg"), "sv_test = 1\n"
                                          "sv_name = My Server   # a comment\n"
                                          "c_bgcolor = 10;20;30\n"
                                          "unknown_key = 5\n"
                                          "g_locale = de\n"
                                          "sv_port = " + port + "\n"
                                          "sv_gravity = 3.50\n"
                                          // Forced at every start whatever the file says.
                                          "v_driver = 5\n"
                                          "g_debugdialogs = 1\n"
                                          "g_reloadfiles_count = 5\n"
                                          "g_reloadfiles_wait = 4\n"
                                          "v_drawhud = 0\n"
                                          "cc_key = 13\n");
    const std::string first = runOnce(dir, port);
    const auto lines = splitLines(first);
    auto hasLine = [&](const std::string& start) {
        for (const auto& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(hasLine("sv_test = true "));
    EXPECT_TRUE(hasLine("sv_name = My Server "));
    EXPECT_TRUE(hasLine("c_bgcolor = 255 10 20 30 "));
    EXPECT_TRUE(hasLine("g_locale = en "));
    EXPECT_TRUE(hasLine("sv_port = " + port + " "));
    EXPECT_TRUE(hasLine("sv_gravity = 3.5 "));
    EXPECT_FALSE(hasLine("unknown_key"));
    EXPECT_TRUE(hasLine("v_driver = 0 "));
    EXPECT_TRUE(hasLine("g_debugdialogs = false "));
    EXPECT_TRUE(hasLine("g_reloadfiles_count = 0 "));
    EXPECT_TRUE(hasLine("g_reloadfiles_wait = 0 "));
    EXPECT_TRUE(hasLine("v_drawhud = true "));
    EXPECT_TRUE(hasLine("cc_key = 13 "));
    EXPECT_EQ(permissions(dir.file("autoconfig.cfg")), 0600u);

    // The next run reads every value back (the colour too) and writes the same file.
    EXPECT_EQ(runOnce(dir, port), first);
}
