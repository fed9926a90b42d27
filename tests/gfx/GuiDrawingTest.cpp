// The GUI drawing functions: their geometry (progress bar, frame grid, curve
// sampling, saturating pixel conversion), the key codes and the GUI
// namespace as scripts see them without a drawing driver, the skin loader
// on the software renderer, and the golden frame of a panel a script draws.
#include <gtest/gtest.h>

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>
#include <SIrrCreationParameters.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "data/ImageReader.h"
#include "game/GuiDrawingWiring.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/DriverTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/GuiDrawing.h"
#include "gfx/script/ScriptRegistration.h"
#include "gui/GuiSkin.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

using scripttest::recorded;

namespace {

TEST(GuiDrawingGeometry, PixelsSaturateAndTruncateTowardsZero)
{
    const f32 inf = std::numeric_limits<f32>::infinity();
    const struct
    {
        f32 in;
        s32 out;
    } cases[] = {{10.7f, 10},          {-2.7f, -2}, {std::nanf(""), 0}, {inf, std::numeric_limits<s32>::max()},
                 {-inf, std::numeric_limits<s32>::min()}, {1e10f, std::numeric_limits<s32>::max()},
                 {-1e10f, std::numeric_limits<s32>::min()}};
    for (const auto& c : cases)
        EXPECT_EQ(guidraw::toPixel(c.in), c.out) << c.in;
}

TEST(GuiDrawingGeometry, ProgressBarFillIsAtLeastTenPixelsAndAtMostTheBar)
{
    const Vec2f ul(0, 0), lr(200, 10);
    EXPECT_EQ(guidraw::progressFillRight(ul, lr, 0.02f), 10);
    EXPECT_EQ(guidraw::progressFillRight(ul, lr, 3.0f), 200);
    EXPECT_EQ(guidraw::progressFillRight(ul, lr, 0.5f), 100);
    EXPECT_EQ(guidraw::progressFillRight(Vec2f(5.5f, 0), Vec2f(105.5f, 0), 1.0f), 105);
}

TEST(GuiDrawingGeometry, FramesAreCutFromTheGridInRows)
{
    guidraw::IconPlacement p;
    ASSERT_TRUE(guidraw::placeFrame(128, Vec2f(32, 32), 5, Vec2f(10.7f, 20.2f), 1, 1, p));
    EXPECT_EQ(p.source, irr::core::rect<s32>(32, 32, 64, 64));
    EXPECT_EQ(p.destination, irr::core::rect<s32>(10, 20, 74, 84));
    // Frame -1 of a row of four lies left of and above the texture.
    ASSERT_TRUE(guidraw::placeFrame(128, Vec2f(32, 32), -1, Vec2f(0, 0), 1, 1, p));
    EXPECT_EQ(p.source, irr::core::rect<s32>(-32, -32, 0, 0));
    // A frame wider than the texture is cut to it: every frame in column 0.
    ASSERT_TRUE(guidraw::placeFrame(16, Vec2f(64, 8), 3, Vec2f(0, 0), 0.5f, 2, p));
    EXPECT_EQ(p.source, irr::core::rect<s32>(0, 24, 16, 32));
    EXPECT_EQ(p.destination, irr::core::rect<s32>(0, 0, 16, 32));
    // No frame width, and hostile sizes that must not overflow.
    EXPECT_FALSE(guidraw::placeFrame(16, Vec2f(0.5f, 8), 0, Vec2f(0, 0), 1, 1, p));
    EXPECT_FALSE(guidraw::placeFrame(0, Vec2f(8, 8), 0, Vec2f(0, 0), 1, 1, p));
    EXPECT_FALSE(guidraw::placeFrame(16, Vec2f(std::nanf(""), 8), 0, Vec2f(0, 0), 1, 1, p));
    ASSERT_TRUE(guidraw::placeFrame(16, Vec2f(1, 1e30f), std::numeric_limits<s32>::max(), Vec2f(1e30f, -1e30f),
                                    std::numeric_limits<f32>::infinity(), 1, p));
    EXPECT_EQ(p.source.UpperLeftCorner.Y, std::numeric_limits<s32>::max());
    EXPECT_EQ(p.destination.UpperLeftCorner.X, std::numeric_limits<s32>::max());
}

TEST(GuiDrawingGeometry, CurvesAreSampledFromEndToEnd)
{
    std::vector<Vec2f> points;
    guidraw::BuildSplinePoints({Vec2f(0, 0), Vec2f(0, 10), Vec2f(10, 10), Vec2f(10, 0)}, 0, points);
    EXPECT_TRUE(points.empty());
    guidraw::BuildSplinePoints({Vec2f(0, 0), Vec2f(0, 10), Vec2f(10, 10), Vec2f(10, 0)}, 2, points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], Vec2f(0, 0));
    EXPECT_EQ(points[1], Vec2f(10, 0));
    guidraw::BuildSplinePoints({Vec2f(0, 0), Vec2f(0, 10), Vec2f(10, 10), Vec2f(10, 0)}, 3, points);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[1].X, 5.0f, 1e-5f);
    EXPECT_NEAR(points[1].Y, 7.5f, 1e-5f);
    guidraw::BuildSplinePoints({Vec2f(1, 2), Vec2f(3, 4)}, 24, points);
    EXPECT_EQ(points.size(), 24u);
    EXPECT_EQ(points.back(), Vec2f(3, 4));
    EXPECT_NEAR(guidraw::fastLength(Vec2f(3, 4)), 5.0f, 0.01f);
}


// The frame of drawStyleRows over a strip of texels, with what it was drawn
// from; the frame is null when anything failed.
struct StyleRows
{
    irr::video::IVideoDriver* driver = nullptr;
    const u32* texels = nullptr;
    ArgbImage strip;
    irr::video::ITexture* texture = nullptr;
    irr::u32 textures = 0; // the driver's, once the strip's was made
    irr::video::IImage* frame = nullptr;
};

