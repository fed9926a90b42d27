// The camera and the screen transforms on the software renderer: world to
// screen and back at two zooms, the view corners and what counts as on
// screen, rotation, the shake (its decay and its fall-off with distance),
// the cursor steps of the mouse and of a joystick, values that must not
// reach a float-to-int conversion unchecked, and a frame in which the
// camera decides where a sprite lands and whether it is seen at all.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <ICameraSceneNode.h>
#include <IImage.h>
#include <IVideoDriver.h>

#include <cmath>
#include <limits>
#include <memory>

#include "app/TaskScheduler.h"
#include "components/SpriteQuad.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/ImageReader.h"
#include "effects/Controls.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/ScreenTransforms.h"
#include "gfx/render2d/DriverTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/RenderGlobals.h"
#include "rules/Player.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

std::filesystem::path scratchDataFolder(ScratchDir& dir)
{
    const std::filesystem::path data = std::filesystem::path(dir.path) / "data";
    std::filesystem::create_directories(data);
    return data;
}

constexpr u32 kWidth = 64, kHeight = 48;
constexpr u32 kBackground = 0xFF203040;

class CameraScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        driver = graphics->getVideoDriver();
        ASSERT_EQ(graphics->screenWidth, s32(kWidth));
        camera = std::make_unique<CCamera>(nullptr, &controls, core::rect<s32>(0, 0, kWidth, kHeight));
        setCurrentCamera(camera.get());
    }
    void TearDown() override
    {
        camera.reset();
        EXPECT_EQ(getCurrentCamera(), nullptr) << "the camera's end clears the current camera";
        graphics.reset();
    }
    // Fixes the camera at a point and runs one tick step, shown at the end
    // of the tick (factor 1: the new position, not the one before).
    void placeAt(Vec2f at)
    {
        camera->setPosition(at);
        camera->Update(++tick, 1.0f);
    }
    // The same tick again (after a change of zoom or rotation).
    void redraw() { camera->Update(tick, 1.0f); }
    Vec2f toScreen(Vec2f world)
    {
        const core::vector2di p = graphics->getScreenPosFromWorldPos(world);
        return Vec2f(f32(p.X), f32(p.Y));
    }
    Vec2f toWorld(s32 x, s32 y)
    {
        const core::vector3df p = graphics->getWorldPosFromScreenPos(x, y);
        EXPECT_EQ(p.Z, 0.0f);
        return Vec2f(p.X, p.Y);
    }

    // The graphics object writes its logs beside the data folder: a scratch one.
    ScratchDir dir;
    filetest::ScopedChdir cwd{scratchDataFolder(dir)};
    ConsoleCapture console;
    orvtest::SoftwareDevice software{kWidth, kHeight};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
    CControls controls;
    std::unique_ptr<CCamera> camera;
    u64 tick = 0;
};

void expectNear(Vec2f actual, Vec2f expected, f32 tolerance, const char* what)
{
    EXPECT_NEAR(actual.X, expected.X, tolerance) << what;
    EXPECT_NEAR(actual.Y, expected.Y, tolerance) << what;
}

