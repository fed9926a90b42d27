// The script material, vertex, mesh and Render types on the real engine
// start, used from scripts under the null driver: every declaration
// registers; materials and meshes are counted so that a handle kept after
// DropMesh reaches a live object; vertex and index counts are checked; mesh
// files come through the file index and our reader; the checks and lines of
// the Render functions; and the render callbacks, their ids, their order and
// the bound on those that throw or never return.
#include <gtest/gtest.h>

#include <IVideoDriver.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "gfx/Graphics.h"
#include "gfx/HangWatchdog.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/MaterialBindings.h"
#include "gfx/MeshBindings.h"
#include "gfx/RenderBindings.h"
#include "gfx/RenderCallbacks.h"
#include "gfx/script/ScriptRegistration.h"
#include "script/ScriptTestHost.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {


// Every live count and render count here belongs to the process, not to a case, so the fixture
// notes the values at the start of a case and judges only the differences. Cases that need a video
// driver call startGraphics; the others call start and leave graphics null.
class RenderScriptTypes : public scripttest::ScriptHostTest
{
protected:
    // The base goes first, then the callback state is reset, and only then are the baselines read,
    // so that whatever the reset changes is not charged to the case.
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        resetRenderScripts();
        dedicatedBefore = render2d::dedicatedReport().total();
        materialsBefore = CScriptMaterial::liveCount;
        meshesBefore = CScriptMesh::liveCount;
    }
    // The live counts are compared only after the engine is gone, because global handles in a
    // script module, such as kept and shared in the mesh case, hold their objects until then. A
    // reference that C++ code took and did not release shows up here as a difference.
    void TearDown() override
    {
        system.reset(); // the engine goes with every handle
        EXPECT_EQ(CScriptMaterial::liveCount, materialsBefore) << "materials left behind";
        EXPECT_EQ(CScriptMesh::liveCount, meshesBefore) << "meshes left behind";
        resetRenderScripts();
        ScriptHostTest::TearDown();
    }
    // The graphics object with the null driver, as on a server.
    void startGraphics()
    {
        // The folder sits beside the root, not in it, and is made before Start runs.
        std::filesystem::create_directories(root.parent_path() / "Logs");
        graphics = std::make_unique<CGraphics>();
        // ASSERT_TRUE leaves the function with a plain return, so this helper has to stay void.
        ASSERT_TRUE(graphics->Start());
        // Whatever the start printed is thrown away, since cases compare the console with exact
        // lines or expect it empty.
        console->lines.clear();
    }
    // Renders that found no drawing driver since the case began (the
    // counted line itself is printed at most once a minute per process).
    u64 dedicatedRenders() const { return render2d::dedicatedReport().total() - dedicatedBefore; }
    // The result is the list of numbers the script left behind. A script that only uses check
    // gives an empty list when all its conditions hold, while one that calls record gives its
    // values in call order, as the callback case uses it.
    std::vector<long long> run(const std::string& name, const std::string& body) { return runChecks(name, body); }

    // Baselines for the leak comparison in TearDown; they need not be zero when an earlier case in
    // the same process left something alive.
    s64 materialsBefore = 0;
    s64 meshesBefore = 0;
    u64 dedicatedBefore = 0;
    // Cases switch g_debug through this object to choose between the quiet and the reporting
    // behaviour of materials and meshes.
    CApplicationState app;
    // As a member it is destroyed after TearDown has run, so the driver is still there while the
    // engine lets go of its last meshes and materials.
    std::unique_ptr<CGraphics> graphics;
};

