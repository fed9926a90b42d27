#include "gfx/SpriteQuadHost.h"

#include "components/SpriteQuad.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"

namespace {

irr::video::ITexture* loadTexture(const char* name)
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->LoadTexture(name, 0) : nullptr;
}

irr::video::ITexture* teamTexture(const char* name, f32 frameWidth, f32 frameHeight, s32 team, s32 skin)
{
    CGraphics* graphics = getGraphics();
    if (!graphics)
        return nullptr;
    graphics->AddTeamTexture(name, Vec2f(frameWidth, frameHeight));
    return graphics->getTextureForTeam(name, team, skin);
}

// The fraction of a tick this frame is past the last one, as the graphics
// object keeps it for the frame, and its v_interpolationmode.
f32 interpolationFactor()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->interpolationFactor : 0.0f;
}
s32 interpolationMode()
{
    CGraphics* graphics = getGraphics();
    return graphics ? graphics->v_interpolationmode : 1;
}
// The current camera's view (none: every quad counts as on screen).
bool viewBox(f32* box) { return currentCameraViewBox(box); }

const SpriteQuadHost host{
    .loadTexture = loadTexture,
    .teamTexture = teamTexture,
    .interpolationFactor = interpolationFactor,
    .interpolationMode = interpolationMode,
    .viewBox = viewBox,
};

} // namespace

void installSpriteQuadHost() { setSpriteQuadHost(&host); }
