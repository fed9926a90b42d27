// Fonts and text: the checked reading of bitmap font files (hostile files
// refused with one line and a fallback), loading through the engine on the
// software renderer, lookup by name, one line of text with its shadow, the
// built-in font's golden frame against the null driver's measurement, the
// arrow line and circle, and the null driver's answers.
#include <gtest/gtest.h>

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>
#include <SIrrCreationParameters.h>

#include "script/ScriptLibraryMemory.h"
#include "gfx/GuiHeaders.h"
#include <IGUIFont.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ScriptOrigin.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "data/TempDir.h"
#include "gfx/FontFile.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/LineDrawing.h"
#include "gfx/TrueTypeFont.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace irr {
extern "C" IRRLICHT_API IrrlichtDevice* IRRCALLCONV createDeviceEx(const SIrrlichtCreationParameters& parameters);
}

namespace {

constexpr u32 kBackground = 0xFF203040;

void writePng(const std::string& path, const ArgbImage& image)
{
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
    filetest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// An 8 x 8 glyph image: 'A' is a white block in columns 0..3, rows 1..6;
// the space is empty.
ArgbImage glyphImage()
{
    ArgbImage image;
    image.width = image.height = 8;
    image.pixels.assign(64, 0x00000000);
    for (u32 y = 1; y < 7; ++y)
        for (u32 x = 0; x < 4; ++x)
            image.pixels[y * 8 + x] = 0xFFFFFFFF;
    return image;
}

const char* const kGoodFont = R"(<?xml version="1.0"?>
<!-- a font of two glyphs -->
<font type="bitmap">
  <Texture index="0" filename="glyphs.png" hasAlpha="true" />
  <c c="A" r="0,0,5,8" />
  <c c=" " r="5,0,8,8" />
  <c c="&lt;" r="0,0,5,8" i="0" u="0" o="1" />
</font>
)";

// ---------------------------------------------------------------------------
// The checker alone

TEST(FontFileTest, HostileFontIndexesAreRefusedWithAReason)
{
    BitmapFontDescription font;
    std::string error;
    ASSERT_TRUE(parseBitmapFontXml(kGoodFont, font, error)) << error;
    ASSERT_EQ(font.glyphs.size(), 3u);
    EXPECT_EQ(font.glyphs[2].character, u32('<')) << "entities are read as the engine reads them";
    EXPECT_EQ(font.glyphs[2].overhang, 1);
    EXPECT_EQ(font.glyphs[1].x1, 5);
    EXPECT_EQ(font.textures[0].fileName, "glyphs.png");

    auto withBody = [](const std::string& body) {
        return "<font type=\"bitmap\"><Texture index=\"0\" filename=\"g.png\"/>" + body + "</font>";
    };
    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {withBody("<c r=\"0,0,1,1\"/>"), "glyph without a character"},
        {withBody("<c c=\"\" r=\"0,0,1,1\"/>"), "glyph without a character"},
        {"<font type=\"bitmap\"><Texture index=\"4294967295\" filename=\"g.png\"/><c c=\"a\" r=\"0,0,1,1\"/></font>",
         "texture index out of range"},
        {"<font type=\"bitmap\"><Texture index=\"-1\" filename=\"g.png\"/><c c=\"a\" r=\"0,0,1,1\"/></font>",
         "texture index out of range"},
        {"<font type=\"bitmap\"><Texture index=\"2\" filename=\"g.png\"/><c c=\"a\" r=\"0,0,1,1\" i=\"2\"/></font>",
         "texture indices have gaps"},
        {withBody("<c c=\"a\" r=\"0,0,99999999999999999999,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"0,0,9000,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"0,0,600,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"5,0,1,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"-1,0,1,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"0,0,1\"/>"), "bad glyph rectangle"},
        {withBody("<c c=\"a\" r=\"0,0,1,1\" i=\"3\"/>"), "glyph names a texture that is not declared"},
        {withBody("<c c=\"a\" r=\"0,0,1,1\" u=\"100000\"/>"), "bad glyph hang"},
        {withBody(""), "no glyph"},
        {"<font type=\"bitmap\"><c c=\"a\" r=\"0,0,1,1\"/></font>", "no texture"},
        {"<font type=\"vector\"></font>", "not a bitmap font"},
        {"<fonts/>", "no <font> element"},
        {"", "no <font> element"},
        {"\xEF\xBB\xBF<font type=\"bitmap\"/>", "not a plain text font index"},
        {"<font type=\"bitmap\"><Texture index=\"0\" filename=\"../../etc/x.png\"/></font>", "bad texture file name"},
        {"<font type=\"bitmap\"><Texture index=\"0\" filename=\"/etc/x.png\"/></font>", "bad texture file name"},
        {"<font type=\"bitmap\"><Texture index=\"0\" filename=\"g.png\"/><Texture index=\"0\" filename=\"h.png\"/>"
         "</font>",
         "texture index given twice"},
        {withBody("<c c=\"&bogus;\" r=\"0,0,1,1\"/>"), "bad entity in c"},
        {withBody("<c c=\"a\" r=\"0,0,1,1\""), "bad attribute in <c>"},
        {"<font type=\"bitmap\"><c c=\"a\"", "unterminated element"},
        {withBody("<c c=\"a r=\"0,0,1,1\"/>"), "attribute 0 without a value"},
        {"<font type=\"bitmap\"><!-- never closed", "unterminated comment"},
        {std::string(kMaxFontFileBytes + 1, ' '), "file too large"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(parseBitmapFontXml(c.text, font, error)) << c.text.substr(0, 120);
        EXPECT_EQ(error, c.reason) << c.text.substr(0, 120);
    }
}

// ---------------------------------------------------------------------------
// On the software renderer

class FontScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writePng(dir.file("Fonts/glyphs.png"), glyphImage());
        filetest::writeFile(dir.file("Fonts/good.xml"), kGoodFont);
        // Refers to an image that is not there.
        filetest::writeFile(dir.file("Fonts/lost.xml"),
                            "<font type=\"bitmap\"><Texture index=\"0\" filename=\"nowhere.png\"/>"
                            "<c c=\"a\" r=\"0,0,1,1\"/></font>");
        // A glyph larger than its image.
        filetest::writeFile(dir.file("Fonts/big.xml"),
                            "<font type=\"bitmap\"><Texture index=\"0\" filename=\"glyphs.png\"/>"
                            "<c c=\"a\" r=\"0,0,500,500\"/></font>");
        // Malformed: a glyph without its character.
        filetest::writeFile(dir.file("Fonts/broken.xml"),
                            "<font type=\"bitmap\"><Texture index=\"0\" filename=\"glyphs.png\"/><c r=\"0,0,1,1\"/>"
                            "</font>");
        // An image posing as a font (the engine would read it as an image font).
        writePng(dir.file("Fonts/image.png"), glyphImage());
        filetest::writeFile(dir.file("Fonts/junk.ttf"), std::string(4096, '\x01'));
        // A glyph image that is not an image.
        filetest::writeFile(dir.file("Fonts/junk.png"), "\x89PNG\r\n\x1a\nnot really");
        filetest::writeFile(dir.file("Fonts/junk.xml"),
                            "<font type=\"bitmap\"><Texture index=\"0\" filename=\"junk.png\"/>"
                            "<c c=\"a\" r=\"0,0,1,1\"/></font>");
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        driver = graphics->getVideoDriver();
    }
    void TearDown() override
    {
        graphics.reset();
        CFileMatcher::ClearModFiles();
        cwd.reset();
    }

    // The frame after drawing, or null.
    irr::video::IImage* frame(const std::function<void()>& draw)
    {
        if (!driver->beginScene(true, true, irr::video::SColor(kBackground)))
            return nullptr;
        draw();
        return driver->createScreenShot();
    }
    size_t countLines(const std::string& start) const
    {
        size_t n = 0;
        for (const auto& line : console.lines)
            n += line.text.rfind(start, 0) == 0;
        return n;
    }

    ScratchDir dir;
    ConsoleCapture console;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    orvtest::SoftwareDevice software{64, 32};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

