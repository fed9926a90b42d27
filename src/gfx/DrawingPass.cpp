#include "gfx/DrawingPass.h"

#include <IVideoDriver.h>
#include <ITexture.h>
#include <SMaterial.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ai/BotPlayer.h"
#include "app/ApplicationState.h"
#include "app/TaskScheduler.h"
#include "app/Entity.h"
#include "app/WorldPainter.h"
#include "app/Overlay.h"
#include "blob/Blob.h"
#include "components/Sprite.h"
#include "effects/Particles.h"
#include "gfx/Graphics.h"
#include "gfx/WorldPainting.h"
#include "gfx/render2d/Render2D.h"
#include "map/Map.h"
#include "map/Box2DCompat.h"
#include "map/MapChunkLayer.h"
#include "map/MapHostServices.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"

namespace {

using irr::core::matrix4;
using irr::video::ETS_PROJECTION;
using irr::video::ETS_VIEW;
using irr::video::ETS_WORLD;

CMap* currentMap()
{
    const MapHostServices& services = mapHostServices();
    return services.worldMap ? services.worldMap() : nullptr;
}

void runLayer(DrawLayer layer)
{
    if (auto run = drawingPassHooks().runScriptLayer)
        run(layer);
}

// The view of this frame: the camera's, else the fallback (the map's centre
// at scale 1; the screen's centre without a map).
DrawingView frameView(const CGraphics& graphics, CMap* map)
{
    DrawingView view;
    if (auto camera = drawingPassHooks().worldView)
        if (camera(view) && view.zoom > 0.0f && std::isfinite(view.zoom) && std::isfinite(view.centre.X) &&
            std::isfinite(view.centre.Y))
            return view;
    view = DrawingView{};
    if (map && map->tilesize > 0.0f)
        view.centre = Vec2f(f32(map->tilemapwidth) * map->tilesize * 0.5f, f32(map->tilemapheight) * map->tilesize * 0.5f);
    else
        view.centre = Vec2f(f32(graphics.screenWidth) * 0.5f, f32(graphics.screenHeight) * 0.5f);
    return view;
}

// World pixels to screen pixels: the view's centre at the screen's centre.
matrix4 worldToScreen(const DrawingView& view, f32 w, f32 h)
{
    matrix4 v;
    v[0] = view.zoom;
    v[5] = view.zoom;
    v[12] = w * 0.5f - view.centre.X * view.zoom;
    v[13] = h * 0.5f - view.centre.Y * view.zoom;
    return v;
}

// The world box the screen shows (min x, min y, max x, max y).
struct ViewBox
{
    f32 x0, y0, x1, y1;
};
ViewBox viewBoxOf(const DrawingView& view, f32 w, f32 h)
{
    const f32 hw = w * 0.5f / view.zoom, hh = h * 0.5f / view.zoom;
    return {view.centre.X - hw, view.centre.Y - hh, view.centre.X + hw, view.centre.Y + hh};
}

// The tile layer: each chunk mesh the view touches, in one material with the
// map's tile sheet.
void drawTiles(irr::video::IVideoDriver& driver, const CMap& map, const ViewBox& box, bool smooth)
{
    auto* sheet = static_cast<irr::video::ITexture*>(map.tileSheet);
    const u32 columns = map.meshChunkColumns(), rows = map.meshChunkRows();
    if (!sheet || map.tilesize <= 0.0f || map.tileMesh.size() != size_t(columns) * rows)
        return;
    irr::video::SMaterial material;
    material.setTexture(0, sheet);
    material.MaterialType = irr::video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
    material.Lighting = false;
    material.BackfaceCulling = false;
    material.ZBuffer = irr::video::ECFN_LESSEQUAL;
    material.ZWriteEnable = true;
    material.TextureLayer[0].BilinearFilter = smooth;
    material.TextureLayer[0].TextureWrapU = irr::video::ETC_CLAMP_TO_EDGE;
    material.TextureLayer[0].TextureWrapV = irr::video::ETC_CLAMP_TO_EDGE;
    render2d::flushScreen();
    driver.setMaterial(material);
    const f32 chunk = map.tilesize * f32(kMeshChunkTiles);
    auto first = [&](f32 at, u32 count) { return u32(std::clamp(std::floor(at / chunk), 0.0f, f32(count))); };
    const u32 cx0 = first(box.x0, columns), cx1 = std::min(first(box.x1, columns) + 1, columns);
    const u32 cy0 = first(box.y0, rows), cy1 = std::min(first(box.y1, rows) + 1, rows);
    static std::vector<u16> ordered;
    for (u32 cy = cy0; cy < cy1; ++cy)
        for (u32 cx = cx0; cx < cx1; ++cx) {
            const MapMeshBuffer& buffer = map.tileMesh[cx + cy * columns];
            // Sixteen-bit indices: a chunk's quads always fit, a larger buffer is not drawn.
            if (buffer.indices.size() < 3 || buffer.vertices.empty() || buffer.vertices.size() > 65535)
                continue;
            const std::vector<u16>* indices = &buffer.indices;
            // Quads back to front (the tiles drawn behind, the background,
            // then the foreground): drivers whose depth buffer cannot tell
            // flat depths apart still show the front tile.
            const size_t quads = buffer.quadCount();
            if (buffer.indices.size() == quads * 6) {
                ordered.clear();
                for (int pass = 0; pass < 3; ++pass)
                    for (size_t q = 0; q < quads; ++q) {
                        const f32 z = buffer.vertices[q * 4].z;
                        const int layer = z < -500.05f ? 0 : (z < 0.0f ? 1 : 2);
                        if (layer == pass)
                            ordered.insert(ordered.end(), buffer.indices.begin() + std::ptrdiff_t(q * 6),
                                           buffer.indices.begin() + std::ptrdiff_t(q * 6 + 6));
                    }
                indices = &ordered;
            }
            driver.drawVertexPrimitiveList(buffer.vertices.data(), u32(buffer.vertices.size()), indices->data(),
                                           u32(indices->size() / 3), irr::video::EVT_STANDARD,
                                           irr::scene::EPT_TRIANGLES, irr::video::EIT_16BIT);
        }
}

// One of the map's light textures, locked for reading while it lives. Pixel
// (x, y) holds the value at the corner at the top left of tile (x, y) in its
// blue, green and red bytes (the map writes them alike).
class LightPixels
{
public:
    LightPixels(void* handle, u32 mapWidth, u32 mapHeight)
        : texture(static_cast<irr::video::ITexture*>(handle))
    {
        if (!texture || texture->getColorFormat() != irr::video::ECF_A8R8G8B8)
            return;
        const irr::core::dimension2du size = texture->getSize();
        pitch = texture->getPitch();
        if (size.Width < mapWidth || size.Height < mapHeight || mapWidth == 0 || mapHeight == 0 ||
            u64(pitch) < u64(mapWidth) * 4)
            return;
        data = static_cast<const u8*>(texture->lock(irr::video::ETLM_READ_ONLY));
        width = mapWidth;
        height = mapHeight;
    }
    ~LightPixels()
    {
        if (data)
            texture->unlock();
    }
    LightPixels(const LightPixels&) = delete;
    LightPixels& operator=(const LightPixels&) = delete;
    bool usable() const { return data != nullptr; }
    // The corner's value; a corner past the map's last row or column takes
    // the nearest one the texture holds.
    u32 at(u32 x, u32 y) const
    {
        x = std::min(x, width - 1);
        y = std::min(y, height - 1);
        return data[size_t(y) * pitch + size_t(x) * 4];
    }

private:
    irr::video::ITexture* texture = nullptr;
    const u8* data = nullptr;
    u32 pitch = 0, width = 0, height = 0;
};

// Black over a rectangle of the screen, its alpha running between the given
// corners' (top left, top right, bottom left, bottom right); cut to the
// screen with the alphas the cut edges have in the whole rectangle.
void shadeRect(irr::video::IVideoDriver& driver, const irr::core::recti& rect, const f32 corners[4], s32 w, s32 h)
{
    const s32 x0 = rect.UpperLeftCorner.X, y0 = rect.UpperLeftCorner.Y;
    const s32 x1 = rect.LowerRightCorner.X, y1 = rect.LowerRightCorner.Y;
    const s32 cx0 = std::max(x0, 0), cy0 = std::max(y0, 0), cx1 = std::min(x1, w), cy1 = std::min(y1, h);
    if (x1 <= x0 || y1 <= y0 || cx1 <= cx0 || cy1 <= cy0)
        return;
    auto at = [&](s32 x, s32 y) {
        const f32 u = f32(x - x0) / f32(x1 - x0), v = f32(y - y0) / f32(y1 - y0);
        const f32 top = corners[0] + (corners[1] - corners[0]) * u;
        const f32 bottom = corners[2] + (corners[3] - corners[2]) * u;
        return irr::video::SColor(u32(std::clamp(top + (bottom - top) * v + 0.5f, 0.0f, 255.0f)), 0, 0, 0);
    };
    driver.draw2DRectangle(irr::core::recti(cx0, cy0, cx1, cy1), at(cx0, cy0), at(cx1, cy0), at(cx0, cy1),
                           at(cx1, cy1));
}

// The light over the visible tiles, from some of the map's light textures:
// every tile is shaded black by the values at its four corners, the shade
// running smoothly between them (the values of several textures darken one
// after the other). Tiles whose corners are all 0 are left alone, and so are
// empty tiles when only the drawn tiles are to be shaded. The work
// is bounded by the screen: when tiles are smaller than two pixels, a shade
// spans several of them.
void shadeTiles(irr::video::IVideoDriver& driver, const CMap& map, const DrawingView& view, const ViewBox& box,
                s32 w, s32 h, bool drawnTilesOnly, std::initializer_list<void*> textures)
{
    const f32 ts = map.tilesize;
    const u32 W = map.tilemapwidth, H = map.tilemapheight;
    if (!(ts > 0.0f) || W == 0 || H == 0 || !std::isfinite(box.x0) || !std::isfinite(box.x1) ||
        !std::isfinite(box.y0) || !std::isfinite(box.y1))
        return;
    std::vector<std::unique_ptr<LightPixels>> sources;
    for (void* texture : textures)
        if (texture) {
            auto pixels = std::make_unique<LightPixels>(texture, W, H);
            if (pixels->usable())
                sources.push_back(std::move(pixels));
        }
    if (sources.empty())
        return;
    const f32 tilePixels = ts * view.zoom;
    const u32 step = tilePixels >= 2.0f ? 1u : u32(std::ceil(2.0f / std::max(tilePixels, 1e-6f)));
    auto firstTile = [&](f32 at, u32 count) { return u32(std::clamp(std::floor(at / ts), 0.0f, f32(count))); };
    const u32 tx0 = firstTile(box.x0, W) / step * step, tx1 = std::min(firstTile(box.x1, W) + 1, W);
    const u32 ty0 = firstTile(box.y0, H) / step * step, ty1 = std::min(firstTile(box.y1, H) + 1, H);
    // The corners' screen pixels, rounded alike for neighbouring tiles.
    auto screenX = [&](u32 x) { return s32(std::floor((f32(x) * ts - view.centre.X) * view.zoom + f32(w) * 0.5f + 0.5f)); };
    auto screenY = [&](u32 y) { return s32(std::floor((f32(y) * ts - view.centre.Y) * view.zoom + f32(h) * 0.5f + 0.5f)); };
    // How dark a corner is: 0 none, 255 black.
    auto shade = [&](u32 x, u32 y) {
        u32 kept = 255 * 255;
        for (const auto& source : sources)
            kept = kept * (255 - source->at(x, y)) / 255;
        return f32(255 - kept / 255);
    };
    render2d::flushScreen();
    for (u32 y = ty0; y < ty1; y += step)
        for (u32 x = tx0; x < tx1; x += step) {
            const u32 x2 = std::min(x + step, W), y2 = std::min(y + step, H);
            if (drawnTilesOnly && (size_t(x) + size_t(y) * W >= map.tiles.size() || map.tiles[x + y * W].type == 0))
                continue;
            const f32 corners[4] = {shade(x, y), shade(x2, y), shade(x, y2), shade(x2, y2)};
            if (corners[0] + corners[1] + corners[2] + corners[3] == 0.0f)
                continue;
            shadeRect(driver, irr::core::recti(screenX(x), screenY(y), screenX(x2), screenY(y2)), corners, w, h);
        }
}

// The sky gradient behind everything, over the sky colour: the column of
// the gradient image for the map's time of day, its rows 0, 1 and 2 the
// colours at the screen's top, middle and bottom.
void drawSkyGradient(irr::video::IVideoDriver& driver, const CMap& map, s32 w, s32 h)
{
    const SkyGradient& gradient = skyGradient();
    const size_t columns = gradient.rows[0].size();
    if (columns == 0 || gradient.rows[1].size() != columns || gradient.rows[2].size() != columns)
        return;
    f32 day = map.getDayTime();
    if (!std::isfinite(day))
        day = 0.0f;
    const size_t column = std::min(columns - 1, size_t(std::clamp(day, 0.0f, 1.0f) * f32(columns)));
    const irr::video::SColor top(gradient.rows[0][column].color), middle(gradient.rows[1][column].color),
        bottom(gradient.rows[2][column].color);
    render2d::flushScreen();
    const s32 half = h / 2;
    driver.draw2DRectangle(irr::core::recti(0, 0, w, half), top, top, middle, middle);
    driver.draw2DRectangle(irr::core::recti(0, half, w, h), middle, middle, bottom, bottom);
}

} // namespace