TEST_F(CameraScene, ANewCameraWaitsAtThreeQuartersOfTheScreenAndFollowsNothing)
{
    EXPECT_EQ(camera->position, Vec2f(48, 36));
    EXPECT_EQ(camera->getInterpolationOffset(), Vec2f(0, 0));
    EXPECT_EQ(camera->mousecamstyle, 1);
    EXPECT_EQ(camera->getPosition(), Vec2f(0, 0)) << "the node starts at the origin";
    // setPosition is seen through the node only after the camera's update.
    camera->setPosition(Vec2f(7, 9));
    EXPECT_EQ(camera->mousecamstyle, -1);
    EXPECT_EQ(camera->getPosition(), Vec2f(0, 0));
    camera->Update(1, 0.0f);
    EXPECT_EQ(camera->getPosition(), Vec2f(48, 36)) << "a frame at the tick's start shows the tick before";
    camera->Update(1, 1.0f);
    EXPECT_EQ(camera->getPosition(), Vec2f(7, 9));
    // Rotation forms; a null target is following nothing.
    camera->setRotation(1, 2, 3);
    camera->setRotation(5);
    EXPECT_EQ(camera->rotation, (std::array<f32, 3>{0, 0, 5}));
    EXPECT_EQ(camera->getRotation(), 5.0f);
    camera->setTarget(nullptr);
    EXPECT_EQ(camera->mousecamstyle, 0);
    EXPECT_EQ(camera->getTarget(), nullptr);
    // The lock is the controls'; without controls a warning and false.
    camera->setLocked(true);
    EXPECT_TRUE(controls.isCameraLocked());
    EXPECT_TRUE(camera->isLocked());
    CCamera bare(nullptr, nullptr, core::rect<s32>(0, 0, kWidth, kHeight));
    bare.setLocked(true);
    EXPECT_FALSE(bare.isLocked());
    EXPECT_EQ(console.count("CCamera::isLocked() -> Controls is null, returning false"), 1u);
    // A script asking every frame says it once every few seconds.
    for (int i = 0; i < 10000; ++i)
        EXPECT_FALSE(bare.isLocked());
    EXPECT_LE(console.count("CCamera::isLocked() -> Controls is null, returning false"), 2u);
    setCurrentCamera(camera.get());
}

// world <-> screen at zoom 1 (targetDistance 0.5) and zoom 2, y pointing down.
TEST_F(CameraScene, WorldAndScreenPositionsConvertBothWaysAtEveryZoom)
{
    placeAt(Vec2f(100, 50));
    struct Case { f32 distance; Vec2f world; Vec2f screen; };
    const Case cases[] = {
        {0.5f, {100, 50}, {32, 24}}, {0.5f, {110, 50}, {42, 24}}, {0.5f, {100, 60}, {32, 34}},
        {0.5f, {68, 26}, {0, 0}},    {1.0f, {100, 50}, {32, 24}}, {1.0f, {110, 55}, {52, 34}},
        {1.0f, {84, 38}, {0, 0}},    {0.25f, {120, 50}, {42, 24}},
    };
    for (const Case& c : cases) {
        camera->targetDistance = c.distance;
        redraw();
        expectNear(toScreen(c.world), c.screen, 1.0f, "world to screen");
        expectNear(toWorld(s32(c.screen.X), s32(c.screen.Y)), c.world, 0.01f, "screen to world");
    }
    // The screen centre is the node's position; the float form truncates first.
    camera->targetDistance = 0.5f;
    redraw();
    expectNear(toWorld(kWidth / 2, kHeight / 2), camera->getPosition(), 0.001f, "centre");
    const core::vector3df truncated = graphics->getWorldPosFromScreenPos(Vec2f(10.9f, -3.7f));
    expectNear(Vec2f(truncated.X, truncated.Y), toWorld(10, -3), 0.0001f, "truncated");
    // The node sits at the view centre with the zoom as its z.
    camera->targetDistance = 1.0f;
    redraw();
    EXPECT_EQ(camera->getNode()->getPosition().Z, 1.0f);
}

