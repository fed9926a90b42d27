// Blobs stuck in solid map on the running server: a crate left inside a
// wall is worn down by its own hits once it has tried sixteen ticks in a row
// to get out, and breaks; a crate carried into a wall stays on its carrier's
// socket (it is not moved out) and is worn down and breaks all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Base's crate with a script of the case's.
std::string crateWithScript(const std::string& baseDir, const std::string& script)
{
    std::string config = readFile(baseDir + "/Base/Entities/Crate.cfg").value_or("");
    const std::string empty = "@$scripts =\n";
    const size_t at = config.find(empty);
    if (at == std::string::npos)
        return std::string();
    return config.replace(at, empty.size(), "@$scripts = " + script + "\n");
}

// A block of castle 19 tiles a side in the air above Meadow's ground, and a
// crate made in its middle: far more than the tries of its first thirty
// ticks reach.
const char* const kWallAutostart = R"as(
void Configure() {}
void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CMap@ map = getMap();
	const f32 ts = map.tilesize;
	for (int y = 2; y <= 20; y++)
		for (int x = 23; x <= 41; x++)
			map.server_SetTile(Vec2f(x * ts + ts / 2, y * ts + ts / 2), CMap::tile_castle);
	CBlob@ crate = server_CreateBlob("Entities/Stuck/walled.cfg", 0, Vec2f(32 * ts + ts / 2, 11 * ts + ts / 2));
	print("unstick test: made " + (crate is null ? "none" : "crate") + " in solid " + map.isTileSolid(crate.getPosition()));
}
)as";

const char* const kWalledScript = R"as(
f32 onHit(CBlob@ this, Vec2f worldPoint, Vec2f velocity, f32 damage, CBlob@ hitterBlob, u8 customData)
{
	Vec2f p = this.getPosition();
	print("unstick test: hit at tick " + this.getTickSinceCreated() + " by " + (hitterBlob is this ? "itself" : "another")
		+ " damage " + damage + " data " + customData + " velocity " + velocity.x + " " + velocity.y
		+ " at its place " + ((worldPoint - p).Length() < 0.01f ? "yes" : "no"));
	return damage;
}
void onDie(CBlob@ this)
{
	print("unstick test: the crate broke at tick " + this.getTickSinceCreated());
}
)as";

TEST(UnstickE2E, ACrateStuckInAWallBreaks)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kWallAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Stuck"));
    const std::string config = crateWithScript(dir.path(), "walled.as");
    ASSERT_FALSE(config.empty());
    writeFile(dir.file("Base/Entities/Stuck/walled.cfg"), config);
    writeFile(dir.file("Base/Entities/Stuck/walled.as"), kWalledScript);
    OrvProcess orv(dir.path(), withOwnPort());
    const bool broke = orv.waitForLine("unstick test: the crate broke", std::chrono::seconds(90));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(broke) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "unstick test: made crate in solid true"), 1) << all;
    // Base's crate has health 1: ten hits of 0.1 (the last may be a float's
    // breadth short), each its own, at its own place, with no velocity.
    const int hits = countLines(lines, "unstick test: hit at tick ");
    EXPECT_GE(hits, 10) << all;
    EXPECT_LE(hits, 11) << all;
    EXPECT_EQ(countLines(lines, " by itself damage 0.1 data 1 velocity 0 0 at its place yes"), hits) << all;
    // The first hit comes after sixteen tries in a row, no sooner.
    const long first = findLine(lines, "unstick test: hit at tick ");
    ASSERT_GE(first, 0) << all;
    int tick = 0;
    ASSERT_EQ(std::sscanf(lines[first].c_str() + lines[first].find("at tick "), "at tick %d", &tick), 1)
        << lines[first];
    EXPECT_GE(tick, 16) << lines[first];
    EXPECT_EQ(countLines(lines, "unstick test: the crate broke"), 1) << all;
    EXPECT_GT(findLine(lines, "unstick test: the crate broke"), first) << all;
}

