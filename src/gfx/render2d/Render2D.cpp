#include "gfx/render2d/Render2D.h"

#include <IVideoDriver.h>
#include <ITexture.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/Profiler.h"
#include "console/Console.h"
#include "gfx/render2d/DriverTexture.h"
#include "gfx/render2d/MeshBuffer.h"

namespace render2d {

using irr::video::SMaterial;

const uint32_t kQuadIndices[6] = {0, 1, 3, 0, 3, 2};

Queue worldQueue;
Queue screenQueue;
Queue hudQueue;
uint32_t drawOrder = 0;
bool batching = false;

namespace {
DriverSource driverSource = nullptr;
DrawTarget* targetOverride = nullptr;
constexpr uint64_t kReportIntervalMs = 60'000;

uint64_t monotonicMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DrawTarget* currentTarget(DriverTarget& scratch)
{
    if (targetOverride)
        return targetOverride;
    scratch.driver = drawingDriver();
    return scratch.driver ? &scratch : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Keys and materials

bool MaterialKey::operator==(const MaterialKey& o) const
{
    return renderStyle == o.renderStyle && filter == o.filter && texture == o.texture && depthTest == o.depthTest &&
           depthWrite == o.depthWrite && primitive == o.primitive && clipX == o.clipX && clipY == o.clipY &&
           clipW == o.clipW && clipH == o.clipH;
}

size_t MaterialKeyHash::operator()(const MaterialKey& k) const
{
    // FNV-1a over the fields.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (i * 8)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(uint64_t(uint32_t(k.renderStyle)) | uint64_t(uint32_t(k.filter)) << 32);
    mix(reinterpret_cast<uintptr_t>(k.texture));
    mix(uint64_t(k.depthTest) | uint64_t(k.depthWrite) << 1 | uint64_t(uint32_t(k.primitive)) << 2);
    mix(uint64_t(uint16_t(k.clipX)) | uint64_t(uint16_t(k.clipY)) << 16 | uint64_t(uint16_t(k.clipW)) << 32 |
        uint64_t(uint16_t(k.clipH)) << 48);
    return size_t(h);
}

SMaterial materialFromKey(const MaterialKey& key)
{
    using namespace irr::video;
    SMaterial m;
    for (irr::u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
        SMaterialLayer& layer = m.TextureLayer[i];
        layer.Texture = i == 0 ? key.texture : nullptr;
        layer.TextureWrapU = ETC_REPEAT;
        layer.TextureWrapV = ETC_REPEAT;
        layer.BilinearFilter = i == 0 ? key.filter == 1 : true;
        layer.TrilinearFilter = i == 0 ? key.filter == 2 : false;
        layer.AnisotropicFilter = 0;
        layer.LODBias = 0;
    }
    m.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
    m.AmbientColor = SColor(0xFFFFFFFF);
    m.DiffuseColor = SColor(0xFFFFFFFF);
    m.SpecularColor = SColor(0xFFFFFFFF);
    m.EmissiveColor = SColor(0);
    m.Shininess = 0;
    m.MaterialTypeParam = 0;
    m.MaterialTypeParam2 = 0;
    m.Thickness = 1.0f;
    m.ZBuffer = key.depthTest ? ECFN_LESS : ECFN_ALWAYS;
    m.AntiAliasing = EAAM_SIMPLE;
    m.ColorMask = ECP_ALL;
    m.ColorMaterial = ECM_DIFFUSE;
    m.BlendOperation = EBO_NONE;
    m.PolygonOffsetFactor = 0;
    m.PolygonOffsetDirection = EPO_FRONT;
    m.Wireframe = false;
    m.PointCloud = false;
    m.GouraudShading = true;
    m.Lighting = false;
    m.ZWriteEnable = key.depthWrite;
    m.BackfaceCulling = false;
    m.FrontfaceCulling = false;
    m.FogEnable = false;
    m.NormalizeNormals = false;
    m.UseMipMaps = false;
    // The blended styles: this engine version keeps no blend function beside
    // the material type (only the one-texture blend material reads one, and
    // the software renderer draws nothing with it), so each style takes the
    // material type that blends its way; the blend operation is set for the
    // drivers that apply it.
    switch (key.renderStyle) {
    case 0: // source alpha over the destination
        m.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL;
        m.BlendOperation = EBO_ADD;
        break;
    case 1: case 2: case 3: case 4: // added to the destination
        m.MaterialType = EMT_TRANSPARENT_ADD_COLOR;
        m.BlendOperation = EBO_ADD;
        break;
    case 5: case 6: // taken from the destination
        m.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL;
        m.BlendOperation = EBO_REVSUBTRACT;
        break;
    case 8: // alpha test, no blending
        break;
    case 9: // depth only
        m.MaterialType = EMT_SOLID;
        m.ColorMask = ECP_NONE;
        break;
    case 10: // blended by the vertex colour's alpha alone
        m.MaterialType = EMT_TRANSPARENT_VERTEX_ALPHA;
        m.BlendOperation = EBO_ADD;
        break;
    default: // 7 and anything unknown
        m.MaterialType = EMT_SOLID;
        break;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Quads

Quad::Quad(irr::video::ITexture* texture)
{
    for (irr::video::S3DVertex& v : vertices) {
        v = irr::video::S3DVertex(0, 0, 0, 0, 0, 0, irr::video::SColor(0xFFFFFFFF), 0, 0);
    }
    key.texture = texture;
    if (texture) {
        sx1 = int32_t(texture->getSize().Width);
        sy1 = int32_t(texture->getSize().Height);
    }
}

Quad& Quad::setDestination(const irr::core::rect<int32_t>& d)
{
    dx0 = d.UpperLeftCorner.X;
    dy0 = d.UpperLeftCorner.Y;
    dx1 = d.LowerRightCorner.X;
    dy1 = d.LowerRightCorner.Y;
    sizeFromSource = false;
    return *this;
}

Quad& Quad::setPosition(int32_t x, int32_t y)
{
    const irr::core::dimension2d<irr::u32> size = key.texture ? key.texture->getSize() : irr::core::dimension2d<irr::u32>();
    dx0 = x;
    dy0 = y;
    dx1 = int32_t(uint32_t(x) + size.Width);
    dy1 = int32_t(uint32_t(y) + size.Height);
    sizeFromSource = true;
    return *this;
}

Quad& Quad::setSource(const irr::core::rect<int32_t>& s)
{
    sx0 = s.UpperLeftCorner.X;
    sy0 = s.UpperLeftCorner.Y;
    sx1 = s.LowerRightCorner.X;
    sy1 = s.LowerRightCorner.Y;
    return *this;
}

Quad& Quad::setClip(const irr::core::rect<int32_t>* clip)
{
    if (!clip)
        return *this;
    clipped = true;
    this->clip = *clip;
    key.clipX = int16_t(clip->UpperLeftCorner.X);
    key.clipY = int16_t(clip->UpperLeftCorner.Y);
    key.clipW = int16_t(uint32_t(clip->LowerRightCorner.X) - uint32_t(clip->UpperLeftCorner.X));
    key.clipH = int16_t(uint32_t(clip->LowerRightCorner.Y) - uint32_t(clip->UpperLeftCorner.Y));
    return *this;
}

Quad& Quad::setColour(irr::video::SColor colour)
{
    for (irr::video::S3DVertex& v : vertices)
        v.Color = colour;
    return *this;
}

namespace {

// The part of [a, b] (either way round) inside [low, high], as the fractions
// s0 and s1 of the way from a to b; false when nothing of it is inside.
bool cutSpan(f32 a, f32 b, f32 low, f32 high, f32& s0, f32& s1)
{
    if (!(high > low) || a == b)
        return false;
    const f32 ca = std::clamp(a, low, high), cb = std::clamp(b, low, high);
    if (ca == cb)
        return false;
    s0 = (ca - a) / (b - a);
    s1 = (cb - a) / (b - a);
    return true;
}

irr::video::SColor mix(irr::video::SColor from, irr::video::SColor to, f32 s)
{
    // getInterpolated gives `this` the weight it is passed.
    return to.getInterpolated(from, s);
}

// Cuts a filled quad to its clip rectangle; false when nothing is left.
bool clipQuad(Quad& q)
{
    const irr::video::S3DVertex* v = q.vertices;
    const f32 x0 = v[0].Pos.X, x1 = v[1].Pos.X, y0 = v[0].Pos.Y, y1 = v[2].Pos.Y;
    f32 s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    if (!cutSpan(x0, x1, f32(q.clip.UpperLeftCorner.X), f32(q.clip.LowerRightCorner.X), s0, s1) ||
        !cutSpan(y0, y1, f32(q.clip.UpperLeftCorner.Y), f32(q.clip.LowerRightCorner.Y), t0, t1))
        return false;
    if (s0 == 0 && s1 == 1 && t0 == 0 && t1 == 1)
        return true;
    const irr::video::S3DVertex original[4] = {v[0], v[1], v[2], v[3]};
    const auto at = [&](f32 s, f32 t) {
        irr::video::S3DVertex corner = original[0];
        corner.Pos.X = x0 + s * (x1 - x0);
        corner.Pos.Y = y0 + t * (y1 - y0);
        const irr::core::vector2df& a = original[0].TCoords;
        const irr::core::vector2df& d = original[3].TCoords;
        corner.TCoords.set(a.X + s * (d.X - a.X), a.Y + t * (d.Y - a.Y));
        corner.Color = mix(mix(original[0].Color, original[1].Color, s), mix(original[2].Color, original[3].Color, s), t);
        return corner;
    };
    q.vertices[0] = at(s0, t0);
    q.vertices[1] = at(s1, t0);
    q.vertices[2] = at(s0, t1);
    q.vertices[3] = at(s1, t1);
    return true;
}

} // namespace

void FillQuad(DrawItem& item, Quad& q)
{
    if (q.sizeFromSource) {
        q.dx1 = int32_t(uint32_t(q.dx0) + uint32_t(q.sx1) - uint32_t(q.sx0));
        q.dy1 = int32_t(uint32_t(q.dy0) + uint32_t(q.sy1) - uint32_t(q.sy0));
    }
    const f32 x0 = f32(q.dx0), y0 = f32(q.dy0), x1 = f32(q.dx1), y1 = f32(q.dy1);
    q.vertices[0].Pos.X = x0, q.vertices[0].Pos.Y = y0;
    q.vertices[1].Pos.X = x1, q.vertices[1].Pos.Y = y0;
    q.vertices[2].Pos.X = x0, q.vertices[2].Pos.Y = y1;
    q.vertices[3].Pos.X = x1, q.vertices[3].Pos.Y = y1;
    const irr::core::dimension2d<irr::u32> size = q.key.texture ? q.key.texture->getSize() : irr::core::dimension2d<irr::u32>(1, 1);
    const f32 w = f32(size.Width ? size.Width : 1), h = f32(size.Height ? size.Height : 1);
    const f32 u0 = f32(q.sx0) / w, v0 = f32(q.sy0) / h, u1 = f32(q.sx1) / w, v1 = f32(q.sy1) / h;
    q.vertices[0].TCoords.set(u0, v0);
    q.vertices[1].TCoords.set(u1, v0);
    q.vertices[2].TCoords.set(u0, v1);
    q.vertices[3].TCoords.set(u1, v1);
    item.key = q.key;
    item.vertices = q.vertices;
    item.vertexCount = 4;
    if (q.clipped && !clipQuad(q))
        item.vertexCount = 0;
    item.indices = kQuadIndices;
    item.primitiveCount = 2;
    item.flag = 0;
}

// ---------------------------------------------------------------------------
// Targets

void DriverTarget::setMaterial(const SMaterial& material) { driver->setMaterial(material); }
void DriverTarget::drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) { driver->drawMeshBuffer(buffer); }
void DriverTarget::drawLines(const irr::video::S3DVertex* vertices, uint32_t vertexCount, const uint32_t* indices,
                             uint32_t lineCount)
{
    driver->drawVertexPrimitiveList(vertices, vertexCount, indices, lineCount, irr::video::EVT_STANDARD,
                                    irr::scene::EPT_LINES, irr::video::EIT_32BIT);
}
irr::core::matrix4 DriverTarget::getTransform(int state)
{
    return driver->getTransform(irr::video::E_TRANSFORMATION_STATE(state));
}
void DriverTarget::setTransform(int state, const irr::core::matrix4& matrix)
{
    driver->setTransform(irr::video::E_TRANSFORMATION_STATE(state), matrix);
}
irr::core::dimension2d<uint32_t> DriverTarget::screenSize() { return driver->getCurrentRenderTargetSize(); }

uint32_t alphaRampTexel(uint32_t x) { return (std::min(x, kAlphaRampWidth - 1) / 4) << 24 | 0x00FFFFFFu; }
float alphaRampU(uint8_t alpha) { return (f32(alpha) + 0.5f) / 256.0f; }

namespace {
// A driver texture of the image under the name, with eight bits of alpha
// and mip maps as asked, whatever the driver's texture flags are (they are
// put back as they were).
irr::video::ITexture* makeExactTexture(irr::video::IVideoDriver* driver, ArgbImage& image, const char* name,
                                       bool mipMaps)
{
    using irr::video::ETCF_ALWAYS_16_BIT;
    using irr::video::ETCF_ALWAYS_32_BIT;
    using irr::video::ETCF_CREATE_MIP_MAPS;
    const bool sixteen = driver->getTextureCreationFlag(ETCF_ALWAYS_16_BIT);
    const bool thirtyTwo = driver->getTextureCreationFlag(ETCF_ALWAYS_32_BIT);
    const bool mipMapsBefore = driver->getTextureCreationFlag(ETCF_CREATE_MIP_MAPS);
    driver->setTextureCreationFlag(ETCF_ALWAYS_32_BIT, true);
    driver->setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, mipMaps);
    irr::video::ITexture* texture = makeTextureFromImage(driver, image, name);
    driver->setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, mipMapsBefore);
    driver->setTextureCreationFlag(ETCF_ALWAYS_32_BIT, thirtyTwo);
    driver->setTextureCreationFlag(ETCF_ALWAYS_16_BIT, sixteen);
    return texture;
}
} // namespace

irr::video::ITexture* makeAlphaRamp(irr::video::IVideoDriver* driver, const char* name)
{
    if (!driver)
        return nullptr;
    ArgbImage ramp;
    ramp.width = kAlphaRampWidth;
    ramp.height = 2;
    ramp.pixels.resize(size_t(kAlphaRampWidth) * 2);
    for (uint32_t i = 0; i < ramp.pixels.size(); ++i)
        ramp.pixels[i] = alphaRampTexel(i % kAlphaRampWidth);
    return makeExactTexture(driver, ramp, name, false);
}

irr::video::ITexture* DriverTarget::alphaRamp()
{
    if (!driver || driver->getDriverType() == irr::video::EDT_NULL)
        return nullptr;
    // Looked up by name at each use, never kept: whatever empties the
    // driver's textures takes it too, and the next use makes it again.
    if (irr::video::ITexture* found = driver->findTexture(kAlphaRampName))
        return found;
    return makeAlphaRamp(driver, kAlphaRampName);
}

uint32_t fadedTexel(uint32_t texel, uint8_t alpha)
{
    return ((texel >> 24) * alpha + 127) / 255 << 24 | (texel & 0x00FFFFFFu);
}

// The software renderer's two adds, as found by drawing a texel of every
// channel value c in every vertex colour over known colours and reading the
// frame back (depth writes on transparent materials allowed, as the graphics
// object sets them):
//  - its add-colour material (what styles 1-4 draw with) adds c - 1 (at
//    least 0) with depth writes and (c - 1) / 2 without; it ignores the
//    texel's alpha, the vertex colour and the vertex alpha;
//  - its vertex-alpha material adds c * r / 256 (c - 1 at a vertex red r of
//    255) with depth writes or without, scaled by the vertex colour's red
//    alone; it ignores both alphas.
// Both saturate each channel at 255. So an added run is drawn with the
// vertex-alpha material over white corners and a copy whose channels are
// the amounts to add plus one: exact for every amount but 255, which adds
// 254. A texture drawn as it is that way adds one less than its texels.
//
// It has no subtracting blend. Its one-texture blend material draws only
// with the depth function less-or-equal (its depth test passes all the 2D
// renderer draws: they all lie at one depth for it), ignores the vertex
// colour and both alphas, falls back to the destination times the texel for
// most blend functions, and with (zero, one minus source colour) gives
// 255 - c * t / 256 or so: over white texels, 256 - c give or take 2 (255
// for 0). So d - k is drawn as the turn of (the turn of d) + k: within 2 of
// d - k while that is above 0, at most 3 below it, and within 2 of d where
// k is 0.
uint32_t addedTexel(uint32_t texel, uint32_t colour)
{
    constexpr uint64_t kCube = 255ull * 255 * 255;
    const uint64_t weight = uint64_t(texel >> 24) * (colour >> 24);
    uint32_t out = texel & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const uint64_t product = uint64_t((texel >> shift) & 0xFF) * ((colour >> shift) & 0xFF) * weight;
        const uint32_t amount = uint32_t((2 * product + kCube) / (2 * kCube));
        out |= (amount == 0 ? 0u : std::min(amount + 1, 255u)) << shift;
    }
    return out;
}

irr::video::ITexture* DriverTarget::fadedCopy(irr::video::ITexture* source, const Fade& fade, uint64_t& budget)
{
    if (!makesFadedCopies() || !source || source->getColorFormat() != irr::video::ECF_A8R8G8B8)
        return nullptr;
    const irr::core::dimension2d<irr::u32> size = source->getSize();
    const uint64_t texels = uint64_t(size.Width) * size.Height;
    const uint32_t pitch = source->getPitch();
    // A copy, or the look at every texel that may spare one, takes the
    // texture's texels from the pass's budget: past it nothing is read.
    if (texels == 0 || texels > budget || uint64_t(pitch) < uint64_t(size.Width) * 4)
        return nullptr;
    // The texture's own texels (its first level), as the renderer samples them.
    const auto* bytes = static_cast<const uint8_t*>(source->lock(irr::video::ETLM_READ_ONLY, 0));
    if (!bytes)
        return nullptr;
    const auto texelAt = [&](uint32_t x, uint32_t y) {
        uint32_t texel;
        std::memcpy(&texel, bytes + size_t(y) * pitch + size_t(x) * 4, 4);
        return texel;
    };
    // Opaque texels added in white are added as they are (within one), and
    // opaque texels keep their alpha when it is replaced by an opaque one.
    if ((fade.isAdded || fade.replacesAlpha) && fade.colour == 0xFFFFFFFFu) {
        bool opaque = true;
        for (uint32_t y = 0; y < size.Height && opaque; ++y)
            for (uint32_t x = 0; x < size.Width && opaque; ++x)
                opaque = texelAt(x, y) >> 24 == 0xFF;
        if (opaque) {
            source->unlock();
            budget -= texels;
            return source;
        }
    }
    ArgbImage copy;
    copy.width = size.Width;
    copy.height = size.Height;
    copy.pixels.resize(size_t(texels));
    const uint8_t alpha = uint8_t(fade.colour >> 24);
    for (uint32_t y = 0; y < size.Height; ++y) {
        uint32_t* row = copy.pixels.data() + size_t(y) * size.Width;
        std::memcpy(row, bytes + size_t(y) * pitch, size_t(size.Width) * 4);
        for (uint32_t x = 0; x < size.Width; ++x)
            row[x] = fade.isAdded         ? addedTexel(row[x], fade.colour)
                     : fade.replacesAlpha ? uint32_t(alpha) << 24 | (row[x] & 0x00FFFFFFu)
                                          : fadedTexel(row[x], alpha);
    }
    source->unlock();
    // Mip maps as the texture has them.
    irr::video::ITexture* texture = makeExactTexture(driver, copy, kFadedCopyName, source->hasMipMaps());
    if (texture)
        budget -= texels;
    return texture;
}

bool DriverTarget::makesFadedCopies() const
{
    return driver && driver->getDriverType() == irr::video::EDT_BURNINGSVIDEO;
}

void DriverTarget::dropFadedCopy(irr::video::ITexture* copy)
{
    if (driver && copy)
        driver->removeTexture(copy);
}

void setDriverSource(DriverSource source) { driverSource = source; }
irr::video::IVideoDriver* drawingDriver() { return driverSource ? driverSource() : nullptr; }
void setTargetOverride(DrawTarget* target) { targetOverride = target; }

// ---------------------------------------------------------------------------
// Queues

bool Queue::empty() const
{
    if (!batches.empty() || !callbacks.empty())
        return false;
    for (const auto& [key, entry] : keyMap)
        if (!entry.indices.empty())
            return false;
    return true;
}

void beginFrame() { drawOrder = 0; }

bool DedicatedReport::note(uint64_t nowMs, std::string& line)
{
    ++count;
    ++unreported;
    if (printedOnce && nowMs - lastLineMs < kReportIntervalMs)
        return false;
    line = kDedicatedLine;
    if (printedOnce)
        line += " (" + std::to_string(unreported) + " times in the last minute)";
    printedOnce = true;
    lastLineMs = nowMs;
    unreported = 0;
    return true;
}

DedicatedReport& dedicatedReport()
{
    static DedicatedReport report;
    return report;
}

void noteDedicatedRender()
{
    // In the console's default colour: 0xFFBE0064, the colour such reports
    // once took, is the console's silent colour, whose lines are dropped.
    std::string line;
    if (dedicatedReport().note(monotonicMs(), line))
        if (CConsole* console = getConsole())
            console->printDefault(line);
}

void submitScreenQuad(Quad& quad, uint8_t flag)
{
    DrawItem item;
    FillQuad(item, quad);
    item.flag = flag;
    submit(screenQueue, item);
}

void submit(Queue& queue, const DrawItem& item, bool advanceOrder)
{
    if (advanceOrder)
        ++drawOrder;
    if (!targetOverride && !drawingDriver()) {
        noteDedicatedRender();
        return;
    }
    if (!item.vertices || !item.indices || item.vertexCount == 0)
        return;
    const uint64_t indexCount = item.key.primitive == 1 ? item.primitiveCount * 2 : item.primitiveCount * 3;
    // One queue's vertices are drawn by 32-bit indices.
    if (queue.vertices.size() + item.vertexCount > uint64_t(UINT32_MAX))
        return;
    const uint32_t base = uint32_t(queue.vertices.size());
    queue.vertices.insert(queue.vertices.end(), item.vertices, item.vertices + item.vertexCount);
    std::vector<uint32_t>* target = nullptr;
    if (item.flag == 0) {
        KeyBatch& entry = queue.keyMap[item.key];
        if (entry.indices.empty()) {
            entry.order = drawOrder;
            entry.first = base;
        }
        target = &entry.indices;
    } else {
        if (queue.batches.empty() || queue.batches.back().key != item.key || queue.batches.back().order != drawOrder) {
            queue.batches.push_back(Batch{{}, drawOrder, item.key});
        }
        target = &queue.batches.back().indices;
    }
    target->reserve(target->size() + indexCount);
    for (uint64_t i = 0; i < indexCount; ++i) {
        const uint32_t index = item.indices[i];
        // An index past the item's own vertices would reach another item's.
        target->push_back(index < item.vertexCount ? base + index : base);
    }
}

void submitCallback(Queue& queue, std::function<void()> call, uint32_t order)
{
    if (!targetOverride && !drawingDriver())
        return;
    queue.callbacks.push_back(DrawCallback{std::move(call), order});
}

namespace {
// Draws, as triangles, the corners that indices [begin, end) name in the
// mesh's vertices, copied one per index and each changed by `change` (a
// corner past the vertices is a transparent black one); the mesh views its
// own vertices again afterwards.
template <typename Change>
void drawChangedCorners(DrawTarget& target, MeshBuffer& mesh, const uint32_t* begin, const uint32_t* end,
                        Change change)
{
    const std::vector<irr::video::S3DVertex>* shared = mesh.vertexList;
    static std::vector<irr::video::S3DVertex> corners;
    static std::vector<uint32_t> order;
    corners.clear();
    order.clear();
    corners.reserve(size_t(end - begin));
    order.reserve(size_t(end - begin));
    for (const uint32_t* at = begin; at != end; ++at) {
        irr::video::S3DVertex corner = shared && *at < shared->size()
                                            ? (*shared)[*at]
                                            : irr::video::S3DVertex(0, 0, 0, 0, 0, 0, irr::video::SColor(0), 0, 0);
        change(corner);
        order.push_back(uint32_t(corners.size()));
        corners.push_back(corner);
    }
    mesh.setPrimitiveType(irr::scene::EPT_TRIANGLES);
    mesh.vertexList = &corners;
    ++mesh.vertexChanges;
    mesh.indexList = &order;
    ++mesh.indexChanges;
    target.drawMeshBuffer(&mesh);
    // The queue's own vertices again, for the batches after this one.
    mesh.vertexList = shared;
    ++mesh.vertexChanges;
}

// Draws a translucent untextured triangle batch of style 0 or 10 through the
// target's alpha ramp (see kAlphaRampName): its corners copied, one per
// index, with their alpha moved into u. False when it is not such a batch
// (every corner opaque, lines, another style) or the target has no ramp:
// then it is drawn as it is.
bool drawThroughAlphaRamp(DrawTarget& target, MeshBuffer& mesh, const std::vector<uint32_t>& indices,
                          const MaterialKey& key)
{
    if (key.texture || key.primitive == 1 || (key.renderStyle != 0 && key.renderStyle != 10))
        return false;
    const std::vector<irr::video::S3DVertex>* shared = mesh.vertexList;
    if (!shared)
        return false;
    bool translucent = false;
    for (uint32_t index : indices)
        if (index < shared->size() && (*shared)[index].Color.getAlpha() != 255) {
            translucent = true;
            break;
        }
    if (!translucent)
        return false;
    irr::video::ITexture* ramp = target.alphaRamp();
    if (!ramp)
        return false;
    MaterialKey drawn = key;
    drawn.texture = ramp;
    drawn.renderStyle = 0;
    target.setMaterial(materialFromKey(drawn));
    drawChangedCorners(target, mesh, indices.data(), indices.data() + indices.size(),
                       [](irr::video::S3DVertex& corner) {
                           corner.TCoords.set(alphaRampU(uint8_t(corner.Color.getAlpha())), 0.5f);
                           corner.Color.setAlpha(255);
                       });
    return true;
}

// The texels the faded copies of the pass being drawn may still take.
uint64_t fadedBudget = kFadedCopyBudget;

bool isAddedStyle(int32_t style) { return style >= 1 && style <= 4; }
bool isSubtractedStyle(int32_t style) { return style == 5 || style == 6; }

// Where a run of triangles may cover pixels: its corners' box, one unit (a
// pixel on the screen) wider on every side, as drawn: corners out of the
// vertices at the origin; a corner that is not finite makes a box that every
// other meets.
struct CornerBox
{
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool meets(const CornerBox& o) const { return !(x1 < o.x0 || o.x1 < x0 || y1 < o.y0 || o.y1 < y0); }
};

irr::core::vector3df cornerAt(const std::vector<irr::video::S3DVertex>& vertices, uint32_t index)
{
    return index < vertices.size() ? vertices[index].Pos : irr::core::vector3df(0, 0, 0);
}

CornerBox boxOf(const std::vector<irr::video::S3DVertex>& vertices, const uint32_t* begin, const uint32_t* end)
{
    CornerBox box;
    bool first = true;
    for (const uint32_t* at = begin; at != end; ++at) {
        const irr::core::vector3df p = cornerAt(vertices, *at);
        if (!std::isfinite(p.X) || !std::isfinite(p.Y))
            return CornerBox{-INFINITY, -INFINITY, INFINITY, INFINITY};
        box.x0 = first ? p.X : std::min(box.x0, p.X), box.x1 = first ? p.X : std::max(box.x1, p.X);
        box.y0 = first ? p.Y : std::min(box.y0, p.Y), box.y1 = first ? p.Y : std::max(box.y1, p.Y);
        first = false;
    }
    box.x0 -= 1, box.y0 -= 1, box.x1 += 1, box.y1 += 1;
    return box;
}

// Whether the triangle at `at` and the one after it are the two halves of
// one quad, which share two corners and lie on either side of them: the
// renderer draws a pixel of the edge they share once, so together they
// cover no pixel twice.
bool halvesOfOneQuad(const std::vector<irr::video::S3DVertex>& vertices, const uint32_t* at)
{
    const uint32_t* next = at + 3;
    int shared[2] = {0, 0};
    int count = 0, own = -1, other = -1;
    for (int i = 0; i < 3; ++i) {
        bool found = false;
        for (int j = 0; j < 3; ++j)
            found = found || at[i] == next[j];
        if (found && count < 2)
            shared[count++] = i;
        else if (!found)
            own = i;
    }
    if (count != 2 || own < 0)
        return false;
    for (int j = 0; j < 3; ++j)
        if (next[j] != at[shared[0]] && next[j] != at[shared[1]])
            other = j;
    if (other < 0)
        return false;
    const irr::core::vector3df a = cornerAt(vertices, at[shared[0]]), b = cornerAt(vertices, at[shared[1]]);
    const irr::core::vector3df p = cornerAt(vertices, at[own]), q = cornerAt(vertices, next[other]);
    const auto side = [&](const irr::core::vector3df& c) {
        return f64(b.X - a.X) * f64(c.Y - a.Y) - f64(b.Y - a.Y) * f64(c.X - a.X);
    };
    return side(p) * side(q) < 0;
}

// The end of the group of triangles from `begin` (before `end`, a whole
// number of triangles) that covers no pixel twice: quads and triangles whose
// boxes (boxOf) meet none of the group's before them, at most kMaxGroup of
// them, at least one.
const uint32_t* groupCoveringOnce(const std::vector<irr::video::S3DVertex>& vertices, const uint32_t* begin,
                                  const uint32_t* end)
{
    constexpr size_t kMaxGroup = 64;
    static std::vector<CornerBox> boxes;
    boxes.clear();
    const uint32_t* at = begin;
    while (at < end && boxes.size() < kMaxGroup) {
        const uint32_t* unitEnd = at + 3;
        if (unitEnd < end && halvesOfOneQuad(vertices, at))
            unitEnd += 3;
        const CornerBox box = boxOf(vertices, at, unitEnd);
        for (const CornerBox& before : boxes)
            if (box.meets(before))
                return at;
        boxes.push_back(box);
        at = unitEnd;
    }
    return at;
}

// Draws the corners [begin, end) of a run of a subtracted batch (see
// kFadedCopyName) through its added copy: each group of them that covers no
// pixel twice is turned over with the white texels of `white`, has the copy
// added over white corners and is turned back.
void drawSubtracted(DrawTarget& target, MeshBuffer& mesh, const uint32_t* begin, const uint32_t* end,
                    const MaterialKey& key, irr::video::ITexture* copy, irr::video::ITexture* white)
{
    using namespace irr::video;
    MaterialKey drawn = key;
    drawn.texture = copy;
    SMaterial add = materialFromKey(drawn);
    add.MaterialType = EMT_TRANSPARENT_VERTEX_ALPHA;
    add.BlendOperation = EBO_ADD;
    drawn.texture = white;
    drawn.filter = 0;
    SMaterial turn = materialFromKey(drawn);
    turn.MaterialType = EMT_ONETEXTURE_BLEND;
    turn.MaterialTypeParam = pack_textureBlendFunc(EBF_ZERO, EBF_ONE_MINUS_SRC_COLOR, EMFN_MODULATE_1X, EAS_TEXTURE);
    turn.ZBuffer = ECFN_LESSEQUAL;
    turn.BlendOperation = EBO_ADD;
    const auto turnCorner = [](S3DVertex& corner) {
        corner.Color = SColor(0xFFFFFFFFu);
        corner.TCoords.set(0.5f, 0.5f);
    };
    const auto addCorner = [](S3DVertex& corner) { corner.Color = SColor(0xFFFFFFFFu); };
    const std::vector<S3DVertex>* shared = mesh.vertexList;
    static const std::vector<S3DVertex> none;
    for (const uint32_t* at = begin; at < end;) {
        const uint32_t* groupEnd = groupCoveringOnce(shared ? *shared : none, at, end);
        target.setMaterial(turn);
        drawChangedCorners(target, mesh, at, groupEnd, turnCorner);
        target.setMaterial(add);
        drawChangedCorners(target, mesh, at, groupEnd, addCorner);
        target.setMaterial(turn);
        drawChangedCorners(target, mesh, at, groupEnd, turnCorner);
        at = groupEnd;
    }
}

// Draws a textured triangle batch of style 0 with translucent corners, of
// an added or subtracted style, or of style 10, through faded copies of its
// texture (see kFadedCopyName): runs of triangles in the batch's order, each
// run's corners sharing one colour (style 0: one translucent alpha; style
// 10: one alpha). False when it is not such a batch (no triangle with three
// corners of one such colour, lines, another style), the target makes no
// copies (every driver but the software renderer: its corners are not
// looked at then), has no white texels to turn a subtracted batch over with
// (its alpha ramp) or makes no copy for its first such triangle: then it is
// drawn as it is, in one piece.
bool drawThroughFadedCopies(DrawTarget& target, MeshBuffer& mesh, const std::vector<uint32_t>& indices,
                            const MaterialKey& key)
{
    const bool subtracted = isSubtractedStyle(key.renderStyle);
    const bool added = isAddedStyle(key.renderStyle) || subtracted;
    const bool vertexAlpha = key.renderStyle == 10;
    if (!key.texture || key.primitive == 1 || (key.renderStyle != 0 && !added && !vertexAlpha) ||
        !target.makesFadedCopies())
        return false;
    const std::vector<irr::video::S3DVertex>* shared = mesh.vertexList;
    if (!shared)
        return false;
    const size_t triangles = indices.size() / 3;
    // The colour a triangle's copy is for when its three corners share it
    // (style 0: their alpha, white, when translucent); else kAsItIs: drawn
    // with the texture as it is.
    constexpr uint64_t kAsItIs = uint64_t(1) << 32;
    const auto fadeOf = [&](size_t t) -> uint64_t {
        uint64_t colour = kAsItIs;
        for (size_t i = t * 3; i < t * 3 + 3; ++i) {
            const uint32_t index = indices[i];
            if (index >= shared->size())
                return kAsItIs;
            const uint32_t own = (*shared)[index].Color.color;
            const uint32_t c = added ? own : own | 0x00FFFFFFu;
            if (colour != kAsItIs && c != colour)
                return kAsItIs;
            colour = c;
        }
        return key.renderStyle == 0 && colour == 0xFFFFFFFFu ? kAsItIs : colour;
    };
    const auto fadeFor = [&](uint64_t colour) {
        return added         ? Fade::added(uint32_t(colour))
               : vertexAlpha ? Fade::vertexAlpha(uint8_t(colour >> 24))
                             : Fade::alpha(uint8_t(colour >> 24));
    };
    size_t first = 0;
    while (first < triangles && fadeOf(first) == kAsItIs)
        ++first;
    if (first == triangles)
        return false;
    // The white texels a subtracted run is turned over with.
    irr::video::ITexture* white = subtracted ? target.alphaRamp() : nullptr;
    if (subtracted && !white)
        return false;
    // A colour's copy, null when none was made for it.
    static std::unordered_map<uint32_t, irr::video::ITexture*> copies;
    copies.clear();
    // A target that makes no copy of the first draws the batch in one piece.
    const uint64_t firstFade = fadeOf(first);
    irr::video::ITexture* firstCopy = target.fadedCopy(key.texture, fadeFor(firstFade), fadedBudget);
    copies[uint32_t(firstFade)] = firstCopy;
    if (!firstCopy)
        return false;
    const SMaterial plain = materialFromKey(key);
    static std::vector<uint32_t> run;
    size_t t = 0;
    while (t < triangles) {
        const uint64_t fade = fadeOf(t);
        size_t end = t + 1;
        while (end < triangles && fadeOf(end) == fade)
            ++end;
        irr::video::ITexture* copy = nullptr;
        if (fade != kAsItIs) {
            auto [at, isNew] = copies.try_emplace(uint32_t(fade), nullptr);
            if (isNew)
                at->second = target.fadedCopy(key.texture, fadeFor(fade), fadedBudget);
            copy = at->second;
        }
        const uint32_t* begin = indices.data() + t * 3;
        const uint32_t* last = indices.data() + end * 3;
        if (copy && subtracted) {
            drawSubtracted(target, mesh, begin, last, key, copy, white);
        } else if (copy && added) {
            // The renderer's other add, over white corners (see addedTexel).
            MaterialKey drawn = key;
            drawn.texture = copy;
            SMaterial material = materialFromKey(drawn);
            material.MaterialType = irr::video::EMT_TRANSPARENT_VERTEX_ALPHA;
            target.setMaterial(material);
            drawChangedCorners(target, mesh, begin, last,
                               [](irr::video::S3DVertex& corner) { corner.Color = irr::video::SColor(0xFFFFFFFFu); });
        } else {
            if (copy) {
                MaterialKey drawn = key;
                drawn.texture = copy;
                // Style 10's copy blends by its texels' alpha as style 0's does.
                if (vertexAlpha)
                    drawn.renderStyle = 0;
                target.setMaterial(materialFromKey(drawn));
            } else {
                target.setMaterial(plain);
            }
            run.assign(begin, last);
            mesh.setPrimitiveType(irr::scene::EPT_TRIANGLES);
            mesh.indexList = &run;
            ++mesh.indexChanges;
            target.drawMeshBuffer(&mesh);
        }
        t = end;
    }
    // No material of the driver names a copy once it is gone.
    target.setMaterial(plain);
    for (const auto& [colour, copy] : copies)
        if (copy && copy != key.texture)
            target.dropFadedCopy(copy);
    return true;
}

void drawBatch(DrawTarget& target, MeshBuffer& mesh, const std::vector<uint32_t>& indices, const MaterialKey& key)
{
    if (drawThroughAlphaRamp(target, mesh, indices, key))
        return;
    if (drawThroughFadedCopies(target, mesh, indices, key))
        return;
    target.setMaterial(materialFromKey(key));
    mesh.setPrimitiveType(key.primitive == 1 ? irr::scene::EPT_LINES : irr::scene::EPT_TRIANGLES);
    mesh.indexList = &indices;
    ++mesh.indexChanges;
    if (key.primitive == 1)
        target.drawLines(mesh.vertexList->data(), uint32_t(mesh.vertexList->size()), indices.data(),
                         mesh.getPrimitiveCount());
    else
        target.drawMeshBuffer(&mesh);
}

void reset(Queue& q)
{
    for (auto& [key, entry] : q.keyMap)
        entry.indices.clear();
    q.batches.clear();
    q.callbacks.clear();
    q.vertices.clear();
}
} // namespace

irr::core::matrix4 pixelProjection(float w, float h)
{
    irr::core::matrix4 p(irr::core::matrix4::EM4CONST_NOTHING);
    for (int i = 0; i < 16; ++i)
        p[i] = 0.0f;
    p[0] = 2.0f / w;
    p[5] = -2.0f / h;
    p[10] = -0.00005f;
    p[12] = -1.0f;
    p[13] = 1.0f;
    p[14] = 0.5f;
    p[15] = 1.0f;
    return p;
}

void discardQueues()
{
    for (Queue* q : {&worldQueue, &screenQueue, &hudQueue}) {
        reset(*q);
        // The batches' keys name the textures too.
        q->keyMap.clear();
    }
}

void render(Queue& q, bool screenMode)
{
    CProfileScope scope("<render2d:render>");
    DriverTarget scratch(nullptr);
    DrawTarget* target = currentTarget(scratch);
    if (!target) {
        reset(q);
        return;
    }
    using irr::video::ETS_PROJECTION;
    using irr::video::ETS_VIEW;
    using irr::video::ETS_WORLD;
    const irr::core::matrix4 projection = target->getTransform(ETS_PROJECTION);
    const irr::core::matrix4 view = target->getTransform(ETS_VIEW);
    const irr::core::matrix4 world = target->getTransform(ETS_WORLD);
    if (screenMode) {
        const irr::core::dimension2d<uint32_t> size = target->screenSize();
        const f32 w = f32(size.Width ? size.Width : 1), h = f32(size.Height ? size.Height : 1);
        target->setTransform(ETS_PROJECTION, pixelProjection(w, h));
        target->setTransform(ETS_VIEW, irr::core::IdentityMatrix);
    }
    target->setTransform(ETS_WORLD, irr::core::IdentityMatrix);

    fadedBudget = kFadedCopyBudget;
    MeshBuffer& mesh = meshBuffer();
    mesh.vertexList = &q.vertices;
    ++mesh.vertexChanges;

    // The key map's batches by their first items, the later first: the map's
    // own order is none a frame may depend on.
    std::vector<std::pair<const MaterialKey*, const KeyBatch*>> keyed;
    keyed.reserve(q.keyMap.size());
    for (const auto& [key, entry] : q.keyMap)
        if (!entry.indices.empty())
            keyed.emplace_back(&key, &entry);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second->first > b.second->first; });
    std::vector<DrawCallback> local(q.callbacks.begin(), q.callbacks.end());
    local.reserve(local.size() + keyed.size());
    for (const auto& batch : keyed) {
        const MaterialKey* k = batch.first;
        const std::vector<uint32_t>* list = &batch.second->indices;
        local.push_back(DrawCallback{[target, &mesh, k, list] { drawBatch(*target, mesh, *list, *k); }, batch.second->order});
    }
    std::stable_sort(local.begin(), local.end(),
                     [](const DrawCallback& a, const DrawCallback& b) { return a.order > b.order; });
    for (DrawCallback& entry : local)
        if (entry.call)
            entry.call();
    local.clear();

    std::stable_sort(q.batches.begin(), q.batches.end(),
                     [](const Batch& a, const Batch& b) { return a.order < b.order; });
    {
        CProfileScope merge("<batchmerge>");
        Batch* head = nullptr;
        for (Batch& b : q.batches) {
            if (head && head->key == b.key) {
                head->indices.insert(head->indices.end(), b.indices.begin(), b.indices.end());
                b.indices.clear();
            } else {
                head = &b;
            }
        }
    }
    for (const Batch& b : q.batches)
        if (!b.indices.empty())
            drawBatch(*target, mesh, b.indices, b.key);

    reset(q);
    target->setTransform(ETS_PROJECTION, projection);
    target->setTransform(ETS_VIEW, view);
    target->setTransform(ETS_WORLD, world);
}

void flushScreen()
{
    if (batching)
        render(screenQueue, true);
}

} // namespace render2d
