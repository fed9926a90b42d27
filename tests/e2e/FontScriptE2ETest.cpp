// The font declarations on the real server: a mod's rules script loads
// fonts (a good bitmap font, a malformed one, a TrueType name, a missing
// file) with both forms of GUI::LoadFont and asks GUI::isFontLoaded; a dedicated
// server loads no font and reads no font file, so every name answers false,
// nothing is refused or reported, and the server goes on ticking.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/PngBytes.h"

using namespace orvtest;

namespace {

const std::string kProbe = probeChecks("fonts") + R"as(

void onInit(CRules@ this)
{
    GUI::LoadFont("title", "Fonts/good.xml", 12, true);
    GUI::LoadFont("broken", "Fonts/broken.xml", 12);
    GUI::LoadFont("face", "Fonts/face.ttf", 4000000000, false);
    GUI::LoadFont("missing", "Fonts/none.xml", 0);
    GUI::LoadFont("title", "Fonts/good.xml", 12);
    check("isFontLoaded title", !GUI::isFontLoaded("title"));
    check("isFontLoaded broken", !GUI::isFontLoaded("broken"));
    check("isFontLoaded face", !GUI::isFontLoaded("face"));
    check("isFontLoaded missing", !GUI::isFontLoaded("missing"));
    check("isFontLoaded gui", !GUI::isFontLoaded("gui"));
    check("isFontLoaded empty", !GUI::isFontLoaded(""));
    print("fonts: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 45)
        print("fonts: still ticking");
}
)as";

TEST(FontScripts, FontDeclarationsAnswerAsOnADedicatedServer)
{
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(
        dir, "FontProbe", kProbe,
        {{"Fonts/good.xml",
          "<font type=\"bitmap\"><Texture index=\"0\" filename=\"glyphs.png\"/><c c=\"a\" r=\"0,0,1,1\"/></font>"},
         {"Fonts/glyphs.png", pngText(makeRgbaPng(2, 1, {0xFFFFFFFF, 0xFF102030}))},
         {"Fonts/broken.xml",
          "<font type=\"bitmap\"><Texture index=\"4294967295\" filename=\"glyphs.png\"/><c r=\"0,0\"/>"}}));
    const ProbeRun orv = runServerUntilLine(dir, "fonts: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "fonts: FAIL"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "fonts: checks 6 failures 0"), 0) << orv.output;
    // No font file is read on a server: nothing refused, no match looked up.
    EXPECT_EQ(countLines(lines, "Font Fonts/"), 0) << orv.output;
    EXPECT_EQ(countLines(lines, "Match not found for file Fonts/"), 0) << orv.output;
}

} // namespace
