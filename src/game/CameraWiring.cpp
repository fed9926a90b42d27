/*
 * Connects blobs, particles and the map to the camera, mouse and screen effects without their
 * layers knowing the graphics object. Small adapters fetch the current graphics object, camera or
 * local controls at each call and fall back to a neutral answer where there is none. The blob
 * services are gathered in one structure and handed over together, while particles and map each
 * get a single callback set in place.
 */
#include "game/CameraWiring.h"

#include "blob/BlobScreenPosition.h"
#include "effects/Controls.h"
#include "effects/ParticleFactories.h"
#include "gfx/Camera.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/TeamTexture.h"
#include "gui/Banner.h"
#include "map/MapHostServices.h"
#include "net/session/Net.h"

namespace {
Vec2f worldToScreen(Vec2f world)
{
    CGraphics* graphics = getGraphics();
    // The fallback equals the screen's top left corner, so a caller cannot tell it from a real
    // position.
    if (!graphics)
        return Vec2f(0, 0);
    const core::vector2di p = graphics->getScreenPosFromWorldPos(world);
    // The position arrives in whole pixels and is scaled afterwards: (100, 50) at a renderScale of
    // 2 becomes (200, 100).
    return Vec2f(f32(p.X), f32(p.Y)) * graphics->renderScale;
}

f32 interpolationFactor()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->interpolationFactor : 0.0f;
}
// Particles are made and kept only near the camera's view.
bool nearTheView(Vec2f position, f32 factor)
{
    CGraphics* graphics = getGraphics();
    // Without a graphics object there is no view to be outside of, so everything passes the gate.
    return !graphics || graphics->isNearScreen(position, factor);
}

void cameraToFollowingMode()
{
    if (CCamera* camera = getCurrentCamera())
        camera->mousecamstyle = 0;
}

bool mouseScreenPosition(Vec2f& out)
{
    CControls* controls = CControls::localControls(0);
    // On false, here and in mouseWorldPosition, out is untouched; the caller must test the result
    // before using it.
    if (!controls)
        return false;
    out = Vec2f(f32(controls->mouseScreenPos.X), f32(controls->mouseScreenPos.Y));
    return true;
}

bool mouseWorldPosition(Vec2f& out)
{
    CControls* controls = CControls::localControls(0);
    if (!controls)
        return false;
    out = controls->mouseWorldPos;
    return true;
}

void scriptErrorContact(bool& modded, std::string& contact)
{
    CNet* net = getNet();
    modded = net && net->isModded;
    contact = net ? net->sv_contact_info : std::string();
}
// The local player's death where a video driver draws: the screen tinted
// 0xFA190000 (fading over the flash time) and a shake of 15 ticks, strength 5.
void localDeathEffects()
{
    CGraphics* graphics = getGraphics();
    if (!graphics || !render2d::drawingDriver())
        return;
    startScreenFlash(*graphics, 0xFA190000u, graphics->screenFlashTime);
    // The cast drops the fraction, so the strength passed is exactly 5.
    shakeCurrentCamera(s32(5.0085f), 15, Vec2f(0, 0));
}
} // namespace

void installCameraWiring()
{
    BlobScreenServices services;
    services.worldToScreen = worldToScreen;
    services.interpolationFactor = interpolationFactor;
    services.cameraToFollowingMode = cameraToFollowingMode;
    services.mouseWorldPosition = mouseWorldPosition;
    services.mouseScreenPosition = mouseScreenPosition;
    services.scriptErrorContact = scriptErrorContact;
    services.localDeathEffects = localDeathEffects;
    services.releaseControlLocks = [](CControls* controls) {
        // While a menu is open the locks stay. The controls are used without a null check, so the
        // caller must pass a real object.
        if (!controls->isMenuOpened())
            controls->unlockCameraAndButtons();
    };
    services.addIconToken = [](const std::string& token, const std::string& textureName, s32 frame, Vec2f size) {
        // The split works on a copy because textureName is const, and the token gets the copy as
        // the split leaves it. The team and skin results are not used.
        std::string file = textureName;
        s32 team = 0, skin = 0;
        SplitTeamTextureName(file, team, skin);
        bannertokens::addIconToken(token, file, size, frame, s32(7));
    };
    setBlobScreenServices(services);
    particleHostServices().inView = nearTheView;
    mapHostServices().shakeScreen = [](s32 strength, s32 time, Vec2f at) { shakeCurrentCamera(strength, time, at); };
}
