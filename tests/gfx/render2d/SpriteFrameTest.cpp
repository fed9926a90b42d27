// render2d, textures, team textures and sprite quads on the software
// renderer, over a scratch data folder of small images: texture loading by
// name, the team palette and markers, the reload of a changed file, the
// golden frame of one sprite for teams 0 and 1, and the count of draw calls.
#include <gtest/gtest.h>

#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include <memory>
#include <string>
#include <vector>

#include "app/TaskScheduler.h"
#include "components/SpriteQuad.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "gfx/Graphics.h"
#include "gfx/SpriteQuadHost.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

constexpr u32 kBackground = 0xFF203040;
// Key colours of the palette (column 0) and their team-1 and team-2 columns.
constexpr u32 kKeyA = 0xFFC03030, kKeyB = 0xFF802020;
constexpr u32 kTeam1A = 0xFF3040C0, kTeam1B = 0xFF202080;
constexpr u32 kTeam2A = 0xFF30C040, kTeam2B = 0xFF208020;
constexpr u32 kGrey = 0xFF808080;
constexpr u32 kMagenta = 0xFFFF00FF, kYellow = 0xFFFFFF00;

void writePng(const std::string& path, const ArgbImage& image)
{
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
    filetest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A 32 x 16 sheet of two 16 x 16 frames: key colour A above, B below, a
// grey square in the middle; a magenta marker at (3, 7) of frame 0 and a
// yellow one at (10, 2) of frame 1.
ArgbImage knightSheet(u32 a = kKeyA, u32 b = kKeyB)
{
    ArgbImage image;
    image.width = 32;
    image.height = 16;
    image.pixels.resize(32 * 16);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const u32 fx = x % 16;
            u32 p = y < 8 ? a : b;
            if (fx >= 6 && fx < 10 && y >= 6 && y < 10)
                p = kGrey;
            if (fx < 2 || fx >= 14)
                p = 0x00000000; // transparent sides
            image.pixels[y * 32 + x] = p;
        }
    image.pixels[7 * 32 + 3] = kMagenta;
    image.pixels[2 * 32 + 16 + 10] = kYellow;
    return image;
}

class SoftwareScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writePng(dir.file("Sprites/knight.png"), knightSheet());
        writePng(dir.file("Sprites/bigknight.png"), knightSheet());
        ArgbImage palette;
        palette.width = 3;
        palette.height = 2;
        palette.pixels = {kKeyA, kTeam1A, kTeam2A, kKeyB, kTeam1B, kTeam2B};
        writePng(dir.file("Sprites/TeamPalette.png"), palette);
        ArgbImage fallback;
        fallback.width = fallback.height = 2;
        fallback.pixels.assign(4, 0xFFFFFFFF);
        writePng(dir.file("Sprites/default.png"), fallback);
        filetest::writeFile(dir.file("Sprites/bad.png"), "\x89PNG\r\n\x1a\nnot really");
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

    static u32 texturePixel(irr::video::ITexture* texture, u32 x, u32 y)
    {
        const u32* pixels = static_cast<const u32*>(texture->lock(irr::video::ETLM_READ_ONLY, 0));
        const u32 p = pixels[y * (texture->getPitch() / 4) + x];
        texture->unlock();
        return p;
    }

    ScratchDir dir;
    ConsoleCapture console;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    orvtest::SoftwareDevice software{64, 32};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
};

