// Network recordings in one process: the records of a recording played one
// a call through the packet dispatch, broken recordings ending with "DEMO
// ENDED" and a line, and a recording made from received packets, saved at
// disconnect and played back byte for byte.
#include <gtest/gtest.h>

#include <chrono>

#include <enet/enet.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "support/CapturingConsole.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

extern bool g_netCompression;

namespace {

using orvtest::countLines;

// A packet type nothing else uses: its handler records the packets played.
constexpr u8 kTestPacket = 240;
std::vector<std::vector<u8>> g_played;
bool g_reject = false;

bool testHandler(CNet&, _ENetPeer*, CBitStream& stream)
{
    std::vector<u8> body;
    u8 byte = 0;
    while (stream.saferead_u8(byte))
        body.push_back(byte);
    g_played.push_back(body);
    return !g_reject;
}

class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setConsole(&console);
        net = std::make_unique<CNet>();
        g_netCompression = false;
        CNet::setPacketHandler(kTestPacket, false, &testHandler);
        CNet::setPacketHandler(kTestPacket, true, &testHandler);
        g_played.clear();
        g_reject = false;
        std::memset(&peer, 0, sizeof(peer));
    }
    void TearDown() override
    {
        CNet::setPacketHandler(kTestPacket, false, nullptr);
        CNet::setPacketHandler(kTestPacket, true, nullptr);
        net.reset();
        setConsole(nullptr);
    }
    // Loads the recording's bytes as a file and plays it as the client's
    // update does once connected; answers the calls until playback ended.
    int play(const std::vector<u8>& records)
    {
        const std::string path = dir.file("test.netlog");
        std::string file(4, '\0');
        const u32 count = static_cast<u32>(records.size());
        std::memcpy(file.data(), &count, 4);
        file.append(records.begin(), records.end());
        orvtest::writeFile(path, file);
        return playFile(path);
    }
    int playFile(const std::string& path)
    {
        if (!net->StartPlayback(path))
            return -1;
        net->serverPeer = &peer;
        net->setPlayingRecording(true);
        EXPECT_TRUE(isPlayingBackNetRecording());
        int calls = 0;
        while (net->playingRecording && calls < 1000) {
            net->ReadLog();
            ++calls;
        }
        EXPECT_FALSE(isPlayingBackNetRecording());
        EXPECT_EQ(net->serverPeer, nullptr);
        return calls;
    }
    int demoEnded() const { return countLines(console.texts(), "DEMO ENDED"); }

    orvtest::TempDir dir;
    orvtest::CapturingConsole console;
    std::unique_ptr<CNet> net;
    ENetPeer peer;
};

struct RecordingCase
{
    const char* name;
    std::vector<u8> records;
    int calls;               // ReadLog calls until playback ended
    size_t packets;          // packets dispatched
    const char* line;        // a line it prints besides "DEMO ENDED" (or null)
};

class PlaybackCases : public Playback, public ::testing::WithParamInterface<RecordingCase>
{
};

TEST_P(PlaybackCases, PlaysOneRecordACallAndEndsWithDemoEnded)
{
    const RecordingCase& c = GetParam();
    EXPECT_EQ(play(c.records), c.calls) << ::testing::PrintToString(console.texts());
    EXPECT_EQ(g_played.size(), c.packets);
    EXPECT_EQ(demoEnded(), 1);
    if (c.line)
        EXPECT_EQ(countLines(console.texts(), c.line), 1) << ::testing::PrintToString(console.texts());
}

