#pragma once
// The drawable part of a sprite or sprite layer: one textured quad cut from
// a sheet of equal frames, placed in the world by a matrix its owner sets
// every tick, optionally team-coloured, and drawn between ticks at an
// interpolated (or extrapolated) place so that 30-tick motion looks smooth.
//
// The quad keeps its four vertices in its own frame, centred on the origin;
// the owner moves, turns and scales them. Render() turns them into world
// vertices (only when something changed), takes the previous tick's quad
// once a tick, and submits what it draws to render2d's world queue, merged
// by material key (sprites keep their order by depth).
//
// Textures, the camera's view and the interpolation setting live above this
// layer; the graphics object installs them (SpriteQuadHost). Without a
// drawing driver (the dedicated server) a quad records only its frame size
// and scale, and each submission is only counted by render2d.
#include <array>

#include <S3DVertex.h>

#include "app/CoreTypes.h"
#include "gfx/render2d/Render2D.h"

namespace irr::video { class ITexture; }

// 4 x 4 column-major matrix with the translation in the last column
// (elements 12, 13, 14), as the graphics library keeps it.
struct SpriteMatrix
{
    std::array<f32, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static SpriteMatrix translation(f32 x, f32 y, f32 z);
    // Rotation about z by degrees.
    static SpriteMatrix rotationZ(f32 degrees);
    // this x other: other applies first to a column vector.
    SpriteMatrix operator*(const SpriteMatrix& other) const;
    Vec2f translationXY() const { return Vec2f(m[12], m[13]); }
};

struct SpriteVertex
{
    f32 x = 0, y = 0, z = 0;
    SColor colour = SColor(0xFFFFFFFF);
    f32 u = 0, v = 0;
};

// What the quad needs from above its layer (installed by the graphics object).
struct SpriteQuadHost
{
    // A sheet loaded plainly (".png" added, the file index, the default
    // texture), or null.
    irr::video::ITexture* (*loadTexture)(const char* name) = nullptr;
    // The sheet coloured for a team (recorded with its frame size), or null.
    irr::video::ITexture* (*teamTexture)(const char* name, f32 frameWidth, f32 frameHeight, s32 team,
                                         s32 skin) = nullptr;
    // The fraction of a tick this frame is past the last one.
    f32 (*interpolationFactor)() = nullptr;
    // 0 none, 1 interpolate, 2 extrapolate.
    s32 (*interpolationMode)() = nullptr;
    // The box the camera sees (min x, min y, max x, max y); false without a camera.
    bool (*viewBox)(f32 box[4]) = nullptr;
};
void setSpriteQuadHost(const SpriteQuadHost* host);
// The host installed, or null.
const SpriteQuadHost* spriteQuadHost();
// A plain texture through the host, only with a drawing driver; else null.
irr::video::ITexture* loadSpriteTexture(const char* name);

class CSpriteQuad
{
public:
    CSpriteQuad() = default;
    ~CSpriteQuad();
    CSpriteQuad(const CSpriteQuad&) = delete;
    CSpriteQuad& operator=(const CSpriteQuad&) = delete;

