// render2d without a device: quads and keys, the material of each render
// style, the mesh buffer view, the order and merging of a render (through a
// recording target), and the dedicated server's counted report.
#include <gtest/gtest.h>

#include <ITexture.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "gfx/render2d/MeshBuffer.h"
#include "gfx/render2d/Render2D.h"

namespace {

using irr::core::rect;

class FakeTexture : public irr::video::ITexture
{
public:
    FakeTexture(irr::u32 w, irr::u32 h) : ITexture("fake"), size(w, h) {}
    void* lock(irr::video::E_TEXTURE_LOCK_MODE, irr::u32) override { return nullptr; }
    void unlock() override {}
    const irr::core::dimension2d<irr::u32>& getOriginalSize() const override { return size; }
    const irr::core::dimension2d<irr::u32>& getSize() const override { return size; }
    irr::video::E_DRIVER_TYPE getDriverType() const override { return irr::video::EDT_NULL; }
    irr::video::ECOLOR_FORMAT getColorFormat() const override { return irr::video::ECF_A8R8G8B8; }
    irr::u32 getPitch() const override { return size.Width * 4; }
    void regenerateMipMapLevels(void*) override {}
    irr::core::dimension2d<irr::u32> size;
};

// Records what render2d asks of the driver.
struct Recorder : render2d::DrawTarget
{
    struct Call
    {
        irr::video::ITexture* texture;
        bool lines;
        std::vector<uint32_t> indices;
    };
    void setMaterial(const irr::video::SMaterial& material) override { current = material.TextureLayer[0].Texture; }
    void drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) override
    {
        const auto* indices = reinterpret_cast<const uint32_t*>(buffer->getIndices());
        calls.push_back({current, false, std::vector<uint32_t>(indices, indices + buffer->getIndexCount())});
    }
    void drawLines(const irr::video::S3DVertex*, uint32_t, const uint32_t* indices, uint32_t lineCount) override
    {
        calls.push_back({current, true, std::vector<uint32_t>(indices, indices + lineCount * 2)});
    }
    irr::core::matrix4 getTransform(int state) override { return transforms[state]; }
    void setTransform(int state, const irr::core::matrix4& m) override
    {
        transforms[state] = m;
        ++transformSets;
    }
    irr::core::dimension2d<uint32_t> screenSize() override { return {200, 100}; }

    irr::video::ITexture* current = nullptr;
    std::vector<Call> calls;
    irr::core::matrix4 transforms[3];
    int transformSets = 0;
};

struct WithRecorder
{
    WithRecorder() { render2d::setTargetOverride(&recorder); }
    ~WithRecorder() { render2d::setTargetOverride(nullptr); }
    Recorder recorder;
};

render2d::DrawItem filled(render2d::Quad& quad, uint8_t flag)
{
    render2d::DrawItem item;
    render2d::FillQuad(item, quad);
    item.flag = flag;
    return item;
}

TEST(Render2D, QuadsFillPositionsAndTextureCoordinates)
{
    FakeTexture texture(64, 32);
    render2d::Quad quad(&texture);
    EXPECT_EQ(quad.sx1, 64);
    EXPECT_EQ(quad.sy1, 32);
    EXPECT_EQ(quad.vertices[2].Color.color, 0xFFFFFFFFu);
    quad.setPosition(10, 20);
    render2d::DrawItem item = filled(quad, 0);
    const float corners[4][4] = {{10, 20, 0, 0}, {74, 20, 1, 0}, {10, 52, 0, 1}, {74, 52, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(quad.vertices[i].Pos.X, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].Pos.Y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].TCoords.X, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(quad.vertices[i].TCoords.Y, corners[i][3]) << i;
    }
    EXPECT_EQ(item.vertexCount, 4u);
    EXPECT_EQ(item.primitiveCount, 2u);
    EXPECT_EQ(item.flag, 0);
    EXPECT_EQ(std::vector<uint32_t>(item.indices, item.indices + 6), (std::vector<uint32_t>{0, 1, 3, 0, 3, 2}));

    // A destination stays as given; a position takes the source's size.
    render2d::Quad fixed(&texture);
    fixed.setDestination(rect<int32_t>(1, 2, 3, 4)).setSource(rect<int32_t>(16, 0, 32, 16));
    filled(fixed, 0);
    EXPECT_EQ(fixed.dx1, 3);
    EXPECT_EQ(fixed.dy1, 4);
    render2d::Quad placed(&texture);
    placed.setPosition(5, 6).setSource(rect<int32_t>(16, 0, 32, 16));
    filled(placed, 0);
    EXPECT_EQ(placed.dx1, 21);
    EXPECT_EQ(placed.dy1, 22);

    // The clip rectangle: null keeps it, wide ones wrap at 16 bits.
    placed.setClip(nullptr);
    EXPECT_EQ(placed.key.clipW, -1);
    const rect<int32_t> wide(0, 0, 40000, 10);
    placed.setClip(&wide);
    EXPECT_EQ(placed.key.clipW, int16_t(40000 - 65536));
}

TEST(Render2D, KeysDifferByEveryFieldAndStylesPickTheirMaterial)
{
    FakeTexture texture(8, 8);
    render2d::MaterialKey a;
    a.texture = &texture;
    render2d::MaterialKey clipped = a;
    clipped.clipX = 0;
    render2d::MaterialKey lines = a;
    lines.primitive = 1;
    EXPECT_NE(a, clipped);
    EXPECT_NE(a, lines);
    EXPECT_EQ(a, render2d::MaterialKey(a));

    using namespace irr::video;
    struct Case { int style; E_MATERIAL_TYPE type; E_BLEND_OPERATION op; E_COLOR_PLANE mask; };
    const Case cases[] = {
        {0, EMT_TRANSPARENT_ALPHA_CHANNEL, EBO_ADD, ECP_ALL},
        {1, EMT_TRANSPARENT_ADD_COLOR, EBO_ADD, ECP_ALL},
        {4, EMT_TRANSPARENT_ADD_COLOR, EBO_ADD, ECP_ALL},
        {5, EMT_TRANSPARENT_ALPHA_CHANNEL, EBO_REVSUBTRACT, ECP_ALL},
        {6, EMT_TRANSPARENT_ALPHA_CHANNEL, EBO_REVSUBTRACT, ECP_ALL},
        {7, EMT_SOLID, EBO_NONE, ECP_ALL},
        {8, EMT_TRANSPARENT_ALPHA_CHANNEL_REF, EBO_NONE, ECP_ALL},
        {9, EMT_SOLID, EBO_NONE, ECP_NONE},
        {10, EMT_TRANSPARENT_VERTEX_ALPHA, EBO_ADD, ECP_ALL},
        {12, EMT_SOLID, EBO_NONE, ECP_ALL}, // out of range: solid
    };
    for (const Case& c : cases) {
        render2d::MaterialKey key = a;
        key.renderStyle = c.style;
        const SMaterial m = render2d::materialFromKey(key);
        EXPECT_EQ(m.MaterialType, c.type) << c.style;
        EXPECT_EQ(m.BlendOperation, c.op) << c.style;
        EXPECT_EQ(m.ColorMask, c.mask) << c.style;
        EXPECT_EQ(m.TextureLayer[0].Texture, &texture);
        EXPECT_FALSE(m.Lighting);
    }
    // Depth test off is "always", so depth still gets written.
    render2d::MaterialKey noTest = a;
    noTest.depthTest = false;
    EXPECT_EQ(render2d::materialFromKey(noTest).ZBuffer, ECFN_ALWAYS);
    EXPECT_TRUE(render2d::materialFromKey(noTest).ZWriteEnable);
    EXPECT_EQ(render2d::materialFromKey(a).ZBuffer, ECFN_LESS);
    render2d::MaterialKey filtered = a;
    filtered.filter = 2;
    EXPECT_TRUE(render2d::materialFromKey(filtered).TextureLayer[0].TrilinearFilter);
    EXPECT_FALSE(render2d::materialFromKey(filtered).TextureLayer[0].BilinearFilter);
}