class GuiScript : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        installGuiDrawingHooks();
    }
    void TearDown() override
    {
        graphics.reset();
        setGuiDrawingHooks(GuiDrawingHooks());
        guidraw::setFont("");
        ScriptHostTest::TearDown();
    }
    std::vector<long long> run(const std::string& name, const std::string& body) { return runChecks(name, body); }
    void writePng(const std::string& path, const ArgbImage& image)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
        write(path, std::string(bytes.begin(), bytes.end()));
    }
    // A square image of side `side`: `edge` within `border` of the sides, `fill` inside.
    static ArgbImage framed(u32 side, u32 border, u32 edge, u32 fill)
    {
        ArgbImage image;
        image.width = image.height = side;
        image.pixels.resize(size_t(side) * side);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                image.pixels[size_t(y) * side + x] =
                    x < border || y < border || x >= side - border || y >= side - border ? edge : fill;
        return image;
    }
    void startDevice()
    {
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
    }

    // Starts the device and runs the script within a frame cleared to the
    // colour, then draws the screen queue: the codes the script recorded,
    // and the frame taken (null when there is none).
    irr::video::IImage* drawnFrame(const std::string& name, const std::string& source, u32 clear,
                                   std::vector<long long>& failed)
    {
        startDevice();
        if (!graphics)
            return nullptr;
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        if (!driver->beginScene(true, true, irr::video::SColor(clear)))
            return nullptr;
        render2d::beginFrame();
        failed = run(name, source);
        render2d::render(render2d::screenQueue, true);
        return driver->createScreenShot();
    }

    // The rows of drawStyleRows over a strip of the texels (texelStrip)
    // made under the name on a started device.
    StyleRows drawStrip(const u32 (&texels)[4], const char* name, int left, int right, u32 under,
                        const std::function<void(irr::video::ITexture*)>& more = {});

    orvtest::SoftwareDevice software{96, 64};
    std::unique_ptr<CGraphics> graphics;
};

TEST_F(GuiScript, KeyCodesAndTheNamespaceRegisterWhole)
{
    const u32 failuresBefore = graphicsScriptRegistrationFailures();
    const auto failed = run("keys", R"(
void main()
{
    check(KEY_XBUTTON1 == MOUSE_EXTRA_FIRST && int(KEY_XBUTTON1) == 469 && int(KEY_XBUTTON2) == 470, 1);
    check(int(JOYSTICK_2_MOVE_LEFT) == 278 && int(JOYSTICK_1_BUTTON_LAST) == 277, 2);
    check(int(JOYSTICK_4_BUTTON_LAST) == 340 && int(MIDI_FIRST) == 341 && int(MIDI_LAST) == 468, 3);
    check(int(KEY_KEY_A) == 65 && int(KEY_KEY_Z) == 90 && int(KEY_F12) == 123 && int(KEY_NUMPAD9) == 105, 4);
    check(int(KEY_PLAY) == 250 && int(MOUSE_SCROLL_DOWN) == 256 && int(KEY_PERIOD) == 190, 5);
    EKEY_CODE k = KEY_SPACE;
    check(k == EKEY_CODE(32), 6);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999});
    EXPECT_EQ(graphicsScriptRegistrationFailures(), failuresBefore);
    const AngelScript::asITypeInfo* keys = engine()->GetTypeInfoByName("EKEY_CODE");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetEnumValueCount(), 141u);
    u32 guiFunctions = 0;
    for (u32 i = 0; i < engine()->GetGlobalFunctionCount(); ++i)
        guiFunctions += std::string(engine()->GetGlobalFunctionByIndex(i)->GetNamespace()) == "GUI";
    // The 58 drawing functions, and font loading's three (LoadFont in two
    // forms and isFontLoaded, with the render globals).
    EXPECT_EQ(guiFunctions, 61u);

    // A key outside the list does not compile.
    write("Scripts/nokey.as", "void main() { EKEY_CODE k = KEY_F13; }\n");
    CScriptFile* broken = manager().FindOrCreateScript("nokey");
    EXPECT_TRUE(broken == nullptr || broken->broken);
}

TEST_F(GuiScript, WithoutADrawingDriverEveryFunctionAnswersAndDrawsNothing)
{
    const uint64_t before = render2d::dedicatedReport().total();
    const auto failed = run("server", R"(
void main()
{
    check(!GUI::LoadSkin("GUI/guiSkin.cfg") && !GUI::LoadSkin("GUI/guiSkin.cfg", "menu"), 1);
    GUI::DrawButton(Vec2f(0, 0), Vec2f(10, 10));
    GUI::DrawProgressBar(Vec2f(0, 0), Vec2f(100, 10), 0.5f);
    Vec2f dim;
    GUI::GetTextDimensions("hello", dim);
    check(dim == Vec2f(-1, -1), 2);
    GUI::GetIconDimensions("nosuchicon", dim);
    check(dim == Vec2f(32, 32), 3);
    GUI::GetImageDimensions("Sprites/nothing.png", dim);
    check(dim == Vec2f(-1, -1), 4);
    check(!GUI::hasIconName("nosuchicon"), 5);
    GUI::SetFont("never loaded");
    GUI::DrawText("text", Vec2f(1, 1), color_white);
    GUI::DrawIcon("Sprites/nothing.png", 3, Vec2f(16, 16), Vec2f(1, 1), 1.0f, 0);
    GUI::DrawRectangle(Vec2f(0, 0), Vec2f(5, 5), SColor(0xFF00FF00));
    GUI::DrawSpline(Vec2f(0, 0), Vec2f(9, 9), Vec2f(0, 9), Vec2f(9, 0), 1000000000, color_white);
    GUI::DrawSpline(Vec2f(0, 0), Vec2f(9, 9), Vec2f(0, 9), Vec2f(9, 0), 1, color_white);
    record(999);
}
)");
    EXPECT_EQ(failed, std::vector<long long>{999});
    EXPECT_EQ(guidraw::currentFontName(), "never loaded");
    // The rectangle, then the curve's lines (its steps cut to the most a curve takes).
    EXPECT_EQ(render2d::dedicatedReport().total(), before + 1 + uint64_t(guidraw::kMaxSplineSteps - 1));
    EXPECT_EQ(getCurrentGUISkin(), nullptr);
}

