// The conversions between world and screen pixels, and the per-tick cursor
// steps that turn the mouse or a joystick into the controls' screen and
// world positions through the camera.
#include "gfx/NoXmlReader.h"
#include "gfx/ScreenTransforms.h"

#include <ICameraSceneNode.h>
#include <ISceneCollisionManager.h>
#include <ISceneManager.h>
#include <IVideoDriver.h>
#include <SViewFrustum.h>

#include <cmath>

#include "effects/Controls.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"

// Projects a point of the z = 0 plane through the scene's active camera, then rescales the result
// from the current render target to the screen. Without a scene or collision manager the answer is
// (0, 0).
core::vector2di CGraphics::getScreenPosFromWorldPos(Vec2f pos)
{
    irr::scene::ISceneManager* scene = getSceneManager();
    irr::scene::ISceneCollisionManager* collision = scene ? scene->getSceneCollisionManager() : nullptr;
    if (!collision)
        return core::vector2di(0, 0);
    // The engine converts to int itself: what it is handed stays finite and
    // within a range whose screen point fits an int at every zoom.
    auto bounded = [](f32 v) {
        // For example 2.5e8 becomes 1.0e7, and NaN, which fails v == v, becomes 0.
        constexpr f32 limit = 1.0e7f;
        return v == v ? (v > limit ? limit : (v < -limit ? -limit : v)) : 0.0f;
    };
    const f32 x = bounded(pos.X), y = bounded(pos.Y);
    core::vector2di p = collision->getScreenCoordinatesFrom3DPosition(core::vector3df(x, y, 0), nullptr, false);
    if (irr::video::IVideoDriver* video = getVideoDriver()) {
        const u32 targetWidth = video->getCurrentRenderTargetSize().Width;
        // With a screen 1280 wide and a target 640 wide, s is 2 and the point (100, 50) becomes
        // (200, 100). The width ratio serves both axes, which relies on the target having the
        // screen's proportions.
        const f32 s = f32(screenWidth) / f32(targetWidth);
        p.X = toScreenInt(f32(p.X) * s);
        p.Y = toScreenInt(f32(p.Y) * s);
    }
    return p;
}

// Builds the view's width and height as world vectors from three corners of the far plane, then
// steps from the camera's position by the pixel's distance from the view's centre. Without a
// camera node the result is the origin.
core::vector3df CGraphics::getWorldPosFromScreenPos(s32 x, s32 y)
{
    CCamera* camera = getCurrentCamera();
    irr::scene::ICameraSceneNode* node = camera ? camera->getNode() : nullptr;
    if (!node)
        return core::vector3df(0, 0, 0);
    const irr::scene::SViewFrustum* frustum = node->getViewFrustum();
    using F = irr::scene::SViewFrustum;
    auto corner = [&](int a, int b) {
        core::vector3df p;
        // A corner is the point shared by the far plane and two side planes. If they do not meet,
        // it falls back to the origin.
        if (!frustum || !frustum->planes[F::VF_FAR_PLANE].getIntersectionWithPlanes(frustum->planes[a],
                                                                                    frustum->planes[b], p))
            p = core::vector3df(0, 0, 0);
        return p;
    };
    const core::vector3df leftUp = corner(F::VF_TOP_PLANE, F::VF_LEFT_PLANE);
    const core::vector3df rightUp = corner(F::VF_TOP_PLANE, F::VF_RIGHT_PLANE);
    const core::vector3df leftDown = corner(F::VF_BOTTOM_PLANE, F::VF_LEFT_PLANE);
    core::rect<s32> view(0, 0, 0, 0);
    if (irr::video::IVideoDriver* video = getVideoDriver())
        view = video->getViewPort();
    core::vector3df result = node->getPosition();
    // In an orthogonal view the far plane spans the same width and height as every other depth, so
    // its corners also hold for z = 0. Any other projection, or an empty viewport that would
    // divide by zero, yields the camera's own position.
    if (node->isOrthogonal() && view.getWidth() > 0 && view.getHeight() > 0) {
        const f32 dx = f32(x) / f32(view.getWidth());
        const f32 dy = f32(y) / f32(view.getHeight());
        // Subtracting 0.5 measures from the centre. In an 800 by 600 viewport, pixel (600, 300)
        // gives dx 0.75 and dy 0.5, so the point lies a quarter of the view's width right of the
        // camera.
        result += (rightUp - leftUp) * (dx - 0.5f) + (leftDown - leftUp) * (dy - 0.5f);
    }
    return core::vector3df(result.X, result.Y, 0);
}

core::vector3df CGraphics::getWorldPosFromScreenPos(Vec2f pos)
{
    return getWorldPosFromScreenPos(toScreenInt(pos.X), toScreenInt(pos.Y));
}

