/*
 * Turns the drawing calls of scripts into indexed triangle lists for the video driver and
 * registers them with the script engine. A call is checked first, then its vertices and indices
 * are built in one shared scratch state or taken straight from the script's arrays, and a single
 * draw step picks the material and submits them. The render-state switches only edit the shared
 * material, so they show from the next textured draw on, while transforms, fog and ambient light
 * go to the driver at once. Input that fails a check prints a rate-bounded line and changes
 * nothing it was meant to set or draw.
 */
#include "gfx/RenderBindings.h"

#include <IVideoDriver.h>
#include <ITexture.h>
#include <SMaterial.h>

#include <angelscript.h>

#include "blob/Blob.h"
#include "blob/BlobScriptHandles.h"
#include "components/Sprite.h"
#include "console/Console.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/script/MatrixBindings.h"
#include "gfx/MeshBindings.h"
#include "gfx/RenderCallbacks.h"
#include "gfx/RenderScriptSupport.h"
#include "gfx/script/ScriptRegistration.h"
#include "script_bindings/NativeArray.h"

using namespace AngelScript;
using irr::video::S3DVertex;
using FloatArray = NativeArray<f32>;
using PositionArray = NativeArray<Vec2f>;
using ColourArray = NativeArray<SColor>;
using IndexArray = NativeArray<u16>;
using VertexArray = NativeArray<NativeArrayVertex>;

// The raw vertex lists are handed to the driver by a pointer cast, which needs both records to
// have the same size. The assertion sees the size only: the order and types of the fields must be
// kept alike by hand.
static_assert(sizeof(NativeArrayVertex) == sizeof(S3DVertex));

