// The compiled modules kept in "Cache/compiled/", through the real server: a
// start from them prints what a start that builds every module prints (a
// script's exception report and a global's value among it), a damaged file
// is refused with its line and the game still starts, and a client still
// joins.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

const char* const kRules = "int base = 40 + 2;\n"
                           "bool seen = false;\n"
                           "void onTick(CRules@ this)\n"
                           "{\n"
                           "    if (seen) return;\n"
                           "    seen = true;\n"
                           "    print(\"cache test: first tick, base \" + base);\n"
                           "    int z = 0;\n"
                           "    print(\"cache test: \" + (1 / z));\n"
                           "}\n";

void addRules(const TempDir& dir)
{
    const std::string mode = dir.file("Base/Rules/Base/gamemode.cfg");
    std::string config = readFile(mode).value_or("");
    const std::string scripts = "scripts = BaseRules.as";
    const size_t at = config.find(scripts);
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, scripts.size(), scripts + "; CacheTest.as");
    writeFile(mode, config);
    writeFile(dir.file("Base/Rules/Base/CacheTest.as"), kRules);
    // One map, so that every start prints the same.
    writeFile(dir.file("Base/Rules/Base/mapcycle.cfg"), "mapcycle = Maps/Ridge.orv\nEndConfigFile\n");
}

// The start's lines up to the end of the first tick's exception report,
// without their times and the process id.
std::vector<std::string> startToFirstTick(const TempDir& dir, const std::vector<std::string>& args)
{
    OrvProcess orv(dir.path(), args);
    EXPECT_TRUE(orv.waitForLine("cache test: first tick, base 42")) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(orv.waitForLine("Divide by zero")) << orv.output();
    EXPECT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output();
    orv.interrupt();
    const auto status = orv.waitForExit();
    EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();
    std::vector<std::string> lines;
    const std::regex time("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] ");
    for (const std::string& line : orv.outputLines()) {
        if (line.find("PID: ") != std::string::npos)
            continue;
        lines.push_back(std::regex_replace(line, time, ""));
        if (line.find("Divide by zero") != std::string::npos)
            break;
    }
    return lines;
}

// A first start writes the autoconfig file and the other caches, which
// changes what later starts print; then a start that builds every module.
std::vector<std::string> firstStartsThatBuild(const TempDir& dir, const std::vector<std::string>& args)
{
    startToFirstTick(dir, args);
    fs::remove_all(dir.file("Cache/compiled"));
    return startToFirstTick(dir, args);
}

std::map<std::string, fs::file_time_type> keptFiles(const TempDir& dir)
{
    std::map<std::string, fs::file_time_type> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir.file("Cache/compiled"), error))
        files[entry.path().filename().string()] = entry.last_write_time();
    return files;
}

// A server directory with the rules, started until its modules are kept:
// what those starts printed and the kept files.
struct KeptServer
{
    TempDir dir;
    std::vector<std::string> args = withOwnPort();
    std::vector<std::string> built;
    std::map<std::string, fs::file_time_type> kept;

    KeptServer()
    {
        prepareServerDir(dir.path());
        addRules(dir);
        built = firstStartsThatBuild(dir, args);
        kept = keptFiles(dir);
    }
};

TEST(CompiledModuleCacheE2E, AStartFromKeptModulesPrintsWhatAStartThatBuildsThemPrints)
{
    KeptServer server;
    const TempDir& dir = server.dir;
    const std::vector<std::string>& args = server.args;
    const std::vector<std::string>& built = server.built;
    const auto& kept = server.kept;
    ASSERT_GE(kept.size(), 5u);
    EXPECT_EQ(countLines(built, "Script cache:"), 0);
    // The exception report names the script's line.
    EXPECT_GE(countLines(built, "Line 9"), 1) << ::testing::PrintToString(built);

    const std::vector<std::string> loaded = startToFirstTick(dir, args);
    EXPECT_EQ(loaded, built);
    // Nothing was built again, so nothing was written again.
    EXPECT_EQ(keptFiles(dir), kept);
}

TEST(CompiledModuleCacheE2E, DamagedKeptModulesAreRefusedWithALineEachAndTheGameStarts)
{
    KeptServer server;
    const TempDir& dir = server.dir;
    const std::vector<std::string>& args = server.args;
    const std::vector<std::string>& built = server.built;
    const auto& kept = server.kept;
    ASSERT_GE(kept.size(), 5u);

    // One file with a changed byte.
    const std::string first = dir.file("Cache/compiled/" + kept.begin()->first);
    std::string bytes = readFile(first).value_or("");
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    writeFile(first, bytes);
    std::vector<std::string> lines = startToFirstTick(dir, args);
    EXPECT_EQ(countLines(lines, "Script cache: refused "), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(countLines(lines, "(its digest does not match); building from source"), 1);

    // Every file cut short: a few lines, then one that says the rest is not
    // reported; the game starts all the same.
    for (const auto& [name, time] : keptFiles(dir)) {
        const std::string path = dir.file("Cache/compiled/" + name);
        writeFile(path, readFile(path).value_or("").substr(0, 100));
    }
    lines = startToFirstTick(dir, args);
    EXPECT_EQ(countLines(lines, "Script cache: refused "), 4) << ::testing::PrintToString(lines);
    EXPECT_EQ(countLines(lines, "Script cache: further refused files are not reported"), 1);
    EXPECT_EQ(countLines(lines, "Script cache:"), 5);

    // The builds wrote good files again.
    EXPECT_EQ(startToFirstTick(dir, args), built);
}

TEST(CompiledModuleCacheE2E, AClientJoinsWithItsOwnKeptModules)
{
    TempDir serverDir;
    prepareServerDir(serverDir.path());
    const int port = freePort();
    OrvProcess server(serverDir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(server.waitForLine("Orv autostart: InitializeGame()")) << server.output();
    TempDir clientDir;
    prepareServerDir(clientDir.path());
    for (int run = 0; run < 2; ++run) {
        OrvProcess client(clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
        ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << "run " << run << "\n"
                                                                            << client.output() << server.output();
        EXPECT_EQ(countLines(client.outputLines(), "Script cache:"), 0) << client.output();
        client.interrupt();
        const auto status = client.waitForExit();
        EXPECT_TRUE(status && status->exitedWith(0)) << client.output() << client.errorOutput();
    }
    server.interrupt();
    const auto status = server.waitForExit();
    EXPECT_TRUE(status && status->exitedWith(0)) << server.output();
}

} // namespace