TEST_F(FontScene, ACheckedFontLoadsThroughTheEngineWithItsImagesFromTheReader)
{
    const irr::u32 texturesBefore = driver->getTextureCount();
    graphics->LoadFont("mine", "Fonts/good.xml");
    ASSERT_TRUE(graphics->isFontLoaded("mine"));
    irr::gui::IGUIFont* mine = graphics->getFont("mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, graphics->getFont("irrlicht"));
    EXPECT_EQ(driver->getTextureCount(), texturesBefore + 1) << "the one image, made from the reader's pixels";
    EXPECT_EQ(mine->getDimension(L"A").Width, 5u);
    EXPECT_EQ(mine->getDimension(L"A").Height, 8u);
    EXPECT_EQ(graphics->measureText(L"A A", mine), Vec2f(13, 8));

    // Drawn in red: the glyph's block lands 2 pixels right and down of the rectangle.
    core::rect<s32> box(10, 10, 60, 30);
    irr::video::IImage* shot = frame([&] { graphics->drawText(L"A", box, SColor(0xFFFF0000), false, false, nullptr, mine); });
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(box, core::rect<s32>(12, 12, 62, 32)) << "the caller sees the moved rectangle";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 13, 15), 0xFFFF0000));
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 17, 15), kBackground)) << "right of the block";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 13, 12), kBackground)) << "row 0 is empty";
    shot->drop();

    // Loading the name again replaces it; the fixed slot holding the same
    // font keeps it (the environment does not free a font still used).
    graphics->fonts[CGraphics::HudFont] = mine;
    graphics->LoadFont("mine", "Fonts/good.xml");
    EXPECT_EQ(graphics->getFont("mine"), mine);
    EXPECT_EQ(mine->getDimension(L"A").Width, 5u);
    graphics->fonts[CGraphics::HudFont] = nullptr;
}

