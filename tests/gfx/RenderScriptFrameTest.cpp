// A script's render callback drawing on the software renderer: a script adds
// a callback for a layer, the drawing pass runs the layer, and the callback
// draws a vertex-coloured triangle, a quad of a script-made texture and a
// mesh of its own; the frame matches the golden. A mesh whose indices reach
// past its vertices is refused, not drawn.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>

#include <filesystem>
#include <memory>

#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/RenderBindings.h"
#include "gfx/RenderCallbacks.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace render_script_frame_test {

namespace {

// The clear colour; it stays visible wherever the callback draws nothing.
constexpr u32 kBackground = 0xFF203040;

// `main` makes the texture and both meshes once and registers `draw`, which then only uses them.
// The shapes keep to separate areas of the 64 by 32 screen: triangle at the upper left, textured
// quad at the upper right, strip along the bottom. `broken` is built with four vertices and then
// given two, so its indices 0, 1, 2 pass the limit at the third.
const char* const kScene = R"(
SMesh@ strip;
SMesh@ broken;
void main()
{
    Texture::createBySize("checker", 2, 2);
    ImageData@ d = Texture::data("checker");
    d.put(0, 0, SColor(0xFFFF0000));
    d.put(1, 0, SColor(0xFF00FF00));
    d.put(0, 1, SColor(0xFF0000FF));
    d.put(1, 1, SColor(0xFFFFFF00));
    Texture::update("checker", d);

    @strip = SMesh();
    array<Vertex> v = {Vertex(Vec2f(4, 26), 100, Vec2f(0, 0), SColor(0xFFFFFFFF)),
                       Vertex(Vec2f(60, 26), 100, Vec2f(1, 0), SColor(0xFFFFFFFF)),
                       Vertex(Vec2f(60, 30), 100, Vec2f(1, 1), SColor(0xFF808080)),
                       Vertex(Vec2f(4, 30), 100, Vec2f(0, 1), SColor(0xFF808080))};
    strip.SetVertex(v);
    array<u16> i = {0, 1, 2, 0, 2, 3};
    strip.SetIndices(i);
    SMaterial@ m = strip.GetMaterial();
    m.SetFlag(SMaterial::LIGHTING, false);
    m.SetFlag(SMaterial::BACK_FACE_CULLING, false);
    strip.BuildMesh();

    @broken = SMesh();
    broken.SetVertex(v);
    broken.SetIndices(i);
    broken.GetMaterial().SetFlag(SMaterial::LIGHTING, false);
    broken.BuildMesh();
    array<Vertex> two = {v[0], v[1]};
    broken.SetVertex(two); // its built indices now reach past its vertices

    Render::addScript(Render::layer_postworld, "frame.as", "draw", 0);
}

void draw(int id)
{
    Render::SetTransformScreenspace();
    Render::SetBackfaceCull(false);
    array<Vec2f> tri = {Vec2f(4, 2), Vec2f(28, 2), Vec2f(4, 22)};
    array<Vec2f> uv = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1)};
    array<SColor> rgb = {SColor(0xFFFF0000), SColor(0xFF00FF00), SColor(0xFF0000FF)};
    Render::TrianglesColored("", 100, tri, uv, rgb);
    array<Vec2f> quad = {Vec2f(36, 2), Vec2f(60, 2), Vec2f(60, 22), Vec2f(36, 22)};
    array<Vec2f> quv = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    Render::Quads("checker", 100, quad, quv);
    strip.RenderMeshWithMaterial();
    broken.RenderMeshWithMaterial();
}
)";

// Joins the script host to a software-rendered graphics object, so that scripts can draw into a
// frame the test reads back.
class RenderScriptFrame : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        setServer(false);
        // Callback records outlive a single test, so they are cleared before and after; the first
        // test counts on finding exactly one.
        resetRenderScripts();
        std::filesystem::create_directories(root.parent_path() / "Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        driver = graphics->getVideoDriver();
        start();
        // Drops whatever starting up printed, since the tests check the exact console output.
        console->lines.clear();
    }
    void TearDown() override
    {
        // The script system goes first, while the graphics object still exists, because scripts
        // can hold meshes and materials that refer to the driver's textures.
        system.reset();
        resetRenderScripts();
        graphics.reset();
        ScriptHostTest::TearDown();
    }

    // Declared before `graphics`, so it is destroyed after it.
    orvtest::SoftwareDevice software{64, 32};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