TEST_F(CameraScene, ViewCornersBoundWhatIsOnScreen)
{
    placeAt(Vec2f(100, 50));
    f32 box[4];
    camera->viewBox(box);
    EXPECT_NEAR(box[0], 68, 0.01);
    EXPECT_NEAR(box[1], 26, 0.01);
    EXPECT_NEAR(box[2], 132, 0.01);
    EXPECT_NEAR(box[3], 74, 0.01);
    expectNear(Vec2f(camera->viewCorners[0].X, camera->viewCorners[0].Y), Vec2f(68, 26), 0.01f, "top-left");
    expectNear(Vec2f(camera->viewCorners[2].X, camera->viewCorners[2].Y), Vec2f(132, 74), 0.01f, "bottom-right");

    struct Case { Vec2f point; f32 margin; bool on; };
    const Case cases[] = {
        {{100, 50}, 0, true},  {{68.5f, 26.5f}, 0, true}, {{131.5f, 73.5f}, 0, true}, {{133, 50}, 0, false},
        {{133, 50}, 2, true},  {{100, 27}, -2, false}, {{100, 29}, -2, true},
        {{std::numeric_limits<f32>::quiet_NaN(), 50}, 0, false}, {{100, 50}, std::numeric_limits<f32>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPointOnScreen(c.point, c.margin), c.on) << c.point.X << "," << c.point.Y << " margin " << c.margin;

    // Zoomed in twice as far, half as much is seen; a quarter turn swaps the box's sides.
    camera->targetDistance = 1.0f;
    redraw();
    camera->viewBox(box);
    EXPECT_NEAR(box[2] - box[0], 32, 0.01);
    EXPECT_NEAR(box[3] - box[1], 24, 0.01);
    camera->setRotation(90);
    redraw();
    camera->viewBox(box);
    EXPECT_NEAR(box[2] - box[0], 24, 0.01);
    EXPECT_NEAR(box[3] - box[1], 32, 0.01);

    // Near the screen: within 0.75 x factor x the squared diagonal scaled by
    // the zoom (64 x 48 at 1.0: 0.75 x 6400 = 4800, a radius of about 69.3).
    camera->position = Vec2f(100, 50);
    EXPECT_TRUE(graphics->isNearScreen(Vec2f(169, 50), 1.0f));
    EXPECT_FALSE(graphics->isNearScreen(Vec2f(170, 50), 1.0f));
    EXPECT_TRUE(graphics->isNearScreen(Vec2f(197, 50), 2.0f));

    // Without a drawing driver every point is on screen; without a camera none.
    graphics->v_driver = 0;
    EXPECT_TRUE(isPointOnScreen(Vec2f(1e9f, -1e9f), 0));
    EXPECT_TRUE(graphics->isNearScreen(Vec2f(1e9f, -1e9f), 1.0f));
    graphics->v_driver = 1;
    setCurrentCamera(nullptr);
    EXPECT_FALSE(isPointOnScreen(Vec2f(100, 50), 0));
    EXPECT_EQ(toWorld(10, 10), Vec2f(0, 0)) << "no camera: the origin";
    setCurrentCamera(camera.get());
}

TEST_F(CameraScene, TheCameraFollowsItsSetPositionOnTicksAndInterpolatesBetween)
{
    placeAt(Vec2f(100, 50));
    placeAt(Vec2f(100, 50)); // the tick before is there too
    camera->mousecamstyle = 1; // stays where it is
    camera->position = Vec2f(120, 50);
    camera->Update(tick, 0.5f); // the same tick: no step, the node is placed between
    EXPECT_EQ(camera->getPosition(), Vec2f(110, 50));
    EXPECT_EQ(camera->getInterpolationOffset(), Vec2f(20, 0));
    camera->Update(++tick, 0.0f);
    EXPECT_EQ(camera->getInterpolationOffset(), Vec2f(0, 0));
    // Values scripts may write never poison the view.
    camera->targetDistance = std::numeric_limits<f32>::quiet_NaN();
    camera->posLag = std::numeric_limits<f32>::infinity();
    camera->setRotation(std::numeric_limits<f32>::infinity());
    camera->setPosition(Vec2f(std::numeric_limits<f32>::quiet_NaN(), 1e30f));
    camera->Update(++tick, std::numeric_limits<f32>::quiet_NaN());
    const Vec2f at = camera->getPosition();
    EXPECT_TRUE(std::isfinite(at.X) && std::isfinite(at.Y));
    const Vec2f screen = toScreen(Vec2f(1e30f, -1e30f));
    EXPECT_TRUE(std::isfinite(screen.X) && std::isfinite(screen.Y));
}

TEST_F(CameraScene, AShakeJoltsTheViewWithinItsMagnitudeAndDiesAway)
{
    placeAt(Vec2f(100, 50));
    camera->shakeMagnitude = 6;
    camera->shakeTime = 3;
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        camera->Update(++tick, 0.0f);
        const Vec2f off = camera->getPosition() - Vec2f(100, 50);
        EXPECT_LE(std::fabs(off.X), 6.0f);
        EXPECT_LE(std::fabs(off.Y), 6.0f);
        moved = moved || off.getLengthSQ() > 0.5f;
    }
    EXPECT_TRUE(moved);
    camera->Update(++tick, 0.0f);
    EXPECT_EQ(camera->getPosition(), Vec2f(100, 50)) << "over after its time";
    EXPECT_EQ(camera->shakeMagnitude, 0);
    // A push decays by its factor each tick.
    camera->shakeVector = Vec2f(8, 0);
    camera->shakeDecay = 0.5f;
    camera->Update(++tick, 0.0f);
    EXPECT_EQ(camera->getPosition(), Vec2f(108, 50));
    camera->Update(++tick, 0.0f);
    EXPECT_EQ(camera->getPosition(), Vec2f(104, 50));
}