TEST_F(GuiScript, SkinsLoadThroughTheIndexReplaceTheLastAndReportMissingFiles)
{
    writePng("GUI/pane.png", framed(8, 2, 0xFF000080, 0xFF8080FF));
    // The texture is named as a mod would name it: the file index finds it.
    write("GUI/skin.cfg", "GamePane.SrcBorder = 2, 2, 2, 2\nGamePane.Texture = pane.png\n"
                          "ButtonPressed.Color = 10, 20, 30\n");
    startDevice();
    irr::gui::IGUIEnvironment* environment = graphics->getGUIEnvironment();
    ASSERT_NE(environment, nullptr);
    irr::gui::IGUISkin* original = environment->getSkin();

    EXPECT_FALSE(CGUISkin::LoadSkin("GUI/missing.cfg", nullptr));
    EXPECT_EQ(linesWith("Can't load GUI Skin. File not found GUI/missing.cfg"), 1u) << console->joined();
    EXPECT_EQ(environment->getSkin(), original);

    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", nullptr)) << console->joined();
    CGUISkin* first = getCurrentGUISkin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(environment->getSkin(), first);
    EXPECT_EQ(first->getWrapped(), original);
    EXPECT_NE(first->style(GuiSkinStyle::GamePane).texture, nullptr);
    EXPECT_EQ(first->style(GuiSkinStyle::GameButton).texture, nullptr);
    EXPECT_EQ(first->style(GuiSkinStyle::ButtonPressed).colour, 0xFFFFFFFFu);
    EXPECT_EQ(first->getColor(irr::gui::EGDC_BUTTON_TEXT).color, 0xFFEBEBF5u);
    EXPECT_EQ(first->getColor(irr::gui::EGUI_DEFAULT_COLOR(6)).color, 0xFF000000u);

    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", nullptr));
    CGUISkin* second = getCurrentGUISkin();
    EXPECT_NE(second, first);
    // A load replaces the loaded skin: the second wraps what the first did.
    EXPECT_EQ(second->getWrapped(), original);

    // A file that is not text leaves the skin in use.
    write("GUI/binary.cfg", std::string("GamePane.Texture = x\0y", 22));
    EXPECT_FALSE(CGUISkin::LoadSkin("GUI/binary.cfg", nullptr));
    EXPECT_EQ(getCurrentGUISkin(), second);
    EXPECT_EQ(linesWith("Can't load GUI Skin GUI/binary.cfg: the file is not a text file"), 1u) << console->joined();
}

// Text through the device's font: drawn above what was queued before it,
// measured, and one-line text left of a centred one.
TEST_F(GuiScript, TextIsDrawnAndMeasuredWithADrawingDriver)
{
    std::vector<long long> failed;
    irr::video::IImage* frame = drawnFrame("text", R"(
void main()
{
    Vec2f dim;
    GUI::GetTextDimensions("Hi", dim);
    check(dim.x > 0 && dim.y > 0, 1);
    GUI::DrawRectangle(Vec2f(0, 0), Vec2f(96, 32), SColor(255, 0, 0, 255));
    GUI::DrawText("Hi", Vec2f(4, 4), color_white);
    GUI::DrawTextCentered("Hi", Vec2f(48, 48), SColor(255, 255, 0, 0));
    record(999);
}
)", 0xFF000000, failed);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    int white = 0, blue = 0, red = 0;
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 96; ++x) {
            const unsigned p = orvtest::pixelAt(*frame, x, y);
            white += y < 32 && orvtest::sameColour(p, 0xFFFFFFFF);
            blue += y < 32 && orvtest::sameColour(p, 0xFF0000FF);
            red += y >= 32 && orvtest::sameColour(p, 0xFFFF0000) && x > 30 && x < 66;
        }
    EXPECT_GT(white, 5);
    EXPECT_GT(blue, 1000);
    EXPECT_GT(red, 5);
    frame->drop();
}

namespace {
std::vector<size_t> g_richTextSizes;
void recordRichText(irr::gui::IGUIFont*, const std::string& text, const irr::core::rect<s32>&, u32, bool, bool)
{
    g_richTextSizes.push_back(text.size());
}
} // namespace

// A script's text of any length is laid out, drawn and measured only as far
// as the most a screen could show: the work of a frame stays bounded, and a
// text within that bound is drawn whole.
TEST_F(GuiScript, AHugeTextIsDrawnAndMeasuredOnlyAsFarAsTheBound)
{
    GuiDrawingHooks hooks = guiDrawingHooks();
    hooks.drawRichText = recordRichText;
    setGuiDrawingHooks(hooks);
    g_richTextSizes.clear();
    std::vector<long long> failed;
    irr::video::IImage* frame = drawnFrame("hugetext", R"(
void main()
{
    string big = "a\xC3\xA9";
    for (int i = 0; i < 22; i++)
        big += big;
    Vec2f whole, bounded, small;
    GUI::GetTextDimensions(big, whole);
    GUI::GetTextDimensions(big.substr(0, 32767), bounded);
    check(whole.x == bounded.x && whole.y == bounded.y && whole.x > 0, 1);
    GUI::GetTextDimensions("Hi", small);
    check(small.x > 0 && small.x < whole.x, 2);
    GUI::DrawText(big, Vec2f(0, 0), color_white);
    GUI::DrawText(big, Vec2f(0, 0), Vec2f(96, 64), color_white, false, false);
    GUI::DrawText("Hi", Vec2f(0, 0), color_white);
    GUI::DrawShadowedText(big, Vec2f(0, 0), color_white);
    record(999);
}
)", 0xFF000000, failed);
    ASSERT_NE(frame, nullptr);
    frame->drop();
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    // 12 MiB asked for each time; 32 KiB but a byte (the two-byte character
    // the bound would split left out) laid out, and the short text whole.
    EXPECT_EQ(g_richTextSizes, (std::vector<size_t>{32767, 32767, 2}));
    for (size_t size : g_richTextSizes)
        EXPECT_LE(size, guidraw::kMaxDrawnTextBytes);
}

