// Every GUI drawing declaration and the key codes on the real server: a
// mod's rules script calls each GUI function once, checks the answers a
// dedicated server (null driver) gives, and uses EKEY_CODE values; the
// drawing submissions never print a line each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// keyCodes() makes 3 checks and drawing() 6, which gives the 9 expected below; the drawing calls
// return nothing to check and only have to compile and come back. One variable, dim, serves all
// three size queries, and the order helps: the icon's (32, 32) lies between two answers of (-1,
// -1), so a query that left dim untouched would fail on the value of the one before. SetFont comes
// last with a font that was never loaded, and a text is drawn after it to show that drawing still
// goes on. onTick draws once more at game time 30, outside onInit.
const std::string kProbe = probeChecks("guicalls") + R"as(

void keyCodes()
{
    check("KEY_XBUTTON1", KEY_XBUTTON1 == MOUSE_EXTRA_FIRST && int(KEY_XBUTTON2) == 470);
    check("joysticks", int(JOYSTICK_2_MOVE_LEFT) == 278 && int(JOYSTICK_1_BUTTON_LAST) == 277);
    check("letters", int(KEY_KEY_A) == 65 && int(KEY_F1) == 112 && int(MIDI_LAST) == 468);
}

void drawing()
{
    Vec2f a(1, 2), b(30, 40), h1(5, 5), h2(9, 9);
    SColor c(255, 10, 20, 30);
    check("LoadSkin", !GUI::LoadSkin("GUI/guiSkin.cfg"));
    check("LoadSkin font", !GUI::LoadSkin("GUI/guiSkin.cfg", "menu"));
    GUI::DrawPane(a, b);
    GUI::DrawPane(a, b, c);
    GUI::DrawWindow(a, b);
    GUI::DrawSunkenPane(a, b);
    GUI::DrawFramedPane(a, b);
    GUI::DrawButton(a, b);
    GUI::DrawButtonPressed(a, b);
    GUI::DrawButtonHover(a, b);
    GUI::DrawRectangle(a, b);
    GUI::DrawRectangle(a, b, c);
    GUI::DrawProgressBar(a, b, 0.5f);
    GUI::DrawBubble(a, b);
    GUI::DrawLine(a, b, c);
    GUI::DrawArrow(a, b, c);
    GUI::DrawSpline(a, b, h1, h2, 8, c);
    GUI::DrawSplineArrow(a, b, c);
    GUI::DrawLine2D(a, b, c);
    GUI::DrawArrow2D(a, b, c);
    GUI::DrawSpline2D(a, b, h1, h2, 8, c);
    GUI::DrawSplineArrow2D(a, b, c);
    GUI::DrawCircle(a, 10.0f, c);
    GUI::DrawIconByName("coin", a);
    GUI::DrawIconByName("coin", a, 2.0f);
    check("hasIconName", !GUI::hasIconName("coin"));
    GUI::DrawIconByName("coin", a, 1.0f, 2.0f, 1, c);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a, 1.0f, 1);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a, 1.0f, c);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a, 1.0f, 2.0f, c);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a, 1.0f, 2.0f, 1, c);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a, 1.0f);
    GUI::DrawIcon("guicalls_tiny.png", 1, Vec2f(1, 1), a);
    GUI::DrawIcon("guicalls_tiny.png", 1, a, 1.0f);
    GUI::DrawIcon("guicalls_tiny.png", a);
    GUI::DrawIcon("guicalls_tiny.png", a, 2.0f);
    GUI::DrawIconDirect("guicalls_tiny.png", a, Vec2f(0, 0), Vec2f(1, 1));
    GUI::DrawIconDirect("guicalls_tiny.png", a, Vec2f(0, 0), Vec2f(1, 1), 2.0f, 1, c);
    GUI::DrawText("boxed", a, b, c, true, true, true);
    GUI::DrawText("boxed", a, b, c, true, false);
    GUI::DrawText("line", a, c);
    GUI::DrawTextCentered("line", a, c);
    GUI::DrawTranslatedText("boxed", a, b, c, false, true, false);
    GUI::DrawTranslatedText("boxed", a, b, c, false, true);
    GUI::DrawTranslatedText("line", a, c);
    GUI::DrawTranslatedTextCentered("line", a, c);
    GUI::DrawShadowedText("boxed", a, b, c, true, true, true);
    GUI::DrawShadowedText("boxed", a, b, c, true, true);
    GUI::DrawShadowedText("line", a, c);
    GUI::DrawShadowedTextCentered("line", a, c);
    GUI::DrawShadowedTranslatedText("boxed", a, b, c, true, true, true);
    GUI::DrawShadowedTranslatedText("boxed", a, b, c, true, true);
    GUI::DrawShadowedTranslatedText("line", a, c);
    GUI::DrawShadowedTranslatedTextCentered("line", a, c);
    Vec2f dim;
    GUI::GetTextDimensions("text", dim);
    check("GetTextDimensions", dim == Vec2f(-1, -1));
    GUI::GetIconDimensions("coin", dim);
    check("GetIconDimensions", dim == Vec2f(32, 32));
    GUI::GetImageDimensions("guicalls_tiny.png", dim);
    check("GetImageDimensions", dim == Vec2f(-1, -1));
    GUI::SetFont("never loaded");
    GUI::DrawText("after SetFont", a, c);
}

void onInit(CRules@ this)
{
    keyCodes();
    drawing();
    print("guicalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
    {
        GUI::DrawRectangle(Vec2f(0, 0), Vec2f(4, 4), color_white);
        print("guicalls: still ticking");
    }
}
)as";

// Covers the overloads as well as the names: each call in the probe has to find a matching
// declaration, or the script does not compile and none of its lines are printed.
TEST(GuiDrawingE2E, EveryGuiDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "GuiCalls", kProbe));
    // The awaited line is printed just after the rectangle drawn in onTick, so seeing it shows
    // that drawing from a tick returns too, not only drawing during onInit.
    const ProbeRun orv = runServerUntilLine(dir, "guicalls: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    // Checked apart from the line, so that submissions left over from the script cannot upset the
    // shutdown unnoticed.
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "guicalls: FAIL"), 0) << orv.output;
    // A check added to or taken from keyCodes() or drawing() changes this total. The exact 9 also
    // shows that onInit ran to its end, since the line is printed after both functions.
    EXPECT_GE(findLine(lines, "guicalls: checks 9 failures 0"), 0) << orv.output;
    // Looks for the word anywhere in the output, so a message from any part of the server that
    // contains it fails the test.
    EXPECT_EQ(countLines(lines, "refused"), 0) << orv.output;
    // Dozens of submissions, never a line each (render2d counts them and
    // reports at most one line a minute).
    EXPECT_LE(countLines(lines, "render2d: unexpected render on dedicated"), 1) << orv.output;
    // Both LoadSkin calls answer false, yet that must not be logged as a failed load: on a
    // dedicated server it is the normal answer.
    EXPECT_EQ(countLines(lines, "Can't load GUI Skin"), 0) << orv.output;
}

} // namespace