namespace {

// The most vertices one list may have: 16-bit indices reach no further.
constexpr u32 kMaxVertices = 65535;

enum class Mode { Triangles, Quads };

// One instance serves every script and lasts from call to call: render switches stay as last set,
// and the two lists keep their storage so that a draw of a similar size need not allocate again.
struct RenderState
{
    // The textured material (layer 0 takes each draw's texture) and the plain
    // one; the render-state setters change only the textured one.
    irr::video::SMaterial textured;
    irr::video::SMaterial plain;
    // Rewritten by the functions that take position arrays; the raw lists leave it alone.
    std::vector<S3DVertex> vertices;
    std::vector<u16> indices;
    // What the index list was generated for; none after a copy.
    bool generated = false;
    // Together with the count this is the key of the generated list. The mode must be part of it:
    // 12 vertices give 12 indices as triangles but 18 as quads.
    Mode generatedMode = Mode::Triangles;
    u32 generatedCount = 0;
    renderscript::WorldspaceTransformSource worldspace = nullptr;
};

RenderState& state()
{
    // The library's default records, but unlit: lit, the vertex colours of a
    // list count only under lights the script never set, and every list came
    // out black.
    static RenderState s = [] {
        RenderState made;
        made.textured.Lighting = false;
        made.plain.Lighting = false;
        return made;
    }();
    return s;
}

using renderscript::refuse;

// A script draws every frame: each of these refusals (its kind a literal of
// its own) goes through the rate-bounded lines.
void mismatchLine(const char* kind, u32 positions, const char* other, u32 count)
{
    refuse(kind, fmt::sprintf("error: mismatched vertex count! %s = %d, %s = %d", "position", int(positions), other,
                              int(count)));
}

void senseLine(const char* kind, const char* what, const char* name, u32 count, u32 multiple)
{
    refuse(kind, fmt::sprintf("error: %s count doesn't make sense! %s count == %d, should be multiple of %d", what,
                              name, int(count), int(multiple)));
}

// Must pass before indices are generated, as those are cut to 16 bits: 65535 vertices are let
// through, while with 65537 the last index, 65536, would wrap to 0.
bool withinVertexLimit(const char* name, u32 count)
{
    if (count <= kMaxVertices)
        return true;
    refuse("vertex count", "error: too many vertices! " + std::string(name) + " count == " + std::to_string(count) + ", at most " +
           std::to_string(kMaxVertices));
    return false;
}

// Every index below the vertex count.
bool indicesInRange(const u16* indices, size_t count, u32 vertexCount)
{
    // The driver reads vertices wherever the indices point, so one index too high would read past
    // the end of the list. The first bad one ends the search; an empty list passes.
    for (size_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount) {
            refuse("index range", "error: index out of range! index == " + std::to_string(indices[i]) +
                   ", vertex count == " + std::to_string(vertexCount));
            return false;
        }
    return true;
}

// The generated index list for `count` vertices, reused while unchanged.
void generateIndices(Mode mode, u32 count)
{
    RenderState& s = state();
    // Scripts tend to draw the same number of vertices frame after frame, and the indices depend
    // on nothing but mode and count, so an equal key means the list is right already.
    if (s.generated && s.generatedMode == mode && s.generatedCount == count)
        return;
    if (mode == Mode::Triangles) {
        // Triangles share no vertices here, so the list simply counts up: 6 vertices give 0 to 5.
        s.indices.resize(count);
        for (u32 i = 0; i < count; ++i)
            s.indices[i] = u16(i);
    } else {
        // Each quad becomes two triangles that share the edge between its first and third corner.
        // Eight vertices give 12 indices, the second quad being 4, 5, 6 and 6, 7, 4. Callers have
        // checked that the count is a multiple of four.
        s.indices.resize(size_t(count / 4) * 6);
        size_t at = 0;
        for (u32 b = 0; b + 3 < count; b += 4) {
            const u16 base = u16(b);
            for (u16 offset : {0, 1, 2, 2, 3, 0})
                s.indices[at++] = u16(base + offset);
        }
    }
    s.generated = true;
    s.generatedMode = mode;
    s.generatedCount = count;
}

void copyIndices(const IndexArray& index)
{
    RenderState& s = state();
    s.indices.assign(index.elements.begin(), index.elements.end());
    // The list no longer matches the key of the last generated one. Left set, the flag would let a
    // later draw with that mode and count reuse these script indices.
    s.generated = false;
}

// The draw step shared by every drawing function.
void drawScriptTriangles(const std::string& texture, const S3DVertex* vertices, u32 vertexCount, const u16* indices,
                         u32 indexCount)
{
    // Without a drawing driver (a server's null driver, or no device yet)
    // the draw is only counted.
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!drawing) {
        render2d::noteDedicatedRender();
        return;
    }
    // A texture that isn't found does not stop the draw: the list is then drawn with the plain
    // material, in its vertex colours alone, and the script's render switches have no effect on
    // it.
    irr::video::ITexture* found = renderscript::findTexture(texture);
    // The 2D drawing queued so far has to go out before this list, which reaches the driver at
    // once; otherwise things queued earlier would be drawn over it.
    render2d::render(render2d::screenQueue, true);
    RenderState& s = state();
    irr::video::SMaterial* material = &s.plain;
    if (found) {
        s.textured.TextureLayer[0].Texture = found;
        material = &s.textured;
    }
    drawing->setMaterial(*material);
    // The driver wants the number of triangles, not of indices: 12 indices are 4 triangles. The
    // pointers need to hold only for the length of this call, since a script array may change
    // right after it.
    drawing->drawVertexPrimitiveList(vertices, vertexCount, indices, indexCount / 3, irr::video::EVT_STANDARD,
                                     irr::scene::EPT_TRIANGLES, irr::video::EIT_16BIT);
    // The record keeps no texture between draws (a script may destroy it).
    s.textured.TextureLayer[0].Texture = nullptr;
}

