// The camera, the Driver's screen and transform methods and the render and
// game-state globals on the real server: a mod's rules script names every
// declaration of CCamera (in a function that only a camera would run),
// calls every Driver screen, transform and team-texture method, every game
// state, timing, chat, colour and font global, and a blob's screen
// position, and checks the answers a dedicated server (null driver, no
// camera) gives. The server goes on ticking and ends cleanly.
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

// Runs an AngelScript probe inside a real server process and judges it by the lines it prints.
// onInit calls camera, driver and globals in turn and prints running totals; onTick creates a
// crate at game time 30, checks it at 40 and prints the totals again. The C++ test runs the server
// until that second line and compares both totals with fixed numbers. cameraCalls only has to
// compile, since a missing declaration breaks the script and neither line appears. check, checks
// and failures are not declared in this text, so the prefix from probeChecks must supply them.
const std::string kProbe = probeChecks("camera") + R"as(
bool near(f32 a, f32 b) { return Maths::Abs(a - b) < 0.0001f; }
string v2(Vec2f v) { return "(" + v.x + ", " + v.y + ")"; }

// Every CCamera declaration; a dedicated server never runs it.
void cameraCalls(CCamera@ camera)
{
    camera.targetDistance = camera.targetDistance * 2.0f;
    camera.targetFactor = camera.targetFactor + 0.1f;
    camera.mouseFactor = camera.mouseFactor + 0.1f;
    camera.posLag = camera.posLag + 1.0f;
    camera.mousecamstyle = camera.mousecamstyle;
    camera.setTarget(null);
    CBlob@ target = camera.getTarget();
    camera.setLocked(!camera.isLocked());
    Vec2f offset = camera.getInterpolationOffset();
    camera.setRotation(5.0f);
    camera.setRotation(1.0f, 2.0f, 3.0f);
    f32 rotation = camera.getRotation();
    camera.setPosition(Vec2f(1, 2));
    Vec2f at = camera.getPosition();
}

void camera()
{
    CCamera@ camera = getCamera();
    check("getCamera is null", camera is null);
    if (camera !is null)
        cameraCalls(camera);
    // Without a camera the shakes do nothing.
    ShakeScreen(100, 30, Vec2f(0, 0));
    ShakeScreen2(100, 30, Vec2f(5, 5));
    ShakeScreen(Vec2f(3, 4), 10, Vec2f(5, 5));
}

void driver()
{
    Driver@ d = getDriver();
    check("no team texture yet", d.getTeamTexture("camera_tiny.png") is null);
    check("no pixel offset yet", d.getPixelOffset("camera_tiny.png", 0) is null);
    TeamTexture@ tt = d.AddTeamTexture("camera_tiny.png", Vec2f(1, 1));
    check("AddTeamTexture", tt !is null);
    check("getTeamTexture after adding", d.getTeamTexture("camera_tiny.png") is tt);
    check("TeamTexture.getPixelOffset (null driver)", tt.getPixelOffset(0) is null);
    check("Driver.getPixelOffset (null driver)", d.getPixelOffset("camera_tiny.png", 0) is null);
    check("getScreenWidth " + d.getScreenWidth(), d.getScreenWidth() == 0);
    check("getScreenHeight " + d.getScreenHeight(), d.getScreenHeight() == 0);
    check("getScreenDimensions " + v2(d.getScreenDimensions()), d.getScreenDimensions() == Vec2f(0, 0));
    check("getScreenCenterPos " + v2(d.getScreenCenterPos()), d.getScreenCenterPos() == Vec2f(0, 0));
    check("getScreenWidthRatio", d.getScreenWidthRatio() == 1.0f);
    check("getScreenHeightRatio", d.getScreenHeightRatio() == 1.0f);
    Vec2f factor = d.getResolutionFactor();
    check("getResolutionFactor " + v2(factor), factor.x > 1e38f && factor.y > 1e38f);
    check("getResolutionScaleFactor", d.getResolutionScaleFactor() == 0.0f);
    check("getScreenPosFromWorldPos", d.getScreenPosFromWorldPos(Vec2f(120, 40)) == Vec2f(0, 0));
    check("getWorldPosFromScreenPos", d.getWorldPosFromScreenPos(Vec2f(10.9f, -3.7f)) == Vec2f(0, 0));
    check("getScreenPosFromWorldPos NaN", d.getScreenPosFromWorldPos(Vec2f(Maths::ASin(2.0f), 1e30f)) == Vec2f(0, 0));
    d.ForceStartShaders();
    check("CanUseShaders after ForceStartShaders", !d.CanUseShaders());
    check("ShaderState after ForceStartShaders", d.ShaderState());
    d.ForceStopShaders();
    check("ShaderState after ForceStopShaders", !d.ShaderState());
}

