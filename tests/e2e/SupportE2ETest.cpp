// Support taken away on the running server: a heap of 120 of Base's crates
// on Meadow comes to rest (most of it asleep, much of it resting apart from
// bodies that still creep), then a pit 32 pixels wide is dug under it. What
// the pit does to the heap is what it does when every crate is woken just
// after the dig: the crates resting apart over it are woken by the loss of
// the support under them, one through the other, and fall (or stay wedged,
// arched over the pit) as they would awake.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/BlobConfigText.h"
#include "support/DryMeadow.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// The clock: prints every crate's place, and whether it moves, just before
// the pit is dug (tick 599) and 200 ticks after (tick 800).
const char* const kClock = R"as(
void onTick(CBlob@ this)
{
	const int t = this.get_s32("t") + 1;
	this.set_s32("t", t);
	if (t == 599 || t == 800)
	{
		CBlob@[] crates;
		getBlobsByName("crate", @crates);
		for (uint i = 0; i < crates.length; i++)
		{
			Vec2f p = crates[i].getPosition();
			print("pit e2e: " + t + " " + crates[i].getNetworkID() + " " + p.x + " " + p.y + " "
				+ (crates[i].getVelocity().Length() > 0.001f ? 1 : 0));
		}
	}
	if (t == 601 && WAKE_ALL)
	{
		// Every crate woken, as if none rested.
		CBlob@[] crates;
		getBlobsByName("crate", @crates);
		for (uint i = 0; i < crates.length; i++)
			crates[i].AddForce(Vec2f(0, 0.01f));
	}
	if (t == 600)
	{
		// Tiles x 34 to 37 (272 to 304 pixels), y 23 to 27.
		CMap@ map = getMap();
		for (int x = 34; x <= 37; x++)
			for (int y = 23; y <= 27; y++)
				map.server_SetTile(Vec2f(x * 8 + 4, y * 8 + 4), 0);
	}
	if (t == 801)
		print("pit e2e: done");
}
)as";

struct Place
{
    float x = 0, y = 0;
    int moving = 0;
};

// "pit e2e: <tick> <id> <x> <y> <awake>" lines of the tick, by id.
std::map<int, Place> placesAt(const std::vector<std::string>& lines, int tick)
{
    std::map<int, Place> places;
    const std::string prefix = "pit e2e: " + std::to_string(tick) + " ";
    for (const std::string& line : lines) {
        const size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.substr(at + prefix.size()));
        int id = 0;
        Place place;
        if (in >> id >> place.x >> place.y >> place.moving)
            places[id] = place;
    }
    return places;
}

// The server's lines: the heap, the pit, and (when wakeAll) every crate
// woken just after the pit is dug.
std::vector<std::string> runPit(bool wakeAll)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Pit"));
    std::string clock = kClock;
    clock.replace(clock.find("WAKE_ALL"), 8, wakeAll ? "true" : "false");
    writeFile(dir.file("Base/Entities/Pit/Clock.as"), clock);
    writeFile(dir.file("Base/Entities/Pit/clock.cfg"),
              roundBlobConfig({.name = "clock", .scripts = "Clock.as", .iconFrameSize = 0, .usedCells = 0,
                               .maxStacks = 0}));
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              dryMeadowAutostart(
                  // 10 rows of 12, x 252 to 355, made at once.
                  "\tfor (int row = 0; row < 10; row++)\n"
                  "\t\tfor (int i = 0; i < 12; i++)\n"
                  "\t\t\tserver_CreateBlob(\"Entities/Crate.cfg\", 0, Vec2f(252 + i * 103.0f / 11, 170 - row * 9.5f));\n"
                  "\tserver_CreateBlob(\"Entities/Pit/clock.cfg\", 0, Vec2f(40, 40));\n"));
    OrvProcess orv(dir.path(), withOwnPort({"sv_canpause", "0"}));
    const bool done = orv.waitForLine("pit e2e: done", std::chrono::seconds(120));
    orv.interrupt();
    const auto status = orv.waitForExit();
    const std::string out = orv.output();

    EXPECT_TRUE(done) << out << orv.errorOutput();
    EXPECT_TRUE(status.has_value() && status->exitedWith(0)) << out << orv.errorOutput();
    return orv.outputLines();
}

} // namespace

TEST(SupportE2E, APitDugUnderARestedHeapDropsItAsIfEveryCrateWereAwake)
{
    const std::vector<std::string> lines = runPit(false);
    const std::vector<std::string> awake = runPit(true);
    const std::map<int, Place> before = placesAt(lines, 599);
    const std::map<int, Place> after = placesAt(lines, 800);
    const std::map<int, Place> woken = placesAt(awake, 800);
    // Meadow has crates of its own besides; the heap is the same in both runs.
    ASSERT_GE(before.size(), 120u);
    ASSERT_EQ(placesAt(awake, 599).size(), before.size());
    int still = 0, over = 0, fell = 0, fellWoken = 0;
    for (const auto& [id, place] : before) {
        still += place.moving == 0;
        ASSERT_TRUE(after.count(id) && woken.count(id)) << id;
        const Place& here = after.at(id);
        const Place& there = woken.at(id);
        // Over the pit (a crate is 8 pixels wide), or above it.
        if (place.x + 4.0f <= 272.0f || place.x - 4.0f >= 304.0f)
            continue;
        ++over;
        fell += here.y - place.y > 8.0f;
        fellWoken += there.y - place.y > 8.0f;
        // What falls with every crate awake falls here too (where it ends
        // differs by some pixels: a heap falling into a pit is chaotic, and
        // the force that wakes every crate moves it a little).
        if (there.y - place.y > 8.0f)
            EXPECT_GT(here.y - place.y, 8.0f) << "the crate at (" << place.x << ", " << place.y << ") stays at ("
                                              << here.x << ", " << here.y << "), woken it ends at (" << there.x
                                              << ", " << there.y << ")";
    }
    // The heap had come to rest, and a good part of it lay over the pit.
    EXPECT_GE(still, 100);
    EXPECT_GE(over, 20);
    EXPECT_GE(fellWoken, 10);
    EXPECT_GE(fell, fellWoken);
}