f32 starFieldVisibility(f32 dayTime)
{
    if (!std::isfinite(dayTime))
        dayTime = 0.0f;
    dayTime = std::clamp(dayTime, 0.0f, 1.0f);
    const f32 fromMidnight = std::min(dayTime, 1.0f - dayTime);
    return std::clamp(1.0f - fromMidnight / 0.25f, 0.0f, 1.0f);
}

namespace {

// The star field in place of its layer, in screen pixels: the field's
// square of [-2, 2) spans twice the screen each way and repeats, moved
// against the screen by the layer's scroll speed times the view's movement
// (from the layer's offset). Each star is one pixel of its colour tinted by
// the layer's, its alpha the layer's faded by the time of day (full at
// midnight, none from a quarter of the day away from it). One draw call.
void drawStarField(const MapBackground& layer, f32 dayTime, f32 left, f32 top, s32 w, s32 h)
{
    const SkyStarField& field = skyStarField();
    const irr::video::SColor tint(layer.colour.color);
    const u32 alpha = u32(f32(tint.getAlpha()) * starFieldVisibility(dayTime));
    const size_t count = std::min<size_t>(field.vertices.size(), kStarCount);
    if (alpha == 0 || count == 0 || w <= 0 || h <= 0)
        return;
    const f32 periodX = 2.0f * f32(w), periodY = 2.0f * f32(h);
    const f32 shiftX = layer.offset.X - left * layer.scrollSpeed.X, shiftY = layer.offset.Y - top * layer.scrollSpeed.Y;
    if (!std::isfinite(shiftX) || !std::isfinite(shiftY))
        return;
    static std::vector<irr::video::S3DVertex> vertices;
    static std::vector<u32> indices;
    vertices.clear();
    indices.clear();
    auto wrap = [](f32 at, f32 period) {
        const f32 r = std::fmod(at, period);
        return r < 0.0f ? r + period : r;
    };
    for (size_t i = 0; i < count; ++i) {
        const MapVertex& star = field.vertices[i];
        if (!std::isfinite(star.x) || !std::isfinite(star.y))
            continue;
        const f32 x = std::floor(wrap((star.x + 2.0f) * 0.25f * periodX + shiftX, periodX));
        const f32 y = std::floor(wrap((star.y + 2.0f) * 0.25f * periodY + shiftY, periodY));
        if (x >= f32(w) || y >= f32(h))
            continue;
        const irr::video::SColor own(star.colour);
        const irr::video::SColor colour(alpha, own.getRed() * tint.getRed() / 255, own.getGreen() * tint.getGreen() / 255,
                                        own.getBlue() * tint.getBlue() / 255);
        const u32 base = u32(vertices.size());
        // render2d's quad order: top-left, top-right, bottom-left, bottom-right.
        const f32 xs[4] = {x, x + 1, x, x + 1}, ys[4] = {y, y, y + 1, y + 1};
        for (int c = 0; c < 4; ++c)
            vertices.emplace_back(xs[c], ys[c], 0.0f, 0.0f, 0.0f, 0.0f, colour, 0.0f, 0.0f);
        for (u32 index : render2d::kQuadIndices)
            indices.push_back(base + index);
    }
    if (vertices.empty())
        return;
    render2d::DrawItem item;
    item.key.renderStyle = 10; // by the vertex colour's alpha alone
    item.key.depthTest = item.key.depthWrite = false;
    item.vertices = vertices.data();
    item.vertexCount = vertices.size();
    item.indices = indices.data();
    item.primitiveCount = indices.size() / 3;
    item.flag = 1;
    render2d::submit(render2d::screenQueue, item);
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
}

// The map's background layers in their order, in screen pixels: each
// texture repeated along x, tinted by its colour. A layer moves against the
// screen by its scroll speed times the view's movement: speed 0 keeps it
// on the screen at its offset, speed 1 moves it with the world (its offset
// then a world point). A layer without a texture draws nothing, but for the
// star field's.
void drawBackgrounds(irr::video::IVideoDriver& driver, const CMap& map, const DrawingView& view, s32 w, s32 h)
{
    if (map.backgrounds.empty())
        return;
    render2d::flushScreen();
    const f32 left = view.centre.X - f32(w) * 0.5f / view.zoom, top = view.centre.Y - f32(h) * 0.5f / view.zoom;
    for (const MapBackground& layer : map.backgrounds) {
        if (layer.starField) {
            drawStarField(layer, map.getDayTime(), left, top, w, h);
            continue;
        }
        auto* texture = static_cast<irr::video::ITexture*>(layer.texture);
        if (!texture || layer.textureWidth == 0 || layer.textureHeight == 0)
            continue;
        const f32 x = layer.offset.X - left * layer.scrollSpeed.X, y = layer.offset.Y - top * layer.scrollSpeed.Y;
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(y) > 1.0e6f)
            continue;
        const f32 tw = f32(layer.textureWidth);
        const s32 y0 = s32(std::floor(y));
        if (y0 >= h || y0 + s32(layer.textureHeight) <= 0)
            continue;
        // The first copy that reaches the screen's left edge.
        s32 x0 = s32(std::floor(std::fmod(x, tw)));
        if (x0 > 0)
            x0 -= s32(layer.textureWidth);
        const irr::core::recti source(0, 0, s32(layer.textureWidth), s32(layer.textureHeight));
        for (s32 at = x0; at < w; at += s32(layer.textureWidth))
            driver.draw2DImage(texture, irr::core::position2di(at, y0), source, nullptr,
                               irr::video::SColor(layer.colour.color), true);
    }
}

