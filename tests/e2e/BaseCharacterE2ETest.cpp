// The Base game's own blobs on the running server: its tent offers a respawn
// point, its block snaps to the grid, wood goes into a character's inventory;
// and a character
// picks a crate up by its "PICKUP" plug, stows it in its inventory and takes
// it out again, then hits it until it dies in its hands; the crate leaves
// the socket and the inventory, and the instance report balances at exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kRules = R"as(
CBlob@ character;
CBlob@ crate;
int hits = 0;

void say(const string &in what)
{
	print("base carry: " + what);
}

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 30)
	{
		@character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(100, 40));
		@crate = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(116, 40));
		say("made " + (character is null ? "none" : character.getName()) + " " + (crate is null ? "none" : crate.getName()));
	}
	if (t == 32)
	{
		CBlob@ tent = server_CreateBlob("Entities/Tent.cfg", 0, Vec2f(200, 40));
		CBlob@ block = server_CreateBlob("Entities/WoodBlock.cfg", 0, Vec2f(240, 40));
		CBlob@ wood = server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(260, 40));
		say("tent " + (tent is null ? "none" : tent.getName() + " respawn " + tent.hasTag("_respawn"))
			+ " block " + (block is null ? "none" : block.getName() + " snaps " + block.isSnapToGrid())
			+ " wood " + (wood is null ? "none" : wood.getName()));
		if (character !is null && wood !is null)
			say("stow wood " + character.server_PutInInventory(wood) + " count " + character.getBlobCount("mat_wood"));
	}
	if (character is null || crate is null)
		return;
	if (t == 35)
	{
		say("pickup " + character.server_Pickup(crate));
		CBlob@ carried = character.getCarriedBlob();
		say("carrying " + (carried is null ? "none" : carried.getName()));
	}
	if (t == 40)
	{
		say("stow " + character.server_PutInInventory(crate) + " count " + character.getBlobCount("crate")
			+ " in inventory " + crate.isInInventory());
	}
	if (t == 45)
	{
		say("take out " + character.server_PutOutInventory(crate) + " count " + character.getBlobCount("crate"));
		say("pickup again " + character.server_Pickup(crate));
	}
	if (t >= 50 && t % 5 == 0 && hits < 10 && crate.getHealth() > 0)
	{
		character.server_Hit(crate, crate.getPosition(), Vec2f(0, -1), 0.25f, 0);
		hits++;
		say("hit " + hits + " health " + crate.getHealth());
	}
	if (t == 150)
	{
		CBlob@ carried = character.getCarriedBlob();
		say("after death carrying " + (carried is null ? "none" : carried.getName()) + " count "
			+ character.getBlobCount("crate") + " hits " + hits);
		say("done");
	}
}
)as";

} // namespace

TEST(BaseCharacterE2E, ACharacterCarriesStowsAndHitsACrateUntilItDies)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "BaseCarry.as", kRules));
    OrvProcess orv(dir.path(), withOwnPort());
    const bool done = orv.waitForLine("base carry: done");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "base carry: made character crate"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: tent tent respawn true block wood_block snaps true wood mat_wood"), 1)
        << all;
    EXPECT_EQ(countLines(lines, "base carry: stow wood true count 1"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: pickup true"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: carrying crate"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: stow true count 1 in inventory true"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: take out true count 0"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: pickup again true"), 1) << all;
    // The crate's health of 1 lasts four hits of 0.25; no fifth hit lands.
    EXPECT_EQ(countLines(lines, "base carry: hit 4 health 0"), 1) << all;
    EXPECT_EQ(countLines(lines, "base carry: hit 5"), 0) << all;
    // Dead, it is neither carried nor counted.
    EXPECT_EQ(countLines(lines, "base carry: after death carrying none count 0 hits 4"), 1) << all;

    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << *report;
}
