/*
 * Keeps a textured quad's four local vertices, turns them into world vertices through a matrix and
 * hands the result to render2d, blending between ticks on the way. Texture set-up fixes the frame
 * size and grid, UpdateVertices builds the corners, and rotating, scaling or translating alters
 * them and marks the quad changed. Render and RenderHUD both start in prepareFrame, which does the
 * once-a-tick bookkeeping, recomputes a changed quad and picks which of three world quads to draw.
 * The quads share one host pointer, one growing depth counter and one set of live quads, which
 * Reset enters.
 */
#include "components/SpriteQuad.h"

#include <ITexture.h>

#include <chrono>
#include <cmath>
#include <unordered_set>

#include "app/TaskScheduler.h"
#include "console/Console.h"

namespace {
constexpr f32 kSpriteDegreesToRadians = 0.017453277f;
// The pointer itself is kept, not a copy of the struct, so the host must live as long as it is
// installed. Its function pointers may be null, and each is tested before it is called.
const SpriteQuadHost* quadHost = nullptr;
f32 depth = 0.0f;
// The quad's two triangles over its vertex order (+,+), (-,+), (-,-), (+,-).
const uint32_t kSpriteIndices[6] = {0, 1, 2, 0, 2, 3};

std::unordered_set<CSpriteQuad*>& liveQuads()
{
    static std::unordered_set<CSpriteQuad*> quads;
    return quads;
}

bool drawing() { return render2d::drawingDriver() != nullptr; }
} // namespace

void setSpriteQuadHost(const SpriteQuadHost* host) { quadHost = host; }
const SpriteQuadHost* spriteQuadHost() { return quadHost; }

irr::video::ITexture* loadSpriteTexture(const char* name)
{
    if (!drawing() || !quadHost || !quadHost->loadTexture || !name)
        return nullptr;
    return quadHost->loadTexture(name);
}
// UpdateVertices adds 0.01 before it uses the counter, so this is the depth of the latest rebuild,
// or 0 before the first.
f32 spriteDepth() { return depth; }