// The six functions over position, uv and colour arrays.
void drawFromArrays(const std::string& texture, f32 z, const PositionArray& pos, const PositionArray& uv,
                    const ColourArray* rgb, const IndexArray* index, Mode mode)
{
    // The position count is the measure for the other arrays. All count checks come before the
    // shared state is touched, because the loop below reads uv and colours at each position's
    // index without a check of its own.
    const u32 count = pos.length();
    if (uv.length() != count)
        return mismatchLine("uv count", count, "uv", uv.length());
    if (rgb && rgb->length() != count)
        return mismatchLine("colour count", count, "color", rgb->length());
    // With explicit indices, the number of vertices is free, as corners may be shared: a rectangle
    // can have 4 positions and 6 indices. Only the index count must then make whole triangles, and
    // the mode is not looked at.
    if (index) {
        if (index->length() % 3 != 0)
            return senseLine("index count", "index", "index", index->length(), 3);
    } else {
        const u32 multiple = mode == Mode::Quads ? 4 : 3;
        if (count % multiple != 0)
            return senseLine("position count", "vertex", "position", count, multiple);
    }
    if (!withinVertexLimit("position", count))
        return;
    RenderState& s = state();
    s.vertices.resize(count);
    for (u32 i = 0; i < count; ++i) {
        const Vec2f& p = pos.elements[i];
        const Vec2f& t = uv.elements[i];
        // The normal is left at zero, which does no harm as the materials are unlit. Without a
        // colour array each vertex is opaque white.
        s.vertices[i] = S3DVertex(p.X, p.Y, z, 0, 0, 0, rgb ? rgb->elements[i] : SColor(0xFFFFFFFF), t.X, t.Y);
    }
    if (index) {
        // Checked before the copy, so that a refused list leaves the stored indices and their key
        // as they were.
        if (!indicesInRange(index->elements.data(), index->elements.size(), count))
            return;
        copyIndices(*index);
    } else {
        generateIndices(mode, count);
    }
    // Empty arrays pass the checks above, as 0 is a multiple of 3 and of 4, and end here without a
    // line.
    if (s.vertices.empty() || s.indices.empty())
        return;
    drawScriptTriangles(texture, s.vertices.data(), count, s.indices.data(), u32(s.indices.size()));
}

void triangles(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv)
{
    drawFromArrays(t, z, pos, uv, nullptr, nullptr, Mode::Triangles);
}
void trianglesIndexed(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv,
                      const IndexArray& index)
{
    drawFromArrays(t, z, pos, uv, nullptr, &index, Mode::Triangles);
}
void trianglesColored(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv,
                      const ColourArray& rgb)
{
    drawFromArrays(t, z, pos, uv, &rgb, nullptr, Mode::Triangles);
}
void trianglesColoredIndexed(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv,
                             const ColourArray& rgb, const IndexArray& index)
{
    drawFromArrays(t, z, pos, uv, &rgb, &index, Mode::Triangles);
}
void quads(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv)
{
    drawFromArrays(t, z, pos, uv, nullptr, nullptr, Mode::Quads);
}
void quadsColored(const std::string& t, f32 z, const PositionArray& pos, const PositionArray& uv,
                  const ColourArray& rgb)
{
    drawFromArrays(t, z, pos, uv, &rgb, nullptr, Mode::Quads);
}

// A view of the script's own array, not a copy: the pointer holds only while the array is neither
// resized nor destroyed.
const S3DVertex* vertexData(const VertexArray& verts)
{
    return reinterpret_cast<const S3DVertex*>(verts.elements.data());
}

// Draws straight from the script's vertices, so only the indices come from the shared state. Both
// checks must come before the indices are generated.
void rawList(const std::string& texture, const VertexArray& verts, Mode mode)
{
    const u32 count = verts.length();
    const u32 multiple = mode == Mode::Quads ? 4 : 3;
    if (count % multiple != 0)
        return senseLine("verts count", "vertex", "verts", count, multiple);
    if (!withinVertexLimit("verts", count))
        return;
    generateIndices(mode, count);
    RenderState& s = state();
    if (count == 0 || s.indices.empty())
        return;
    drawScriptTriangles(texture, vertexData(verts), count, s.indices.data(), u32(s.indices.size()));
}
void rawTriangles(const std::string& t, const VertexArray& verts) { rawList(t, verts, Mode::Triangles); }
void rawQuads(const std::string& t, const VertexArray& verts) { rawList(t, verts, Mode::Quads); }
// Both lists stay in the script's arrays. As the shared indices are not touched, the generated
// list and its key remain good for the next draw.
void rawTrianglesIndexed(const std::string& texture, const VertexArray& verts, const IndexArray& index)
{
    if (index.length() % 3 != 0)
        return senseLine("index count", "index", "index", index.length(), 3);
    if (index.isEmpty() || verts.isEmpty())
        return;
    // Guards the driver's reads just as for the position arrays; here the limit is the length of
    // the raw vertex list.
    if (!indicesInRange(index.elements.data(), index.elements.size(), verts.length()))
        return;
    drawScriptTriangles(texture, vertexData(verts), verts.length(), index.elements.data(), index.length());
}

