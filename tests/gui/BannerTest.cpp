// Banners: token marking, the layout of rich text with a real font (the
// software renderer's), the layout cache, framed placement, hostile texts
// and tokens, the script declarations, and a golden frame of a banner.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <IGUIEnvironment.h>
#include <IGUIFont.h>
#include <IImage.h>
#include <IVideoDriver.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/TextUtils.h"
#include "data/ImageReader.h"
#include "game/GuiDrawingWiring.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiText.h"
#include "gui/Banner.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

using scripttest::recorded;

namespace {

TEST(BannerMarking, RegisteredNamesAreMarkedShortestFirstAndOnce)
{
    bannertokens::clearAll();
    bannertokens::addColorToken("$i$", 0xFFFF0000);
    bannertokens::addColorToken("x", 0xFF00FF00);
    bannertokens::addColorToken("ab", 0xFF0000FF);
    bannertokens::addColorToken("b", 0xFF0000FF);
    bannertokens::addColorToken(std::string(33, 'L'), 0xFF0000FF);
    const struct
    {
        std::string text;
        std::string marked;
    } cases[] = {
        {"word$i$", "word`$i$`"},
        {"xx", "`x``x`"}, // a one-byte name, marked once each
        {"ab", "a`b`"},   // the shortest name ending at a byte first
        {"a$i", "a$i"},
        {std::string(33, 'L'), std::string(33, 'L')}, // longer than 32 bytes: never marked
        {"plain `tea`", "plain `tea`"}, // backticks of the text stay as they are
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bannertokens::markTokens(c.text), c.marked) << c.text;
    // A megabyte of names and near-names, in one pass.
    std::string big;
    while (big.size() < (1u << 20))
        big += "$i$ $i x\xFF\xFE";
    const std::string marked = bannertokens::markTokens(big);
    EXPECT_GT(marked.size(), big.size());
    bannertokens::clearAll();
}

TEST(BannerTokens, RegistrationUpdatesRecordsAndIsBounded)
{
    bannertokens::clearAll();
    bannertokens::addIconToken("$t$", "Sprites/none.png", Vec2f(16.9f, -3.0f), 2, u32(0xFF112233));
    const BannerToken* token = bannertokens::find("$t$");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->frameWidth, 16);
    EXPECT_EQ(token->frameHeight, 0); // a negative size is none
    EXPECT_EQ(token->frame, 2);
    EXPECT_FALSE(token->hasTexture); // no graphics object: no texture
    EXPECT_EQ(bannertokens::iconTokenFilename("$t$"), "");
    bannertokens::addIconToken("$t$", "Sprites/none.png", Vec2f(std::numeric_limits<f32>::infinity(), 1e30f), 1,
                               s32(3));
    EXPECT_EQ(bannertokens::find("$t$"), token); // the same record, updated
    EXPECT_EQ(token->frameWidth, 4096);
    EXPECT_EQ(token->team, 3);
    bannertokens::addColorToken("$t$", 0xFF445566);
    EXPECT_EQ(token->colour, 0xFF445566u);
    EXPECT_EQ(token->frameWidth, 4096); // kept
    EXPECT_EQ(token->file, "Sprites/none.png");
    EXPECT_EQ(bannertokens::find("$T$"), nullptr);
    // Names are bounded, and so is the table.
    bannertokens::addColorToken(std::string(kMaxBannerTokenNameStored + 1, 'n'), 0xFF000000);
    EXPECT_EQ(bannertokens::count(), 1u);
    for (size_t i = 0; i < kMaxBannerTokens + 10; ++i)
        bannertokens::addColorToken("c" + std::to_string(i), 0xFF000000);
    EXPECT_EQ(bannertokens::count(), kMaxBannerTokens);
    bannertokens::clearAll();
}

const char* const kCheck = "void check(bool ok, int id) { if (!ok) record(id); }\n";