// Weak references to the blobs of this frame, reused from frame to frame.
std::vector<std::unique_ptr<CEntityHandle>>& blobHandles()
{
    static std::vector<std::unique_ptr<CEntityHandle>> handles;
    return handles;
}

// The sprites' render hooks. A hook may kill or remove any blob: each blob
// is reached through a weak reference that its removal clears.
void runSpriteHooks()
{
    auto& handles = blobHandles();
    const std::vector<CBlob*>& blobs = CBlob::blobList;
    size_t count = 0;
    for (CBlob* blob : blobs) {
        if (!blob || !blob->sprite)
            continue;
        if (count == handles.size())
            handles.push_back(std::make_unique<CEntityHandle>());
        handles[count++]->assign(blob);
    }
    for (size_t i = 0; i < count; ++i) {
        auto* blob = static_cast<CBlob*>(handles[i]->get());
        if (blob && blob->sprite)
            blob->sprite->Render();
    }
    for (size_t i = 0; i < count; ++i)
        handles[i]->reset();
}

// Every blob's own drawing over its sprite (notices, debug drawing), then
// the bots' and, at a debug level, the physics world's. A blob's drawing may
// move it but ends no blob; each is still reached through a weak reference.
void renderWorldObjects(CMap* map)
{
    auto& handles = blobHandles();
    size_t count = 0;
    for (CBlob* blob : CBlob::blobList) {
        if (!blob)
            continue;
        if (count == handles.size())
            handles.push_back(std::make_unique<CEntityHandle>());
        handles[count++]->assign(blob);
    }
    for (size_t i = 0; i < count; ++i)
        if (auto* blob = static_cast<CBlob*>(handles[i]->get()))
            blob->Render();
    for (size_t i = 0; i < count; ++i)
        handles[i]->reset();
    for (CBotPlayer* bot : std::vector<CBotPlayer*>(botPlayers()))
        bot->Render();
    CApplicationState* app = getApplicationState();
    if (app && app->g_debug != 0 && map && map->physicsWorld) {
        if (CWorldPainter* painter = getWorldPainter())
            painter->setLineMaterial();
        b2compat::DrawDebugData(*map->physicsWorld);
    }
}

