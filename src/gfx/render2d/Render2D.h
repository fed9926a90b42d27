#pragma once
// render2d: the 2D batching renderer. Callers describe what they draw as
// textured quads; a filled quad becomes a draw item with a material key, and
// the key, not a whole material, is what draws are merged on. Items are
// queued during a frame and drawn by render(), through the one mesh buffer
// view, in as few driver calls as the keys allow.
//
// Two ways into a queue (the draw item's flag byte chooses):
//  - flag 0: the key map. Everything with one key is drawn in one call,
//    whatever came between; for things whose order the depth buffer keeps
//    (sprites carry their own depth) or that do not overlap. The batches are
//    drawn by their first items of the frame, the later first.
//  - flag 1: the ordered batches. Drawn after the key map, in submission
//    order; neighbours with equal keys are merged into one call.
//
// Without a drawing driver (the dedicated server's null driver) nothing is
// queued: a submission is counted and reported on the console at most once
// a minute, with the count.
#include <S3DVertex.h>
#include <SMaterial.h>
#include <dimension2d.h>
#include <matrix4.h>
#include <rect.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace irr::video { class ITexture; class IVideoDriver; }
namespace irr::scene { class IMeshBuffer; }

namespace render2d {

// What a batch is merged on. Equal when every field is equal.
struct MaterialKey
{
    // 0-7: the script's RenderStyle values (normal, light, outline,
    // outline_front, additive, subtractive, shadow, solid); 8 alpha-ref
    // without blending; 9 depth only; 10 blended by vertex colour alone.
    int32_t renderStyle = 0;
    // 1 bilinear, 2 trilinear, else none.
    int32_t filter = 0;
    irr::video::ITexture* texture = nullptr; // not owned, compared by identity
    bool depthTest = true;
    bool depthWrite = true;
    // 1: the index list is lines; else triangles.
    int32_t primitive = 0;
    // x, y, width, height; all -1: none. Separates batches; the quad's own
    // clip rectangle (whole, not narrowed) is what cuts it.
    int16_t clipX = -1, clipY = -1, clipW = -1, clipH = -1;

    bool operator==(const MaterialKey& other) const;
    bool operator!=(const MaterialKey& other) const { return !(*this == other); }
};

struct MaterialKeyHash
{
    size_t operator()(const MaterialKey& key) const;
};

// The material a key draws with.
irr::video::SMaterial materialFromKey(const MaterialKey& key);

// One quad, built on the caller's stack. Vertices: top-left, top-right,
// bottom-left, bottom-right.
struct Quad
{
    // White vertices, default key with the texture, source = the whole
    // texture (its getSize()), destination 0 with size-from-source.
    explicit Quad(irr::video::ITexture* texture);

    Quad& setDestination(const irr::core::rect<int32_t>& destination);
    // Destination at (x, y) of the texture's size; sets size-from-source.
    Quad& setPosition(int32_t x, int32_t y);
    Quad& setSource(const irr::core::rect<int32_t>& source);
    // Null keeps the clip rectangle. The key holds it narrowed to 16 bits;
    // the quad keeps it whole and is cut to it when filled.
    Quad& setClip(const irr::core::rect<int32_t>* clip);
    Quad& setColour(irr::video::SColor colour);

