// A joined client writes what its server's code and messages make it write
// (console and chat lines, their logs, standard output) within a bound: a
// server whose scripts flood the chat, send 200 messages a tick, add a shader
// of a long name or make natives print their own errors in a loop grows each
// file of the client's Logs/ and its standard output by well under 1 MiB in
// 10 s, and a ban's reason the server sends during the flood is still shown.
// A client of a stock Base server sees no bound at work and no refusal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ServerWithClient.h"

namespace output_bound_e2e_test {

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// The server bans its player, with a reason, once it has been there for 200
// ticks; the client floods from its 30th tick, the server from its
// player's 30th.
const char* kScriptHead = R"(
int step = 0;
int present = 0;
string sized(int bytes)
{
    string s = "x";
    while (int(s.length) < bytes)
        s += s;
    return s.substr(0, bytes);
}
void onTick(CRules@ this)
{
    step++;
    if (isServer()) {
        if (getPlayerCount() == 0)
            return;
        present++;
        if (present == 200) {
            CPlayer@ p = getPlayer(0);
            if (p !is null)
                getSecurity().ban(p, 1, "the output flood is over");
        }
        if (present > 30)
            serverFlood();
        return;
    }
    if (step < 30)
        return;
    if (step == 30)
        print("flood: begins");
    clientFlood();
}
)";

struct Row
{
    const char* name;
    // The script's serverFlood() and clientFlood().
    const char* floods;
    // A text the client writes once the flood has begun.
    const char* begun;
};

const Row kRows[] = {
    {"AddToChat",
     "void serverFlood() {}\n"
     "void clientFlood() { string s = sized(1024); for (int i = 0; i < 500; i++) client_AddToChat(s + i); }\n",
     "flood: begins"},
    {"SendMsgToAll",
     "void serverFlood() { string s = sized(280); for (int i = 0; i < 200; i++) "
     "getNet().server_SendMsg('msgflood ' + step + '-' + i + s); }\n"
     "void clientFlood() {}\n",
     "msgflood "},
    {"AddShader",
     "void serverFlood() {}\n"
     "void clientFlood() { string s = sized(65536); for (int i = 0; i < 20; i++) getDriver().AddShader(s, 1.0f); }\n",
     "flood: begins"},
    {"NativesOwnLines",
     "void serverFlood() {}\n"
     "void clientFlood()\n"
     "{\n"
     "    string s = sized(70000);\n"
     "    for (int i = 0; i < 30; i++) {\n"
     "        CBitStream text;\n"
     "        text.write_string(s);\n"
     "        CBitStream plain;\n"
     "        plain.write_u32(0xffffffff);\n"
     "        plain.write_u32(0x12345678);\n"
     "        plain.Decompress();\n"
     "        CFileMatcher matcher('nosuch' + step + '-' + i + sized(16000) + '.cfg');\n"
     "    }\n"
     "}\n",
     "flood: begins"},
};

// Every file of the folder with its size.
std::map<std::string, std::uintmax_t> fileSizes(const std::string& dir)
{
    std::map<std::string, std::uintmax_t> sizes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file(error))
            sizes[entry.path().filename().string()] = entry.file_size(error);
    return sizes;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class OutputBoundE2E : public ::testing::TestWithParam<Row>
{
};

TEST_P(OutputBoundE2E, AFloodGrowsTheLogsAndStandardOutputByABoundedAmount)
{
    const Row& row = GetParam();
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "OutputFlood.as", std::string(kScriptHead) + row.floods);
    });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << client.errorOutput();
    ASSERT_TRUE(client.waitForLine(row.begun)) << client.output().substr(0, 20000) << client.errorOutput();

    // The growth over a few seconds of flood, as a rate: under 1 MiB in 10 s.
    const std::string logs = game.clientDir.file("Logs");
    const auto start = std::chrono::steady_clock::now();
    const auto sizesBefore = fileSizes(logs);
    const size_t outBefore = client.output().size();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sizesAfter = fileSizes(logs);
    const size_t outAfter = client.output().size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double limit = double(1 << 20) * seconds / 10.0;

    ASSERT_FALSE(sizesAfter.empty()) << "no logs in " << logs;
    bool sawChatLog = false;
    for (const auto& [name, size] : sizesAfter) {
        const auto before = sizesBefore.find(name);
        const std::uintmax_t grown = size - (before == sizesBefore.end() ? 0 : before->second);
        EXPECT_LT(double(grown), limit) << name << " grew by " << grown << " in " << seconds << " s";
        if (name.rfind("chat-", 0) == 0) {
            sawChatLog = true;
            struct stat st{};
            ASSERT_EQ(::stat((logs + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
    EXPECT_TRUE(sawChatLog) << "no chat log in " << logs;
    EXPECT_LT(double(outAfter - outBefore), limit) << "standard output grew by " << (outAfter - outBefore);
    // The bound was at work, and says so.
    EXPECT_GE(countLines(client.outputLines(), "lines of the server's scripts were not printed"), 1);

    // The server's ban during the flood: its reason shows.
    ASSERT_TRUE(client.waitForLine("Reason: the output flood is over"))
        << client.output().substr(client.output().size() > 20000 ? client.output().size() - 20000 : 0);
    client.interrupt();
    EXPECT_TRUE(client.waitForExit().has_value()) << client.errorOutput();
    server.interrupt();
    EXPECT_TRUE(server.waitForExit().has_value()) << server.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Floods, OutputBoundE2E, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A stock Base server's scripts: the client plays, and nothing of theirs is
// held back or refused.
TEST(OutputBoundStockE2E, AClientOfAStockServerSeesNoBoundAndNoRefusal)
{
    ServerWithClient game(true);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << client.errorOutput();
    // Its player spawns, as on any join.
    ASSERT_TRUE(server.waitForLine("spawned as character")) << server.output();
    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value()) << client.output();
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();
    for (const char* word : {"were not printed", "held back", "refused", "Refused", "may not"})
        EXPECT_EQ(countLines(client.outputLines(), word), 0) << word << "\n" << client.output();
    server.interrupt();
    EXPECT_TRUE(server.waitForExit().has_value());
}

} // namespace

} // namespace output_bound_e2e_test
