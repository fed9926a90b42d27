// The colour, matrix, file image, image data and runtime texture script
// types, registered by the real engine start and used from scripts: every
// declaration registers, the answers are the documented ones, and sizes,
// cursors, offsets and file names from scripts are checked.
#include <gtest/gtest.h>

#include <matrix4.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "app/TaskScheduler.h"
#include "console/RateBoundedLine.h"
#include "gfx/script/FileImage.h"
#include "gfx/script/ImageData.h"
#include "gfx/script/MatrixBindings.h"
#include "gfx/script/ScriptRegistration.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptTestHost.h"
#include "support/PngBytes.h"
#include "support/RepeatedRefusal.h"

using namespace AngelScript;
using scripttest::recorded;

namespace {

// Scripts call check(condition, id); a failed check records its id, and
// the last statement records 999 so that a script that stopped early shows.

class ScriptImageTypes : public scripttest::ScriptHostTest
{
protected:
    // The base fixture's set-up runs before the texture table starts, and TearDown goes the other
    // way round: the table is stopped while what the base set up is still there.
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        startScriptTextureTable();
    }
    void TearDown() override
    {
        stopScriptTextureTable();
        // This flag is static, so a value set by one test would outlive it. Clearing it here keeps
        // the error lines that other tests count from being silenced, even if a test ends early.
        CFileImage::silentErrors = false;
        ScriptHostTest::TearDown();
    }
    // A clean run is exactly {999}. {4, 999} means check 4 failed and the script still reached its
    // end; {4} or an empty list means it stopped before the last statement.
    std::vector<long long> run(const std::string& name, const std::string& body) { return runChecks(name, body); }
    // Calls "void f()" of the file; what it recorded.
    static std::vector<long long> callRecording(CScriptFile* file, const char* f)
    {
        // The recorded list is shared by all calls, so it is emptied first and the answer holds
        // what this one call recorded. The result of CallByDecl is not looked at: a function ended
        // by a script exception before its record() shows as an empty list, which the memory
        // budget tests rely on.
        recorded().clear();
        file->CallByDecl((std::string("void ") + f + "()").c_str());
        return recorded();
    }
};

// Looks each declaration up in the started engine by its full text, so a changed parameter type,
// reference kind or const makes the lookup return null and fails with that declaration in the
// message.
TEST_F(ScriptImageTypes, EveryDeclarationRegistersWithoutAnError)
{
    // The counter is compared with its value before the start, not with zero, so failures counted
    // earlier in the same process do not fail this test.
    const u32 failuresBefore = graphicsScriptRegistrationFailures();
    start();
    EXPECT_EQ(graphicsScriptRegistrationFailures(), failuresBefore);
    EXPECT_TRUE(console->lines.empty()) << console->joined();
    asIScriptEngine* e = engine();
    struct Member { const char* type; const char* decl; };
    const Member members[] = {
        {"SColor", "SColor& opAssign(const SColor &in)"}, {"SColor", "SColor opAdd(const SColor &in)"},
        {"SColor", "bool opEquals(const SColor &in)"}, {"SColor", "bool opCmp(const SColor &in)"},
        {"SColor", "u32 getAverage() const"}, {"SColor", "f32 getLuminance() const"},
        {"SColor", "u32 getAlpha() const"}, {"SColor", "u32 getBlue() const"}, {"SColor", "u32 getGreen() const"},
        {"SColor", "u32 getRed() const"}, {"SColor", "SColor getInterpolated(const SColor &in, f32) const"},
        {"SColor", "SColor getInterpolated_quadratic(const SColor &in, const SColor &in, f32) const"},
        {"SColor", "void set(u32)"}, {"SColor", "void set(u32, u32, u32, u32)"}, {"SColor", "void setAlpha(u32)"},
        {"SColor", "void setBlue(u32)"}, {"SColor", "void setGreen(u32)"}, {"SColor", "void setRed(u32)"},
        {"CFileImage", "bool isLoaded()"}, {"CFileImage", "void ResetPixel()"}, {"CFileImage", "bool canRead()"},
        {"CFileImage", "bool nextPixel()"}, {"CFileImage", "SColor readPixel()"},
        {"CFileImage", "bool readPixel(u8 &out, u8 &out, u8 &out, u8 &out)"},
        {"CFileImage", "Vec2f getPixelPosition()"}, {"CFileImage", "void setPixelPosition(Vec2f)"},
        {"CFileImage", "int getPixelOffset()"}, {"CFileImage", "void setPixelOffset(int)"},
        {"CFileImage", "int getWidth()"}, {"CFileImage", "int getHeight()"}, {"CFileImage", "int getSizeInPixels()"},
        {"CFileImage", "bool setFilename(const string &in, ImageFileBase)"}, {"CFileImage", "bool Save()"},
        {"CFileImage", "void setPixel(u8, u8, u8, u8)"}, {"CFileImage", "void setPixel(SColor)"},
        {"CFileImage", "void setPixelAndAdvance(u8, u8, u8, u8)"}, {"CFileImage", "void setPixelAndAdvance(SColor)"},
        {"CFileImage", "void setPixelAtPosition(u32, u32, SColor, bool)"},
        {"ImageData", "int width() const"}, {"ImageData", "int height() const"}, {"ImageData", "int size() const"},
        {"ImageData", "SColor get(int, int)"}, {"ImageData", "void put(int, int, const SColor &in)"},
        {"ImageData", "void remap(const array<SColor>&in, const array<SColor>&in, u8, bool, bool)"},
        {"ImageData", "SColor &opIndex(int)"}, {"ImageData", "const SColor &opIndex(int) const"},
    };
    for (const Member& m : members) {
        asITypeInfo* type = e->GetTypeInfoByName(m.type);
        // ASSERT, not EXPECT: the next line calls through the pointer, so an unregistered type has
        // to end the test here.
        ASSERT_NE(type, nullptr) << m.type;
        EXPECT_NE(type->GetMethodByDecl(m.decl), nullptr) << m.type << "::" << m.decl;
    }
    // Masks out the three flags and demands all of them; other flags of the type do not matter.
    // AngelScript uses them to work out how the C++ class travels by value in native calls, so a
    // lost flag can corrupt SColor arguments and return values while every declaration still
    // registers.
    EXPECT_EQ(e->GetTypeInfoByName("SColor")->GetFlags() & (asOBJ_POD | asOBJ_APP_CLASS_ALLINTS | asOBJ_APP_CLASS_C),
              asOBJ_POD | asOBJ_APP_CLASS_ALLINTS | asOBJ_APP_CLASS_C);
    const char* const functions[][2] = {
        {"Matrix", "void Multiply(const array<f32> &in, const array<f32> &in, array<f32> &inout)"},
        {"Matrix", "void MultiplyImmediate(const array<f32> &inout, const array<f32> &in)"},
        {"Matrix", "void SetScale(const array<f32> &inout, float, float, float)"},
        {"Matrix", "void SetTranslation(const array<f32> &inout, float, float, float)"},
        {"Matrix", "void SetRotationRadians(const array<f32> &inout, float, float, float)"},
        {"Matrix", "void SetRotationDegrees(const array<f32> &inout, float, float, float)"},
        {"Matrix", "void MakeIdentity(const array<f32> &inout)"},
        {"Matrix", "void MakeOrtho(const array<f32> &inout, f32, f32, f32)"},
        {"Matrix", "void MakePerspective(const array<f32> &inout, f32, f32, f32, f32)"},
        {"Texture", "bool systemEnabled()"}, {"Texture", "bool createFromFile(const string &in, const string &in)"},
        {"Texture", "bool createBySize(const string &in, int, int)"},
        {"Texture", "bool createFromData(const string &in, const ImageData &in)"},
        {"Texture", "bool createFromCopy(const string &in, const string &in)"},
        {"Texture", "bool destroy(const string &in)"}, {"Texture", "bool exists(const string &in)"},
        {"Texture", "int width(const string &in)"}, {"Texture", "int height(const string &in)"},
        {"Texture", "ImageData@ data(const string &in)"}, {"Texture", "ImageData@ dataFromSprite(CSprite@)"},
        {"Texture", "ImageData@ dataFromSpriteLayer(CSpriteLayer@)"},
        {"Texture", "bool update(const string &in, const ImageData &in)"},
    };
    for (const auto& f : functions) {
        // GetGlobalFunctionByDecl searches the engine's default namespace, so it is switched to
        // Matrix or Texture before each lookup.
        e->SetDefaultNamespace(f[0]);
        EXPECT_NE(e->GetGlobalFunctionByDecl(f[1]), nullptr) << f[0] << "::" << f[1];
    }
    // The default namespace is state of the engine and would also apply to later registrations and
    // lookups, so the global one is put back.
    e->SetDefaultNamespace("");
}

