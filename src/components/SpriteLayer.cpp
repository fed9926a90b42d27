/*
 * Turns a layer's animation state into what its quad draws. Each tick Update advances the current
 * animation, looks up its sheet frame and has applySheetFrame write the texture edges. Offset and
 * facing are baked into the quad's vertices, so the methods changing them shift the vertices by
 * the difference. A layer counts as initialised from its first ReloadSprite or SetTexture; until
 * then many calls do nothing, SetOffset among them. Later texture changes run in a fixed order:
 * save the transform, load, restore it, then refresh frame and visibility.
 */
#include "components/SpriteLayer.h"

#include <cmath>
#include <limits>

#include <ITexture.h>

#include "app/Profiler.h"
#include "components/Animation.h"
#include "components/Gibs.h"
#include "data/FileMatcher.h"
#include "data/NameHash.h"

namespace {
long long liveLayers = 0;
int (*driverTypeSource)() = nullptr;
SpriteScriptTextures scriptTextures;
constexpr const char* kScriptTexturePrefix = "_stx_";

// Searching backwards from position 0 can match only at the very start, so a prefix further into
// the name does not count.
bool startsWithScriptTexture(const std::string& name) { return name.rfind(kScriptTexturePrefix, 0) == 0; }
} // namespace

bool spriteVideoActive() { return driverTypeSource && driverTypeSource() != 0; }
void setSpriteDriverType(int (*driverType)()) { driverTypeSource = driverType; }
void setSpriteScriptTextures(const SpriteScriptTextures& source) { scriptTextures = source; }

