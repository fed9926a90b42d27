// Every declaration of Vertex, SMaterial, SMesh and the Render namespace on
// the real server: a mod's rules script calls each once, checks the answers a
// dedicated server (null driver) gives, loads a mesh file and a hostile one
// from the mod, keeps a mesh handle past DropMesh, and draws a dozen times
// (a map tile among them).
// The log shows the one counted render2d line, not a line per draw, and the
// server goes on ticking and ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

namespace script_render_api_e2e_test {

using namespace orvtest;

namespace {

// The script checks itself and the test reads the results from the log. check, checks and failures
// are not declared in the text below, so the piece from probeChecks must come first. onInit runs
// its four parts in order, and the material built in materials(), with its count of two textures,
// is handed on to meshes(). draws is raised by hand beside each call expected to count as a draw;
// the cleared mesh, the dropped mesh and the two faulty calls leave it alone. A print added
// between a pair of markers would break the line counts in the test.
const std::string kProbe = probeChecks("renderapi") + R"as(
int draws = 0;

void vertices()
{
    Vertex a;
    check("Vertex()", a.x == 0 && a.y == 0 && a.z == 0 && a.u == 0 && a.v == 0 && a.nx == 0 && a.ny == 0
                      && a.nz == 0 && a.col.color == 0xFFFFFFFF);
    Vertex b(Vec2f(1, 2), 3, Vec2f(4, 5), SColor(0xFF102030));
    check("Vertex(pos, z, uv, col)", b.x == 1 && b.y == 2 && b.z == 3 && b.u == 4 && b.v == 5 && b.col.color == 0xFF102030);
    Vertex c(1, 2, 3, 4, 5, SColor(0x80000000));
    check("Vertex(x, y, z, u, v, col)", c.u == 4 && c.col.color == 0x80000000);
    Vertex d(1, 2, 3, 4, 5);
    check("Vertex(x, y, z, u, v)", d.v == 5 && d.col.color == 0xFFFFFFFF);
    Vertex e(1, 2, 3, 4, 5, 6, 7, 8, SColor(0x01020304));
    check("Vertex(all)", e.nx == 6 && e.ny == 7 && e.nz == 8 && e.col.color == 0x01020304);
    Vertex f(e);
    check("Vertex(Vertex)", f.x == 1 && f.nz == 8 && f.col.color == 0x01020304);
}

SMaterial@ materials()
{
    SMaterial@ m = SMaterial();
    check("CurrentTextureCount new", m.CurrentTextureCount() == 0);
    m.AddTexture("renderapi_tiny.png");
    m.AddTexture("no_runtime_texture", 2);
    // No texture loads under the null driver; with g_debug 0 the count still rises.
    check("AddTexture", m.CurrentTextureCount() == 2);
    m.RegenMipMap(0);
    m.SetVideoMaterial();
    m.SetAmbientColour(SColor(0xFF101010));
    m.SetDiffuseColor(SColor(0xFF202020));
    m.SetEmissiveColor(SColor(0xFF303030));
    m.SetThickness(3);
    m.SetShininess(20);
    m.DisableAllFlags();
    m.SetLayerAnisotropicFilter(0, 4);
    m.SetLayerBilinearFilter(1, false);
    m.SetLayerLODBias(2, -1);
    m.SetLayerTrilinearFilter(3, true);
    m.SetFlag(SMaterial::WIREFRAME, true);
    m.SetColorMask(SMaterial::RGB);
    m.SetColorMaterial(SMaterial::DIFFUSE);
    m.SetMaterialType(SMaterial::TRANSPARENT_VERTEX_ALPHA);
    m.SetBlendOperation(SMaterial::ADD);
    check("CurrentTextureCount after setters", m.CurrentTextureCount() == 2);
    return m;
}

SMesh@ kept;
void meshes(SMaterial@ m)
{
    SMesh@ mesh = SMesh();
    check("GetMaterial own", mesh.GetMaterial() !is null && mesh.GetMaterial() !is m);
    mesh.SetMaterial(m);
    check("SetMaterial", mesh.GetMaterial() is m);
    mesh.SetMaterial(null);
    check("SetMaterial(null) keeps", mesh.GetMaterial() is m);
    array<Vertex> v = {Vertex(0, 0, 0, 0, 0), Vertex(8, 0, 0, 1, 0), Vertex(8, 8, 0, 1, 1), Vertex(0, 8, 0, 0, 1)};
    mesh.SetVertex(v);
    array<u16> i = {0, 1, 2, 0, 2, 3};
    mesh.SetIndices(i);
    mesh.BuildMesh();
    mesh.RenderMeshWithMaterial(); draws++;
    mesh.RenderMesh(); draws++;
    mesh.SetDirty(SMesh::VERTEX_INDEX);
    mesh.SetHardwareMapping(SMesh::STATIC);
    mesh.LoadObjIntoMesh("renderapi_box.obj");
    mesh.LoadObjIntoMesh("renderapi_hostile.obj");
    mesh.LoadObjIntoMesh("renderapi_hostile.obj");
    mesh.Clear();
    check("Clear keeps the count", m.CurrentTextureCount() == 2);
    mesh.RenderMesh(); // nothing listed: nothing drawn

    SMesh@ other = SMesh();
    other.DropMeshBuffer();
    @kept = mesh;
    mesh.DropMesh();
    print("renderapi: after drop");
    kept.SetVertex(v);
    kept.RenderMesh();
    check("GetMaterial after drop", kept.GetMaterial() is null);
    print("renderapi: end after drop");
}

void render()
{
    array<Vec2f> pos = {Vec2f(0, 0), Vec2f(8, 0), Vec2f(8, 8)};
    array<Vec2f> uv = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1)};
    array<SColor> rgb = {SColor(0xFFFF0000), SColor(0xFF00FF00), SColor(0xFF0000FF)};
    array<u16> index = {0, 1, 2};
    Render::Triangles("renderapi_tiny.png", 1, pos, uv); draws++;
    Render::TrianglesIndexed("checker", 1, pos, uv, index); draws++;
    Render::TrianglesColored("", 1, pos, uv, rgb); draws++;
    Render::TrianglesColoredIndexed("", 1, pos, uv, rgb, index); draws++;
    array<Vec2f> qpos = {Vec2f(0, 0), Vec2f(8, 0), Vec2f(8, 8), Vec2f(0, 8)};
    array<Vec2f> quv = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
    array<SColor> qrgb = {SColor(), SColor(), SColor(), SColor()};
    Render::Quads("", 1, qpos, quv); draws++;
    Render::QuadsColored("", 1, qpos, quv, qrgb); draws++;
    array<Vertex> verts = {Vertex(0, 0, 0, 0, 0), Vertex(8, 0, 0, 1, 0), Vertex(8, 8, 0, 1, 1), Vertex(0, 8, 0, 0, 1)};
    array<Vertex> three = {verts[0], verts[1], verts[2]};
    Render::RawTriangles("", three); draws++;
    Render::RawTrianglesIndexed("", verts, index); draws++;
    Render::RawQuads("", verts); draws++;
    // The map's tiles count toward the same line.
    getMap().DrawTile(Vec2f(8, 8), 1, SColor(), 1.0f, false); draws++;
    print("renderapi: render errors");
    array<Vec2f> two = {Vec2f(0, 0), Vec2f(1, 1)};
    Render::Triangles("", 1, pos, two);
    array<u16> past = {0, 1, 9};
    Render::RawTrianglesIndexed("", verts, past);
    print("renderapi: end render errors");
    Render::SetZBuffer(true, false);
    Render::SetAlphaBlend(true);
    Render::ClearZ();
    array<f32> id;
    Matrix::MakeIdentity(id);
    Render::SetTransform(id, id, id);
    Render::SetModelTransform(id);
    Render::SetViewTransform(id);
    Render::SetProjectionTransform(id);
    Render::SetTransformWorldspace();
    Render::SetTransformScreenspace();
    Render::SetBackfaceCull(false);
    Render::SetFog(SColor(0xFF808080), SMesh::LINEAR, 10, 100, 0.5f, false, false);
    Render::SetAmbientLight(SColor(0xFFFFFFFF));
    int first = Render::addScript(Render::layer_last, "RenderApi.as", "never", 0);
    int second = Render::addScript(Render::layer_count, "RenderApi.as", "never", 0);
    check("addScript ids", second == first + 1);
    Render::RemoveScript(first);
    Render::RemoveScript(second);
}

