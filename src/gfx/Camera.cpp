/*
 * Turns the camera's follow, zoom, rotation and shake state into the transform of an Irrlicht
 * camera node. updateFrameCamera hands the tick count and interpolation factor to Update, which
 * advances the state when the count has changed, then places the node and reads the view corners
 * back from its frustum. That order matters, because the frustum is only current once placeNode
 * has rendered the node. The tuning values live in one static object shared with scripts. The
 * shake functions only write shake fields, which show from the next tick step on.
 */
#include "gfx/NoXmlReader.h"
#include "gfx/Camera.h"

#include <ICameraSceneNode.h>
#include <ISceneManager.h>
#include <IVideoDriver.h>
#include <SViewFrustum.h>
#include <matrix4.h>

#include <cmath>
#include <cstring>

#include "app/TaskScheduler.h"
#include "blob/Blob.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "effects/Controls.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsProperties.h"
#include "gfx/ScreenTransforms.h"
#include "rules/Player.h"

namespace {
CCamera* g_currentCamera = nullptr;

irr::scene::ISceneManager* sceneManager()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->getSceneManager() : nullptr;
}

bool finite(Vec2f v) { return std::isfinite(v.X) && std::isfinite(v.Y); }
} // namespace

CCamera* getCurrentCamera() { return g_currentCamera; }
void setCurrentCamera(CCamera* camera) { g_currentCamera = camera; }

CameraScriptValues& cameraScriptValues()
{
    static CameraScriptValues values;
    return values;
}

namespace {
// Assigns defaults into the existing static object, so references and script handles to it stay
// valid. The constructor calls this while initialising scriptValues, before its other reference
// members bind.
CameraScriptValues& freshScriptValues()
{
    CameraScriptValues& values = cameraScriptValues();
    values = CameraScriptValues{};
    return values;
}
} // namespace

// The new camera is not made current here; that takes a separate setCurrentCamera call.
CCamera::CCamera(CWorldTask* world, CControls* controls, const core::rect<s32>& viewport)
    : scriptValues(freshScriptValues()), world(world), controls(controls), viewport(viewport)
{
    if (irr::scene::ISceneManager* scene = sceneManager()) {
        node = scene->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 100), -1, true);
        if (node) {
            scene->setActiveCamera(node);
            node->setFarValue(10000.0f);
            node->setNearValue(-10000.0f);
            node->setPosition(core::vector3df(0, 0, targetDistance));
        }
    }
    CGraphics* graphics = getGraphics();
    const f32 w = graphics ? f32(graphics->screenWidth) : 0, h = graphics ? f32(graphics->screenHeight) : 0;
    // Starts at three quarters of the screen size, so 1280 by 720 gives (960, 540). Both positions
    // are equal, which makes the first interpolation offset zero.
    position = previousPosition = Vec2f(0.75f * w, 0.75f * h);
}

CCamera::~CCamera()
{
    target.reset();
    // A handle a script keeps reads a fresh camera's values from now on.
    scriptValues = CameraScriptValues{};
    // Cleared only when it points here, so ending one camera does not unset another that has
    // become current.
    if (g_currentCamera == this)
        g_currentCamera = nullptr;
}

// Null also selects follow mode; tickStep then finds no blob and holds the camera where it is.
void CCamera::setTarget(CBlob* blob)
{
    mousecamstyle = 0;
    target.assign(blob);
}

CBlob* CCamera::getTarget() const { return dynamic_cast<CBlob*>(target.get()); }

void CCamera::setLocked(bool locked)
{
    if (controls)
        controls->setCameraLock(locked);
}

bool CCamera::isLocked() const
{
    if (controls)
        return controls->isCameraLocked();
    // A script may ask every frame.
    printRefusalLine("camera lock without controls", ConsoleColour::WARNING,
                     "CCamera::isLocked() -> Controls is null, returning false");
    return false;
}

// Only stores the point. The next tick step jumps there without lag, but frames still interpolate:
// going from x 0 to 100, a frame at factor 0.5 draws x 50.
void CCamera::setPosition(Vec2f pos)
{
    setPositionValue = pos;
    mousecamstyle = -1;
}

// Includes interpolation, shake and rounding, unlike the position field, which holds the plain
// result of the last tick.
Vec2f CCamera::getPosition() const
{
    if (!node)
        return Vec2f(0, 0);
    const core::vector3df& at = node->getPosition();
    return Vec2f(at.X, at.Y);
}

