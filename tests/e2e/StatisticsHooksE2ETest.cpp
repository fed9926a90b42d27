// A dedicated server started with the "steam" word and no platform: every
// game event the statistics hear of (a hit, an attachment, an item put into
// an inventory, a change of team, blob and rules commands, deaths, the
// rules' restart, the princess) runs through them and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

const std::string kEvents = R"as(
int ticks = 0;
void onInit(CRules@ this)
{
	this.addCommandID("pick teams");
}
void onCommand(CRules@ this, u8 cmd, CBitStream @params)
{
	u16 id;
	if (cmd == this.getCommandID("pick teams") && params.saferead_u16(id))
		print("stats test: pick teams for " + id);
}
void onTick(CRules@ this)
{
	ticks++;
	if (ticks == 30)
	{
		CBlob@ c = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(100, 150));
		CBlob@ crate = server_CreateBlob("Entities/Crate.cfg", 1, Vec2f(104, 150));
		CBlob@ wood = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(108, 150));
		print("stats test: picked up " + c.server_Pickup(crate) + ", stored " + c.server_PutInInventory(wood));
		c.server_Hit(crate, crate.getPosition(), Vec2f(0, 0), 1.0f, 0, true);
		crate.server_setTeamNum(0);
		u8 capture = c.addCommandID("capture");
		CBitStream p;
		p.write_u16(c.getNetworkID());
		c.SendCommand(capture, p);
		CBitStream shortOne;
		shortOne.write_u8(1);
		c.SendCommand(capture, shortOne);
		CBitStream q;
		q.write_u16(7);
		this.SendCommand(this.getCommandID("pick teams"), q);
		PrincessSaved(true);
		this.RestartRules();
		c.server_Die();
		print("stats test: events done");
	}
	if (ticks == 90)
		print("stats test: still ticking");
}
)as";

} // namespace

TEST(StatisticsHooksE2E, WithTheSteamWordAndNoPlatformEveryGameEventPassesAndTheGameRunsOn)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "StatsEvents.as", kEvents));
    OrvProcess orv(dir.path(), withOwnPort({"steam"}));
    ASSERT_TRUE(orv.waitForLine("stats test: still ticking")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    EXPECT_NE(out.find("You are not logged into Steam. Close the game and login if you want to use Steam."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("stats test: picked up true, stored true"), std::string::npos) << out;
    EXPECT_NE(out.find("stats test: pick teams for 7"), std::string::npos) << out;
    EXPECT_NE(out.find("stats test: events done"), std::string::npos) << out;
    EXPECT_EQ(out.find("STEAMWORKS INITIALIZED"), std::string::npos) << out;
}
