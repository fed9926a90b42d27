#include "game/CameraWiring.h"

#include "blob/BlobScreenPosition.h"
#include "effects/Controls.h"
#include "effects/ParticleFactories.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "net/session/Net.h"

namespace {
Vec2f worldToScreen(Vec2f world)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return Vec2f(0, 0);
    const core::vector2di p = graphics->getScreenPosFromWorldPos(world);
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
    return !graphics || graphics->isNearScreen(position, factor);
}

void cameraToFollowingMode()
{
    if (CCamera* camera = getCurrentCamera())
        camera->mousecamstyle = 0;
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
} // namespace

void installCameraWiring()
{
    BlobScreenServices services;
    services.worldToScreen = worldToScreen;
    services.interpolationFactor = interpolationFactor;
    services.cameraToFollowingMode = cameraToFollowingMode;
    services.mouseWorldPosition = mouseWorldPosition;
    services.scriptErrorContact = scriptErrorContact;
    setBlobScreenServices(services);
    particleHostServices().inView = nearTheView;
}