class BannerDevice : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        bannertokens::clearAll();
        installGuiDrawingHooks();
    }
    void TearDown() override
    {
        bannertokens::clearAll();
        graphics.reset();
        setGuiDrawingHooks(GuiDrawingHooks());
        ScriptHostTest::TearDown();
    }
    void startDevice()
    {
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        font = guitext::fontFor("");
        ASSERT_NE(font, nullptr);
        lineHeight = s32(font->getDimension(L"jklopqtyABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890(&%#$%@#!@<>?:}{").Height);
    }
    void writePng(const std::string& path, const ArgbImage& image)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
        write(path, std::string(bytes.begin(), bytes.end()));
    }
    // Two 8 x 8 frames side by side: frame 0 yellow, frame 1 cyan.
    void writeIcons()
    {
        ArgbImage icons;
        icons.width = 16;
        icons.height = 8;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 16; ++x)
                icons.pixels.push_back(x < 8 ? 0xFFFFFF00 : 0xFF00FFFF);
        writePng("Sprites/tokens.png", icons);
    }
    s32 width(const std::string& text) const { return s32(font->getDimension(fromUtf8(text).c_str()).Width); }

    orvtest::SoftwareDevice software{96, 64};
    std::unique_ptr<CGraphics> graphics;
    irr::gui::IGUIFont* font = nullptr;
    s32 lineHeight = 0;
    CBannerList owner;
};

TEST_F(BannerDevice, IconsAndColourTokensLayOutInline)
{
    startDevice();
    writeIcons();
    bannertokens::addIconToken("$icon$", "Sprites/tokens.png", Vec2f(8, 8), 1, u32(0xFFFFFFFF));
    bannertokens::addColorToken("$red$", 0xFFFF0000);
    ASSERT_TRUE(bannertokens::find("$icon$")->hasTexture);

    // A word followed directly by an icon: one run, the icon right after it.
    CBanner icon;
    icon.init(&owner, font, {0, 0, 200, 100}, "go$icon$", false, false, false, 0xFFFFFFFF);
    ASSERT_EQ(icon.runs.size(), 1u);
    EXPECT_EQ(icon.runs[0].text, core::stringw(L"go"));
    ASSERT_EQ(icon.icons.size(), 1u);
    EXPECT_EQ(icon.icons[0].x, width("go"));
    EXPECT_EQ(icon.icons[0].y, -2); // a quarter of the frame height above the line
    EXPECT_EQ(owner.size(), 1u);

    // R word R second: the word in red, then black (not the banner's colour).
    CBanner colours;
    colours.init(&owner, font, {0, 0, 200, 100}, "$red$one$red$ two", false, false, false, 0xFF00FF00);
    ASSERT_GE(colours.runs.size(), 2u);
    EXPECT_EQ(colours.runs.front().text, core::stringw(L"one"));
    EXPECT_EQ(colours.runs.front().colour, 0xFFFF0000u);
    EXPECT_EQ(colours.runs.back().colour, 0xFF000000u);

    // Two backticks with no colour open: black.
    CBanner ticks;
    ticks.init(&owner, font, {0, 0, 200, 100}, "a `` b", false, false, false, 0xFF00FF00);
    EXPECT_EQ(ticks.runs.back().colour, 0xFF000000u);
    // A backtick pair around a name that is no token shows the name.
    CBanner stray;
    stray.init(&owner, font, {0, 0, 200, 100}, "x `name` y", false, false, false, 0xFFFFFFFF);
    std::wstring all;
    for (const BannerTextRun& run : stray.runs)
        all += run.text.c_str();
    EXPECT_NE(all.find(L"name"), std::wstring::npos);
    EXPECT_EQ(owner.size(), 4u);
}