SpriteMatrix SpriteMatrix::translation(f32 x, f32 y, f32 z)
{
    SpriteMatrix t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

// A turn of 90 degrees makes m[0] 0 and m[1] 1, so the point (1, 0) goes to (0, 1).
SpriteMatrix SpriteMatrix::rotationZ(f32 degrees)
{
    const f32 a = degrees * 0.017453292f;
    SpriteMatrix r;
    r.m[0] = std::cos(a);
    r.m[1] = std::sin(a);
    r.m[4] = -std::sin(a);
    r.m[5] = std::cos(a);
    return r;
}

// translation(10, 0, 0) * rotationZ(90) takes (1, 0) first to (0, 1) and then to (10, 1); the
// other order would give (0, 11).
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

CSpriteQuad::~CSpriteQuad()
{
    Unlist();
    holdTexture(nullptr);
}

void CSpriteQuad::holdTexture(irr::video::ITexture* next)
{
    // Grabbing before dropping matters when next is the texture already held: dropping first could
    // free it while it is being set again.
    if (next)
        next->grab();
    if (texture)
        texture->drop();
    texture = next;
}

void CSpriteQuad::Reset()
{
    // Only the colours of the local vertices go back to white; their positions, the frame grid and
    // tickStamp keep their values.
    matrix = SpriteMatrix();
    for (SpriteVertex& v : vertices)
        v.colour = SColor(0xFFFFFFFF);
    for (auto& quad : world)
        for (irr::video::S3DVertex& v : quad)
            v = irr::video::S3DVertex(0, 0, 0, 0, 0, 0, SColor(0xFFFFFFFF), 0, 0);
    drawn = kCurrent;
    key = render2d::MaterialKey();
    holdTexture(nullptr);
    textureWidth = textureHeight = 0;
    frame = -1;
    visible = false;
    onScreen = true;
    interpolated = true;
    renderState = 0;
    // The list is a set, so a second Reset without Unlist does not count the quad twice.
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
    // With a grid of zero, SetFrame only records the index and mirror flag and leaves the texture
    // coordinates alone.
    frameCount = framesPerRow = framesPerColumn = 0;
    frameU = frameV = 0;
    mirror = false;
    layoutApplied = true;
    visible = true;
}

bool CSpriteQuad::SetTexture(const char* name, f32 width, f32 height, s32 team, s32 skin, f32 newScale)
{
    if (!drawing() || !quadHost || !name) {
        SetTexture(width, height, newScale);
        return false;
    }
    holdTexture(nullptr);
    irr::video::ITexture* next = nullptr;
    if (team < 0 && skin < 0) {
        if (quadHost->loadTexture)
            next = quadHost->loadTexture(name);
    } else if (quadHost->teamTexture) {
        // One negative value of the two becomes 0: team 3 with skin -1 asks for team 3, skin 0.
        next = quadHost->teamTexture(name, width, height, team < 0 ? 0 : team, skin < 0 ? 0 : skin);
    }
    return SetTextureObject(next, width, height, newScale);
}

bool CSpriteQuad::SetTextureObject(irr::video::ITexture* next, f32 width, f32 height, f32 newScale)
{
    if (!drawing()) {
        SetTexture(width, height, newScale);
        return false;
    }
    // Stays false when next is null, because SetFrameSize, which sets it again, is then not
    // reached. The quad becomes visible either way.
    layoutApplied = false;
    holdTexture(next);
    visible = true;
    if (!texture)
        return false;
    SetFrameSize(width, height, newScale);
    return true;
}

void CSpriteQuad::SetFrameSize(f32 width, f32 height, f32 newScale)
{
    if (!texture)
        return;
    const irr::core::dimension2d<irr::u32> size = texture->getOriginalSize();
    const f32 tw = f32(size.Width), th = f32(size.Height);
    textureWidth = s32(size.Width);
    textureHeight = s32(size.Height);
    if (width == -1)
        width = tw;
    if (height == -1)
        height = th;
    // A frame of no size (or not a number) is the whole texture.
    if (!(width >= 1) || !std::isfinite(width))
        width = tw;
    if (!(height >= 1) || !std::isfinite(height))
        height = th;
    key.texture = texture;
    // One frame as a fraction of the sheet: 32 x 32 on a 128 x 64 texture gives 0.25 and 0.5. The
    // floor of 1 avoids dividing by a zero side.
    frameU = width / std::max(1.0f, tw);
    frameV = height / std::max(1.0f, th);
    frameWidth = width;
    frameHeight = height;
    scale = newScale;
    // Makes UpdateVertices rewrite colours and texture coordinates as well as positions.
    verticesInitialised = false;
    UpdateVertices();
    const u32 w = u32(std::max(width, 1.0f)), h = u32(std::max(height, 1.0f));
    // Only whole frames count: a texture 100 wide with frames 32 wide has 3 in a row. A frame
    // larger than the texture gives 0, so SetFrame is skipped and the quad shows the whole
    // texture.
    framesPerRow = s32(size.Width / w);
    framesPerColumn = s32(size.Height / h);
    frameCount = framesPerRow * framesPerColumn;
    frame = 0;
    mirror = true;
    if (width <= tw && frameCount != 0)
        SetFrame(0, true);
    layoutApplied = true;
}

// Corners come from the frame size and scale alone, so earlier rotations and shifts are lost,
// while a factor from ScaleBy survives in scale. A 32 x 32 frame at scale 1.5 gets corners at 24
// either side of the origin.
void CSpriteQuad::UpdateVertices()
{
    depth += 0.01f;
    const f32 w = frameWidth * scale * 0.5f;
    const f32 h = frameHeight * scale * 0.5f;
    const f32 xs[4] = {w, -w, -w, w};
    const f32 ys[4] = {h, h, -h, -h};
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = xs[i];
        vertices[i].y = ys[i];
        vertices[i].z = depth;
    }
    if (!verticesInitialised) {
        // The same layout as SetFrame's mirrored one: vertices 0 and 3 take the left edge.
        const f32 us[4] = {0, 1, 1, 0};
        const f32 vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i) {
            vertices[i].colour = SColor(0xFFFFFFFF);
            vertices[i].u = us[i];
            vertices[i].v = vs[i];
        }
        verticesInitialised = true;
    }
    centreX = centreY = centreZ = 0;
    translated = false;
    changed = true;
    // Lets the next tick keep the present world quad as the previous one, if that tick directly
    // follows the last one stamped.
    changedLastTick = true;
}

