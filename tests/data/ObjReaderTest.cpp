// The OBJ mesh reader: faces in every corner form, the library's axis and
// winding, shared corners, normals made for corners without one, unreadable
// lines skipped and counted, and the limits on corners, indices and file size.
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "data/ObjReader.h"

namespace obj_reader_test {

namespace {

ObjMesh parse(const std::string& text, bool expectOk = true)
{
    ObjMesh mesh;
    std::string error;
    EXPECT_EQ(parseObjMesh(text.data(), text.size(), mesh, error), expectOk) << error;
    return mesh;
}

TEST(ObjReader, FacesBecomeFansInTheLibrarysConventions)
{
    const ObjMesh quad = parse("# a quad\r\n"
                               "o square\n"
                               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                               "vn 0 0 1\n"
                               "usemtl none\ns off\n"
                               "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ASSERT_EQ(quad.vertices.size(), 4u);
    // Two triangles of the fan, each wound the other way: (c, b, a), (d, c, a).
    EXPECT_EQ(quad.indices, (std::vector<u16>{2, 1, 0, 3, 2, 0}));
    EXPECT_FLOAT_EQ(quad.vertices[1].x, -1.0f) << "x is mirrored";
    EXPECT_FLOAT_EQ(quad.vertices[1].y, 0.0f);
    EXPECT_FLOAT_EQ(quad.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(quad.vertices[1].v, 1.0f) << "v is flipped";
    EXPECT_FLOAT_EQ(quad.vertices[2].v, 0.0f);
    EXPECT_FLOAT_EQ(quad.vertices[0].nz, 1.0f);
    EXPECT_EQ(quad.skippedLines, 0u);

    // Every corner form, negative references, and corners shared by faces.
    struct Case
    {
        const char* faces;
        size_t vertices;
        size_t indices;
    };
    const Case cases[] = {
        {"f 1 2 3\n", 3, 3},
        {"f -3 -2 -1\n", 3, 3},
        {"f 1/1 2/2 3/1\n", 3, 3},
        {"f 1//1 2//1 3//1\n", 3, 3},
        {"f 1 2 3\nf 1 3 4\n", 4, 6},          // two faces share two corners
        {"f 1/1 2 3\nf 1 2 3\n", 4, 6},         // the same position with and without uv: two corners
        {"f 1 2 3 4\n", 4, 6},
        {"f\t1  2\t3   \n", 3, 3},
    };
    for (const Case& c : cases) {
        const ObjMesh mesh = parse(std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.5 0.5\nvt 1 1\nvn 0 1 0\n") +
                                   c.faces);
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.faces;
        EXPECT_EQ(mesh.indices.size(), c.indices) << c.faces;
        EXPECT_EQ(mesh.skippedLines, 0u) << c.faces;
    }
}

TEST(ObjReader, CornersWithoutANormalTakeTheirFacesNormal)
{
    const ObjMesh mesh = parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(mesh.vertices.size(), 3u);
    for (const ObjVertex& v : mesh.vertices) {
        EXPECT_FLOAT_EQ(v.nx, 0.0f);
        EXPECT_FLOAT_EQ(v.ny, 0.0f);
        EXPECT_FLOAT_EQ(std::abs(v.nz), 1.0f);
    }
    // A degenerate face gives no direction: the normal stays zero.
    const ObjMesh flat = parse("v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n");
    EXPECT_FLOAT_EQ(flat.vertices[0].nz, 0.0f);
}

TEST(ObjReader, UnreadableLinesAreSkippedAndCounted)
{
    const ObjMesh mesh = parse("v 0 0 0\n"
                               "v 1 0 0\n"
                               "v 1 x 0\n"      // 3: a bad number
                               "v 0 1 0\n"
                               "vt\n"           // 5: no value
                               "v nan 0 0\n"    // 6: not finite
                               "f 1 2 9\n"      // 7: names no position
                               "f 1 2\n"        // 8: not a polygon
                               "f 1/7 2 3\n"    // 9: names no uv
                               "f 0 1 2\n"      // 10: zero is no reference
                               "f 1 2 3\n"
                               "frobnicate 1 2\n" // an unknown statement: skipped without a word
                               "f 1 2 3/\n"
                               "f 1 2 99999999999999999999\n"); // 14: out of range
    EXPECT_EQ(mesh.skippedLines, 8u);
    EXPECT_EQ(mesh.firstSkippedLine, 3u);
    EXPECT_EQ(mesh.indices.size(), 6u);

    // Nothing to draw: refused, with the count kept.
    ObjMesh none;
    std::string error;
    const std::string text = "v 1 2 3\nf 1 1\n";
    EXPECT_FALSE(parseObjMesh(text.data(), text.size(), none, error));
    EXPECT_EQ(error, "no faces");
    EXPECT_EQ(none.skippedLines, 1u);
    EXPECT_TRUE(none.vertices.empty());
}

TEST(ObjReader, CornerIndexAndFileLimits)
{
    // 65,535 distinct corners fit; one more does not.
    std::string positions;
    for (u32 i = 0; i < kMaxObjVertices + 1; ++i)
        positions += "v " + std::to_string(i) + " 0 0\n";
    std::string faces;
    for (u32 i = 1; i + 2 <= kMaxObjVertices; i += 3)
        faces += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    const ObjMesh full = parse(positions + faces);
    EXPECT_EQ(full.vertices.size(), size_t(kMaxObjVertices));
    ObjMesh over;
    std::string error;
    const std::string tooMany = positions + faces + "f 1 2 " + std::to_string(kMaxObjVertices + 1) + "\n";
    EXPECT_FALSE(parseObjMesh(tooMany.data(), tooMany.size(), over, error));
    EXPECT_EQ(error, "more than 65535 vertices");
    EXPECT_TRUE(over.vertices.empty() && over.indices.empty());

    // A face of 200,000 corners over three positions: refused for its
    // indices rather than grown without end.
    std::string huge = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 200000; ++i)
        huge += " 1";
    huge += "\n";
    EXPECT_FALSE(parseObjMesh(huge.data(), huge.size(), over, error));
    EXPECT_EQ(error, "more than 524288 indices");

    ScratchDir dir;
    ObjMesh fromFile;
    EXPECT_TRUE(readObjMeshFile(dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), fromFile, error)) << error;
    EXPECT_EQ(fromFile.indices.size(), 3u);
    EXPECT_FALSE(readObjMeshFile(dir.file("missing.obj"), fromFile, error));
    EXPECT_EQ(error, "cannot be opened");
    std::string big(kMaxObjFileBytes + 1, '#');
    EXPECT_FALSE(readObjMeshFile(dir.write("big.obj", big), fromFile, error));
    EXPECT_EQ(error, "larger than 16777216 bytes");
}

} // namespace

} // namespace obj_reader_test