// What `under` becomes with `over` blended on it at over's alpha (0xFFRRGGBB).
u32 blended(u32 under, u32 over)
{
    const u32 alpha = over >> 24;
    u32 out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const u32 d = under >> shift & 0xFF, s = over >> shift & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// A script's filled rectangle in a translucent colour blends with what lies
// under it by the colour's alpha on the software renderer, also over another
// translucent one; alpha 0 leaves the screen as it was.
TEST_F(GuiScript, TranslucentRectanglesBlendByTheirAlpha)
{
    std::vector<long long> failed;
    irr::video::IImage* frame = drawnFrame("translucent", R"(
void main()
{
    GUI::DrawRectangle(Vec2f(10, 10), Vec2f(50, 40), SColor(0x80, 255, 0, 0));
    GUI::DrawRectangle(Vec2f(40, 30), Vec2f(80, 60), SColor(0x40, 255, 255, 255));
    GUI::DrawRectangle(Vec2f(0, 50), Vec2f(20, 64), SColor(0, 255, 255, 255));
    record(999);
}
)", 0xFF204080, failed);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    const u32 red = blended(0xFF204080, 0x80FF0000);
    const auto at = [&](u32 x, u32 y) { return orvtest::pixelAt(*frame, x, y); };
    EXPECT_TRUE(orvtest::sameColour(at(20, 20), red, 2)) << std::hex << at(20, 20) << " for " << red;
    EXPECT_TRUE(orvtest::sameColour(at(70, 50), blended(0xFF204080, 0x40FFFFFF), 2)) << std::hex << at(70, 50);
    EXPECT_TRUE(orvtest::sameColour(at(45, 35), blended(red, 0x40FFFFFF), 2)) << std::hex << at(45, 35);
    EXPECT_TRUE(orvtest::sameColour(at(10, 56), 0xFF204080, 0)) << std::hex << at(10, 56);
    EXPECT_TRUE(orvtest::sameColour(at(90, 5), 0xFF204080, 0)) << std::hex << at(90, 5);
    frame->drop();
}

// Every alpha of an untextured fill blends as it says on the software
// renderer: 256 white squares over black, square a at alpha a, come out at
// grey a; the opaque one is white. The ramp they blend through is the
// driver's own texture.
TEST_F(GuiScript, EveryAlphaOfAFillBlendsOnTheSoftwareRenderer)
{
    startDevice();
    ASSERT_NE(graphics, nullptr);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    EXPECT_EQ(driver->findTexture(render2d::kAlphaRampName), nullptr);
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
    render2d::beginFrame();
    // 24 squares of 4 x 4 a row over the 96 x 64 screen.
    for (u32 a = 0; a < 256; ++a) {
        const s32 x = s32(a % 24) * 4, y = s32(a / 24) * 4;
        guidraw::drawFilledRectangle(irr::core::rect<s32>(x, y, x + 4, y + 4), a << 24 | 0x00FFFFFFu);
    }
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    int wrong = 0;
    for (u32 a = 0; a < 256; ++a)
        for (u32 corner = 0; corner < 4; ++corner) {
            const u32 x = (a % 24) * 4 + (corner & 1) * 3, y = (a / 24) * 4 + (corner >> 1) * 3;
            const u32 grey = 0xFF000000 | a << 16 | a << 8 | a;
            const u32 got = orvtest::pixelAt(*frame, x, y);
            if (!orvtest::sameColour(got, grey, 2) && ++wrong < 8)
                ADD_FAILURE() << "alpha " << a << " at " << x << "," << y << ": " << std::hex << got;
        }
    EXPECT_EQ(wrong, 0);
    frame->drop();
    irr::video::ITexture* ramp = driver->findTexture(render2d::kAlphaRampName);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->getSize(), irr::core::dimension2d<irr::u32>(render2d::kAlphaRampWidth, 2));
    // Asked again, the target finds it; taken away, the target makes it anew.
    render2d::DriverTarget target(driver);
    EXPECT_EQ(target.alphaRamp(), ramp);
    driver->removeTexture(ramp);
    EXPECT_EQ(driver->findTexture(render2d::kAlphaRampName), nullptr);
    EXPECT_NE(target.alphaRamp(), nullptr);
    EXPECT_NE(driver->findTexture(render2d::kAlphaRampName), nullptr);
}

// A screen quad of the whole texture at (x, y), its size, in the colour.
render2d::Quad wholeQuad(irr::video::ITexture* texture, s32 x, s32 y, u32 colour)
{
    const s32 w = s32(texture->getSize().Width), h = s32(texture->getSize().Height);
    render2d::Quad quad(texture);
    quad.setDestination(irr::core::rect<s32>(x, y, x + w, y + h));
    quad.setSource(irr::core::rect<s32>(0, 0, w, h));
    quad.setColour(irr::video::SColor(colour));
    return quad;
}

// The software target's copy of a texture for a fade: none within a budget
// one texel short of the texture's (which it leaves as it was); within one
// of 20 more, a copy of its size under kFadedCopyName that takes its texels
// from the budget. Gives the copy's texels; dropped, the copy is gone.
std::vector<u32> targetCopy(irr::video::IVideoDriver* driver, irr::video::ITexture* texture,
                            const render2d::Fade& fade)
{
    render2d::DriverTarget target(driver);
    const uint64_t texels = uint64_t(texture->getSize().Width) * texture->getSize().Height;
    uint64_t budget = texels - 1;
    EXPECT_EQ(target.fadedCopy(texture, fade, budget), nullptr);
    EXPECT_EQ(budget, texels - 1);
    budget = texels + 20;
    irr::video::ITexture* copy = target.fadedCopy(texture, fade, budget);
    if (!copy) {
        ADD_FAILURE() << "no copy";
        return {};
    }
    EXPECT_NE(copy, texture);
    EXPECT_EQ(budget, 20u);
    EXPECT_EQ(copy->getSize(), texture->getSize());
    EXPECT_EQ(driver->findTexture(render2d::kFadedCopyName), copy);
    std::vector<u32> copied;
    if (const auto* at = static_cast<const u32*>(copy->lock(irr::video::ETLM_READ_ONLY, 0))) {
        copied.assign(at, at + texels);
        copy->unlock();
    }
    target.dropFadedCopy(copy);
    EXPECT_EQ(driver->findTexture(render2d::kFadedCopyName), nullptr);
    return copied;
}