TEST(Render2D, TheMeshBufferIsAReadOnlyView)
{
    render2d::MeshBuffer& mesh = render2d::meshBuffer();
    std::vector<irr::video::S3DVertex> vertices(10);
    std::vector<uint32_t> indices{0, 1, 2, 3, 4, 5};
    mesh.vertexList = &vertices;
    mesh.indexList = &indices;
    EXPECT_EQ(mesh.getVertexCount(), 10u);
    EXPECT_EQ(mesh.getIndexCount(), 6u);
    mesh.setPrimitiveType(irr::scene::EPT_TRIANGLES);
    EXPECT_EQ(mesh.getPrimitiveCount(), 2u);
    mesh.setPrimitiveType(irr::scene::EPT_LINES);
    EXPECT_EQ(mesh.getPrimitiveCount(), 3u);
    const irr::u32 v = mesh.getChangedID_Vertex(), i = mesh.getChangedID_Index();
    mesh.setDirty(irr::scene::EBT_VERTEX_AND_INDEX);
    EXPECT_EQ(mesh.getChangedID_Vertex(), v + 1);
    EXPECT_EQ(mesh.getChangedID_Index(), i + 1);
    mesh.setDirty(irr::scene::EBT_NONE);
    EXPECT_EQ(mesh.getChangedID_Vertex(), v + 1);
    EXPECT_EQ(mesh.getIndexType(), irr::video::EIT_32BIT);
    EXPECT_EQ(mesh.getHardwareMappingHint_Index(), irr::scene::EHM_NEVER);
    try {
        mesh.getVertices();
        FAIL() << "writable vertices handed out";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "invalid operation for render2d meshbuffer");
    }
    EXPECT_THROW(mesh.getMaterial(), std::logic_error);
    EXPECT_THROW(mesh.recalculateBoundingBox(), std::logic_error);
    const render2d::MeshBuffer& readOnly = mesh;
    EXPECT_THROW(readOnly.getBoundingBox(), std::logic_error);
    EXPECT_THROW(mesh.setBoundingBox(irr::core::aabbox3df()), std::logic_error);
    mesh.vertexList = nullptr;
    mesh.indexList = nullptr;
}

// A line between the two corners, of the texture and style, submitted to the queue.
void submitLine(render2d::Queue& queue, irr::video::ITexture* texture, int style, irr::video::S3DVertex* ends)
{
    static const uint32_t pair[2] = {0, 1};
    render2d::DrawItem line;
    line.key.texture = texture;
    line.key.renderStyle = style;
    line.key.primitive = 1;
    line.vertices = ends;
    line.vertexCount = 2;
    line.indices = pair;
    line.primitiveCount = 1;
    line.flag = 1;
    render2d::submit(queue, line);
}

TEST(Render2D, ARenderDrawsCallbacksByOrderThenOrderedBatchesMergedByNeighbouringKeys)
{
    WithRecorder with;
    Recorder& rec = with.recorder;
    FakeTexture ta(8, 8), tb(8, 8);
    render2d::Queue queue;
    std::vector<int> ran;
    render2d::submitCallback(queue, [&] { ran.push_back(1); }, 1);
    render2d::submitCallback(queue, [&] { ran.push_back(3); }, 3);
    render2d::submitCallback(queue, [&] { ran.push_back(2); }, 2);
    render2d::submitCallback(queue, [&] { ran.push_back(22); }, 2);
    // Ordered: A, B, A are three calls; then A, A, B two.
    auto ordered = [&](FakeTexture& t) {
        render2d::Quad quad(&t);
        render2d::submit(queue, filled(quad, 1));
    };
    const irr::core::matrix4 before = [] {
        irr::core::matrix4 m;
        m.setTranslation({1, 2, 3});
        return m;
    }();
    for (auto& t : rec.transforms)
        t = before;
    render2d::beginFrame();
    ordered(ta), ordered(tb), ordered(ta);
    render2d::render(queue, true);
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 22, 1}));
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].texture, &ta);
    EXPECT_EQ(rec.calls[1].texture, &tb);
    EXPECT_EQ(rec.calls[2].texture, &ta);
    // The driver's transforms are as they were; the screen projection was used.
    for (const auto& t : rec.transforms)
        EXPECT_EQ(t, before);
    EXPECT_EQ(rec.transformSets, 6);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.vertices.empty());

    rec.calls.clear();
    render2d::beginFrame();
    ordered(ta), ordered(ta), ordered(tb);
    render2d::render(queue, true);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].indices, (std::vector<uint32_t>{0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6}));
    EXPECT_EQ(rec.calls[1].texture, &tb);

    // Key-map items merge whatever comes between; an emptied entry is not drawn.
    rec.calls.clear();
    for (int i = 0; i < 6; ++i) {
        render2d::Quad quad(i % 2 ? &ta : &tb);
        render2d::submit(queue, filled(quad, 0));
    }
    render2d::render(queue, false);
    EXPECT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(queue.keyMap.size(), 2u);
    rec.calls.clear();
    render2d::render(queue, false);
    EXPECT_TRUE(rec.calls.empty());
    // A key's batch keeps the order of its first item, whatever comes later:
    // A, B, A draws B's batch (order 2) before A's (order 1).
    render2d::beginFrame();
    for (FakeTexture* t : {&ta, &tb, &ta}) {
        render2d::Quad quad(t);
        render2d::submit(queue, filled(quad, 0));
    }
    render2d::render(queue, false);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].texture, &tb);
    EXPECT_EQ(rec.calls[1].texture, &ta);
    rec.calls.clear();

    // Lines: half as many primitives as indices.
    irr::video::S3DVertex ends[2];
    submitLine(queue, &ta, 0, ends);
    render2d::render(queue, false);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_TRUE(rec.calls[0].lines);
    EXPECT_EQ(rec.calls[0].indices.size(), 2u);
}

// Records the material and the corners of each triangle draw, and offers
// an alpha ramp.
struct RampRecorder : Recorder
{
    struct Draw
    {
        irr::video::SMaterial material;
        std::vector<irr::video::S3DVertex> corners; // one per index
    };
    void setMaterial(const irr::video::SMaterial& material) override
    {
        Recorder::setMaterial(material);
        currentMaterial = material;
    }
    void drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) override
    {
        Recorder::drawMeshBuffer(buffer);
        const auto* vertices = static_cast<const irr::video::S3DVertex*>(buffer->getVertices());
        const auto* indices = reinterpret_cast<const uint32_t*>(buffer->getIndices());
        Draw draw{currentMaterial, {}};
        for (irr::u32 i = 0; i < buffer->getIndexCount(); ++i) {
            EXPECT_LT(indices[i], buffer->getVertexCount());
            draw.corners.push_back(vertices[indices[i]]);
        }
        draws.push_back(draw);
    }
    irr::video::ITexture* alphaRamp() override
    {
        ++rampAsked;
        return offersRamp ? &ramp : nullptr;
    }
    FakeTexture ramp{render2d::kAlphaRampWidth, 2};
    bool offersRamp = true;
    int rampAsked = 0;
    irr::video::SMaterial currentMaterial;
    std::vector<Draw> draws;
};

struct WithRampRecorder
{
    WithRampRecorder() { render2d::setTargetOverride(&recorder); }
    ~WithRampRecorder() { render2d::setTargetOverride(nullptr); }
    RampRecorder recorder;
};