// Which quads of the sprites a stage of the world draws: the world quads
// the map's light falls on, then, over that light, the world quads that keep
// their own colours (lighting off) and the lights (light layers, added).
enum class SpriteStage { lit, overTheLight };

void drawLayerQuad(CSpriteLayer& layer, SpriteStage stage)
{
    CSpriteQuad& quad = layer.quad;
    // HUD quads belong to the HUD.
    if (!quad.visible || !quad.hasTexture() || quad.mode == 1)
        return;
    const bool light = quad.mode == 2;
    const bool wanted = stage == SpriteStage::lit ? !light && layer.lighting : light || !layer.lighting;
    if (wanted)
        quad.Render(layer.colour, quad.key.renderStyle);
}

// The sprites' HUD quads (sprite and layers set on the HUD) into the HUD queue.
void drawHudSprites()
{
    for (CBlob* blob : CBlob::blobList) {
        CSprite* sprite = blob ? blob->sprite : nullptr;
        if (!sprite)
            continue;
        auto hud = [](CSpriteLayer& layer) {
            CSpriteQuad& quad = layer.quad;
            if (quad.visible && quad.hasTexture() && quad.mode == 1)
                quad.RenderHUD(layer.colour, quad.key.renderStyle);
        };
        hud(*sprite);
        for (int i = 0; i < sprite->getSpriteLayerCount(); ++i)
            if (CSpriteLayer* layer = sprite->getSpriteLayer(i))
                hud(*layer);
    }
}