// A textured quad in a translucent colour blends by its texels' alpha times
// the colour's on the software renderer: 256 quads of a white texture whose
// left half is opaque and right half at alpha 0x80, quad a at alpha a over
// black, come out at grey a on the left and a / 2 on the right (the columns
// looked at are those away from where the halves meet, which the renderer's
// sampling mixes). The copies they are drawn with are the driver's for the
// batch only.
TEST_F(GuiScript, EveryAlphaOfATexturedQuadBlendsOnTheSoftwareRenderer)
{
    startDevice();
    ASSERT_NE(graphics, nullptr);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ArgbImage halves;
    halves.width = 8;
    halves.height = 2;
    for (u32 i = 0; i < 16; ++i)
        halves.pixels.push_back(i % 8 < 4 ? 0xFFFFFFFFu : 0x80FFFFFFu);
    irr::video::ITexture* texture = makeTextureFromImage(driver, halves, "test:halves");
    ASSERT_NE(texture, nullptr);
    const irr::u32 textures = driver->getTextureCount();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
    render2d::beginFrame();
    // 12 quads of 8 x 2 a row over the 96 x 64 screen.
    for (u32 a = 0; a < 256; ++a) {
        const s32 x = s32(a % 12) * 8, y = s32(a / 12) * 2;
        render2d::Quad quad = wholeQuad(texture, x, y, a << 24 | 0x00FFFFFFu);
        render2d::submitScreenQuad(quad);
    }
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    int wrong = 0;
    for (u32 a = 0; a < 256; ++a)
        for (u32 column : {1u, 2u, 4u, 5u})
            for (u32 row : {0u, 1u}) {
                const u32 x = (a % 12) * 8 + column, y = (a / 12) * 2 + row;
                const u32 alpha = column < 4 ? a : (a * 0x80 + 127) / 255;
                const u32 grey = blended(0xFF000000, alpha << 24 | 0x00FFFFFFu);
                const u32 got = orvtest::pixelAt(*frame, x, y);
                if (!orvtest::sameColour(got, grey, 2) && ++wrong < 8)
                    ADD_FAILURE() << "alpha " << a << " at " << x << "," << y << ": " << std::hex << got << " for "
                                  << grey;
            }
    EXPECT_EQ(wrong, 0);
    frame->drop();
    EXPECT_EQ(driver->getTextureCount(), textures);
    EXPECT_EQ(driver->findTexture(render2d::kFadedCopyName), nullptr);
    // The target's copy: the texels' alpha times the alpha asked.
    const std::vector<u32> texels = targetCopy(driver, texture, render2d::Fade::alpha(0x80));
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(texels[0], 0x80FFFFFFu);
    EXPECT_EQ(texels[5], 0x40FFFFFFu);
    EXPECT_EQ(driver->getTextureCount(), textures);
    driver->removeTexture(texture);
}

// A tinted translucent quad (the grid icons' shadow: black at 0x78) over a
// colour blends at the tint times its texels' alpha; one over the other
// blends twice; an opaque tint draws as the texture does.
TEST_F(GuiScript, ATranslucentTintOfATextureBlendsOverWhatLiesUnder)
{
    startDevice();
    ASSERT_NE(graphics, nullptr);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ArgbImage solid;
    solid.width = solid.height = 8;
    solid.pixels.assign(64, 0xFFFFFFFFu);
    irr::video::ITexture* texture = makeTextureFromImage(driver, solid, "test:solid");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF204080)));
    render2d::beginFrame();
    const auto quadAt = [&](s32 x, s32 y, u32 colour) {
        render2d::Quad quad(texture);
        quad.setDestination(irr::core::rect<s32>(x, y, x + 8, y + 8));
        quad.setSource(irr::core::rect<s32>(0, 0, 8, 8));
        quad.setColour(irr::video::SColor(colour));
        render2d::submitScreenQuad(quad, 1);
    };
    quadAt(10, 10, 0x78000000);
    quadAt(14, 14, 0x78000000);
    quadAt(40, 10, 0xC0FF8000);
    quadAt(60, 10, 0xFFFF8000);
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    const auto at = [&](u32 x, u32 y) { return orvtest::pixelAt(*frame, x, y); };
    const u32 shadow = blended(0xFF204080, 0x78000000);
    EXPECT_TRUE(orvtest::sameColour(at(11, 11), shadow, 2)) << std::hex << at(11, 11) << " for " << shadow;
    EXPECT_TRUE(orvtest::sameColour(at(16, 16), blended(shadow, 0x78000000), 2)) << std::hex << at(16, 16);
    EXPECT_TRUE(orvtest::sameColour(at(44, 14), blended(0xFF204080, 0xC0FF8000), 2)) << std::hex << at(44, 14);
    EXPECT_TRUE(orvtest::sameColour(at(64, 14), 0xFFFF8000, 2)) << std::hex << at(64, 14);
    EXPECT_TRUE(orvtest::sameColour(at(30, 30), 0xFF204080, 0)) << std::hex << at(30, 30);
    frame->drop();
    EXPECT_EQ(driver->findTexture(render2d::kFadedCopyName), nullptr);
    driver->removeTexture(texture);
}

// What `under` becomes with `texel` added in the colour by the added render
// styles: each channel plus the texel's times the colour's, weighted by the
// texel's alpha times the colour's (each over 255, rounded), at most 255.
u32 added(u32 under, u32 texel, u32 colour)
{
    const u32 weight = (texel >> 24) * (colour >> 24);
    u32 out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint64_t product = uint64_t(texel >> shift & 0xFF) * (colour >> shift & 0xFF) * weight;
        const u32 amount = u32((product + 255ull * 255 * 255 / 2) / (255ull * 255 * 255));
        out |= std::min(255u, (under >> shift & 0xFF) + amount) << shift;
    }
    return out;
}

// The styles' tests' texture: 16 x 4 texels, the four texels a column of
// 4 each, left to right.
ArgbImage texelStrip(const u32 (&texels)[4])
{
    ArgbImage strip;
    strip.width = 16;
    strip.height = 4;
    for (u32 i = 0; i < 64; ++i)
        strip.pixels.push_back(texels[(i % 16) / 4]);
    return strip;
}

// The colours the styles' tests draw their strip in, a row each: from opaque
// white to transparent, tinted and translucent between.
const std::vector<u32> kStyleColours = {0xFFFFFFFF, 0x80FFFFFF, 0xC0FF8040, 0x40FFFFFF, 0xFF20C0FF, 0x00FFFFFF};

// Draws the strip's texture over `under` in rows of 4 pixels, with depth
// writes and then without, each colour of kStyleColours a row; style `left`
// at x 0, style `right` at x 24; `more` submits what else the frame draws.
// Gives the frame.
irr::video::IImage* drawStyleRows(irr::video::IVideoDriver* driver, irr::video::ITexture* texture, int left,
                                  int right, u32 under, const std::function<void(irr::video::ITexture*)>& more)
{
    const std::vector<u32>& colours = kStyleColours;
    if (!driver->beginScene(true, true, irr::video::SColor(under)))
        return nullptr;
    render2d::beginFrame();
    for (u32 depth = 0; depth < 2; ++depth)
        for (u32 c = 0; c < colours.size(); ++c)
            for (s32 side : {0, 1}) {
                const s32 x = side * 24, y = s32((depth * colours.size() + c) * 4);
                render2d::Quad quad = wholeQuad(texture, x, y, colours[c]);
                quad.key.renderStyle = side == 0 ? left : right;
                quad.key.depthTest = quad.key.depthWrite = depth == 0;
                render2d::submitScreenQuad(quad);
            }
    if (more)
        more(texture);
    render2d::render(render2d::screenQueue, true);
    return driver->createScreenShot();
}