// Each name a script gives a font takes an entry, counted against the
// script memory budget for as long as it is there: a name loaded again
// counts once, a font that does not load counts nothing, and the entries
// are given back with the graphics.
TEST_F(FontScene, EachNewFontNameCountsAgainstTheScriptMemoryBudget)
{
    const size_t before = scriptMemoryHeld();
    graphics->LoadFont("mine", "Fonts/good.xml");
    ASSERT_TRUE(graphics->isFontLoaded("mine"));
    const size_t one = scriptMemoryHeld();
    EXPECT_EQ(one, before + ScriptNameTableShare::entryBytes("mine"));
    graphics->LoadFont("mine", "Fonts/good.xml");
    EXPECT_EQ(scriptMemoryHeld(), one);
    graphics->LoadFont("missing", "Fonts/absent.xml");
    EXPECT_FALSE(graphics->isFontLoaded("missing"));
    EXPECT_EQ(scriptMemoryHeld(), one);
    size_t names = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::string(40, 'n') + std::to_string(i);
        graphics->LoadFont(name, "Fonts/good.xml");
        names += ScriptNameTableShare::entryBytes(name);
    }
    EXPECT_EQ(scriptMemoryHeld(), one + names);
    graphics.reset();
    EXPECT_EQ(scriptMemoryHeld(), before);
}

// A joined server's scripts name a font file as any file they read: a name of
// the game's data loads, a path outside it is refused with its line though
// the file is a sound font. The process's own code opens the path it gives.
TEST_F(FontScene, AServersScriptsReadTheirFontsThroughTheReadResolver)
{
    const std::string outside = dir.file("Fonts/good.xml");
    {
        ReceivedCodeScope received;
        graphics->LoadFont("data", "Fonts/good.xml");
        graphics->LoadFont("outside", outside);
        graphics->LoadFont("missing", "Fonts/nothere.xml");
    }
    EXPECT_TRUE(graphics->isFontLoaded("data"));
    EXPECT_FALSE(graphics->isFontLoaded("outside"));
    EXPECT_FALSE(graphics->isFontLoaded("missing"));
    EXPECT_EQ(countLines("A font's load refused: " + outside + " is outside the game's data"), 1u);
    EXPECT_EQ(countLines("Font Fonts/nothere.xml refused: no such file in the game's data"), 1u);
    graphics->LoadFont("own", outside);
    EXPECT_TRUE(graphics->isFontLoaded("own"));
}

