// Network recordings on the real binary: our client records a short game on
// our server and saves it when it leaves; a client given the recording plays
// it back, one record a tick, to "DEMO ENDED". Recordings cut short or whose
// lengths lie end playback with "DEMO ENDED" and a line, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/ClientEnd.h"
#include "support/OrvProcess.h"
#include "support/StopInOrder.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Claimed counts that stand for no file, and for a file of two bytes.
constexpr uint32_t kNoFile = 0xFFFFFFFFu;
constexpr uint32_t kCutCount = 0xFFFFFFFEu;

// A recording file: the u32 byte count in host order, then the bytes.
void writeNetlog(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t claimedCount)
{
    if (claimedCount == kCutCount) {
        writeFile(path, std::string(2, '\0'));
        return;
    }
    std::string file(sizeof claimedCount, '\0');
    std::memcpy(file.data(), &claimedCount, sizeof claimedCount);
    file.append(bytes.begin(), bytes.end());
    writeFile(path, file);
}

// The record types of a saved recording, in order (every record is whole
// bytes: a type, and for packet records a u32 bit count of whole bytes).
std::vector<uint8_t> recordTypes(const std::string& file)
{
    std::vector<uint8_t> types;
    size_t at = 4;
    while (at < file.size()) {
        const uint8_t type = static_cast<uint8_t>(file[at++]);
        types.push_back(type);
        if (type != 1 && type != 2)
            continue;
        if (at + 4 > file.size())
            break;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | static_cast<uint8_t>(file[at++]);
        at += bits / 8;
    }
    return types;
}

// Says when a player has been in the game for two seconds.
const char* const kTwoSeconds = "int withPlayer = 0;\n"
                                "void onTick(CRules@ this) {\n"
                                "  if (getPlayerCount() > 0 && ++withPlayer == 60) print(\"two seconds of game\");\n"
                                "}\n";

TEST(NetRecordingE2E, AShortGameIsRecordedOnLeavingAndPlaysBackToDemoEnded)
{
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) { added = addBaseRulesScript(dir.path(), "TwoSeconds.as", kTwoSeconds); });
    ASSERT_TRUE(added);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::string netlog = game.clientDir.file("short-game.netlog");

    // The recording holds what the players said: its owner's only, whatever
    // the umask lets through (and a file that was there is made so too).
    writeFile(netlog, "an older recording");
    ::chmod(netlog.c_str(), 0644);
    const mode_t umaskBefore = ::umask(022);
    OrvProcess& recorder = game.startClient({"recordnetlog", netlog});
    ::umask(umaskBefore);
    ASSERT_TRUE(recorder.waitForLine("Client: joined the server's game")) << recorder.output() << server.output();
    // Two seconds of snapshots go into the recording.
    ASSERT_TRUE(server.waitForLine("two seconds of game")) << server.output();
    stopInOrder(recorder);
    EXPECT_NE(countContaining(recorder.outputLines(), "Saved netlog to " + netlog), 0u) << recorder.output();
    const auto saved = readFile(netlog);
    ASSERT_TRUE(saved.has_value());
    ASSERT_GT(saved->size(), 4u + 40u);
    struct stat info{};
    ASSERT_EQ(::stat(netlog.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Packets from the server (a server in game sends a snapshot every
    // tick, so ticks without one are few, kept as empty records), and the
    // end record last; nothing for a server side this client does not have.
    const std::vector<uint8_t> types = recordTypes(*saved);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), 1);
    EXPECT_EQ(types.back(), 3);
    size_t packets = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        packets += types[i] == 1 ? 1 : 0;
        EXPECT_TRUE(types[i] == 0 || types[i] == 1 || (types[i] == 3 && i + 1 == types.size())) << int(types[i]);
    }
    EXPECT_GT(packets, 10u);
    game.client.reset();

    OrvProcess& player = game.startClient({"playnetlog", netlog});
    ASSERT_TRUE(player.waitForLine("DEMO ENDED")) << player.output() << player.errorOutput();
    const auto lines = player.outputLines();
    // The recorded game was played: the client read the server's rules and
    // map from the recording, then the end record ended it.
    EXPECT_NE(countContaining(lines, "Playing netlog " + netlog), 0u) << player.output();
    EXPECT_NE(countContaining(lines, "Client: joined the server's game"), 0u) << player.output();
    EXPECT_EQ(countContaining(lines, "ReadLog: "), 0u) << player.output();
    EXPECT_EQ(countContaining(lines, "Invalid netlog type"), 0u) << player.output();
    // The live connection is left at once (the server does not wait for a
    // join); the playback goes on to its end all the same.
    EXPECT_EQ(countContaining(lines, "DISCONNECTED FROM SERVER"), 0u) << player.output();
    // The recording was the game of this client without a window: played to
    // its end record, the client ends in order.
    expectClientEndsOnItsOwn(player, 0);
    stopInOrder(server);
}