// Registration happens inside start, so the failure counter is read on both sides of it. The
// lookups that follow catch what a counter cannot: a declaration that registered without error but
// with another signature.
TEST_F(RenderScriptTypes, EveryDeclarationRegistersWithoutAnError)
{
    const u32 failuresBefore = graphicsScriptRegistrationFailures();
    start();
    EXPECT_EQ(graphicsScriptRegistrationFailures(), failuresBefore);
    EXPECT_TRUE(console->lines.empty()) << console->joined();
    asIScriptEngine* e = engine();
    asITypeInfo* vertex = e->GetTypeInfoByName("Vertex");
    ASSERT_NE(vertex, nullptr);
    // Eight floats of 4 bytes, x to nz, make 32, and the 4-byte colour makes 36. Padding or an
    // added field would change the size that scripts and C++ share in an array<Vertex>.
    EXPECT_EQ(vertex->GetSize(), 36u);
    // Masking and comparing with the whole set demands every one of these bits; a test for
    // non-zero would pass with a single one. Other flags may be set as well.
    EXPECT_EQ(vertex->GetFlags() & (asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CK),
              asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CK);
    const char* const properties[] = {"x", "y", "z", "u", "v", "nx", "ny", "nz", "col"};
    // The count is asserted before the loop, so that a missing property cannot leave GetProperty
    // without a name to compare.
    ASSERT_EQ(vertex->GetPropertyCount(), 9u);
    for (asUINT i = 0; i < 9; ++i) {
        const char* name = nullptr;
        // Properties come back in the order of registration, so the array above fixes the order as
        // well as the names.
        vertex->GetProperty(i, &name);
        EXPECT_STREQ(name, properties[i]);
    }
    for (const char* counted : {"SMaterial", "SMesh"}) {
        asITypeInfo* type = e->GetTypeInfoByName(counted);
        ASSERT_NE(type, nullptr) << counted;
        // The mask holds two flags and only asOBJ_REF may remain: the type is a reference type and
        // NOCOUNT is clear, so the engine calls its add-reference and release behaviours.
        EXPECT_EQ(type->GetFlags() & (asOBJ_REF | asOBJ_NOCOUNT), asOBJ_REF) << counted << " handles are counted";
    }
    struct Member
    {
        const char* type;
        const char* decl;
    };
    // The engine parses each declaration, so an entry that names SMaterial::MFlag or SMesh::Buffer
    // also fails when that enum is not registered under its type's name. A new script method needs
    // a line here to be covered.
    const Member members[] = {
        {"SMaterial", "void AddTexture(const string &in)"},
        {"SMaterial", "void AddTexture(const string &in, u8)"},
        {"SMaterial", "void RegenMipMap(u8)"},
        {"SMaterial", "void SetVideoMaterial()"},
        {"SMaterial", "void SetAmbientColour(SColor)"},
        {"SMaterial", "void SetDiffuseColor(SColor)"},
        {"SMaterial", "void SetEmissiveColor(SColor)"},
        {"SMaterial", "void SetThickness(u32)"},
        {"SMaterial", "void SetShininess(u32)"},
        {"SMaterial", "u8 CurrentTextureCount()"},
        {"SMaterial", "void DisableAllFlags()"},
        {"SMaterial", "void SetLayerAnisotropicFilter(u8, u8)"},
        {"SMaterial", "void SetLayerBilinearFilter(u8, bool)"},
        {"SMaterial", "void SetLayerLODBias(u8, s8)"},
        {"SMaterial", "void SetLayerTrilinearFilter(u8, bool)"},
        {"SMaterial", "void SetFlag(SMaterial::MFlag, bool)"},
        {"SMaterial", "void SetColorMask(SMaterial::CMask)"},
        {"SMaterial", "void SetColorMaterial(SMaterial::CMaterial)"},
        {"SMaterial", "void SetMaterialType(SMaterial::MType)"},
        {"SMaterial", "void SetBlendOperation(SMaterial::BlendType)"},
        {"SMesh", "void SetVertex(const array<Vertex> &in)"},
        {"SMesh", "void SetIndices(const array<u16> &in)"},
        {"SMesh", "void SetMaterial(SMaterial@)"},
        {"SMesh", "SMaterial@ GetMaterial()"},
        {"SMesh", "void LoadObjIntoMesh(const string &in)"},
        {"SMesh", "void RenderMeshWithMaterial()"},
        {"SMesh", "void RenderMesh()"},
        {"SMesh", "void BuildMesh()"},
        {"SMesh", "void Clear()"},
        {"SMesh", "void DropMesh()"},
        {"SMesh", "void DropMeshBuffer()"},
        {"SMesh", "void SetDirty(SMesh::Buffer)"},
        {"SMesh", "void SetHardwareMapping(SMesh::Map)"},
    };
    for (const Member& m : members) {
        asITypeInfo* type = e->GetTypeInfoByName(m.type);
        ASSERT_NE(type, nullptr) << m.type;
        // The lookup goes by the full signature, which keeps overloads apart, such as AddTexture
        // with and without the layer.
        EXPECT_NE(type->GetMethodByDecl(m.decl), nullptr) << m.type << "::" << m.decl;
    }
    // Long declarations are split into adjacent string literals that the compiler joins; a comma
    // missing between two entries would join them in the same way into one that no function
    // matches.
    const char* const functions[] = {
        "void Triangles(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in)",
        "void TrianglesIndexed(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in, "
        "const array<u16> &in)",
        "void TrianglesColored(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in, "
        "const array<SColor> &in)",
        "void TrianglesColoredIndexed(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in, "
        "const array<SColor> &in, const array<u16> &in)",
        "void Quads(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in)",
        "void QuadsColored(const string &in, f32, const array<Vec2f> &in, const array<Vec2f> &in, "
        "const array<SColor> &in)",
        "void RawTriangles(const string &in, const array<Vertex> &in)",
        "void RawTrianglesIndexed(const string &in, const array<Vertex> &in, const array<u16> &in)",
        "void RawQuads(const string &in, const array<Vertex> &in)",
        "void SetZBuffer(bool, bool)",
        "void SetAlphaBlend(bool)",
        "void ClearZ()",
        "void SetTransform(const array<f32> &in, const array<f32> &in, const array<f32> &in)",
        "void SetModelTransform(const array<f32> &in)",
        "void SetViewTransform(const array<f32> &in)",
        "void SetProjectionTransform(const array<f32> &in)",
        "void SetTransformWorldspace()",
        "void SetTransformScreenspace()",
        "void SetBackfaceCull(bool)",
        "int addScript(Render::ScriptLayer, const string &in, const string &in, f32)",
        "int addBlobScript(Render::ScriptLayer, CBlob@, const string &in, const string &in)",
        "void RemoveScript(int)",
        "void SetFog(SColor, SMesh::FogType, f32, f32, f32, bool, bool)",
        "void SetAmbientLight(SColor)",
    };
    // A global function is looked up in the engine's default namespace, so that has to be Render
    // before these declarations can be found.
    e->SetDefaultNamespace("Render");
    for (const char* f : functions)
        EXPECT_NE(e->GetGlobalFunctionByDecl(f), nullptr) << "Render::" << f;
    e->SetDefaultNamespace("Matrix");
    EXPECT_NE(e->GetGlobalFunctionByDecl("void MakeIdentity(const array<f32> &inout)"), nullptr);
    // The default namespace is a setting of the engine and stays until changed, so it is put back
    // to the global one.
    e->SetDefaultNamespace("");
}