void setZBuffer(bool read, bool write)
{
    irr::video::SMaterial& m = state().textured;
    // With reading off, every pixel passes the depth comparison, and writing depth stays a
    // separate choice: a script can draw over everything and still leave its depth behind.
    m.ZBuffer = read ? irr::video::ECFN_LESSEQUAL : irr::video::ECFN_ALWAYS;
    m.ZWriteEnable = write;
}
void setAlphaBlend(bool on) { state().textured.BlendOperation = on ? irr::video::EBO_ADD : irr::video::EBO_NONE; }
void setBackfaceCull(bool cull) { state().textured.BackfaceCulling = cull; }

// Acts at once and is not queued, so it affects whatever is drawn after the call.
void clearZ()
{
    if (irr::video::IVideoDriver* driver = renderscript::videoDriver())
        driver->clearZBuffer();
}

// A transform from a script array; false (with the line) unless 16 elements.
bool matrixFrom(const char* kind, const FloatArray& a, const char* name, irr::core::matrix4& out)
{
    // Must come before the copy, which reads 16 elements without looking at the length. On a
    // refusal the output is left as it was.
    if (a.elements.size() != 16) {
        refuse(kind, fmt::sprintf("error: transformations must be 16 elements exactly, row major order! %s: %d", name,
                                  int(a.elements.size())));
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = a.elements[size_t(i)];
    return true;
}

void setOne(const char* kind, const FloatArray& a, const char* name, irr::video::E_TRANSFORMATION_STATE which)
{
    // The matrix starts without set values, which saves filling it twice. That is sound only
    // because a successful matrixFrom writes all 16 elements, and a failed one returns before the
    // matrix is used.
    irr::core::matrix4 m(irr::core::matrix4::EM4CONST_NOTHING);
    if (!matrixFrom(kind, a, name, m))
        return;
    // The array is checked before the driver is asked for, so a script learns of a wrong size even
    // where there is no driver.
    if (irr::video::IVideoDriver* driver = renderscript::videoDriver())
        driver->setTransform(which, m);
}
void setModel(const FloatArray& a) { setOne("model transform", a, "model", irr::video::ETS_WORLD); }
void setView(const FloatArray& a) { setOne("view transform", a, "view", irr::video::ETS_VIEW); }
void setProjection(const FloatArray& a) { setOne("projection transform", a, "projection", irr::video::ETS_PROJECTION); }
// The three are checked and set one by one: a view of the wrong size is refused and leaves the old
// view in place, while model and projection are still set.
void setTransform(const FloatArray& model, const FloatArray& view, const FloatArray& projection)
{
    setModel(model);
    setView(view);
    setProjection(projection);
}

void setTransformWorldspace()
{
    irr::video::IVideoDriver* driver = renderscript::videoDriver();
    irr::core::matrix4 view, projection;
    // All three conditions are tested before the first transform is set, so without a camera the
    // driver keeps the full set it had instead of a mix of old and new.
    if (!driver || !state().worldspace || !state().worldspace(view, projection))
        return;
    // An identity world matrix means that the vertices are taken as world positions already.
    driver->setTransform(irr::video::ETS_WORLD, irr::core::IdentityMatrix);
    driver->setTransform(irr::video::ETS_VIEW, view);
    driver->setTransform(irr::video::ETS_PROJECTION, projection);
}

void setTransformScreenspace()
{
    irr::video::IVideoDriver* driver = renderscript::videoDriver();
    CGraphics* graphics = getGraphics();
    if (!driver || !graphics)
        return;
    // A width or height of zero, or below, counts as 1, since both are divided by further down.
    const f32 w = f32(graphics->getScreenWidth() > 0 ? graphics->getScreenWidth() : 1);
    const f32 h = f32(graphics->getScreenHeight() > 0 ? graphics->getScreenHeight() : 1);
    irr::core::matrix4 p(irr::core::matrix4::EM4CONST_NOTHING);
    // Maps pixels with the origin at the top left to the -1 to 1 range, with y turned over: x
    // becomes 2x/w - 1 and y becomes 1 - 2y/h. On an 800 by 600 screen (0, 0) goes to (-1, 1),
    // (400, 300) to (0, 0) and (800, 600) to (1, -1). Depth is 1 - z/1000, so z 0 gives 1 and z
    // 1000 gives 0: the higher z has the lower depth and wins a less-or-equal test.
    const f32 elements[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -0.001f, 0, -1, 1, 1, 1};
    for (int i = 0; i < 16; ++i)
        p[i] = elements[i];
    driver->setTransform(irr::video::ETS_WORLD, irr::core::IdentityMatrix);
    driver->setTransform(irr::video::ETS_VIEW, irr::core::IdentityMatrix);
    driver->setTransform(irr::video::ETS_PROJECTION, p);
}

int addScript(int layer, const std::string& scriptName, const std::string& functionName, f32 z)
{
    // The blob id of 0 is only a filler: the runner looks at it only for records marked as
    // belonging to a blob.
    return renderCallbacks().add(layer, scriptName, functionName, z, 0, false);
}

int addBlobScript(int layer, CBlob* blob, const std::string& scriptName, const std::string& functionName)
{
    if (!blob) {
        refuse("null blob", "Render::addBlobScript - the blob is null; " + functionName + " of " + scriptName + " not added");
        return -1;
    }
    f32 z = 0;
    // The z is read once, when the callback is added: a sprite at 10 with a relative z of 0.5
    // gives 10.5, and later moves of the sprite do not reorder it. A blob without a sprite gets 0.
    if (CSprite* sprite = blob->sprite)
        z = sprite->getZ() + sprite->getRelativeZ();
    // The record keeps the network id and not the pointer, so the runner can tell when the blob
    // has gone.
    const int id = renderCallbacks().add(layer, scriptName, functionName, z, blob->getNetworkID(), true);
    // The script engine passes a handle parameter with a reference that the called function must
    // give back. It comes after the last use of the blob, and also when the list refused the
    // callback; a null handle carries no reference.
    releaseHandle(blob);
    return id;
}

void removeScript(int id) { renderCallbacks().remove(id); }

void setFog(SColor colour, int fogType, f32 start, f32 end, f32 density, bool pixelFog, bool rangeFog)
{
    irr::video::IVideoDriver* driver = renderscript::videoDriver();
    if (!driver)
        return;
    // A script can turn any integer into an enum value, so the range is checked before the cast.
    if (fogType < irr::video::EFT_FOG_EXP || fogType > irr::video::EFT_FOG_EXP2) {
        refuse("fog type", "Render::SetFog - " + std::to_string(fogType) + " is not a fog type; the fog is unchanged");
        return;
    }
    driver->setFog(colour, irr::video::E_FOG_TYPE(fogType), start, end, density, pixelFog, rangeFog);
}

void setAmbientLight(SColor colour)
{
    // The driver takes channels from 0 to 1, so each byte is divided by 255: 51 becomes 0.2 and
    // 255 becomes 1.
    if (irr::video::IVideoDriver* driver = renderscript::videoDriver())
        driver->setAmbientLight(irr::video::SColorf(f32(colour.getRed()) / 255.0f, f32(colour.getGreen()) / 255.0f,
                                                    f32(colour.getBlue()) / 255.0f, f32(colour.getAlpha()) / 255.0f));
}

} // namespace