// An untextured quad of the colour (its corners in the quad's order),
// submitted to the queue.
void submitUntextured(render2d::Queue& queue, int style, irr::video::SColor colour, uint8_t flag = 1)
{
    irr::video::S3DVertex corners[4];
    const float xs[4] = {0, 8, 0, 8}, ys[4] = {0, 0, 8, 8};
    for (int i = 0; i < 4; ++i)
        corners[i] = irr::video::S3DVertex(xs[i], ys[i], 0, 0, 0, -1, colour, 0.25f, 0.75f);
    render2d::DrawItem item;
    item.key.renderStyle = style;
    item.vertices = corners;
    item.vertexCount = 4;
    item.indices = render2d::kQuadIndices;
    item.primitiveCount = 2;
    item.flag = flag;
    render2d::submit(queue, item);
}

// Every alpha has four columns of the ramp, and its u points at their middle:
// half a texel either way, or a filter between two neighbours, keeps it.
TEST(Render2D, TheAlphaRampGivesEachAlphaFourColumnsAroundItsU)
{
    for (uint32_t a = 0; a < 256; ++a) {
        const float at = render2d::alphaRampU(uint8_t(a)) * float(render2d::kAlphaRampWidth);
        for (float offset : {-1.0f, -0.5f, 0.0f, 0.49f, 0.99f}) {
            const uint32_t column = uint32_t(at + offset);
            EXPECT_EQ(render2d::alphaRampTexel(column), a << 24 | 0x00FFFFFFu) << a << " " << offset;
        }
    }
    EXPECT_EQ(render2d::alphaRampTexel(0), 0x00FFFFFFu);
    EXPECT_EQ(render2d::alphaRampTexel(render2d::kAlphaRampWidth - 1), 0xFFFFFFFFu);
    EXPECT_EQ(render2d::alphaRampTexel(render2d::kAlphaRampWidth + 7), 0xFFFFFFFFu);
}

// A translucent untextured batch of style 10 or 0 is drawn with the target's
// alpha ramp as style 0, every corner's alpha moved into its u; an opaque
// one, another style, or a target without a ramp draw it as it is; its key
// (what batches merge on) is not changed.
TEST(Render2D, TranslucentUntexturedBatchesBlendThroughTheAlphaRamp)
{
    using namespace irr::video;
    WithRampRecorder with;
    RampRecorder& rec = with.recorder;
    render2d::Queue queue;
    render2d::beginFrame();
    submitUntextured(queue, 10, SColor(0xC0FFFFFF));
    submitUntextured(queue, 10, SColor(0x40102030)); // same key, same order: one batch
    render2d::render(queue, true);
    ASSERT_EQ(rec.draws.size(), 1u);
    const RampRecorder::Draw& blended = rec.draws[0];
    EXPECT_EQ(blended.material.getTexture(0), &rec.ramp);
    EXPECT_EQ(blended.material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL);
    EXPECT_EQ(blended.material.BlendOperation, EBO_ADD);
    ASSERT_EQ(blended.corners.size(), 12u);
    for (size_t i = 0; i < blended.corners.size(); ++i) {
        const S3DVertex& c = blended.corners[i];
        const uint32_t alpha = i < 6 ? 0xC0 : 0x40;
        EXPECT_EQ(c.Color.color, i < 6 ? 0xFFFFFFFFu : 0xFF102030u) << i;
        EXPECT_FLOAT_EQ(c.TCoords.X, render2d::alphaRampU(uint8_t(alpha))) << i;
        EXPECT_FLOAT_EQ(c.TCoords.Y, 0.5f) << i;
    }
    // The corners in the order of the quad's triangles.
    EXPECT_EQ(blended.corners[1].Pos, irr::core::vector3df(8, 0, 0));
    EXPECT_EQ(blended.corners[2].Pos, irr::core::vector3df(8, 8, 0));
    EXPECT_EQ(blended.corners[5].Pos, irr::core::vector3df(0, 8, 0));

    // Style 0 too; opaque corners, style 7 and a target without a ramp do not.
    struct Case
    {
        int style;
        uint32_t colour;
        bool offers;
        bool ramp;
    };
    for (const Case& c : {Case{0, 0x80FF0000, true, true}, Case{10, 0xFFFF0000, true, false},
                          Case{0, 0xFF00FF00, true, false}, Case{7, 0x80FF0000, true, false},
                          Case{4, 0x80FF0000, true, false}, Case{10, 0x80FF0000, false, false}}) {
        rec.draws.clear();
        rec.offersRamp = c.offers;
        render2d::beginFrame();
        submitUntextured(queue, c.style, SColor(c.colour), 0);
        render2d::render(queue, true);
        ASSERT_EQ(rec.draws.size(), 1u) << c.style;
        const RampRecorder::Draw& d = rec.draws[0];
        EXPECT_EQ(d.material.getTexture(0), c.ramp ? &rec.ramp : nullptr) << c.style << " " << std::hex << c.colour;
        ASSERT_EQ(d.corners.size(), 6u);
        EXPECT_EQ(d.corners[0].Color.color, c.ramp ? (c.colour | 0xFF000000u) : c.colour);
        EXPECT_FLOAT_EQ(d.corners[0].TCoords.X, c.ramp ? render2d::alphaRampU(uint8_t(c.colour >> 24)) : 0.25f);
        render2d::MaterialKey own;
        own.renderStyle = c.style;
        EXPECT_EQ(d.material.MaterialType,
                  c.ramp ? EMT_TRANSPARENT_ALPHA_CHANNEL : render2d::materialFromKey(own).MaterialType);
    }
    rec.offersRamp = true;

    // A textured batch keeps its texture; the batch after a blended one draws
    // the queue's own vertices again.
    rec.draws.clear();
    FakeTexture texture(8, 8);
    render2d::beginFrame();
    submitUntextured(queue, 10, SColor(0x80FFFFFF));
    render2d::Quad quad(&texture);
    quad.setColour(SColor(0x80123456));
    render2d::submit(queue, filled(quad, 1));
    render2d::render(queue, true);
    ASSERT_EQ(rec.draws.size(), 2u);
    EXPECT_EQ(rec.draws[1].material.getTexture(0), &texture);
    ASSERT_EQ(rec.draws[1].corners.size(), 6u);
    EXPECT_EQ(rec.draws[1].corners[0].Color.color, 0x80123456u);
    EXPECT_EQ(rec.draws[1].corners[1].TCoords, irr::core::vector2df(1, 0));

    // Lines are drawn as they are, and never ask for the ramp.
    rec.calls.clear();
    rec.rampAsked = 0;
    irr::video::S3DVertex ends[2] = {S3DVertex(0, 0, 0, 0, 0, -1, SColor(0x80FFFFFF), 0, 0),
                                     S3DVertex(4, 0, 0, 0, 0, -1, SColor(0x80FFFFFF), 0, 0)};
    submitLine(queue, nullptr, 10, ends);
    render2d::render(queue, true);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_TRUE(rec.calls[0].lines);
    EXPECT_EQ(rec.calls[0].texture, nullptr);
    EXPECT_EQ(rec.rampAsked, 0);
}