    // Identity matrix, white vertices, no texture, frame -1, hidden, on
    // screen, interpolated; enters the list of live quads.
    void Reset();
    // Leaves the list of live quads (when the layer goes or is re-textured).
    void Unlist();
    // The null driver's texture set-up: frame size and scale, centred at half
    // the scaled frame, no frame grid, visible.
    void SetTexture(f32 frameWidth, f32 frameHeight, f32 scale);
    // A sheet by name: frame size in pixels (-1: the whole texture), team
    // and skin colour (both negative: a plain texture). Without a drawing
    // driver as the set-up above. True when a texture is held.
    bool SetTexture(const char* name, f32 frameWidth, f32 frameHeight, s32 team, s32 skin, f32 scale);
    // The same with a texture at hand (grabbed while held).
    bool SetTextureObject(irr::video::ITexture* texture, f32 frameWidth, f32 frameHeight, f32 scale);
    // Applies a frame layout to the held texture (-1: the whole texture).
    void SetFrameSize(f32 frameWidth, f32 frameHeight, f32 scale);
    // Rebuilds the vertices centred on the origin; the centre goes back to it.
    void UpdateVertices();
    // Selects a frame's texture coordinates (a negative index counts from the end).
    void SetFrame(s32 index, bool unmirrored);
    // Rotates vertices and centre about the pivot (about the origin when the
    // pivot is within 1e-6 of it); nothing within 1e-6 of 0 degrees.
    void Rotate(f32 degrees, Vec2f pivot);
    void RotateRadians(f32 radians, Vec2f pivot);
    void ScaleBy(Vec2f factors);
    void ScaleByXY(f32 x, f32 y);
    // Moves vertices and centre.
    void Shift(f32 dx, f32 dy);
    void Translate(Vec2f by) { Shift(by.X, by.Y), translated = true, changed = true; }
    // The key's render style; noDepth turns depth test and write off.
    void SetBlendMode(s32 style, bool noDepth);
    // Draws the quad this frame (render2d's world queue).
    void Render(SColor colour = SColor(0xFFFFFFFF), s32 style = 0);
    // Draws the quad this frame as a HUD quad: into render2d's HUD queue,
    // over the whole world (no depth test, in submission order), with the
    // same tick bookkeeping and interpolation as Render. With a placement
    // the local vertices go through it instead of the quad's own matrix
    // (the interpolation's shift still applies); without one, a quad off
    // the screen draws nothing. A frame's HUD quads are capped; past the
    // cap they are dropped, with a console line at most once a minute.
    void RenderHUD(SColor colour, s32 style, const SpriteMatrix* placement = nullptr);

    bool hasTexture() const { return texture != nullptr; }

    SpriteMatrix matrix;
    std::array<SpriteVertex, 4> vertices;
    f32 centreX = 0, centreY = 0, centreZ = 0;
    f32 frameU = 0, frameV = 0;
    f32 frameWidth = 0, frameHeight = 0;
    f32 scale = 1.0f;
    s32 frame = -1;
    s32 frameCount = 0;
    s32 framesPerRow = 0;
    s32 framesPerColumn = 0;
    bool mirror = false;   // as last given: true when not mirrored
    bool changed = false;  // the world quad must be recomputed
    bool translated = false;
    bool interpolated = true;
    bool visible = false;
    u8 mode = 0; // 0 world, 1 HUD, 2 light
    u8 worldSpace[2] = {1, 1};
    bool onScreen = true;
    bool dormant = false;
    irr::video::ITexture* texture = nullptr;
    s32 textureWidth = 0;
    s32 textureHeight = 0;
    bool listed = false;
    // 2: not drawn.
    u8 renderState = 0;

    render2d::MaterialKey key;
    // Previous, interpolated and current world quads; which one is drawn.
    enum { kPrevious = 0, kInterpolated = 1, kCurrent = 2 };
    irr::video::S3DVertex world[3][4];
    int drawn = kCurrent;
    u64 tickStamp = 0;
    bool changedLastTick = false;
    bool layoutApplied = false;
    bool verticesInitialised = false;

private:
    void holdTexture(irr::video::ITexture* next);
    void recompute();
    // Steps the tick bookkeeping, recomputes and interpolates; false when
    // nothing is to be drawn (render state 2) or the quad is off the screen.
    bool prepareFrame();
    void submit(const irr::video::S3DVertex (&quad)[4], SColor colour, s32 style);
    void submitHud(const irr::video::S3DVertex (&quad)[4], SColor colour, s32 style);
};

// The most vertices the HUD queue takes in one frame (four a quad).
inline constexpr size_t kMaxHudQuadVertices = 4 * 65536;

// How many quads are in the list of live quads.
size_t liveSpriteQuadCount();
// The depth the next UpdateVertices gives (it grows by 0.01 with each).
f32 spriteDepth();