// The default 0.5 gives scale 1. Zero or negative distances end at 1/64, so placeNode can divide
// by the result.
f32 CCamera::zoom() const
{
    const f32 z = 2.0f * targetDistance;
    if (!std::isfinite(z))
        return 1.0f;
    return z < 1.0f / 64 ? 1.0f / 64 : (z > 64.0f ? 64.0f : z);
}

// One tick: the previous position, the move toward where the camera goes,
// the shake's next offset.
void CCamera::tickStep()
{
    // Saved before anything moves, since placeNode blends from this value to the new one.
    previousPosition = position;
    // Starting from the current position means mode 1, or follow mode without a blob, leaves the
    // camera still.
    Vec2f goal = position;
    bool snap = false;
    if (mousecamstyle == -1) {
        goal = setPositionValue;
        snap = true;
    } else if (mousecamstyle == 0) {
        if (CBlob* blob = getTarget()) {
            // With the blob at x 100, velocity 4, the mouse at x 160 and both factors 0.5, the
            // goal is 100 + 2 + 30 = 132. The mouse distance is measured from the blob, not from
            // the goal moved ahead.
            goal = blob->getPosition();
            // Ahead of a moving target, and toward the mouse when the camera
            // is not fixed on the player.
            goal += blob->getVelocity() * targetFactor;
            CGraphics* graphics = getGraphics();
            if (controls && graphics && !graphics->g_fixedcamera)
                goal += (controls->mouseWorldPos - blob->getPosition()) * mouseFactor;
        }
    }
    // A NaN let through here would stay in position, because each lagged step builds on the last.
    if (!finite(goal))
        goal = position;
    // The negated test also catches a NaN lag. A lag of 5 covers a fifth of the gap each tick: 100
    // pixels away moves 20, then 16. Dividing by a lag below 1 would overshoot.
    if (snap || !(posLag > 1.0f))
        position = goal;
    else
        position += (goal - position) / posLag;
    if (!finite(position))
        position = previousPosition = goal;

    // The shake: a jolt of up to the magnitude each tick while its time lasts,
    // and a push that dies away by its decay.
    shakeOffset = Vec2f(0, 0);
    // A fractional time rounds up to whole ticks: 2.5 jolts at 2.5, 1.5 and 0.5, then ends.
    if (shakeTime > 0 && shakeMagnitude != 0) {
        // Deterministic jolts (no random state): two incommensurate phases.
        const f32 t = shakeTime;
        shakeOffset.X = f32(shakeMagnitude) * std::sin(t * 2.39996f);
        shakeOffset.Y = f32(shakeMagnitude) * std::cos(t * 1.61803f);
        shakeTime -= 1.0f;
        if (shakeTime <= 0) {
            shakeTime = 0;
            shakeMagnitude = 0;
        }
    }
    // The push is added before it decays, so the first tick gets it in full. At decay 0.9 a push
    // of 10 gives 10, 9, 8.1 and so on, and is cleared once both components are under 0.01.
    if (shakeVector.X != 0 || shakeVector.Y != 0) {
        shakeOffset += shakeVector;
        shakeVector *= shakeDecay;
        if (std::fabs(shakeVector.X) < 0.01f && std::fabs(shakeVector.Y) < 0.01f)
            shakeVector = Vec2f(0, 0);
    }
    if (!finite(shakeOffset))
        shakeOffset = Vec2f(0, 0);
}