TEST_F(SoftwareScene, TexturesLoadByNameThroughTheIndexAndTheImageReader)
{
    irr::video::ITexture* knight = graphics->LoadTexture("Sprites/knight", 0);
    ASSERT_NE(knight, nullptr);
    EXPECT_STREQ(knight->getName().getPath().c_str(), "Sprites/knight.png");
    EXPECT_EQ(graphics->LoadTexture("knight.png", 0), knight) << "matched through the index, cached by path";
    EXPECT_EQ(texturePixel(knight, 4, 2), kKeyA);
    EXPECT_EQ(graphics->LoadTexture("k", 0), nullptr);
    irr::video::ITexture* fallback = graphics->LoadTexture("Sprites/nothing", 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->getName().getPath().c_str(), "Sprites/default.png");
    // A broken file: the default texture, one warning however often it is asked for.
    EXPECT_EQ(graphics->LoadTexture("Sprites/bad.png", 0), fallback);
    EXPECT_EQ(graphics->LoadTexture("Sprites/bad.png", 0), fallback);
    size_t warned = 0;
    for (const auto& line : console.lines)
        warned += line.text.rfind("Couldn't read image Sprites/bad.png", 0) == 0;
    EXPECT_EQ(warned, 1u);

    // Under the null driver nothing loads and team records make nothing.
    graphics->v_driver = 0;
    EXPECT_EQ(graphics->LoadTexture("Sprites/knight", 0), nullptr);
    TeamTexture* record = graphics->AddTeamTexture("Sprites/knight.png", Vec2f(16, 16));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getTexture(1, 0), nullptr);
    EXPECT_EQ(record->getPixelOffset(0), nullptr);
}

TEST_F(SoftwareScene, TeamTexturesTakeThePaletteAndHideTheMarkers)
{
    irr::video::ITexture* two = graphics->getTextureForTeam("Sprites/knight", 10, 1);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->getName().getPath().c_str(), "Sprites/knight.2.1");
    EXPECT_EQ(graphics->getTextureForTeam("Sprites/knight", 2, 5), two) << "the skin colour only names it";
    EXPECT_EQ(texturePixel(two, 4, 2), kTeam2A);
    EXPECT_EQ(texturePixel(two, 4, 12), kTeam2B);
    EXPECT_EQ(texturePixel(two, 7, 7), kGrey);
    EXPECT_EQ(texturePixel(two, 3, 7) >> 24, 1u) << "the marker is hidden";

    irr::video::ITexture* zero = graphics->getTextureForTeam("Sprites/knight", 0, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_STREQ(zero->getName().getPath().c_str(), "Sprites/knight");
    EXPECT_EQ(texturePixel(zero, 4, 2), kKeyA);

    // A negative team counts from the end (7); the palette has no column 7:
    // the key colours stay, with one warning.
    irr::video::ITexture* seven = graphics->getTextureForTeam("Sprites/knight", -1, 0);
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->getName().getPath().c_str(), "Sprites/knight.7.0");
    EXPECT_EQ(texturePixel(seven, 4, 2), kKeyA);
    EXPECT_EQ(console.count("Team palette has no column for team colour 7 (3 columns)"), 1u);
    // The edge: team colour 3 of a palette 3 columns wide has no column either.
    irr::video::ITexture* three = graphics->getTextureForTeam("Sprites/knight", 3, 0);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(texturePixel(three, 4, 2), kKeyA);
    EXPECT_EQ(texturePixel(three, 4, 12), kKeyB);

    // Markers, frame by frame; the record is found under another name of the file.
    // (The knight's record took the whole sheet as its frame: the frame
    // size is the first request's.)
    EXPECT_EQ(graphics->AddTeamTexture("knight.png", Vec2f(16, 16))->frameWidth(), 32);
    TeamTexture* record = graphics->AddTeamTexture("bigknight.png", Vec2f(16, 16));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(graphics->getTeamTexture("Sprites/bigknight.png"), record);
    PixelOffset* first = graphics->getPixelOffset("bigknight", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 3);
    EXPECT_EQ(first->y, 7);
    EXPECT_EQ(first->level, 1);
    PixelOffset* second = graphics->getPixelOffset("bigknight", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->x, 10);
    EXPECT_EQ(second->y, 2);
    EXPECT_EQ(second->level, -1);
    EXPECT_EQ(graphics->getPixelOffset("bigknight", 2), nullptr);
    EXPECT_EQ(graphics->getPixelOffset("bigknight", -1), nullptr);
    EXPECT_EQ(record->pixelOffsets().size(), 2u);

    struct Split { std::string name, cut; s32 team, skin; };
    const Split splits[] = {
        {"Sprites/knight.png", "Sprites/knight.png", 0, 0},
        {"Sprites/knight.3.1", "Sprites/knight", 3, 1},
        {"a.1", "a.1", 0, 0},
        {"knig", "knig", 0, 0},
    };
    for (const Split& s : splits) {
        std::string name = s.name;
        s32 team = -5, skin = -5;
        SplitTeamTextureName(name, team, skin);
        EXPECT_EQ(name, s.cut);
        EXPECT_EQ(team, s.team) << s.name;
        EXPECT_EQ(skin, s.skin) << s.name;
    }
}

