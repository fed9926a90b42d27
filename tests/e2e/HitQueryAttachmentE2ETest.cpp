// The map's hit queries on the running server leave out the blobs attached to
// the hitter: a holder's circle and arc queries find a loose parcel, and no
// longer find it once the holder carries it; the carried parcel's own queries
// leave out its holder. A bystander nearby is found throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BlobConfigText.h"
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
	server_CreateBlob("Entities/Hit/holder.cfg", 0, Vec2f(80, 40));
	server_CreateBlob("Entities/Hit/parcel.cfg", 0, Vec2f(110, 40));
	server_CreateBlob("Entities/Hit/bystander.cfg", 0, Vec2f(140, 40));
}
)as";

// Every query starts from the holder; only the hitter changes. The arc starts
// to the holder's left, outside every shape, and points right.
const char* const kHolderScript = R"as(
int ticks = 0;

string names(HitInfo@[]@ hits)
{
	string[] found;
	for (uint i = 0; i < hits.length; i++)
		if (hits[i].blob !is null)
			found.push_back(hits[i].blob.getName());
	found.sortAsc();
	string text;
	for (uint i = 0; i < found.length; i++)
		text += (i == 0 ? "" : " ") + found[i];
	return text;
}

void report(CBlob@ this, CBlob@ hitter, const string &in when)
{
	CMap@ map = getMap();
	Vec2f p = this.getPosition();
	HitInfo@[] circle;
	map.getHitInfosFromCircle(p, 80, hitter, circle);
	HitInfo@[] arc;
	map.getHitInfosFromArc(p + Vec2f(-24, 0), 0, 90, 110, hitter, arc);
	print("hit test: " + when + " by " + hitter.getName() + " circle [" + names(circle) + "] arc [" + names(arc) + "]");
}

void onTick(CBlob@ this)
{
	ticks++;
	CBlob@ parcel = getBlobByName("parcel");
	if (parcel is null)
		return;
	if (ticks == 3)
	{
		report(this, this, "loose");
		report(this, parcel, "loose");
	}
	if (ticks == 5)
		print("hit test: pickup " + this.server_Pickup(parcel));
	if (ticks == 8)
	{
		report(this, this, "carried");
		report(this, parcel, "carried");
		print("hit test: done");
	}
}
)as";

struct Case
{
    const char* line;
};

TEST(HitQueryAttachmentE2E, AHittersQueriesLeaveOutTheBlobsAttachedToIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Hit"));
    writeFile(dir.file("Base/Entities/Hit/holder.cfg"),
              roundBlobConfig({.name = "holder",
                               .movement = "generic_movement",
                               .attachment = "box2d_attachment",
                               .points = "PICKUP; 0; -3; 0; 1; 4",
                               .scripts = "holder.as"}));
    writeFile(dir.file("Base/Entities/Hit/parcel.cfg"),
              roundBlobConfig({.name = "parcel",
                               .attachment = "generic_attachment",
                               .points = "PICKUP; 0; 2; 1; 0; 2",
                               .scripts = "idle.as"}));
    writeFile(dir.file("Base/Entities/Hit/bystander.cfg"),
              roundBlobConfig({.name = "bystander",
                               .attachment = "generic_attachment",
                               .points = "PICKUP; 0; 2; 1; 0; 2",
                               .scripts = "idle.as"}));
    writeFile(dir.file("Base/Entities/Hit/idle.as"), "void onInit(CBlob@ this) {}\n");
    writeFile(dir.file("Base/Entities/Hit/holder.as"), kHolderScript);
    OrvProcess orv(dir.path(), withOwnPort());
    const bool done = orv.waitForLine("hit test: done", std::chrono::seconds(60));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    ASSERT_EQ(countLines(lines, "hit test: pickup true"), 1) << all;
    const Case cases[] = {
        // Loose, each finds the other: the blobs are in reach of both queries.
        {"hit test: loose by holder circle [bystander parcel] arc [bystander parcel]"},
        {"hit test: loose by parcel circle [bystander holder] arc [bystander holder]"},
        // Carried, neither finds the other; the bystander is still found.
        {"hit test: carried by holder circle [bystander] arc [bystander]"},
        {"hit test: carried by parcel circle [bystander] arc [bystander]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countLines(lines, c.line), 1) << c.line << "\n" << all;
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;
}

} // namespace