// Offers a faded copy of any texture (a fake of its size per alpha asked) and
// records what is drawn with which texture, what is asked and dropped.
struct FadeRecorder : RampRecorder
{
    irr::video::ITexture* fadedCopy(irr::video::ITexture* source, const render2d::Fade& fade, uint64_t& budget) override
    {
        const uint8_t alpha = uint8_t(fade.colour >> 24);
        if (fade.isAdded)
            addedAsked.push_back(fade.colour);
        else if (fade.replacesAlpha)
            replacedAsked.push_back(alpha);
        else
            asked.push_back(alpha);
        budgets.push_back(budget);
        if ((fade.isAdded || fade.replacesAlpha) && fade.colour == 0xFFFFFFFFu && opaqueSources)
            return source;
        const uint64_t texels = uint64_t(source->getSize().Width) * source->getSize().Height;
        if (!offers || texels > budget)
            return nullptr;
        budget -= texels;
        copies.push_back(std::make_unique<FakeTexture>(source->getSize().Width, source->getSize().Height));
        alphaOf[copies.back().get()] = alpha;
        colourOf[copies.back().get()] = fade.colour;
        return copies.back().get();
    }
    bool makesFadedCopies() const override { return true; }
    void dropFadedCopy(irr::video::ITexture* copy) override
    {
        dropped.push_back(copy);
        // Nothing is drawn with a copy once it is dropped.
        EXPECT_NE(currentMaterial.getTexture(0), copy);
    }
    bool offers = true;
    // Whether an added copy in white, or one of alpha replaced by 255, gives
    // the source itself (its texels taken as opaque).
    bool opaqueSources = false;
    std::vector<uint8_t> asked;
    std::vector<uint8_t> replacedAsked;
    std::vector<uint32_t> addedAsked;
    std::map<const irr::video::ITexture*, uint32_t> colourOf;
    std::vector<uint64_t> budgets;
    std::vector<std::unique_ptr<FakeTexture>> copies;
    std::map<const irr::video::ITexture*, uint8_t> alphaOf;
    std::vector<irr::video::ITexture*> dropped;
};

// A quad of the texture at (x, y), its size, in the style, its corners
// (top-left, top-right, bottom-left, bottom-right) in the colours, submitted
// with the flag.
void submitPlaced(render2d::Queue& queue, irr::video::ITexture& texture, int32_t x, int32_t y,
                  std::initializer_list<uint32_t> colours, int style, uint8_t flag = 0)
{
    render2d::Quad quad(&texture);
    quad.setPosition(x, y);
    quad.key.renderStyle = style;
    int i = 0;
    for (uint32_t c : colours)
        if (i < 4)
            quad.vertices[i++].Color = irr::video::SColor(c);
    render2d::submit(queue, filled(quad, flag));
}

// The same at the origin.
void submitCornered(render2d::Queue& queue, irr::video::ITexture& texture, std::initializer_list<uint32_t> colours,
                    int style, uint8_t flag)
{
    submitPlaced(queue, texture, 0, 0, colours, style, flag);
}

// A fade recorder as the target while it lives, a 16 x 8 texture and a queue.
struct FadeScene
{
    FadeScene() { render2d::setTargetOverride(&rec); }
    ~FadeScene() { render2d::setTargetOverride(nullptr); }
    void submitAt(std::initializer_list<uint32_t> colours, int style = 0, uint8_t flag = 0)
    {
        submitCornered(queue, texture, colours, style, flag);
    }
    FadeRecorder rec;
    FakeTexture texture{16, 8};
    render2d::Queue queue;
};

// A textured batch of style 0 is drawn in runs of its triangles in their
// order: those whose corners share a translucent alpha with the target's
// faded copy for that alpha (asked once a batch, dropped once it is drawn),
// the others (opaque, or corners of different alphas) with the texture as
// it is. Without copies, opaque, or of another style, it is one draw as it
// was; the copies of one render share its budget.
TEST(Render2D, TranslucentTexturedBatchesAreDrawnThroughFadedCopiesInOrder)
{
    using namespace irr::video;
    FadeScene scene;
    auto& [rec, texture, queue] = scene;
    render2d::beginFrame();
    scene.submitAt({0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF});
    scene.submitAt({0x80102030, 0x80102030, 0x80102030, 0x80102030});
    scene.submitAt({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    scene.submitAt({0x40FFFFFF, 0x40FFFFFF, 0x40FFFFFF, 0x40FFFFFF});
    // Corners 0, 1, 3 at 0x80 and corner 2 at 0x20: the quad's first
    // triangle (0, 1, 3) is faded, the second (0, 3, 2) is not.
    scene.submitAt({0x80FFFFFF, 0x80FFFFFF, 0x20FFFFFF, 0x80FFFFFF});
    scene.submitAt({0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF});
    render2d::render(queue, true);
    EXPECT_EQ(rec.asked, (std::vector<uint8_t>{0x80, 0x40}));
    ASSERT_EQ(rec.budgets.size(), 2u);
    EXPECT_EQ(rec.budgets[0], render2d::kFadedCopyBudget);
    EXPECT_EQ(rec.budgets[1], render2d::kFadedCopyBudget - 16 * 8);
    ASSERT_EQ(rec.copies.size(), 2u);
    // Runs: quads 1-2 faded at 0x80, quad 3 as it is, quad 4 at 0x40, the
    // fifth's first triangle at 0x80, its second as it is, the sixth at 0x80.
    const struct
    {
        int alpha; // -1: the texture itself
        size_t indices;
    } runs[] = {{0x80, 12}, {-1, 6}, {0x40, 6}, {0x80, 3}, {-1, 3}, {0x80, 6}};
    ASSERT_EQ(rec.draws.size(), std::size(runs));
    uint32_t firstCorner = 0;
    for (size_t i = 0; i < std::size(runs); ++i) {
        const RampRecorder::Draw& d = rec.draws[i];
        ITexture* drawnWith = d.material.getTexture(0);
        if (runs[i].alpha < 0)
            EXPECT_EQ(drawnWith, &texture) << i;
        else
            EXPECT_EQ(rec.alphaOf[drawnWith], runs[i].alpha) << i;
        EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL) << i;
        ASSERT_EQ(d.corners.size(), runs[i].indices) << i;
        // The corners keep their own colours, alpha included.
        if (i == 0) {
            EXPECT_EQ(d.corners[0].Color.color, 0x80FFFFFFu);
            EXPECT_EQ(d.corners[6].Color.color, 0x80102030u);
        }
        firstCorner += uint32_t(d.corners.size());
    }
    EXPECT_EQ(firstCorner, 36u);
    EXPECT_EQ(rec.draws[4].corners[2].Color.color, 0x20FFFFFFu);
    EXPECT_EQ(rec.dropped.size(), 2u);
    EXPECT_EQ(rec.currentMaterial.getTexture(0), &texture) << "the last material names no copy";

    // No copy offered, opaque corners or another style (styles 5, 6 and 10
    // have tests of their own): one draw as it was.
    struct Case
    {
        bool offers;
        uint32_t colour;
        int style;
        bool asks;
    };
    for (const Case& c : {Case{false, 0x80FFFFFF, 0, true}, Case{true, 0xFFFFFFFF, 0, false},
                          Case{true, 0x80FFFFFF, 7, false}, Case{true, 0x80FFFFFF, 9, false},
                          Case{true, 0x80FFFFFF, 8, false}}) {
        rec.draws.clear();
        rec.asked.clear();
        rec.offers = c.offers;
        render2d::beginFrame();
        scene.submitAt({c.colour, c.colour, c.colour, c.colour}, c.style);
        scene.submitAt({c.colour, c.colour, c.colour, c.colour}, c.style);
        render2d::render(queue, true);
        EXPECT_EQ(rec.asked.size(), c.asks ? 1u : 0u) << c.style << " " << std::hex << c.colour;
        ASSERT_EQ(rec.draws.size(), 1u) << c.style;
        EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture);
        EXPECT_EQ(rec.draws[0].corners.size(), 12u);
    }

    // Past the budget, no copy; the budget starts anew at each render.
    rec.offers = true;
    rec.asked.clear();
    rec.budgets.clear();
    rec.draws.clear();
    FakeTexture huge(4096, 2048);
    const auto ordered = [&](irr::video::ITexture* t, uint32_t colour) {
        render2d::Quad quad(t);
        quad.setColour(SColor(colour));
        render2d::submit(scene.queue, filled(quad, 1));
    };
    for (int pass = 0; pass < 2; ++pass) {
        render2d::beginFrame();
        ordered(&texture, 0x80FFFFFF);
        ordered(&huge, 0x80FFFFFF);
        ordered(&huge, 0x40FFFFFF);
        render2d::render(queue, true);
    }
    const uint64_t full = render2d::kFadedCopyBudget, left = full - 16 * 8;
    // The two huge quads (one key, neighbours: one batch) get no copy of
    // their first alpha, so the batch is drawn in one piece as it is.
    EXPECT_EQ(rec.budgets, (std::vector<uint64_t>{full, left, full, left}));
    ASSERT_EQ(rec.draws.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.draws[i].material.getTexture(0) == &huge, i % 2 == 1) << i;
        EXPECT_EQ(rec.draws[i].corners.size(), i % 2 == 1 ? 12u : 6u) << i;
    }
    render2d::setTargetOverride(nullptr);
}

