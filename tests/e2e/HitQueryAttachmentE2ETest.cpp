// The map's hit queries on the running server leave out the blobs attached to
// the hitter: a holder's circle and arc queries find a loose parcel, and no
// longer find it once the holder carries it; the carried parcel's own queries
// leave out its holder. A bystander nearby is found throughout.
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

std::string blobConfig(const std::string& name, const std::string& movement, const std::string& attachment,
                       const std::string& points, const std::string& script)
{
    return "$sprite_factory =\n"
           "$shape_factory = box2d_shape\n"
           "@$shape_scripts =\n"
           "f32 shape_mass = 50\n"
           "f32 shape_radius = 4\n"
           "f32 shape_friction = 0.5\n"
           "f32 shape_elasticity = 0\n"
           "f32 shape_buoyancy = 0\n"
           "f32 shape_drag = 0.1\n"
           "bool shape_collides = yes\n"
           "bool shape_ladder = no\n"
           "bool shape_platform = no\n"
           "@f32 verticesXY =\n"
           "u8 block_support = 0\n"
           "bool block_background = no\n"
           "bool block_lightpasses = no\n"
           "bool block_snaptogrid = no\n"
           "$movement_factory = " + movement + "\n" +
           (movement.empty() ? "" : "@$movement_scripts =\n") +
           "$brain_factory =\n"
           "$attachment_factory = " + attachment + "\n"
           "@$attachment_scripts =\n"
           "@$attachment_points = " + points + "\n"
           "$inventory_factory =\n"
           "$name = " + name + "\n"
           "@$scripts = " + script + "\n"
           "f32 health = 1\n"
           "$inventory_name = " + name + "\n"
           "$inventory_icon = -\n"
           "u8 inventory_icon_frame = 0\n"
           "u8 inventory_icon_frame_width = 8\n"
           "u8 inventory_icon_frame_height = 8\n"
           "u8 inventory_used_width = 1\n"
           "u8 inventory_used_height = 1\n"
           "u8 inventory_max_stacks = 1\n";
}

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
              blobConfig("holder", "generic_movement", "box2d_attachment", "PICKUP; 0; -3; 0; 1; 4", "holder.as"));
    writeFile(dir.file("Base/Entities/Hit/parcel.cfg"),
              blobConfig("parcel", "", "generic_attachment", "PICKUP; 0; 2; 1; 0; 2", "idle.as"));
    writeFile(dir.file("Base/Entities/Hit/bystander.cfg"),
              blobConfig("bystander", "", "generic_attachment", "PICKUP; 0; 2; 1; 0; 2", "idle.as"));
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
