// Declared fields written as fields on the real server: a mod's rules script
// that writes a particle's, an interaction button's and a grid button's
// members in place (p.velocity.y -= 1, b.offset.y = 4, g.captionColor.setRed(3))
// builds; on a dedicated server those objects never exist (no video driver,
// no local player, no grid menus), so the script writes the HUD's
// menuState and a respawn point's team in every form instead and prints
// what they hold afterwards. The rules' graphics globals answer as under the
// null driver. The server keeps ticking.
#include <gtest/gtest.h>

#include <string>

#include "support/ModProbe.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const std::string kProbe = probeChecks("scriptfields") + R"as(
void particleWrites(CParticle@ p)
{
    p.velocity.y -= 1;
    p.timeout++;
    p.frame += 2;
    p.colour.setRed(3);
}
void buttonWrites(CButton@ b)
{
    b.offset.y = 4;
    b.radius += 2;
    b.color.setAlpha(7);
}
void gridWrites(CGridButton@ g)
{
    g.captionColor.setRed(3);
    g.hoverText += "!";
}

void onInit(CRules@ this)
{
    CParticle@ p = ParticlePixel(Vec2f(1, 1), Vec2f(0, 0), SColor(255, 255, 0, 0), true);
    check("no particle without a video driver", p is null);
    if (p !is null)
        particleWrites(p);
    CHUD@ hud = getHUD();
    check("getHUD", hud !is null);
    if (hud is null)
        return;
    CButton@ b = hud.getButtonWithCommandID(1);
    check("no button on a server", b is null);
    if (b !is null)
        buttonWrites(b);
    check("no grid menu on a server", getGridMenuByName("x") is null);

    hud.menuState = 1;
    hud.menuState++;
    ++hud.menuState;
    hud.menuState += 3;
    hud.scrollOut = !hud.scrollOut;
    print("scriptfields: menuState " + hud.menuState + " scrollOut " + hud.scrollOut);

    check("font height", getFontHeight() == 0);
    check("player list", !isPlayerListShowing());
    print("scriptfields: screen " + getScreenWidth() + " x " + getScreenHeight());
    drawRulesFont("hello", SColor(255, 255, 255, 255), Vec2f(0, 0), Vec2f(100, 20), true, true);
}

void onTick(CRules@ this)
{
    if (getGameTime() == 20)
    {
        CBlob@ crate = server_CreateBlob("crate", 0, Vec2f(100, 40));
        check("crate", crate !is null);
        if (crate !is null)
            check("respawn point", crate.CreateRespawnPoint("fieldtent", Vec2f(0, 0)));
    }
    if (getGameTime() == 30)
    {
        CRespawnPoint@ pt = getRespawn().getPoint("fieldtent", 0);
        check("point", pt !is null);
        if (pt !is null)
        {
            pt.team++;
            pt.team += 256;
            print("scriptfields: team " + pt.team);
            check("read as its low byte", getRespawn().findClosestPoint(Vec2f(100, 40), 1) is pt);
        }
        print("scriptfields: checks " + checks + " failures " + failures);
        print("scriptfields: still ticking");
    }
}
)as";

TEST(ScriptFieldsE2E, DeclaredFieldsBuildAsFieldsAndTakeEveryFormOfWrite)
{
    TempDir dir;
    ASSERT_TRUE(prepareModProbeServer(dir, "ScriptFields", kProbe));
    const ProbeRun orv = runServerUntilLine(dir, "scriptfields: still ticking");
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "scriptfields: FAIL"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "scriptfields: menuState 6 scrollOut true"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "scriptfields: team 257"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "scriptfields: screen 0 x 0"), 0) << orv.output;
    EXPECT_GE(findLine(lines, "scriptfields: checks 10 failures 0"), 0) << orv.output;
}

} // namespace
