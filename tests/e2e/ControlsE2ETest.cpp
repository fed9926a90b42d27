// A player's keys end to end: our client joins our server, its own player
// takes the first local controls, a recording of mouse input played on the
// client presses the left button (action key 1), the client's character
// sends its keys in its state, and a script on the server sees the key on
// the character; the release reaches it too. The first controls' bindings
// file is written at the first start and loaded at the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/ServerWithClient.h"

using namespace orvtest;

namespace {

const char* const kProbe = R"as(
bool sawPress = false;
bool sawRelease = false;
bool bound = false;
bool clientPressed = false;

// A dedicated server has no local player; the client has one once the
// server's player record for it has arrived.
bool onServer() { return getLocalPlayer() is null; }

// The server gives every player without one a character (a human client
// does not ask to spawn here).
void giveCharacter(CPlayer@ player)
{
	CBlob@ blob = server_CreateBlob("Entities/Character.cfg", player.getTeamNum(), Vec2f(100, 40));
	print("probe: character for " + player.getCharacterName() + " " + (blob !is null && blob.server_SetPlayer(player)));
}

void onTick(CRules@ this)
{
	if (onServer())
	{
		for (int i = 0; i < getPlayersCount(); i++)
		{
			CPlayer@ player = getPlayer(i);
			if (player is null)
				continue;
			CBlob@ blob = player.getBlob();
			if (blob is null)
			{
				giveCharacter(player);
				continue;
			}
			if (!sawPress && blob.isKeyPressed(key_action1))
			{
				sawPress = true;
				print("probe: server sees action1 of " + player.getCharacterName());
			}
			else if (sawPress && !sawRelease && !blob.isKeyPressed(key_action1))
			{
				sawRelease = true;
				print("probe: server sees action1 released");
			}
		}
		return;
	}
	CPlayer@ mine = getLocalPlayer();
	CBlob@ blob = getLocalPlayerBlob();
	if (!bound && mine !is null && blob !is null && blob.getControls() is getControls() && mine.getControls() is getControls())
	{
		bound = true;
		print("probe: client character reads the first controls");
	}
	if (!clientPressed && getControls().isKeyPressed(1))
	{
		clientPressed = true;
		print("probe: client pressed " + getControls().getKeyName(1) + " action1 " + getControls().ActionKeyPressed(AK_ACTION1));
	}
}
)as";