int spriteSizeToInt(f32 value)
{
    // Not-a-number is the one value unequal to itself, and it would slip through both range tests
    // below.
    if (!(value == value))
        return 0;
    // The largest int, 2147483647, rounds up to 2147483648 as a float. The test must therefore be
    // >=, since converting that float to int would be undefined; the next smaller float,
    // 2147483520, still fits.
    if (value >= static_cast<f32>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<f32>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

long long CSpriteLayer::liveCount() { return liveLayers; }

CSpriteLayer::CSpriteLayer() { ++liveLayers; }

CSpriteLayer::~CSpriteLayer()
{
    // The current animation carries a reference of its own besides the table's, so both are given
    // back. It may also be one that the table does not hold.
    setCurrentAnimation(nullptr);
    for (auto& [hash, owned] : animations)
        owned->Release();
    animations.clear();
    quad.Unlist();
    --liveLayers;
}

void CSpriteLayer::Release()
{
    // The count starts at 1 for whoever created the layer, so AddRef is for further holders. The
    // layer may be gone after this call.
    if (--refCount == 0)
        delete this;
}

// Keeps nameHash in step with name; assigning name directly would leave the old hash behind.
void CSpriteLayer::setName(const std::string& newName)
{
    name = newName;
    nameHash = NameHash(newName);
}

void CSpriteLayer::setCurrentAnimation(Animation* next)
{
    if (next == animation)
        return;
    // The new animation is counted before the old one is released, and the member is switched in
    // between, so it does not point at a released animation at any step.
    if (next)
        next->AddRef();
    Animation* previous = animation;
    animation = next;
    if (previous)
        previous->Release();
}

// Takes over the caller's reference in both outcomes: the table keeps it until the destructor, or
// it is released here when the hash is taken. After false the caller must not use the pointer
// again.
bool CSpriteLayer::insertAnimation(u32 hash, Animation* added)
{
    if (!added)
        return false;
    if (!animations.emplace(hash, added).second) {
        added->Release();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Frames

void CSpriteLayer::applySheetFrame(s32 f)
{
    quad.mirror = !facingLeft;
    quad.frame = f;
    f32 left = 0, right = 0, top = 0, bottom = 0;
    // Without sheet measures there is nothing to cut: the raw frame number is stored and the
    // texture edges stay 0.
    if (quad.frameCount > 0 && quad.framesPerRow > 0) {
        // Wraps any number into the sheet, negative ones included, since % keeps the sign. With 8
        // frames, 10 becomes 2, and -1 becomes (-1 + 8) % 8 = 7. With 4 frames a row, frame 6 is
        // then column 2, row 1.
        const s32 i = ((f % quad.frameCount) + quad.frameCount) % quad.frameCount;
        quad.frame = i;
        left = static_cast<f32>(i % quad.framesPerRow) * quad.frameU;
        right = left + quad.frameU;
        top = static_cast<f32>(i / quad.framesPerRow) * quad.frameV;
        bottom = top + quad.frameV;
    }
    // Facing is shown by swapping the left and right texture edges, not by moving vertices. This
    // is why SetFacingLeft must apply the frame again.
    const f32 outer = facingLeft ? left : right;  // first and fourth
    const f32 inner = facingLeft ? right : left;  // second and third
    quad.vertices[0].u = outer;
    quad.vertices[3].u = outer;
    quad.vertices[1].u = inner;
    quad.vertices[2].u = inner;
    quad.vertices[2].v = top;
    quad.vertices[3].v = top;
    quad.vertices[0].v = bottom;
    quad.vertices[1].v = bottom;
    quad.changed = true;
}

void CSpriteLayer::Update()
{
    CProfileScope scope("<spritelayer>");
    if (!layerInitialised || !animation)
        return;
    Animation& a = *animation;
    // A time of 0 holds the animation on its index. Otherwise the index moves on every time-th
    // tick: with time 3 the timer goes 1, 2, then back to 0 with the next index. isFrame and
    // isFrameIndex rely on that 0 to tell the tick on which a frame begins.
    if (a.time == 0) {
        a.timer = 0;
    } else if (++a.timer >= a.time) {
        a.timer = 0;
        a.frame = getNextFrameIndex();
    }
    const u16 f = getFrame();
    // The quad is rewritten only when the animation's frame differs from the last one applied
    // here, which leaves a frame set through SetFrame in place until then.
    if (f != lastAppliedFrame) {
        lastAppliedFrame = f;
        applySheetFrame(f);
    }
}

Animation* CSpriteLayer::getAnimation(const std::string& animationName)
{
    auto found = animations.find(NameHash(animationName));
    return found == animations.end() ? nullptr : found->second;
}

bool CSpriteLayer::isAnimation(const std::string& animationName) { return animation == getAnimation(animationName); }

bool CSpriteLayer::isAnimationEnded() { return animation && animation->ended(); }

void CSpriteLayer::SetAnimation(Animation* next)
{
    // An unknown name arrives here as null and leaves the current animation running. Naming the
    // running one does not restart it.
    if (!next || next == animation)
        return;
    setCurrentAnimation(next);
    next->frame = 0;
    // Marks no frame as applied, so the next Update writes the quad even if the new animation
    // shows the same sheet frame as the old one.
    lastAppliedFrame = 65535;
    if (!next->frames.empty())
        applySheetFrame(next->frames[0]);
}

void CSpriteLayer::SetAnimation(const std::string& animationName) { SetAnimation(getAnimation(animationName)); }

bool CSpriteLayer::isFrame(u16 f)
{
    return animation && animation->frame < animation->frames.size() && animation->frames[animation->frame] == f &&
           animation->timer == 0;
}

// Gives a sheet frame, not a position in the animation. When the animation has no frame at its
// index, as with an empty list, the frame already in the quad stands in.
u16 CSpriteLayer::getFrame()
{
    if (animation && animation->frame < animation->frames.size())
        return animation->frames[animation->frame];
    if (layerInitialised)
        return static_cast<u16>(quad.frame);
    return 0;
}

// Works out the following index without storing it; Update does that. At the end a looping
// animation wraps around and another stays on its last index.
u16 CSpriteLayer::getNextFrameIndex()
{
    if (!animation)
        return 0;
    const u16 n = static_cast<u16>(animation->frames.size());
    const u16 i = animation->frame;
    if (!animation->backward) {
        if (static_cast<u32>(i) + 1 < n)
            return static_cast<u16>(i + 1);
        return animation->loop ? 0 : static_cast<u16>(n - 1);
    }
    // Stepping back from 0 wraps to 65535, which fails the range test and so marks the end. With 4
    // frames, index 0 leads to 3 when looping and stays 0 otherwise.
    const u16 previous = static_cast<u16>(i - 1);
    if (previous < n)
        return previous;
    return animation->loop ? static_cast<u16>(n - 1) : 0;
}

bool CSpriteLayer::isFrameIndex(u16 index) { return animation && animation->frame == index && animation->timer == 0; }

u16 CSpriteLayer::getFrameIndex() { return animation ? animation->frame : 0; }

// With an animation this only moves its index, and the picture follows at the next Update. Without
// one the index is taken as a sheet frame and drawn at once.
void CSpriteLayer::SetFrameIndex(u16 index)
{
    if (animation)
        animation->frame = index;
    else if (layerInitialised)
        applySheetFrame(index);
}

// Changes the quad alone, not the animation or lastAppliedFrame, so an animated layer shows this
// frame until its animation reaches a different one.
void CSpriteLayer::SetFrame(u16 sheetIndex)
{
    if (layerInitialised)
        applySheetFrame(sheetIndex);
}

// For a name already present, time and loop are ignored and the existing settings stay. Callers
// must expect null when the memory budget refuses a new one.
Animation* CSpriteLayer::addAnimation(const std::string& animationName, u16 time, bool loop)
{
    const u32 hash = NameHash(animationName);
    auto found = animations.find(hash);
    // A name already in the table gets its animation back: a second one would
    // belong to nobody.
    Animation* result = found != animations.end() ? found->second : nullptr;
    if (!result) {
        // A script adding animations without end meets the script memory budget.
        if (!admitScriptMemory(Animation::kRecordBytes + animationName.size(), "an animation"))
            return nullptr;
        result = new Animation();
        result->time = time;
        result->loop = loop;
        result->countMemory();
        animations.emplace(hash, result);
    }
    // The first animation becomes the current one by itself, so a layer starts animating without a
    // SetAnimation call.
    if (!animation)
        SetAnimation(result);
    return result;
}

// ---------------------------------------------------------------------------
// Textures

CSpriteLayer::SavedTransform CSpriteLayer::saveTransform(f32 newWidth, f32 newHeight)
{
    SavedTransform saved;
    saved.offset = offset;
    // The offset is taken out before the vertices are copied, so that the later scaling does not
    // stretch it. Going from a 16 to a 32 wide frame gives ratio 2, yet an offset of 10 comes back
    // as 10. This needs an initialised layer, as SetOffset does nothing otherwise.
    SetOffset(Vec2f(0, 0));
    saved.centreX = quad.centreX;
    saved.centreY = quad.centreY;
    // A frame of size 0 (or not a number) keeps the scale rather than divide by it.
    saved.ratioX = quad.frameWidth != 0 && std::isfinite(newWidth / quad.frameWidth) ? newWidth / quad.frameWidth : 1;
    saved.ratioY =
        quad.frameHeight != 0 && std::isfinite(newHeight / quad.frameHeight) ? newHeight / quad.frameHeight : 1;
    // Whole vertices are copied, so the layer's colour and depth outlive the texture change too.
    saved.vertices = quad.vertices;
    saved.matrix = quad.matrix;
    return saved;
}

void CSpriteLayer::restoreTransform(const SavedTransform& saved)
{
    quad.vertices = saved.vertices;
    quad.matrix = saved.matrix;
    quad.ScaleBy(Vec2f(saved.ratioX, saved.ratioY));
    // The centre is written back after the scaling so that the saved values stand, and the offset
    // goes in last, on top of the scaled vertices.
    quad.centreX = saved.centreX;
    quad.centreY = saved.centreY;
    SetOffset(saved.offset);
}

void CSpriteLayer::afterTextureChange(bool wasVisible)
{
    // The restored vertices still carry texture edges cut for the old sheet, so the animation's
    // frame is cut anew from the new measures.
    if (animation)
        applySheetFrame(getFrame());
    zChanged = true;
    matrixChanged = true;
    quad.visible = wasVisible;
}

bool CSpriteLayer::ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight, int teamColor,
                                int skinColor)
{
    // Read before the quad is reset. A layer without a texture yet answers true here, so it starts
    // out visible.
    const bool wasVisible = isVisible();
    // The unsigned cast catches negatives as well: -1 becomes a huge number. Any team outside 0 to
    // 7 is drawn as team 7 with skin 1, whatever skin was asked for.
    if (static_cast<unsigned>(teamColor) >= 8) {
        teamColor = 7;
        skinColor = 1;
    }
    const bool hadTransform = layerInitialised;
    SavedTransform saved;
    if (hadTransform) {
        saved = saveTransform(static_cast<f32>(frameWidth), static_cast<f32>(frameHeight));
    } else {
        quad.Reset();
        layerInitialised = true;
    }
    // Textures load only with a drawing driver; without one the quad keeps the frame size.
    quad.SetTexture(filename.c_str(), static_cast<f32>(frameWidth), static_cast<f32>(frameHeight), teamColor,
                    skinColor, 1.0f);
    fileName = spriteVideoActive() ? CFileMatcher().search(filename) : filename;
    if (hadTransform)
        restoreTransform(saved);
    afterTextureChange(wasVisible);
    return quad.hasTexture();
}

bool CSpriteLayer::ReloadSprite(const std::string& filename, s32 frameWidth, s32 frameHeight)
{
    return ReloadSprite(filename, frameWidth, frameHeight, 0, 0);
}

bool CSpriteLayer::ReloadSprite(const std::string& filename)
{
    return ReloadSprite(filename, spriteSizeToInt(quad.frameWidth), spriteSizeToInt(quad.frameHeight));
}

// False can mean two things: with no texture table the layer is untouched, but after a failed
// lookup it has already been reset and resized or left without a texture.
bool CSpriteLayer::SetTexture(const std::string& texture, s32 frameWidth, s32 frameHeight)
{
    // Script textures live in the graphics object's table; without one
    // nothing changes.
    if (!scriptTextures.exists || !scriptTextures.exists())
        return false;
    const bool wasVisible = isVisible();
    const bool hadTransform = layerInitialised;
    SavedTransform saved;
    if (hadTransform)
        saved = saveTransform(static_cast<f32>(frameWidth), static_cast<f32>(frameHeight));
    irr::video::ITexture* found = scriptTextures.find ? scriptTextures.find(texture) : nullptr;
    // Held across the reset, which lets the old texture go (it may be this one).
    if (found)
        found->grab();
    if (layerInitialised) {
        layerInitialised = false;
        quad.Unlist();
    }
    quad.Reset();
    layerInitialised = true;
    if (!spriteVideoActive()) {
        quad.SetTexture(static_cast<f32>(frameWidth), static_cast<f32>(frameHeight), 1.0f);
    } else {
        // Hidden only for the duration of the change; afterTextureChange puts the earlier
        // visibility back.
        quad.visible = false;
        if (found)
            quad.SetTextureObject(found, static_cast<f32>(frameWidth), static_cast<f32>(frameHeight), 1.0f);
    }
    if (found)
        found->drop();
    // The prefix marks the name as a script texture, which getTextureName checks and strips:
    // "_stx_moss" gives "moss", while an ordinary file name gives an empty string.
    fileName = quad.hasTexture() ? kScriptTexturePrefix + texture : "";
    if (hadTransform)
        restoreTransform(saved);
    afterTextureChange(wasVisible);
    return quad.hasTexture();
}

bool CSpriteLayer::SetTexture(const std::string& texture)
{
    return SetTexture(texture, spriteSizeToInt(quad.frameWidth), spriteSizeToInt(quad.frameHeight));
}

std::string CSpriteLayer::getTextureName()
{
    return startsWithScriptTexture(fileName) ? fileName.substr(std::string(kScriptTexturePrefix).size()) : "";
}

// ---------------------------------------------------------------------------
// Transform

void CSpriteLayer::ResetTransform()
{
    if (!layerInitialised)
        return;
    quad.UpdateVertices();
    // The rebuilt vertices lack the offset, so it is shifted in again, with X negated when facing
    // right, the same convention SetOffset and SetFacingLeft count on.
    quad.Shift(facingLeft ? offset.X : -offset.X, offset.Y);
    quad.translated = true;
    for (SpriteVertex& v : quad.vertices)
        v.z = relativeZ;
    quad.changed = true;
    zChanged = true;
}

void CSpriteLayer::TranslateBy(Vec2f p)
{
    if (!layerInitialised)
        return;
    quad.Shift(p.X, p.Y);
    quad.translated = true;
    quad.changed = true;
}

// The quad's centre of rotation for a point around the layer.
Vec2f CSpriteLayer::rotationPivot(Vec2f around) const
{
    // Facing right with offset (3, 2), a point (1, 4) gives (-3 - 1, 4 + 2) = (-4, 6).
    return Vec2f((facingLeft ? offset.X : -offset.X) - around.X, around.Y + offset.Y);
}

void CSpriteLayer::RotateBy(f32 degrees, Vec2f around)
{
    if (layerInitialised)
        quad.Rotate(degrees, rotationPivot(around));
}

void CSpriteLayer::RotateByRadians(f32 radians, Vec2f around)
{
    if (layerInitialised)
        quad.RotateRadians(radians, rotationPivot(around));
}

void CSpriteLayer::ScaleBy(Vec2f p)
{
    if (layerInitialised)
        quad.ScaleBy(p);
}

void CSpriteLayer::ScaleBy(f32 x, f32 y)
{
    if (layerInitialised)
        quad.ScaleByXY(x, y);
}

void CSpriteLayer::SetOffset(Vec2f o)
{
    if (!layerInitialised)
        return;
    // The X shift below is written for facing right, so a left-facing quad is first moved to that
    // side and moved back afterwards. Changing X from 3 to 5 while facing left goes from +3 to -3,
    // then -5, then +5.
    if (facingLeft)
        quad.Shift(-2.0f * offset.X, 0);
    quad.Shift(offset.X - o.X, o.Y - offset.Y);
    offset = o;
    if (facingLeft)
        quad.Shift(2.0f * o.X, 0);
    quad.translated = true;
    quad.changed = true;
}

void CSpriteLayer::SetRelativeZ(f32 z)
{
    relativeZ = z;
    zChanged = true;
}

void CSpriteLayer::SetInterpolated(bool on)
{
    if (layerInitialised)
        quad.interpolated = on;
}

bool CSpriteLayer::isInterpolated() { return layerInitialised && quad.interpolated; }

void CSpriteLayer::SetFacingLeft(bool left)
{
    if (left == facingLeft)
        return;
    facingLeft = left;
    if (!layerInitialised)
        return;
    // The offset's X lies on the opposite side for each facing, so turning crosses twice its
    // length: with 3, from -3 to +3 when turning left.
    quad.Shift(left ? 2.0f * offset.X : -2.0f * offset.X, 0);
    quad.translated = true;
    quad.changed = true;
    applySheetFrame(quad.frame);
}

void CSpriteLayer::SetHUD(bool onHud)
{
    quad.mode = onHud ? 1 : 0;
    if (onHud) {
        quad.worldSpace[0] = 0;
        quad.worldSpace[1] = 1;
        quad.SetBlendMode(0, false);
        SetLighting(false);
    } else {
        // Leaving the HUD resets only the mode and these two flags; blend mode and lighting keep
        // the values set on entering.
        quad.worldSpace[0] = quad.worldSpace[1] = 1;
    }
}

Vec2f CSpriteLayer::getWorldTranslation()
{
    return Vec2f(quad.centreX, quad.centreY) + quad.matrix.translationXY();
}

// ---------------------------------------------------------------------------
// Looks

void CSpriteLayer::SetVisible(bool visible)
{
    // Visibility lives in the quad, so a call before the first texture is dropped and isVisible
    // goes on answering true.
    if (layerInitialised)
        quad.visible = visible;
}

bool CSpriteLayer::isVisible() { return !layerInitialised || quad.visible; }

bool CSpriteLayer::SetLighting(bool on)
{
    lighting = on;
    return on;
}

int CSpriteLayer::getFrameWidth() { return spriteSizeToInt(quad.frameWidth); }
int CSpriteLayer::getFrameHeight() { return spriteSizeToInt(quad.frameHeight); }

void CSpriteLayer::SetColor(SColor c)
{
    for (SpriteVertex& v : quad.vertices)
        v.colour = c;
    colour = c;
    quad.changed = true;
}

void CSpriteLayer::MakeParticle(Vec2f velocity, f32 gravity)
{
    // Particles exist only with a video driver.
    const GibParticles& particles = gibParticles();
    if (!spriteVideoActive() || !particles.spriteParticle)
        return;
    const int width = getFrameWidth(), height = getFrameHeight();
    // The particle starts half a frame height below the layer's Y value, 8 for a frame 16 high. It
    // shows the animation's present sheet frame, or frame 0 when there is none.
    particles.spriteParticle(quad.texture, getWorldTranslation() - Vec2f(0, f32(height) * 0.5f), velocity, gravity,
                             width, height,
                             animation && animation->frame < animation->frames.size() ? s32(animation->frames[animation->frame]) : 0);
}

void CSpriteLayer::setRenderStyle(u8 style)
{
    if (layerInitialised)
        quad.SetBlendMode(style, false);
}
