// On a running server a blob built with a movement component ticks it: the
// movement's scripts start, read the keys every tick and move the blob, and
// the movement counts the ticks the blob spends in the air.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
// The two script names here must match the files the test writes beside this config. The vertex
// list is left empty and the shape has a radius of 4.
const char* kRunnerConfig = R"($sprite_factory =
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
$movement_factory = generic_movement
@$movement_scripts = RunnerMovement.as
$brain_factory =
$attachment_factory =
$inventory_factory =
$name = runner
@$scripts = Runner.as
f32 health = 1
$inventory_name = Runner
$inventory_icon = -
u8 inventory_icon_frame = 0
u8 inventory_icon_frame_width = 8
u8 inventory_icon_frame_height = 8
u8 inventory_used_width = 1
u8 inventory_used_height = 1
u8 inventory_max_stacks = 1
)";

// The keys are set once in onInit and must still be set on later ticks for the blob to keep
// moving. On tick 30 the move comes before the keys are cleared and the print after, so that line
// shows the thirtieth step and keys 0.
const char* kMovementScript = R"(int ticks = 0;
void onInit( CMovement@ this )
{
	this.getVars().keys = key_right;
	print("runner movement ready");
}
void onTick( CMovement@ this )
{
	MovementVars@ vars = this.getVars();
	CBlob@ blob = this.getBlob();
	if ((vars.keys & key_right) != 0)
		blob.setPosition(blob.getPosition() + Vec2f(1, 0));
	ticks++;
	if (ticks == 30)
		vars.keys = 0;
	if (ticks == 3 || ticks == 30 || ticks == 150)
		print("runner tick " + ticks + " x " + int(blob.getPosition().x) + " air " + vars.aircount + " keys " + vars.keys);
}
)";
} // namespace

TEST(MovementE2E, AMovementScriptReadsTheKeysAndMovesItsBlob)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Runner"));
    writeFile(dir.file("Base/Entities/Runner/runner.cfg"), kRunnerConfig);
    writeFile(dir.file("Base/Entities/Runner/RunnerMovement.as"), kMovementScript);
    writeFile(dir.file("Base/Entities/Runner/Runner.as"), "void onInit( CBlob@ this ) {}\n");
    // The map is loaded before the blob is created in it, and "runner made" is printed only if the
    // creation gave a blob.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\"); "
              "CBlob@ b = server_CreateBlob(\"Entities/Runner/runner.cfg\", 0, Vec2f(80, 40)); "
              "print(b is null ? \"no runner\" : \"runner made\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("runner made")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("runner movement ready")) << orv.output() << orv.errorOutput();
    // Tick 150 is the last line the script prints, so once it is seen the lines for ticks 3 and 30
    // are out as well.
    ASSERT_TRUE(orv.waitForLine("runner tick 150")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    // The groups are tick, x, air and keys, in the order the script prints them; a change to its
    // print must be made here too.
    const std::regex line("runner tick (\\d+) x (-?\\d+) air (\\d+) keys (\\d+)");
    std::vector<std::array<int, 4>> ticks;
    // The iterator points into the string it searches, so the output is held in a local that
    // outlives the loop.
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        ticks.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])});
    // The checks below index three entries, so any other count has to stop the test here.
    ASSERT_EQ(ticks.size(), 3u) << out;
    // Ticks 3 to 30: held right, one pixel a tick, falling all the while.
    EXPECT_EQ(ticks[0][2], 3);
    EXPECT_EQ(ticks[0][3], 8); // key_right
    // 30 - 3 = 27 steps of one pixel; the margin of 1 allows for both positions being cut to whole
    // numbers.
    EXPECT_NEAR(ticks[1][1] - ticks[0][1], 27, 1);
    // Released at tick 30: by tick 150 it has landed and stayed about there.
    EXPECT_EQ(ticks[2][3], 0);
    EXPECT_EQ(ticks[2][2], 0);
    // Had the key still counted, the 120 ticks in between would have added about 120 pixels, far
    // beyond this bound.
    EXPECT_LT(std::abs(ticks[2][1] - ticks[1][1]), 20);
}
