// Every declaration of the script graphics types on the real server: a mod's
// rules script calls each method of SColor, Matrix, CFileImage, ImageData,
// Texture and the Driver's shader methods, checks the answers a dedicated
// server (null driver) gives, and reports each mismatch; the server goes on
// ticking and ends cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ModProbe.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/PngBytes.h"

namespace script_graphics_types_e2e_test {

using namespace orvtest;

namespace {

// The mod's rules script. It uses check, checks and failures without declaring them, so the text
// from probeChecks must come before it. onInit runs the six groups in turn and prints the totals
// last; onTick speaks once, at game time 60. Calls whose only answer is a console line stand
// between pairs of printed markers, which the test below uses to count them. Colour channels wrap
// when set but saturate when added: an alpha of 300 becomes 300 - 256 = 0x2C, while 200 + 100
// stops at 0xFF.
const std::string kProbe = probeChecks("allcalls") + R"as(
bool near(f32 a, f32 b) { return Maths::Abs(a - b) < 0.0001f; }
string hex(SColor c) { return formatInt(c.color, "H", 8); }

void colours()
{
    SColor white;
    check("SColor()", white.color == 0xFFFFFFFF);
    SColor copy(white);
    check("SColor(SColor)", copy.color == 0xFFFFFFFF);
    SColor packed(0x11223344);
    check("SColor(u32)", packed.color == 0x11223344);
    SColor four(300, 1, 2, 3);
    check("SColor(a,r,g,b) " + hex(four), four.color == 0x2C010203);
    SColor assigned;
    assigned = packed;
    check("opAssign", assigned.color == 0x11223344);
    SColor sum = SColor(200, 200, 200, 200) + SColor(100, 0, 0, 0);
    check("opAdd " + hex(sum), sum.color == 0xFFC8C8C8);
    check("opEquals", packed == SColor(0x11223344) && !(packed == four));
    check("opCmp", !packed.opCmp(packed) && packed.opCmp(four));
    check("getAverage", color_white.getAverage() == 255 && SColor(0, 255, 255, 255).getAverage() == 255);
    check("getLuminance", near(SColor(255, 100, 0, 0).getLuminance(), 30.0f));
    check("getters", packed.getAlpha() == 0x11 && packed.getRed() == 0x22 && packed.getGreen() == 0x33
                     && packed.getBlue() == 0x44);
    SColor half = SColor(255, 255, 255, 255).getInterpolated(SColor(0, 0, 0, 0), 0.5f);
    check("getInterpolated " + hex(half), half.color == 0x80808080);
    check("getInterpolated clamped", SColor(0xFF00FF00).getInterpolated(SColor(0xFF0000FF), -1.0f).color == 0xFF0000FF);
    check("getInterpolated_quadratic",
          packed.getInterpolated_quadratic(SColor(0xFFFF0000), four, 0.0f) == packed
          && packed.getInterpolated_quadratic(SColor(0xFFFF0000), four, 1.0f) == four);
    SColor s;
    s.set(0x01020304);
    check("set(u32)", s.color == 0x01020304);
    s.set(300, 1, 2, 3);
    check("set(a,r,g,b)", s.color == 0x2C010203);
    s.setAlpha(0x1FF); s.setRed(0x110); s.setGreen(0x120); s.setBlue(0x130);
    check("setters " + hex(s), s.color == 0xFF102030);
    s.color = 5;
    check("color property", s.getBlue() == 5);
    check("color_white color_black", color_white.color == 0xFFFFFFFF && color_black.color == 0xFF000000);
}

void matrices()
{
    array<f32> e;
    Matrix::SetScale(e, 2, 3, 4);
    check("SetScale", e.length() == 16 && e[0] == 2 && e[5] == 3 && e[10] == 4 && e[15] == 1 && e[1] == 0);
    array<f32> a = {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16};
    array<f32> b = {1,0,0, 0,1,0, 0,0,1};
    array<f32> into;
    Matrix::Multiply(a, b, into);
    bool same = into.length() == 16;
    for (uint i = 0; same && i < 16; i++) same = into[i] == a[i];
    check("Multiply", same);
    array<f32> id;
    Matrix::MakeIdentity(id);
    array<f32> id2;
    Matrix::MakeIdentity(id2);
    Matrix::MultiplyImmediate(id, id2);
    check("MultiplyImmediate", id.length() == 16 && id[0] == 1 && id[5] == 1 && id[10] == 1 && id[15] == 1 && id[4] == 0);
    array<f32> r;
    Matrix::MakeIdentity(r);
    Matrix::SetRotationDegrees(r, 0, 0, 90);
    check("SetRotationDegrees", near(r[0], 0) && near(r[1], 1) && near(r[4], -1));
    Matrix::SetTranslation(r, 7, 8, 9);
    check("SetTranslation", r[12] == 7 && r[13] == 8 && r[14] == 9 && near(r[1], 1));
    array<f32> rr;
    Matrix::MakeIdentity(rr);
    Matrix::SetRotationRadians(rr, 0, 0, 1.5707963f);
    check("SetRotationRadians", near(rr[1], 1) && near(rr[4], -1));
    array<f32> twenty(20, 5.0f);
    Matrix::MakeIdentity(twenty);
    check("MakeIdentity", twenty.length() == 16 && twenty[0] == 1 && twenty[1] == 0);
    array<f32> o;
    Matrix::MakeOrtho(o, 100, 50, 10);
    check("MakeOrtho", near(o[0], 0.02f) && near(o[5], -0.04f) && near(o[10], -0.2f) && o[12] == -1 && o[13] == 1
                       && o[14] == 1 && o[15] == 1);
    array<f32> p;
    Matrix::MakePerspective(p, 0, 1, 1, 10);
    check("MakePerspective invalid", p.length() == 16 && p[0] == 1 && p[15] == 1);
    Matrix::MakePerspective(p, 1.5707963f, 2, 1, 11);
    check("MakePerspective", near(p[0], 0.5f) && near(p[5], 1) && near(p[10], 1.1f) && p[11] == 1
                             && near(p[14], -1.1f) && p[15] == 0);
}

void fileImages()
{
    CFileImage img(4, 2, true);
    check("CFileImage(w,h,alpha)", img.isLoaded() && img.getWidth() == 4 && img.getHeight() == 2
                                   && img.getSizeInPixels() == 8 && img.getPixelOffset() == -1 && img.canRead());
    check("getPixelPosition start", img.getPixelPosition() == Vec2f(0, 0));
    check("nextPixel", img.nextPixel() && img.getPixelOffset() == 0);
    img.setPixel(255, 1, 2, 3);
    check("setPixel(a,r,g,b) readPixel()", img.readPixel() == SColor(255, 1, 2, 3));
    u8 a, r, g, b;
    check("readPixel(out)", img.readPixel(a, r, g, b) && a == 255 && r == 1 && g == 2 && b == 3);
    img.setPixelAndAdvance(SColor(0xFF0A0B0C));
    check("setPixelAndAdvance(SColor)", img.getPixelOffset() == 1);
    img.setPixelAndAdvance(9, 8, 7, 6);
    img.setPixel(SColor(0x01020304));
    img.setPixelOffset(1);
    check("setPixelAndAdvance(a,r,g,b)", img.readPixel() == SColor(9, 8, 7, 6));
    img.setPixelOffset(2);
    check("setPixel(SColor)", img.readPixel().color == 0x01020304);
    img.setPixelOffset(5);
    check("setPixelOffset getPixelPosition", img.getPixelPosition() == Vec2f(1, 1));
    img.setPixelPosition(Vec2f(3, 1));
    check("setPixelPosition", img.getPixelOffset() == 7);
    img.setPixelAtPosition(0, 1, SColor(0xFF445566), false);
    img.setPixelOffset(4);
    check("setPixelAtPosition", img.readPixel().color == 0xFF445566 && img.getPixelOffset() == 4);
    img.ResetPixel();
    check("ResetPixel", img.getPixelOffset() == -1);
    int walked = 0;
    while (img.nextPixel()) walked++;
    check("walk " + walked, walked == 8 && !img.canRead() && img.readPixel().color == 0);
    check("readPixel(out) past the end", !img.readPixel(a, r, g, b));
    img.setPixelOffset(-3);
    img.setPixel(SColor(0xFFFFFFFF)); // nothing to write
    CFileImage rgb(2, 1, false);
    rgb.nextPixel();
    rgb.setPixel(0, 10, 20, 30);
    check("three-byte pixels", rgb.readPixel().color == 0xFF0A141E);
    check("setFilename", img.setFilename("allcalls/probe", IMAGE_FILENAME_BASE_CACHE));
    check("Save", img.Save());
    CFileImage back("../Cache/allcalls/probe.png");
    back.nextPixel();
    check("CFileImage(filename) " + hex(back.readPixel()), back.isLoaded() && back.getWidth() == 4
                                                        && back.readPixel().color == 0xFF0A0B0C);
    print("allcalls: missing image");
    CFileImage missing("nosuchimage.png");
    check("missing image", !missing.isLoaded() && missing.getWidth() == 0 && missing.getSizeInPixels() == 0);
    check("Save without name", !missing.Save());
    CFileImage::silent_errors = true;
    CFileImage quiet("nosuchimage2.png");
    CFileImage::silent_errors = false;
    print("allcalls: end missing image");
}

void imageData()
{
    ImageData@ one = ImageData(0, 0);
    one.put(0, 0, SColor(0xFF123456));
    check("ImageData(0,0)", one.width() == 0 && one.height() == 0 && one.size() == 1
                           && one.get(5, 5).color == 0xFF123456 && one.get(-1, -1).color == 0xFF123456);
    ImageData@ d = ImageData(4, 2);
    check("fresh pixels", d.get(1, 1).color == 0);
    d.put(3, 1, SColor(0xFFFF0000));
    check("put", d[7].color == 0xFFFF0000);
    d.put(4, 1, SColor(0xFF0000FF));
    check("put clamped", d[7].color == 0xFF0000FF);
    d[0] = SColor(0xFFFF0000);
    d[1] = SColor(0x80FF0000);
    const ImageData@ cd = d;
    check("opIndex const", cd[0].color == 0xFFFF0000 && cd[100].color == 0xFF0000FF);
    array<SColor> from = {SColor(0xFFFF0000), SColor(0xFFFF0000)};
    array<SColor> to = {SColor(0xFF00FF00), SColor(0xFF0000FF)};
    d.remap(from, to);
    check("remap", d[0].color == 0xFF00FF00 && d[1].color == 0x80FF0000);
    d.remap(from, to, 0, true, true);
    check("remap alpha", d[1].color == 0x8000FF00);
    array<SColor> shorter = {SColor(0xFF00FF00)};
    print("allcalls: remap unequal");
    d.remap(from, shorter);
    print("allcalls: end remap unequal");
}

void textures()
{
    check("systemEnabled", Texture::systemEnabled());
    check("createBySize", Texture::createBySize("x", 4, 4) && !Texture::createBySize("x", 2, 2));
    check("exists", Texture::exists("x") && !Texture::exists("nope"));
    check("width height", Texture::width("x") == 4 && Texture::height("x") == 4 && Texture::width("nope") == -1
                          && Texture::height("nope") == -1);
    ImageData@ pixels = Texture::data("x");
    check("data", pixels !is null && pixels.width() == 4 && pixels.height() == 4 && Texture::data("nope") is null);
    pixels.put(1, 1, SColor(0xFF00FF00));
    check("update", Texture::update("x", pixels) && !Texture::update("x", ImageData(2, 2))
                    && !Texture::update("nope", pixels));
    check("update reads back", Texture::data("x").get(1, 1).color == 0xFF00FF00);
    ImageData@ d = ImageData(3, 2);
    d.put(2, 1, SColor(0xFF010203));
    check("createFromData", Texture::createFromData("y", d) && Texture::width("y") == 3 && Texture::height("y") == 2);
    check("createFromCopy", Texture::createFromCopy("z", "y") && Texture::data("z").get(2, 1).color == 0xFF010203
                            && !Texture::createFromCopy("z2", "nope") && !Texture::exists("z2"));
    check("createFromFile", Texture::createFromFile("f", "allcalls_tiny.png") && Texture::width("f") == 2
                            && Texture::data("f").get(1, 0).color == 0xFF102030);
    check("createFromFile missing", !Texture::createFromFile("g", "nosuchimage.png") && !Texture::exists("g"));
    check("dataFromSprite", Texture::dataFromSprite(null) is null && Texture::dataFromSpriteLayer(null) is null);
    check("destroy", Texture::destroy("x") && !Texture::destroy("x") && Texture::width("x") == -1
                     && Texture::data("x") is null);
}

void shaders()
{
    Driver@ driver = getDriver();
    check("getDriver", driver !is null);
    check("CanUseShaders", !driver.CanUseShaders());
    print("allcalls: shaders");
    driver.AddShader("glow");
    driver.AddShader("glow", 2.0f);
    driver.RemoveShader("glow");
    driver.SetShader("glow", true);
    driver.SetShaderExtraTexture("glow", "allcalls_tiny.png");
    driver.SetShaderTextureFilter("glow", true);
    driver.SetShaderFloat("glow", "amount", 0.5f);
    driver.SetShaderInt("glow", "steps", 3);
    driver.ForceStartShaders();
    check("ForceStartShaders", driver.ShaderState() && !driver.CanUseShaders());
    driver.ForceStopShaders();
    check("ForceStopShaders", !driver.ShaderState());
    print("allcalls: end shaders");
}

void onInit(CRules@ this)
{
    colours();
    matrices();
    fileImages();
    imageData();
    textures();
    shaders();
    print("allcalls: checks " + checks + " failures " + failures);
}
void onTick(CRules@ this)
{
    if (getGameTime() == 60)
        print("allcalls: still ticking");
}
)as";

// Evidence comes from two sides. What the script can compare is judged inside the server and
// arrives here as totals; what only shows on the console is judged here by exact line counts. A
// call that starts or stops printing therefore fails this test even when each of its return values
// is still right.
TEST(ScriptGraphicsTypes, EveryDeclarationAnswersAsOnADedicatedServer)
{
    TempDir dir;
    // The extra file is a two-by-one picture, white at (0, 0) and 0xFF102030 at (1, 0). The
    // textures group loads it by its bare name and expects width 2 and that second colour, so
    // size, colours or name can't change here without changing the script too. Without a prepared
    // folder there is nothing to run, hence the assertion.
    ASSERT_TRUE(prepareModProbeServer(dir, "AllCalls", kProbe,
                                      {{"Sprites/allcalls_tiny.png", pngText(makeRgbaPng(2, 1, {0xFFFFFFFF, 0xFF102030}))}}));
    // The awaited line is printed at game time 60, long after onInit has printed its totals, so
    // seeing it also shows that the calls did not stop the game loop. Waiting for the totals line
    // instead would lose that proof.
    const ProbeRun orv = runServerUntilLine(dir, "allcalls: still ticking");
    // Stops here on failure, since each count below would be taken from an incomplete run and only
    // add noise. The output is attached to show how far the server got.
    ASSERT_TRUE(orv.sawLine) << orv.output << orv.errorOutput;
    // Checked apart from the awaited line: a server can tick to 60 and still go wrong while it
    // shuts down and lets go of the images, textures and matrices the script made.
    EXPECT_TRUE(orv.exitedCleanly) << orv.output << orv.errorOutput;
    const auto& lines = orv.lines;
    // Each mismatch has its own line, so the attached output names the failing check, in several
    // cases with the value found. Zero such lines alone proves little, because a script that never
    // built or stopped halfway prints none either; the totals line that follows closes that gap.
    EXPECT_EQ(countLines(lines, "allcalls: FAIL"), 0) << orv.output;
    // The number is the sum of the groups: 19 for colours, 10 for matrices, 20 for file images, 7
    // for image data, 13 for textures and 4 for shaders. Adding or removing a check in the script
    // means changing it here. As the line is printed at the end of onInit, it is missing if any
    // group breaks off early.
    EXPECT_GE(findLine(lines, "allcalls: checks 73 failures 0"), 0) << orv.output;
    // Looks at the whole run, not at a marked stretch, so a complaint with this word fails the
    // test even if no check in the script notices it.
    EXPECT_EQ(countLines(lines, "refused"), 0) << orv.output;
    // The answers that come as console lines.
    EXPECT_EQ(countLines(lines, "Could not convert float[] to matrix - wrong size 0 != 16; using identity matrix instead"), 1)
        << orv.output;
    // Comes from Multiply, whose second argument is a nine-float, three-by-three identity. It is
    // replaced by a full identity, which is why the script expects the product to equal the first
    // matrix. The count of one for size 0 matters as well: many of the script's arrays start
    // empty, yet only one call may complain, so arrays that are merely filled with a result must
    // stay silent.
    EXPECT_EQ(countLines(lines, "Could not convert float[] to matrix - wrong size 9 != 16; using identity matrix instead"), 1)
        << orv.output;
    // The script sets the name without folder or extension; the cache base and .png are added on
    // saving. It then loads this same path and expects 0xFF0A0B0C first: offset 0 held (255, 1, 2,
    // 3) until setPixelAndAdvance overwrote it, and the later write at offset -3 changed nothing.
    EXPECT_GE(findLine(lines, "Saved image to ../Cache/allcalls/probe.png"), 0) << orv.output;
    // The file index's own line for each name it cannot match, then the
    // image's lines (none for the silenced one).
    EXPECT_EQ(linesBetween(lines, "allcalls: missing image", "allcalls: end missing image"), 5) << orv.output;
    // The script turns silent_errors on just for this name. That quiets the image's own messages
    // but not the file index, so this line must still appear. With the four other lines counted in
    // this stretch it makes the five above: two from the index and three from images.
    EXPECT_EQ(countLines(lines, "Match not found for file nosuchimage2.png"), 1) << orv.output;
    // The two spaces before the dash belong to the expected text. A count of two would mean that
    // the silenced image had spoken as well.
    EXPECT_EQ(countLines(lines, "Error saving image  - could not open file."), 1) << orv.output;
    EXPECT_EQ(countLines(lines, "Error loading image  - no file found"), 1) << orv.output;
    // The answer to calling Save on the image that failed to load: it has no name to write to, so
    // Save returns false and says why. The earlier Save, made after setFilename, must not add a
    // second line.
    EXPECT_EQ(countLines(lines, "Error saving image - filename not set."), 1) << orv.output;
    // Two input colours against one output colour give one message for the whole call, not one per
    // pixel of the four-by-two image.
    EXPECT_EQ(linesBetween(lines, "allcalls: remap unequal", "allcalls: end remap unequal"), 1) << orv.output;
    // Counted over the whole run, so the two earlier remap calls, with two colours on each side,
    // must stay silent. Those cover the matching: 0xFFFF0000 is listed twice and the first target,
    // green, wins; 0x80FF0000 is left alone at first, and becomes 0x8000FF00 once the two flags
    // are true, keeping its own alpha.
    EXPECT_EQ(countLines(lines, "error: ImageData::remap - in_col.size() != out_col.size()"), 1) << orv.output;
    // Under the null driver only adding speaks.
    EXPECT_EQ(linesBetween(lines, "allcalls: shaders", "allcalls: end shaders"), 2) << orv.output;
    // One line for each form of AddShader, with and without the extra number. As the marked
    // stretch holds two lines in all, removing, setting and forcing shaders must print nothing.
    // Forcing still flips ShaderState, while CanUseShaders stays false.
    EXPECT_EQ(countLines(lines, "Not using shaders. Not adding glow"), 2) << orv.output;
    // Also covers shutdown, when objects the script still held are released, so a wrong reference
    // count in one of the script types can show up here after all checks have passed.
    EXPECT_EQ(countLines(lines, "MEMORY MANAGEMENT ERROR"), 0) << orv.output;
}

} // namespace

} // namespace script_graphics_types_e2e_test