// Bits packed most significant first, as the engine's streams pack them.
struct Bits
{
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
    void put(uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
};

// A left-button event (kind 0 down, 3 up) at a time in milliseconds.
void mouseLeft(Bits& b, uint64_t ms, bool down)
{
    b.put(ms, 64);
    b.put(1, 8);  // mouse input
    b.put(5, 32); // x
    b.put(6, 32); // y
    b.put(0, 32); // wheel
    b.put(down ? 1 : 0, 32);
    b.put(down ? 0 : 3, 8);
    b.put(0, 1);
    b.put(0, 1);
}

// What the engine saves a stream as: a little-endian byte count, the bytes.
std::string savedStream(const Bits& b)
{
    std::string out;
    const uint32_t n = uint32_t(b.bytes.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(char((n >> (8 * i)) & 0xFF));
    out.append(b.bytes.begin(), b.bytes.end());
    return out;
}

TEST(ControlsE2E, AClientsMouseButtonReachesItsCharacterOnTheServer)
{
    ServerWithClient game(true);
    // A probe beside the Base rules, on both sides.
    writeFile(game.serverDir.file("Base/Rules/Base/KeyProbe.as"), kProbe);
    writeFile(game.clientDir.file("Base/Rules/Base/KeyProbe.as"), kProbe);
    const std::string modeFile = game.serverDir.file("Base/Rules/Base/gamemode.cfg");
    std::string mode = *readFile(modeFile);
    const size_t at = mode.find("scripts = BaseRules.as");
    ASSERT_NE(at, std::string::npos);
    mode.replace(at, std::string("scripts = BaseRules.as").size(), "scripts = BaseRules.as; KeyProbe.as");
    writeFile(modeFile, mode);
    // The client plays a press held for four seconds, then the release.
    Bits recording;
    mouseLeft(recording, 1'000'000, true);
    mouseLeft(recording, 1'004'000, false);
    writeFile(game.clientDir.file("Base/input.dat"), savedStream(recording));
    writeFile(game.clientDir.file("autoconfig.cfg"), "cl_playinput = input.dat\n");

    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Client: joined the server's game")) << client.output() << server.output();
    ASSERT_TRUE(server.waitForLine("probe: character for ")) << server.output();
    EXPECT_TRUE(client.waitForLine("Input playback: playing input.dat")) << client.output();
    EXPECT_TRUE(client.waitForLine("probe: client character reads the first controls")) << client.output();
    EXPECT_TRUE(client.waitForLine("probe: client pressed MOUSE LEFT action1 true")) << client.output();
    EXPECT_TRUE(server.waitForLine("probe: server sees action1 of ")) << server.output() << client.output();
    EXPECT_TRUE(server.waitForLine("probe: server sees action1 released")) << server.output();

    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

TEST(ControlsE2E, AnUnknownEventTypeInTheRecordingEndsThePlaybackOnly)
{
    ServerWithClient game(false);
    Bits recording;
    recording.put(1'000'000, 64);
    recording.put(9, 8);
    recording.put(0, 64);
    writeFile(game.clientDir.file("Base/input.dat"), savedStream(recording));
    writeFile(game.clientDir.file("autoconfig.cfg"), "cl_playinput = input.dat\n");
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Unknown event type in reading controls 9")) << client.output();
    client.interrupt();
    const auto status = client.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << client.output() << client.errorOutput();
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

TEST(ControlsE2E, ARecordingOutsideTheDataFolderIsNotPlayed)
{
    ServerWithClient game(false);
    writeFile(game.clientDir.file("autoconfig.cfg"), "cl_playinput = ../Cache/player1.dat\n");
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    OrvProcess& client = game.startClient();
    ASSERT_TRUE(client.waitForLine("Input playback: ../Cache/player1.dat leaves the data folder, not played"))
        << client.output();
    client.interrupt();
    ASSERT_TRUE(client.waitForExit().has_value());
    server.interrupt();
    ASSERT_TRUE(server.waitForExit().has_value());
}

TEST(ControlsE2E, TheFirstStartWritesTheDefaultBindingsAndTheNextLoadsThem)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Cache"));
    for (int run = 0; run < 2; ++run) {
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
        orv.interrupt();
        ASSERT_TRUE(orv.waitForExit().has_value());
        const bool loaded = orv.output().find("Controls loaded from ../Cache/player1.dat") != std::string::npos;
        EXPECT_EQ(loaded, run == 1) << orv.output();
        ASSERT_TRUE(std::filesystem::exists(dir.file("Cache/player1.dat")));
        EXPECT_EQ(std::filesystem::file_size(dir.file("Cache/player1.dat")), 4u + 238u);
    }
}

TEST(ControlsE2E, AJunkBindingsFileIsReplacedByTheDefaults)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Cache"));
    // A whole record of format 6 whose every other bit is set: every action
    // key is bound to -1 (a bad key) and takes its default.
    std::string junk = std::string("\xee\x00\x00\x00\x06", 5) + std::string(237, '\xff');
    writeFile(dir.file("Cache/player1.dat"), junk);
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    EXPECT_NE(orv.output().find("Controls: Bad key in config"), std::string::npos) << orv.output();
    EXPECT_NE(orv.output().find("Controls loaded from ../Cache/player1.dat"), std::string::npos) << orv.output();
    // A refused format is rewritten with the defaults.
    writeFile(dir.file("Cache/player1.dat"), std::string("\x01\x00\x00\x00\x05", 5));
    OrvProcess again(dir.path(), withOwnPort());
    ASSERT_TRUE(again.waitForLine("Map loaded: ")) << again.output() << again.errorOutput();
    again.interrupt();
    ASSERT_TRUE(again.waitForExit().has_value());
    EXPECT_EQ(again.output().find("Controls loaded from"), std::string::npos) << again.output();
    EXPECT_EQ(std::filesystem::file_size(dir.file("Cache/player1.dat")), 4u + 238u);
}

} // namespace
