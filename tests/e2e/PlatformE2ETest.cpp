// On a running server a ball thrown up under a one-way plank passes up
// through it, comes down on it and stays there; its scripts then cast a ray
// at it through the map's hit query and ask where it would overlap.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
std::string blobConfig(const std::string& name, const std::string& script, const std::string& radius,
                       const std::string& platform, const std::string& outline)
{
    return "$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts =\nf32 shape_mass = 50\n"
           "f32 shape_radius = " + radius + "\nf32 shape_friction = 0.5\nf32 shape_elasticity = 0\n"
           "f32 shape_buoyancy = 0\nf32 shape_drag = 0.1\nbool shape_collides = yes\nbool shape_ladder = no\n"
           "bool shape_platform = " + platform + "\n@f32 verticesXY = " + outline + "\nu8 block_support = 0\n"
           "bool block_background = no\nbool block_lightpasses = no\nbool block_snaptogrid = no\n"
           "$movement_factory =\n$brain_factory =\n$attachment_factory =\n$inventory_factory =\n"
           "$name = " + name + "\n@$scripts = " + script + "\nf32 health = 1\n$inventory_name = " + name +
           "\n$inventory_icon = -\nu8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 8\n"
           "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = 1\nu8 inventory_used_height = 1\n"
           "u8 inventory_max_stacks = 1\n";
}

const char* kPlankScript = R"(void onInit( CBlob@ this )
{
	this.getShape().SetStatic(true);
}
)";

const char* kBallScript = R"(int ticks = 0;
f32 highest = 1000;
void onCollision( CBlob@ this, CBlob@ blob, bool solid )
{
	if (blob !is null)
		print("ball met the " + blob.getName() + ", solid " + (solid ? "yes" : "no") + " at tick " + ticks);
}
void onTick( CBlob@ this )
{
	ticks++;
	Vec2f pos = this.getPosition();
	if (pos.y < highest)
		highest = pos.y;
	if (ticks == 150)
	{
		print("ball highest " + int(highest) + " rests at y " + int(pos.y));
		HitInfo@[] hits;
		getMap().getHitInfosFromArc(pos + Vec2f(-40, 0), 0, 10, 80, null, hits);
		for (uint i = 0; i < hits.length; i++)
			if (hits[i].blob !is null)
				print("ray met the " + hits[i].blob.getName() + " " + int((pos.x - hits[i].hitpos.x) * 10) + " tenths short of its centre");
		print("overlapped on the plank " + (this.isOverlappedAtPosition(Vec2f(80, 130), 0) ? "yes" : "no")
		      + ", up in the air " + (this.isOverlappedAtPosition(pos + Vec2f(0, -40), 0) ? "yes" : "no"));
	}
}
)";
} // namespace

TEST(PlatformE2E, ABallPassesUpThroughAPlankAndStandsOnIt)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Plank"));
    writeFile(dir.file("Base/Entities/Plank/plank.cfg"),
              blobConfig("plank", "Plank.as", "4", "yes", "0; 0; 48; 0; 48; 8; 0; 8"));
    writeFile(dir.file("Base/Entities/Plank/Plank.as"), kPlankScript);
    writeFile(dir.file("Base/Entities/Plank/ball.cfg"), blobConfig("ball", "Ball.as", "4", "no", ""));
    writeFile(dir.file("Base/Entities/Plank/Ball.as"), kBallScript);
    // The plank spans y 126 to 134 above the Base map's ground (top at y = 192).
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\"); "
              "server_CreateBlob(\"Entities/Plank/plank.cfg\", 0, Vec2f(80, 130)); "
              "CBlob@ b = server_CreateBlob(\"Entities/Plank/ball.cfg\", 0, Vec2f(80, 170)); "
              "b.setVelocity(Vec2f(0, -8)); print(b is null ? \"no ball\" : \"ball thrown\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("ball thrown")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("overlapped on the plank")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();

    // Met from below it lets the ball through; met from above it holds it.
    std::smatch through, held;
    ASSERT_TRUE(std::regex_search(out, through, std::regex("ball met the plank, solid no at tick (\\d+)"))) << out;
    ASSERT_TRUE(std::regex_search(out, held, std::regex("ball met the plank, solid yes at tick (\\d+)"))) << out;
    EXPECT_LT(std::stoi(through[1]), std::stoi(held[1])) << out;

    std::smatch rest;
    ASSERT_TRUE(std::regex_search(out, rest, std::regex("ball highest (-?\\d+) rests at y (-?\\d+)"))) << out;
    EXPECT_LT(std::stoi(rest[1]), 118) << out;  // well above the plank's top
    EXPECT_GE(std::stoi(rest[2]), 120) << out;  // on the plank (centre 4 above its top at 126)
    EXPECT_LE(std::stoi(rest[2]), 122) << out;

    // The ray from 40 pixels to its left meets the ball's near side.
    std::smatch ray;
    ASSERT_TRUE(std::regex_search(out, ray, std::regex("ray met the ball (-?\\d+) tenths short of its centre"))) << out;
    EXPECT_NEAR(std::stoi(ray[1]), 40, 1) << out;
    EXPECT_NE(out.find("overlapped on the plank yes, up in the air no"), std::string::npos) << out;
}