// A changed file reloads the textures made from it, and only those: a name
// that merely contains the file's name is another file.
TEST_F(SoftwareScene, AReloadChangesOnlyTheTexturesOfThatFile)
{
    irr::video::ITexture* knight = graphics->LoadTexture("Sprites/knight", 0);
    irr::video::ITexture* big = graphics->LoadTexture("Sprites/bigknight", 0);
    irr::video::ITexture* team1 = graphics->getTextureForTeam("Sprites/knight", 1, 0);
    ASSERT_TRUE(knight && big && team1);
    writePng(dir.file("Sprites/knight.png"), knightSheet(kKeyB, kKeyA)); // halves swapped
    graphics->ReloadTexture("Sprites/knight.png");
    EXPECT_EQ(texturePixel(knight, 4, 2), kKeyB);
    EXPECT_EQ(texturePixel(big, 4, 2), kKeyA) << "bigknight.png is another file";
    EXPECT_EQ(texturePixel(team1, 4, 2), kTeam1B) << "recoloured after the reload";
    EXPECT_EQ(texturePixel(team1, 3, 7) >> 24, 1u) << "the marker hidden again";
    graphics->ReloadTextureFromFile("Sprites/knight.png", nullptr);
    EXPECT_EQ(console.count("RELOADING NULL TEXTURE!"), 1u);
}

// One sprite for team 0 and team 1, side by side: the frame matches the
// golden, and the two halves differ exactly where the sheet has palette keys.
TEST_F(SoftwareScene, GoldenSpritesForTwoTeams)
{
    CSpriteQuad team0, team1;
    team0.Reset();
    team1.Reset();
    ASSERT_TRUE(team0.SetTexture("Sprites/knight", 16, 16, 0, 0, 1.0f));
    ASSERT_TRUE(team1.SetTexture("Sprites/knight", 16, 16, 1, 0, 1.0f));
    EXPECT_EQ(team0.frameCount, 2);
    team0.matrix = SpriteMatrix::translation(16, 16, 0);
    team1.matrix = SpriteMatrix::translation(48, 16, 0);
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(kBackground)));
    render2d::beginFrame();
    team0.Render();
    team1.Render();
    render2d::render(render2d::worldQueue, true);
    irr::video::IImage* frame = driver->createScreenShot();
    ASSERT_NE(frame, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*frame, "sprite-teams");
    EXPECT_TRUE(golden.matched) << golden.report;

    // The renderer samples between texels: a pixel may take its colour from
    // a sheet pixel one away.
    const ArgbImage sheet = knightSheet();
    auto isKey = [&](int sx, int sy) {
        if (sx < 0 || sy < 0 || sx >= 16 || sy >= 16)
            return false;
        const u32 p = sheet.pixels[size_t(sy) * 32 + size_t(sx)];
        return (p >> 24) == 0xFF && ((p & 0xFFFFFF) == (kKeyA & 0xFFFFFF) || (p & 0xFFFFFF) == (kKeyB & 0xFFFFFF));
    };
    size_t keyPixels = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const u32 left = orvtest::pixelAt(*frame, u32(x), u32(y)), right = orvtest::pixelAt(*frame, u32(x) + 32, u32(y));
            bool nearKey = false, allKey = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const bool key = isKey(x - 8 + dx, y - 8 + dy); // the sprite spans 8..24 on both axes
                    nearKey = nearKey || key;
                    allKey = allKey && key;
                }
            if (allKey) {
                ++keyPixels;
                EXPECT_FALSE(orvtest::sameColour(left, right)) << "a palette pixel at " << x << "," << y;
            }
            if (!nearKey)
                EXPECT_TRUE(orvtest::sameColour(left, right)) << "not a palette pixel at " << x << "," << y;
        }
    EXPECT_GT(keyPixels, 80u);
    frame->drop();
}