// What went into the HUD queue, at its world points over everything drawn
// so far; the screen's transforms are set again afterwards.
void renderHudQueue(irr::video::IVideoDriver& driver, const DrawingView& view, f32 w, f32 h)
{
    if (render2d::hudQueue.empty())
        return;
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, worldToScreen(view, w, h));
    driver.setTransform(ETS_WORLD, matrix4());
    render2d::render(render2d::hudQueue, /*screenMode=*/false);
    driver.setTransform(ETS_VIEW, matrix4());
}

// Every blob's sprite and its layers of a stage into the world queue. No
// script runs here.
void drawSprites(SpriteStage stage)
{
    for (CBlob* blob : CBlob::blobList) {
        CSprite* sprite = blob ? blob->sprite : nullptr;
        if (!sprite)
            continue;
        drawLayerQuad(*sprite, stage);
        for (int i = 0; i < sprite->getSpriteLayerCount(); ++i)
            if (CSpriteLayer* layer = sprite->getSpriteLayer(i))
                drawLayerQuad(*layer, stage);
    }
}

Vec2f between(const CGraphics& graphics, Vec2f from, Vec2f to)
{
    if (!graphics.canInterpolate(from, to))
        return to;
    return from + (to - from) * graphics.getInterpolationFactor();
}

// Every live particle filed for drawing: textured ones as their quad cut at
// their style (column) and frame (row), plain ones as a square of their
// colour. Only slots of the pool are read: a dead particle is skipped.
void drawParticles(const CGraphics& graphics, const ViewBox& box)
{
    CParticlePool& pool = particlePool();
    const s32 end = std::min(pool.highwater, pool.capacity);
    irr::video::S3DVertex quad[4];
    for (s32 i = 0; i < end; ++i) {
        CParticle* p = pool.slot(i);
        if (!pool.isLive(p) || !p->batched)
            continue;
        Vec2f corners[4];
        render2d::MaterialKey key;
        key.texture = static_cast<irr::video::ITexture*>(p->texture);
        key.renderStyle = p->renderstyle >= 0 && p->renderstyle <= 7 ? p->renderstyle : 0;
        irr::video::SColor colour(0xFFFFFFFF);
        f32 u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        if (key.texture) {
            if (!p->quadvalid)
                continue;
            for (int c = 0; c < 4; ++c)
                corners[c] = between(graphics, p->oldcorners[c], p->corners[c]);
            if (p->stylestep > 0.0f) {
                u0 = f32(p->style) * p->stylestep;
                u1 = u0 + p->stylestep;
            }
            if (p->framestep > 0.0f) {
                v0 = f32(p->frame) * p->framestep;
                v1 = v0 + p->framestep;
            }
        } else {
            const Vec2f at = between(graphics, p->oldposition, p->position);
            const f32 w = p->width > 0.0f ? p->width : 1.0f, h = p->height > 0.0f ? p->height : 1.0f;
            corners[0] = at;
            corners[1] = Vec2f(at.X + w, at.Y);
            corners[2] = Vec2f(at.X + w, at.Y + h);
            corners[3] = Vec2f(at.X, at.Y + h);
            colour = p->colour;
            // A plain particle is drawn by its colour alone.
            key.renderStyle = key.renderStyle == 7 ? 7 : 10;
        }
        f32 minX = corners[0].X, maxX = minX, minY = corners[0].Y, maxY = minY;
        for (const Vec2f& c : corners) {
            if (!std::isfinite(c.X) || !std::isfinite(c.Y))
                minX = NAN;
            minX = std::min(minX, c.X), maxX = std::max(maxX, c.X);
            minY = std::min(minY, c.Y), maxY = std::max(maxY, c.Y);
        }
        if (!(minX < box.x1 && maxX > box.x0 && minY < box.y1 && maxY > box.y0))
            continue;
        // render2d's quad order: top-left, top-right, bottom-left, bottom-right.
        const Vec2f* order[4] = {&corners[0], &corners[1], &corners[3], &corners[2]};
        const f32 us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        for (int c = 0; c < 4; ++c)
            quad[c] = irr::video::S3DVertex(order[c]->X, order[c]->Y, p->Z, 0, 0, 0, colour, us[c], vs[c]);
        render2d::DrawItem item;
        item.key = key;
        item.vertices = quad;
        item.vertexCount = 4;
        item.indices = render2d::kQuadIndices;
        item.primitiveCount = 2;
        item.flag = 0;
        render2d::submit(render2d::worldQueue, item, /*advanceOrder=*/false);
    }
}