void CSpriteQuad::SetFrame(s32 index, bool unmirrored)
{
    mirror = unmirrored;
    frame = index;
    if (framesPerRow == 0 || frameCount == 0)
        return;
    // The double modulo brings negatives into range: -1 of 8 becomes 7. With 4 frames a row that
    // is column 3, row 1, so frameU 0.25 and frameV 0.5 give u 0.75 to 1 and v 0.5 to 1.
    index = ((index % frameCount) + frameCount) % frameCount;
    frame = index;
    const f32 left = f32(index % framesPerRow) * frameU;
    const f32 right = left + frameU;
    const f32 top = f32(index / framesPerRow) * frameV;
    const f32 bottom = top + frameV;
    const f32 outer = unmirrored ? right : left; // vertices 0 and 3
    const f32 inner = unmirrored ? left : right; // vertices 1 and 2
    vertices[0].u = vertices[3].u = outer;
    vertices[1].u = vertices[2].u = inner;
    vertices[0].v = vertices[1].v = bottom;
    vertices[2].v = vertices[3].v = top;
    changed = true;
}

void CSpriteQuad::Rotate(f32 degrees, Vec2f pivot)
{
    if (std::fabs(degrees) < 1e-6f)
        return;
    const bool aboutOrigin = std::fabs(pivot.X) < 1e-6f && std::fabs(pivot.Y) < 1e-6f;
    const Vec2f p = aboutOrigin ? Vec2f(0, 0) : pivot;
    const f32 a = degrees * kSpriteDegreesToRadians;
    const f32 c = std::cos(a);
    const f32 s = std::sin(a);
    // Turning (3, 0) by 90 degrees about (2, 0) gives (2, 1).
    auto turn = [&](f32& x, f32& y) {
        const f32 dx = x - p.X;
        const f32 dy = y - p.Y;
        x = p.X + dx * c - dy * s;
        y = p.Y + dx * s + dy * c;
    };
    for (SpriteVertex& v : vertices)
        turn(v.x, v.y);
    // The centre turns along with the corners because ScaleByXY scales about it once translated is
    // set.
    turn(centreX, centreY);
    if (!aboutOrigin)
        translated = true;
    changed = true;
}

// Goes through degrees, so Rotate's threshold for tiny angles applies here too.
void CSpriteQuad::RotateRadians(f32 radians, Vec2f pivot) { Rotate(radians * 180.0f / 3.1415927f, pivot); }

// Scales about the centre once the quad has been translated, else about the origin. With centre 10
// and factor 2, a corner at 14 moves to 18 and the centre stays.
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

// Leaves changed and translated as they are; Translate calls this and then sets both.
void CSpriteQuad::Shift(f32 dx, f32 dy)
{
    for (SpriteVertex& v : vertices) {
        v.x += dx;
        v.y += dy;
    }
    centreX += dx;
    centreY += dy;
}

void CSpriteQuad::SetBlendMode(s32 style, bool noDepth)
{
    key.renderStyle = style;
    // Passing false does not turn the depth test and write back on; Reset does, by giving the quad
    // a new key.
    if (noDepth)
        key.depthTest = key.depthWrite = false;
}

// Runs only while changed is set, so whoever writes matrix directly must set changed as well, or
// the old world quad goes on being drawn.
void CSpriteQuad::recompute()
{
    const std::array<f32, 16>& m = matrix.m;
    for (int i = 0; i < 4; ++i) {
        const SpriteVertex& l = vertices[size_t(i)];
        irr::video::S3DVertex& w = world[kCurrent][i];
        w.Pos.X = l.x * m[0] + l.y * m[4] + l.z * m[8] + m[12];
        w.Pos.Y = l.x * m[1] + l.y * m[5] + l.z * m[9] + m[13];
        w.Pos.Z = l.x * m[2] + l.y * m[6] + l.z * m[10] + m[14];
        w.Normal.set(0, 0, 1);
        w.Color = l.colour;
        w.TCoords.set(l.u, l.v);
    }
    changed = false;
}