StyleRows GuiScript::drawStrip(const u32 (&texels)[4], const char* name, int left, int right, u32 under,
                                          const std::function<void(irr::video::ITexture*)>& more)
{
    StyleRows rows;
    startDevice();
    if (!graphics)
        return rows;
    rows.driver = graphics->getVideoDriver();
    rows.texels = texels;
    rows.strip = texelStrip(texels);
    rows.texture = makeTextureFromImage(rows.driver, rows.strip, name);
    rows.textures = rows.driver->getTextureCount();
    if (rows.texture)
        rows.frame = drawStyleRows(rows.driver, rows.texture, left, right, under, more);
    return rows;
}

bool within2(u32 got, u32 want) { return orvtest::sameColour(got, want, 2); }

// Whether, once the rows are drawn, away from them the frame is `under` as
// it was, no copy is left and the driver has `more` textures than it had
// with the strip's; the frame is dropped.
::testing::AssertionResult leftAsItWas(const StyleRows& rows, u32 under, irr::u32 more)
{
    const u32 away = orvtest::pixelAt(*rows.frame, 60, 30);
    rows.frame->drop();
    if (!orvtest::sameColour(away, under, 0))
        return ::testing::AssertionFailure() << "away from the rows " << std::hex << away << " for " << under;
    if (rows.driver->findTexture(render2d::kFadedCopyName))
        return ::testing::AssertionFailure() << "a copy is left";
    if (rows.driver->getTextureCount() != rows.textures + more)
        return ::testing::AssertionFailure() << rows.driver->getTextureCount() << " textures for "
                                             << rows.textures + more;
    return ::testing::AssertionSuccess();
}

// Whether each texel's middle four pixels (away from where neighbours meet)
// in every row and style of drawStyleRows is, as `near` judges, what `want`
// says the texel in the row's colour makes of what lay under it.
::testing::AssertionResult everyTexelOfTheRows(const StyleRows& rows,
                                               const std::function<u32(u32 texel, u32 colour)>& want,
                                               const std::function<bool(u32 got, u32 want)>& near)
{
    const std::vector<u32>& colours = kStyleColours;
    const u32* texels = rows.texels;
    irr::video::IImage& frame = *rows.frame;
    for (u32 depth = 0; depth < 2; ++depth)
        for (u32 c = 0; c < colours.size(); ++c)
            for (u32 left : {0u, 24u})
                for (u32 t = 0; t < 4; ++t) {
                    const u32 wanted = want(texels[t], colours[c]);
                    const u32 top = (depth * u32(colours.size()) + c) * 4 + 1;
                    for (u32 x = left + t * 4 + 1; x < left + t * 4 + 3; ++x)
                        for (u32 y = top; y < top + 2; ++y) {
                            const u32 got = orvtest::pixelAt(frame, x, y);
                            if (!near(got, wanted))
                                return ::testing::AssertionFailure()
                                       << "texel " << std::hex << texels[t] << " in " << colours[c]
                                       << (depth == 0 ? " with" : " without") << " depth at " << std::dec << x
                                       << "," << y << ": " << std::hex << got << " for " << wanted;
                        }
                }
    return ::testing::AssertionSuccess();
}

// A textured quad of an added style in a tinted, translucent colour adds its
// texels tinted and weighted by both alphas to what lies under it on the
// software renderer, with depth writes and without (the renderer's add
// differs between the two): four texels (opaque grey, translucent white, a
// light's grey of its own alpha and a translucent orange) in colours from
// opaque white to transparent, over a blue, in styles 4 and 1. The copies
// they are drawn with are the driver's for the batch only; the target's
// copy is premultiplied texel by texel, and opaque texels in white are
// drawn as they are.
TEST_F(GuiScript, AddedStylesAddTheirTexelsTintedAndWeightedByBothAlphasOnTheSoftwareRenderer)
{
    const u32 texels[4] = {0xFF808080, 0x80FFFFFF, 0xEEEEEEEE, 0xC0FF8040};
    const u32 under = 0xFF204080;
    // Style 4 at x 0, style 1 at x 24.
    const StyleRows rows = drawStrip(texels, "test:added", 4, 1, under);
    ASSERT_NE(rows.frame, nullptr);
    EXPECT_TRUE(everyTexelOfTheRows(rows, [&](u32 texel, u32 colour) { return added(under, texel, colour); }, within2));
    // Away from the quads the blue is as it was.
    EXPECT_TRUE(leftAsItWas(rows, under, 0));
    irr::video::IVideoDriver* driver = rows.driver;
    irr::video::ITexture* texture = rows.texture;
    const irr::u32 textures = rows.textures;
    const ArgbImage& strip = rows.strip;

    // The target's added copy: each texel premultiplied, in white too, as
    // these texels are not all opaque; opaque ones in white are the texture
    // as it is, made into nothing. The look at their texels takes them from
    // the budget all the same: past it, the texture is not read.
    for (u32 colour : {0xC0FF8040u, 0xFFFFFFFFu}) {
        const std::vector<u32> copied = targetCopy(driver, texture, render2d::Fade::added(colour));
        ASSERT_EQ(copied.size(), 64u);
        for (u32 i = 0; i < 64; ++i)
            EXPECT_EQ(copied[i], render2d::addedTexel(strip.pixels[i], colour)) << i;
    }
    render2d::DriverTarget target(driver);
    ArgbImage opaque;
    opaque.width = opaque.height = 4;
    opaque.pixels.assign(16, 0xFF80C040u);
    irr::video::ITexture* solid = makeTextureFromImage(driver, opaque, "test:added-opaque");
    ASSERT_NE(solid, nullptr);
    const irr::u32 withSolid = driver->getTextureCount();
    uint64_t none = 0;
    EXPECT_EQ(target.fadedCopy(solid, render2d::Fade::added(0xFFFFFFFF), none), nullptr);
    uint64_t some = 20;
    EXPECT_EQ(target.fadedCopy(solid, render2d::Fade::added(0xFFFFFFFF), some), solid);
    EXPECT_EQ(driver->getTextureCount(), withSolid);
    EXPECT_EQ(some, 4u);
    EXPECT_EQ(target.fadedCopy(solid, render2d::Fade::added(0xFEFFFFFF), none), nullptr);
    EXPECT_EQ(driver->getTextureCount(), withSolid);
    EXPECT_EQ(driver->getTextureCount(), textures + 1);
    driver->removeTexture(solid);
    driver->removeTexture(texture);
}