// Pins where colour channels wrap and where they clamp. The constructor and the setters keep the
// low eight bits: 300 becomes 44 (0x2C), and 256, 257, 258 become 0, 1, 2. Addition clamps
// instead: alpha 200 + 100 gives 255, not 44.
TEST_F(ScriptImageTypes, ColoursBehaveAsDocumented)
{
    // In getInterpolated the factor is the weight of the colour it is called on: 1 gives white,
    // 0.5 gives 127.5 rounded to 128, and factors outside 0 to 1 are clamped. The quadratic form
    // runs the other way, from its own colour at 0 to the second argument at 1. opCmp answers
    // "differs", so it is true both ways round for a and b and cannot order colours. getAverage
    // leaves alpha out: a white of alpha 0 still averages 255.
    const auto failed = run("colours", R"(
void main()
{
    SColor d; check(d.color == 0xFFFFFFFF, 1);
    check(color_white.color == 0xFFFFFFFF, 2);
    check(color_black.color == 0xFF000000, 3);
    SColor c(300, 1, 2, 3); check(c.getAlpha() == 44 && c.getRed() == 1 && c.getBlue() == 3, 4);
    c.set(300, 256, 257, 258); check(c.color == 0x2C000102, 5);
    SColor a(200, 200, 200, 200); SColor b(100, 0, 0, 0);
    SColor s = a + b; check(s.color == 0xFFC8C8C8, 6);
    check(!a.opCmp(SColor(200, 200, 200, 200)), 7);
    check(a.opCmp(b) && b.opCmp(a), 8);
    check(a == SColor(200, 200, 200, 200) && a != b, 9);
    check(SColor(0, 255, 255, 255).getAverage() == 255, 10);
    SColor black(255, 0, 0, 0); SColor white(255, 255, 255, 255);
    check(white.getInterpolated(black, 0.5f).getRed() == 128, 11);
    check(white.getInterpolated(black, -1).color == black.color, 12);
    check(white.getInterpolated(black, 2).color == white.color, 13);
    check(white.getInterpolated(black, 1).color == white.color, 14);
    check(white.getInterpolated_quadratic(SColor(255, 7, 7, 7), black, 0).color == white.color, 15);
    check(white.getInterpolated_quadratic(SColor(255, 7, 7, 7), black, 1).color == black.color, 16);
    SColor r(0x11223344); r.setAlpha(0x1FF); check(r.color == 0xFF223344, 17);
    r.setRed(0x100); check(r.color == 0xFF003344, 18);
    r.setGreen(0xAB); r.setBlue(0xCD); check(r.color == 0xFF00ABCD, 19);
    r.set(0x01020304); check(r.color == 0x01020304 && r.getGreen() == 3, 20);
    float l = SColor(255, 100, 100, 100).getLuminance(); check(l > 99.99f && l < 100.01f, 21);
    SColor copy(r); check(copy.color == r.color, 22);
    SColor assigned; assigned = r; check(assigned.color == r.color, 23);
    array<SColor> list = { SColor(1, 2, 3, 4), color_black };
    check(list[0].getBlue() == 4 && list[1].color == 0xFF000000, 24);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
}

// A matrix in a script is an array of 16 floats. An array of another length counts as the identity
// and is 16 long after being written: SetScale on the empty m gives 2, 3, 4, 1 on the diagonal,
// and the product of a with the nine-element b is a itself.
TEST_F(ScriptImageTypes, MatricesConvertMultiplyAndBuild)
{
    // A perspective with angle 0, aspect 0 or equal near and far planes would divide by zero, so
    // it yields the identity. The valid one has a right angle, aspect 2, near 1, far 3: 1 / tan(45
    // degrees) = 1 for p[5], halved to 0.5 for p[0], 3 / (3 - 1) = 1.5 for p[10] and -1 * 3 / 2 =
    // -1.5 for p[14]. The ortho matrix maps x 0..800 to -1..1 and y 0..600 to 1..-1, so y points
    // down as on a screen.
    const auto failed = run("matrices", R"(
bool near(float a, float b) { return a > b - 0.0001f && a < b + 0.0001f; }
bool isIdentity(const array<f32> &in m)
{
    if (m.length() != 16) return false;
    for (uint i = 0; i < 16; i++)
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}
void main()
{
    array<f32> m; Matrix::SetScale(m, 2, 3, 4);
    check(m.length() == 16 && m[0] == 2 && m[5] == 3 && m[10] == 4 && m[15] == 1 && m[1] == 0, 1);
    array<f32> a(16); Matrix::MakeIdentity(a); a[12] = 5; a[1] = 7;
    array<f32> b(9); array<f32> into;
    Matrix::Multiply(a, b, into);
    check(into.length() == 16 && into[12] == 5 && into[1] == 7 && into[0] == 1, 2);
    array<f32> i1; Matrix::MakeIdentity(i1); array<f32> i2; Matrix::MakeIdentity(i2);
    Matrix::MultiplyImmediate(i1, i2); check(isIdentity(i1), 3);
    array<f32> big(20); Matrix::MakeIdentity(big); check(isIdentity(big), 4);
    array<f32> p;
    Matrix::MakePerspective(p, 0, 1, 1, 10); check(isIdentity(p), 5);
    Matrix::MakePerspective(p, 1, 1, 1, 1); check(isIdentity(p), 6);
    Matrix::MakePerspective(p, 1, 0, 1, 10); check(isIdentity(p), 7);
    Matrix::MakePerspective(p, 1.5707963f, 2, 1, 3);
    check(near(p[0], 0.5f) && near(p[5], 1) && near(p[10], 1.5f) && p[11] == 1 && near(p[14], -1.5f) && p[15] == 0, 8);
    array<f32> r; Matrix::MakeIdentity(r); Matrix::SetRotationDegrees(r, 0, 0, 90);
    check(near(r[0], 0) && near(r[1], 1) && near(r[4], -1), 9);
    Matrix::SetTranslation(r, 1, 2, 3);
    check(near(r[1], 1) && near(r[4], -1) && r[12] == 1 && r[13] == 2 && r[14] == 3, 10);
    array<f32> o; Matrix::MakeOrtho(o, 800, 600, 1);
    check(near(o[0], 2.0f / 800) && near(o[5], -2.0f / 600) && o[10] == -2 && o[12] == -1 && o[13] == 1 && o[15] == 1, 11);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    EXPECT_TRUE(console->has(
        "Could not convert float[] to matrix - wrong size 0 != 16; using identity matrix instead"))
        << console->joined();
    EXPECT_TRUE(console->has(
        "Could not convert float[] to matrix - wrong size 9 != 16; using identity matrix instead"))
        << console->joined();
    // Two lines in all: one for the empty m given to SetScale and one for the nine-element b. The
    // Make functions overwrite the whole matrix, and their calls on empty arrays and on the one of
    // 20 elements add no line.
    EXPECT_EQ(linesWith("Could not convert"), 2u) << console->joined();
}

// A script converting arrays of a wrong size, or making images of a bad size
// or saving them without a name, every frame: a few lines a second, the first
// at once.
TEST_F(ScriptImageTypes, BadArgumentsEveryFramePrintAFewLinesASecond)
{
    struct Case
    {
        const char* what;
        const char* firstLine;
        const char* loop; // 10,000 conversions
    };
    // The translation case empties its array on each turn because SetTranslation leaves it 16
    // long; without resize(0) the second turn would convert without complaint and the loop would
    // test a single refusal. The checks inside the loops also see to it that calls whose line is
    // held back still give the right answer.
    const Case cases[] = {
        {"a product of a wrong size",
         "Could not convert float[] to matrix - wrong size 9 != 16; using identity matrix instead",
         "array<f32> a(9); array<f32> b(16); Matrix::MakeIdentity(b); array<f32> into;\n"
         "for (int i = 0; i < 10000; i++) Matrix::Multiply(a, b, into);\n"
         "check(into.length() == 16, 1);"},
        {"a translation of an empty array",
         "Could not convert float[] to matrix - wrong size 0 != 16; using identity matrix instead",
         "array<f32> a;\n"
         "for (int i = 0; i < 10000; i++) { a.resize(0); Matrix::SetTranslation(a, 1, 2, 3); }\n"
         "check(a.length() == 16 && a[12] == 1 && a[0] == 1, 2);"},
        {"an image of no size", "Error creating image - image could not be created",
         "for (int i = 0; i < 10000; i++) { CFileImage image(0, 5, true); check(!image.isLoaded(), 3); }"},
        {"an image saved without a name", "Error saving image - filename not set.",
         "CFileImage image(1, 1, true);\n"
         "for (int i = 0; i < 10000; i++) check(!image.Save(), 4);"},
    };
    // Copies the console's texts anew at each call, so the helper sees the lines printed up to
    // that moment.
    const auto printed = [&] {
        std::vector<std::string> texts;
        for (const auto& line : console->lines)
            texts.push_back(line.text);
        return texts;
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a module name of its own, wrongmatrix0 to wrongmatrix3, so that no case
        // runs the script of the one before.
        const std::string name = "wrongmatrix" + std::to_string(n++);
        const std::string body = std::string("void main()\n{\n") + c.loop + "\nrecord(999);\n}\n";
        // The script runs inside the callback, which also demands {999}: holding lines back must
        // not change what the refused calls return.
        orvtest::expectFewASecond(printed, {c.what, c.firstLine, [&] {
                                                EXPECT_EQ(run(name, body), std::vector<long long>{999}) << c.what;
                                            }},
                                  1, LinesASecond::kLinesPerSecond);
    }
}

// Compares the script matrix functions with Irrlicht's matrix4 on the same input, so scripts and
// engine code agree on element layout and operand order.
TEST(MatrixMaths, TheProductAndRotationAreTheLibrarys)
{
    irr::core::matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        // The patterns give matrices that are not symmetric, so a transposed result or swapped
        // operands show. For example a[1] is 3 - 2.5 = 0.5 while a[4] is 12 % 7 - 2.5 = 2.5. The
        // values are exact in binary, so the inputs add no rounding of their own.
        a[i] = f32(i * 3 % 7) - 2.5f;
        b[i] = f32(i * 5 % 11) * 0.25f;
    }
    Matrix16 ma, mb;
    for (int i = 0; i < 16; ++i) {
        ma[i] = a[i];
        mb[i] = b[i];
    }
    const irr::core::matrix4 product = a * b;
    const Matrix16 ours = scriptmatrix::multiply(ma, mb);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(ours[i], product[i]) << i;

    // Starts from the filled matrix rather than the identity: the elements a rotation leaves
    // alone, such as the translation, are then compared too, and clearing them would fail. Three
    // different angles, one of them negative, show a mixed-up axis or sign.
    irr::core::matrix4 rotation = a;
    rotation.setRotationRadians(irr::core::vector3df(0.3f, -1.2f, 2.5f));
    Matrix16 ourRotation = ma;
    scriptmatrix::setRotationRadians(ourRotation, 0.3f, -1.2f, 2.5f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(ourRotation[i], rotation[i]) << i;
}

TEST(FileImageCursor, PositionsNoPixelHasLeaveTheCursorOutside)
{
    // The image is reference counted, so it lives on the heap and goes by Release at the end, not
    // by delete or by leaving the scope.
    auto* image = new CFileImage(3, 3, true);
    // Converting a NaN, an infinity or a float beyond the range of int to int is undefined in C++,
    // so the position has to be checked before the conversion. The outcome wanted is a negative
    // offset, where reading gives colour 0.
    for (f32 x : {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity(), 3e38f, -3e38f}) {
        image->setPixelPosition(Vec2f(x, 1));
        EXPECT_EQ(image->readPixel().color, 0u) << x;
        EXPECT_LT(image->getPixelOffset(), 0) << x;
    }
    // The last pixel of the 3 x 3 image: 2 + 2 * 3 = 8. It also shows that the cursor can be used
    // again after the positions refused above.
    image->setPixelPosition(Vec2f(2, 2));
    EXPECT_EQ(image->getPixelOffset(), 8);
    // One step past the largest int would overflow, which is undefined for signed numbers and
    // could wrap to a negative offset. Both calls must write nothing and leave the cursor where it
    // is.
    image->setPixelOffset(std::numeric_limits<int>::max());
    image->setPixelAndAdvance(SColor(1));
    image->setPixelAndAdvance(SColor(1));
    EXPECT_EQ(image->getPixelOffset(), std::numeric_limits<int>::max());
    EXPECT_FALSE(image->canRead());
    image->Release();
}

TEST(ImageSavePath, OnlyPlainNamesBelowTheTwoFolders)
{
    // The path has to begin with "Maps/" or "../Cache/", spelt in that case, and the rest must be
    // plain names: no empty, "." or ".." part, no backslash, no control character, and a file name
    // at the end. The entry with a NUL byte passes its length, 12, because a string built from the
    // bare literal would end at the NUL and test just "Maps/a".
    const std::pair<std::string, bool> cases[] = {
        {"Maps/x.png", true}, {"../Cache/a/b.png", true}, {"Maps/sub/x.png", true},
        {"x.png", false}, {"/etc/x.png", false}, {"Maps/../x.png", false}, {"../Cache/../x.png", false},
        {"Maps/a/../../x.png", false}, {"Maps/", false}, {"Maps/a/", false}, {"Maps//x.png", false},
        {"Maps/./x.png", false}, {"Maps/a\\..\\x.png", false}, {std::string("Maps/a\0b.png", 12), false},
        {"Maps/a\nb.png", false}, {"../cache/x.png", false}, {"Rules/x.png", false},
    };
    for (const auto& [path, ok] : cases)
        EXPECT_EQ(isImageSavePath(path), ok) << path;
}

// The cursor starts at -1, in front of the first pixel, so that a loop on nextPixel() visits pixel
// 0 first. Right after ResetPixel the position is already (0, 0) and readPixel answers with pixel
// 0, although the offset still says -1. At other offsets outside the image reading gives 0 and
// writing does nothing.
TEST_F(ScriptImageTypes, FileImagesWalkWriteSaveAndReadBack)
{
    // Blending in check 13: pixel 1 holds 1, 2, 3 from the loop, and white of alpha 128 is laid
    // over it. Red is 1 + 254 * 128 / 255 = 128.5 (just under, so 128), green 2 + 253 * 128 / 255
    // = 128.996, rounded to 129, blue 129; alpha is taken from the new colour, giving 0x80808181.
    // The huge image has 65536 * 16385 pixels of four bytes, 262144 bytes more than 2^32, so a
    // 32-bit byte count would wrap to a small buffer.
    const auto failed = run("fileimages", R"(
void main()
{
    CFileImage img(4, 2, true);
    check(img.isLoaded() && img.getWidth() == 4 && img.getHeight() == 2 && img.getSizeInPixels() == 8, 1);
    check(img.getPixelOffset() == -1, 2);
    img.setPixelOffset(5); check(img.getPixelPosition() == Vec2f(1, 1), 3);
    img.ResetPixel(); check(img.getPixelPosition() == Vec2f(0, 0) && img.getPixelOffset() == -1, 4);
    int n = 0;
    while (img.nextPixel()) { img.setPixel(SColor(255 - n, n, 2 * n, 3 * n)); n++; }
    check(n == 8 && !img.canRead() && img.readPixel().color == 0, 5);
    u8 a = 9, r = 9, g = 9, b = 9;
    check(!img.readPixel(a, r, g, b), 6);
    img.setPixelOffset(-3); img.setPixel(SColor(1, 2, 3, 4));
    img.setPixelOffset(8); img.setPixelAndAdvance(SColor(1, 2, 3, 4)); img.setPixelAndAdvance(1, 2, 3, 4);
    check(img.getPixelOffset() == 10, 7);
    img.setPixelPosition(Vec2f(3, 1)); check(img.getPixelOffset() == 7, 8);
    check(img.readPixel(a, r, g, b) && a == 248 && r == 7 && g == 14 && b == 21, 9);
    img.setPixelPosition(Vec2f(1e30f, 1e30f)); check(img.readPixel().color == 0, 10);
    img.setPixelPosition(Vec2f(-1e30f, 5)); check(img.readPixel().color == 0 && img.getPixelOffset() < 0, 11);
    img.setPixelAtPosition(100, 100, SColor(255, 1, 1, 1), false);
    img.setPixelAtPosition(0, 0, SColor(0, 1, 1, 1), true);
    img.ResetPixel(); check(img.readPixel().color == 0xFF000000, 12);
    img.setPixelAtPosition(1, 0, SColor(0x80FFFFFF), true);
    img.setPixelOffset(1); check(img.readPixel().color == 0x80808181, 13);
    img.setPixelOffset(1); img.setPixel(SColor(0x12345678));

    check(img.setFilename("sub/probe", IMAGE_FILENAME_BASE_MAPS), 20);
    check(img.Save(), 21);
    CFileImage back("Maps/sub/probe.png");
    check(back.isLoaded() && back.getWidth() == 4 && back.getHeight() == 2, 22);
    img.ResetPixel(); back.ResetPixel();
    int same = 0;
    while (img.nextPixel() && back.nextPixel())
        if (img.readPixel() == back.readPixel()) same++;
    check(same == 8, 23);

    CFileImage rgb(2, 1, false);
    rgb.ResetPixel(); rgb.nextPixel(); rgb.setPixel(0, 10, 20, 30);
    check(rgb.readPixel().color == 0xFF0A141E, 24);
    check(rgb.readPixel(a, r, g, b) && a == 255, 25);
    check(rgb.nextPixel() && !rgb.nextPixel() && !rgb.canRead(), 26);

    CFileImage huge(65536, 16385, true);
    check(!huge.isLoaded() && huge.getWidth() == 0 && huge.getSizeInPixels() == 0, 30);
    huge.setPixel(1, 2, 3, 4); huge.setPixelAtPosition(0, 0, color_white, true);
    check(huge.readPixel().color == 0 && !huge.nextPixel(), 31);
    CFileImage negative(-4, 4, true); check(!negative.isLoaded(), 32);

    check(!img.setFilename("/etc/x", ImageFileBase(7)), 40);
    check(!img.Save(), 41);
    check(!img.setFilename("../x", ImageFileBase(7)), 42);
    check(!img.setFilename("x", ImageFileBase(7)), 43);
    check(img.setFilename("x.bmp", IMAGE_FILENAME_BASE_CACHE) && !img.Save(), 44);

    CFileImage missing("nothing_here.png");
    check(!missing.isLoaded() && missing.getSizeInPixels() == 0 && !missing.Save(), 45);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    // The script named "sub/probe": the base supplied "Maps/", the missing extension became
    // ".png", and Save made the folder "sub", which nothing here had created.
    EXPECT_TRUE(std::filesystem::exists(root / "Maps/sub/probe.png"));
    EXPECT_TRUE(console->has("Saved image to Maps/sub/probe.png")) << console->joined();
    // One line each for the huge image and the one of negative width.
    EXPECT_EQ(linesWith("Error creating image - image could not be created"), 2u) << console->joined();
    EXPECT_EQ(linesWith("Error setting image file name /etc/x"), 1u) << console->joined();
    // The save after a refused name says nothing more: the name's line was
    // the refusal (and "filename not set." would be untrue).
    EXPECT_EQ(linesWith("Error saving image - filename not set."), 1u) << console->joined();
    // setFilename accepts the extension .bmp, as it looks at the name alone; it is Save that
    // cannot write the format, and it must leave no file behind, as checked below.
    EXPECT_EQ(linesWith("Error saving image ../Cache/x.bmp - error on saving"), 1u) << console->joined();
    // The gap before the dash is the empty name: an image whose file was not found keeps none.
    // That is also why its Save printed the "filename not set." line counted above.
    EXPECT_EQ(linesWith("Error loading image  - no file found"), 1u) << console->joined();
    // Nothing was written outside the data folder's Maps and the cache.
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(root / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "Cache/x.bmp"));
}

// Covers a file whose header claims far more pixels than its data holds, and images stored without
// alpha. Both ways of loading, CFileImage and Texture::createFromFile, must refuse the first from
// its claimed size and accept the second.
TEST_F(ScriptImageTypes, HostileAndThreeByteFilesLoadSafely)
{
    write("Maps/hostile.png", orvtest::pngText(orvtest::makeLyingPng(65536, 16385, 200)));
    // A 2 x 1 image of 8-bit RGB: the leading 0 is the row's filter byte, then come the pixels 10,
    // 20, 30 and 40, 50, 60. They read back as 0xFF0A141E and 0xFF28323C, since a three-byte pixel
    // has no alpha and counts as opaque. For the same reason the alpha 0 given to setPixel in
    // check 4 comes back as 0xFF.
    write("Maps/rgb.png", orvtest::pngText(orvtest::makePng(2, 1, 8, 2, {0, 10, 20, 30, 40, 50, 60})));
    const auto failed = run("hostile", R"(
void main()
{
    CFileImage hostile("hostile.png");
    check(!hostile.isLoaded() && hostile.getWidth() == 0, 1);
    CFileImage rgb("rgb.png");
    check(rgb.isLoaded() && rgb.getWidth() == 2, 2);
    rgb.ResetPixel();
    check(rgb.readPixel().color == 0xFF0A141E, 3);
    rgb.setPixel(0, 1, 2, 3);
    check(rgb.readPixel().color == 0xFF010203, 4);
    check(!Texture::createFromFile("h", "hostile.png") && !Texture::exists("h"), 5);
    check(Texture::createFromFile("rgb", "rgb.png") && Texture::width("rgb") == 2, 6);
    ImageData@ d = Texture::data("rgb");
    check(d !is null && d[1].color == 0xFF28323C, 7);
    check(!Texture::createFromFile("rgb", "rgb.png"), 8);
    check(!Texture::createFromFile("none", "no_such_file.png"), 9);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    EXPECT_EQ(linesWith("Error loading image Maps/hostile.png - image could not be loaded"), 1u)
        << console->joined();
    EXPECT_EQ(linesWith("Texture::createFromFile: Maps/hostile.png refused: image size 65536x16385 out of range"),
              1u)
        << console->joined();
}

// A PNG of w x h one-bit grey pixels, all black: a small file whatever its sides.
std::string greyPng(uint32_t w, uint32_t h)
{
    orvtest::PngBytes rows;
    // A row is one filter byte plus its bits rounded up to whole bytes: a width of 16 takes 1 + 2
    // = 3 bytes, a width of 8192 takes 1025. The height is widened first so that the product is
    // not computed in 32 bits.
    rows.reserve(size_t(h) * (1 + (w + 7) / 8));
    for (uint32_t y = 0; y < h; ++y)
        rows.insert(rows.end(), 1 + (w + 7) / 8, 0);
    return orvtest::pngText(orvtest::makePng(w, h, 1, 0, rows));
}

// Loading from scripts draws on a number of decoded pixels per tick, shared by CFileImage and
// Texture::createFromFile, so that a script cannot stall a tick by decoding large images.
TEST_F(ScriptImageTypes, ScriptImageLoadsTakeTheirPixelsFromTheTicksBudget)
{
    write("Maps/big.png", greyPng(8192, 8192));
    write("Maps/sheet.png", greyPng(1024, 1024));
    write("Maps/small.png", greyPng(16, 16));
    CTaskScheduler scheduler(30);
    // The budget follows this scheduler's tick count, so the test moves to a new tick by assigning
    // it. No time has to pass.
    scheduler.tickCount = 7;
    start();
    CScriptFile* file = nullptr;
    // Written by hand instead of through run(), because the functions are called one by one with
    // the tick changed in between; hence check() and its helpers have to be put in front here.
    write("Scripts/budget.as", std::string(kCheckPrelude) + R"(
void big() { CFileImage image("big.png"); record(image.isLoaded() ? 1 : 0); }
void sheet() { CFileImage image("sheet.png"); record(image.isLoaded() ? 1 : 0); }
void small() { CFileImage image("small.png"); record(image.isLoaded() ? 1 : 0); }
int made = 0;
void texture() { record(Texture::createFromFile("t" + made++, "sheet.png") ? 1 : 0); }
)");
    file = manager().FindOrCreateScript("budget");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    // True when the function recorded exactly one 1. A recorded 0 and an exception that recorded
    // nothing both count as failure.
    auto call = [&](const char* f) { return callRecording(file, f) == std::vector<long long>{1}; };
    // 8192 x 8192 is more than one tick's budget: refused before decoding.
    EXPECT_FALSE(call("big"));
    // 8192 x 8192 is 67108864 pixels against a budget of 1048576. The amount left, printed in the
    // line, is still the full budget, since the refusal took nothing from it.
    EXPECT_EQ(linesWith("Error loading image Maps/big.png - refused: image size 8192x8192: more pixels than may be "
                        "decoded now (1048576); scripts may decode 1048576 pixels a tick"),
              1u)
        << console->joined();
    // A refusal costs nothing: the budget's own size still loads, once.
    EXPECT_TRUE(call("sheet"));
    // The sheet's 1024 x 1024 pixels were the whole budget, so even 256 pixels are refused until
    // the tick changes.
    EXPECT_FALSE(call("small"));
    EXPECT_FALSE(call("texture"));
    EXPECT_EQ(linesWith("Texture::createFromFile: Maps/sheet.png refused: image size 1024x1024: more pixels than "
                        "may be decoded now (0)"),
              1u)
        << console->joined();
    // The next tick has a fresh budget.
    scheduler.tickCount = 8;
    // The texture takes the whole budget of tick 8, so the small image fails once more and loads
    // in tick 9. This shows the sharing from the other side: here the texture leaves nothing for
    // CFileImage.
    EXPECT_TRUE(call("texture"));
    EXPECT_FALSE(call("small"));
    scheduler.tickCount = 9;
    EXPECT_TRUE(call("small"));
}

// Making pixels and encoding them for a save are counted separately. Blank images and ImageData
// share the first count; Save draws on the second, which is smaller.
TEST_F(ScriptImageTypes, MakingAndSavingImagesTakeTheirPixelsFromTheTicksBudgets)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 3;
    start();
    write("Scripts/work.as", std::string(kCheckPrelude) + R"(
void huge() { CFileImage image(8192, 8192, true); record(image.isLoaded() ? 1 : 0); }
void quarter() { CFileImage image(4096, 4096, true); record(image.isLoaded() ? 1 : 0); }
void data() { ImageData d(2048, 2048); record(d.size() == 2048 * 2048 ? 1 : 0); }
void save() {
    CFileImage image(1024, 1024, true);
    image.setFilename("work.png", IMAGE_FILENAME_BASE_CACHE);
    record(image.Save() ? 1 : 0);
}
void tinySave() {
    CFileImage image(2, 2, true);
    image.setFilename("tiny.png", IMAGE_FILENAME_BASE_CACHE);
    record(image.Save() ? 1 : 0);
}
)");
    CScriptFile* file = manager().FindOrCreateScript("work");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    auto call = [&](const char* f) { return callRecording(file, f) == std::vector<long long>{1}; };
    // More than a tick may make: refused with its line before any pixel is had.
    EXPECT_FALSE(call("huge"));
    EXPECT_EQ(linesWith("CFileImage(8192, 8192) refused: 67108864 pixels"), 1u) << console->joined();
    // 4096 x 4096 = 16777216 pixels fit in one tick. The 4194304 pixels of the ImageData after it
    // do not, though they would alone, as tick 4 shows.
    EXPECT_TRUE(call("quarter"));
    EXPECT_FALSE(call("data")) << "the tick's pixels to make are spent";
    scheduler.tickCount = 4;
    EXPECT_TRUE(call("data"));
    // Saving: 1024 x 1024 is one tick's encoding; the next save, however
    // small, waits for the next tick.
    EXPECT_TRUE(call("save"));
    // Making the 2 x 2 image still succeeds in this tick; it is the encoding that is used up, as
    // the line about saving confirms.
    EXPECT_FALSE(call("tinySave"));
    EXPECT_EQ(linesWith("Saving image ../Cache/tiny.png refused"), 1u) << console->joined();
    scheduler.tickCount = 5;
    EXPECT_TRUE(call("tinySave"));
}

// Pixel buffers live outside the script engine's own objects, so they have to be charged to the
// script's memory explicitly. Otherwise a script could hold any amount of them while appearing
// small.
TEST_F(ScriptImageTypes, ThePixelsAScriptKeepsCountAgainstItsMemoryBudget)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 3;
    start();
    // A 2048 x 2048 buffer takes 4194304 * 4 bytes = 16 MiB. Two make 32 MiB; a third would need
    // the full 48 MiB, and the script already holds some memory of its own.
    setScriptMemoryBudget(size_t(48) << 20);
    write("Scripts/kept.as", std::string(kCheckPrelude) + R"(
array<ImageData@> kept;
array<CFileImage@> images;
void keep() { kept.insertLast(ImageData(2048, 2048)); record(kept[kept.length - 1].size()); }
void keepImage() { CFileImage image(2048, 2048, true); images.insertLast(image); record(image.isLoaded() ? 1 : 0); }
)");
    CScriptFile* file = manager().FindOrCreateScript("kept");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    auto call = [&](const char* f) { return callRecording(file, f); };
    const size_t before = scriptMemoryHeld();
    // Two buffers of 16 MiB fit 48 MiB; a third does not.
    EXPECT_EQ(call("keep"), std::vector<long long>{2048 * 2048});
    // Moving to the next tick renews the pixels that may be made, so that the refusal of the third
    // buffer can come from the memory budget alone.
    scheduler.tickCount++;
    EXPECT_EQ(call("keep"), std::vector<long long>{2048 * 2048});
    EXPECT_GE(scriptMemoryHeld(), before + (size_t(32) << 20));
    scheduler.tickCount++;
    // The exception leaves the function before record(), so nothing is recorded. This differs from
    // an image refused for its size or the tick's pixels, where the script runs on with isLoaded()
    // false.
    EXPECT_TRUE(call("keepImage").empty()) << "refused: the script's exception";
    EXPECT_GE(linesWith("Out of script memory: an image's pixels of 16777216 bytes refused"), 1u) << console->joined();
    // Given back when the script's globals go.
    system.reset();
    EXPECT_LT(scriptMemoryHeld(), before + (size_t(1) << 20));
    // Pairs with setScriptMemoryBudget above, so that the tests that follow do not run under this
    // small budget.
    followScriptMemorySettings();
}

// An image made from a file name counts against the budget of the script
// that keeps it, a server's own included: the object, and the name while it
// keeps one. A name it does not keep (the file is not there) holds nothing.
TEST_F(ScriptImageTypes, ImagesOfFileNamesCountAgainstTheScriptsBudget)
{
    start();
    setServer(true);
    write("Scripts/names.as", std::string(kCheckPrelude) + R"(
array<CFileImage@> images;
void keepMany() { for (int i = 0; i < 400000; i++) images.insertLast(CFileImage('none' + i)); record(1); }
void longNames()
{
    string s = 'x';
    for (int i = 0; i < 20; i++) s += s;
    for (int i = 0; i < 64; i++) images.insertLast(CFileImage(s + i));
    record(images.length);
}
)");
    CScriptFile* file = manager().FindOrCreateScript("names");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    // Hundreds of thousands of loads fail below; without this each of them could report its file
    // as not found.
    CFileImage::silentErrors = true;
    const size_t before = scriptMemoryHeld();
    // 64 names of 1 MiB, none kept: their images hold no more than a little each.
    EXPECT_EQ(callRecording(file, "longNames"), std::vector<long long>{64});
    EXPECT_LT(scriptMemoryHeld(), before + (size_t(1) << 20));
    // Leaves 8 MiB above what is held now. Shared among 400000 images that is about 21 bytes each,
    // too little for an object and its handle, so the loop must hit the budget before it ends.
    setScriptMemoryBudget(scriptMemoryHeld() + (size_t(8) << 20));
    EXPECT_TRUE(callRecording(file, "keepMany").empty()) << "refused: the script's exception";
    EXPECT_GE(linesWith("Out of script memory: "), 1u);
    // Running out of memory ends the call, not the script: the file stays usable.
    EXPECT_FALSE(file->broken);
    CFileImage::silentErrors = false;
    system.reset();
    EXPECT_LT(scriptMemoryHeld(), before + (size_t(1) << 20));
    followScriptMemorySettings();
}

TEST_F(ScriptImageTypes, FailedLoadsRepeatedEveryTickAreRateBounded)
{
    write("Maps/hostile.png", orvtest::pngText(orvtest::makeLyingPng(65536, 16385, 200)));
    // The two failures alternate, so each kind of line needs a bound of its own. With a shared
    // one, the line about the file not found could hold back the one about hostile.png.
    const auto failed = run("repeats", R"(
void main()
{
    for (int i = 0; i < 200; ++i) {
        CFileImage missing("not_there.png");
        CFileImage hostile("hostile.png");
        check(!missing.isLoaded() && !hostile.isLoaded(), 1);
    }
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    // One line of each kind goes out at once; within the bound's seconds the
    // rest are held back (at most one more, should the machine be that slow).
    EXPECT_GE(linesWith("Error loading image  - no file found"), 1u) << console->joined();
    EXPECT_LE(linesWith("Error loading image  - no file found"), 2u) << console->joined();
    EXPECT_GE(linesWith("Error loading image Maps/hostile.png - image could not be loaded"), 1u);
    EXPECT_LE(linesWith("Error loading image Maps/hostile.png - image could not be loaded"), 2u)
        << console->joined();
}

// Names from scripts are reduced to a path below the folder of their base, not refused for
// climbing. Refusal is kept for an unknown base and for a backslash.
TEST_F(ScriptImageTypes, FileNamesStayInsideTheirFolder)
{
    struct Case
    {
        const char* name;
        int base;
        const char* file; // empty: refused
    };
    // A ".." part removes the folder before it and cannot climb above the base: in
    // "sub/../../p14saved" the first removes "sub", the second finds nothing to remove. A "." part
    // removes the folder before it too, so "a/./b.jpg" loses its "a". Empty parts vanish. The last
    // part is always taken as a file name, so ".." alone gets the extension and becomes "...png".
    const Case cases[] = {
        {"map01", IMAGE_FILENAME_BASE_MAPS, "Maps/map01.png"},
        {"../../etc/x.bmp", IMAGE_FILENAME_BASE_CACHE, "../Cache/etc/x.bmp"},
        {"sub/../../p14saved", IMAGE_FILENAME_BASE_MAPS, "Maps/p14saved.png"},
        {"a/./b.jpg", IMAGE_FILENAME_BASE_MAPS, "Maps/b.jpg"},
        {"..", IMAGE_FILENAME_BASE_MAPS, "Maps/...png"},
        {"//etc//x", IMAGE_FILENAME_BASE_CACHE, "../Cache/etc/x.png"},
        {"x", 7, ""},
        {"/etc/x", 7, ""},
        {"a\\b", IMAGE_FILENAME_BASE_MAPS, ""},
    };
    for (const Case& c : cases) {
        CFileImage* image = new CFileImage(1, 1, true);
        // The expected answer comes from the table: an empty file column means setFilename returns
        // false, and the name must then be empty as well.
        EXPECT_EQ(image->setFilename(c.name, c.base), *c.file != 0) << c.name;
        EXPECT_EQ(image->getFilename(), c.file) << c.name;
        image->Release();
    }

    // Saves through climbing names land in the folders the bases name.
    const auto failed = run("climbing", R"(
void main()
{
    CFileImage img(2, 2, true);
    check(img.setFilename("sub/../../p14saved", IMAGE_FILENAME_BASE_MAPS) && img.Save(), 1);
    check(img.setFilename("../../etc/x", IMAGE_FILENAME_BASE_CACHE) && img.Save(), 2);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "Maps/p14saved.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(root.parent_path() / "Cache/etc/x.png"));
    // These are the places the names would reach if the file system resolved them:
    // "sub/../../p14saved" from Maps ends in the data folder itself, and "../../etc/x" from
    // ../Cache ends two levels above the data folder.
    EXPECT_FALSE(std::filesystem::exists(root / "p14saved.png"));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "p14saved.png"));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "etc"));
    EXPECT_FALSE(std::filesystem::exists(root.parent_path().parent_path() / "etc/x.png"));
}

// Cleaning the name cannot catch this case: "link/x" is a plain name. setFilename therefore
// accepts it, and Save has to notice the link when it opens the path.
TEST_F(ScriptImageTypes, SavingNeverFollowsALinkOutOfTheFolder)
{
    const std::filesystem::path outside = root.parent_path() / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(root / "Maps");
    // A link inside Maps to a folder beside the data folder. A save that followed it would put
    // x.png there, which the check for an empty folder would show.
    std::filesystem::create_directory_symlink(outside, root / "Maps/link");
    const auto failed = run("links", R"(
void main()
{
    CFileImage img(2, 2, true);
    check(img.setFilename("link/x", IMAGE_FILENAME_BASE_MAPS), 1);
    check(!img.Save(), 2);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(linesWith("Error saving image Maps/link/x.png - could not open file."), 1u) << console->joined();
}

TEST_F(ScriptImageTypes, ImageDataAndRuntimeTextures)
{
    // The live count is taken before the script and compared after it, so it catches an ImageData
    // whose references are not given back, whatever other tests left alive.
    const s64 liveBefore = ImageData::liveCount;
    // Indexes are clamped to the buffer, never refused: in the 4 x 2 image, (3, 1) is 1 * 4 + 3 =
    // 7, (4, 1) would be 8 and lands on 7, and -1 lands on 0. remap takes the first match, so the
    // doubled red turns green, not blue. By default the colour must match with its alpha, so e[1]
    // stays; with both flags true alpha is ignored in matching and kept in the result, giving
    // 0x8000FF00.
    const auto failed = run("imagedata", R"(
void main()
{
    ImageData@ d = ImageData(0, 0);
    check(d.size() == 1 && d.width() == 0, 1);
    d.put(0, 0, SColor(0xFF112233));
    check(d.get(5, 5).color == 0xFF112233 && d.get(-7, -7).color == 0xFF112233, 2);
    ImageData@ e = ImageData(4, 2);
    check(e.size() == 8 && e[0].color == 0, 3);
    e.put(3, 1, SColor(7)); check(e[7].color == 7, 4);
    e.put(4, 1, SColor(8)); check(e[7].color == 8 && e[100].color == 8 && e[-1].color == 0, 5);
    e[0] = SColor(255, 255, 0, 0); e[1] = SColor(128, 255, 0, 0);
    array<SColor> inCol = { SColor(255, 255, 0, 0), SColor(255, 255, 0, 0) };
    array<SColor> outCol = { SColor(255, 0, 255, 0), SColor(255, 0, 0, 255) };
    e.remap(inCol, outCol);
    check(e[0].color == 0xFF00FF00 && e[1].color == 0x80FF0000, 6);
    e.remap(inCol, outCol, 0, true, true);
    check(e[1].color == 0x8000FF00, 7);
    array<SColor> shortList = { color_white };
    // Every frame, say: one line, not one a call.
    for (int i = 0; i < 200; i++)
        e.remap(inCol, shortList);

    check(Texture::systemEnabled(), 10);
    check(Texture::createBySize("x", 4, 4) && Texture::exists("x"), 11);
    check(!Texture::createBySize("x", 2, 2) && Texture::width("x") == 4 && Texture::height("x") == 4, 12);
    ImageData@ px = Texture::data("x");
    check(px !is null && px.width() == 4 && px.height() == 4, 13);
    check(Texture::update("x", px) && !Texture::update("x", ImageData(2, 2)), 14);
    check(!Texture::createBySize("huge", 65536, 16385) && !Texture::createBySize("neg", -1, 5), 15);
    check(!Texture::createBySize("zero", 0, 0) && !Texture::exists("zero"), 16);
    check(Texture::createFromData("y", e) && Texture::data("y")[7].color == 8, 17);
    check(!Texture::createFromData("none", ImageData(0, 0)), 18);
    check(Texture::createFromCopy("z", "y") && Texture::data("z")[0].color == 0xFF00FF00, 19);
    check(!Texture::createFromCopy("w", "missing"), 20);
    check(Texture::destroy("x") && !Texture::destroy("x") && Texture::width("x") == -1, 21);
    check(Texture::data("x") is null && !Texture::update("x", px), 22);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    EXPECT_EQ(linesWith("error: ImageData::remap - in_col.size() != out_col.size()"), 1u) << console->joined();
    EXPECT_EQ(linesWith("MEMORY MANAGEMENT ERROR"), 0u);
    // Objects may still wait in the engine's garbage collector after the script has ended; they
    // are collected first so that the count below shows real leaks.
    manager().getEngine()->GarbageCollect();
    EXPECT_EQ(ImageData::liveCount, liveBefore);

    // A runtime texture of the null driver is an image: no driver texture.
    CScriptTextureTable* table = getScriptTextureTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getTexture("y"), nullptr);
    // Destroying a name leaves what someone still holds alive.
    CScriptTexture* held = table->acquire("y");
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(table->destroy("y"));
    EXPECT_FALSE(table->exists("y"));
    EXPECT_EQ(held->width(), 4u);
    EXPECT_EQ(held->image.pixels[7], 8u);
    held->Release();
}

// A script constructor cannot return null without an exception, so a refused ImageData still
// exists as an object, with sides 0 x 0. Textures must not accept it under the sides the script
// asked for.
TEST_F(ScriptImageTypes, ARefusedImageDataIsNoImage)
{
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 3;
    start();
    // Each row: "make" spends the tick's pixels as it says and keeps the
    // buffer its factory refuses; in the next tick, with pixels to spare,
    // no texture takes that buffer for an image of its asked sides.
    struct Row
    {
        const char* name;
        const char* spend;
        int width, height;
        const char* line;
    };
    // 100000 x 100000 is 10^10 pixels, beyond any 32-bit count. In the last row 4096 x 4095 pixels
    // leave fewer than 8192 of the tick's allowance, so even a thin 4096 x 2 buffer is refused.
    const Row rows[] = {
        {"beyond the largest image", "", 100000, 100000,
         "ImageData(100000, 100000): more pixels than an image may have; refused, its sides are 0 x 0"},
        {"over the tick's pixels", "ImageData a(4096, 4096);", 2048, 2048, "ImageData(2048, 2048) refused: 4194304 pixels"},
        {"over the tick's pixels, small", "ImageData a(4096, 4095);", 4096, 2, "ImageData(4096, 2) refused: 8192 pixels"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resetRefusalLines(); // each row's line is a first one
        const std::string module = "refused" + std::to_string(index++);
        const std::string w = std::to_string(row.width), h = std::to_string(row.height);
        // after() first makes a texture of the asked sides, with a side above 4096 replaced by 1
        // so that it can be made: 1 x 1 for the first row, 4096 x 2 for the last. Updating it from
        // the refused buffer must fail and leave its first pixel at 0.
        write("Scripts/" + module + ".as",
              std::string(kCheckPrelude) + "ImageData@ kept;\n" + "void make() { " + row.spend + " @kept = ImageData(" + w +
                  ", " + h + "); check(kept.width() == 0 && kept.height() == 0, 2); record(1); }\n" +
                  "void after() {\n"
                  "    check(Texture::createBySize(\"t" + module + "\", " + w + " > 4096 ? 1 : " + w + ", " + h + " > 4096 ? 1 : " + h + "), 3);\n"
                  "    check(!Texture::update(\"t" + module + "\", kept), 4);\n"
                  "    check(!Texture::createFromData(\"c" + module + "\", kept), 5);\n"
                  "    check(Texture::data(\"t" + module + "\")[0].color == 0, 6);\n"
                  "    record(1);\n}\n");
        CScriptFile* file = manager().FindOrCreateScript(module);
        ASSERT_TRUE(file && !file->broken) << console->joined();
        // A fresh tick, so that make() starts with the full allowance and its own first statement
        // decides what is left.
        scheduler.tickCount++;
        EXPECT_EQ(callRecording(file, "make"), std::vector<long long>{1}) << console->joined();
        EXPECT_EQ(linesWith(row.line), 1u) << console->joined();
        scheduler.tickCount++;
        EXPECT_EQ(callRecording(file, "after"), std::vector<long long>{1}) << console->joined();
        // A refused createFromData must not leave its name behind in the table, where it would
        // block a later texture of that name.
        EXPECT_FALSE(getScriptTextureTable()->exists("c" + module));
    }
    EXPECT_EQ(linesWith("MEMORY MANAGEMENT ERROR"), 0u) << console->joined();
}

// Negative sides are kept as given over a single pixel, unlike a refused buffer, whose sides
// become 0. -8192 * -8192 is positive, 67108864, so testing the product alone would take this for
// a large image; the signs of the sides have to be looked at.
TEST_F(ScriptImageTypes, ImageDataOfNegativeSidesKeepsThemOverOnePixel)
{
    const s64 liveBefore = ImageData::liveCount;
    const auto failed = run("negativedata", R"(
void main()
{
    ImageData@ n = ImageData(-8192, -8192);
    check(n.width() == -8192 && n.height() == -8192 && n.size() == 1, 4);
    check(ImageData(-3, 2).size() == 1 && ImageData(0, 0).size() == 1, 5);
    check(!Texture::createFromData("negative", n), 6);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    // No refusal line is expected: negative sides are an accepted input that gives one pixel, not
    // a request over a limit.
    EXPECT_EQ(linesWith("ImageData("), 0u) << console->joined();
    EXPECT_EQ(ImageData::liveCount, liveBefore);
}

} // namespace