bool CSpriteQuad::prepareFrame()
{
    if (renderState == 2)
        return false;
    const u64 n = getGameTicks();
    const s32 mode = quadHost && quadHost->interpolationMode ? quadHost->interpolationMode() : 1;
    bool snapshot = false;
    if (n != tickStamp) {
        // Must come before recompute: world[kCurrent] still holds the last tick's quad here. After
        // a skipped tick that quad is too old to blend from, so the current one is drawn as it is.
        if (tickStamp + 1 == n && changedLastTick && interpolated) {
            for (int i = 0; i < 4; ++i)
                world[kPrevious][i] = world[kCurrent][i];
            drawn = mode == 2 ? kCurrent : kPrevious;
            snapshot = true;
        } else {
            drawn = kCurrent;
        }
        f32 box[4];
        if (!drawing() || !quadHost || !quadHost->viewBox || !quadHost->viewBox(box)) {
            onScreen = true;
        } else {
            // Tests the corners as last computed, since recompute runs further down. Merely
            // touching the edge of the view counts as off screen.
            f32 minX = world[kCurrent][0].Pos.X, maxX = minX, minY = world[kCurrent][0].Pos.Y, maxY = minY;
            for (const irr::video::S3DVertex& v : world[kCurrent]) {
                minX = std::min(minX, v.Pos.X), maxX = std::max(maxX, v.Pos.X);
                minY = std::min(minY, v.Pos.Y), maxY = std::max(maxY, v.Pos.Y);
            }
            onScreen = minX < box[2] && maxX > box[0] && minY < box[3] && maxY > box[1];
        }
        // Has to be read before recompute clears changed.
        changedLastTick = changed;
        tickStamp = n;
    }
    if (changed)
        recompute();
    // Brings colours, texture coordinates and depth into the blended quad, because the
    // interpolation below writes only X and Y.
    if (snapshot)
        for (int i = 0; i < 4; ++i)
            world[kInterpolated][i] = world[kCurrent][i];
    if (!onScreen)
        return false;
    if (mode == 0) {
        drawn = kCurrent;
    } else if (interpolated && (mode == 2 || drawn != kCurrent)) {
        const f32 f = quadHost && quadHost->interpolationFactor ? quadHost->interpolationFactor() : 0.0f;
        const irr::core::vector3df jump = world[kCurrent][0].Pos - world[kPrevious][0].Pos;
        // A first corner that moved 128 units or more (128 squared is 16384) is not blended, so a
        // teleport does not smear across the view.
        if (f != 0 && jump.X * jump.X + jump.Y * jump.Y < 16384.0f) {
            // From 10 to 14 with f 0.25, interpolation gives 14 * 0.25 + 10 * 0.75 = 11, and
            // extrapolation, with p 1.25, gives 17.5 - 2.5 = 15.
            const f32 p = mode == 2 ? f + 1.0f : f;
            for (int i = 0; i < 4; ++i) {
                irr::video::S3DVertex& v = world[kInterpolated][i];
                v.Pos.X = world[kCurrent][i].Pos.X * p + world[kPrevious][i].Pos.X * (1 - p);
                v.Pos.Y = world[kCurrent][i].Pos.Y * p + world[kPrevious][i].Pos.Y * (1 - p);
            }
            drawn = kInterpolated;
        }
    }
    return true;
}

namespace {
// The outline styles: the quad a pixel off in each direction, the front one
// also where it is; any other style: the quad once.
template <class Submit> void submitCopies(const irr::video::S3DVertex (&quad)[4], s32 style, Submit&& submit)
{
    const int copies = style == 2 ? 4 : style == 3 ? 5 : 1;
    if (copies == 1) {
        submit(quad);
        return;
    }
    static const f32 offsets[5][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}};
    for (int c = 0; c < copies; ++c) {
        irr::video::S3DVertex moved[4];
        for (int i = 0; i < 4; ++i) {
            moved[i] = quad[i];
            moved[i].Pos.X += offsets[c][0];
            moved[i].Pos.Y += offsets[c][1];
        }
        submit(moved);
    }
}

u64 lastHudCapLineMs = 0;
// Needed beside the time because a steady clock may start near zero, which would hold back the
// first line for up to a minute.
bool hudCapLinePrinted = false;
} // namespace

// The visible flag is not tested here; only renderState and the view box stop the draw.
void CSpriteQuad::Render(SColor colour, s32 style)
{
    if (!prepareFrame())
        return;
    submitCopies(world[drawn], style, [&](const irr::video::S3DVertex (&q)[4]) { submit(q, colour, style); });
}