// A textured batch of an added style (1-4) is drawn, where the target makes
// faded copies, in runs of its triangles in their order: those whose corners
// share one colour (opaque white too) through the target's added copy for
// that colour (asked once a batch, dropped once it is drawn), with the
// vertex-alpha material over white corners; those whose corners differ with
// the texture in the style's own material, their corners as they are. A
// white run over a texture the target gives back as it is draws with it in
// that way and it is never dropped. Lines, the other styles and a target
// without copies draw the batch in one piece as before; added and faded
// copies of one render share its budget.
TEST(Render2D, AddedBatchesAreDrawnThroughPremultipliedCopiesInOrder)
{
    using namespace irr::video;
    FadeScene scene;
    auto& [rec, texture, queue] = scene;
    const uint32_t tint = 0x80FF8040, other = 0x80102030, white = 0xFFFFFFFF;
    render2d::beginFrame();
    scene.submitAt({tint, tint, tint, tint}, 4);
    scene.submitAt({tint, tint, tint, tint}, 4);
    scene.submitAt({white, white, white, white}, 4);
    // Corners 0, 1, 3 in the tint and corner 2 apart: the quad's first
    // triangle (0, 1, 3) goes through the tint's copy, the second does not.
    scene.submitAt({tint, tint, 0x20FFFFFF, tint}, 4);
    scene.submitAt({other, other, other, other}, 4);
    scene.submitAt({tint, tint, tint, tint}, 4);
    render2d::render(queue, true);
    EXPECT_EQ(rec.addedAsked, (std::vector<uint32_t>{tint, white, other}));
    EXPECT_TRUE(rec.asked.empty());
    const uint64_t full = render2d::kFadedCopyBudget;
    EXPECT_EQ(rec.budgets, (std::vector<uint64_t>{full, full - 128, full - 256}));
    const struct
    {
        int64_t colour; // -1: the texture itself, in the style's material
        size_t indices;
    } runs[] = {{tint, 12}, {white, 6}, {tint, 3}, {-1, 3}, {other, 6}, {tint, 6}};
    ASSERT_EQ(rec.draws.size(), std::size(runs));
    for (size_t i = 0; i < std::size(runs); ++i) {
        const RampRecorder::Draw& d = rec.draws[i];
        ASSERT_EQ(d.corners.size(), runs[i].indices) << i;
        if (runs[i].colour < 0) {
            EXPECT_EQ(d.material.getTexture(0), &texture) << i;
            EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_ADD_COLOR) << i;
            continue;
        }
        EXPECT_NE(d.material.getTexture(0), &texture) << i;
        EXPECT_EQ(rec.colourOf[d.material.getTexture(0)], uint32_t(runs[i].colour)) << i;
        EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_VERTEX_ALPHA) << i;
        EXPECT_EQ(d.material.BlendOperation, EBO_ADD) << i;
        for (const S3DVertex& corner : d.corners)
            EXPECT_EQ(corner.Color.color, white) << i;
    }
    // A copy's corners keep their places and texture coordinates, in the
    // order of the quad's triangles.
    EXPECT_EQ(rec.draws[0].corners[1].Pos, irr::core::vector3df(16, 0, 0));
    EXPECT_EQ(rec.draws[0].corners[2].TCoords, irr::core::vector2df(1, 1));
    EXPECT_EQ(rec.draws[0].corners[5].Pos, irr::core::vector3df(0, 8, 0));
    // The triangle drawn as it is keeps its corners' own colours.
    EXPECT_EQ(rec.draws[3].corners[0].Color.color, tint);
    EXPECT_EQ(rec.draws[3].corners[2].Color.color, 0x20FFFFFFu);
    EXPECT_EQ(rec.dropped.size(), 3u);
    EXPECT_EQ(rec.currentMaterial.getTexture(0), &texture) << "the last material names no copy";
    EXPECT_EQ(rec.currentMaterial.MaterialType, EMT_TRANSPARENT_ADD_COLOR);

    // Opaque white over texels the target keeps: the texture itself, in the
    // vertex-alpha material, never dropped; styles 1 to 3 alike.
    for (int style : {1, 2, 3, 4}) {
        rec.opaqueSources = true;
        rec.draws.clear();
        rec.dropped.clear();
        rec.copies.clear();
        render2d::beginFrame();
        scene.submitAt({white, white, white, white}, style, 1);
        render2d::render(queue, true);
        ASSERT_EQ(rec.draws.size(), 1u) << style;
        EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture) << style;
        EXPECT_EQ(rec.draws[0].material.MaterialType, EMT_TRANSPARENT_VERTEX_ALPHA) << style;
        EXPECT_TRUE(rec.dropped.empty()) << style;
        EXPECT_TRUE(rec.copies.empty()) << style;
    }
    rec.opaqueSources = false;

    // One faded and one added batch in one render: one budget.
    rec.budgets.clear();
    render2d::beginFrame();
    scene.submitAt({0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF}, 0, 1);
    scene.submitAt({tint, tint, tint, tint}, 4, 1);
    render2d::render(queue, true);
    EXPECT_EQ(rec.budgets, (std::vector<uint64_t>{full, full - 128}));

    // In one piece as before: no copy offered, every triangle's corners
    // apart, styles 7 to 9 (the subtracted styles have a test of their own).
    struct Case
    {
        bool offers;
        uint32_t corner2;
        int style;
        size_t asks;
    };
    for (const Case& c : {Case{false, tint, 4, 1}, Case{true, 0x20FFFFFF, 4, 0}, Case{true, tint, 7, 0},
                          Case{true, tint, 8, 0}, Case{true, tint, 9, 0}}) {
        rec.draws.clear();
        rec.addedAsked.clear();
        rec.asked.clear();
        rec.offers = c.offers;
        render2d::beginFrame();
        // Corners 0 and 3 apart from 1 and 2: no triangle shares one colour
        // when corner 2 differs from the tint.
        scene.submitAt({tint, white, c.corner2, c.corner2 == tint ? tint : white}, c.style);
        scene.submitAt({tint, white, c.corner2, c.corner2 == tint ? tint : white}, c.style);
        render2d::render(queue, true);
        EXPECT_EQ(rec.addedAsked.size() + rec.asked.size(), c.asks) << c.style;
        ASSERT_EQ(rec.draws.size(), 1u) << c.style;
        render2d::MaterialKey own;
        own.renderStyle = c.style;
        EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture);
        EXPECT_EQ(rec.draws[0].material.MaterialType, render2d::materialFromKey(own).MaterialType) << c.style;
        EXPECT_EQ(rec.draws[0].corners.size(), 12u);
        EXPECT_EQ(rec.draws[0].corners[0].Color.color, tint);
    }
    rec.offers = true;

    // Lines never ask for a copy.
    rec.calls.clear();
    rec.addedAsked.clear();
    irr::video::S3DVertex ends[2] = {S3DVertex(0, 0, 0, 0, 0, -1, SColor(tint), 0, 0),
                                     S3DVertex(4, 0, 0, 0, 0, -1, SColor(tint), 1, 0)};
    submitLine(queue, &texture, 4, ends);
    render2d::render(queue, true);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_TRUE(rec.calls[0].lines);
    EXPECT_TRUE(rec.addedAsked.empty());
    render2d::setTargetOverride(nullptr);
}

