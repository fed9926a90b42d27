#pragma once
// The game's one 2D camera. It wraps a camera scene node of the scene
// manager: an orthographic view whose centre is the node's position, world
// pixels with y pointing down the screen. Scripts tune how it follows
// (targetDistance is the zoom: 0.5 shows one world pixel per screen pixel,
// 1.0 two), the world task owns it and creates it only with a drawing video
// driver; a dedicated server never has one.
//
// Once a frame the drawing pass calls updateFrameCamera(): on the first frame
// of every tick the camera takes its tick step (previous position, following
// the target or going to the set position, the shake's decay), then every
// frame it places the node between the last two tick positions by the
// interpolation factor, adds the shake, sets the orthographic projection,
// hands the view and projection to the driver and fills the view corners.
#include <array>

#include <rect.h>
#include <vector3d.h>

#include "app/CoreTypes.h"
#include "app/Entity.h"

class CBlob;
class CControls;
class CWorldTask;

namespace irr::scene { class ICameraSceneNode; class ISceneManager; }

// The five values scripts tune, kept where every CCamera@ points: the game
// has one camera at a time, and a script's handle reaches these fields in
// place (x.posLag += 1) also after the camera it tuned is gone. A camera's
// construction and its end set them back to these defaults.
struct CameraScriptValues
{
    f32 targetDistance = 0.5f;
    f32 targetFactor = 0.5f;
    f32 mouseFactor = 0.5f;
    f32 posLag = 5.0f;
    // 0 following the target, -1 fixed at the set position, 1 until either.
    s32 mousecamstyle = 1;
};
CameraScriptValues& cameraScriptValues();

class CCamera
{
public:
    // The node is added to the graphics object's scene manager (none: no
    // node, and every transform through the camera answers (0, 0)).
    CCamera(CWorldTask* world, CControls* controls, const core::rect<s32>& viewport);
    // The target handle lets go of its blob; the node stays in the scene manager.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Script properties: the process's one set (see CameraScriptValues),
    // set back to the defaults by the constructor.
    CameraScriptValues& scriptValues;
    f32& targetDistance = scriptValues.targetDistance;
    f32& targetFactor = scriptValues.targetFactor;
    f32& mouseFactor = scriptValues.mouseFactor;
    f32& posLag = scriptValues.posLag;
    s32& mousecamstyle = scriptValues.mousecamstyle;

    // Follows a blob (null: none); the mode becomes 0.
    void setTarget(CBlob* blob);
    CBlob* getTarget() const;
    // The controls' camera lock (no controls: ignored / a warning and false).
    void setLocked(bool locked);
    bool isLocked() const;
    Vec2f getInterpolationOffset() const { return position - previousPosition; }
    void setRotation(f32 z) { rotation = {0, 0, z}; }
    void setRotation(f32 x, f32 y, f32 z) { rotation = {x, y, z}; }
    f32 getRotation() const { return rotation[2]; }
    // Fixes the camera at a point (the mode becomes -1).
    void setPosition(Vec2f pos);
    // The node's position (x, y): where the view is centred now.
    Vec2f getPosition() const;

    // The per-frame step (see above). tick: the scheduler's tick count;
    // factor: the fraction of a tick this frame is past the last one.
    void Update(u64 tick, f32 factor);
    // The bounding box of the view corners: min x, min y, max x, max y.
    void viewBox(f32 box[4]) const;
    // The view's scale: screen pixels per world pixel (2 x targetDistance,
    // kept to 1/64 .. 64; a NaN or infinite zoom counts as 1).
    f32 zoom() const;

    irr::scene::ICameraSceneNode* getNode() const { return node; }
    CControls* getControls() const { return controls; }

    CEntityHandle target;
    CWorldTask* world = nullptr;
    Vec2f position;
    Vec2f setPositionValue;
    Vec2f previousPosition;
    std::array<f32, 3> rotation{0, 0, 0};
    CControls* controls = nullptr;
    core::rect<s32> viewport;
    // World-space corners of the visible area: top-left, top-right,
    // bottom-right, bottom-left (as the screen shows them).
    std::array<core::vector3df, 4> viewCorners{};
    // The screen shake: its magnitude (world pixels), ticks left, a
    // directional push and the push's decay per tick.
    s32 shakeMagnitude = 0;
    f32 shakeTime = 0;
    Vec2f shakeVector;
    f32 shakeDecay = 0;
    // The shake's offset of the last tick step (added to the node's position).
    Vec2f shakeOffset;

private:
    void tickStep();
    void placeNode(f32 factor);
    void fillViewCorners();

    irr::scene::ICameraSceneNode* node = nullptr;
    u64 lastTick = ~u64(0);
};

// The world task's camera while it exists, else null (what the script
// global getCamera() answers).
CCamera* getCurrentCamera();
void setCurrentCamera(CCamera* camera);

// The drawing pass's camera step, once a frame before the world is drawn:
// the current camera's Update with the scheduler's tick and the graphics
// object's interpolation factor, then its view into the driver. Nothing
// without a camera or without a drawing driver.
void updateFrameCamera();

// The box the current camera sees (min x, min y, max x, max y); false
// without a camera.
bool currentCameraViewBox(f32 box[4]);

// The screen shakes of the script globals ShakeScreen and ShakeScreen2: they
// need the current camera and a local player who is not a spectator, with
// the HUD drawn. By magnitude: the shake weakens with the square root of the
// distance from pos to the camera; soft: with the fourth root of that
// distance less half the view's width; vector: a push that dies away.
void shakeCurrentCamera(s32 magnitude, s32 time, Vec2f pos);
void shakeCurrentCameraSoft(s32 magnitude, s32 time, Vec2f pos);
void shakeCurrentCameraVector(Vec2f vector, s32 time, Vec2f pos);
// The fast square root the shakes use (one Newton step from 0x5f375a86).
f32 shakeRoot(f32 x);
