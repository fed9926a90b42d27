// Base's character reads its keys: held right it walks right along the
// ground, held left it walks back, and up makes it jump; it lands again.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

// Drives a character by setting its keys from a rules script and judges the positions printed at
// fixed game times. The script creates it at tick 20, gives it 60 ticks to settle, holds right and
// then left for 30 ticks each, and then up for 10. During the jump, highest keeps the smallest y
// seen, as y grows downwards. The test adds the script to the game mode, waits for the last print
// and reads the positions back from the output.
const char* const kRules = R"as(
CBlob@ character;
f32 before = 0;
f32 highest = 0;

void at(const string &in what)
{
	print("walk: " + what + " x " + int(character.getPosition().x) + " y " + int(character.getPosition().y));
}

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 20)
		@character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(100, 40));
	if (character is null)
		return;
	if (t == 80)
	{
		at("rest");
		character.setKeyPressed(key_right, true);
	}
	if (t == 110)
	{
		at("right");
		character.setKeyPressed(key_right, false);
		character.setKeyPressed(key_left, true);
	}
	if (t == 140)
	{
		at("left");
		character.setKeyPressed(key_left, false);
		before = highest = character.getPosition().y;
		character.setKeyPressed(key_up, true);
	}
	if (t > 140 && t < 170 && character.getPosition().y < highest)
		highest = character.getPosition().y;
	if (t == 150)
		character.setKeyPressed(key_up, false);
	if (t == 170)
		print("walk: jump rose " + int(before - highest));
	if (t == 240)
		at("still");
}
)as";

TEST(CharacterKeysE2E, TheCharacterWalksAndJumpsOnItsKeys)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Rules/Base/WalkProbe.as"), kRules);
    const std::string modeFile = dir.file("Base/Rules/Base/gamemode.cfg");
    std::string mode = *readFile(modeFile);
    const size_t at = mode.find("scripts = BaseRules.as");
    // If the list in gamemode.cfg is worded differently, stop here: without the replacement the
    // probe would not run and the wait below would fail.
    ASSERT_NE(at, std::string::npos);
    mode.replace(at, std::string("scripts = BaseRules.as").size(), "scripts = BaseRules.as; WalkProbe.as");
    writeFile(modeFile, mode);
    // No player joins: the world must not pause. The Meadow, always.
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadRules(\"Rules/Base/gamemode.cfg\"); "
              "LoadMap(\"Maps/Meadow.orv\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("walk: still")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    ASSERT_TRUE(orv.waitForExit().has_value());
    const std::string out = orv.output();
    std::map<std::string, std::pair<int, int>> where;
    const std::regex line("walk: (\\w+) x (-?\\d+) y (-?\\d+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        where[(*it)[1]] = {std::stoi((*it)[2]), std::stoi((*it)[3])};
    // The four are rest, right, left and still; the jump line does not match, since there "rose"
    // follows the word and not "x".
    ASSERT_EQ(where.size(), 4u) << out;
    // A second held right, then one held left, on the ground.
    EXPECT_GT(where["right"].first - where["rest"].first, 25) << out;
    EXPECT_GT(where["right"].first - where["left"].first, 25) << out;
    std::smatch jump;
    ASSERT_TRUE(std::regex_search(out, jump, std::regex("walk: jump rose (-?\\d+)"))) << out;
    // The rise is a whole number, so 17 is the least that passes. The last check uses it again: a
    // jump of 30 from y 100 needs a final y above 100 - 30 / 2 = 85.
    EXPECT_GT(std::stoi(jump[1]), 16) << out;
    // And it came down again (screen y grows downwards).
    EXPECT_GT(where["still"].second, where["left"].second - std::stoi(jump[1]) / 2) << out;
}

} // namespace
