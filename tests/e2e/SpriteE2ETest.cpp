// On a running server, a blob whose config gives it a sprite (with gibs and
// an animation) is created; the sprite's scripts use the whole sprite
// interface, add a layer and an animation and read them back; a config
// whose lists lack their end marker still loads; and the instance report
// balances at exit.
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
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withSpriteScripts(std::string config, const std::string& scripts)
{
    const std::string line = "@$sprite_scripts = SpriteInterfaceFixture.as";
    config.replace(config.find(line), line.size(), "@$sprite_scripts = " + scripts);
    return config;
}

// Adds a layer with an animation, reads both back, removes the layer and
// uses the handles it kept.
const char* kLayeredScript = R"(void onInit( CSprite@ this )
{
	CSpriteLayer@ arm = this.addSpriteLayer("arm", "Arm.png", 8, 4);
	Animation@ wave = arm.addAnimation("wave", 2, true);
	int[] frames = { 3, 4, 5 };
	wave.AddFrames(frames);
	CSpriteLayer@ found = this.getSpriteLayer("arm");
	Animation@ back = found.getAnimation("wave");
	print("layered: layers " + this.getSpriteLayerCount() + ", arm " + found.getFrameWidth() + "x" +
	      found.getFrameHeight() + ", wave frames " + back.getFramesCount() + " last " + back.getFrame(2) +
	      ", current " + (found.animation is wave ? "wave" : "other") + ", config animation " + this.animation.name);
	this.RemoveSpriteLayer("arm");
	arm.SetRelativeZ(1.0f);
	print("layered: after removal " + this.getSpriteLayerCount() + " layers, kept arm z " + arm.getRelativeZ() +
	      ", kept wave frames " + wave.getFramesCount());
}
)";
} // namespace

TEST(SpriteE2E, ASpriteBlobIsCreatedAndItsScriptsUseLayersAndAnimations)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string folder = "Base/Entities/Sprites/";
    std::filesystem::create_directories(dir.file(folder));
    const std::string config = readText(dataFile("scripts/spritefixture.cfg"));
    writeFile(dir.file(folder + "spritefixture.cfg"), config);
    writeFile(dir.file(folder + "layered.cfg"), withSpriteScripts(config, "Layered.as"));
    // The animation list stops where the file ends: no "*end*".
    writeFile(dir.file(folder + "unended.cfg"),
              withSpriteScripts(config.substr(0, config.find("$sprite_animation_end")), "Layered.as"));
    writeFile(dir.file(folder + "SpriteInterfaceFixture.as"), readText(dataFile("scripts/SpriteInterfaceFixture.as")));
    writeFile(dir.file(folder + "Layered.as"), kLayeredScript);
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\");\n"
              "CBlob@ a = server_CreateBlob(\"Entities/Sprites/spritefixture.cfg\", 0, Vec2f(100, 40));\n"
              "CBlob@ b = server_CreateBlob(\"Entities/Sprites/layered.cfg\", 0, Vec2f(140, 40));\n"
              "CBlob@ c = server_CreateBlob(\"Entities/Sprites/unended.cfg\", 0, Vec2f(180, 40));\n"
              "print(\"sprites made \" + (a.getSprite() !is null) + \" \" + (b.getSprite() !is null) + \" \" + "
              "(c.getSprite() !is null)); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("sprites made true true true")) << orv.output() << orv.errorOutput();
    orv.interrupt();
    auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    const std::string out = orv.output();
    EXPECT_NE(out.find("Sprite interface fixture: 0 failed"), std::string::npos) << out;
    const std::string readBack = "layered: layers 1, arm 8x4, wave frames 3 last 5, current wave, config animation "
                                 "default";
    const std::string afterRemoval = "layered: after removal 0 layers, kept arm z 1, kept wave frames 3";
    // Once for the blob with the ended list, once for the one without.
    size_t first = out.find(readBack);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(readBack, first + 1), std::string::npos) << out;
    first = out.find(afterRemoval);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(afterRemoval, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("Sprite config ends inside a list without its *end*"), std::string::npos) << out;
    EXPECT_EQ(out.find("No matching signatures"), std::string::npos) << out;
    EXPECT_EQ(out.find("is not registered"), std::string::npos) << out;

    // Every counted class is balanced, the three blobs among them.
    const std::string report = readText(dir.file("Logs/memoryleaks.txt"));
    // The case's 3 blobs and the 7 that Meadow holds (two tents, three crates, two wood),
    // and the throw-away blob the start-up preload builds for each blob config
    // (Base's five and the first of the case's three,
    // which share one name).
    EXPECT_NE(report.find("Instance Report for: CActor\n16 CActor created.\n16 CActor deleted.\n"
                          "all instances of CActor destroyed. Good job! :)"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("were not destroyed"), std::string::npos) << report;
}