// Three stages: scripts build vertices and materials with g_debug 0, C++ then reads the material
// record directly, and finally g_debug 1 turns the same kinds of misuse into console lines. The
// numbers given to check name the condition that failed: 1 to 7 for vertices, 10 to 13 for
// materials.
TEST_F(RenderScriptTypes, VerticesAndMaterials)
{
    startGraphics();
    const auto failed = run("vm", R"(
bool near(f32 a, f32 b) { return Maths::Abs(a - b) < 0.0001f; }
void main()
{
    Vertex a;
    check(a.x == 0 && a.y == 0 && a.z == 0 && a.u == 0 && a.v == 0 && a.nx == 0 && a.col.color == 0xFFFFFFFF, 1);
    Vertex b(Vec2f(1, 2), 3, Vec2f(0.25f, 0.5f), SColor(0x11223344));
    check(b.x == 1 && b.y == 2 && b.z == 3 && b.u == 0.25f && b.v == 0.5f && b.nz == 0 && b.col.color == 0x11223344, 2);
    Vertex c(1, 2, 3, 4, 5, SColor(0xFF00FF00));
    check(c.u == 4 && c.v == 5 && c.col.color == 0xFF00FF00, 3);
    Vertex d(1, 2, 3, 4, 5);
    check(d.col.color == 0xFFFFFFFF && d.v == 5, 4);
    Vertex e(1, 2, 3, 4, 5, 6, 7, 8, SColor(0x01020304));
    check(e.nx == 6 && e.ny == 7 && e.nz == 8 && e.col.color == 0x01020304, 5);
    Vertex f(e);
    check(f.nx == 6 && f.x == 1 && f.col.color == 0x01020304, 6);
    array<Vertex> list = {b, e};
    check(list[1].nz == 8 && list[0].u == 0.25f, 7);

    // Under the null driver no texture loads: with g_debug 0 the layer is
    // emptied and the count still rises, past the fourth layer nothing.
    SMaterial@ m = SMaterial();
    check(m.CurrentTextureCount() == 0, 10);
    m.AddTexture("rock.png.old");
    m.AddTexture("runtime_name");
    m.AddTexture("x.png", 3);
    check(m.CurrentTextureCount() == 3, 11);
    m.AddTexture("y.png");
    check(m.CurrentTextureCount() == 4, 12);
    m.AddTexture("z.png");
    check(m.CurrentTextureCount() == 4, 13);
    m.SetLayerBilinearFilter(4, true);
    m.SetLayerLODBias(3, -2);
    m.SetFlag(SMaterial::LIGHTING, false);
    m.SetColorMask(SMaterial::RGB);
    m.SetThickness(3);
    m.DisableAllFlags();
    m.SetMaterialType(SMaterial::TRANSPARENT_VERTEX_ALPHA);
    m.SetBlendOperation(SMaterial::ADD);
    m.SetColorMaterial(SMaterial::EMISSIVE);
    m.RegenMipMap(0);
    m.SetVideoMaterial();
}
)");
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << console->joined();
    // The script above went past the last layer on purpose, with a fifth AddTexture and a filter
    // on layer 4. Silence shows that such calls are ignored, not merely survived.
    EXPECT_TRUE(console->lines.empty()) << console->joined() << "g_debug 0 keeps the material quiet";

    // The record as the setters leave it.
    CScriptMaterial* m = CScriptMaterial::Create();
    // Create hands over one reference, given back by Release further down; without that the
    // material count in TearDown would not match.
    m->SetThickness(3);
    m->SetColorMask(irr::video::ECP_RGB);
    EXPECT_FLOAT_EQ(m->record().Thickness, 3.0f);
    EXPECT_EQ(m->record().ColorMask, irr::video::ECP_RGB);
    m->SetLayerLODBias(2, -3);
    // Layers run from 0 to 3, so 4 is the first one out of range and must not write beyond the
    // layer array.
    m->SetLayerBilinearFilter(4, false);
    m->SetFlag(irr::video::EMF_LIGHTING, false);
    m->SetFlag(0x3, true); // two flags at once: none
    // Lighting went off through the single flag before. Wireframe is one of the two bits in 0x3,
    // so its staying false shows that a combined value is not taken apart and applied bit by bit.
    EXPECT_FALSE(m->record().Lighting);
    EXPECT_FALSE(m->record().Wireframe);
    // The setter does not judge the type, so even 999 is stored; the choice of a usable type waits
    // until a driver is known, in materialForDriver below.
    m->SetMaterialType(999);
    EXPECT_EQ(int(m->record().MaterialType), 999) << "kept as given";
    // Clears the switches in the record and its texture layers, while values such as the thickness
    // of 3 and the bias of -3 on layer 2 survive.
    m->DisableAllFlags();
    EXPECT_EQ(m->record().ColorMask, irr::video::ECP_NONE);
    EXPECT_EQ(m->record().ZBuffer, irr::video::ECFN_NEVER);
    EXPECT_FALSE(m->record().ZWriteEnable);
    EXPECT_FALSE(m->record().TextureLayer[0].BilinearFilter);
    EXPECT_EQ(m->record().TextureLayer[2].LODBias, -3) << "the bias stays";
    EXPECT_FLOAT_EQ(m->record().Thickness, 3.0f) << "settings other than flags stay";
    // A driver without that material type draws it as solid.
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    // The record itself keeps 999; only the copy of the settings meant for this driver falls back
    // to solid.
    EXPECT_EQ(materialForDriver(m->record(), *driver).MaterialType, irr::video::EMT_SOLID);
    m->Release();

    // With g_debug 1 a missing texture is reported and changes nothing.
    app.g_debug = 1;
    // Cleared so that the lines expected below can only come from the second script.
    console->lines.clear();
    // Each call here trips a different report: a texture that is not there, layer 9 past the limit
    // of four, layer 4 for the filter, and layer 2 with no texture to regenerate. The count stays
    // 0, where with g_debug 0 the same failed load would have raised it.
    const auto debug = run("vm_debug", R"(
void main()
{
    SMaterial@ m = SMaterial();
    m.AddTexture("missing");
    check(m.CurrentTextureCount() == 0, 1);
    m.AddTexture("a.png", 9);
    m.SetLayerTrilinearFilter(4, true);
    m.RegenMipMap(2);
}
)");
    EXPECT_TRUE(debug.empty()) << ::testing::PrintToString(debug);
    EXPECT_TRUE(console->has("AddTexture - Texture is null 'missing'\n Try use Texture::createFromFile")) << console->joined();
    EXPECT_TRUE(console->has("AddTexture - Max texture limit per SMaterial is '4', you have tried to place more then that"));
    EXPECT_TRUE(console->has("SetLayerTrilinearFilter - Layer is higher then max material textures allowed"));
    EXPECT_TRUE(console->has("SetTextureLayerMipMap - TextureLayer '2' was null.\nMake sure to use AddTexture with layer"));
}