    irr::video::S3DVertex vertices[4];
    MaterialKey key;
    int32_t dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
    int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    bool sizeFromSource = true;
    bool clipped = false;
    irr::core::rect<int32_t> clip;
};

// The two triangles of a quad: top-left, top-right, bottom-right and
// top-left, bottom-right, bottom-left.
extern const uint32_t kQuadIndices[6];

struct DrawItem
{
    MaterialKey key;
    const irr::video::S3DVertex* vertices = nullptr;
    uint64_t vertexCount = 0;
    const uint32_t* indices = nullptr;
    uint64_t primitiveCount = 0;
    uint8_t flag = 0; // 1: ordered; 0: merged by key
};

// Fills the quad's positions and texture coordinates (the quad's texture
// must be non-null) and writes the item (flag 0). A clipped quad is cut to
// its clip rectangle: its corners move in, the texture coordinates and
// colours with them (the source is cut, never squeezed); a quad wholly
// outside it gives an item of no vertices, which draws nothing.
void FillQuad(DrawItem& item, Quad& quad);

struct KeyBatch
{
    std::vector<uint32_t> indices;
    uint32_t order = 0;
    // Where its first item of the frame went in the queue's vertices: among
    // batches of one order (items that do not advance it) the later first
    // item is drawn first, as a later order is. Without it their order would
    // be the key map's, which hangs on the textures' addresses and on every
    // key the queue has held before.
    uint64_t first = 0;
};

struct Batch
{
    std::vector<uint32_t> indices;
    uint32_t order = 0;
    MaterialKey key;
};

struct DrawCallback
{
    std::function<void()> call;
    uint32_t order = 0;
};

struct Queue
{
    std::vector<irr::video::S3DVertex> vertices;
    std::unordered_map<MaterialKey, KeyBatch, MaterialKeyHash> keyMap;
    std::vector<Batch> batches;
    std::vector<DrawCallback> callbacks;

    bool empty() const;
};

// What a faded copy of a texture is made for (see kFadedCopyName): a run of
// a batch's triangles whose corners share one colour.
struct Fade
{
    // Style 0: the texels' alpha times the colour's alpha (the driver tints
    // them itself).
    static Fade alpha(uint8_t alpha) { return Fade{false, uint32_t(alpha) << 24 | 0x00FFFFFFu}; }
    // The added and subtracted styles (1-6): the texels premultiplied by the
    // whole colour (addedTexel).
    static Fade added(uint32_t colour) { return Fade{true, colour}; }
    // Style 10: the texels' alpha replaced by the colour's alpha (the driver
    // tints them itself).
    static Fade vertexAlpha(uint8_t alpha) { return Fade{false, uint32_t(alpha) << 24 | 0x00FFFFFFu, true}; }

    bool isAdded = false;
    uint32_t colour = 0xFFFFFFFFu;
    bool replacesAlpha = false;
};

// Where batches go: the video driver, or a test's recorder around it.
class DrawTarget
{
public:
    virtual ~DrawTarget() = default;
    virtual void setMaterial(const irr::video::SMaterial& material) = 0;
    // Triangles: the mesh buffer's index list.
    virtual void drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) = 0;
    // Lines: pairs of indices into the vertices.
    virtual void drawLines(const irr::video::S3DVertex* vertices, uint32_t vertexCount, const uint32_t* indices,
                           uint32_t lineCount) = 0;
    virtual irr::core::matrix4 getTransform(int state) = 0;
    virtual void setTransform(int state, const irr::core::matrix4& matrix) = 0;
    // The size of what is drawn into, in pixels.
    virtual irr::core::dimension2d<uint32_t> screenSize() = 0;
    // The alpha ramp (kAlphaRampWidth x 2 white texels, alpha a over the
    // four columns from 4a) that translucent untextured batches blend
    // through; null: they are drawn untextured.
    virtual irr::video::ITexture* alphaRamp() { return nullptr; }
    // A texture for drawing `source` in the colour of `fade` where the
    // driver blends a textured triangle by its texels alone (see
    // kFadedCopyName); null: it is drawn with `source` as it is, in its
    // style's own material. An added fade may give `source` itself, when its
    // texels are already what the driver's add wants (see addedTexel).
    // `budget` is the texels still allowed for copies in this pass: a copy
    // (or the look at a source given back as it is) takes its texels from
    // it, and none is made past it.
    virtual irr::video::ITexture* fadedCopy(irr::video::ITexture* source, const Fade& fade, uint64_t& budget)
    {
        (void)source, (void)fade, (void)budget;
        return nullptr;
    }
    // Takes away a copy that fadedCopy made, once it is drawn (never the
    // source it was asked for).
    virtual void dropFadedCopy(irr::video::ITexture* copy) { (void)copy; }
    // Whether fadedCopy may make copies at all: when not, a batch's corners
    // are not looked at for them.
    virtual bool makesFadedCopies() const { return false; }
};