struct BrokenNetlog
{
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t claimedCount;
    const char* line; // the line that says what was wrong
};

class BrokenRecording : public ::testing::TestWithParam<BrokenNetlog>
{
};

TEST_P(BrokenRecording, EndsPlaybackWithDemoEndedAndALineAndJoinsNoLiveGame)
{
    const BrokenNetlog& broken = GetParam();
    ServerWithClient game(false);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    const std::string netlog = game.clientDir.file("broken.netlog");
    if (broken.claimedCount != kNoFile)
        writeNetlog(netlog, broken.bytes, broken.claimedCount);

    OrvProcess& player = game.startClient({"playnetlog", netlog});
    ASSERT_TRUE(player.waitForLine("DEMO ENDED")) << player.output() << player.errorOutput();
    // A client without a window ends with its game: a damaged recording is
    // a failed one, and no live game stands in for it.
    expectClientEndsOnItsOwn(player);
    const auto lines = player.outputLines();
    EXPECT_NE(countContaining(lines, broken.line), 0u) << player.output();
    EXPECT_EQ(countContaining(lines, "Client: joined the server's game"), 0u) << player.output();
    stopInOrder(server);
}

INSTANTIATE_TEST_SUITE_P(
    Netlogs, BrokenRecording,
    ::testing::Values(
        // A packet record cut short inside its bit count.
        BrokenNetlog{"CutInTheCount", {1, 0, 0}, 3, "ReadLog: Error reading bits"},
        // A packet record whose bit count runs past the end of the recording.
        BrokenNetlog{"CountPastTheEnd", {1, 0xFF, 0xFF, 0xFF, 0xF0, 22, 1}, 7, "runs past the end of the netlog"},
        // A record type that does not exist, then the end of the file without an end record.
        BrokenNetlog{"UnknownType", {9}, 1, "Invalid netlog type 9"},
        // A record for the server side cut short inside its bit count.
        BrokenNetlog{"ServerSideCutInTheCount", {0, 2, 0, 0}, 4, "ReadLog: Error reading bits"},
        // A record for the server side that the server's dispatch refuses (a
        // chat packet without its channel), then an empty record and the end.
        BrokenNetlog{"ServerSidePacketRefused", {2, 0, 0, 0, 8, 9, 0, 3}, 8,
                     "ReadLog: Bad packet received from server (server1)"},
        // A file whose byte count claims more than it holds.
        BrokenNetlog{"FileCountLies", {0, 3}, 4000, "Could not read netlog"},
        // A file cut inside its own byte count.
        BrokenNetlog{"CutInTheFileCount", {}, kCutCount, "Could not read netlog"},
        // No file at all.
        BrokenNetlog{"NoFile", {}, kNoFile, "Could not read netlog"},
        // Empty records and then the end of the file: cut before its end record.
        BrokenNetlog{"CutBeforeTheEndRecord", {0, 0, 0}, 3, "ReadLog: The netlog ends before its end record"},
        // An empty recording (a byte count of 0) is not read at all.
        BrokenNetlog{"Empty", {}, 0, "Could not read netlog"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