// The map's flood layers over the world: water, then fire in front of it,
// into the world queue (drawn after the world's scripts' layers).
void drawFloodLayers(CMap& map, const ViewBox& box)
{
    ChunkLayerView view;
    view.left = box.x0;
    view.top = box.y0;
    view.right = box.x1;
    view.bottom = box.y1;
    if (CTaskScheduler* scheduler = getTaskScheduler())
        view.tick = scheduler->tickCount;
    if (map.water)
        map.water->Render(view);
    if (map.fire)
        map.fire->Render(view);
}

// The overlay list in priority order. An overlay's drawing may end another
// overlay: each is looked up in the live list before it draws.
void drawOverlayList()
{
    static std::vector<COverlay*> snapshot;
    snapshot = getOverlays();
    for (COverlay* overlay : snapshot) {
        const std::vector<COverlay*>& live = getOverlays();
        if (std::find(live.begin(), live.end(), overlay) == live.end())
            continue;
        if (overlay->visible)
            overlay->draw();
    }
    snapshot.clear();
}

} // namespace

DrawingPassHooks& drawingPassHooks()
{
    static DrawingPassHooks hooks;
    return hooks;
}

DrawingView currentDrawingView(const CGraphics& graphics) { return frameView(graphics, currentMap()); }

u32 screenFlashColourAt(u32 colour, u8 baseAlpha, f32 flashTime, u64 startMs, u64 nowMs)
{
    if (baseAlpha == 0 || !(flashTime > 0.0f) || !std::isfinite(flashTime))
        return 0;
    // A clock that went back counts as the flash's first moment.
    const f64 elapsed = nowMs > startMs ? f64(nowMs - startMs) / 1000.0 : 0.0;
    if (elapsed >= f64(flashTime))
        return 0;
    const u32 alpha = u32(f64(baseAlpha) * (1.0 - elapsed / f64(flashTime)));
    return alpha == 0 ? 0 : (alpha << 24) | (colour & 0x00FFFFFFu);
}