// The mesh is dropped while a global handle still points to it, and every later call through that
// handle must find a live object that refuses the work. The globals kept and shared also outlive
// main, which puts the release at engine shutdown under the counts in TearDown.
TEST_F(RenderScriptTypes, MeshHandlesCountsAndMaterials)
{
    startGraphics();
    // Indices are checked when the mesh is built, not when they are set: {0, 1, 3} is accepted by
    // SetIndices and refused by BuildMesh, as three vertices allow 0 to 2. The handle own is still
    // valid at the end although SetMaterial replaced it and the mesh was dropped, because it holds
    // its own reference.
    const auto failed = run("mesh", R"(
SMesh@ kept;
SMaterial@ shared;
void main()
{
    SMesh@ mesh = SMesh();
    SMaterial@ own = mesh.GetMaterial();
    check(own !is null, 1);
    mesh.SetMaterial(null);
    check(mesh.GetMaterial() is own, 2);
    @shared = SMaterial();
    mesh.SetMaterial(shared);
    check(mesh.GetMaterial() is shared, 3);

    array<Vertex> v = {Vertex(0, 0, 0, 0, 0), Vertex(1, 0, 0, 1, 0), Vertex(0, 1, 0, 0, 1)};
    mesh.SetVertex(v);
    array<u16> bad = {0, 1, 3};
    mesh.SetIndices(bad);
    mesh.BuildMesh();             // index 3 reaches past three vertices: refused
    array<u16> good = {0, 1, 2};
    mesh.SetIndices(good);
    mesh.BuildMesh();
    mesh.BuildMesh();
    mesh.RenderMesh();
    mesh.RenderMeshWithMaterial();
    mesh.SetDirty(SMesh::VERTEX_INDEX);
    mesh.SetHardwareMapping(SMesh::STATIC);

    array<Vertex> many(65536);
    mesh.SetVertex(many);         // more than a buffer holds: nothing changes
    array<Vertex> most(65535);
    mesh.SetVertex(most);

    @kept = mesh;
    mesh.DropMesh();
    kept.BuildMesh();             // refused, the object is still there
    kept.DropMeshBuffer();
    check(kept.GetMaterial() is null, 4);
    kept.SetMaterial(shared);     // the handle's reference goes back
    check(own.CurrentTextureCount() == 0, 5);
}
)");
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << console->joined();
    EXPECT_EQ(linesWith("SMesh::SetMaterial - a null material is not taken"), 1u) << console->joined();
    EXPECT_EQ(linesWith("BuildMesh - index 3 is not below the vertex count 3; nothing built"), 1u) << console->joined();
    // The limit itself is allowed: the array of 65535 that follows in the script prints nothing,
    // and 65536 is one too many.
    EXPECT_EQ(linesWith("SetVertex - 65536 vertices are more than a buffer holds (65535); nothing changed"), 1u);
    // Refusals of one kind within seconds of each other: the first is
    // printed, the others held back.
    EXPECT_EQ(linesWith("SMesh::BuildMesh - the mesh was dropped; nothing done"), 1u) << console->joined();
    // The shorter text also matches refusals from the other methods called after the drop, so a
    // total of one shows that they share the bound with BuildMesh.
    EXPECT_EQ(linesWith("was dropped"), 1u);
    // One from RenderMesh and one from RenderMeshWithMaterial; the refused first build does not
    // keep the later good one from being drawn.
    EXPECT_EQ(dedicatedRenders(), 2u);
    // The dedicated line is left out because it appears at most once a minute per process, so
    // whether it is here depends on the cases that ran before.
    size_t counted = 0;
    for (const auto& line : console->lines)
        counted += line.text != "render2d: unexpected render on dedicated";
    // The four are the null material, the index out of range, the oversized vertex array and the
    // one refusal after the drop.
    EXPECT_EQ(counted, 4u) << console->joined();
}

