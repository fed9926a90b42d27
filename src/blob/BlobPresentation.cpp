// Blob presentation: the chat bubble, the light queries, visibility and the
// on-screen state, the minimap marker and the blob's screen position.
#include <cmath>

#include "app/TextUtils.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobScreenPosition.h"
#include "components/Shape.h"
#include "components/SpriteLayer.h"
#include "rules/Player.h"
#include "rules/Rules.h"

void CBlob::Chat(const std::string& text)
{
    const core::stringw wide = fromUtf8(text);
    ShowChatBubble(std::wstring(wide.c_str(), wide.size()), SColor(0xFF000000), SColor(0xFFFFFFFF));
}

void CBlob::ShowChatBubble(const std::wstring&, SColor, SColor)
{
    // The graphics object hands its driver type to sprites (see spriteVideoActive).
    if (!spriteVideoActive())
        return;
    // NOTE: the bubble itself is the GUI's, a stand-in until it exists: with
    // a video driver no bubble is shown yet either.
}

// No bubble is ever held while bubbles are not made (see ShowChatBubble).
bool CBlob::isChatBubbleVisible() { return false; }

bool CBlob::isLight()
{
    if (!activeFlag)
        return false;
    if (lightOn)
        return true;
    // The local player's own blob is lit whenever the rules give players a light.
    CWorldState* world = getWorldState();
    const bool playersLit = world && world->rules && world->rules->player_light_radius != 0;
    return playersLit && controllerPlayer && isMyPlayer();
}

f32 CBlob::getLightRadius() const { return std::sqrt(lightRadiusSq); }

void CBlob::SetVisible(bool)
{
    // NOTE: visibility is the sprite's flag; sprites are a stand-in here (no
    // blob has one yet), and without a sprite nothing changes.
    if (!sprite)
        return;
}

bool CBlob::isOnScreen()
{
    // NOTE: the on-screen flags are the sprite's and its layers'; sprites are
    // a stand-in here, and a blob without a sprite is never on screen.
    return false;
}

void CBlob::SetMinimapVars(const std::string& texture, u16 frame, Vec2f framesize)
{
    minimapMarker = true;
    minimapTexture = texture;
    minimapFrame = frame;
    minimapFrameSize = framesize;
}

void CBlob::SetMinimapOutsideBehaviour(u8 flag) { minimapOutsideBehaviour = flag; }

void CBlob::SetMinimapRenderAlways(bool always) { minimapRenderAlways = always; }

void CBlob::UnsetMinimapVars() { minimapMarker = false; }

namespace {
BlobScreenServices screenServices;

Vec2f toScreen(Vec2f world) { return screenServices.worldToScreen ? screenServices.worldToScreen(world) : Vec2f(0, 0); }
} // namespace

void setBlobScreenServices(const BlobScreenServices& services) { screenServices = services; }
const BlobScreenServices& blobScreenServices() { return screenServices; }

Vec2f CBlob::getScreenPos() { return toScreen(shape ? shape->getPosition() : Vec2f(0, 0)); }

Vec2f CBlob::getInterpolatedScreenPos()
{
    if (!shape)
        return toScreen(Vec2f(0, 0));
    const Vec2f current = shape->getPosition(), previous = shape->vars.oldpos;
    const f32 f = screenServices.interpolationFactor ? screenServices.interpolationFactor() : 0.0f;
    const bool near = (current - previous).getLengthSQ() < 16384.0f;
    return toScreen(f != 0 && near ? previous + (current - previous) * f : previous);
}
