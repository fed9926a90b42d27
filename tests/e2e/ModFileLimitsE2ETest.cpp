// What a hostile mod's files and a rules script's image calls cost the real
// server: a name that hundreds of the mod's files share is reported once and
// the game goes on ticking; an image that declares 8192 x 8192 pixels is
// refused before it is decoded, and loads take their pixels from a budget
// of the tick.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/OutputLines.h"
#include "support/PngBytes.h"

using namespace orvtest;

namespace {

// A server directory whose rules list names `script`, which a mod called
// Flood supplies with `text`.
void prepareModScript(const TempDir& dir, const std::string& script, const std::string& text)
{
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), script, "// replaced by the mod's\n"));
    std::filesystem::remove(dir.file("Base/Rules/Base/" + script));
    std::filesystem::create_directories(dir.file("Mods/Flood/Rules"));
    writeFile(dir.file("Mods/Flood/Rules/" + script), text);
    writeFile(dir.file("mods.cfg"), "Flood = orv:Flood\n");
}

const char* const kDuplicateProbe = R"as(
void onInit(CRules@ this)
{
    CFileImage image("dup.png");
    print("dupprobe: loaded " + (image.isLoaded() ? "yes" : "no"));
}
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
        print("dupprobe: ticking");
}
)as";

TEST(ModFileLimits, ThreeHundredFilesOfOneNameGiveOneLineAndTheGameTicks)
{
    TempDir dir;
    prepareModScript(dir, "DuplicateProbe.as", kDuplicateProbe);
    const std::string png = pngText(makeRgbaPng(1, 1, {0xFF102030u}));
    for (int i = 0; i < 300; ++i) {
        const std::string folder = dir.file("Mods/Flood/Sprites/s" + std::to_string(i));
        std::filesystem::create_directories(folder);
        writeFile(folder + "/dup.png", png);
    }

    const ProbeRun run = runServerUntilLine(dir, "dupprobe: ticking");
    ASSERT_TRUE(run.sawLine) << run.output << run.errorOutput;
    EXPECT_TRUE(run.exitedCleanly) << run.output << run.errorOutput;
    const auto& lines = run.lines;
    EXPECT_GE(findLine(lines, "dupprobe: loaded yes"), 0) << run.output;
    // One line for the mod's name (Base's own shared names have theirs).
    long dupLines = 0;
    for (const std::string& line : lines)
        dupLines += line.find("Files have the same name!") != std::string::npos &&
                    line.find("dup.png") != std::string::npos;
    EXPECT_EQ(dupLines, 1) << run.output;
    EXPECT_EQ(countLines(lines, "/dup.png (300 files of this name)"), 1) << run.output;
}

// A PNG of w x h one-bit grey pixels, all black: a small file whatever its sides.
std::string greyPng(uint32_t w, uint32_t h)
{
    PngBytes rows;
    rows.reserve(size_t(h) * (1 + (w + 7) / 8));
    for (uint32_t y = 0; y < h; ++y)
        rows.insert(rows.end(), 1 + (w + 7) / 8, 0);
    return pngText(makePng(w, h, 1, 0, rows));
}

const char* const kBudgetProbe = R"as(
string yes(CFileImage@ image) { return image.isLoaded() ? "yes" : "no"; }
void onTick(CRules@ this)
{
    const int t = getGameTime();
    if (t == 10) {
        CFileImage big("big.png");
        CFileImage sheet("sheet.png");
        CFileImage again("sheet.png");
        print("imgbudget: big " + yes(big) + " sheet " + yes(sheet) + " again " + yes(again));
    }
    if (t == 11) {
        CFileImage sheet("sheet.png");
        print("imgbudget: next tick " + yes(sheet));
    }
    if (t == 40)
        print("imgbudget: ticking");
}
)as";

TEST(ModFileLimits, AScriptsImageLoadsAreBoundedByTheTicksPixels)
{
    TempDir dir;
    prepareModScript(dir, "BudgetProbe.as", kBudgetProbe);
    std::filesystem::create_directories(dir.file("Mods/Flood/Sprites"));
    // A file of a few kilobytes whose pixels would take 256 MB and seconds.
    writeFile(dir.file("Mods/Flood/Sprites/big.png"), greyPng(8192, 8192));
    writeFile(dir.file("Mods/Flood/Sprites/sheet.png"), greyPng(1024, 1024));

    const ProbeRun run = runServerUntilLine(dir, "imgbudget: ticking");
    ASSERT_TRUE(run.sawLine) << run.output << run.errorOutput;
    EXPECT_TRUE(run.exitedCleanly) << run.output << run.errorOutput;
    const auto& lines = run.lines;
    EXPECT_GE(findLine(lines, "imgbudget: big no sheet yes again no"), 0) << run.output;
    EXPECT_GE(findLine(lines, "imgbudget: next tick yes"), 0) << run.output;
    EXPECT_EQ(countLines(lines, "big.png - refused: image size 8192x8192: more pixels than may be decoded now"), 1)
        << run.output;
}

} // namespace