TEST_F(BannerDevice, WrappingHeightCacheAndPlacement)
{
    startDevice();
    // Two words each wider than the box: an empty first line, then one each.
    const std::string wide = "MMMMMMMMMM WWWWWWWWWW";
    const s32 narrow = width("MMMMMMMMMM") / 2;
    CBanner first;
    first.init(&owner, font, {10, 0, 10 + narrow, 100}, wide, false, false, false, 0xFF00FF00);
    EXPECT_EQ(first.rect.UpperLeftCorner.Y, 100 - 4 * lineHeight + 8);
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0].rect.UpperLeftCorner.Y, lineHeight);
    EXPECT_EQ(first.runs[1].rect.UpperLeftCorner.Y, 2 * lineHeight);
    const size_t cached = cachedBannerLayouts();

    // The same text again in a wider box: the stored size, its own colour.
    CBanner second;
    second.init(&owner, font, {0, 0, 1000, 100}, wide, false, false, false, 0xFF0000FF);
    EXPECT_EQ(second.rect, first.rect);
    EXPECT_EQ(second.runs.size(), 2u);
    EXPECT_EQ(second.runs[0].colour, 0xFF0000FFu);
    EXPECT_EQ(cachedBannerLayouts(), cached);
    EXPECT_EQ(second.origin, irr::core::position2d<s32>(0, 0));

    // A framed banner is kept on the screen: x from 0, y from 15.
    CBanner left;
    left.init(&owner, font, {-20, 30, 20, 40}, "a", false, false, true, 0xFF000000);
    EXPECT_EQ(left.origin.X, 0);
    CBanner top;
    top.init(&owner, font, {5, 3, 20, 10}, "a", false, false, true, 0xFF000000);
    EXPECT_EQ(top.origin.Y, 15);
    CBanner extreme;
    extreme.init(&owner, font, {std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(),
                                std::numeric_limits<s32>::max(), std::numeric_limits<s32>::max()},
                 "a", false, false, true, 0xFF000000);

    // A registration empties the cache; it never holds more than its bound.
    bannertokens::addColorToken("$new$", 0xFF123456);
    EXPECT_EQ(cachedBannerLayouts(), 0u);
    for (size_t i = 0; i < kMaxCachedBannerLayouts + 20; ++i) {
        CBanner b;
        b.init(&owner, font, {0, 0, 50, 50}, "text " + std::to_string(i), false, false, false, 0xFFFFFFFF);
    }
    EXPECT_LE(cachedBannerLayouts(), kMaxCachedBannerLayouts);
    EXPECT_EQ(owner.size(), 5u); // the temporaries left the list
}

TEST_F(BannerDevice, HostileTextsAndTokensAreBoundedAndDrawSafely)
{
    // Without a font (a dedicated server) nothing is laid out or cached.
    CBanner none;
    none.init(&owner, nullptr, {0, 0, 50, 50}, "no font", false, false, false, 0xFFFFFFFF);
    EXPECT_TRUE(none.runs.empty());
    EXPECT_EQ(cachedBannerLayouts(), 0u);
    EXPECT_EQ(owner.size(), 0u);

    startDevice();
    writeIcons();
    // Frames of no size, a negative frame, a frame far past the texture.
    bannertokens::addIconToken("$zero$", "Sprites/tokens.png", Vec2f(0, 0), 0, u32(0xFFFFFFFF));
    bannertokens::addIconToken("$neg$", "Sprites/tokens.png", Vec2f(8, 8), -5, u32(0xFFFFFFFF));
    bannertokens::addIconToken("$far$", "Sprites/tokens.png", Vec2f(8, 8), std::numeric_limits<s32>::max(),
                               u32(0xFFFFFFFF));
    // A one-byte name, many times in a row.
    bannertokens::addIconToken("~", "Sprites/tokens.png", Vec2f(8, 8), 0, u32(0xFFFFFFFF));
    std::string hostile;
    while (hostile.size() < 100000)
        hostile += "$zero$$neg$$far$~~~ \xC3 \xFF\xFE `x ``\r\n\r";
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
    render2d::beginFrame();
    CBanner banner;
    banner.init(&owner, font, {0, 0, 90, 60}, hostile, false, false, true, 0xFFFFFFFF);
    EXPECT_LE(banner.text.size(), kMaxBannerTextBytes);
    EXPECT_FALSE(banner.runs.empty());
    banner.render();
    render2d::render(render2d::screenQueue, true);
    EXPECT_TRUE(console->joined().find("Banner text of") != std::string::npos) << console->joined();
}