// A target over a video driver.
class DriverTarget : public DrawTarget
{
public:
    explicit DriverTarget(irr::video::IVideoDriver* driver) : driver(driver) {}
    void setMaterial(const irr::video::SMaterial& material) override;
    void drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) override;
    void drawLines(const irr::video::S3DVertex* vertices, uint32_t vertexCount, const uint32_t* indices,
                   uint32_t lineCount) override;
    irr::core::matrix4 getTransform(int state) override;
    void setTransform(int state, const irr::core::matrix4& matrix) override;
    irr::core::dimension2d<uint32_t> screenSize() override;
    // The driver's texture named kAlphaRampName, made when it has none;
    // none on the null driver, which draws nothing.
    irr::video::ITexture* alphaRamp() override;
    // A copy on the software renderer only, the one driver that blends a
    // textured triangle by its texels alone; the others weigh them by the
    // vertex colour themselves.
    irr::video::ITexture* fadedCopy(irr::video::ITexture* source, const Fade& fade, uint64_t& budget) override;
    void dropFadedCopy(irr::video::ITexture* copy) override;
    bool makesFadedCopies() const override;

    irr::video::IVideoDriver* driver;
};

// Untextured batches of render style 0 or 10 blend by their vertex colours'
// alpha. Not every driver blends an untextured triangle by it (the software
// renderer fills it opaque), and no material multiplies a texture's alpha by
// the vertex colour's alike on every driver; but all blend by a texture's
// alpha. So such a batch, when any of its corners is translucent, is drawn
// as style 0 with the alpha ramp: each corner's u picks its alpha from the
// ramp and its own alpha becomes 255, the ramp's white texels taking the
// corner's colour. The ramp gives each alpha four columns and u points at
// their middle, so a sample half a texel off or filtered keeps the alpha.
inline constexpr const char* kAlphaRampName = "orv:render2d-alpha";
inline constexpr uint32_t kAlphaRampWidth = 1024;
// The ramp's colour at column x, either row.
uint32_t alphaRampTexel(uint32_t x);
// The texture coordinate u of the ramp's alpha a (v: 0.5).
float alphaRampU(uint8_t alpha);
// A new driver texture of the ramp under the name (32-bit, no mip maps);
// null without a driver.
irr::video::ITexture* makeAlphaRamp(irr::video::IVideoDriver* driver, const char* name);

// Textured batches of render style 0 blend by their texels' alpha times
// their vertex colours' alpha. The software renderer blends a textured
// triangle by its texels' alpha alone (the vertex colour only tints it), so
// there each run of a batch's triangles whose corners share one translucent
// alpha a is drawn with a copy of its texture whose texels' alpha is
// multiplied by a (rounded), made for that batch under kFadedCopyName and
// taken away once the batch is drawn. A triangle whose corners differ in
// alpha, or are opaque, is drawn with the texture as it is. The copies of
// one pass (one queue's render) take at most kFadedCopyBudget texels; past
// it, runs are drawn with the texture as it is.
//
// Textured batches of the added styles (1-4) add their texels' colour times
// their vertex colour, weighted by the texels' alpha times the vertex
// colour's, to what lies under them. The software renderer's add material
// ignores both alphas and the vertex colour (and, without depth writes,
// adds but half the texel), so there each run of such a batch's triangles
// whose corners share one colour is drawn through a copy premultiplied by
// that colour (addedTexel) with the renderer's other add, the vertex-alpha
// material, over white corners. Opaque texels in opaque white need no copy:
// the texture as it is is drawn that way. Triangles whose corners differ
// are drawn as before. The copies share the pass's budget.
//
// Textured batches of the subtracted styles (5, 6) take the same amount from
// what lies under them. The software renderer has no subtracting blend, but
// its one-texture blend material turns a channel c over (to 256 - c, give or
// take 2; see Render2D.cpp), so there a run whose corners share one colour is
// turned over, has its added copy added and is turned back, a group of its
// triangles that covers no pixel twice at a time. Each channel comes within
// 2 of what is under less the amount, and at most 3 where that is below 0;
// under the run's texels that take nothing, within 2 of what was there.
//
// Textured batches of style 10 blend their texels tinted by the vertex
// colour by the colour's alpha alone. The software renderer's vertex-alpha
// material adds them instead, so there a run whose corners share one alpha
// is drawn as style 0 through a copy whose texels' alpha is that alpha (an
// opaque texture in opaque corners needs none).
inline constexpr const char* kFadedCopyName = "orv:render2d-faded";
inline constexpr uint64_t kFadedCopyBudget = uint64_t(1) << 22;
// A texel (A8R8G8B8) of a copy at alpha a.
uint32_t fadedTexel(uint32_t texel, uint8_t alpha);
// A texel (A8R8G8B8) of an added copy in the colour (A8R8G8B8), for the
// software renderer's vertex-alpha add (found in Render2D.cpp): each channel
// c of the texel becomes the c * colour's * texel alpha * colour's alpha /
// 255^3 that is to be added (rounded), plus one when above 0, at most 255;
// the texel's alpha is kept.
uint32_t addedTexel(uint32_t texel, uint32_t colour);

