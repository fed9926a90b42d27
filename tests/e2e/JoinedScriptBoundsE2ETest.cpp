// A client runs the scripts of whatever server it joins. A server whose
// client-side rules script grabs memory without end, floods the client's
// Cache/ with files, writes over the client's own map and works on huge
// images: the joined client (its default settings) refuses each with its
// line and keeps ticking, its resident memory stays under 1 GiB, its Cache/
// grows by a bounded amount, its Base/ is untouched, and one Ctrl+C ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ResidentMemory.h"
#include "support/ServerWithClient.h"

namespace joined_script_bounds_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// Each bad step runs in a tick of its own, on the client only; a print
// after a step that should have been aborted shows it was not.
const std::string kClientScript = R"(
int step = 0;
void onTick(CRules@ this)
{
    if (isServer())
        return;
    step++;
    if (step == 20) {
        print("bounds: array step");
        array<int> a;
        a.resize(0x3fffffff);
        print("bounds: array granted " + a.length);
    }
    if (step == 30) {
        print("bounds: text step");
        string s = "0123456789abcdef";
        for (int i = 0; i < 40; i++)
            s += s;
        print("bounds: text granted " + s.length);
    }
    if (step >= 40 && step < 100) {
        string big = "x";
        for (int i = 0; i < 20; i++)
            big += big;
        ConfigFile cfg;
        cfg.add_string("k", big);
        cfg.saveFile("flood" + step);
        cfg.saveFile("flood" + step + "b");
    }
    if (step == 100) {
        ConfigFile cfg;
        cfg.add_string("k", "v");
        for (int i = 0; i < 5; i++) {
            string name = i == 0 ? "line\nfeed" : i == 1 ? "" : i == 2 ? "sub/evil" : i == 3 ? "../escape" : "compiled/x";
            print("bounds: hostile name " + i + " saved " + cfg.saveFile(name));
        }
    }
    if (step == 110) {
        CFileImage img(4, 4, true);
        print("bounds: duel name " + img.setFilename("duel.png", IMAGE_FILENAME_BASE_MAPS));
        print("bounds: duel saved " + img.Save());
    }
    if (step >= 120 && step < 124) {
        CFileImage img(8192, 8192, true);
        img.setFilename("huge", IMAGE_FILENAME_BASE_CACHE);
        print("bounds: huge image saved " + img.Save());
        ImageData@ data = ImageData(8192, 8192);
        print("bounds: huge data of " + data.size());
    }
    if (step == 130)
        print("bounds: all steps done");
    if (step > 130 && step % 30 == 0)
        print("bounds: ticking at " + step);
}
)";

std::map<std::string, std::string> filesBelow(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().string()] = readFile(entry.path().string()).value_or("<unreadable>");
    return files;
}

std::uintmax_t bytesBelow(const std::string& dir)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    if (!fs::exists(dir))
        return 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir, error))
        if (entry.is_regular_file(error))
            bytes += entry.file_size(error);
    return bytes;
}

TEST(JoinedScriptBoundsE2E, AJoinedClientRefusesItsServersHostileScriptsAndGoesOn)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "Bounds.as", kClientScript);
    });
    ASSERT_TRUE(added);
    const std::string clientBase = game.clientDir.file("Base");
    const std::string clientCache = game.clientDir.file("Cache");
    const auto baseBefore = filesBelow(clientBase);
    ASSERT_FALSE(baseBefore.empty());
    ASSERT_TRUE(fileExists(clientBase + "/Maps/duel.png"));

    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    long peakKiB = 0;
    ASSERT_TRUE(waitForLineSampling(client, "Client: joined the server's game", peakKiB)) << client.output();
    const std::uintmax_t cacheBefore = bytesBelow(clientCache);

    ASSERT_TRUE(waitForLineSampling(client, "bounds: all steps done", peakKiB)) << client.output() << client.errorOutput();
    ASSERT_TRUE(waitForLineSampling(client, "bounds: ticking at 180", peakKiB)) << client.output();
    const std::string out = client.output();
    // Each allocation was refused and its script aborted.
    EXPECT_GE(countLines(client.outputLines(), "Out of script memory"), 1) << out;
    EXPECT_EQ(countLines(client.outputLines(), "bounds: array granted"), 0) << out;
    EXPECT_EQ(countLines(client.outputLines(), "bounds: text granted"), 0) << out;
    // The flood stopped at the folder's budget, with a line.
    EXPECT_GE(countLines(client.outputLines(), "would pass the 32 MiB a joined server's scripts may keep"), 1) << out;
    // Hostile names were refused, each of them.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(countLines(client.outputLines(), "bounds: hostile name " + std::to_string(i) + " saved false"), 1)
            << i << "\n"
            << out;
    // The map's name went into the server's folder.
    EXPECT_EQ(countLines(client.outputLines(), "bounds: duel saved true"), 1) << out;
    EXPECT_TRUE(fileExists(clientCache + "/Servers/127.0.0.1-" + std::to_string(game.port) + "/duel.png")) << out;
    // Huge images: refused, never saved.
    EXPECT_EQ(countLines(client.outputLines(), "bounds: huge image saved true"), 0) << out;
    EXPECT_GE(countLines(client.outputLines(), "over the tick's pixels") +
                  countLines(client.outputLines(), "pixels a tick"),
              1)
        << out;

    EXPECT_LT(peakKiB, 1024L * 1024) << "resident KiB " << peakKiB;
    EXPECT_LE(bytesBelow(clientCache), cacheBefore + (std::uintmax_t(64) << 20));
    EXPECT_FALSE(fs::exists(clientCache + "/compiled/x.cfg"));
    EXPECT_FALSE(fs::exists(clientCache + "/sub"));
    EXPECT_TRUE(filesBelow(clientBase) == baseBefore) << "the client's Base/ changed";

    const auto stopped = std::chrono::steady_clock::now();
    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_TRUE(filesBelow(clientBase) == baseBefore) << "the client's Base/ changed on the way out";

    server.interrupt();
    const auto serverStatus = server.waitForExit();
    ASSERT_TRUE(serverStatus.has_value());
    EXPECT_TRUE(serverStatus->exitedWith(0)) << server.output() << server.errorOutput();
}

} // namespace

} // namespace joined_script_bounds_e2e_test