// A textured batch of a subtracted style (5, 6) is drawn, where the target
// makes faded copies, in runs of its triangles in their order: a run whose
// corners share one colour through the target's added copy for that colour
// (asked once a batch, dropped once it is drawn), in groups of its quads
// and triangles that cover no pixel twice (boxes one pixel wider than their
// corners that meet none before them in the group), each group turned over
// with the ramp's white texels (the one-texture blend material, depth
// less-or-equal, white corners), added with the copy in the vertex-alpha
// material over white corners and turned back; a triangle whose corners
// differ is drawn as it is. A quad whose halves overlap is a group a half.
// Without a ramp, without copies or in lines the batch is one draw as before.
TEST(Render2D, SubtractedBatchesAreTurnedOverAroundTheirAddedCopyInGroupsCoveringNoPixelTwice)
{
    using namespace irr::video;
    for (int style : {5, 6}) {
        FadeScene scene;
        auto& [rec, texture, queue] = scene;
        const uint32_t tint = 0x80FF8040, white = 0xFFFFFFFF;
        render2d::beginFrame();
        // A and B apart, C over A, D apart with its second half in another
        // colour: groups {A, B} and {C, D's first half}, then D's second half.
        submitPlaced(queue, texture, 0, 0, {tint, tint, tint, tint}, style);
        submitPlaced(queue, texture, 40, 0, {tint, tint, tint, tint}, style);
        submitPlaced(queue, texture, 8, 4, {tint, tint, tint, tint}, style);
        submitPlaced(queue, texture, 80, 0, {tint, tint, 0x20FFFFFF, tint}, style);
        render2d::render(queue, true);
        EXPECT_EQ(rec.addedAsked, (std::vector<uint32_t>{tint})) << style;
        EXPECT_TRUE(rec.asked.empty());
        ASSERT_EQ(rec.copies.size(), 1u);
        ITexture* copy = rec.copies[0].get();
        const float packed =
            pack_textureBlendFunc(EBF_ZERO, EBF_ONE_MINUS_SRC_COLOR, EMFN_MODULATE_1X, EAS_TEXTURE);
        enum Kind { turn, add, asItIs };
        const struct
        {
            Kind kind;
            size_t indices;
        } draws[] = {{turn, 12}, {add, 12}, {turn, 12}, {turn, 9}, {add, 9}, {turn, 9}, {asItIs, 3}};
        ASSERT_EQ(rec.draws.size(), std::size(draws)) << style;
        for (size_t i = 0; i < std::size(draws); ++i) {
            const RampRecorder::Draw& d = rec.draws[i];
            ASSERT_EQ(d.corners.size(), draws[i].indices) << style << " " << i;
            switch (draws[i].kind) {
            case turn:
                EXPECT_EQ(d.material.getTexture(0), &rec.ramp) << i;
                EXPECT_EQ(d.material.MaterialType, EMT_ONETEXTURE_BLEND) << i;
                EXPECT_EQ(d.material.MaterialTypeParam, packed) << i;
                EXPECT_EQ(d.material.ZBuffer, ECFN_LESSEQUAL) << i;
                for (const S3DVertex& corner : d.corners) {
                    EXPECT_EQ(corner.Color.color, white) << i;
                    EXPECT_EQ(corner.TCoords, irr::core::vector2df(0.5f, 0.5f)) << i;
                }
                break;
            case add:
                EXPECT_EQ(d.material.getTexture(0), copy) << i;
                EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_VERTEX_ALPHA) << i;
                EXPECT_EQ(d.material.BlendOperation, EBO_ADD) << i;
                for (const S3DVertex& corner : d.corners)
                    EXPECT_EQ(corner.Color.color, white) << i;
                break;
            case asItIs:
                EXPECT_EQ(d.material.getTexture(0), &texture) << i;
                EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL) << i;
                EXPECT_EQ(d.material.BlendOperation, EBO_REVSUBTRACT) << i;
                EXPECT_EQ(d.corners[2].Color.color, 0x20FFFFFFu) << i;
                break;
            }
        }
        // Each group's three draws cover its corners in their places, the
        // added one with the texture coordinates of the quads.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rec.draws[i].corners[1].Pos, irr::core::vector3df(16, 0, 0)) << i;
            EXPECT_EQ(rec.draws[i].corners[7].Pos, irr::core::vector3df(56, 0, 0)) << i;
            EXPECT_EQ(rec.draws[i + 3].corners[0].Pos, irr::core::vector3df(8, 4, 0)) << i;
            EXPECT_EQ(rec.draws[i + 3].corners[6].Pos, irr::core::vector3df(80, 0, 0)) << i;
        }
        EXPECT_EQ(rec.draws[1].corners[2].TCoords, irr::core::vector2df(1, 1));
        EXPECT_EQ(rec.dropped, (std::vector<ITexture*>{copy}));
        EXPECT_EQ(rec.currentMaterial.getTexture(0), &texture) << "the last material names no copy";

        // A quad whose halves lie on one side of the corners they share
        // (they overlap): a group each.
        rec.draws.clear();
        render2d::beginFrame();
        render2d::Quad crossed(&texture);
        crossed.key.renderStyle = style;
        crossed.setColour(SColor(tint));
        render2d::DrawItem item = filled(crossed, 1);
        static const uint32_t overlapping[6] = {0, 1, 3, 0, 1, 2};
        item.indices = overlapping;
        render2d::submit(queue, item);
        render2d::render(queue, true);
        ASSERT_EQ(rec.draws.size(), 6u) << style;
        for (const RampRecorder::Draw& d : rec.draws)
            EXPECT_EQ(d.corners.size(), 3u);

        // No ramp to turn it over with, no copy offered, or lines: one draw
        // as it was (no ramp: no copy asked for).
        for (int variant = 0; variant < 2; ++variant) {
            rec.draws.clear();
            rec.addedAsked.clear();
            rec.offersRamp = variant != 0;
            rec.offers = variant == 0;
            render2d::beginFrame();
            submitPlaced(queue, texture, 0, 0, {tint, tint, tint, tint}, style);
            render2d::render(queue, true);
            EXPECT_EQ(rec.addedAsked.size(), variant == 0 ? 0u : 1u) << style;
            ASSERT_EQ(rec.draws.size(), 1u) << style << " " << variant;
            EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture);
            EXPECT_EQ(rec.draws[0].material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL);
            EXPECT_EQ(rec.draws[0].corners.size(), 6u);
        }
        rec.offersRamp = true;
        rec.offers = true;
        rec.calls.clear();
        rec.addedAsked.clear();
        irr::video::S3DVertex ends[2] = {S3DVertex(0, 0, 0, 0, 0, -1, SColor(tint), 0, 0),
                                         S3DVertex(4, 0, 0, 0, 0, -1, SColor(tint), 1, 0)};
        submitLine(queue, &texture, style, ends);
        render2d::render(queue, true);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_TRUE(rec.calls[0].lines);
        EXPECT_TRUE(rec.addedAsked.empty());
    }
}