TEST_F(CameraScene, ShakesFallOffWithDistanceAndNeedAShownLocalPlayer)
{
    placeAt(Vec2f(0, 0));
    EXPECT_NEAR(shakeRoot(1.0f), 0.99831f, 0.0001f);
    EXPECT_NEAR(shakeRoot(10000.0f), 99.836f, 0.01f);
    // No local player: nothing.
    shakeCurrentCamera(100, 30, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeMagnitude, 0);

    CPlayer player(nullptr);
    player.team = 0;
    CPlayer* before = CPlayer::localPlayer;
    CPlayer::localPlayer = &player;
    struct Case { Vec2f pos; s32 magnitude; f32 time; };
    const Case cases[] = {{{0, 0}, 100, 30.05f}, {{100, 0}, 10, 9.514f}, {{10000, 0}, 1, 3.008f}};
    for (const Case& c : cases) {
        shakeCurrentCamera(100, 30, c.pos);
        EXPECT_EQ(camera->shakeMagnitude, c.magnitude) << c.pos.X;
        EXPECT_NEAR(camera->shakeTime, c.time, 0.01f) << c.pos.X;
    }
    // The soft form clears the push and decays by 0.85; the push form by 1 - 1/time.
    camera->shakeVector = Vec2f(3, 3);
    shakeCurrentCameraSoft(50, 10, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeMagnitude, 50);
    EXPECT_EQ(camera->shakeVector, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeDecay, 0.85f);
    shakeCurrentCameraVector(Vec2f(4, -2), 1, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeVector, Vec2f(4, -2));
    EXPECT_EQ(camera->shakeDecay, 0.0f);
    shakeCurrentCameraVector(Vec2f(9, 9), 0, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeVector, Vec2f(4, -2)) << "time 0: nothing";
    // A huge magnitude saturates instead of overflowing.
    shakeCurrentCamera(2147483647, 1, Vec2f(0.1f, 0));
    EXPECT_GT(camera->shakeMagnitude, 0);
    // A spectator, or the HUD switched off: nothing.
    camera->shakeMagnitude = 0;
    player.team = 200;
    shakeCurrentCamera(100, 30, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeMagnitude, 0);
    player.team = 1;
    graphics->v_drawhud = false;
    shakeCurrentCamera(100, 30, Vec2f(0, 0));
    EXPECT_EQ(camera->shakeMagnitude, 0);
    CPlayer::localPlayer = before;
}

