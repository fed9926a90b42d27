// Blob presentation: the chat bubble, the light queries, visibility and the
// on-screen state, the minimap marker and the blob's screen position.
#include <algorithm>
#include <cmath>

#include "app/TextUtils.h"
#include "rules/WorldState.h"
#include "blob/Blob.h"
#include "blob/BlobChatBubble.h"
#include "blob/BlobScreenPosition.h"
#include "components/Shape.h"
#include "components/Sprite.h"
#include "rules/Player.h"
#include "rules/Rules.h"

void CBlob::Chat(const std::string& text)
{
    const core::stringw wide = fromUtf8(text);
    ShowChatBubble(std::wstring(wide.c_str(), wide.size()), SColor(0xFF000000), SColor(0xFFFFFFFF));
}

namespace {
IChatBubbles* g_chatBubbles = nullptr;
}

void setChatBubbles(IChatBubbles* bubbles) { g_chatBubbles = bubbles; }
IChatBubbles* getChatBubbles() { return g_chatBubbles; }

void CBlob::ShowChatBubble(const std::wstring& text, SColor, SColor)
{
    // The graphics object hands its driver type to sprites (see spriteVideoActive).
    if (!spriteVideoActive() || !g_chatBubbles)
        return;
    if (CEntity* previous = chatBubble.get()) {
        chatBubble.reset();
        g_chatBubbles->detach(previous);
    }
    ChatBubbleRequest request;
    request.text = core::stringw(text.c_str(), u32(std::min<size_t>(text.size(), 0x7fffffff)));
    // 6 ticks a character, at least 4; the bubble caps it.
    const s64 life = s64(text.size()) * 6;
    request.lifeBase = life <= 4 ? 4 : s32(std::min<s64>(life, 0x7fffffff));
    const f32 y = chatBubbleOffset.Y - (39.0f + 2.0f * getRadius());
    auto toInt = [](f32 v) { return std::isfinite(v) ? s32(std::clamp(v, -1.0e6f, 1.0e6f)) : 0; };
    request.offsetX = toInt(chatBubbleOffset.X);
    request.offsetY = toInt(y);
    request.font = chatBubbleFont;
    request.maxLines = maxChatBubbleLines;
    if (CEntity* bubble = g_chatBubbles->make(*this, request))
        chatBubble.assign(bubble);
}

bool CBlob::isChatBubbleVisible() { return chatBubble.get() != nullptr; }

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

namespace {
// The light layer spans twice the radius over its frame width. A radius
// beyond any screen is taken as the largest one that keeps the quad's
// corners finite.
void sizeLightLayer(CSpriteLayer& light, f32 radius)
{
    const f32 frame = light.quad.frameWidth;
    if (!(frame > 0.0f) || !std::isfinite(radius))
        return;
    const f32 scale = 2.0f * std::clamp(radius, -65536.0f, 65536.0f) / frame;
    light.ResetTransform();
    light.ScaleBy(Vec2f(scale, scale));
}
} // namespace

void CBlob::SetLightColor(SColor colour)
{
    lightColor = colour.color;
    if (sprite)
        if (CSpriteLayer* light = sprite->getLightLayer())
            light->SetColor(colour);
}

void CBlob::SetLightRadius(f32 radius)
{
    lightRadiusSq = radius * radius;
    if (sprite)
        if (CSpriteLayer* light = sprite->getLightLayer())
            sizeLightLayer(*light, radius);
}

void CBlob::SetLight(bool on)
{
    if (sprite) {
        CSpriteLayer* light = sprite->getLightLayer();
        if (!light && on) {
            // Made only with a drawing driver (the light's size is its texture's).
            light = sprite->getOrCreateLightLayer("Sprites/light.png");
            if (light) {
                light->SetColor(SColor(lightColor));
                sizeLightLayer(*light, getLightRadius());
            }
        }
        if (light)
            light->SetVisible(on);
    }
    if (lightOn != on)
        wakeForReplication();
    lightOn = on;
}

void CBlob::SetVisible(bool visible)
{
    // Visibility is the sprite's flag: a ready sprite of an active component
    // can always be hidden, and is shown only while the blob lives.
    if (!sprite || !sprite->layerInitialised || !sprite->CBlobComponent::isActive())
        return;
    if (visible && isDead())
        return;
    sprite->SetVisible(visible);
}

bool CBlob::isOnScreen()
{
    // The drawing pass keeps the on-screen flags of the sprite and its layers.
    return sprite && sprite->isOnScreen();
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

Vec2f CBlob::getInterpolatedPosition()
{
    // Without a drawing device the interpolation fraction is 0: the old
    // position. A move of 128 pixels or more (a teleport) is not blended.
    if (!shape)
        return Vec2f(0, 0);
    const Vec2f current = shape->getPosition(), previous = shape->vars.oldpos;
    const f32 f = screenServices.interpolationFactor ? screenServices.interpolationFactor() : 0.0f;
    const bool near = (current - previous).getLengthSQ() < 16384.0f;
    return f != 0 && near ? previous + (current - previous) * f : previous;
}

Vec2f CBlob::getInterpolatedScreenPos() { return toScreen(getInterpolatedPosition()); }