// A textured batch of style 10 is drawn, where the target makes faded
// copies, in runs of its triangles in their order: a run whose corners share
// one alpha, opaque too, through the target's copy with its texels' alpha
// replaced by that alpha, in style 0's material, its corners as they are; a
// triangle whose corners differ in alpha with the texture in style 10's own
// material. An opaque run over a texture the target gives back as it is
// draws with it, never dropped. Without copies it is one draw as before.
TEST(Render2D, TexturedStyle10BatchesAreDrawnAsStyle0ThroughCopiesOfTheirVertexAlpha)
{
    using namespace irr::video;
    FadeScene scene;
    auto& [rec, texture, queue] = scene;
    const uint32_t half = 0x80FF8040, opaque = 0xFF102030;
    render2d::beginFrame();
    scene.submitAt({half, half, half, half}, 10);
    scene.submitAt({opaque, opaque, opaque, opaque}, 10);
    scene.submitAt({half, half, 0x20FFFFFF, half}, 10);
    render2d::render(queue, true);
    EXPECT_EQ(rec.replacedAsked, (std::vector<uint8_t>{0x80, 0xFF}));
    EXPECT_TRUE(rec.asked.empty());
    EXPECT_TRUE(rec.addedAsked.empty());
    const struct
    {
        int alpha; // -1: the texture itself, in style 10's material
        size_t indices;
        uint32_t colour;
    } runs[] = {{0x80, 6, half}, {0xFF, 6, opaque}, {0x80, 3, half}, {-1, 3, half}};
    ASSERT_EQ(rec.draws.size(), std::size(runs));
    for (size_t i = 0; i < std::size(runs); ++i) {
        const RampRecorder::Draw& d = rec.draws[i];
        ASSERT_EQ(d.corners.size(), runs[i].indices) << i;
        EXPECT_EQ(d.corners[0].Color.color, runs[i].colour) << i;
        if (runs[i].alpha < 0) {
            EXPECT_EQ(d.material.getTexture(0), &texture) << i;
            EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_VERTEX_ALPHA) << i;
            continue;
        }
        EXPECT_NE(d.material.getTexture(0), &texture) << i;
        EXPECT_EQ(rec.colourOf[d.material.getTexture(0)], uint32_t(runs[i].alpha) << 24 | 0x00FFFFFFu) << i;
        EXPECT_EQ(d.material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL) << i;
        EXPECT_EQ(d.material.BlendOperation, EBO_ADD) << i;
    }
    EXPECT_EQ(rec.draws[3].corners[2].Color.color, 0x20FFFFFFu);
    EXPECT_EQ(rec.dropped.size(), 2u);
    EXPECT_EQ(rec.currentMaterial.getTexture(0), &texture) << "the last material names no copy";

    // Opaque corners over texels the target keeps: the texture itself.
    rec.opaqueSources = true;
    rec.draws.clear();
    rec.dropped.clear();
    rec.copies.clear();
    render2d::beginFrame();
    scene.submitAt({opaque, opaque, opaque, opaque}, 10, 1);
    render2d::render(queue, true);
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture);
    EXPECT_EQ(rec.draws[0].material.MaterialType, EMT_TRANSPARENT_ALPHA_CHANNEL);
    EXPECT_TRUE(rec.dropped.empty());
    EXPECT_TRUE(rec.copies.empty());
    rec.opaqueSources = false;

    // No copy offered: one draw as it was.
    rec.offers = false;
    rec.draws.clear();
    rec.replacedAsked.clear();
    render2d::beginFrame();
    scene.submitAt({half, half, half, half}, 10);
    scene.submitAt({half, half, half, half}, 10);
    render2d::render(queue, true);
    EXPECT_EQ(rec.replacedAsked.size(), 1u);
    ASSERT_EQ(rec.draws.size(), 1u);
    EXPECT_EQ(rec.draws[0].material.getTexture(0), &texture);
    EXPECT_EQ(rec.draws[0].material.MaterialType, EMT_TRANSPARENT_VERTEX_ALPHA);
    EXPECT_EQ(rec.draws[0].corners.size(), 12u);
}

// An added copy's texel: each channel the amount the added styles add
// (channel times the colour's, times the texel's alpha and the colour's,
// over 255^3, rounded) and one more when above 0, at most 255, for the
// software renderer's add, which drops one; the texel's alpha kept.
TEST(Render2D, AnAddedTexelIsPremultipliedForTheSoftwareRenderersAdd)
{
    // Texel, colour, copy's texel.
    const uint32_t cases[][3] = {{0xFF808080, 0xFFFFFFFF, 0xFF818181}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                 {0x80FFFFFF, 0xFFFFFFFF, 0x80818181}, {0xFFFFFFFF, 0x80FF8040, 0xFF814121},
                                 {0xEEEEEEEE, 0xFFFFFFFF, 0xEEDFDFDF}, {0x00FFFFFF, 0xFFFFFFFF, 0x00000000},
                                 {0xFF010101, 0x01FFFFFF, 0xFF000000}, {0xFFFFFFFF, 0x00FFFFFF, 0xFF000000}};
    for (const auto& c : cases)
        EXPECT_EQ(render2d::addedTexel(c[0], c[1]), c[2]) << std::hex << c[0] << " " << c[1];
    for (uint32_t t = 0; t < 256; t += 3)
        for (uint32_t c = 0; c < 256; c += 5)
            for (uint32_t a : {0u, 1u, 0x40u, 0x80u, 0xFEu, 0xFFu}) {
                const uint32_t texel = a << 24 | t << 16 | (255 - t) << 8 | (t / 2);
                const uint32_t colour = (255 - a) << 24 | c << 16 | 0xFF << 8 | (c / 3);
                const uint32_t got = render2d::addedTexel(texel, colour);
                ASSERT_EQ(got >> 24, a);
                for (int shift : {16, 8, 0}) {
                    const double amount = double((texel >> shift) & 0xFF) * double((colour >> shift) & 0xFF) *
                                          double(a) * double(255 - a) / (255.0 * 255.0 * 255.0);
                    const uint32_t channel = (got >> shift) & 0xFF;
                    // What the renderer adds of it: the channel less one.
                    const uint32_t added = channel == 0 ? 0 : channel - 1;
                    ASSERT_LE(std::abs(double(added) - amount), amount > 254.5 ? 1.5 : 0.5)
                        << std::hex << texel << " " << colour << " " << shift;
                }
            }
}

// A faded copy's texel: the alpha times the texel's, rounded; the colour kept.
TEST(Render2D, AFadedTexelMultipliesItsAlpha)
{
    EXPECT_EQ(render2d::fadedTexel(0xFF123456, 0x80), 0x80123456u);
    EXPECT_EQ(render2d::fadedTexel(0x80123456, 0x80), 0x40123456u);
    EXPECT_EQ(render2d::fadedTexel(0x80FFFFFF, 0xFF), 0x80FFFFFFu);
    EXPECT_EQ(render2d::fadedTexel(0xFFFFFFFF, 0), 0x00FFFFFFu);
    EXPECT_EQ(render2d::fadedTexel(0x01ABCDEF, 0x80), 0x01ABCDEFu);
    EXPECT_EQ(render2d::fadedTexel(0x00ABCDEF, 0xFF), 0x00ABCDEFu);
    for (uint32_t t = 0; t < 256; ++t)
        for (uint32_t a = 0; a < 256; ++a) {
            const uint32_t got = render2d::fadedTexel(t << 24 | 0x00010203u, uint8_t(a)) >> 24;
            ASSERT_LE(std::abs(double(got) - double(t * a) / 255.0), 0.5) << t << " " << a;
        }
}

// An index past an item's own vertices never reaches another item's.
TEST(Render2D, IndicesStayInsideTheirItem)
{
    WithRecorder with;
    FakeTexture t(8, 8);
    render2d::Queue queue;
    render2d::Quad first(&t);
    render2d::submit(queue, filled(first, 1));
    render2d::DrawItem bad = filled(first, 1);
    const uint32_t wild[6] = {0, 1, 99, 0, 2, 4};
    bad.indices = wild;
    render2d::submit(queue, bad);
    render2d::render(queue, true);
    ASSERT_FALSE(with.recorder.calls.empty());
    for (uint32_t index : with.recorder.calls.back().indices)
        EXPECT_LT(index, 8u);
}

