// Every start compiles every module from its source, on the real server and
// a joined client: nothing is written to "Cache/compiled", and the files an
// older build kept there are never read (planted under the names it gave
// them, a module's name digested, they would be refused with a line and
// written again); the data files' digests are still kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "data/Md5.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

namespace compiled_modules_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// A folder of kept modules as an older build left it: a file for each name
// a module of the game's scripts may have had ("<path>#<number>"), holding
// bytes no build would write. Returns the files and their bytes.
std::map<std::string, std::string> plantOlderModules(const TempDir& dir)
{
    const std::string folder = dir.file("Cache/compiled");
    fs::create_directories(folder);
    std::map<std::string, std::string> planted;
    const fs::path base = dir.file("Base");
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".as")
            continue;
        const std::string path = fs::relative(entry.path(), base).generic_string();
        for (int number = 0; number < 160; ++number) {
            const std::string name = path + "#" + std::to_string(number);
            MD5Digest digest;
            digest.Update(name.data(), u32(name.size()));
            digest.Final();
            const std::string file = std::string(digest.hex()) + ".bin";
            const std::string bytes = "ORVCMOD\n" + name;
            writeFile(folder + "/" + file, bytes);
            planted[file] = bytes;
        }
    }
    return planted;
}

std::map<std::string, std::string> folderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files[entry.path().filename().string()] = readFile(entry.path().string()).value_or("");
    return files;
}

TEST(CompiledModulesE2E, NoneAreWrittenAndThoseAnOlderBuildKeptAreNeverRead)
{
    ServerWithClient game(true);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    stopInOrder(client);
    stopInOrder(server);
    for (const TempDir* dir : {&game.serverDir, &game.clientDir})
        EXPECT_FALSE(fileExists(dir->file("Cache/compiled"))) << dir->path();

    // Started again over an older build's folder: it is left as it was.
    const auto serverPlanted = plantOlderModules(game.serverDir);
    const auto clientPlanted = plantOlderModules(game.clientDir);
    ASSERT_GT(serverPlanted.size(), 1000u);
    OrvProcess again(game.serverDir.path(), {"port", std::to_string(game.port)});
    ASSERT_TRUE(again.waitForLine("Map loaded: ")) << again.output() << again.errorOutput();
    OrvProcess joined(game.clientDir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(game.port)}));
    ASSERT_TRUE(joined.waitForLine("Client: joined the server's game")) << joined.output() << again.output();
    stopInOrder(joined);
    stopInOrder(again);
    EXPECT_EQ(countLines(again.outputLines(), "Script cache"), 0) << again.output();
    EXPECT_EQ(countLines(joined.outputLines(), "Script cache"), 0) << joined.output();
    EXPECT_TRUE(folderFiles(game.serverDir.file("Cache/compiled")) == serverPlanted);
    EXPECT_TRUE(folderFiles(game.clientDir.file("Cache/compiled")) == clientPlanted);
    // The data files' digests are kept (looked for after the second start: a
    // digest is kept only for a file changed over 100 ms before it is read,
    // and a fast build's first start reads the folder's files sooner than
    // that after the test copied them).
    for (const TempDir* dir : {&game.serverDir, &game.clientDir})
        EXPECT_TRUE(fileExists(dir->file("Cache/filedigests.bin"))) << dir->path();
}

} // namespace

} // namespace compiled_modules_e2e_test