// The drawing driver of the moment, or null (the null driver, no device).
// The graphics object installs where it comes from.
using DriverSource = irr::video::IVideoDriver* (*)();
void setDriverSource(DriverSource source);
irr::video::IVideoDriver* drawingDriver();
// A target used instead of the driver's while set (null: none). Tests wrap
// the driver with a recorder here.
void setTargetOverride(DrawTarget* target);

// The queues: the world's (drawn by the frame's pass in world mode), the
// screen's (pixels) and the HUD's (world points drawn over the whole world
// at the HUD stage of the frame: the sprites' HUD quads).
extern Queue worldQueue;
extern Queue screenQueue;
extern Queue hudQueue;
// Advances by one for each filled quad submitted; the order of ordered
// batches within a frame. Starts again at 0 each frame (beginFrame).
extern uint32_t drawOrder;
// Set only while the GUI environment draws its elements (flushScreen draws then).
extern bool batching;

// Starts a frame: the draw order starts again.
void beginFrame();

// Hands a draw item to a queue. Advances drawOrder when advanceOrder is set
// (every filled quad but the sprites'). Without a drawing driver nothing is
// queued and the submission is counted for the dedicated report.
void submit(Queue& queue, const DrawItem& item, bool advanceOrder = true);
// Fills an item from the quad (FillQuad) and hands it to the screen queue
// with the given flag.
void submitScreenQuad(Quad& quad, uint8_t flag = 1);
// Queues a callback drawn among the key-map batches by its order value.
void submitCallback(Queue& queue, std::function<void()> call, uint32_t order);

// Draws and empties the queue. Screen mode: pixel projection, identity view
// and world; else only the world is set to identity. The driver's three
// transforms are restored afterwards. Without a target it only empties.
void render(Queue& queue, bool screenMode);
// render(screenQueue, true) while batching is set.
void flushScreen();
// Pixels to clip space as the screen mode maps them (y down; larger z lies
// nearer): the projection of every screen-space draw.
irr::core::matrix4 pixelProjection(float w, float h);
// Empties both queues without drawing: what they hold names the textures
// of a driver that is going away.
void discardQueues();

// The dedicated server's report of submissions: the first at once, then at
// most one a minute carrying how many came since the last line.
class DedicatedReport
{
public:
    // Counts one submission at nowMs (a monotonic clock); true with the line
    // to print when one is due.
    bool note(uint64_t nowMs, std::string& line);
    uint64_t total() const { return count; }

private:
    uint64_t count = 0;
    uint64_t unreported = 0;
    uint64_t lastLineMs = 0;
    bool printedOnce = false;
};
inline constexpr const char* kDedicatedLine = "render2d: unexpected render on dedicated";
// The process's report (what submit() uses).
DedicatedReport& dedicatedReport();
// Counts one render submission that found no drawing driver in the process's
// report and prints the report's line, in the console's default colour, when
// one is due. Every
// drawing path that runs without a driver (quads, the map's tiles, the
// script render functions and meshes) reports here, so that a server prints
// one counted line a minute whatever draws.
void noteDedicatedRender();

} // namespace render2d