// Works on the mesh from C++ to see what scripts cannot: the buffer list, the reference counts and
// the bound on the list. Everything made here is released by hand at the end, in place of the
// script engine.
TEST_F(RenderScriptTypes, MeshListsAndClear)
{
    start();
    CScriptMesh* mesh = CScriptMesh::Create();
    auto* vertices = NativeArray<NativeArrayVertex>::CreateSized(4);
    auto* indices = NativeArray<u16>::Create();
    indices->elements = {0, 1, 2, 2, 3, 0};
    mesh->SetVertex(*vertices);
    mesh->SetIndices(*indices);
    // Building twice lists the same buffer twice instead of making a second one, and each entry
    // holds a reference of its own.
    mesh->BuildMesh();
    mesh->BuildMesh();
    // Asserted, because the next lines read entry 0 of the list.
    ASSERT_EQ(mesh->listedBuffers(), 2u);
    irr::scene::SMeshBuffer* own = mesh->ownBuffer();
    EXPECT_EQ(mesh->listedBuffer(0), own);
    EXPECT_EQ(own->getReferenceCount(), 3) << "itself and twice listed";
    EXPECT_EQ(own->getVertexCount(), 4u);
    EXPECT_EQ(own->getIndexCount(), 6u);

    // Shrinking the vertices under a built buffer: its indices now reach past them.
    vertices->elements.resize(2);
    // Two vertices now stand against indices that go up to 3. Clear has to cope with a buffer in
    // that state.
    mesh->SetVertex(*vertices);
    console->lines.clear();
    // GetMaterial returns a counted reference, which is why shared has its own Release below and
    // may still be read after DropMesh.
    CScriptMaterial* shared = mesh->GetMaterial();
    shared->SetThickness(7);
    mesh->Clear();
    EXPECT_EQ(mesh->listedBuffers(), 0u);
    // Clear empties the list but keeps the mesh's own buffer, with no vertices in it, so that the
    // mesh can be filled and built again.
    EXPECT_NE(mesh->ownBuffer(), nullptr);
    EXPECT_EQ(mesh->ownBuffer()->getVertexCount(), 0u);
    EXPECT_FLOAT_EQ(shared->record().Thickness, 1.0f) << "Clear resets the shared material";

    // The list of buffers is bounded.
    vertices->elements.resize(4);
    // Clear emptied the buffer, so vertices and indices both have to be set again before a build
    // can succeed.
    mesh->SetVertex(*vertices);
    mesh->SetIndices(*indices);
    // Five builds more than the list takes. All five are refused, yet only one line is expected
    // because refusals are rate bounded.
    for (size_t i = 0; i < CScriptMesh::kMaxListedBuffers + 5; ++i)
        mesh->BuildMesh();
    EXPECT_EQ(mesh->listedBuffers(), CScriptMesh::kMaxListedBuffers);
    EXPECT_EQ(linesWith("buffers already; nothing added"), 1u) << console->joined();

    // Dropping gives up the list at once, while the object stays until its last reference goes at
    // mesh->Release.
    mesh->DropMesh();
    EXPECT_TRUE(mesh->isDropped());
    EXPECT_EQ(mesh->listedBuffers(), 0u);
    EXPECT_EQ(shared->record().Thickness, 1.0f) << "a material a script still holds outlives the mesh";
    shared->Release();
    mesh->Release();
    vertices->Release();
    indices->Release();
}