namespace renderscript {
// These are references to the live lists, so a test must look at them, or copy them, before the
// next draw.
const std::vector<S3DVertex>& scratchVertices() { return state().vertices; }
const std::vector<u16>& scratchIndices() { return state().indices; }
// A null source is allowed and switches SetTransformWorldspace off, as it tests the pointer before
// the call.
void setWorldspaceTransformSource(WorldspaceTransformSource source) { state().worldspace = source; }
} // namespace renderscript

// The world-space source is not touched, as it belongs to the owner of the camera and not to the
// scripts.
void resetRenderScripts()
{
    renderCallbacks().clear();
    clearObjMeshCache();
    renderscript::resetRefusals();
}

void registerRenderNamespace(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "Render");
    // Everything registered from here on lands in Render until the default namespace is set back
    // at the end.
    engine->SetDefaultNamespace("Render");
    // The enum has to exist before the functions, since the engine parses each declaration as it
    // is registered and two of them name ScriptLayer. The other types they name must likewise be
    // registered before this function is called.
    reg.check(engine->RegisterEnum("ScriptLayer"), "ScriptLayer");
    // A script's layer arrives as a plain int and is compared with the number given to
    // runRenderLayerCallbacks, so these values must agree with the layers the renderer runs.
    const struct
    {
        const char* name;
        int value;
    } layers[] = {{"layer_background", 0}, {"layer_tiles", 1},    {"layer_objects", 2}, {"layer_floodlayers", 3},
                  {"layer_postworld", 4},  {"layer_prehud", 5},   {"layer_posthud", 6}, {"layer_last", 7},
                  {"layer_count", 8}};
    for (const auto& l : layers)
        reg.check(engine->RegisterEnumValue("ScriptLayer", l.name, l.value), l.name);

    // asFUNCTION carries no parameter types, so nothing compares a declaration with its C++
    // function: number, order and types must be kept in step by hand here and below.
    reg.function("void Triangles(const string &in texture, f32 z, const array<Vec2f> &in pos, const array<Vec2f> &in uv)",
                 asFUNCTION(triangles));
    reg.function("void TrianglesIndexed(const string &in texture, f32 z, const array<Vec2f> &in pos, "
                 "const array<Vec2f> &in uv, const array<u16> &in index)",
                 asFUNCTION(trianglesIndexed));
    reg.function("void TrianglesColored(const string &in texture, f32 z, const array<Vec2f> &in pos, "
                 "const array<Vec2f> &in uv, const array<SColor> &in rgb)",
                 asFUNCTION(trianglesColored));
    reg.function("void TrianglesColoredIndexed(const string &in texture, f32 z, const array<Vec2f> &in pos, "
                 "const array<Vec2f> &in uv, const array<SColor> &in rgb, const array<u16> &in index)",
                 asFUNCTION(trianglesColoredIndexed));
    reg.function("void Quads(const string &in texture, f32 z, const array<Vec2f> &in pos, const array<Vec2f> &in uv)",
                 asFUNCTION(quads));
    reg.function("void QuadsColored(const string &in texture, f32 z, const array<Vec2f> &in pos, "
                 "const array<Vec2f> &in uv, const array<SColor> &in rgb)",
                 asFUNCTION(quadsColored));
    reg.function("void RawTriangles(const string &in texture, const array<Vertex> &in verts)",
                 asFUNCTION(rawTriangles));
    reg.function("void RawTrianglesIndexed(const string &in texture, const array<Vertex> &in verts, "
                 "const array<u16> &in index)",
                 asFUNCTION(rawTrianglesIndexed));
    reg.function("void RawQuads(const string &in texture, const array<Vertex> &in verts)", asFUNCTION(rawQuads));
    reg.function("void SetZBuffer(bool ZRead, bool ZWrite)", asFUNCTION(setZBuffer));
    reg.function("void SetAlphaBlend(bool blend_enabled)", asFUNCTION(setAlphaBlend));
    reg.function("void ClearZ()", asFUNCTION(clearZ));
    reg.function("void SetTransform(const array<f32> &in model, const array<f32> &in view, "
                 "const array<f32> &in projection)",
                 asFUNCTION(setTransform));
    reg.function("void SetModelTransform(const array<f32> &in mat)", asFUNCTION(setModel));
    reg.function("void SetViewTransform(const array<f32> &in mat)", asFUNCTION(setView));
    reg.function("void SetProjectionTransform(const array<f32> &in mat)", asFUNCTION(setProjection));
    reg.function("void SetTransformWorldspace()", asFUNCTION(setTransformWorldspace));
    reg.function("void SetTransformScreenspace()", asFUNCTION(setTransformScreenspace));
    reg.function("void SetBackfaceCull(bool cull)", asFUNCTION(setBackfaceCull));
    reg.function("int addScript(ScriptLayer layer, const string &in scriptname, const string &in scriptfunction, f32 z)",
                 asFUNCTION(addScript));
    // The handle in this declaration is why addBlobScript releases the blob; a change to the
    // parameter's kind must be made in both places.
    reg.function("int addBlobScript(ScriptLayer layer, CBlob@ blob, const string &in scriptname, "
                 "const string &in scriptfunction)",
                 asFUNCTION(addBlobScript));
    reg.function("void RemoveScript(int script_callback_id)", asFUNCTION(removeScript));
    // The fog type is an enum for scripts and an int in setFog, which works because script enums
    // are 32-bit integers.
    reg.function("void SetFog(SColor color, SMesh::FogType fogType, f32 start, f32 end, f32 density, bool pixelFog, "
                 "bool rangeFog)",
                 asFUNCTION(setFog));
    reg.function("void SetAmbientLight(SColor color)", asFUNCTION(setAmbientLight));
    // Back to the global namespace; otherwise whatever is registered next would end up in Render.
    engine->SetDefaultNamespace("");
}