INSTANTIATE_TEST_SUITE_P(
    Netlogs, PlaybackCases,
    ::testing::Values(
        RecordingCase{"OnlyTheEndRecord", {3}, 1, 0, nullptr},
        RecordingCase{"AnEmptyRecordTakesACall", {0, 3}, 2, 0, nullptr},
        // Without an end record: on the call after the last record.
        RecordingCase{"NoEndRecord", {1, 0, 0, 0, 16, kTestPacket, 7, 1, 0, 0, 0, 8, kTestPacket}, 3, 2, nullptr},
        RecordingCase{"CutInsideTheBitCount", {1, 0, 0}, 1, 0, "ReadLog: Error reading bits"},
        RecordingCase{"BitCountPastTheEnd", {1, 0, 0, 1, 0, kTestPacket, 1, 2}, 1, 0, "runs past the end of the netlog"},
        RecordingCase{"HugeBitCount", {1, 0xFF, 0xFF, 0xFF, 0xFF, kTestPacket}, 1, 0, "runs past the end of the netlog"},
        // An unknown type is skipped as one byte; the rest plays.
        RecordingCase{"UnknownType", {9, 1, 0, 0, 0, 8, kTestPacket, 3}, 3, 1, "Invalid netlog type 9"},
        // A packet of no bits reaches the dispatcher as an empty packet.
        RecordingCase{"EmptyPacket", {1, 0, 0, 0, 0, 3}, 2, 0, "ReadLog: Bad packet received from server (server0)"},
        // A server-side record is dispatched as the server received it.
        RecordingCase{"ServerSideRecord", {2, 0, 0, 0, 8, kTestPacket, 3}, 2, 1, nullptr},
        // The broken forms of a server-side record end it as those of a packet record do.
        RecordingCase{"ServerSideCutInsideTheBitCount", {2, 0, 0, 0}, 1, 0, "ReadLog: Error reading bits"},
        RecordingCase{"ServerSideBitCountPastTheEnd", {2, 0, 0, 0, 16, kTestPacket}, 1, 0,
                      "runs past the end of the netlog"},
        RecordingCase{"ServerSideEmptyPacket", {2, 0, 0, 0, 0, 3}, 2, 0,
                      "ReadLog: Bad packet received from server (server1)"},
        // Empty records between packets each take a call.
        RecordingCase{"EmptyRecordsBetweenPackets", {0, 1, 0, 0, 0, 8, kTestPacket, 0, 0, 2, 0, 0, 0, 8, kTestPacket, 0, 3},
                      7, 2, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged netlog of unknown types plays one byte a tick: its line is said
// at once, then at most once every few seconds.
TEST_F(Playback, ManyUnknownTypesPrintABoundedLine)
{
    std::vector<u8> records(900, 9);
    records.push_back(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(play(records), 901);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(demoEnded(), 1);
    const int lines = countLines(console.texts(), "Invalid netlog type 9");
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 2 + int(ms / RateBoundedLine::kIntervalMs)) << ms << " ms";
}

TEST_F(Playback, APacketTheDispatcherRejectsIsReportedAndPlaybackGoesOn)
{
    g_reject = true;
    EXPECT_EQ(play({1, 0, 0, 0, 8, kTestPacket, 1, 0, 0, 0, 8, kTestPacket, 3}), 3);
    EXPECT_EQ(g_played.size(), 2u);
    EXPECT_EQ(countLines(console.texts(), "ReadLog: Bad packet received from server (server0)"), 2);
    EXPECT_EQ(demoEnded(), 1);
}

TEST_F(Playback, AFileWhoseCountLiesIsNotPlayed)
{
    const std::string path = dir.file("lying.netlog");
    const u32 count = 4000;
    std::string file(4, '\0');
    std::memcpy(file.data(), &count, 4);
    file += std::string("\x01\x00", 2);
    orvtest::writeFile(path, file);
    EXPECT_EQ(playFile(path), -1);
    EXPECT_FALSE(net->playAfterConnect);
    EXPECT_EQ(countLines(console.texts(), "Could not read netlog"), 1);
    EXPECT_EQ(playFile(dir.file("missing.netlog")), -1);
}

TEST_F(Playback, ReceivedPacketsAreSavedAtDisconnectAndPlayBackAsReceived)
{
    const std::string path = dir.file("Recordings/game.netlog");
    net->StartRecording(path);
    const std::vector<u8> first{kTestPacket, 1, 2, 3};
    const std::vector<u8> second{kTestPacket};
    net->RecordPacket(false, first.data(), first.size());
    net->RecordPacket(true, second.data(), second.size());
    net->SaveRecording();
    EXPECT_EQ(countLines(console.texts(), "Saved netlog to " + path), 1);
    // Saved once: the recording has ended.
    EXPECT_FALSE(net->recordingFlag);
    net->SaveRecording();
    EXPECT_EQ(countLines(console.texts(), "Saved netlog to "), 1);
    net->RecordPacket(false, first.data(), first.size());

    // Two packet records and the end record.
    EXPECT_EQ(playFile(path), 3);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[0], std::vector<u8>({1, 2, 3}));
    EXPECT_EQ(g_played[1], std::vector<u8>());
    EXPECT_EQ(demoEnded(), 1);
}

TEST_F(Playback, IdleTicksAreEmptyRecordsOnceThePacketsHaveBegunAndServerSidePacketsAreType2)
{
    const std::string path = dir.file("paced.netlog");
    net->StartRecording(path);
    // Ticks spent connecting, before the first packet, are not kept.
    net->RecordEmptyTick();
    net->RecordEmptyTick();
    const std::vector<u8> first{kTestPacket, 1, 2, 3};
    const std::vector<u8> second{kTestPacket};
    net->RecordPacket(false, first.data(), first.size());
    net->RecordEmptyTick();
    net->RecordPacket(true, second.data(), second.size());
    net->RecordEmptyTick();
    net->RecordEmptyTick();
    net->SaveRecording();
    // Saved: no more records, empty or not.
    net->RecordEmptyTick();

    const auto saved = orvtest::readFile(path);
    ASSERT_TRUE(saved.has_value());
    const std::vector<u8> records{1, 0, 0, 0, 32, kTestPacket, 1, 2, 3, 0, 2, 0, 0, 0, 8, kTestPacket, 0, 0, 3};
    std::string expected(4, '\0');
    const u32 count = static_cast<u32>(records.size());
    std::memcpy(expected.data(), &count, 4);
    expected.append(records.begin(), records.end());
    EXPECT_EQ(*saved, expected);

    // Played one record a call: the empty ones take a call each.
    EXPECT_EQ(playFile(path), 6);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[0], std::vector<u8>({1, 2, 3}));
    EXPECT_EQ(g_played[1], std::vector<u8>());
    EXPECT_EQ(demoEnded(), 1);
}

TEST_F(Playback, NothingIsRecordedWhileARecordingPlays)
{
    net->StartRecording(dir.file("again.netlog"));
    ASSERT_EQ(play({0, 0, 0, 3}), 4);
    // Playback's start ended the recording: nothing was kept or saved.
    EXPECT_FALSE(net->recordingFlag);
    EXPECT_FALSE(std::filesystem::exists(dir.file("again.netlog")));
}

} // namespace