void globals()
{
    check("isPointOnScreen", isPointOnScreen(Vec2f(-1e9f, 1e9f)) && isPointOnScreen(Vec2f(0, 0), -5.0f));
    check("getInterpolationFactor", getInterpolationFactor() == 0.0f);
    check("getRenderDeltaTime", near(getRenderDeltaTime(), 1.0f / 30));
    check("getRenderExactDeltaTime", near(getRenderExactDeltaTime(), 1.0f / 30));
    check("getRenderSmoothDeltaTime", near(getRenderSmoothDeltaTime(), 1.0f / 30));
    check("getRenderApproximateCorrectionFactor", near(getRenderApproximateCorrectionFactor(), 1.0f));
    // The game module enters the menu state at its start.
    check("getGameState at start", getGameState() == GameState::menu);
    setGameState(GameState::menu);
    check("setGameState menu", getGameState() == GameState::menu);
    setGameState(GameState::game);
    check("setGameState game", getGameState() == GameState::game);
    // The graphics object hides the chat box at its start.
    check("IsChatVisible hidden at start", !IsChatVisible());
    check("IsChatPromptActive", !IsChatPromptActive());
    SetChatVisible(false);
    check("SetChatVisible false", !IsChatVisible());
    SetChatVisible(true);
    check("SetChatVisible true", IsChatVisible());
    SetChatLayout(Vec2f(10.9f, 20.2f), Vec2f(300.7f, 400.5f));
    SetChatLayout(Vec2f(Maths::ASin(2.0f), 1e30f), Vec2f(-1e30f, 1.0f));
    ResetChatLayout();
    GUI::LoadFont("camerafont", "nosuchfont.xml", 12, true);
    GUI::LoadFont("camerafont", "nosuchfont.xml", 12);
    check("isFontLoaded", !GUI::isFontLoaded("camerafont") && !GUI::isFontLoaded("gui"));
    check("POSTPROCESS_AFTER_HUD", POSTPROCESS_AFTER_HUD == 1000.0f);
    check("ConsoleColour values",
          ConsoleColour::ERROR.color == 0xfff52d2d && ConsoleColour::WARNING.color == 0xfff5f52d
          && ConsoleColour::GENERIC.color == 0xffafafaf && ConsoleColour::INFO.color == 0xff2d2d2d
          && ConsoleColour::CRAZY.color == 0xfff52d91 && ConsoleColour::SCRIPT.color == 0xff9191e1
          && ConsoleColour::GAME.color == 0xff167016 && ConsoleColour::CHATSPEC.color == 0xff414141
          && ConsoleColour::RCON.color == 0xffb455e6 && ConsoleColour::PRIVCHAT.color == 0xffa402ff);
    ConsoleColour::ERROR = SColor(0xff20f0a0);
    error("camera: an error in the script's colour");
}

void onInit(CRules@ this)
{
    camera();
    driver();
    globals();
    print("camera: init checks " + checks + " failures " + failures);
}

CBlob@ crate;
void onTick(CRules@ this)
{
    if (getGameTime() == 30)
        @crate = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(120, 40));
    if (getGameTime() == 40) {
        check("a crate", crate !is null);
        if (crate !is null) {
            check("getScreenPos " + v2(crate.getScreenPos()), crate.getScreenPos() == Vec2f(0, 0));
            check("getInterpolatedScreenPos", crate.getInterpolatedScreenPos() == Vec2f(0, 0));
        }
        check("getCamera still null", getCamera() is null);
        print("camera: tick checks " + checks + " failures " + failures);
    }
}
)as";

// Several of the script's checks depend on call order: getTeamTexture must give null before
// AddTeamTexture and the same handle after it, and the starting game state and hidden chat box are
// read before the script sets them. ConsoleColour::ERROR is compared with its first value before
// it becomes 0xff20f0a0, whose bytes 20, f0 and a0 are the 32, 240 and 160 in the escape sequence
// searched for at the end.
TEST(CameraScript, EveryDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    // The sprite is a real 2 by 1 PNG made here. The script asks for it by the bare name
    // camera_tiny.png although it lies in Sprites, so the file name must stay the same in both
    // places. A failed preparation ends the test before the run.
    ASSERT_TRUE(prepareModProbeServer(dir, "CameraCalls", kProbe,
                                      {{"Sprites/camera_tiny.png", pngText(makeRgbaPng(2, 1, {0xFFFFFFFF, 0xFF102030}))}}));
    // The awaited text stops short of the counts, so a run with failed checks is still recognised
    // and reported through its numbers. The line is printed at game time 40, so seeing it also
    // proves that the server went on ticking after onInit.
    const ProbeRun orv = runServerUntilLine(dir, "camera: tick checks");
    // Without that line there are no tick totals to compare, so the test ends here and shows both
    // output streams.
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    // This looks for failed checks one by one; the totals below also catch checks that were never
    // reached, which report no failure at all.
    EXPECT_EQ(countLines(lines, "camera: FAIL"), 0) << orv.output;
    // camera makes 1 check, driver 20 and globals 16, hence 37. The number must change with each
    // check added or removed there. Calls without a check, such as ShakeScreen or SetChatLayout,
    // are tested only by the script getting past them to its print.
    EXPECT_GE(findLine(lines, "camera: init checks 37 failures 0"), 0) << orv.output;
    // The counters run on from onInit, so the four checks at game time 40 make 37 + 4 = 41. Were
    // the crate null, its two position checks would be skipped and the line would read 39 checks
    // with 1 failure. A new check in onInit raises both expected numbers, one in onTick only this
    // one.
    EXPECT_GE(findLine(lines, "camera: tick checks 41 failures 0"), 0) << orv.output;
    EXPECT_EQ(countLines(lines, "refused"), 0) << orv.output;
    // The script's new error colour is the console's from then on.
    EXPECT_NE(orv.output.find("\x1b[38;2;32;240;160m"), std::string::npos) << orv.output;
}

} // namespace