// A clipped quad is cut to its clip rectangle when filled: corners,
// texture coordinates and colours move in together (the source is cut, not
// squeezed), either way round; a quad wholly outside it draws nothing. The
// clip is the whole rectangle, not the key's 16-bit copy.
TEST(Render2D, AClippedQuadIsCutToItsClipRectangle)
{
    FakeTexture texture(64, 32);
    struct Case
    {
        rect<int32_t> destination, clip;
        // x0, y0, x1, y1 and u0, v0, u1, v1 after the cut (all 0: nothing left).
        float corners[4], coords[4];
    };
    const Case cases[] = {
        // A source of (0, 0)-(32, 16) drawn at 40 x 20, cut to x 10-30, y 5-.
        {{0, 0, 40, 20}, {10, 5, 30, 40}, {10, 5, 30, 20}, {0.125f, 0.125f, 0.375f, 0.5f}},
        // Inside its clip: as it was.
        {{0, 0, 40, 20}, {-5, -5, 50, 50}, {0, 0, 40, 20}, {0, 0, 0.5f, 0.5f}},
        // Mirrored (right to left): the left end of the screen keeps the source's right end.
        {{40, 0, 0, 20}, {0, 0, 20, 20}, {20, 0, 0, 20}, {0.25f, 0, 0.5f, 0.5f}},
        // A clip wider than 16 bits holds.
        {{40000, 0, 40040, 20}, {0, 0, 40020, 20}, {40000, 0, 40020, 20}, {0, 0, 0.25f, 0.5f}},
        // Outside, beside or empty: nothing.
        {{0, 0, 40, 20}, {50, 0, 60, 20}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 40, 20}, {40, 0, 60, 20}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 40, 20}, {10, 10, 10, 15}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        render2d::Quad quad(&texture);
        quad.setDestination(c.destination).setSource(rect<int32_t>(0, 0, 32, 16)).setClip(&c.clip);
        const render2d::DrawItem item = filled(quad, 1);
        const bool nothing = c.corners[3] == 0;
        ASSERT_EQ(item.vertexCount, nothing ? 0u : 4u) << c.clip.UpperLeftCorner.X;
        if (nothing)
            continue;
        const irr::video::S3DVertex* v = quad.vertices;
        const float got[8] = {v[0].Pos.X, v[0].Pos.Y, v[3].Pos.X, v[3].Pos.Y,
                              v[0].TCoords.X, v[0].TCoords.Y, v[3].TCoords.X, v[3].TCoords.Y};
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(got[i], i < 4 ? c.corners[i] : c.coords[i - 4]) << c.clip.UpperLeftCorner.X << " " << i;
        EXPECT_FLOAT_EQ(v[1].Pos.X, v[3].Pos.X);
        EXPECT_FLOAT_EQ(v[2].Pos.Y, v[3].Pos.Y);
    }

    // Colours are cut with the corners: a left-to-right fade from black to
    // white cut to its right half starts grey.
    render2d::Quad fade(&texture);
    fade.setDestination(rect<int32_t>(0, 0, 100, 10));
    fade.vertices[0].Color = fade.vertices[2].Color = irr::video::SColor(0xFF000000);
    fade.vertices[1].Color = fade.vertices[3].Color = irr::video::SColor(0xFFFFFFFF);
    const rect<int32_t> right(50, 0, 100, 10);
    fade.setClip(&right);
    filled(fade, 1);
    EXPECT_NEAR(int(fade.vertices[0].Color.getRed()), 128, 1);
    EXPECT_EQ(fade.vertices[3].Color.color, 0xFFFFFFFFu);

    // What is left of nothing is not drawn.
    WithRecorder with;
    render2d::Queue queue;
    render2d::Quad outside(&texture);
    const rect<int32_t> away(500, 500, 600, 600);
    outside.setClip(&away);
    render2d::submit(queue, filled(outside, 1));
    render2d::render(queue, true);
    EXPECT_TRUE(with.recorder.calls.empty());
}

// The draw order is an integer that starts again each frame (a float that
// never resets stops counting exactly after 2^24 submissions).
TEST(Render2D, TheDrawOrderStartsAgainEachFrame)
{
    WithRecorder with;
    FakeTexture t(8, 8);
    render2d::Queue queue;
    render2d::beginFrame();
    render2d::Quad quad(&t);
    for (int i = 0; i < 3; ++i)
        render2d::submit(queue, filled(quad, 1));
    render2d::submit(queue, filled(quad, 0), /*advanceOrder=*/false);
    EXPECT_EQ(render2d::drawOrder, 3u);
    render2d::beginFrame();
    EXPECT_EQ(render2d::drawOrder, 0u);
    render2d::render(queue, true);
}

// Key-map items that do not advance the draw order (a frame's particles)
// share one order: their batches are drawn by their first items of the
// frame, the later first, whatever keys the queue held in frames before
// (a key kept from an earlier frame keeps its place in the map) and
// whatever the textures' addresses are.
TEST(Render2D, KeyBatchesOfOneOrderDrawByTheirFirstItemsWhateverTheQueueHeldBefore)
{
    WithRecorder with;
    Recorder& rec = with.recorder;
    FakeTexture ta(8, 8), tb(8, 8), tc(8, 8), td(8, 8);
    render2d::Queue queue;
    const struct
    {
        std::vector<FakeTexture*> submitted;
        std::vector<FakeTexture*> drawn;
    } frames[] = {
        {{&ta, &tb}, {&tb, &ta}},
        {{&tb, &ta}, {&ta, &tb}},
        {{&tc, &ta, &tb, &ta}, {&tb, &ta, &tc}},
        {{&ta, &td, &tc, &tb, &td}, {&tb, &tc, &td, &ta}},
        {{&td, &tc, &tb, &ta}, {&ta, &tb, &tc, &td}},
    };
    int frame = 0;
    for (const auto& f : frames) {
        rec.calls.clear();
        render2d::beginFrame();
        ++render2d::drawOrder; // as after the frame's first ordered quad
        for (FakeTexture* t : f.submitted) {
            render2d::Quad quad(t);
            render2d::submit(queue, filled(quad, 0), /*advanceOrder=*/false);
        }
        render2d::render(queue, false);
        std::vector<irr::video::ITexture*> drawn, want(f.drawn.begin(), f.drawn.end());
        for (const auto& call : rec.calls)
            drawn.push_back(call.texture);
        EXPECT_EQ(drawn, want) << "frame " << frame;
        ++frame;
    }
}

// Without a drawing driver nothing is queued; the report comes at once, then
// at most once a minute with the count of the minute.
TEST(Render2D, TheDedicatedServerCountsSubmissionsAndReportsThemOnceAMinute)
{
    render2d::DedicatedReport report;
    std::string line;
    EXPECT_TRUE(report.note(1000, line));
    EXPECT_EQ(line, "render2d: unexpected render on dedicated");
    for (int i = 0; i < 500; ++i)
        EXPECT_FALSE(report.note(1000 + uint64_t(i) * 100, line));
    EXPECT_TRUE(report.note(61'000, line));
    EXPECT_EQ(line, "render2d: unexpected render on dedicated (501 times in the last minute)");
    EXPECT_FALSE(report.note(61'001, line));
    EXPECT_EQ(report.total(), 503u);

    ConsoleCapture console;
    FakeTexture t(8, 8);
    render2d::Queue queue;
    render2d::Quad quad(&t);
    render2d::beginFrame();
    const uint64_t before = render2d::dedicatedReport().total();
    for (int i = 0; i < 1000; ++i)
        render2d::submit(queue, filled(quad, 1));
    EXPECT_EQ(render2d::dedicatedReport().total(), before + 1000);
    EXPECT_LE(console.count("render2d: unexpected render on dedicated"), 1u);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.vertices.empty());
    EXPECT_EQ(render2d::drawOrder, 1000u);
    // The flush of an empty screen queue draws nothing and keeps going.
    render2d::batching = true;
    render2d::flushScreen();
    render2d::batching = false;
}

} // namespace