void CCamera::placeNode(f32 factor)
{
    if (!node)
        return;
    // The factor stays in 0 to 1, so a late frame never runs past the last tick's position. An
    // infinite factor counts as 0, not 1.
    if (!std::isfinite(factor) || factor < 0)
        factor = 0;
    if (factor > 1)
        factor = 1;
    // The shake is added whole in every frame of a tick; only the movement is interpolated.
    Vec2f at = previousPosition + (position - previousPosition) * factor + shakeOffset;
    // Rounds to the nearest whole world pixel, halves upward: 10.5 becomes 11.
    if (v_camera_ints)
        at = Vec2f(std::floor(at.X + 0.5f), std::floor(at.Y + 0.5f));
    const f32 z = std::isfinite(targetDistance) ? targetDistance : 0.5f;
    node->setPosition(core::vector3df(at.X, at.Y, z));
    // The node's render builds the view from the absolute position, which setPosition alone does
    // not refresh.
    node->updateAbsolutePosition();
    // The look-at point shares the node's x and y, so the view runs straight along z.
    node->setTarget(core::vector3df(at.X, at.Y, z + 100.0f));
    // The up vector turns with the rotation; the projection's negative height
    // makes world y point down the screen.
    const f32 radians = std::isfinite(rotation[2]) ? rotation[2] * core::DEGTORAD : 0.0f;
    node->setUpVector(core::vector3df(-std::sin(radians), std::cos(radians), 0));
    CGraphics* graphics = getGraphics();
    f32 w = f32(viewport.getWidth()), h = f32(viewport.getHeight());
    if (graphics && (w <= 0 || h <= 0)) {
        w = f32(graphics->screenWidth);
        h = f32(graphics->screenHeight);
    }
    // Last resort without a usable viewport or screen size; it keeps zero out of the projection's
    // divisions.
    if (w <= 0 || h <= 0)
        w = h = 1;
    const f32 scale = zoom();
    core::matrix4 projection;
    // A 1280 by 720 viewport at scale 2 covers 640 by 360 world pixels.
    projection.buildProjectionMatrixOrthoLH(w / scale, -h / scale, -10000.0f, 10000.0f);
    node->setProjectionMatrix(projection, true);
    // Rendering the node computes its view matrix and frustum (and writes
    // both into the driver: the view is the camera's from here on).
    node->render();
}

void CCamera::fillViewCorners()
{
    if (!node)
        return;
    const irr::scene::SViewFrustum* frustum = node->getViewFrustum();
    if (!frustum)
        return;
    using F = irr::scene::SViewFrustum;
    // The side planes of an orthographic view run parallel to its direction, so cutting them with
    // the far plane gives the x and y that hold at every depth. Planes that do not meet give the
    // origin.
    auto corner = [&](int a, int b) {
        core::vector3df p;
        if (!frustum->planes[F::VF_FAR_PLANE].getIntersectionWithPlanes(frustum->planes[a], frustum->planes[b], p))
            p = core::vector3df(0, 0, 0);
        p.Z = 0;
        return p;
    };
    viewCorners[0] = corner(F::VF_TOP_PLANE, F::VF_LEFT_PLANE);
    viewCorners[1] = corner(F::VF_TOP_PLANE, F::VF_RIGHT_PLANE);
    viewCorners[2] = corner(F::VF_BOTTOM_PLANE, F::VF_RIGHT_PLANE);
    viewCorners[3] = corner(F::VF_BOTTOM_PLANE, F::VF_LEFT_PLANE);
}

void CCamera::Update(u64 tick, f32 factor)
{
    // Any change of the count takes exactly one step: going from 10 to 13 does not catch up on the
    // ticks between. An unchanged count only places the node again.
    if (tick != lastTick) {
        lastTick = tick;
        tickStep();
    }
    placeNode(factor);
    fillViewCorners();
}

void CCamera::viewBox(f32 box[4]) const
{
    // Starts inside out at the float limits, so the first corner sets all four sides. For a
    // rotated view the box is larger than the visible area.
    box[0] = box[1] = 3.4028235e38f;
    box[2] = box[3] = -3.4028235e38f;
    for (const core::vector3df& c : viewCorners) {
        box[0] = std::fmin(box[0], c.X);
        box[1] = std::fmin(box[1], c.Y);
        box[2] = std::fmax(box[2], c.X);
        box[3] = std::fmax(box[3], c.Y);
    }
}

void updateFrameCamera()
{
    CCamera* camera = getCurrentCamera();
    CGraphics* graphics = getGraphics();
    if (!camera || !graphics || graphics->v_driver == 0 || !graphics->getVideoDriver())
        return;
    CTaskScheduler* scheduler = getTaskScheduler();
    // Without a scheduler the tick stays 0, so only the first such frame can step.
    camera->Update(scheduler ? scheduler->tickCount : 0, graphics->interpolationFactor);
}

bool currentCameraViewBox(f32 box[4])
{
    CCamera* camera = getCurrentCamera();
    if (!camera)
        return false;
    camera->viewBox(box);
    return true;
}

