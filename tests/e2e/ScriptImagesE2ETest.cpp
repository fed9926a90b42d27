// Script images on the real server: a mod's rules script makes a 64x64
// image, writes its pixels, saves it below the cache folder and reads it
// back; an image too large and a file name with no folder are refused with
// one console line each; a name that climbs with "../" stays in its folder;
// a hostile PNG the mod ships is refused with a line and never decoded; the
// game state is read and switched; and the server goes on ticking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/ImageReader.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/PngBytes.h"

namespace script_images_e2e_test {

using namespace orvtest;

namespace {

const char* const kProbe = R"as(
string yes(bool b) { return b ? "yes" : "no"; }
void onInit(CRules@ this)
{
    CFileImage img(64, 64, true);
    img.ResetPixel();
    int n = 0;
    while (img.nextPixel()) { img.setPixel(SColor(255 - (n % 7), n % 64, n / 64, 7)); n++; }
    bool named = img.setFilename("imgprobe/probe", IMAGE_FILENAME_BASE_CACHE);
    bool saved = img.Save();
    CFileImage back("../Cache/imgprobe/probe.png");
    int same = 0;
    back.ResetPixel(); img.ResetPixel();
    while (img.nextPixel() && back.nextPixel())
        if (img.readPixel() == back.readPixel()) same++;
    print("imgprobe: named " + yes(named) + " saved " + yes(saved) + " pixels " + n + " same " + same);
    print("imgprobe: begin refusals");
    CFileImage huge(65536, 16385, true);
    print("imgprobe: huge " + yes(huge.isLoaded()));
    print("imgprobe: dotdot " + yes(img.setFilename("../x", ImageFileBase(7))));
    print("imgprobe: end refusals");
    print("imgprobe: climbing " + yes(img.setFilename("sub/../../climbed", IMAGE_FILENAME_BASE_MAPS) && img.Save()));
    CFileImage hostile("hostile.png");
    print("imgprobe: hostile " + yes(hostile.isLoaded()) + " texture " + yes(Texture::createFromFile("h", "hostile.png")));
    // The server's game state (the menu since start-up): a switch is only recorded.
    int state = getGameState();
    setGameState(GameState::game);
    print("imgprobe: game state " + state + " then " + int(getGameState()));
}
void onTick(CRules@ this)
{
    if (getGameTime() == 90)
        print("imgprobe: still ticking");
}
)as";

TEST(ScriptImages, AModScriptSavesAndReadsBackAnImageAndHostileInputIsRefused)
{
    TempDir dir;
    prepareServerDir(dir.path());
    // The rules list names the probe; the mod supplies it and a hostile PNG.
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "ImageProbe.as", "// replaced by the mod's\n"));
    std::filesystem::remove(dir.file("Base/Rules/Base/ImageProbe.as"));
    std::filesystem::create_directories(dir.file("Mods/Pictures/Rules"));
    std::filesystem::create_directories(dir.file("Mods/Pictures/Sprites"));
    writeFile(dir.file("Mods/Pictures/Rules/ImageProbe.as"), kProbe);
    writeFile(dir.file("Mods/Pictures/Sprites/hostile.png"), pngText(makeLyingPng(65536, 16385, 200)));
    writeFile(dir.file("mods.cfg"), "Pictures = orv:Pictures\n");

    OrvProcess orv(dir.path(), withOwnPort());
    const bool ticking = orv.waitForLine("imgprobe: still ticking");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(ticking) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();

    const auto lines = orv.outputLines();
    EXPECT_GE(findLine(lines, "imgprobe: named yes saved yes pixels 4096 same 4096"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "Saved image to ../Cache/imgprobe/probe.png"), 0) << orv.output();
    ArgbImage saved;
    std::string error;
    ASSERT_TRUE(readImageFile(dir.file("Cache/imgprobe/probe.png"), saved, error)) << error;
    EXPECT_EQ(saved.width, 64u);
    // Pixel 197: alpha 255 - 197 % 7, red 197 % 64, green 197 / 64, blue 7.
    EXPECT_EQ(saved.pixels[197], 0xFE050307u);

    // Between the markers: the two answers and one error line for each.
    const long begin = findLine(lines, "imgprobe: begin refusals");
    const long end = findLine(lines, "imgprobe: end refusals");
    ASSERT_GE(begin, 0) << orv.output();
    ASSERT_GT(end, begin) << orv.output();
    const std::vector<std::string> between(lines.begin() + begin + 1, lines.begin() + end);
    EXPECT_EQ(between.size(), 4u) << orv.output();
    EXPECT_EQ(countLines(between, "Error creating image - image could not be created"), 1) << orv.output();
    EXPECT_EQ(countLines(between, "imgprobe: huge no"), 1) << orv.output();
    EXPECT_EQ(countLines(between, "Error setting image file name ../x"), 1) << orv.output();
    EXPECT_EQ(countLines(between, "imgprobe: dotdot no"), 1) << orv.output();
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
    // A climbing name keeps to the folder its base names.
    EXPECT_GE(findLine(lines, "imgprobe: climbing yes"), 0) << orv.output();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("Base/Maps/climbed.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("climbed.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Base/climbed.png")));

    EXPECT_GE(findLine(lines, "imgprobe: hostile no texture no"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "imgprobe: game state 1 then 0"), 0) << orv.output();
    EXPECT_GE(findLine(lines, "Sprites/hostile.png - image could not be loaded"), 0)
        << orv.output();
    EXPECT_GE(findLine(lines, "hostile.png refused: image size 65536x16385 out of range"), 0) << orv.output();
}

} // namespace

} // namespace script_images_e2e_test