TEST_F(FontScene, HostileFontFilesGetOneLineEachAndAFallback)
{
    const irr::u32 texturesBefore = driver->getTextureCount();
    struct Case
    {
        const char* file;
        const char* line;
    };
    const Case cases[] = {
        {"Fonts/lost.xml", "Font Fonts/lost.xml refused: glyph image nowhere.png missing"},
        {"Fonts/big.xml", "Font Fonts/big.xml refused: a glyph lies outside its image glyphs.png"},
        {"Fonts/broken.xml", "Font Fonts/broken.xml refused: glyph without a character"},
        {"Fonts/image.png", "Font Fonts/image.png refused: not a plain text font index"},
        {"Fonts/junk.xml", "Font Fonts/junk.xml refused: glyph image junk.png: "},
        {"Fonts/none.xml", "Font Fonts/none.xml refused: not found"},
        {"Fonts/gone.ttf", "Font Fonts/gone.ttf refused: not found"},
        {"Fonts/junk.ttf", "Font Fonts/junk.ttf refused: not a font FreeType reads"},
    };
    for (const Case& c : cases) {
        graphics->LoadFont("hostile", c.file);
        graphics->LoadFont("hostile", c.file);
        EXPECT_FALSE(graphics->isFontLoaded("hostile")) << c.file;
        EXPECT_EQ(countLines(c.line), 1u) << c.line << ": once, however often it is asked for";
        // A fixed font falls back to the built-in one.
        EXPECT_EQ(graphics->LoadFontFile(c.file), graphics->getFont("irrlicht")) << c.file;
    }
    EXPECT_EQ(driver->getTextureCount(), texturesBefore) << "no refused file made a texture";
    // The name without a font answers the menu text font.
    graphics->fonts[CGraphics::MenuTextFont] = graphics->getFont("irrlicht");
    EXPECT_EQ(graphics->getFont("hostile"), graphics->fonts[CGraphics::MenuTextFont]);
    graphics->fonts[CGraphics::MenuTextFont] = nullptr;
}

// TrueType through FreeType: a huge size is clamped, the text draws where
// it measures, and the font goes with its name.
TEST_F(FontScene, TrueTypeFontsRenderAtABoundedSize)
{
    const char* const system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(system, std::ios::binary);
    ASSERT_TRUE(in) << system << " (fonts-dejavu-core, scripts/install-deps)";
    filetest::writeFile(dir.file("Fonts/face.ttf"), std::string(std::istreambuf_iterator<char>(in), {}));
    CFileMatcher::InitFiles();

    graphics->LoadFont("huge", "Fonts/face.ttf", 4000000000u, true);
    irr::gui::IGUIFont* huge = graphics->getFont("huge");
    ASSERT_TRUE(graphics->isFontLoaded("huge"));
    const core::dimension2d<u32> big = huge->getDimension(L"H");
    EXPECT_GT(big.Height, 200u);
    EXPECT_LE(big.Height, 2 * kMaxTrueTypePixels) << "clamped";

    graphics->LoadFont("small", "Fonts/face.ttf", 12, false);
    irr::gui::IGUIFont* small = graphics->getFont("small");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(small, huge);
    const Vec2f measured = graphics->measureText(L"HH", small);
    EXPECT_GT(measured.X, 10);
    EXPECT_LT(measured.X, 30);
    core::rect<s32> box(0, 0, 64, 32);
    irr::video::IImage* shot = frame([&] { graphics->drawText(L"HH", box, SColor(0xFFFFFF00), false, false, nullptr, small); });
    ASSERT_NE(shot, nullptr);
    s32 minX = 64, maxX = -1, inked = 0;
    for (s32 y = 0; y < 32; ++y)
        for (s32 x = 0; x < 64; ++x)
            if (orvtest::sameColour(orvtest::pixelAt(*shot, u32(x), u32(y)), 0xFFFFFF00, 8)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                ++inked;
            }
    std::string seen;
    for (s32 y = 0; y < 32; ++y) {
        for (s32 x = 0; x < 64; ++x)
            seen += orvtest::sameColour(orvtest::pixelAt(*shot, u32(x), u32(y)), kBackground, 8) ? '.' : '#';
        seen += '\n';
    }
    shot->drop();
    EXPECT_GT(inked, 20) << "one bit a pixel: pure yellow ink\n" << seen << measured.X << "x" << measured.Y;
    EXPECT_GE(minX, 2);
    EXPECT_LT(maxX, 2 + s32(measured.X));

    // Many large glyphs: images stop at the font's pixel budget, the rest measure as blanks.
    const irr::u32 texturesBefore = driver->getTextureCount();
    core::stringw cyrillic;
    for (wchar_t c = 0x410; c < 0x410 + 200; ++c)
        cyrillic.append(c);
    EXPECT_GT(huge->getDimension(cyrillic.c_str()).Width, 200u * (kMaxTrueTypePixels / 3) - 1);
    const irr::u32 made = driver->getTextureCount() - texturesBefore;
    EXPECT_GT(made, 20u);
    EXPECT_LT(made, 200u) << "bounded by the pixel budget";

    // Replacing the name lets the environment free the old font.
    graphics->LoadFont("huge", "Fonts/face.ttf", 8, true);
    EXPECT_NE(graphics->getFont("huge"), nullptr);
    EXPECT_LT(graphics->getFont("huge")->getDimension(L"H").Height, 20u);
}