void never(int id) { print("renderapi: a callback ran on a server"); }

void onInit(CRules@ this)
{
    vertices();
    SMaterial@ m = materials();
    meshes(m);
    render();
    print("renderapi: draws " + draws);
    print("renderapi: checks " + checks + " failures " + failures);
}

void onTick(CRules@ this)
{
    if (getGameTime() == 30)
    {
        CBlob@ crate = server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(116, 40));
        int id = Render::addBlobScript(Render::layer_objects, crate, "RenderApi.as", "never");
        check("addBlobScript", crate !is null && id >= 2);
        Render::RemoveScript(id);
        print("renderapi: blob checks " + checks + " failures " + failures);
    }
    if (getGameTime() == 60)
        print("renderapi: still ticking");
}
)as";

// Eight corners, four texture points and three four-cornered faces. A corner is written as
// position/texture point, both counted from 1, so "6/3" is the sixth v line with the third vt
// line.
const char* const kBox = "# a box\n"
                         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "f 1/1 2/2 3/3 4/4\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n";

// The server runs to its end first and its log is judged afterwards, so the order of the checks
// here need not follow the order of the script. Most texts are matched with an exact count: a
// message that goes missing fails the test, and so does one that is printed again on each call.
TEST(ScriptRenderApi, EveryDeclarationRunsOnADedicatedServerWithOneCountedRenderLine)
{
    // Both the set-up and the server run work in this folder, so it has to outlive them.
    TempDir dir;
    // Hostile: unreadable numbers, references to nothing, and more corners
    // than a buffer holds.
    std::string hostile = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv nan 0 0\nf 1 2 99\nf 1 2\nvt x y\n";
    // These vertices are valid. With the three good ones at the top they give the long face below
    // a target for each of its references, so that face can fail only by its number of corners.
    for (int i = 0; i < 70000; ++i)
        hostile += "v " + std::to_string(i) + " 1 0\n";
    // One single face, on one line, with 70000 corners: 4465 more than the limit of 65535 named in
    // the expected message.
    hostile += "f";
    // References in this format start at 1, so the loop runs from 1 up to and including 70000.
    for (int i = 1; i <= 70000; ++i)
        hostile += " " + std::to_string(i);
    hostile += "\n";
    // The name matters: the script registers its callbacks under "RenderApi.as", its own file. The
    // paths here carry a folder, while the script asks for the meshes and the picture by bare file
    // name.
    ASSERT_TRUE(prepareModProbeServer(dir, "RenderApi", kProbe,
                                      {{"Meshes/renderapi_box.obj", kBox},
                                       {"Meshes/renderapi_hostile.obj", hostile},
                                       {"Rules/renderapi_tiny.png", "not read under the null driver"}}));
    // The awaited line is printed at game time 60, after the blob check at 30, so a log that holds
    // it also holds the second set of totals.
    const ProbeRun orv = runServerUntilLine(dir, "renderapi: still ticking");
    // Fatal, because without that line the log may stop early and the counts below would mislead.
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    EXPECT_EQ(countLines(lines, "renderapi: FAIL"), 0) << orv.output;
    // A script that stopped halfway would print no failure, so the total is pinned too: 6 checks
    // in vertices(), 3 in materials(), 5 in meshes() and 1 in render() make 15. A new check in
    // onInit's path changes this number and the one below.
    EXPECT_GE(findLine(lines, "renderapi: checks 15 failures 0"), 0) << orv.output;
    // The same counter goes on: 15 plus the one check at tick 30. That check wants an id of at
    // least 2, after render() has already taken and removed two ids.
    EXPECT_GE(findLine(lines, "renderapi: blob checks 16 failures 0"), 0) << orv.output;
    // None of the messages expected further down contains this word, so zero can hold beside them.
    EXPECT_EQ(countLines(lines, "refused"), 0) << orv.output;
    // The callback is registered three times, twice in render() and once for the crate, and each
    // registration is removed again within the same hook.
    EXPECT_EQ(countLines(lines, "renderapi: a callback ran on a server"), 0) << orv.output;

    // Twelve draws, one counted line.
    EXPECT_GE(findLine(lines, "renderapi: draws 12"), 0) << orv.output;
    // The twelve are 2 mesh draws, 4 triangle calls, 2 quad calls, 3 raw calls and 1 map tile.
    EXPECT_EQ(countLines(lines, "render2d: unexpected render on dedicated"), 1) << orv.output;

    // The refusals and the lines the checks print.
    EXPECT_EQ(countLines(lines, "SMesh::SetMaterial - a null material is not taken; the mesh keeps its own"), 1)
        << orv.output;
    EXPECT_EQ(countLines(lines, "renderapi_hostile.obj': 4 unreadable lines skipped (the first is line 4)"),
              1)
        << orv.output;
    // Also expected once for two loads of the same file.
    EXPECT_EQ(countLines(lines, "renderapi_hostile.obj' not loaded: more than 65535 vertices"),
              1)
        << orv.output;
    // After DropMesh: one line for the first use, the second held back.
    EXPECT_EQ(linesBetween(lines, "renderapi: after drop", "renderapi: end after drop"), 1) << orv.output;
    // kept and mesh are handles to one object, so the drop through mesh shows through kept.
    // SetVertex is the first call after it and gives the line; RenderMesh adds none, and
    // GetMaterial answers null.
    EXPECT_EQ(countLines(lines, "SMesh::SetVertex - the mesh was dropped; nothing done"), 1) << orv.output;
    // One line for each faulty call and nothing else between the markers.
    EXPECT_EQ(linesBetween(lines, "renderapi: render errors", "renderapi: end render errors"), 2) << orv.output;
    // Three positions were passed with two texture points.
    EXPECT_EQ(countLines(lines, "error: mismatched vertex count! position = 3, uv = 2"), 1) << orv.output;
    // The indices were 0, 1 and 9; with four vertices the highest valid one is 3.
    EXPECT_EQ(countLines(lines, "error: index out of range! index == 9, vertex count == 4"), 1) << orv.output;
    // The 8 comes from passing layer_count as a layer. The call still hands out the next id, which
    // the script checks. Both numbers are part of the text, so a change in the number of layers
    // has to be made here as well.
    EXPECT_EQ(countLines(lines, "warning: render script added with invalid ScriptLayer (8 > 7); script won't be called."), 1)
        << orv.output;
    // The script's global kept still holds the dropped mesh after onInit has returned, so that
    // object is released later than the others.
    EXPECT_EQ(countLines(lines, "MEMORY MANAGEMENT ERROR"), 0) << orv.output;
}

} // namespace

} // namespace script_render_api_e2e_test
