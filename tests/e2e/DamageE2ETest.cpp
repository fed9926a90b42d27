// Hits on the running server: the autostart script creates two blobs, the
// first hits the second every tick until it dies; the hit blob's onHit, the
// hitter's onHitBlob and the dying blob's onDie hooks show in the console,
// the dead blob takes no further hit, and the instance report balances.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kAutostart = R"as(
void Configure() {}

void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CBlob@ hitter = server_CreateBlob("Entities/Target/target.cfg");
	CBlob@ target = server_CreateBlob("Entities/Target/target.cfg");
	if (hitter is null || target is null)
	{
		print("Orv damage test: no blob");
		return;
	}
	hitter.Tag("hitter");
	hitter.server_setTeamNum(1);
	target.server_setTeamNum(2);
	hitter.CreateRespawnPoint("camp", Vec2f(0, -8));
	hitter.CreateRespawnPoint("tent", Vec2f(0, -16));
	CBlob@[] camps;
	getRespawnBlobs(camps, 1);
	print("Orv damage test: respawn blobs of team 1: " + camps.length);
	print("Orv damage test: target " + target.getNetworkID() + " health " + target.getHealth());
}
)as";

const char* const kConfig = R"cfg(# A component-free blob that hits or is hit.
$sprite_factory =
$shape_factory =
$movement_factory =
$brain_factory =
$attachment_factory =
$inventory_factory =
$name = target
@$scripts = target.as
f32 health = 2.5
$inventory_name = Target
$inventory_icon = -
u8 inventory_icon_frame = 0
u8 inventory_icon_frame_width = 0
u8 inventory_icon_frame_height = 0
u8 inventory_used_width = 1
u8 inventory_used_height = 1
u8 inventory_max_stacks = 1
)cfg";

// The hitter hits the other blob for 1.0 at each of its ticks from the
// tenth to the sixtieth; the hit blob dies at its third hit.
const char* const kScript = R"as(
void onInit(CBlob@ this)
{
	this.doTickScripts = true;
}

void onTick(CBlob@ this)
{
	const int ticks = this.getTickSinceCreated();
	if (!this.hasTag("hitter") || ticks < 10 || ticks > 60)
		return;
	CBlob@[] all;
	getBlobsByName("target", all);
	for (uint i = 0; i < all.length; i++)
		if (all[i] !is this)
			this.server_Hit(all[i], Vec2f(1, 2), Vec2f(0, 1), 1.0f, 5);
	if (ticks == 60)
		print("Orv damage test: done hitting");
}

f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	print("Orv damage test: onHit " + this.getNetworkID() + " health " + this.getHealth() + " damage " + damage + " data " + customData);
	return damage;
}

void onHitBlob(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitBlob, u8 customData)
{
	print("Orv damage test: onHitBlob took " + damage);
}

void onDie(CBlob@ this)
{
	print("Orv damage test: onDie " + this.getNetworkID() + " health " + this.getHealth());
}
)as";

TEST(DamageE2E, AScriptHitsABlobUntilItDies)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Target"));
    writeFile(dir.file("Base/Entities/Target/target.cfg"), kConfig);
    writeFile(dir.file("Base/Entities/Target/target.as"), kScript);
    OrvProcess orv(dir.path(), withOwnPort());
    // 60 ticks at 30 a second; generous for the sanitizer build on a busy machine.
    const bool done = orv.waitForLine("Orv damage test: done hitting", std::chrono::seconds(90));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    const long target = findLine(lines, "Orv damage test: target ");
    ASSERT_GE(target, 0) << all;
    const std::string id = lines[target].substr(lines[target].find("target ") + 7,
                                                lines[target].find(" health") - lines[target].find("target ") - 7);
    EXPECT_NE(lines[target].find("health 2.5"), std::string::npos) << lines[target];

    // Three hits: 2.5 to 1.5 to 0.5 to -0.5; each hook saw the health before it.
    const long first = findLine(lines, "Orv damage test: onHit " + id + " health 2.5 damage 1 data 5");
    const long second = findLine(lines, "Orv damage test: onHit " + id + " health 1.5 damage 1 data 5");
    const long third = findLine(lines, "Orv damage test: onHit " + id + " health 0.5 damage 1 data 5");
    ASSERT_GE(first, 0) << all;
    EXPECT_GT(second, first) << all;
    EXPECT_GT(third, second) << all;
    EXPECT_EQ(countLines(lines, "Orv damage test: onHit "), 3) << all;
    EXPECT_EQ(countLines(lines, "Orv damage test: onHitBlob took 1"), 3) << all;
    // One death, after the lethal hit, and no hit after it.
    const long died = findLine(lines, "Orv damage test: onDie " + id + " health -0.5");
    EXPECT_GT(died, third) << all;
    EXPECT_EQ(countLines(lines, "Orv damage test: onDie "), 1) << all;
    // The respawn points of team 1: the hitter's, and the one Meadow's blue
    // tent offers from the moment the map is loaded.
    EXPECT_EQ(countLines(lines, "Orv damage test: respawn blobs of team 1: 2"), 1) << all;
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;

    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    // The case's 2 blobs and the 7 that Meadow holds (two tents, three crates, two wood),
    // and the throw-away blob the start-up preload builds for each blob config
    // (Base's five and the case's one).
    EXPECT_NE(report->find("Instance Report for: CActor\n15 CActor created.\n15 CActor deleted.\n"
                           "all instances of CActor destroyed. Good job! :)"),
              std::string::npos)
        << *report;
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}

} // namespace