TEST_F(RenderScriptFrame, ALayerCallbackDrawsTrianglesQuadsAndMeshes)
{
    write("Scripts/frame.as", kScene);
    CScriptFile* file = manager().FindOrCreateScript("frame.as");
    ASSERT_FALSE(file->broken) << console->joined();
    ASSERT_TRUE(file->CallByDecl("void main()")) << console->joined();
    // `main` ran Render::addScript once. Without this check a failed registration would only show
    // up as an empty frame.
    ASSERT_EQ(renderCallbacks().records().size(), 1u);
    console->lines.clear();

    // The total is a running count, so only its change across this frame means anything.
    const u64 dedicatedBefore = render2d::dedicatedReport().total();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(kBackground)));
    render2d::beginFrame();
    runRenderLayerCallbacks(3); // another layer: nothing drawn
    // The layer the script registered for as Render::layer_postworld.
    runRenderLayerCallbacks(4);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*frame, "render-script-layer");
    EXPECT_TRUE(golden.matched) << golden.report;
    // createScreenShot hands over a reference that the caller must drop.
    frame->drop();

    EXPECT_EQ(render2d::dedicatedReport().total(), dedicatedBefore) << "a drawing driver drew";
    EXPECT_TRUE(console->has("SMesh - index 2 is not below the vertex count 2; not drawn")) << console->joined();
    // The refusal is the only output, so the other shapes and `strip` drew without complaint.
    EXPECT_EQ(console->lines.size(), 1u) << console->joined();
}

// A material keeps the textures it names: a script that destroys a runtime
// texture its material and built mesh still name draws with them safely, and
// the texture goes when the last of them lets go.
TEST_F(RenderScriptFrame, MaterialsHoldTheTexturesTheyName)
{
    // `make` destroys "brief" by name while the material and the built mesh still refer to it,
    // `draw` uses both afterwards, and `drop` releases the mesh buffers and the two handles. The
    // functions are called separately so that the test can look at the driver in between.
    write("Scripts/held.as", R"(
SMesh@ mesh;
SMaterial@ material;
void make()
{
    Texture::createBySize("brief", 2, 2);
    @material = SMaterial();
    material.SetFlag(SMaterial::LIGHTING, false);
    material.AddTexture("brief");
    @mesh = SMesh();
    array<Vertex> v = {Vertex(0, 0, 100, 0, 0), Vertex(8, 0, 100, 1, 0), Vertex(8, 8, 100, 1, 1)};
    mesh.SetVertex(v);
    array<u16> i = {0, 1, 2};
    mesh.SetIndices(i);
    mesh.SetMaterial(material);
    mesh.BuildMesh();
    Texture::destroy("brief");
}
void draw()
{
    Render::SetTransformScreenspace();
    material.SetVideoMaterial();
    mesh.RenderMeshWithMaterial();
}
void drop()
{
    mesh.DropMesh();
    @mesh = null;
    @material = null;
}
)");
    CScriptFile* file = manager().FindOrCreateScript("held.as");
    ASSERT_FALSE(file->broken) << console->joined();
    // Counted before `make`, which adds one texture and destroys it again, so the number must come
    // back to this.
    const irr::u32 before = driver->getTextureCount();
    ASSERT_TRUE(file->CallByDecl("void make()")) << console->joined();
    EXPECT_EQ(driver->getTextureCount(), before) << "the destroyed texture left the driver's cache";
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(kBackground)));
    EXPECT_TRUE(file->CallByDecl("void draw()")) << console->joined();
    // Lets go of the last holders while the driver is still alive, not in TearDown, so that any
    // message it causes is caught by the check below.
    EXPECT_TRUE(file->CallByDecl("void drop()")) << console->joined();
    EXPECT_TRUE(console->lines.empty()) << console->joined();
}

} // namespace

} // namespace render_script_frame_test