void CSpriteQuad::RenderHUD(SColor colour, s32 style, const SpriteMatrix* placement)
{
    const bool shown = prepareFrame();
    // prepareFrame returns false for two reasons. Being off screen is ignored when a placement is
    // given, since the quad then appears elsewhere, but render state 2 still stops it.
    if (renderState == 2 || (!shown && !placement))
        return;
    irr::video::S3DVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = world[shown ? drawn : kCurrent][i];
    if (placement) {
        // Where the interpolation moved the quad this frame.
        const f32 dx = quad[0].Pos.X - world[kCurrent][0].Pos.X, dy = quad[0].Pos.Y - world[kCurrent][0].Pos.Y;
        const std::array<f32, 16>& m = placement->m;
        for (int i = 0; i < 4; ++i) {
            const SpriteVertex& l = vertices[size_t(i)];
            // The shift is that of the first corner, so the quad moves as a whole. Local depth
            // plays no part.
            quad[i].Pos.X = l.x * m[0] + l.y * m[4] + m[12] + dx;
            quad[i].Pos.Y = l.x * m[1] + l.y * m[5] + m[13] + dy;
        }
    }
    for (irr::video::S3DVertex& v : quad) {
        // Not a number, or far past any world: nothing is drawn.
        if (!std::isfinite(v.Pos.X) || !std::isfinite(v.Pos.Y) || std::fabs(v.Pos.X) > 1.0e7f ||
            std::fabs(v.Pos.Y) > 1.0e7f)
            return;
        // Over the world in submission order: the depth is not used.
        v.Pos.Z = 0;
    }
    submitCopies(quad, style, [&](const irr::video::S3DVertex (&q)[4]) { submitHud(q, colour, style); });
}

namespace {

// The draw item of a quad: its vertices' own colours tinted by the colour of
// this draw (written into `coloured`, which the item points at).
render2d::DrawItem tintedItem(const render2d::MaterialKey& key, const irr::video::S3DVertex (&quad)[4], SColor colour,
                              s32 style, irr::video::S3DVertex (&coloured)[4])
{
    // Each channel is a product over 255: white leaves the other colour unchanged, and 128 with
    // 128 gives 64.
    for (int i = 0; i < 4; ++i) {
        coloured[i] = quad[i];
        const SColor own = quad[i].Color;
        coloured[i].Color = SColor(own.getAlpha() * colour.getAlpha() / 255, own.getRed() * colour.getRed() / 255,
                                   own.getGreen() * colour.getGreen() / 255, own.getBlue() * colour.getBlue() / 255);
    }
    render2d::DrawItem item;
    item.key = key;
    // The style of this draw replaces the one SetBlendMode stored, in the item's copy of the key
    // only.
    item.key.renderStyle = style;
    item.vertices = coloured;
    item.vertexCount = 4;
    item.indices = kSpriteIndices;
    item.primitiveCount = 2;
    return item;
}

} // namespace

void CSpriteQuad::submit(const irr::video::S3DVertex (&quad)[4], SColor colour, s32 style)
{
    // The item points into this local array, so the pointer must not be used after the call
    // returns.
    irr::video::S3DVertex coloured[4];
    render2d::DrawItem item = tintedItem(key, quad, colour, style, coloured);
    item.flag = 0;
    // A quad without a texture has nothing to draw (counted on a server all the same).
    if (!item.key.texture && render2d::drawingDriver())
        return;
    render2d::submit(render2d::worldQueue, item, /*advanceOrder=*/false);
}

void CSpriteQuad::submitHud(const irr::video::S3DVertex (&quad)[4], SColor colour, s32 style)
{
    // The four vertices about to be added are counted first. Each outline copy arrives here
    // separately, so a style 3 quad takes 20 vertices and can be cut off partway.
    if (render2d::drawingDriver() && render2d::hudQueue.vertices.size() + 4 > kMaxHudQuadVertices) {
        const u64 now = u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        if (!hudCapLinePrinted || now - lastHudCapLineMs >= 60000) {
            hudCapLinePrinted = true;
            lastHudCapLineMs = now;
            if (CConsole* console = getConsole())
                console->printf(ConsoleColour::WARNING, "HUD quads: more than %u in one frame, the rest are not drawn",
                                unsigned(kMaxHudQuadVertices / 4));
        }
        return;
    }
    irr::video::S3DVertex coloured[4];
    render2d::DrawItem item = tintedItem(key, quad, colour, style, coloured);
    item.key.depthTest = item.key.depthWrite = false;
    item.flag = 1;
    if (!item.key.texture && render2d::drawingDriver())
        return;
    render2d::submit(render2d::hudQueue, item);
}

size_t liveSpriteQuadCount() { return liveQuads().size(); }