// What `under` becomes with `texel` taken away in the colour by the
// subtracted render styles: each channel less the amount the added styles
// add (added), at least 0.
u32 subtracted(u32 under, u32 texel, u32 colour)
{
    const u32 amounts = added(0xFF000000, texel, colour);
    u32 out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const u32 d = under >> shift & 0xFF, k = amounts >> shift & 0xFF;
        out |= (d > k ? d - k : 0) << shift;
    }
    return out;
}

// Whether each channel of `got` is within 2 of `want`'s, or at most 3 where
// want's is 0 (what the software renderer's subtraction gives where it takes
// all there is).
bool nearSubtracted(u32 got, u32 want)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int g = int(got >> shift & 0xFF), w = int(want >> shift & 0xFF);
        if (w == 0 ? g > 3 : std::abs(g - w) > 2)
            return false;
    }
    return true;
}

// A textured quad of a subtracted style in a tinted, translucent colour
// takes its texels tinted and weighted by both alphas from what lies under
// it on the software renderer, with depth writes and without: the texels
// and colours of the added styles' test, over a colour whose channels some
// of them take whole, in styles 5 and 6; quads over one another take twice.
// The copies they are drawn with are the driver's for the batch only; the
// ramp they are turned over with stays.
TEST_F(GuiScript, SubtractedStylesTakeTheirTexelsTintedAndWeightedByBothAlphasOnTheSoftwareRenderer)
{
    const u32 texels[4] = {0xFF808080, 0x80FFFFFF, 0xEEEEEEEE, 0xC0FF8040};
    const u32 under = 0xFF4080C0;
    // Style 5 at x 0, style 6 at x 24; and two quads of the first texel half
    // in white, one over the other: the overlap takes the amount twice.
    const StyleRows rows = drawStrip(texels, "test:subtracted", 5, 6, under, [](irr::video::ITexture* texture) {
        for (int i = 0; i < 2; ++i) {
            render2d::Quad quad = wholeQuad(texture, 60, 52, 0x80FFFFFF);
            quad.key.renderStyle = 5;
            render2d::submitScreenQuad(quad, 0);
        }
    });
    ASSERT_NE(rows.frame, nullptr);
    EXPECT_TRUE(everyTexelOfTheRows(
        rows, [&](u32 texel, u32 colour) { return subtracted(under, texel, colour); }, nearSubtracted));
    const u32 once = subtracted(under, texels[0], 0x80FFFFFF);
    const u32 twice = subtracted(once, texels[0], 0x80FFFFFF);
    const u32 overlap = orvtest::pixelAt(*rows.frame, 61, 53);
    EXPECT_TRUE(nearSubtracted(overlap, twice)) << std::hex << overlap << " for " << twice;
    // Away from the quads the colour is as it was; the ramp is the one
    // texture more.
    EXPECT_TRUE(leftAsItWas(rows, under, 1));
    EXPECT_NE(rows.driver->findTexture(render2d::kAlphaRampName), nullptr);
    rows.driver->removeTexture(rows.texture);
}

// A textured quad of style 10 blends its texels tinted by its colour over
// what lies under it by the colour's alpha alone, whatever the texels' own
// alpha, on the software renderer: four texels (opaque grey, translucent
// white, a transparent orange and a translucent one) in colours from opaque
// white to transparent, over a blue. The target's copy keeps each texel's
// colour at the alpha asked; an opaque texture at alpha 255 is itself.
TEST_F(GuiScript, TexturedStyle10BlendsByTheVertexAlphaAloneOnTheSoftwareRenderer)
{
    const u32 texels[4] = {0xFF808080, 0x80FFFFFF, 0x00FF8040, 0xC0FF8040};
    const u32 under = 0xFF204080;
    const StyleRows rows = drawStrip(texels, "test:vertex-alpha", 10, 10, under);
    ASSERT_NE(rows.frame, nullptr);
    // The texel tinted by the colour, at the colour's alpha.
    const auto tinted = [](u32 texel, u32 colour) {
        u32 out = colour & 0xFF000000;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= ((texel >> shift & 0xFF) * (colour >> shift & 0xFF) + 127) / 255 << shift;
        return out;
    };
    EXPECT_TRUE(everyTexelOfTheRows(
        rows, [&](u32 texel, u32 colour) { return blended(under, tinted(texel, colour)); }, within2));
    EXPECT_TRUE(leftAsItWas(rows, under, 0));
    irr::video::IVideoDriver* driver = rows.driver;
    irr::video::ITexture* texture = rows.texture;

    const std::vector<u32> copied = targetCopy(driver, texture, render2d::Fade::vertexAlpha(0x80));
    ASSERT_EQ(copied.size(), 64u);
    for (u32 i = 0; i < 64; ++i)
        EXPECT_EQ(copied[i], 0x80000000u | (rows.strip.pixels[i] & 0x00FFFFFFu)) << i;
    ArgbImage opaque;
    opaque.width = opaque.height = 4;
    opaque.pixels.assign(16, 0xFF80C040u);
    irr::video::ITexture* solid = makeTextureFromImage(driver, opaque, "test:vertex-alpha-opaque");
    ASSERT_NE(solid, nullptr);
    render2d::DriverTarget target(driver);
    uint64_t budget = 20;
    EXPECT_EQ(target.fadedCopy(solid, render2d::Fade::vertexAlpha(0xFF), budget), solid);
    EXPECT_EQ(budget, 4u);
    EXPECT_EQ(driver->getTextureCount(), rows.textures + 1);
    driver->removeTexture(solid);
    driver->removeTexture(texture);
}