// Covers the path from a name to a shared buffer: the name is looked up with or without its
// folder, the file is parsed once, and later requests reuse the result, a failed one included.
TEST_F(RenderScriptTypes, MeshFilesComeThroughTheIndexAndTheReader)
{
    startGraphics();
    write("Meshes/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n");
    write("Meshes/broken.obj", "v 0 0 0\nv 1 x 0\nf 1 2 3\nf 1 1\n");
    write("Meshes/half.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 7\nvt what\n");
    const auto failed = run("objs", R"(
void main()
{
    SMesh@ a = SMesh();
    a.LoadObjIntoMesh("Meshes/tri.obj");
    a.LoadObjIntoMesh("tri.obj");
    a.LoadObjIntoMesh("Meshes/nothere.obj");
    SMesh@ b = SMesh();
    for (int i = 0; i < 20; i++) b.LoadObjIntoMesh("broken.obj");
    b.LoadObjIntoMesh("half.obj");
    b.LoadObjIntoMesh("half.obj");
    b.RenderMesh();
}
)");
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << console->joined();
    // Each file is read once: the broken one reports once however often asked.
    EXPECT_EQ(linesWith("LoadObjIntoMesh - 'Meshes/broken.obj' not loaded: no faces"), 1u) << console->joined();
    EXPECT_EQ(linesWith("LoadObjIntoMesh - 'Meshes/broken.obj': 3 unreadable lines skipped (the first is line 2)"), 1u);
    EXPECT_EQ(linesWith("LoadObjIntoMesh - 'Meshes/half.obj': 2 unreadable lines skipped (the first is line 5)"), 1u);
    EXPECT_EQ(linesWith("Could not find mesh location"), 0u) << "g_debug 0";
    // Only b is rendered, and it has a buffer from half.obj although every attempt with broken.obj
    // failed.
    EXPECT_EQ(dedicatedRenders(), 1u);

    // A mesh made from C++ shares the file's buffer.
    CScriptMesh* mesh = CScriptMesh::Create();
    mesh->LoadObjIntoMesh("tri.obj");
    ASSERT_EQ(mesh->listedBuffers(), 1u);
    // This pointer is borrowed from the mesh's list, so it is read before the mesh is released.
    irr::scene::IMeshBuffer* loaded = mesh->listedBuffer(0);
    EXPECT_EQ(loaded->getVertexCount(), 3u);
    EXPECT_EQ(loaded->getIndexCount(), 3u);
    mesh->Release();

    app.g_debug = 1;
    console->lines.clear();
    // Two separate meshes: the first asks for a file that is not there, the second renders without
    // ever getting a buffer. With g_debug 1 both say so.
    run("objs_debug", "void main() { SMesh().LoadObjIntoMesh(\"Meshes/nothere.obj\"); SMesh().RenderMesh(); }\n");
    EXPECT_EQ(linesWith("LoadObjIntoMesh - Could not find mesh location : 'Meshes/nothere.obj' "), 1u)
        << console->joined();
    EXPECT_EQ(linesWith("Mesh contains no buffer"), 1u) << console->joined();
}

