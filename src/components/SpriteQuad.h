#pragma once
// The geometry a sprite layer keeps for drawing: a textured quad with its
// matrix, four vertices, centre, frame grid and flags. The layer changes it;
// the renderer draws it.
//
// NOTE: a stand-in for the graphics device's quad until the device is built.
// Textures never load here (the dedicated server runs the null driver), so a
// quad is sized from the frame it is given and has no texture, no frame count
// and no frames per row.
#include <array>

#include "app/CoreTypes.h"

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

class CSpriteQuad
{
public:
    // Identity matrix, white vertices, no texture, frame -1, hidden, on
    // screen, interpolated; enters the list of live quads.
    void Reset();
    // Leaves the list of live quads (when the layer goes or is re-textured).
    void Unlist();
    // The null driver's texture set-up: frame size and scale, centred at half
    // the scaled frame, no frame grid, visible.
    void SetTexture(f32 frameWidth, f32 frameHeight, f32 scale);
    // Rebuilds the vertices centred on the origin; the centre goes back to it.
    void UpdateVertices();
    // Rotates vertices and centre about the pivot (about the origin when the
    // pivot is within 1e-6 of it); nothing within 1e-6 of 0 degrees.
    void Rotate(f32 degrees, Vec2f pivot);
    void ScaleBy(Vec2f factors);
    void ScaleByXY(f32 x, f32 y);
    // Moves vertices and centre.
    void Shift(f32 dx, f32 dy);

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
    bool mirror = false;
    bool changed = false;
    bool translated = false;
    bool interpolated = true;
    bool visible = false;
    u8 mode = 0; // 0 world, 1 HUD, 2 light
    u8 worldSpace[2] = {1, 1};
    u8 renderStyle = 0;
    bool onScreen = true;
    bool dormant = false;
    irr::video::ITexture* texture = nullptr;
    s32 textureWidth = 0;
    s32 textureHeight = 0;
    bool listed = false;
};

// How many quads are in the list of live quads.
size_t liveSpriteQuadCount();