// The null driver draws nothing: a target over it makes no ramp.
TEST(GuiDrawingNullDriver, ATargetOverTheNullDriverMakesNoAlphaRamp)
{
    irr::IrrlichtDevice* device = nullptr;
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    orvtest::withStdoutMuted([&] { device = createGraphicsDevice(params); });
    ASSERT_NE(device, nullptr);
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    render2d::DriverTarget target(driver);
    EXPECT_EQ(target.alphaRamp(), nullptr);
    EXPECT_EQ(driver->findTexture(render2d::kAlphaRampName), nullptr);
    const irr::u32 textures = driver->getTextureCount();
    EXPECT_EQ(target.alphaRamp(), nullptr);
    EXPECT_EQ(driver->getTextureCount(), textures);
    render2d::DriverTarget none(nullptr);
    EXPECT_EQ(none.alphaRamp(), nullptr);
    // Nor a faded copy: the null driver's textures blend as none.
    ArgbImage image;
    image.width = image.height = 2;
    image.pixels.assign(4, 0xFFFFFFFFu);
    irr::video::ITexture* texture = makeTextureFromImage(driver, image, "test:null");
    uint64_t budget = render2d::kFadedCopyBudget;
    const irr::u32 withTexture = driver->getTextureCount();
    EXPECT_EQ(target.fadedCopy(texture, render2d::Fade::alpha(0x80), budget), nullptr);
    EXPECT_EQ(none.fadedCopy(texture, render2d::Fade::alpha(0x80), budget), nullptr);
    EXPECT_EQ(target.fadedCopy(nullptr, render2d::Fade::alpha(0x80), budget), nullptr);
    // Nor an added one, in white or a colour.
    EXPECT_EQ(target.fadedCopy(texture, render2d::Fade::added(0xFFFFFFFF), budget), nullptr);
    EXPECT_EQ(target.fadedCopy(texture, render2d::Fade::added(0x80FF8040), budget), nullptr);
    EXPECT_EQ(none.fadedCopy(texture, render2d::Fade::added(0xFFFFFFFF), budget), nullptr);
    // Nor one of replaced alpha, translucent or opaque.
    EXPECT_EQ(target.fadedCopy(texture, render2d::Fade::vertexAlpha(0x80), budget), nullptr);
    EXPECT_EQ(target.fadedCopy(texture, render2d::Fade::vertexAlpha(0xFF), budget), nullptr);
    EXPECT_EQ(budget, render2d::kFadedCopyBudget);
    EXPECT_EQ(driver->getTextureCount(), withTexture);
    orvtest::withStdoutMuted([&] { device->drop(); });
}

// A panel drawn by a script through the skin: pane, button, progress bar,
// a filled rectangle, a line and an icon.
TEST_F(GuiScript, GoldenPanelFromAScript)
{
    writePng("GUI/pane.png", framed(8, 2, 0xFF203080, 0xFF6070C0));
    writePng("GUI/button.png", framed(8, 1, 0xFF206020, 0xFF60C060));
    writePng("GUI/rect.png", framed(8, 1, 0xFF101010, 0xFF404040));
    writePng("GUI/fill.png", framed(8, 1, 0xFFC08020, 0xFFF0C040));
    ArgbImage icons;
    icons.width = 16;
    icons.height = 8;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x)
            icons.pixels.push_back(x < 8 ? 0xFFFF0000 : 0xFFFFFFFF);
    writePng("Sprites/icons.png", icons);
    write("GUI/panel.cfg", "# the panel's skin\n"
                           "GamePane.SrcBorder = 2, 2, 2, 2\nGamePane.Texture = GUI/pane.png\n"
                           "GameButton.SrcBorder = 1,1,1,1\nGameButton.Texture = GUI/button.png\n"
                           "GameRectangle.SrcBorder = 1 , 1 , 1 , 1\nGameRectangle.Texture = GUI/rect.png\n"
                           "GameWindow.SrcBorder = 1, 1, 1, 1\nGameWindow.Texture = GUI/fill.png\n");
    std::vector<long long> failed;
    irr::video::IImage* frame = drawnFrame("panel", R"(
void main()
{
    check(GUI::LoadSkin("GUI/panel.cfg"), 1);
    GUI::DrawPane(Vec2f(2, 2), Vec2f(94, 62));
    GUI::DrawButton(Vec2f(8, 8), Vec2f(40, 24));
    GUI::DrawWindow(Vec2f(48, 8), Vec2f(88, 24));
    GUI::DrawProgressBar(Vec2f(8, 30), Vec2f(88, 40), 0.5f);
    GUI::DrawRectangle(Vec2f(8, 46), Vec2f(30, 56), SColor(255, 200, 40, 40));
    GUI::DrawLine2D(Vec2f(36, 50), Vec2f(70, 50), SColor(255, 255, 255, 0));
    GUI::DrawIcon("Sprites/icons.png", 1, Vec2f(8, 8), Vec2f(76, 44), 0.75f, 0);
    record(999);
}
)", 0xFF102030, failed);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*frame, "gui-panel");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The icon's frame 1 is white, at (76, 44) scaled to 12 x 12.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*frame, 81, 50), 0xFFFFFFFF));
    // The rectangle's own colour.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*frame, 19, 51), 0xFFC82828));
    // The pane's centre.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*frame, 44, 28), 0xFF6070C0));
    frame->drop();
}

// A skin piece's edges are tiled at the texture's own size (the last tile cut
// short), also when the borders are as wide as the middle; only the centre
// stretches. A pane far larger than the screen
// stretches its edges instead of drawing millions of tiles.
TEST_F(GuiScript, PaneEdgesAreTiledAndAHugePaneStaysBounded)
{
    ArgbImage pane;
    pane.width = 8;
    pane.height = 8;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            pane.pixels.push_back(y < 2 && x == 2 ? 0xFFFF0000 : 0xFF2040A0);
    writePng("GUI/striped.png", pane);
    write("GUI/striped.cfg", "GamePane.SrcBorder = 2, 2, 2, 2\nGamePane.Texture = GUI/striped.png\n");
    std::vector<long long> failed;
    irr::video::IImage* frame = drawnFrame("striped", R"(
void main()
{
    check(GUI::LoadSkin("GUI/striped.cfg"), 1);
    GUI::DrawPane(Vec2f(10, 10), Vec2f(28, 30));
    GUI::DrawPane(Vec2f(-100000000, 40), Vec2f(100000000, 60));
    record(999);
}
)", 0xFF000000, failed);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(failed, std::vector<long long>{999}) << console->joined();
    // The top edge's middle is 4 pixels with a red first column: tiles
    // start at 12, 16, 20 and 24 (the last cut to 2 pixels). The renderer
    // filters, so a stripe is told by its red against the tile's middle.
    auto red = [&](s32 x) { return (orvtest::pixelAt(*frame, x, 10) >> 16) & 0xFF; };
    for (s32 x : {12, 16, 20, 24})
        EXPECT_GT(red(x), red(x + 2) + 40) << x;
    // Stretched, the one stripe would be 14 / 4 pixels wide at 12.
    EXPECT_LT(red(14), 0x40);
    // The huge pane was drawn: its centre colour is on screen.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*frame, 50, 50), 0xFF2040A0));
    frame->drop();
}

} // namespace