TEST_F(CameraScene, TheMouseCursorStepClampsToTheScreenAndFollowsTheLock)
{
    placeAt(Vec2f(100, 50));
    controls.mouseScreenPos = core::vector2di(5, 6);
    controls.mouseWorldPos = Vec2f(1, 2);
    graphics->input.cursor = core::vector2di(-20, 500);
    graphics->UpdateMouseCursor(camera.get());
    EXPECT_EQ(controls.prevMouseScreenPos, core::vector2di(5, 6));
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(0, kHeight));
    EXPECT_EQ(controls.prevMouseWorldPos, Vec2f(1, 2));
    expectNear(controls.mouseWorldPos, Vec2f(68, 74), 0.01f, "clamped corner");
    // Locked: the screen position follows, the world positions stay.
    controls.setCameraLock(true);
    graphics->input.cursor = core::vector2di(32, 24);
    graphics->UpdateMouseCursor(camera.get());
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(32, 24));
    expectNear(controls.mouseWorldPos, Vec2f(68, 74), 0.01f, "locked");
    // A joystick player's mouse step does nothing.
    controls.setCameraLock(false);
    controls.joystickNumber = 1;
    graphics->input.cursor = core::vector2di(1, 1);
    graphics->UpdateMouseCursor(camera.get());
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(32, 24));
}

TEST_F(CameraScene, TheJoystickStepReadsOnlyAJoystickThatExists)
{
    placeAt(Vec2f(100, 50));
    controls.mouseScreenPos = core::vector2di(32, 24);
    controls.joystickNumber = 1;
    graphics->UpdateJoystickCursor(camera.get());
    EXPECT_FALSE(graphics->joystickCursorActive) << "no joysticks known";

    JoystickRecord stick;
    stick.axes[irr::SEvent::SJoystickEvent::AXIS_U] = 32767;
    stick.axes[irr::SEvent::SJoystickEvent::AXIS_R] = 1000; // inside the dead zone
    graphics->input.joysticks.push_back(stick);
    graphics->UpdateJoystickCursor(camera.get());
    EXPECT_TRUE(graphics->joystickCursorActive);
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(62, 24)) << "full right at speed 30";
    EXPECT_EQ(controls.prevMouseScreenPos, core::vector2di(32, 24));
    expectNear(controls.mouseWorldPos, Vec2f(130, 50), 0.01f, "world under the cursor");
    graphics->UpdateJoystickCursor(camera.get());
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(kWidth, 24)) << "clamped";

    // A number beyond the joysticks known: nothing is read (the cursor stays),
    // and the world point follows the moved camera.
    controls.joystickNumber = 3;
    placeAt(Vec2f(0, 0));
    graphics->UpdateJoystickCursor(camera.get());
    EXPECT_TRUE(graphics->joystickCursorActive);
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(kWidth, 24));
    expectNear(controls.mouseWorldPos, Vec2f(32, 0), 0.01f, "recomputed");
    controls.joystickNumber = -1;
    graphics->UpdateJoystickCursor(camera.get());
    EXPECT_EQ(controls.mouseScreenPos, core::vector2di(kWidth, 24));
}

TEST(ScreenTransforms, FloatsBeyondTheIntegerRangeSaturate)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Case { f32 in; s32 out; };
    const Case cases[] = {{10.9f, 10}, {-3.7f, -3}, {nan, 0}, {inf, 2147483647}, {-inf, -2147483647 - 1},
                          {3e9f, 2147483647}, {-3e9f, -2147483647 - 1}, {2147483520.0f, 2147483520}};
    for (const Case& c : cases)
        EXPECT_EQ(toScreenInt(c.in), c.out) << c.in;
}

TEST(ScreenTransforms, WithTheNullDriverNoCameraIsActive)
{
    ScratchDir dir;
    filetest::ScopedChdir cwd{scratchDataFolder(dir)};
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    // No screen: every point scales to the origin; with a fixed render size
    // the engine's own answer without an active camera shows.
    EXPECT_EQ(graphics.getScreenWidth(), 0);
    EXPECT_EQ(graphics.getScreenPosFromWorldPos(Vec2f(5, 5)), core::vector2di(0, 0));
    graphics.screenWidth = 800;
    EXPECT_EQ(graphics.getScreenPosFromWorldPos(Vec2f(5, 5)), core::vector2di(-1000, -1000));
    EXPECT_EQ(graphics.getWorldPosFromScreenPos(10, 10), core::vector3df(0, 0, 0));
    graphics.Stop();
    EXPECT_EQ(graphics.getScreenPosFromWorldPos(Vec2f(5, 5)), core::vector2di(0, 0)) << "no scene manager";
}