// Estimates 1/sqrt(x) from the float's bits, refines it once and multiplies by x, so 4 gives about
// 2 and 0 gives 0. memcpy reads the bits without breaking aliasing rules.
f32 shakeRoot(f32 x)
{
    s32 i;
    std::memcpy(&i, &x, sizeof i);
    const s32 bits = 0x5f375a86 - (i >> 1);
    f32 y;
    std::memcpy(&y, &bits, sizeof y);
    return (1.5f - ((x * 0.5f) * y) * y) * y * x;
}

namespace {
// The camera to shake, or null when no shake is shown here: no camera, no
// local player, a spectator (team 200), or the HUD switched off.
CCamera* shakeableCamera()
{
    CCamera* camera = getCurrentCamera();
    CGraphics* graphics = getGraphics();
    if (!camera || !CPlayer::localPlayer || CPlayer::localPlayer->team == 200 || !graphics || !graphics->v_drawhud)
        return nullptr;
    return camera;
}

// This is the distance itself, 5 for an offset of (3, 4); callers take further roots. It measures
// from the tick position, so a running shake does not affect it.
f32 distanceRoot(CCamera& camera, Vec2f pos)
{
    const Vec2f d = pos - camera.position;
    return shakeRoot(d.X * d.X + d.Y * d.Y);
}

// NaN also becomes 1, so dividing by the result never strengthens a shake.
f32 atLeastOne(f32 d) { return d >= 1.0f ? d : 1.0f; }

// Callers take a point this near (0, 0) to mean no place, and shake at full strength.
bool atOrigin(Vec2f pos) { return pos.X * pos.X + pos.Y * pos.Y < 0.1f; }

// The root of d as the shake time takes it: one Newton step from d's own estimate.
f32 timeRoot(f32 d)
{
    s32 i;
    std::memcpy(&i, &d, sizeof i);
    const s32 bits = 0x5f375a86 - (i >> 1);
    f32 y;
    std::memcpy(&y, &bits, sizeof y);
    return (((-0.5f * d) * y) * y + 1.5f) * y * d;
}

// The soft fall-off: the fourth root of the distance less half the view's width.
f32 softDivisor(CCamera& camera, Vec2f pos)
{
    if (atOrigin(pos))
        return 1.0f;
    CGraphics* graphics = getGraphics();
    const f32 width =
        graphics && graphics->v_driver != 0 ? std::fabs(camera.viewCorners[2].X - camera.viewCorners[0].X) : 0.0f;
    // A source 1265 pixels away in a view 1280 wide leaves 625, whose fourth root is 5, so the
    // shake is divided by about 5.
    return atLeastOne(shakeRoot(shakeRoot(distanceRoot(camera, pos) - width / 2)));
}
} // namespace

void shakeCurrentCamera(s32 magnitude, s32 time, Vec2f pos)
{
    CCamera* camera = shakeableCamera();
    if (!camera)
        return;
    // At 400 pixels d is about 20: magnitude 100 drops to about 5, and a time of 60 to about 13.4
    // ticks, as time is divided by the root of d only.
    const f32 d = atOrigin(pos) ? 1.0f : atLeastOne(shakeRoot(distanceRoot(*camera, pos)));
    camera->shakeMagnitude = toScreenInt(f32(magnitude) / d);
    camera->shakeTime = f32(time) / timeRoot(d);
}

void shakeCurrentCameraSoft(s32 magnitude, s32 time, Vec2f pos)
{
    CCamera* camera = shakeableCamera();
    if (!camera || time <= 0)
        return;
    const f32 d = softDivisor(*camera, pos);
    camera->shakeMagnitude = toScreenInt(f32(magnitude) / d);
    camera->shakeTime = f32(time) / timeRoot(d);
    // Drops a push still running from an earlier call, which would otherwise add to these jolts.
    camera->shakeVector = Vec2f(0, 0);
    camera->shakeDecay = 0.85f;
}

void shakeCurrentCameraVector(Vec2f vector, s32 time, Vec2f pos)
{
    CCamera* camera = shakeableCamera();
    if (!camera || time <= 0)
        return;
    const f32 d = softDivisor(*camera, pos);
    camera->shakeVector = Vec2f(vector.X / d, vector.Y / d);
    // The time sets how fast the push fades: 10 gives a decay of 0.9, and 1 gives 0, a push of a
    // single tick. The check above keeps zero out of this division.
    camera->shakeDecay = 1.0f - 1.0f / f32(time);
}