irr::video::ITexture* plainTexture(irr::video::IVideoDriver* driver, u32 w, u32 h, const char* name)
{
    ArgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, 0xFFFFFFFF);
    return makeTextureFromImage(driver, image, name);
}

// The quad's frame grid, geometry and interpolation between ticks.
TEST_F(SoftwareScene, SpriteQuadsCutFramesAndInterpolateBetweenTicks)
{
    CSpriteQuad quad;
    quad.Reset();
    ASSERT_TRUE(quad.SetTextureObject(plainTexture(driver, 64, 32, "sheet"), 16, 16, 1.0f));
    EXPECT_EQ(quad.framesPerRow, 4);
    EXPECT_EQ(quad.framesPerColumn, 2);
    EXPECT_EQ(quad.frameCount, 8);
    for (s32 index : {5, 13, -3}) {
        quad.SetFrame(index, true);
        EXPECT_EQ(quad.frame, 5) << index;
        EXPECT_FLOAT_EQ(quad.vertices[1].u, 0.25f);
        EXPECT_FLOAT_EQ(quad.vertices[0].u, 0.5f);
        EXPECT_FLOAT_EQ(quad.vertices[2].v, 0.5f);
        EXPECT_FLOAT_EQ(quad.vertices[0].v, 1.0f);
    }
    quad.SetFrame(5, false); // mirrored: the edges swap
    EXPECT_FLOAT_EQ(quad.vertices[0].u, 0.25f);

    // (The software renderer keeps textures in sides of powers of two.)
    ASSERT_TRUE(quad.SetTextureObject(plainTexture(driver, 32, 16, "whole"), -1, -1, 1.0f));
    EXPECT_EQ(quad.frameCount, 1);
    EXPECT_FLOAT_EQ(quad.vertices[0].x, 16.0f);
    EXPECT_FLOAT_EQ(quad.vertices[0].u, 1.0f);
    ASSERT_TRUE(quad.SetTextureObject(plainTexture(driver, 8, 8, "narrow"), 16, 8, 1.0f));
    EXPECT_EQ(quad.frameCount, 0) << "a frame wider than the texture: no grid, default coordinates";
    EXPECT_FLOAT_EQ(quad.vertices[1].u, 1.0f);

    quad.Rotate(0.0000005f, Vec2f(0, 0));
    EXPECT_FLOAT_EQ(quad.vertices[0].x, 8.0f);
    quad.ScaleBy(Vec2f(2, 3));
    EXPECT_FLOAT_EQ(quad.vertices[0].x, 16.0f);
    EXPECT_FLOAT_EQ(quad.vertices[0].y, 12.0f);
    EXPECT_FLOAT_EQ(quad.scale, 3.0f);
    quad.Rotate(90, Vec2f(0, 0));
    EXPECT_NEAR(quad.vertices[0].x, -12.0f, 1e-4);
    EXPECT_NEAR(quad.vertices[0].y, 16.0f, 1e-4);

    // Interpolation: a move of 8 in the last tick, a quarter tick on.
    static f32 factor = 0.25f;
    static s32 mode = 1;
    static const SpriteQuadHost host{nullptr, nullptr, [] { return factor; }, [] { return mode; }, nullptr};
    setSpriteQuadHost(&host);
    CTaskScheduler scheduler(30);
    struct Case { s32 mode; f32 to; f32 drawnX; };
    const Case cases[] = {{1, 8, 2}, {2, 8, 10}, {1, 200, 0}, {2, 200, 200}, {0, 8, 8}};
    for (const Case& c : cases) {
        mode = c.mode;
        CSpriteQuad moving;
        moving.Reset();
        ASSERT_TRUE(moving.SetTextureObject(plainTexture(driver, 16, 16, "dot"), 16, 16, 1.0f));
        scheduler.tickCount = 10;
        moving.Render(); // tick 10 at x = 0
        render2d::render(render2d::worldQueue, true);
        moving.matrix = SpriteMatrix::translation(c.to, 0, 0);
        moving.changed = true;
        scheduler.tickCount = 11;
        moving.Render();
        ASSERT_FALSE(render2d::worldQueue.vertices.empty());
        // Vertex 1 is the left edge: -8 from the quad's x.
        EXPECT_FLOAT_EQ(render2d::worldQueue.vertices[1].Pos.X + 8, c.drawnX) << "mode " << c.mode << " to " << c.to;
        render2d::render(render2d::worldQueue, true);
    }
    installSpriteQuadHost();

    // Under the null driver only the frame size and scale are kept.
    graphics->v_driver = 0;
    CSpriteQuad server;
    server.Reset();
    EXPECT_FALSE(server.SetTexture("Sprites/knight", 32, 16, 0, 0, 2.0f));
    EXPECT_FALSE(server.hasTexture());
    EXPECT_FLOAT_EQ(server.centreX, 32.0f);
    EXPECT_FLOAT_EQ(server.centreY, 16.0f);
}