TEST_F(FontScene, NamesLookUpExactly)
{
    irr::gui::IGUIFont* builtIn = graphics->getFont("irrlicht");
    ASSERT_NE(builtIn, nullptr);
    // Distinct stand-in handles for the slots (never drawn).
    std::vector<char> tokens(8);
    for (int slot = 0; slot < CGraphics::FontSlotCount; ++slot)
        graphics->fonts[slot] = reinterpret_cast<irr::gui::IGUIFont*>(&tokens[size_t(slot)]);
    auto slot = [&](int s) { return graphics->fonts[s]; };
    graphics->namedFonts["title"] = builtIn;
    const std::pair<const char*, irr::gui::IGUIFont*> cases[] = {
        {"irrlicht", builtIn},      {"gui", slot(0)},       {"console", slot(1)},  {"intro", slot(2)},
        {"hud", slot(3)},           {"menu", slot(4)},      {"menutext", slot(5)}, {"menuoption", slot(6)},
        {"title", builtIn},         {"Gui", slot(5)},       {"", slot(5)},         {"never loaded", slot(5)},
    };
    for (const auto& [name, font] : cases)
        EXPECT_EQ(graphics->getFont(name), font) << '"' << name << '"';
    EXPECT_FALSE(graphics->isFontLoaded("gui")) << "the fixed fonts are not named fonts";
    EXPECT_TRUE(graphics->isFontLoaded("title"));
    for (auto& font : graphics->fonts)
        font = nullptr;
    graphics->namedFonts.clear();
}

// The shadow: mode 1 always, mode 2 only for colours whose red, green and
// blue add up to more than 212; black with the colour's alpha, one pixel further.
TEST_F(FontScene, TheShadowFollowsTheModeAndTheColoursBrightness)
{
    graphics->LoadFont("mine", "Fonts/good.xml");
    irr::gui::IGUIFont* mine = graphics->getFont("mine");
    ASSERT_NE(mine, nullptr);
    struct Case
    {
        u32 colour;
        int mode;
        bool shadow;
    };
    const Case cases[] = {
        {0xFF404040, 2, false}, // 192
        {0xFF808080, 2, true},  // 384
        {0xFF474746, 2, false}, // 212
        {0xFF474747, 2, true},  // 213
        {0xFF6A6A00, 2, false}, // 212
        {0xFF6A6A01, 2, true},  // 213
        {0xFF101010, 1, true},
        {0xFFFFFFFF, 0, false},
        {0xFFFFFFFF, 3, false},
    };
    for (const Case& c : cases) {
        core::rect<s32> box(0, 0, 60, 30);
        irr::video::IImage* shot = frame([&] { graphics->drawText(L"A", box, SColor(c.colour), false, false, nullptr, mine, c.mode); });
        ASSERT_NE(shot, nullptr);
        // The block covers x 2..5, y 3..8; its shadow x 3..6, y 4..9: column 6 shows only the shadow.
        const bool black = orvtest::sameColour(orvtest::pixelAt(*shot, 6, 6), 0xFF000000);
        EXPECT_EQ(black, c.shadow) << std::hex << c.colour << " mode " << c.mode;
        EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 3, 5), c.colour)) << "the text over its shadow";
        shot->drop();
    }
}