// The holder picks the crate up once it rests, then walls in the point
// where its socket holds the crate; the crate reports, from its own tick
// (after its shape's), how far it strayed from the socket and whether its
// health went down, and then that it broke.
const char* const kCarryAutostart = R"as(
void Configure() {}
void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CBlob@ holder = server_CreateBlob("Entities/Stuck/holder.cfg", 0, Vec2f(92, 170));
	CBlob@ crate = server_CreateBlob("Entities/Stuck/carried.cfg", 0, Vec2f(140, 170));
	print("unstick test: made " + (holder is null ? "none" : "holder") + " " + (crate is null ? "none" : "crate"));
}
)as";

const char* const kHolderScript = R"as(
int ticks = 0;
void onTick(CBlob@ this)
{
	ticks++;
	CBlob@ crate = getBlobByName("carried");
	// Held still, so that its socket stays where it is.
	if (ticks == 30 && crate !is null)
	{
		this.getShape().SetStatic(true);
		print("unstick test: pickup " + this.server_Pickup(crate));
	}
	if (ticks == 31)
	{
		CMap@ map = getMap();
		const f32 ts = map.tilesize;
		Vec2f s = this.getAttachmentPoint(0).getPosition();
		for (int dy = -1; dy <= 1; dy++)
			for (int dx = -1; dx <= 1; dx++)
				map.server_SetTile(s + Vec2f(dx * ts, dy * ts), CMap::tile_castle);
		print("unstick test: walled in the socket");
	}
}
)as";

const char* const kCarriedScript = R"as(
f32 strayed = 0;
int inSolid = 0;
void onTick(CBlob@ this)
{
	CBlob@ holder = getBlobByName("holder");
	if (holder is null || !this.isAttached() || !getMap().isTileSolid(this.getPosition()))
		return;
	inSolid++;
	Vec2f s = holder.getAttachmentPoint(0).getPosition();
	// The shape learns it is stuck on its first tick in the wall (while
	// gravity still pulls it from the socket), and works from the next on.
	if (inSolid > 2)
		strayed = Maths::Max(strayed, (this.getPosition() - s).Length());
	if (inSolid == 20)
		print("unstick test: held in the wall " + inSolid + " ticks, strayed " + int(strayed * 100)
			+ " worn down " + (this.getHealth() < 1.0f));
}
void onDie(CBlob@ this) { print("unstick test: the carried crate broke"); }
)as";

TEST(UnstickE2E, ACarriedCrateStaysWithItsCarrierInAWall)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kCarryAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Stuck"));
    writeFile(dir.file("Base/Entities/Stuck/holder.cfg"),
              roundBlobConfig({.name = "holder",
                               .movement = "generic_movement",
                               .attachment = "box2d_attachment",
                               .points = "PICKUP; 20; 0; 0; 1; 4",
                               .scripts = "holder.as"}));
    std::string config = crateWithScript(dir.path(), "carried.as");
    ASSERT_FALSE(config.empty());
    config.replace(config.find("$name = crate"), 13, "$name = carried");
    writeFile(dir.file("Base/Entities/Stuck/carried.cfg"), config);
    writeFile(dir.file("Base/Entities/Stuck/holder.as"), kHolderScript);
    writeFile(dir.file("Base/Entities/Stuck/carried.as"), kCarriedScript);
    OrvProcess orv(dir.path(), withOwnPort());
    const bool held = orv.waitForLine("unstick test: the carried crate broke", std::chrono::seconds(90));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(held) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "unstick test: made holder crate"), 1) << all;
    EXPECT_EQ(countLines(lines, "unstick test: pickup true"), 1) << all;
    EXPECT_EQ(countLines(lines, "unstick test: walled in the socket"), 1) << all;
    // Within a hundredth of a pixel of the socket (not moved out), but worn
    // down as any crate stuck in a wall, and broken in the end.
    EXPECT_EQ(countLines(lines, "unstick test: held in the wall 20 ticks, strayed 0 worn down true"), 1) << all;
    EXPECT_GT(findLine(lines, "unstick test: the carried crate broke"),
              findLine(lines, "unstick test: held in the wall 20 ticks")) << all;
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;
}

} // namespace