// Each faulty call in the script breaks one rule and must produce exactly one line, in call order.
// Calls with empty arrays draw nothing and print nothing.
TEST_F(RenderScriptTypes, RenderChecksAndLines)
{
    startGraphics();
    // Four positions with three uvs are reported as a mismatch although 4 is no multiple of 3
    // either, so the comparison of lengths comes before the multiple. MakeIdentity turns the empty
    // array into sixteen elements; otherwise SetTransform would report the model matrix, not the
    // view.
    const auto failed = run("render", R"(
void main()
{
    array<Vec2f> none;
    Render::Triangles("", 0, none, none);
    array<Vec2f> four = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    array<Vec2f> three = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1)};
    Render::Triangles("", 0, four, four);
    Render::Triangles("", 0, four, three);
    array<SColor> two = {SColor(), SColor()};
    Render::TrianglesColored("", 0, four, four, two);
    array<u16> five = {0, 1, 2, 3, 0};
    Render::TrianglesIndexed("", 0, four, four, five);
    array<u16> past = {0, 1, 4};
    Render::TrianglesIndexed("", 0, four, four, past);
    array<Vertex> noVerts;
    Render::RawTriangles("", noVerts);
    array<Vertex> seven(7);
    Render::RawQuads("", seven);
    array<f32> fifteen(15);
    Render::SetModelTransform(fifteen);
    array<f32> id;
    Matrix::MakeIdentity(id);
    Render::SetTransform(id, fifteen, id);
    Render::SetTransformScreenspace();
    Render::SetFog(SColor(), SMesh::FogType(7), 0, 1, 1, false, false);
    array<Vec2f> eight = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1),
                          Vec2f(2, 0), Vec2f(3, 0), Vec2f(3, 1), Vec2f(2, 1)};
    Render::Quads("", 5, eight, eight);
}
)");
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << console->joined();
    const std::vector<std::string> expected = {
        "error: vertex count doesn't make sense! position count == 4, should be multiple of 3",
        "error: mismatched vertex count! position = 4, uv = 3",
        "error: mismatched vertex count! position = 4, color = 2",
        "error: index count doesn't make sense! index count == 5, should be multiple of 3",
        "error: index out of range! index == 4, vertex count == 4",
        "error: vertex count doesn't make sense! verts count == 7, should be multiple of 4",
        "error: transformations must be 16 elements exactly, row major order! model: 15",
        "error: transformations must be 16 elements exactly, row major order! view: 15",
        "Render::SetFog - 7 is not a fog type; the fog is unchanged",
    };
    // The dedicated line is filtered out by its text, since an earlier case may already have used
    // up its one printing for the minute.
    std::vector<std::string> lines;
    for (const auto& line : console->lines)
        if (line.text != "render2d: unexpected render on dedicated")
            lines.push_back(line.text);
    EXPECT_EQ(lines, expected) << console->joined();
    EXPECT_EQ(dedicatedRenders(), 1u) << "only the quads passed every check";
    // Index 0 is surely a refusal: the dedicated line could only come from the final Quads call,
    // after all the others.
    EXPECT_EQ(console->lines[0].colour, ConsoleColour::ERROR.color);
    // Quads of eight vertices: two quads of two triangles each, the last
    // list built; its vertices carry z.
    EXPECT_EQ(renderscript::scratchIndices(), (std::vector<u16>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    // The size is asserted before entry 5, a corner of the second quad, is read. Its z is the 5
    // passed to Quads, and its colour is opaque white because Quads takes no colours.
    ASSERT_EQ(renderscript::scratchVertices().size(), 8u);
    EXPECT_FLOAT_EQ(renderscript::scratchVertices()[5].Pos.Z, 5.0f);
    EXPECT_EQ(renderscript::scratchVertices()[5].Color.color, 0xFFFFFFFFu);
}

// The scripts record a base per function plus the callback's id, 100 for first, 200 for second,
// 300 for throws and 400 for spins, so one number tells both what ran and for which record. All
// expectations are relative to b, as the counter is not reset between cases.
TEST_F(RenderScriptTypes, CallbacksAreNumberedOrderedAndBounded)
{
    // A client's callbacks: its scripts stay callable after one has thrown.
    setServer(false);
    start();
    // Numbers come from one counter of the process: b is this case's first.
    const long long b = renderCallbacks().nextId();
    // The function second changes the list while the list is being run: it removes a callback
    // whose turn is still to come and adds one with z -1, which would sort before everything
    // already called.
    write("Scripts/layers.as", R"(
void first(int id) { record(100 + id); }
void second(int id)
{
    record(200 + id);
    Render::RemoveScript(id + 3);
    Render::addScript(Render::layer_last, "layers.as", "first", -1);
}
void never(int id) { record(900); }
void throws(int id) { record(300 + id); array<int> a; a[1] = 2; }
void spins(int id) { record(400 + id); while (true) {} }
void notCallable() {}
)");
    const auto added = run("adder", R"(
void main()
{
    record(Render::addScript(Render::layer_last, "layers.as", "second", 2.0f));      // b
    record(Render::addScript(Render::layer_last, "layers.as", "first", 1.0f));       // b + 1
    record(Render::addScript(Render::layer_count, "layers.as", "first", 0.0f));      // b + 2, warned
    record(Render::addScript(Render::layer_last, "layers.as", "never", 3.0f));       // b + 3, removed by second
    record(Render::addScript(Render::layer_last, "layers.as", "throws", 4.0f));      // b + 4
    record(Render::addScript(Render::layer_last, "layers.as", "notCallable", 5.0f)); // b + 5
    record(Render::addScript(Render::layer_last, "nosuch.as", "first", 6.0f));       // b + 6
    record(Render::addBlobScript(Render::layer_last, null, "layers.as", "first"));   // refused
    Render::RemoveScript(-77);
}
)");
    // A wrong layer, a function with the wrong signature and a missing file all still get a
    // number, as the script and function are only looked up when the callback is due. The null
    // blob gets -1 and uses up no number.
    EXPECT_EQ(added, (std::vector<long long>{b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, -1}));
    EXPECT_TRUE(console->has("warning: render script added with invalid ScriptLayer (8 > 7); script won't be called."))
        << console->joined();
    EXPECT_EQ(linesWith("Render::addBlobScript - the blob is null"), 1u);
    // The records are b to b + 6; removing the unknown id -77 took nothing away.
    EXPECT_EQ(renderCallbacks().records().size(), 7u);

    recorded().clear();
    console->lines.clear();
    runRenderLayerCallbacks(kRenderLayerLast);
    // By z: first (1), second (2: removes b + 3, adds b + 7), throws (4), then
    // the two that cannot be called; the new record waits for the next run.
    EXPECT_EQ(recorded(), (std::vector<long long>{100 + b + 1, 200 + b, 300 + b + 4})) << console->joined();
    // Builds the id part of a console line, for example "(id 12)" when b is 8 and the offset 4.
    auto id = [&](long long offset) { return "(id " + std::to_string(b + offset) + ")"; };
    EXPECT_EQ(linesWith("Render callback throws of layers.as " + id(4) + " failed; it is not called again"), 1u)
        << console->joined();
    EXPECT_EQ(linesWith("Render callback notCallable of layers.as " + id(5) + " is not a function \"void (int)\""), 1u)
        << console->joined();
    EXPECT_EQ(linesWith("Render callback first of nosuch.as " + id(6)), 1u) << console->joined();

    recorded().clear();
    console->lines.clear();
    runRenderLayerCallbacks(kRenderLayerLast);
    // The record with the invalid layer was stored under 8, so it is reached only by asking for
    // that layer outright, as here.
    runRenderLayerCallbacks(8);
    // The added b + 7 now comes first with its z of -1, then b + 1 and b. In this run second adds
    // b + 8 and its removal of b + 3 finds nothing. The last value, from b + 2, belongs to the run
    // of layer 8.
    EXPECT_EQ(recorded(), (std::vector<long long>{100 + b + 7, 100 + b + 1, 200 + b, 100 + b + 2})) << console->joined();
    EXPECT_EQ(linesWith("Render callback"), 0u) << "failed callbacks stay quiet" << console->joined();

    // A callback that never returns: the host's watchdog aborts it, and it is
    // not called again.
    timeoutScripts = 0.05f;
    // Made after the limit is set, because it takes the limit on construction, and kept in scope
    // across both runs below, which would otherwise never end.
    CHangWatchdog watchdog(timeoutScripts);
    // Layer 5 has no other callbacks, so what is recorded comes from spins alone.
    const s32 spinning = renderCallbacks().add(5, "layers.as", "spins", 0, 0, false);
    // The ids b + 7 and b + 8 went to the two callbacks that second added, one in each run.
    EXPECT_EQ(spinning, b + 9);
    recorded().clear();
    runRenderLayerCallbacks(5);
    runRenderLayerCallbacks(5);
    // The function records before it starts to loop, so a single entry after two runs shows that
    // it was entered once and then left out.
    EXPECT_EQ(recorded(), (std::vector<long long>{400 + spinning}));
    EXPECT_EQ(linesWith("Render callback spins of layers.as"), 1u) << console->joined();

    // Leaving a server empties the list; the numbers go on.
    resetRenderScripts();
    EXPECT_TRUE(renderCallbacks().records().empty());
    // As the counter goes on after the reset, an id that a script kept from before cannot name,
    // and so cannot remove, a newer callback.
    EXPECT_EQ(renderCallbacks().add(kRenderLayerLast, "layers.as", "first", 0, 0, false), spinning + 1);
}

// The loop repeats each faulty call 2000 times; without the bound that would be 2000 lines of
// every kind in the console.
TEST_F(RenderScriptTypes, BadDrawingCallsEveryFrameAreSaidOnce)
{
    startGraphics();
    // A script that makes the same bad call each frame, for many frames.
    const auto failed = run("render_repeat", R"(
void main()
{
    array<Vec2f> four = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    array<Vec2f> three = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1)};
    array<SColor> two = {SColor(), SColor()};
    array<u16> five = {0, 1, 2, 3, 0};
    array<Vertex> seven(7);
    array<f32> fifteen(15);
    array<u16> noIndices;
    SMesh@ mesh = SMesh();
    for (int frame = 0; frame < 2000; ++frame) {
        Render::addScript(Render::layer_count, "render_repeat.as", "main", 0.0f);
        mesh.SetIndices(noIndices);
        Render::Triangles("", 0, four, three);
        Render::TrianglesColored("", 0, four, four, two);
        Render::TrianglesIndexed("", 0, four, four, five);
        Render::Triangles("", 0, four, four);
        Render::RawQuads("", seven);
        Render::SetModelTransform(fifteen);
        Render::SetViewTransform(fifteen);
    }
}
)");
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << console->joined().substr(0, 600);
    for (const char* line : {"error: mismatched vertex count! position = 4, uv = 3",
                             "error: mismatched vertex count! position = 4, color = 2",
                             "error: index count doesn't make sense! index count == 5, should be multiple of 3",
                             "error: vertex count doesn't make sense! position count == 4, should be multiple of 3",
                             "error: vertex count doesn't make sense! verts count == 7, should be multiple of 4",
                             "error: transformations must be 16 elements exactly, row major order! model: 15",
                             "error: transformations must be 16 elements exactly, row major order! view: 15",
                             "SetIndices - Indices passed has length of 0",
                             "warning: render script added with invalid ScriptLayer (8 > 7); script won't be called."}) {
        // The output is cut to 600 characters so that a failure of the bound does not flood the
        // report.
        EXPECT_TRUE(console->has(line)) << line << "\n" << console->joined().substr(0, 600);
        // Two are allowed, not one, because a slow run may last past the interval of a line, which
        // then prints once more.
        EXPECT_LE(linesWith(line), 2u) << line;
    }
    // Empties the callback list while the engine still exists; the reset in TearDown comes only
    // after the engine is gone.
    resetRenderScripts();
}