// A known string in the built-in font: the frame matches the golden, its
// drawn pixels lie inside the measured box, and the measurement is the
// one the null driver (a dedicated server's) gives, which text wrapping uses.
TEST_F(FontScene, GoldenBuiltInTextMeasuresAsOnTheNullDriver)
{
    const core::stringw text = L"Orv: 42 jumps!";
    irr::gui::IGUIFont* builtIn = graphics->getFont("irrlicht");
    ASSERT_NE(builtIn, nullptr);
    const Vec2f measured = graphics->measureText(text, builtIn);

    Vec2f onNull(-2, -2);
    orvtest::withStdoutMuted([&] {
        irr::SIrrlichtCreationParameters params;
        params.DriverType = irr::video::EDT_NULL;
        params.LoggingLevel = irr::ELL_NONE;
        irr::IrrlichtDevice* null = irr::createDeviceEx(params);
        ASSERT_NE(null, nullptr);
        ASSERT_NE(null->getGUIEnvironment(), nullptr);
        const core::dimension2d<u32> d = null->getGUIEnvironment()->getBuiltInFont()->getDimension(text.c_str());
        onNull = Vec2f(f32(d.Width), f32(d.Height));
        null->drop();
    });
    EXPECT_EQ(measured, onNull);
    ASSERT_GT(measured.X, 40);
    ASSERT_LT(measured.X, 62) << "fits the frame";

    core::rect<s32> box(0, 0, 64, 32);
    irr::video::IImage* shot = frame([&] { graphics->drawText(text, box, SColor(0xFFFFFFFF), false, false, nullptr, builtIn); });
    ASSERT_NE(shot, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "font-builtin");
    EXPECT_TRUE(golden.matched) << golden.report;
    s32 minX = 64, minY = 32, maxX = -1, maxY = -1;
    for (s32 y = 0; y < 32; ++y)
        for (s32 x = 0; x < 64; ++x)
            if (!orvtest::sameColour(orvtest::pixelAt(*shot, u32(x), u32(y)), kBackground, 8)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    shot->drop();
    ASSERT_GE(maxX, 0) << "something was drawn";
    EXPECT_GE(minX, 2);
    EXPECT_GE(minY, 2);
    EXPECT_LT(maxX, 2 + s32(measured.X));
    EXPECT_LT(maxY, 2 + s32(measured.Y));
    EXPECT_GE(maxX, 2 + s32(measured.X) - 3) << "the measure is not much wider than the ink";
}

TEST_F(FontScene, ArrowAndCircleDrawOnTheDriver)
{
    irr::video::IImage* shot = frame([&] {
        DrawCircle(Vec2f(16, 16), 10, SColor(0xFF00FF00));
        DrawArrowLine2D(core::vector2di(40, 16), core::vector2di(56, 16), SColor(0xFFFF0000));
        DrawArrowLine2D(core::vector2di(60, 4), core::vector2di(60, 4), SColor(0xFFFF0000));
        DrawCircle(Vec2f(1e30f, 0), 1e30f, SColor(0xFF00FF00));
    });
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 26, 16), 0xFF00FF00)) << "point 0 of the circle";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 16, 16), kBackground)) << "an outline";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 48, 16), 0xFFFF0000)) << "the shaft";
    EXPECT_EQ(driver->getMaterial2D().Thickness, 2.0f);
    shot->drop();
}

// ---------------------------------------------------------------------------
// The null driver (a dedicated server)

TEST(FontsOnNullDriver, NothingLoadsAndMeasuringAnswersTheFallback)
{
    ConsoleCapture console;
    CGraphics graphics;
    bool configRead = false;
    graphicsServices().loadGUIConfig = [&](const std::string&, GuiConfigFonts&) { return configRead = true; };
    orvtest::withStdoutMuted([&] { ASSERT_TRUE(graphics.Start()); });
    EXPECT_EQ(graphics.v_driver, 0);
    graphics.LoadFont("title", "Fonts/good.xml");
    EXPECT_TRUE(graphics.namedFonts.empty());
    EXPECT_FALSE(graphics.isFontLoaded("title"));
    EXPECT_TRUE(graphics.LoadGUIFonts(true));
    EXPECT_FALSE(configRead) << "the configuration is not read";
    for (irr::gui::IGUIFont* font : graphics.fonts)
        EXPECT_EQ(font, nullptr);
    EXPECT_EQ(graphics.measureText(L"anything"), Vec2f(-1, -1)) << "no current font";
    core::rect<s32> box(0, 0, 10, 10);
    graphics.drawText(L"nothing", box, SColor(0xFFFFFFFF), false, false);
    EXPECT_EQ(box, core::rect<s32>(0, 0, 10, 10)) << "nothing drawn, the box untouched";
    // The built-in font is the engine's own data: it measures here too.
    graphics.currentFontName = "irrlicht";
    EXPECT_GT(graphics.measureText(L"anything").X, 0);
    graphicsServices().loadGUIConfig = nullptr;
}

} // namespace