// The declarations as scripts call them, and DrawText laying out tokens.
TEST_F(BannerDevice, ScriptsRegisterTokensThatGuiFunctionsFind)
{
    startDevice();
    writeIcons();
    start();
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF000000)));
    render2d::beginFrame();
    write("Scripts/tokens.as", std::string(kCheck) + R"(
void main()
{
    AddIconToken("$a$", "Sprites/tokens.png", Vec2f(8, 8), 1);
    AddIconToken("$b$", "Sprites/tokens.png", Vec2f(8, 8), 0, 2);
    AddIconToken("$c$", "Sprites/tokens.png", Vec2f(8, 8), 0, SColor(255, 10, 20, 30));
    AddColorToken("$d$", SColor(255, 255, 0, 0));
    check(getIconTokenFilename("$a$") == "Sprites/tokens.png", 1);
    check(getIconTokenFilename("$d$") == "" && getIconTokenFilename("$zz$") == "", 2);
    check(GUI::hasIconName("$a$") && !GUI::hasIconName("$zz$"), 3);
    Vec2f dim;
    GUI::GetIconDimensions("$b$", dim);
    check(dim == Vec2f(8, 8), 4);
    // The text drawing lays tokens out: the icon (cyan) after a word, and a
    // red word in a box.
    GUI::DrawText("x$a$", Vec2f(0, 0), color_white);
    GUI::DrawText("$d$RED", Vec2f(0, 32), Vec2f(90, 60), color_white, false, false);
    record(999);
}
)");
    CScriptFile* file = manager().FindOrCreateScript("tokens");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(file->broken) << console->joined();
    recorded().clear();
    file->CallByDecl("void main()");
    EXPECT_EQ(recorded(), std::vector<long long>{999}) << console->joined();
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    int cyan = 0, red = 0;
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 96; ++x) {
            const unsigned p = orvtest::pixelAt(*frame, x, y);
            cyan += y < 32 && orvtest::sameColour(p, 0xFF00FFFF);
            red += y >= 32 && orvtest::sameColour(p, 0xFFFF0000);
        }
    // Twice the 8 x 8 frame, its top rows a quarter frame above the screen.
    EXPECT_GE(cyan, 150);
    EXPECT_GT(red, 5);
    frame->drop();
}

// A banner on the software renderer: a framed window, text in its own
// colour, a red colour token and an icon after a word.
TEST_F(BannerDevice, GoldenBanner)
{
    writePng("GUI/window.png", [] {
        ArgbImage image;
        image.width = image.height = 8;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                image.pixels.push_back(x < 1 || y < 1 || x >= 7 || y >= 7 ? 0xFF8090A0 : 0xFF203040);
        return image;
    }());
    write("GUI/banner.cfg", "GameWindow.SrcBorder = 1, 1, 1, 1\nGameWindow.Texture = GUI/window.png\n");
    writeIcons();
    startDevice();
    ASSERT_TRUE(guidraw::loadSkin("GUI/banner.cfg"));
    bannertokens::addIconToken("$gem$", "Sprites/tokens.png", Vec2f(8, 8), 1, u32(0xFFFFFFFF));
    bannertokens::addColorToken("$red$", 0xFFFF4040);
    irr::video::IVideoDriver* driver = graphics->getVideoDriver();
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF102030)));
    render2d::beginFrame();
    CBanner banner;
    banner.init(&owner, font, {12, 20, 84, 60}, "Get $red$gems$red$\nnow$gem$ ok", false, false, true, 0xFFFFFFFF);
    banner.render();
    render2d::render(render2d::screenQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*frame, "gui-banner");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The icon (frame 1, cyan) drawn twice its size somewhere in the frame.
    int cyan = 0;
    for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 96; ++x)
            cyan += orvtest::sameColour(orvtest::pixelAt(*frame, x, y), 0xFF00FFFF);
    EXPECT_GE(cyan, 200);
    frame->drop();
}

} // namespace