// Batching by counting: a recorder around the driver counts the draw calls
// of a frame of many sprites in two keys.
struct CountingTarget : render2d::DriverTarget
{
    using DriverTarget::DriverTarget;
    void drawMeshBuffer(const irr::scene::IMeshBuffer* buffer) override
    {
        ++drawCalls;
        DriverTarget::drawMeshBuffer(buffer);
    }
    void drawLines(const irr::video::S3DVertex* v, uint32_t n, const uint32_t* i, uint32_t lines) override
    {
        ++drawCalls;
        DriverTarget::drawLines(v, n, i, lines);
    }
    int drawCalls = 0;
};

TEST_F(SoftwareScene, ManySpritesInFewKeysAreDrawnInAsManyCalls)
{
    constexpr int kSprites = 60, kKeys = 3;
    std::vector<std::unique_ptr<CSpriteQuad>> quads;
    for (int i = 0; i < kSprites; ++i) {
        auto quad = std::make_unique<CSpriteQuad>();
        quad->Reset();
        ASSERT_TRUE(quad->SetTexture("Sprites/knight", 16, 16, i % kKeys, 0, 1.0f));
        quad->matrix = SpriteMatrix::translation(f32(8 + (i * 7) % 48), f32(8 + (i * 3) % 16), 0);
        quads.push_back(std::move(quad));
    }
    CountingTarget counting(driver);
    render2d::setTargetOverride(&counting);
    ASSERT_TRUE(driver->beginScene(true, true, irr::video::SColor(kBackground)));
    render2d::beginFrame();
    for (auto& quad : quads)
        quad->Render();
    // Something drawn through the screen queue in between: one more flush.
    graphics->DrawTexture(graphics->LoadTexture("Sprites/default.png", 0), 0, 0, 0, 0, 2, 2, Vec2f(1, 1), 1,
                          0xFFFFFFFF);
    render2d::render(render2d::worldQueue, true);
    const int flushes = 2;
    render2d::render(render2d::screenQueue, true);
    render2d::setTargetOverride(nullptr);
    EXPECT_LE(counting.drawCalls, kKeys + flushes);
    EXPECT_EQ(counting.drawCalls, kKeys + 1) << "one call per key, one for the screen's quad";
}

} // namespace
