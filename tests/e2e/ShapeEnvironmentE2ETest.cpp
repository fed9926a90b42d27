// On a running server, blobs on the Base map meet its water and its fire
// through their shapes, a blob lands on a one-way platform and rests on
// it, and a shape script uses the whole shape interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {
std::string blobConfig(const std::string& name, const std::string& shapeScript, bool platform,
                       const std::string& outline, const std::string& blobScript = "Empty.as")
{
    return "$sprite_factory =\n$shape_factory = box2d_shape\n@$shape_scripts = " + shapeScript +
           "\nf32 shape_mass = 50\nf32 shape_radius = 4\nf32 shape_friction = 0.5\nf32 shape_elasticity = 0\n"
           "f32 shape_buoyancy = 1\nf32 shape_drag = 0.1\nbool shape_collides = yes\nbool shape_ladder = no\n"
           "bool shape_platform = " +
           std::string(platform ? "yes" : "no") + "\n@f32 verticesXY = " + outline +
           "\nu8 block_support = 0\nbool block_background = no\nbool block_lightpasses = no\n"
           "bool block_snaptogrid = no\n$movement_factory =\n$brain_factory =\n$attachment_factory =\n"
           "$inventory_factory =\n$name = " +
           name +
           "\n@$scripts = " + blobScript + "\nf32 health = 1\n$inventory_name = " + name +
           "\n$inventory_icon = -\nu8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 8\n"
           "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = 1\nu8 inventory_used_height = 1\n"
           "u8 inventory_max_stacks = 1\n";
}

// Each ball says once where it is, by its x position for a name.
const char* kWatcherScript = R"(void onTick( CShape@ this )
{
	ShapeVars@ vars = this.getVars();
	// Per blob: bit 0 told of water, bit 1 told of fire, the ticks above.
	bool toldWater = (vars.customData & 1) != 0;
	bool toldFire = (vars.customData & 2) != 0;
	if (vars.inwater) vars.customData |= 1;
	if (vars.infire) vars.customData |= 2;
	vars.customData += 4;
	int ticks = vars.customData >> 2;
	string who = this.getPosition().x > 350 ? "wet ball" : (this.getPosition().x > 300 ? "hot ball" : "platform ball");
	if (vars.inwater && !toldWater) print(who + " is in water");
	if (vars.infire && !toldFire) print(who + " is in fire");
	if (ticks == 120) print(who + " rests at y " + int(this.getPosition().y));
}
)";

// Thrown up from under the ledge: it passes through and lands on top.
const char* kRiserScript = R"(void onTick( CShape@ this )
{
	int ticks = ++this.getVars().customData;
	if (ticks == 2) this.SetVelocity(Vec2f(0, -8));
	if (ticks == 120) print("riser rests at y " + int(this.getPosition().y));
}
)";

// Its blob refuses to collide with other blobs: it falls through the ledge.
const char* kGhostScript = R"(void onTick( CShape@ this )
{
	if (++this.getVars().customData == 120) print("ghost rests at y " + int(this.getPosition().y));
}
)";

const char* kProbeScript = R"(void onTick( CShape@ this )
{
	if (++this.getVars().customData == 3) print(useShapeInterface(this));
}
)";

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(ShapeEnvironmentE2E, BlobsMeetWaterFireAndAPlatform)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Shapes"));
    writeFile(dir.file("Base/Entities/Shapes/watcher.cfg"), blobConfig("watcher", "Watcher.as", false, ""));
    writeFile(dir.file("Base/Entities/Shapes/Watcher.as"), kWatcherScript);
    // A blob ticks its components' scripts only while it has scripts of its own.
    writeFile(dir.file("Base/Entities/Shapes/Empty.as"), "void onInit( CBlob@ this ) {}\n");
    // A wide box that other blobs may cross from below but land on from above.
    writeFile(dir.file("Base/Entities/Shapes/ledge.cfg"),
              blobConfig("ledge", "", true, "-24; -4; 24; -4; 24; 4; -24; 4", "Ledge.as"));
    writeFile(dir.file("Base/Entities/Shapes/riser.cfg"), blobConfig("riser", "Riser.as", false, ""));
    writeFile(dir.file("Base/Entities/Shapes/Riser.as"), kRiserScript);
    writeFile(dir.file("Base/Entities/Shapes/ghost.cfg"), blobConfig("ghost", "Ghost.as", false, "", "Aloof.as"));
    writeFile(dir.file("Base/Entities/Shapes/Ghost.as"), kGhostScript);
    writeFile(dir.file("Base/Entities/Shapes/Aloof.as"),
              "bool doesCollideWithBlob( CBlob@ this, CBlob@ blob ) { return false; }\n");
    writeFile(dir.file("Base/Entities/Shapes/Ledge.as"),
              "void onSetStatic( CBlob@ this, const bool isStatic ) { print(\"ledge static \" + isStatic); }\n");
    writeFile(dir.file("Base/Entities/Shapes/probe.cfg"), blobConfig("probe", "Probe.as", false, ""));
    writeFile(dir.file("Base/Entities/Shapes/Probe.as"),
              readText(dataFile("scripts/ShapeInterface.as")) + kProbeScript);
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\");\n"
              "server_CreateBlob(\"Entities/Shapes/watcher.cfg\", 0, Vec2f(388, 150));\n"
              "server_CreateBlob(\"Entities/Shapes/watcher.cfg\", 0, Vec2f(324, 150));\n"
              "CBlob@ ledge = server_CreateBlob(\"Entities/Shapes/ledge.cfg\", 0, Vec2f(100, 120));\n"
              "ledge.shape.SetStatic(true);\n"
              "server_CreateBlob(\"Entities/Shapes/watcher.cfg\", 0, Vec2f(100, 60));\n"
              "server_CreateBlob(\"Entities/Shapes/probe.cfg\", 0, Vec2f(200, 40));\n"
              "server_CreateBlob(\"Entities/Shapes/riser.cfg\", 0, Vec2f(112, 150));\n"
              "server_CreateBlob(\"Entities/Shapes/ghost.cfg\", 0, Vec2f(88, 60));\n"
              "print(\"shapes made\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("shapes made")) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(orv.waitForLine("wet ball is in water")) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(orv.waitForLine("hot ball is in fire")) << orv.output() << orv.errorOutput();
    EXPECT_TRUE(orv.waitForLine("shape interface: platform found 45, index -1 null, same shape yes"))
        << orv.output() << orv.errorOutput();
    EXPECT_TRUE(orv.waitForLine("ledge static true")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("platform ball rests at y")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("riser rests at y")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("ghost rests at y")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    // The ledge's top lies at y = 116: the ball of radius 4 rests on it at 112.
    EXPECT_NE(out.find("platform ball rests at y 111"), std::string::npos) << out;
    EXPECT_NE(out.find("riser rests at y 111"), std::string::npos) << out;
    // On the ground below (its top at y = 192), not on the ledge.
    EXPECT_NE(out.find("ghost rests at y 187"), std::string::npos) << out;
    EXPECT_EQ(out.find("is not registered"), std::string::npos) << out;
    EXPECT_EQ(out.find("No matching signatures"), std::string::npos) << out;
}