bool CGraphics::isNearScreen(const Vec2f& position, f32 factor) const
{
    CCamera* camera = getCurrentCamera();
    if (v_driver == 0 || !camera)
        return true;
    const f32 z = camera->targetDistance;
    const f32 w = f32(screenWidth) * z, h = f32(screenHeight) * z;
    // Compares squared lengths to avoid a square root. An 800 by 600 screen at z 0.5 covers 400 by
    // 300, so with factor 1 the limit is 0.75 * 250000 = 187500, a radius of about 433. As factor
    // scales the square, 4 only doubles the radius.
    return (position - camera->position).getLengthSQ() < 0.75f * factor * (w * w + h * h);
}

void CGraphics::UpdateMouseCursor(CCamera* camera)
{
    CControls* controls = camera ? camera->getControls() : nullptr;
    // Joystick number 0 stands for the mouse. UpdateJoystickCursor tests the opposite, so just one
    // of the two moves a given set of controls.
    if (!controls || controls->joystickNumber != 0)
        return;
    // The cursor the event receiver keeps.
    core::vector2di at = input.cursor;
    // The upper limit is inclusive: X may equal screenWidth, one past the last pixel column.
    at.X = at.X < 0 ? 0 : (at.X > screenWidth ? screenWidth : at.X);
    at.Y = at.Y < 0 ? 0 : (at.Y > screenHeight ? screenHeight : at.Y);
    const core::vector3df world = getWorldPosFromScreenPos(at.X, at.Y);
    // The old position is saved before it is overwritten, so the previous value stays one update
    // behind.
    controls->prevMouseScreenPos = controls->mouseScreenPos;
    controls->mouseScreenPos = at;
    // While the camera is locked the world point freezes, though the screen point keeps following
    // the mouse.
    if (!controls->isCameraLocked()) {
        controls->prevMouseWorldPos = controls->mouseWorldPos;
        controls->mouseWorldPos = Vec2f(world.X, world.Y);
    }
}

void CGraphics::UpdateJoystickCursor(CCamera* camera)
{
    // Cleared ahead of the early return, so the flag does not stay set once the controls go back
    // to the mouse.
    joystickCursorActive = false;
    CControls* controls = camera ? camera->getControls() : nullptr;
    if (!controls || controls->joystickNumber == 0 || input.joysticks.empty())
        return;
    joystickCursorActive = true;
    // A number beyond the joysticks this object knows reads nothing (the
    // cursor stays, its world point is still brought up to date).
    const s32 number = controls->joystickNumber;
    Vec2f a(0, 0);
    // Joystick numbers start at 1, so number 1 reads element 0. The test for a positive number
    // comes first because a negative one would become huge as size_t.
    if (number > 0 && size_t(number) <= input.joysticks.size()) {
        const JoystickRecord& record = input.joysticks[size_t(number - 1)];
        // Scales the raw axis value to about -1 to 1.
        a.X = f32(record.axes[irr::SEvent::SJoystickEvent::AXIS_U]) / 32767.0f;
        a.Y = f32(record.axes[irr::SEvent::SJoystickEvent::AXIS_R]) / 32767.0f;
    }
    // Each axis has its own dead zone. With a threshold of 0.2, a tilt of 0.15 becomes 0, while
    // 0.25 stays 0.25 and is not rescaled.
    if (std::fabs(a.X) < controls->joystickSettings[0])
        a.X = 0;
    if (std::fabs(a.Y) < controls->joystickSettings[1])
        a.Y = 0;
    core::vector2di cursor = controls->mouseScreenPos;
    if (std::fabs(a.X) > 0.000001f || std::fabs(a.Y) > 0.000001f) {
        // The speed is in pixels per call at full tilt, with separate entries for a locked camera
        // (1) and a free one (0). From X = 100 at speed 10, full tilt moves the cursor to 110.
        const f32 speed = controls->joystickCursorSpeed[controls->isCameraLocked() ? 1 : 0];
        cursor.X = toScreenInt(f32(controls->mouseScreenPos.X) + a.X * speed);
        cursor.Y = toScreenInt(f32(controls->mouseScreenPos.Y) + a.Y * speed);
        cursor.X = cursor.X < 0 ? 0 : (cursor.X > screenWidth ? screenWidth : cursor.X);
        cursor.Y = cursor.Y < 0 ? 0 : (cursor.Y > screenHeight ? screenHeight : cursor.Y);
    }
    // Computed even when the stick is at rest, because a moving camera changes the world point
    // under a still cursor.
    const core::vector3df world = getWorldPosFromScreenPos(cursor.X, cursor.Y);
    controls->prevMouseScreenPos = controls->mouseScreenPos;
    controls->mouseScreenPos = cursor;
    if (!controls->isCameraLocked())
        controls->mouseWorldPos = Vec2f(world.X, world.Y);
}
