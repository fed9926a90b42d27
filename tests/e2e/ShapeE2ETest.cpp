// On a running server a blob with a physics shape falls onto the Base map's
// ground, its scripts hear the collision with the map, and it comes to rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
// Everything the server needs is written as files into a temporary directory before the process
// starts; from then on the test sees the game only through printed lines. The autostart script
// creates the ball, the ball's own script reports its map contact and its height at two ticks, and
// the test waits for those lines, interrupts the server and then compares the two heights.
const char* kBallConfig = R"($sprite_factory =
$shape_factory = box2d_shape
@$shape_scripts =
f32 shape_mass = 50
f32 shape_radius = 4
f32 shape_friction = 0.5
f32 shape_elasticity = 0
f32 shape_buoyancy = 0
f32 shape_drag = 0.1
bool shape_collides = yes
bool shape_ladder = no
bool shape_platform = no
@f32 verticesXY =
u8 block_support = 0
bool block_background = no
bool block_lightpasses = no
bool block_snaptogrid = no
$movement_factory =
$brain_factory =
$attachment_factory =
$inventory_factory =
$name = ball
@$scripts = Ball.as
f32 health = 1
$inventory_name = Ball
$inventory_icon = -
u8 inventory_icon_frame = 0
u8 inventory_icon_frame_width = 8
u8 inventory_icon_frame_height = 8
u8 inventory_used_width = 1
u8 inventory_used_height = 1
u8 inventory_max_stacks = 1
)";

// A null blob is how the callback tells contact with the map from contact with another blob.
// Counting ticks ties the two heights to game time rather than to the machine's speed.
const char* kBallScript = R"(int ticks = 0;
void onCollision( CBlob@ this, CBlob@ blob, bool solid )
{
	if (blob is null)
		print("ball met the map, solid " + (solid ? "yes" : "no"));
}
void onTick( CBlob@ this )
{
	ticks++;
	if (ticks == 5 || ticks == 150)
		print("ball tick " + ticks + " y " + int(this.getPosition().y));
}
)";
} // namespace

TEST(ShapeE2E, ABlobFallsOntoTheMapAndRests)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Ball"));
    writeFile(dir.file("Base/Entities/Ball/ball.cfg"), kBallConfig);
    writeFile(dir.file("Base/Entities/Ball/Ball.as"), kBallScript);
    // The map is loaded before the ball is created at y 40. A null result prints "no ball", so the
    // wait for "ball made" then fails.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\"); "
              "CBlob@ b = server_CreateBlob(\"Entities/Ball/ball.cfg\", 0, Vec2f(80, 40)); "
              "print(b is null ? \"no ball\" : \"ball made\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("ball made")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("ball met the map, solid yes")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("ball tick 150")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    std::smatch early, late;
    // The matches hold iterators into this string, so it must be a named copy that outlives them.
    const std::string out = orv.output();
    // The " y" after the 5 keeps this pattern from matching the tick 150 line.
    ASSERT_TRUE(std::regex_search(out, early, std::regex("ball tick 5 y (-?\\d+)"))) << out;
    ASSERT_TRUE(std::regex_search(out, late, std::regex("ball tick 150 y (-?\\d+)"))) << out;
    // Fallen from near the top to rest on the ground, whose top lies at y = 192.
    EXPECT_LT(std::stoi(early[1]), 100);
    // With radius 4 on ground at 192 the centre rests near 188, and int() drops the fraction, so
    // the range leaves a few units either way.
    EXPECT_GE(std::stoi(late[1]), 185);
    EXPECT_LE(std::stoi(late[1]), 192);
}
