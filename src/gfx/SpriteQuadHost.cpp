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

// NOTE: seams until the world task writes the frame's interpolation factor
// and the graphics object holds v_interpolationmode: no fraction of a tick
// (quads drawn where they are), the default mode.
f32 interpolationFactor() { return 0.0f; }
s32 interpolationMode() { return 1; }
// The current camera's view (none: every quad counts as on screen).
bool viewBox(f32* box) { return currentCameraViewBox(box); }

const SpriteQuadHost host{loadTexture, teamTexture, interpolationFactor, interpolationMode, viewBox};

} // namespace

void installSpriteQuadHost() { setSpriteQuadHost(&host); }
