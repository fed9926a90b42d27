// CCamera and the Driver's screen methods as scripts see them with a drawing
// device: the properties and methods reach the world's camera, the screen
// centre truncates, the float form of the screen-to-world conversion
// truncates first, and a handle kept past the camera's end reaches no freed
// memory (it answers a fresh camera's defaults and changes nothing).
#include <angelscript.h>
#include <gtest/gtest.h>

#include <memory>

#include "effects/Controls.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "script/ScriptTestHost.h"
#include "support/FieldWrites.h"
#include "support/SoftwareDevice.h"

using scripttest::recorded;

namespace {

// Puts a software screen and a current camera under the script host, so that a script's
// getCamera() and getDriver() have real objects to reach. Each test begins with the camera at
// (1000, 100).
class CameraScript : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        scripttest::ScriptHostTest::SetUp();
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        camera = std::make_unique<CCamera>(nullptr, &controls, core::rect<s32>(0, 0, 1281, 16));
        // The odd width matters: half of 1281 is 640.5, so a centre that truncates (640) differs
        // from one that rounds up (641).
        setCurrentCamera(camera.get());
        camera->setPosition(Vec2f(1000, 100));
        // setPosition reaches the camera's node, which getPosition reads, at the next update;
        // factor 1 shows the new position instead of the one before.
        camera->Update(1, 1.0f);
    }
    void TearDown() override
    {
        // The camera goes first, while the controls and graphics it was set up with still exist;
        // its end also clears the current camera.
        camera.reset();
        scripttest::ScriptHostTest::TearDown();
        graphics.reset();
    }
    // Empties the shared record before the call, so the returned copy holds just what this
    // function recorded.
    std::vector<long long> run(const std::string& function)
    {
        recorded().clear();
        CScriptFile* file = manager().FindOrCreateScript("camera");
        EXPECT_FALSE(file->broken) << console->joined();
        file->CallByDecl(function.c_str());
        return recorded();
    }

    orvtest::SoftwareDevice software{1281, 16};
    std::unique_ptr<CGraphics> graphics;
    CControls controls;
    std::unique_ptr<CCamera> camera;
};

// Both functions share one script because the global handle kept must survive from use() to
// stale().
const char* const kScript = R"(
CCamera@ kept;
void use()
{
    CCamera@ c = getCamera();
    record(c is null ? 0 : 1);
    @kept = c;
    c.targetDistance = 1.0f;
    c.posLag = 2.5f;
    c.mousecamstyle = 7;
    c.setRotation(1, 2, 3);
    c.setRotation(30);
    c.setLocked(true);
    record(c.isLocked() ? 1 : 0);
    record(int(c.getPosition().x));
    record(c.getTarget() is null ? 1 : 0);
    Driver@ d = getDriver();
    record(int(d.getScreenCenterPos().x));
    record(d.getScreenWidth());
    Vec2f a = d.getWorldPosFromScreenPos(Vec2f(10.9f, -3.7f));
    Vec2f b = d.getWorldPosFromScreenPos(Vec2f(10, -3));
    record(a == b ? 1 : 0);
    Vec2f s = d.getScreenPosFromWorldPos(Vec2f(1000, 100));
    record(int(s.x));
    record(int(d.getResolutionScaleFactor() * 1000));
}
void stale()
{
    record(kept is null ? 0 : 1);
    record(int(kept.targetDistance * 100));
    kept.targetDistance = 9.0f;
    kept.setPosition(Vec2f(5, 5));
    kept.setTarget(null);
    record(kept.mousecamstyle);
    record(kept.isLocked() ? 1 : 0);
    record(getCamera() is null ? 1 : 0);
}
)";

TEST_F(CameraScript, HandlesReachTheWorldsCameraAndAKeptOneOutlivesItSafely)
{
    write("Scripts/camera.as", kScript);
    start();
    const auto used = run("void use()");
    // In order: handle found, locked, x 1000, no target, centre 640 (from 640.5), width 1281, both
    // conversions equal since (10.9, -3.7) truncates to (10, -3), the camera's own point at screen
    // x 640, and scale 1.0 times 1000.
    EXPECT_EQ(used, (std::vector<long long>{1, 1, 1000, 1, 640, 1281, 1, 640, 1000}));
    EXPECT_EQ(camera->targetDistance, 1.0f);
    EXPECT_EQ(camera->posLag, 2.5f);
    EXPECT_EQ(camera->mousecamstyle, 7);
    // The one-argument form replaces all three angles, so nothing of (1, 2, 3) remains.
    EXPECT_EQ(camera->rotation, (std::array<f32, 3>{0, 0, 30}));
    EXPECT_TRUE(controls.isCameraLocked());

    camera.reset();
    EXPECT_EQ(getCurrentCamera(), nullptr);
    const auto after = run("void stale()");
    // The defaults answer: distance 0.5 times 100 is 50, not the 1.0 written earlier. Style 1 is
    // read after setPosition and setTarget(null), which on a live camera would have left 0.
    EXPECT_EQ(after, (std::vector<long long>{1, 50, 1, 0, 1}));
}

} // namespace

// Every declared field of the camera, written in each form its type allows.
TEST_F(CameraScript, EveryFieldIsWrittenInPlace)
{
    const std::vector<fieldwrites::Field> fields = {{"f32", "targetDistance", &camera->targetDistance},
                                                    {"f32", "targetFactor", &camera->targetFactor},
                                                    {"f32", "mouseFactor", &camera->mouseFactor},
                                                    {"f32", "posLag", &camera->posLag},
                                                    {"int", "mousecamstyle", &camera->mousecamstyle}};
    write("Scripts/camera.as", "void writeAll()\n{\n\tCCamera@ c = getCamera();\n" +
                                   fieldwrites::statements("c", fields) + "}\n");
    start();
    // Must be taken before the script runs, as the later check needs the old values.
    const fieldwrites::Snapshot before(fields);
    run("void writeAll()");
    before.expectWritten();
}
