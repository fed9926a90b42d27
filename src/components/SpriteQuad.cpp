#include "components/SpriteQuad.h"

#include <cmath>
#include <unordered_set>

namespace {
constexpr f32 kDegreesToRadians = 0.017453292f;

std::unordered_set<CSpriteQuad*>& liveQuads()
{
    static std::unordered_set<CSpriteQuad*> quads;
    return quads;
}
} // namespace

SpriteMatrix SpriteMatrix::translation(f32 x, f32 y, f32 z)
{
    SpriteMatrix t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

SpriteMatrix SpriteMatrix::rotationZ(f32 degrees)
{
    const f32 a = degrees * kDegreesToRadians;
    SpriteMatrix r;
    r.m[0] = std::cos(a);
    r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a);
    r.m[5] = std::cos(a);
    return r;
}

SpriteMatrix SpriteMatrix::operator*(const SpriteMatrix& o) const
{
    SpriteMatrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            f32 sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[k * 4 + row] * o.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

void CSpriteQuad::Reset()
{
    matrix = SpriteMatrix();
    for (SpriteVertex& v : vertices)
        v.colour = SColor(0xFFFFFFFF);
    texture = nullptr;
    textureWidth = textureHeight = 0;
    frame = -1;
    visible = false;
    onScreen = true;
    interpolated = true;
    liveQuads().insert(this);
    listed = true;
}

void CSpriteQuad::Unlist()
{
    if (listed)
        liveQuads().erase(this);
    listed = false;
}

void CSpriteQuad::SetTexture(f32 width, f32 height, f32 newScale)
{
    frameWidth = width;
    frameHeight = height;
    scale = newScale;
    centreX = width * newScale * 0.5f;
    centreY = height * newScale * 0.5f;
    centreZ = 0;
    frameCount = framesPerRow = 0;
    frameU = frameV = 0;
    visible = true;
}

void CSpriteQuad::UpdateVertices()
{
    const f32 w = frameWidth * scale * 0.5f;
    const f32 h = frameHeight * scale * 0.5f;
    const f32 xs[4] = {w, -w, -w, w};
    const f32 ys[4] = {h, h, -h, -h};
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = xs[i];
        vertices[i].y = ys[i];
    }
    centreX = centreY = centreZ = 0;
    changed = true;
}

void CSpriteQuad::Rotate(f32 degrees, Vec2f pivot)
{
    if (std::fabs(degrees) < 1e-6f)
        return;
    const bool aboutOrigin = std::fabs(pivot.X) < 1e-6f && std::fabs(pivot.Y) < 1e-6f;
    const Vec2f p = aboutOrigin ? Vec2f(0, 0) : pivot;
    const f32 a = degrees * kDegreesToRadians;
    const f32 c = std::cos(a);
    const f32 s = std::sin(a);
    auto turn = [&](f32& x, f32& y) {
        const f32 dx = x - p.X;
        const f32 dy = y - p.Y;
        x = p.X + dx * c - dy * s;
        y = p.Y + dx * s + dy * c;
    };
    for (SpriteVertex& v : vertices)
        turn(v.x, v.y);
    turn(centreX, centreY);
    if (!aboutOrigin)
        translated = true;
    changed = true;
}

void CSpriteQuad::ScaleByXY(f32 x, f32 y)
{
    const f32 cx = translated ? centreX : 0.0f;
    const f32 cy = translated ? centreY : 0.0f;
    for (SpriteVertex& v : vertices) {
        v.x = cx + (v.x - cx) * x;
        v.y = cy + (v.y - cy) * y;
    }
    changed = true;
}

void CSpriteQuad::ScaleBy(Vec2f factors)
{
    ScaleByXY(factors.X, factors.Y);
    scale *= factors.Y;
}

void CSpriteQuad::Shift(f32 dx, f32 dy)
{
    for (SpriteVertex& v : vertices) {
        v.x += dx;
        v.y += dy;
    }
    centreX += dx;
    centreY += dy;
}

size_t liveSpriteQuadCount() { return liveQuads().size(); }