// printAt is given the time, so the interval can be checked to the exact step without waiting.
TEST_F(RenderScriptTypes, RefusalLinesAreRateBounded)
{
    renderscript::RateBoundedLine line;
    start();
    EXPECT_TRUE(line.printAt(1000, ConsoleColour::ERROR, "refused"));
    EXPECT_FALSE(line.printAt(2000, ConsoleColour::ERROR, "refused"));
    // The interval is 5000 counted from the last printed line at 1000: 5999 is one short and 6000
    // is due. The refused tries at 2000 and 5999 do not push it back.
    EXPECT_FALSE(line.printAt(5999, ConsoleColour::ERROR, "refused"));
    EXPECT_EQ(line.heldBack(), 2u);
    EXPECT_TRUE(line.printAt(6000, ConsoleColour::ERROR, "refused again"));
    ASSERT_EQ(console->lines.size(), 2u);
    // The count of held back lines is added to the next one printed, so the reader learns of the
    // two that were left out.
    EXPECT_EQ(console->lines[1].text, "refused again (2 more held back)");

    // The list of callbacks is bounded.
    for (size_t i = 0; i < CRenderCallbackList::kMaxRecords; ++i)
        ASSERT_GE(renderCallbacks().add(kRenderLayerLast, "a.as", "f", 0, 0, false), 0);
    // Every add up to the limit succeeded although a.as does not exist, so only the full list can
    // be the reason for the -1.
    EXPECT_EQ(renderCallbacks().add(kRenderLayerLast, "a.as", "f", 0, 0, false), -1);
    // The refused callback left no record, and none of the older ones was pushed out to make room.
    EXPECT_EQ(renderCallbacks().records().size(), CRenderCallbackList::kMaxRecords);
}

} // namespace