// The camera decides where the sprite lands and how large: centred at zoom
// 1, twice the size at zoom 2, and not drawn at all when the view is elsewhere.
TEST_F(CameraScene, GoldenTheCameraDecidesWhereASpriteIsSeen)
{
    // Frame 0 (8 x 8) of a 16 x 16 sheet; one blue texel in its top-left
    // corner shows the orientation. The software renderer samples every
    // texture bilinearly and wrapped, whatever the material's filter and wrap
    // say: a texel blends into its neighbours across the frame's edges and the
    // sheet's. On a sheet of its own the corner texel would blend into all
    // four corners; here its neighbours beyond the frame are yellow.
    ArgbImage image;
    image.width = image.height = 16;
    image.pixels.assign(256, 0xFFE0C020);
    image.pixels[0] = 0xFF2060E0;
    irr::video::ITexture* texture = makeTextureFromImage(driver, image, "camera-sprite");
    ASSERT_NE(texture, nullptr);
    CSpriteQuad quad;
    quad.Reset();
    ASSERT_TRUE(quad.SetTextureObject(texture, 8, 8, 1.0f));
    quad.matrix = SpriteMatrix::translation(100, 50, 0);

    // Each frame begins a tick; drawn at its end (factor 1) the camera shows
    // where it went in that tick.
    CTaskScheduler scheduler(30);
    graphics->interpolationFactor = 1.0f;
    auto frame = [&](Vec2f at, f32 distance) {
        camera->targetDistance = distance;
        camera->setPosition(at);
        ++scheduler.tickCount;
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(kBackground)));
        updateFrameCamera();
        render2d::beginFrame();
        quad.Render();
        render2d::render(render2d::worldQueue, false);
        return driver->createScreenShot();
    };
    // A quad's view test of a tick uses its vertices of the tick before: the
    // first frame only places it.
    frame(Vec2f(96, 46), 1.0f)->drop();
    irr::video::IImage* near = frame(Vec2f(96, 46), 1.0f);
    ASSERT_NE(near, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*near, "camera-zoom");
    EXPECT_TRUE(golden.matched) << golden.report;
    // 16 x 16 pixels, centred 8 right and 8 down of the middle.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*near, 34, 28), 0xFFE0C020));
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*near, 29, 17), kBackground));
    // The orientation: the top-left corner (32, 24) is blue more than
    // yellow, the other three corners are yellow, and nothing lies beyond.
    const u32 topLeft = orvtest::pixelAt(*near, 32, 24);
    EXPECT_GT(topLeft & 0xFF, (topLeft >> 16) & 0xFF) << std::hex << topLeft;
    for (auto [x, y] : {std::pair{47u, 24u}, {32u, 39u}, {47u, 39u}})
        EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*near, x, y), 0xFFE0C020, 3))
            << x << "," << y << ": " << std::hex << orvtest::pixelAt(*near, x, y);
    for (auto [x, y] : {std::pair{31u, 24u}, {32u, 23u}, {48u, 39u}, {47u, 40u}})
        EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*near, x, y), kBackground)) << x << "," << y;
    near->drop();

    irr::video::IImage* plain = frame(Vec2f(100, 50), 0.5f);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*plain, 33, 26), 0xFFE0C020));
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*plain, 38, 30), kBackground));
    EXPECT_TRUE(quad.onScreen);
    plain->drop();

    irr::video::IImage* away = frame(Vec2f(300, 50), 0.5f);
    EXPECT_FALSE(quad.onScreen) << "outside the camera's view box";
    away->drop();
    away = frame(Vec2f(-100, 50), 0.5f);
    EXPECT_FALSE(quad.onScreen) << "outside the camera's view box";
    for (u32 y = 0; y < kHeight; y += 3)
        for (u32 x = 0; x < kWidth; x += 3)
            ASSERT_TRUE(orvtest::sameColour(orvtest::pixelAt(*away, x, y), kBackground)) << x << "," << y;
    away->drop();
}

} // namespace