namespace {
u64 wallClockMs()
{
    return u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count());
}

} // namespace

void startScreenFlash(CGraphics& graphics, u32 colour, f32 flashTime)
{
    graphics.screenFlashColour = colour;
    graphics.screenFlashAlpha = u8(colour >> 24);
    graphics.screenFlashTime = flashTime;
    graphics.screenFlashStart = wallClockMs();
}

namespace {
// The flash a script set, over the whole screen, fading out over its time.
void drawScreenFlash(const CGraphics& graphics, irr::video::IVideoDriver& driver, s32 w, s32 h)
{
    if (graphics.screenFlashStart == 0)
        return;
    const u32 colour = screenFlashColourAt(graphics.screenFlashColour, graphics.screenFlashAlpha,
                                           graphics.screenFlashTime, graphics.screenFlashStart, wallClockMs());
    if (colour != 0)
        driver.draw2DRectangle(SColor(colour), irr::core::rect<s32>(0, 0, w, h));
}
} // namespace

void runDrawingPass(CGraphics& graphics, irr::video::IVideoDriver& driver)
{
    const DrawingPassHooks& hooks = drawingPassHooks();
    if (hooks.updateCamera)
        hooks.updateCamera();
    const irr::core::dimension2d<irr::u32> size = driver.getScreenSize();
    const f32 w = f32(std::max<irr::u32>(size.Width, 1)), h = f32(std::max<irr::u32>(size.Height, 1));
    CMap* map = currentMap();
    const DrawingView view = frameView(graphics, map);
    const ViewBox box = viewBoxOf(view, w, h);
    if (hooks.beginToolWindows)
        hooks.beginToolWindows(graphics, driver);
    // What the world's objects draw goes to this frame's driver.
    const WorldPainting painting(graphics, driver);

    // The world, in world pixels.
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, worldToScreen(view, w, h));
    driver.setTransform(ETS_WORLD, matrix4());
    // The sky behind the world: its gradient, then the map's background layers.
    if (map) {
        drawSkyGradient(driver, *map, s32(w), s32(h));
        drawBackgrounds(driver, *map, view, s32(w), s32(h));
    }
    runLayer(DrawLayer::background);
    map = currentMap(); // a script may have replaced the map
    if (map) {
        drawTiles(driver, *map, box, graphics.v_smoothmap);
        // The light over the drawn tiles: solid ground darkens away from the
        // open tiles, and the occlusion shades the corners next to solid
        // tiles (not while the fast-render setting skips it).
        const bool occlusion = !graphics.v_fastrender && map->occlusionTextureValid;
        shadeTiles(driver, *map, view, box, s32(w), s32(h), true,
                   {map->shadowmapFg, occlusion ? map->shadowmapAo : nullptr});
    }
    runLayer(DrawLayer::tiles);
    runSpriteHooks();
    drawSprites(SpriteStage::lit);
    drawParticles(graphics, box);
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, worldToScreen(view, w, h));
    render2d::render(render2d::worldQueue, /*screenMode=*/false);
    // The light of the place over the tiles and what stands on them; then
    // what keeps its own colours and the blobs' lights, added over it.
    map = currentMap(); // a sprite's script may have replaced the map
    if (map)
        shadeTiles(driver, *map, view, box, s32(w), s32(h), false, {map->shadowmapBg});
    drawSprites(SpriteStage::overTheLight);
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, worldToScreen(view, w, h));
    render2d::render(render2d::worldQueue, /*screenMode=*/false);
    renderWorldObjects(currentMap());
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
    runLayer(DrawLayer::objects);
    if (CMap* flooded = currentMap())
        drawFloodLayers(*flooded, box);
    runLayer(DrawLayer::floodLayers);
    runLayer(DrawLayer::postWorld);
    // Anything a script queued into the world after the world was drawn.
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, worldToScreen(view, w, h));
    render2d::render(render2d::worldQueue, /*screenMode=*/false);

    // The screen, in screen pixels.
    driver.setTransform(ETS_PROJECTION, render2d::pixelProjection(w, h));
    driver.setTransform(ETS_VIEW, matrix4());
    driver.setTransform(ETS_WORLD, matrix4());
    runLayer(DrawLayer::preHud);
    // The sprites on the HUD, over the whole world.
    drawHudSprites();
    renderHudQueue(driver, view, w, h);
    // The rules: the global message and their scripts' drawing (a blob's
    // sprite drawn for the HUD among it).
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->Render();
    renderHudQueue(driver, view, w, h);
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
    // The windows (menus) follow this frame's input before they draw.
    graphics.updateWindows();
    if (hooks.drawChatBubbles)
        hooks.drawChatBubbles();
    if (hooks.drawOverlays)
        hooks.drawOverlays();
    else
        drawOverlayList();
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
    runLayer(DrawLayer::postHud);
    runLayer(DrawLayer::last);
    renderHudQueue(driver, view, w, h);
    render2d::render(render2d::screenQueue, /*screenMode=*/true);
    drawScreenFlash(graphics, driver, s32(w), s32(h));
    graphics.drawConsoles(driver);
    if (hooks.drawToolWindows)
        hooks.drawToolWindows(graphics, driver);
}

bool CGraphics::hasDrawingDriver()
{
    irr::video::IVideoDriver* video = getVideoDriver();
    return v_driver != 0 && video && video->getDriverType() != irr::video::EDT_NULL;
}

void CGraphics::DrawFrame()
{
    if (!hasDrawingDriver())
        return;
    irr::video::IVideoDriver& video = *getVideoDriver();
    const irr::core::dimension2d<irr::u32> size = video.getScreenSize();
    screenWidth = s32(size.Width);
    screenHeight = s32(size.Height);
    if (!video.beginScene(true, true, skyColour))
        return;
    runDrawingPass(*this, video);
    if (presentFrames)
        video.endScene();
}
