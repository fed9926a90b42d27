// The frame's drawing pass on the software renderer: a world loaded from the
// Base game's map with two characters of two teams and a crate (tiles,
// sprites, team colours), a blood burst and a coin, each a golden frame;
// the order of the script layers and the overlays; blobs and particles that
// go away in the middle of a frame; and the pass run from the graphics
// object's frame with a drawing driver only.
#include <gtest/gtest.h>

#include <IGUIFont.h>
#include <IImage.h>
#include <IrrlichtDevice.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/DeferredDelete.h"
#include "app/TaskScheduler.h"
#include "app/Overlay.h"
#include "blob/BlobChatBubble.h"
#include "blob/BlobHud.h"
#include "gui/ChatBubble.h"
#include "game/HudWiring.h"
#include "gui/Banner.h"
#include "gui/GridMenu.h"
#include "gui/Hud.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/StatisticsHooks.h"
#include "blob/Blob.h"
#include "components/Inventory.h"
#include "components/Shape.h"
#include "components/Sprite.h"
#include "data/BitStream.h"
#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "script/ScriptFile.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "app/Random.h"
#include "app/ScriptOrigin.h"
#include "effects/CustomEmitEffects.h"
#include "effects/ParticleStatsOverlay.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "game/DrawingPassWiring.h"
#include "game/ParticleWiring.h"
#include "map/MapChunkLayer.h"
#include "game/WorldMapServices.h"
#include "game/WorldTask.h"
#include "gfx/Camera.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/script/ImageData.h"
#include "map/Map.h"
#include "map/MapHostServices.h"
#include "components/Attachment.h"
#include "components/Box2DShape.h"
#include "net/OnceMessages.h"
#include "net/session/Net.h"
#include "net/session/NetGraph.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"
#include "support/StreamValues.h"
#include "support/TestPaths.h"
#include "app/ProcessRole.h"
#include "ai/BotPlayer.h"
#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "app/TaskScheduler.h"
#include "effects/Controls.h"
#include "rules/Rules.h"

// The pixels whose colour differs between two frames of one size.
int differingPixels(irr::video::IImage& a, irr::video::IImage& b);

namespace {

constexpr u32 kSky = 0xFF6890C8;
constexpr u32 kKeyA = 0xFFC03030, kKeyB = 0xFF802020;   // team 0 (the sheet's own colours)
constexpr u32 kTeam1A = 0xFF3040C0, kTeam1B = 0xFF202080; // team 1
constexpr u32 kCrate = 0xFFA06830, kCrateEdge = 0xFF5A3A10;
constexpr u32 kCoin = 0xFFFFD020;
constexpr u32 kBlood = 0xFFE00010;

void writePng(const std::string& path, const ArgbImage& image)
{
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
    filetest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

ArgbImage blank(u32 w, u32 h, u32 colour = 0)
{
    ArgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, colour);
    return image;
}

// The tile sheet: 16 frames of 8 x 8 a row, each frame one colour by its
// kind's family, darker along its top and left edges.
u32 tileColour(u32 frame)
{
    if (frame >= 23 && frame <= 28)
        return 0xFF48A040; // grass, and ground under grass
    if (frame >= 16 && frame <= 24)
        return 0xFF8B5A2B; // ground
    if (frame >= 32 && frame <= 41)
        return 0xFF5A3A20; // ground back
    if (frame >= 48 && frame <= 63)
        return 0xFF9A9A9A; // castle
    if (frame >= 64 && frame <= 79)
        return 0xFF505868; // castle back
    if (frame >= 96 && frame <= 111)
        return 0xFF303030; // stone, bedrock
    return 0xFFC0A060;     // anything else (ladders, wood)
}
ArgbImage tileSheet()
{
    ArgbImage image = blank(128, 128);
    for (u32 y = 0; y < 128; ++y)
        for (u32 x = 0; x < 128; ++x) {
            const u32 frame = (y / 8) * 16 + x / 8;
            u32 c = tileColour(frame);
            if (x % 8 == 0 || y % 8 == 0)
                c = 0xFF000000 | ((c >> 1) & 0x7F7F7F);
            image.pixels[y * 128 + x] = c;
        }
    return image;
}

// A character: a round body in key colour A, a band in key colour B and a
// white eye; transparent corners.
ArgbImage characterSheet()
{
    ArgbImage image = blank(8, 8);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            const bool corner = (x == 0 || x == 7) && (y == 0 || y == 7);
            if (!corner)
                image.pixels[y * 8 + x] = y >= 5 ? kKeyB : kKeyA;
        }
    image.pixels[2 * 8 + 5] = 0xFFFFFFFF;
    return image;
}

ArgbImage crateSheet()
{
    ArgbImage image = blank(8, 8, kCrate);
    for (u32 i = 0; i < 8; ++i) {
        image.pixels[i] = image.pixels[56 + i] = image.pixels[i * 8] = image.pixels[i * 8 + 7] = kCrateEdge;
        image.pixels[i * 8 + i] = kCrateEdge;
    }
    return image;
}

ArgbImage coinSheet()
{
    ArgbImage image = blank(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x - 8) * (x - 8) + (y - 8) * (y - 8) <= 16)
                image.pixels[size_t(y) * 16 + size_t(x)] = kCoin;
    return image;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A Base entity config with a sprite of the given sheet in place of its
// empty sprite section.
std::string withSprite(const std::string& config, const std::string& sheet)
{
    const std::string empty = "$sprite_factory =\n";
    const size_t at = config.find(empty);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos)
        return config;
    const std::string sprite = "$sprite_factory = generic_sprite\n@$sprite_scripts =\n$sprite_texture = " + sheet +
                               "\ns32 sprite_frame_width = 8\ns32 sprite_frame_height = 8\nf32 sprite_offset_x = 0\n"
                               "f32 sprite_offset_y = 0\n$sprite_gibs_start = *start*\n$sprite_gibs_end = *end*\n"
                               "$sprite_animation_start = *start*\n$sprite_animation_end = *end*\n";
    return config.substr(0, at) + sprite + config.substr(at + empty.size());
}

// The hooks a test fills; reset after each test.
DrawingView g_view;
std::vector<int> g_layers;
void (*g_onLayer)(DrawLayer) = nullptr;

struct RecordingOverlay : COverlay
{
    explicit RecordingOverlay(s32 priority) : COverlay(priority) {}
    void draw() override
    {
        g_layers.push_back(100 + priority);
        if (victim) {
            delete *victim;
            *victim = nullptr;
        }
    }
    COverlay** victim = nullptr;
};

class DrawingPassScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writePng(dir.file("Sprites/world.png"), tileSheet());
        writePng(dir.file("Sprites/character.png"), characterSheet());
        writePng(dir.file("Sprites/crate.png"), crateSheet());
        writePng(dir.file("Sprites/coins.png"), coinSheet());
        ArgbImage palette = blank(2, 2);
        palette.pixels = {kKeyA, kTeam1A, kKeyB, kTeam1B};
        writePng(dir.file("Sprites/TeamPalette.png"), palette);
        writePng(dir.file("Sprites/default.png"), blank(2, 2, 0xFFFFFFFF));
        const std::string base = orvtest::sourceDir() + "/Base/Entities/";
        for (const auto& entry : std::filesystem::directory_iterator(base))
            filetest::writeFile(dir.file("Entities/" + entry.path().filename().string()), readText(entry.path()));
        filetest::writeFile(dir.file("Entities/Character.cfg"),
                            withSprite(readText(base + "Character.cfg"), "Sprites/character.png"));
        filetest::writeFile(dir.file("Entities/Crate.cfg"), withSprite(readText(base + "Crate.cfg"), "Sprites/crate.png"));
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();

        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->presentFrames = false;
        graphics->skyColour = SColor(kSky);
        driver = graphics->getVideoDriver();
        ASSERT_NE(driver, nullptr);

        net.CreateServer();
        world = std::make_unique<CWorldTask>();
        ASSERT_TRUE(world->Start());
        connectWorldMapServices();
        drawingPassHooks() = DrawingPassHooks{};
        drawingPassHooks().worldView = [](DrawingView& view) {
            view = g_view;
            return true;
        };
        g_layers.clear();
        g_onLayer = nullptr;
        // The shapes' generator (a blob stuck in a tile moves out by it) from
        // its seed, as in a fresh process: a crate that an earlier test
        // dropped moves no crate here.
        resetShapeRandom();
        // The first local player's controls are the process's own: the mouse
        // a test posted to its device (a click on a menu) would move the
        // cursor drawn in the next test's frames.
        CControls& controls = *CControls::localControls(0);
        controls.mouseScreenPos = controls.prevMouseScreenPos = controls.lockMousePos = core::vector2di(0, 0);
        controls.mouseWorldPos = controls.prevMouseWorldPos = Vec2f();
        controls.mousePressed1 = controls.mousePressed2 = controls.mouseMiddlePressed = false;
        controls.mouseScrollUp = controls.mouseScrollDown = false;
        controls.ClearKeys();
        controls.prevKeyState.fill(false);
        controls.unlockCameraAndButtons();
        particlePool().Reset();
        clearParticleBatches();
        queuedOnceMessages().clear();
    }
    void TearDown() override
    {
        processRole() = savedRole;
        drawingPassHooks() = DrawingPassHooks{};
        for (auto& row : skyGradient().rows)
            row.clear();
        particlePool().Reset();
        clearParticleBatches();
        if (world)
            world->Stop();
        world.reset();
        queuedOnceMessages().clear();
        graphics.reset();
        CFileMatcher::ClearModFiles();
        cwd.reset();
    }

    // The Base game's first map, read from its world save with this sheet.
    void loadBaseMap()
    {
        CBitStream s;
        ASSERT_TRUE(s.LoadFromFile(orvtest::sourceDir() + "/Base/Maps/Meadow.orv"));
        ASSERT_TRUE(s.Decompress());
        s.ResetBitIndex();
        s.read_u32();
        s.read_string();
        auto map = std::make_unique<CMap>();
        map->CreateTileMap(64, 32, 8, "Sprites/world.png");
        ASSERT_NE(map->tileSheet, nullptr);
        ASSERT_TRUE(map->ReadFromStream(s, true));
        world->map = map.release();
        world->mapLoaded = true;
        world->map->PrepareLoadedMap();
        ASSERT_FALSE(world->map->tileMesh.empty());
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i) {
            world->map->Update();
            CParticleUpdate::UpdateAll(*world->map);
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateObject();
            // As the world task does with a video driver: the sprites follow their blobs.
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->UpdateSprite();
        }
    }
    // The Base map, grid cells of 16, and a character that holds a piece of
    // wood in its inventory (null when either could not be made).
    CBlob* characterWithWood(CBlob** woodOut = nullptr)
    {
        CFileMatcher::InitFiles();
        loadBaseMap();
        SetGridMenusSize(16, 1, 14);
        CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
        CBlob* wood = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(240, 180));
        if (!character || !wood || !character->inventory)
            return nullptr;
        tick(10);
        if (!character->server_PutInInventory(wood) || !character->inventory->isInInventory(wood))
            return nullptr;
        if (woodOut)
            *woodOut = wood;
        return character;
    }
    irr::video::IImage* frame()
    {
        graphics->DrawFrame();
        return driver->createScreenShot();
    }
    // The water in the image is blended at the rules' water alpha a: at the
    // pixel, the same frame lies a of the way from itself drawn with the
    // water at alpha 0 (none) to itself drawn with the water opaque.
    void expectWaterBlendedAt(irr::video::IImage& image, u32 x, u32 y)
    {
        CRules* saved = world->rules;
        auto own = std::make_unique<CRules>();
        CRules* rules = saved ? saved : own.get();
        world->rules = rules;
        const u8 alpha = rules->map_water_layer_alpha;
        irr::video::IImage* same = frame();
        rules->map_water_layer_alpha = 0;
        irr::video::IImage* none = frame();
        rules->map_water_layer_alpha = 255;
        irr::video::IImage* opaque = frame();
        rules->map_water_layer_alpha = alpha;
        world->rules = saved;
        ASSERT_TRUE(same && none && opaque);
        EXPECT_EQ(differingPixels(image, *same), 0) << "the rules' own frame";
        const u32 under = orvtest::pixelAt(*none, x, y), over = orvtest::pixelAt(*opaque, x, y);
        u32 want = 0xFF000000;
        for (int shift = 0; shift <= 16; shift += 8) {
            const u32 d = under >> shift & 0xFF, s = over >> shift & 0xFF;
            want |= ((s * alpha + d * (255u - alpha) + 127) / 255) << shift;
        }
        const u32 got = orvtest::pixelAt(image, x, y);
        EXPECT_NE(under, over) << "water at " << x << "," << y;
        EXPECT_TRUE(orvtest::sameColour(got, want, 2))
            << x << "," << y << ": " << std::hex << got << " for " << want << " (" << under << " under " << over << ")";
        same->drop();
        none->drop();
        opaque->drop();
    }

    ScratchDir dir;
    ConsoleCapture console;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    irr::video::IVideoDriver* driver = nullptr;
    CNet net;
    std::unique_ptr<CWorldTask> world;
    ProcessRole savedRole = processRole();
};

// A blob's inventory icon on a drawing client: "-" takes the sprite's texture
// and its name, a named icon loads its own; a frame of 0 takes the first
// frame of the sprite's "default" animation and a frame size of 0 the
// sprite's. Each registers the text token "$name$" in team colour 7.
TEST_F(DrawingPassScene, InventoryIconsComeFromTheSpriteOrTheirOwnTextureAndMakeTheNameToken)
{
    loadBaseMap();
    const std::string base = readText(orvtest::sourceDir() + "/Base/Entities/Crate.cfg");
    std::string named = withSprite(base, "Sprites/crate.png");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = named.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        named.replace(at, from.size(), to);
    };
    replace("$name = crate", "$name = coinbox");
    replace("$inventory_icon = -", "$inventory_icon = Sprites/coins.png");
    replace("u8 inventory_icon_frame_width = 8", "u8 inventory_icon_frame_width = 0");
    replace("$sprite_animation_start = *start*\n",
            "$sprite_animation_start = *start*\n$sprite_animation_default_name = default\n"
            "u16 sprite_animation_default_time = 3\nu8 sprite_animation_default_loop = 1\n"
            "@u16 sprite_animation_default_frames = 5; 6\n");
    filetest::writeFile(dir.file("Entities/CoinBox.cfg"), named);
    CFileMatcher::InitFiles();

    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(236, 180));
    CBlob* box = server_CreateBlob("Entities/CoinBox.cfg", 0, Vec2f(268, 180));
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(crate->sprite, nullptr);
    ASSERT_NE(crate->sprite->quad.texture, nullptr);
    const std::string crateTexture = crate->sprite->quad.texture->getName().getPath().c_str();
    EXPECT_EQ(crate->inventoryIconName, crateTexture);
    EXPECT_EQ(crate->inventoryIconFrame, 0);
    EXPECT_EQ(crate->inventoryFrameDimension, Vec2f(8, 8));
    EXPECT_EQ(box->inventoryIconName, "Sprites/coins.png");
    EXPECT_EQ(box->inventoryIconFrame, 5) << "the default animation's first frame";
    EXPECT_EQ(box->inventoryFrameDimension, Vec2f(8, 8)) << "the sprite's frame size";

    const BannerToken* crateToken = bannertokens::find("$crate$");
    ASSERT_NE(crateToken, nullptr);
    EXPECT_EQ(crateToken->frame, 0);
    EXPECT_EQ(crateToken->frameWidth, 8);
    EXPECT_EQ(crateToken->frameHeight, 8);
    EXPECT_EQ(crateToken->team, 7);
    EXPECT_NE(bannertokens::iconTokenFilename("$crate$").find("crate.png"), std::string::npos);
    const BannerToken* boxToken = bannertokens::find("$coinbox$");
    ASSERT_NE(boxToken, nullptr);
    EXPECT_EQ(boxToken->frame, 5);
    EXPECT_EQ(boxToken->frameWidth, 8);
    EXPECT_NE(bannertokens::iconTokenFilename("$coinbox$").find("coins.png"), std::string::npos);
    bannertokens::clearAll();
}

// The Base map around its castle, a character of each team and a crate
// standing on the grass: the frame matches the golden, the two characters
// show their teams' colours and the crate its own.
TEST_F(DrawingPassScene, GoldenWorldWithTwoTeamsAndACrate)
{
    loadBaseMap();
    CBlob* red = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* blue = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(268, 180));
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    ASSERT_TRUE(red && blue && crate);
    ASSERT_TRUE(red->sprite && blue->sprite && crate->sprite);
    tick(40);
    g_view = DrawingView{Vec2f(232, 168), 1.0f};
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-world");
    EXPECT_TRUE(golden.matched) << golden.report;

    // Screen pixel of a world point.
    auto at = [&](Vec2f p) {
        return orvtest::pixelAt(*image, u32(p.X - 232 + 80), u32(p.Y - 168 + 60));
    };
    auto count = [&](u32 colour, Vec2f centre) {
        int n = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx)
                n += orvtest::sameColour(at(centre + Vec2f(f32(dx), f32(dy))), colour, 8);
        return n;
    };
    EXPECT_GT(count(kKeyA, red->getPosition()), 8) << "team 0 keeps the sheet's colours";
    EXPECT_EQ(count(kTeam1A, red->getPosition()), 0);
    EXPECT_GT(count(kTeam1A, blue->getPosition()), 8) << "team 1 takes the palette's column";
    EXPECT_EQ(count(kKeyA, blue->getPosition()), 0);
    EXPECT_GT(count(kCrate, crate->getPosition() + Vec2f(4, 4)) + count(kCrate, crate->getPosition()), 8);
    // Tiles: the grass at the surface in the light, the ground under it in
    // the dark, the sky above the castle.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 140, 77), 0xFF3F8C38, 6)) << std::hex << orvtest::pixelAt(*image, 140, 77);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 81, 117), 0xFF000000, 4)) << std::hex << orvtest::pixelAt(*image, 81, 117);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 150, 2), kSky));
    image->drop();
}

// A blood burst and a coin appear in the frame: red drops around the burst,
// the coin's yellow where it fell.
TEST_F(DrawingPassScene, GoldenBloodBurstAndCoin)
{
    loadBaseMap();
    // A client moves every particle (a server only the pickable ones).
    processRole().hostsServer = false;
    processRole().isClient = true;
    // Particles are made only near the world camera's view: it looks where
    // the frame does.
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->targetDistance = 1.0f;
    camera->setPosition(Vec2f(216, 168));
    camera->Update(1, 1.0f);
    const Vec2f burst(200, 170), coinAt(230, 176);
    int made = 0;
    for (int i = 0; i < 12; ++i) {
        const f32 a = f32(i) * 0.5236f;
        made += ParticleBlood(SColor(kBlood), burst, Vec2f(std::cos(a) * 1.5f, std::sin(a) * 1.5f - 1.0f)) != nullptr;
    }
    EXPECT_EQ(made, 12);
    CParticle* coinParticle = MakeCoin(0, nullptr, coinAt, Vec2f(0, 0));
    ASSERT_NE(coinParticle, nullptr);
    void* coinTexture = coinParticle->texture;
    ASSERT_NE(coinTexture, nullptr);
    tick(3);
    g_view = DrawingView{Vec2f(216, 168), 2.0f};
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-particles");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The drops fly in the castle's shade: blood is any deep red there.
    auto isBlood = [](u32 c) {
        const u32 r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return r >= 0x60 && g * 4 < r && b * 4 < r;
    };
    int blood = 0, coin = 0;
    for (u32 y = 0; y < 120; ++y)
        for (u32 x = 0; x < 160; ++x) {
            blood += isBlood(orvtest::pixelAt(*image, x, y));
            coin += orvtest::sameColour(orvtest::pixelAt(*image, x, y), kCoin, 8);
        }
    EXPECT_GE(blood, 12 * 4) << "every drop, two by two pixels at scale 2";
    EXPECT_GT(coin, 20);
    image->drop();

    auto countBoth = [&] {
        irr::video::IImage* next = frame();
        blood = coin = 0;
        for (u32 y = 0; y < 120; ++y)
            for (u32 x = 0; x < 160; ++x) {
                blood += isBlood(orvtest::pixelAt(*next, x, y));
                coin += orvtest::sameColour(orvtest::pixelAt(*next, x, y), kCoin, 8);
            }
        next->drop();
    };
    // The coin's texture about to be freed: the coin ends at once, the drops stay.
    particlesForgetTexture(coinTexture);
    EXPECT_FALSE(particlePool().isLive(coinParticle));
    countBoth();
    EXPECT_EQ(coin, 0);
    EXPECT_GE(blood, 12 * 4);
    // All particles gone: the frame has neither.
    particlePool().Reset();
    clearParticleBatches();
    countBoth();
    EXPECT_EQ(blood + coin, 0);
}

// The script layers run in their order, the world ones before the overlays,
// the overlays by priority; an overlay that ends another mid-walk does not
// reach it; a blob and the particles removed by a layer callback in the
// middle of the frame are not drawn (and nothing reads their memory).
TEST_F(DrawingPassScene, LayersInOrderAndWhatGoesMidFrameIsNotDrawn)
{
    loadBaseMap();
    CBlob* doomed = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    ASSERT_TRUE(doomed && doomed->sprite);
    for (int i = 0; i < 6; ++i)
        ParticleBlood(SColor(kBlood), Vec2f(240, 170), Vec2f(0.3f * f32(i), -1.0f));
    tick(30);
    g_view = DrawingView{Vec2f(232, 168), 1.0f};

    // Overlays: one of priority 300 ends the one of priority 400 when it draws.
    auto* late = new RecordingOverlay(400);
    COverlay* lateHandle = late;
    RecordingOverlay early(300);
    early.victim = &lateHandle;
    static CWorldTask* s_world = nullptr;
    s_world = world.get();
    drawingPassHooks().runScriptLayer = [](DrawLayer layer) {
        g_layers.push_back(int(layer));
        if (layer == DrawLayer::tiles) {
            // The crate and every particle go before the objects are drawn.
            s_world->RemoveAllBlobs();
            for (CBlob* blob : std::vector<CBlob*>(CBlob::blobList))
                blob->Destroy();
            particlePool().Reset();
            clearParticleBatches();
        }
    };
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(lateHandle, nullptr);
    // The layers, then the overlay of priority 300 (recorded as 400); the
    // one of priority 400 was gone before its turn.
    EXPECT_EQ(g_layers, (std::vector<int>{0, 1, 2, 3, 4, 5, 400, 6, 7}));
    int crate = 0, blood = 0;
    for (u32 y = 0; y < 120; ++y)
        for (u32 x = 0; x < 160; ++x) {
            crate += orvtest::sameColour(orvtest::pixelAt(*image, x, y), kCrate, 8);
            blood += orvtest::sameColour(orvtest::pixelAt(*image, x, y), kBlood, 8);
        }
    EXPECT_EQ(crate, 0);
    EXPECT_EQ(blood, 0);
    image->drop();
}

// The graphics object's frame runs the pass only with a drawing driver: with
// the null driver setting (v_driver 0) the back buffer keeps what it had.
TEST_F(DrawingPassScene, TheGraphicsFrameDrawsOnlyWithADrawingDriver)
{
    loadBaseMap();
    g_view = DrawingView{Vec2f(232, 168), 1.0f};
    static int cameraUpdates = 0;
    cameraUpdates = 0;
    drawingPassHooks().updateCamera = [] { ++cameraUpdates; };
    graphics->v_driver = 0;
    EXPECT_FALSE(graphics->hasDrawingDriver());
    orvtest::withStdoutMuted([&] { graphics->Update(); });
    EXPECT_EQ(cameraUpdates, 0);
    graphics->v_driver = 1;
    EXPECT_TRUE(graphics->hasDrawingDriver());
    orvtest::withStdoutMuted([&] { graphics->Update(); });
    EXPECT_EQ(cameraUpdates, 1);
    irr::video::IImage* image = driver->createScreenShot();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 150, 2), kSky)) << "the frame was drawn";
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 140, 77), 0xFF3F8C38, 6)) << std::hex << orvtest::pixelAt(*image, 140, 77) << "the tiles were drawn";
    image->drop();
}

// The program's own hooks: the world task's camera, fixed where the stand-in
// view of the golden scene looks, gives the same frame; a script's layer
// callback is reached through the Render namespace's list.
TEST_F(DrawingPassScene, TheProgramsHooksDrawThroughTheWorldCamera)
{
    loadBaseMap();
    CBlob* red = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* blue = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(268, 180));
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    ASSERT_TRUE(red && blue && crate);
    tick(40);
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr) << "the world task makes a camera with a drawing driver";
    installDrawingPassHooks();
    camera->setPosition(Vec2f(232, 168));
    graphics->interpolationFactor = 1.0f;
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-world");
    EXPECT_TRUE(golden.matched) << golden.report;
    image->drop();

    // Elsewhere, a tick later: the frame follows the camera.
    camera->setPosition(Vec2f(232 + 40, 168));
    camera->Update(7, 1.0f);
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(orvtest::compareWithGolden(*image, "scene-world").matched);
    image->drop();
}

// A blob's SetVisible hides its sprite in the frame and shows it again; the
// frame through the world camera tells which blobs are on screen.
TEST_F(DrawingPassScene, SetVisibleHidesASpriteAndIsOnScreenFollowsTheView)
{
    loadBaseMap();
    CTaskScheduler scheduler(30);
    CBlob* red = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* blue = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(268, 180));
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    CBlob* far = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(480, 180));
    ASSERT_TRUE(red && blue && crate && far);
    tick(40);
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    installDrawingPassHooks();
    camera->setPosition(Vec2f(232, 168));
    graphics->interpolationFactor = 1.0f;
    // The first frame of a tick tells what is on screen by the camera's view
    // as the frame before left it.
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    image->drop();

    crate->SetVisible(false);
    scheduler.tickCount = 1;
    image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult hidden = orvtest::compareWithGolden(*image, "scene-world-crate-hidden");
    EXPECT_TRUE(hidden.matched) << hidden.report;
    int crateColour = 0;
    for (u32 y = 60; y < 90; ++y)
        for (u32 x = 90; x < 115; ++x)
            crateColour += orvtest::sameColour(orvtest::pixelAt(*image, x, y), kCrate, 8);
    EXPECT_EQ(crateColour, 0) << "the hidden crate is not drawn";
    image->drop();
    EXPECT_TRUE(red->isOnScreen());
    EXPECT_TRUE(blue->isOnScreen());
    EXPECT_FALSE(far->isOnScreen()) << "a crate beyond the camera's view";

    crate->SetVisible(true);
    scheduler.tickCount = 2;
    image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult shown = orvtest::compareWithGolden(*image, "scene-world");
    EXPECT_TRUE(shown.matched) << shown.report;
    image->drop();
    EXPECT_TRUE(crate->isOnScreen());

    // The camera moves over to the far crate: it is on screen, the near ones not.
    camera->setPosition(Vec2f(470, 168));
    camera->Update(3, 1.0f);
    for (u64 n : {3, 4}) {
        scheduler.tickCount = n;
        image = frame();
        ASSERT_NE(image, nullptr);
        image->drop();
    }
    EXPECT_TRUE(far->isOnScreen());
    EXPECT_FALSE(crate->isOnScreen());
}

// A crate moved in each of two ticks is drawn, half a tick on, half way
// between its places of the two ticks; the factor is the graphics object's.
TEST_F(DrawingPassScene, GoldenCrateHalfWayBetweenTwoTicks)
{
    loadBaseMap();
    CTaskScheduler scheduler(30);
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(236, 180));
    ASSERT_TRUE(crate && crate->sprite);
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    installDrawingPassHooks();
    camera->setPosition(Vec2f(232, 168));
    graphics->interpolationFactor = 0.5f;
    auto step = [&](irr::video::IImage** shot) {
        ++scheduler.tickCount;
        tick(1);
        irr::video::IImage* image = frame();
        if (shot)
            *shot = image;
        else if (image)
            image->drop();
    };
    for (int i = 0; i < 40; ++i)
        step(nullptr);
    const Vec2f rest = crate->getPosition();
    crate->setPosition(rest + Vec2f(8, 0));
    step(nullptr);
    const Vec2f first = crate->getPosition();
    crate->setPosition(rest + Vec2f(24, 0));
    irr::video::IImage* image = nullptr;
    step(&image);
    const Vec2f second = crate->getPosition();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-crate-half-tick");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The crate's columns on screen: its sprite's left edge lies half way
    // between the two ticks' (the sprite's origin is the blob's position
    // less half the sheet's 8 pixels).
    int left = -1;
    const u32 row = u32((first.Y + second.Y) / 2 - 168 + 60);
    for (u32 x = 0; x < 160 && left < 0; ++x)
        if (orvtest::sameColour(orvtest::pixelAt(*image, x, row), kCrate, 8) ||
            orvtest::sameColour(orvtest::pixelAt(*image, x, row), kCrateEdge, 8))
            left = int(x);
    image->drop();
    const f32 halfway = (first.X + second.X) / 2 - 4 - 232 + 80;
    EXPECT_NEAR(f32(left), halfway, 1.5f) << "first " << first.X << " second " << second.X;
    EXPECT_GT(second.X - first.X, 12.0f);
    // A script's getInterpolatedPosition answers the same half-way point; a
    // jump of 128 pixels or more in a tick is not blended: the old position.
    const Vec2f old = crate->shape->vars.oldpos;
    const Vec2f blended = crate->getInterpolatedPosition();
    EXPECT_NEAR(blended.X, old.X + (second.X - old.X) * 0.5f, 0.01f);
    EXPECT_NEAR(blended.X, (first.X + second.X) / 2, 1.0f);
    crate->setPosition(second + Vec2f(200, 0));
    EXPECT_EQ(crate->getInterpolatedPosition(), crate->shape->vars.oldpos);
    crate->setPosition(second);

    // v_interpolationmode: 0 draws where the crate is, 2 half a tick beyond.
    auto leftEdge = [&] {
        irr::video::IImage* shot = frame();
        int x0 = -1;
        for (u32 x = 0; shot && x < 160 && x0 < 0; ++x)
            if (orvtest::sameColour(orvtest::pixelAt(*shot, x, row), kCrate, 8) ||
                orvtest::sameColour(orvtest::pixelAt(*shot, x, row), kCrateEdge, 8))
                x0 = int(x);
        if (shot)
            shot->drop();
        return f32(x0);
    };
    graphics->v_interpolationmode = 0;
    EXPECT_NEAR(leftEdge(), second.X - 4 - 232 + 80, 1.5f);
    graphics->v_interpolationmode = 2;
    EXPECT_NEAR(leftEdge(), first.X + 1.5f * (second.X - first.X) - 4 - 232 + 80, 1.5f);
    graphics->v_interpolationmode = 1;
}

// A map's CreateSky colour is the frame's background.
TEST_F(DrawingPassScene, AMapsSkyColourIsTheFramesBackground)
{
    loadBaseMap();
    g_view = DrawingView{Vec2f(232, 168), 1.0f};
    world->map->CreateSky(SColor(0xFF203860));
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 150, 2), 0xFF203860)) << std::hex
                                                                                  << orvtest::pixelAt(*image, 150, 2);
    image->drop();
}

// The sky behind the world: the Base game's gradient at the map's time of
// day over the sky colour, and a background layer of hills scrolling at
// half the world's speed, both behind the tiles.
TEST_F(DrawingPassScene, GoldenSkyGradientAndABackgroundLayer)
{
    filetest::writeFile(dir.file("Sprites/skygradient.png"),
                        readText(orvtest::sourceDir() + "/Base/Sprites/skygradient.png"));
    ArgbImage hills = blank(32, 16);
    for (u32 x = 0; x < 32; ++x) {
        const u32 crest = x < 16 ? 12 - x / 2 : 4 + (x - 16) / 2;
        for (u32 y = crest; y < 16; ++y)
            hills.pixels[y * 32 + x] = 0xFF000000 | 0x406040;
    }
    writePng(dir.file("Sprites/hills.png"), hills);
    CFileMatcher::InitFiles();
    loadBaseMap();
    CMap& map = *world->map;
    map.SetDayTime(0.4f); // the gradient's noon column
    map.CreateSkyGradient("skygradient.png");
    ASSERT_EQ(skyGradient().rows[0].size(), 8u);
    map.AddBackground("Sprites/hills.png", Vec2f(0, 40), Vec2f(0.5f, 0.5f), SColor(0xFFFFFFFF));
    ASSERT_EQ(map.backgrounds.size(), 1u);
    ASSERT_NE(map.backgrounds[0].texture, nullptr);
    g_view = DrawingView{Vec2f(232, 120), 1.0f};
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-sky");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The top of the screen takes the noon column's top colour, and the
    // gradient runs to its middle colour half way down.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 80, 0), 0xFF2864C8, 12))
        << std::hex << orvtest::pixelAt(*image, 80, 0);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 4, 30), 0xFF4682D7, 16))
        << std::hex << orvtest::pixelAt(*image, 4, 30);
    image->drop();
    // Clearing the gradient leaves the sky colour.
    for (auto& row : skyGradient().rows)
        row.clear();
    map.backgrounds.clear();
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 80, 0), kSky)) << std::hex << orvtest::pixelAt(*image, 80, 0);
    image->drop();
}

// The map's minimap on the HUD: the HUD takes the texture the map makes and
// draws it in the screen's top-right corner while v_showminimap is on; a
// rebuilt minimap replaces it there, and a HUD made later finds it.
TEST_F(DrawingPassScene, GoldenMinimapOnTheHud)
{
    loadBaseMap();
    CMap& map = *world->map;
    g_view = DrawingView{Vec2f(232, 168), 1.0f};
    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    hud->cursorShown = false;
    map.UpdateMinimap();
    irr::video::ITexture* minimap = driver->findTexture("minimap");
    ASSERT_NE(minimap, nullptr);
    EXPECT_EQ(hud->minimapTexture, minimap);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-minimap");
    EXPECT_TRUE(golden.matched) << golden.report;
    // A ground tile deep in the map, at the minimap's place: its colour.
    const u32 groundX = 10, groundY = 30;
    const u32 x = 160 - 4 - 64 + groundX, y = 4 + groundY;
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, x, y), map.getMinimapColour(groundX + groundY * 64).color, 8))
        << std::hex << orvtest::pixelAt(*image, x, y);
    const u32 drawn = orvtest::pixelAt(*image, x, y);
    image->drop();

    // Off: the world shows there instead.
    graphics->v_showminimap = false;
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_NE(orvtest::pixelAt(*image, x, y), drawn);
    image->drop();
    graphics->v_showminimap = true;

    // A full rebuild replaces the texture: the HUD never keeps the old one.
    map.MakeMiniMap();
    map.UpdateMinimap();
    EXPECT_EQ(hud->minimapTexture, driver->findTexture("minimap"));
    ASSERT_NE(hud->minimapTexture, nullptr);
    frame()->drop();

    // A HUD made after the minimap finds it; dropping the HUD drops the
    // texture and the map makes it again on its next update.
    hud.reset();
    hud = makeHud(*graphics);
    EXPECT_EQ(hud->minimapTexture, driver->findTexture("minimap"));
    hud.reset();
    EXPECT_EQ(driver->findTexture("minimap"), nullptr);
    hud = makeHud(*graphics);
    map.UpdateMinimap();
    EXPECT_NE(hud->minimapTexture, nullptr);
    EXPECT_EQ(hud->minimapTexture, driver->findTexture("minimap"));
}

// The map's light and minimap textures are the video driver's: made at the
// map's size, and written by the map.
TEST_F(DrawingPassScene, TheMapsTexturesAreMadeThroughTheVideoDriver)
{
    loadBaseMap();
    CMap& map = *world->map;
    ASSERT_NE(mapTextures(), nullptr);
    for (const char* name : {"shadowmap_fg", "shadowmap_bg", "shadowmap_ao"}) {
        irr::video::ITexture* texture = driver->findTexture(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(texture->getOriginalSize(), irr::core::dimension2du(64, 32)) << name;
    }
    EXPECT_EQ(map.shadowmapFg, driver->findTexture("shadowmap_fg"));
    map.UpdateMinimap();
    irr::video::ITexture* minimap = driver->findTexture("minimap");
    ASSERT_NE(minimap, nullptr);
    MapTexturePixels pixels;
    ASSERT_TRUE(mapTextures()->Lock(minimap, pixels));
    EXPECT_GE(pixels.pitch, 64u * 4);
    // A tile of ground near the bottom of the map has its minimap colour.
    const u32 offset = 10 + 30 * 64;
    u32 written = 0;
    std::memcpy(&written, pixels.data + 30 * pixels.pitch + 10 * 4, 4);
    mapTextures()->Unlock(minimap);
    EXPECT_EQ(written | 0xFF000000u, map.getMinimapColour(offset).color | 0xFF000000u);

    // The fast-render setting reaches the map.
    ASSERT_NE(mapHostServices().fastRender, nullptr);
    EXPECT_FALSE(mapHostServices().fastRender());
    graphics->v_fastrender = true;
    EXPECT_TRUE(mapHostServices().fastRender());
    graphics->v_fastrender = false;

    // A hostile image for the sky gradient is refused by the image reader.
    filetest::writeFile(dir.file("Sprites/lying.png"), std::string(64, 'x'));
    std::vector<u32> argb;
    u32 w = 0, h = 0;
    EXPECT_FALSE(mapTextures()->ReadImage("Sprites/lying.png", argb, w, h));
}

// While one map is replaced by the next, both live for a moment, and both
// make their light textures under the same names: the first keeps its own
// until it goes, and its going takes nothing of the second's (an allocator
// that hands the first's freed texture's address to the second's made the
// first map's release remove the second map's texture, which it then drew).
TEST_F(DrawingPassScene, AMapMadeWhileAnotherLivesLeavesEachItsOwnLightTextures)
{
    auto isDriverTexture = [&](void* texture) {
        for (u32 i = 0; i < driver->getTextureCount(); ++i)
            if (driver->getTextureByIndex(i) == texture)
                return true;
        return false;
    };
    auto lightOf = [](const CMap& map) {
        return std::vector<void*>{map.shadowmapFg, map.shadowmapBg, map.shadowmapAo};
    };
    auto lightTextureCount = [&] {
        u32 count = 0;
        for (u32 i = 0; i < driver->getTextureCount(); ++i)
            count += std::string(driver->getTextureByIndex(i)->getName().getPath().c_str()).find("shadowmap") !=
                     std::string::npos;
        return count;
    };
    const u32 before = lightTextureCount();
    auto first = std::make_unique<CMap>();
    first->CreateTileMap(24, 18, 8, "Sprites/world.png");
    const std::vector<void*> firstLight = lightOf(*first);
    for (void* texture : firstLight)
        ASSERT_TRUE(texture && isDriverTexture(texture));
    auto second = std::make_unique<CMap>();
    second->CreateTileMap(24, 18, 8, "Sprites/world.png");
    const std::vector<void*> secondLight = lightOf(*second);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(isDriverTexture(firstLight[i])) << "the first map's light texture " << i << " was taken away";
        EXPECT_TRUE(secondLight[i] && isDriverTexture(secondLight[i])) << i;
    }
    EXPECT_EQ(driver->findTexture("shadowmap_fg"), second->shadowmapFg);
    first.reset();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(isDriverTexture(secondLight[i])) << "the second map's light texture " << i << " went with the first";
    EXPECT_EQ(driver->findTexture("shadowmap_fg"), second->shadowmapFg);
    second.reset();
    EXPECT_EQ(lightTextureCount(), before) << "each map's light textures leave with it";
}

// A small cave under the sky (24 x 18 tiles): sky over five rows, ground
// below, a chamber of ground back reached by a two-tile shaft from the
// surface. Light falls down the shaft and spreads into the chamber.
class LitCave : public DrawingPassScene
{
protected:
    static constexpr u16 kEmpty = 0, kGround = 16, kGroundBack = 32;
    void makeCave()
    {
        auto map = std::make_unique<CMap>();
        map->CreateTileMap(24, 18, 8, "Sprites/world.png");
        ASSERT_NE(map->tileSheet, nullptr);
        for (u32 y = 0; y < 18; ++y)
            for (u32 x = 0; x < 24; ++x) {
                u16 kind = y < 5 ? kEmpty : kGround;
                if ((y >= 9 && y <= 13 && x >= 3 && x <= 20) || (y >= 5 && y < 9 && (x == 11 || x == 12)))
                    kind = kGroundBack;
                map->SetTile(x + y * 24, kind);
            }
        world->map = map.release();
        world->mapLoaded = true;
        world->map->PrepareLoadedMap();
        g_view = DrawingView{Vec2f(96, 72), 1.0f};
    }
    // The screen pixel of a world point (the view above, 160 x 120).
    static u32 shot(irr::video::IImage& image, Vec2f world)
    {
        return orvtest::pixelAt(image, u32(world.X - 96 + 80), u32(world.Y - 72 + 60));
    }
    static u32 brightness(u32 argb) { return ((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF); }
};

// The lit cave: the shaft bright, the chamber dimmer away from it, the
// ground black away from open tiles, the sky untouched.
TEST_F(LitCave, GoldenLitCave)
{
    makeCave();
    CMap& map = *world->map;
    // The light the frame shows: a shaft of 255 down the opening, spreading
    // into the chamber.
    EXPECT_EQ(map.lightLevels[11 + 6 * 24], 249);
    EXPECT_GT(map.lightLevels[11 + 11 * 24], map.lightLevels[4 + 11 * 24]);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-lit-cave");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The sky keeps its colour; deep ground is black; in the chamber the
    // tiles under the shaft are brighter than those at its far end, which
    // are darker than the tile sheet's own colour.
    EXPECT_TRUE(orvtest::sameColour(shot(*image, Vec2f(60, 20)), kSky)) << std::hex << shot(*image, Vec2f(60, 20));
    EXPECT_TRUE(orvtest::sameColour(shot(*image, Vec2f(40, 130)), 0xFF000000, 4)) << std::hex
                                                                                   << shot(*image, Vec2f(40, 130));
    const u32 underShaft = shot(*image, Vec2f(100, 92)), farEnd = shot(*image, Vec2f(30, 92));
    EXPECT_GT(brightness(underShaft), brightness(farEnd) + 30) << std::hex << underShaft << " " << farEnd;
    EXPECT_LT(brightness(farEnd), brightness(0xFF5A3A20)) << std::hex << farEnd;
    image->drop();
}

// A tile change dirties the light: the next tick's update rewrites the
// light textures around it, and the next frame shows the change. Closing
// the shaft darkens the chamber; opening it again brings the light back.
TEST_F(LitCave, ClosingTheShaftDarkensTheChamberOnTheNextFrame)
{
    makeCave();
    CMap& map = *world->map;
    irr::video::IImage* before = frame();
    ASSERT_NE(before, nullptr);
    const Vec2f inChamber(100, 92);
    const u32 lit = shot(*before, inChamber);
    before->drop();
    auto bgPixel = [&](u32 x, u32 y) {
        MapTexturePixels pixels;
        EXPECT_TRUE(mapTextures()->Lock(map.shadowmapBg, pixels));
        const u8 value = pixels.data ? pixels.data[size_t(y) * pixels.pitch + size_t(x) * 4] : 0;
        mapTextures()->Unlock(map.shadowmapBg);
        return value;
    };
    const u8 shadeBefore = bgPixel(12, 11);

    for (u32 x : {11u, 12u})
        map.server_SetTile(Vec2f(f32(x) * 8 + 4, 5 * 8 + 4), TileType(kGround));
    EXPECT_FALSE(map.lightDirtyTiles.empty());
    // Nothing changes before the map's tick serves the dirty tiles.
    EXPECT_EQ(bgPixel(12, 11), shadeBefore);
    tick(1);
    EXPECT_TRUE(map.lightDirtyTiles.empty());
    EXPECT_GT(bgPixel(12, 11), shadeBefore + 60);
    irr::video::IImage* closed = frame();
    ASSERT_NE(closed, nullptr);
    const u32 dark = shot(*closed, inChamber);
    closed->drop();
    EXPECT_LT(brightness(dark) + 60, brightness(lit)) << std::hex << lit << " " << dark;

    for (u32 x : {11u, 12u})
        map.server_SetTile(Vec2f(f32(x) * 8 + 4, 5 * 8 + 4), TileType(kGroundBack));
    tick(1);
    EXPECT_EQ(bgPixel(12, 11), shadeBefore);
    irr::video::IImage* reopened = frame();
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(orvtest::sameColour(shot(*reopened, inChamber), lit, 4))
        << std::hex << lit << " " << shot(*reopened, inChamber);
    reopened->drop();
}

// A blob's light: SetLight makes the sprite's light layer from the light
// texture, sized by the light radius; it is added over the dark chamber
// where the blob stands, follows the blob, and goes with the blob's death.
TEST_F(LitCave, GoldenLightLayerOfACrateInTheDark)
{
    filetest::writeFile(dir.file("Sprites/light.png"), readText(orvtest::sourceDir() + "/Base/Sprites/light.png"));
    CFileMatcher::InitFiles();
    makeCave();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(36, 100));
    ASSERT_TRUE(crate && crate->sprite);
    tick(30);
    const Vec2f rest = crate->getPosition();
    irr::video::IImage* unlit = frame();
    ASSERT_NE(unlit, nullptr);
    const Vec2f beside = rest + Vec2f(10, -6);
    const u32 darkBeside = shot(*unlit, beside);
    const Vec2f beyond = rest + Vec2f(24, -6);
    const u32 darkBeyond = shot(*unlit, beyond);

    crate->SetLightRadius(16);
    crate->SetLight(true);
    CSpriteLayer* light = crate->sprite->getLightLayer();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->quad.mode, 2);
    EXPECT_EQ(light->quad.key.renderStyle, 4);
    EXPECT_TRUE(light->ignoreParentFacing);
    EXPECT_TRUE(light->isVisible());
    EXPECT_EQ(crate->getLightRadius(), 16.0f);
    tick(2);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-light-layer");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The light (white, its 32 x 32 texels over the 32 world points around
    // the crate) adds each texel weighted by its alpha: the texture's texels
    // are grey g at alpha g, so a channel rises by g * g / 255. Where it
    // adds most, over the brightest texels (0xEE), by 0xEE * 0xEE / 255.
    const auto rise = [&](Vec2f at, int shift) {
        return int(shot(*image, at) >> shift & 0xFF) - int(shot(*unlit, at) >> shift & 0xFF);
    };
    int most = -1;
    Vec2f brightest;
    for (int dy = -16; dy < 16; ++dy)
        for (int dx = -16; dx < 16; ++dx) {
            const Vec2f at = rest + Vec2f(f32(dx), f32(dy));
            if (rise(at, 8) > most)
                most = rise(at, 8), brightest = at;
        }
    for (int shift : {0, 8})
        EXPECT_NEAR(rise(brightest, shift), 0xEE * 0xEE / 255.0, 2.0)
            << shift << " " << std::hex << shot(*unlit, brightest) << " " << shot(*image, brightest);
    // Beside the crate it lies over texel (26, 10), grey 0x2D among 0x1C to
    // 0x40: a rise between 0x1C * 0x1C / 255 and 0x40 * 0x40 / 255.
    for (int shift : {0, 8, 16}) {
        EXPECT_GE(rise(beside, shift), 0x1C * 0x1C / 255) << shift << " " << std::hex << darkBeside;
        EXPECT_LE(rise(beside, shift), (0x40 * 0x40 + 254) / 255) << shift << " " << std::hex << darkBeside;
    }
    EXPECT_GT(brightness(shot(*image, beside)), brightness(darkBeside) + 9)
        << std::hex << darkBeside << " " << shot(*image, beside);
    unlit->drop();
    // Beyond the radius the light adds nothing.
    EXPECT_TRUE(orvtest::sameColour(shot(*image, beyond), darkBeyond, 4)) << std::hex << shot(*image, beyond);
    image->drop();

    // Off: the chamber is dark there again; on: lit again.
    crate->SetLight(false);
    EXPECT_FALSE(light->isVisible());
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(shot(*image, beside), darkBeside, 4)) << std::hex << shot(*image, beside);
    image->drop();
    crate->SetLight(true);
    EXPECT_EQ(crate->sprite->getLightLayer(), light) << "the layer is made once";

    // A dead blob gives no light.
    crate->SetDead(true, 30);
    EXPECT_FALSE(light->isVisible());
}

// The light layer is drawn where its blob is between two ticks, as every
// sprite quad is: half way at half a tick.
TEST_F(LitCave, ALightLayerIsDrawnHalfWayBetweenTwoTicks)
{
    filetest::writeFile(dir.file("Sprites/light.png"), readText(orvtest::sourceDir() + "/Base/Sprites/light.png"));
    CFileMatcher::InitFiles();
    makeCave();
    CTaskScheduler scheduler(30);
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(30, 100));
    ASSERT_TRUE(crate && crate->sprite);
    // The program's camera over the cave: quads off its view are not drawn.
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    installDrawingPassHooks();
    camera->setPosition(Vec2f(96, 72));
    graphics->interpolationFactor = 0.5f;
    auto step = [&] {
        ++scheduler.tickCount;
        tick(1);
        return frame();
    };
    for (int i = 0; i < 30; ++i)
        step()->drop();
    crate->SetLightRadius(8);
    crate->SetLight(true);
    ASSERT_NE(crate->sprite->getLightLayer(), nullptr);
    // Only the light: the crate's own sprite hidden.
    crate->sprite->SetVisible(false);
    step()->drop();
    const Vec2f rest = crate->getPosition();
    crate->setPosition(rest + Vec2f(8, 0));
    step()->drop();
    const Vec2f first = crate->getPosition();
    crate->setPosition(first + Vec2f(16, 0));
    irr::video::IImage* lit = step();
    ASSERT_NE(lit, nullptr);
    const Vec2f second = crate->getPosition();
    ASSERT_GT(second.X - first.X, 12.0f);
    // The same frame without the light: the column the light brightens most
    // lies half way between the two ticks.
    crate->SetLight(false);
    irr::video::IImage* dark = frame();
    ASSERT_NE(dark, nullptr);
    const f32 row = (first.Y + second.Y) / 2;
    int best = -1, bestX = -1;
    for (int x = int(first.X) - 12; x <= int(second.X) + 12; ++x) {
        const Vec2f p(f32(x), row);
        const int added = int(brightness(shot(*lit, p))) - int(brightness(shot(*dark, p)));
        if (added > best)
            best = added, bestX = x;
    }
    lit->drop();
    dark->drop();
    EXPECT_GT(best, 60);
    EXPECT_NEAR(f32(bestX), (first.X + second.X) / 2, 2.5f) << "first " << first.X << " second " << second.X;
}

// A sprite with its lighting off keeps its own colours in the dark: it is
// drawn over the map's light, a lit one under it.
TEST_F(LitCave, ASpriteWithLightingOffKeepsItsColoursInTheDark)
{
    makeCave();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(30, 100));
    ASSERT_TRUE(crate && crate->sprite);
    tick(30);
    // The crate's middle: its sheet's own colour where the diagonal is not.
    const Vec2f middle = crate->getPosition() + Vec2f(2, -1);
    irr::video::IImage* lit = frame();
    ASSERT_NE(lit, nullptr);
    const u32 shaded = shot(*lit, middle);
    lit->drop();
    EXPECT_LT(brightness(shaded) + 60, brightness(kCrate)) << std::hex << shaded;
    crate->sprite->SetLighting(false);
    irr::video::IImage* own = frame();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(orvtest::sameColour(shot(*own, middle), kCrate, 8)) << std::hex << shot(*own, middle);
    own->drop();
}

// On a server (no drawing driver) a light makes no layer and prints nothing.
TEST_F(LitCave, NoLightLayerWithoutADrawingDriver)
{
    filetest::writeFile(dir.file("Sprites/light.png"), readText(orvtest::sourceDir() + "/Base/Sprites/light.png"));
    CFileMatcher::InitFiles();
    makeCave();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(60, 100));
    ASSERT_TRUE(crate && crate->sprite);
    graphics->v_driver = 0;
    const size_t lines = console.lines.size();
    crate->SetLight(true);
    EXPECT_TRUE(crate->isLight());
    EXPECT_EQ(crate->sprite->getLightLayer(), nullptr);
    EXPECT_EQ(console.lines.size(), lines);
    graphics->v_driver = 1;
}

// Carried and attached sprites take their holder's depth: a character's
// socket lifts what it carries 2.1 above the character's sprite, and a
// generic socket shows its occupant's hidden sprite again.
TEST_F(DrawingPassScene, CarriedSpritesTakeTheirHoldersDepthAndShow)
{
    loadBaseMap();
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    ASSERT_TRUE(character && crate && character->sprite && crate->sprite && crate->attachment);
    tick(2);
    ASSERT_TRUE(character->server_Pickup(crate));
    character->sprite->SetZ(10);
    character->UpdateAttachments();
    EXPECT_NEAR(crate->sprite->getZ(), 12.1f, 1e-5f);

    CBlob* rider = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(268, 180));
    ASSERT_TRUE(rider && rider->sprite);
    tick(2);
    AttachmentPoint* seat = crate->attachment->AddAttachmentPoint("SEAT", true);
    ASSERT_NE(seat, nullptr);
    ASSERT_TRUE(crate->server_AttachTo(rider, seat));
    rider->SetVisible(false);
    ASSERT_FALSE(rider->sprite->isVisible());
    crate->sprite->SetZ(4);
    crate->UpdateAttachments();
    EXPECT_TRUE(rider->sprite->isVisible());
    EXPECT_NEAR(rider->sprite->getZ(), 4.0f + seat->offsetZ, 1e-5f);
}

// A command recorder in the place of the player statistics: the world
// reports every blob script command it runs to it.
struct CommandRecorder : StatisticsHooks
{
    void onPlayerDie(CPlayer*, CPlayer*, u8) override {}
    void onHit(CBlob*, CBlob*, u8, f32) override {}
    void onTeamWon(s32) override {}
    void onBlobDie(CBlob*) override {}
    void onBlobCreated(CBlob*) override {}
    void onAttach(CBlob*, AttachmentPoint*) override {}
    void onBlobChangeTeam(CBlob*, u8) override {}
    void onChat(CPlayer*) override {}
    void onBlobCommand(CBlob* blob, u8 command, CBitStream& params) override
    {
        u16 value = 0;
        params.saferead_u16(value);
        runs.push_back({blob, command, value});
    }
    void onRulesCommand(CRules*, u8, CBitStream&) override {}
    void onCarry(CBlob*, CBlob*) override {}
    struct Run
    {
        CBlob* blob;
        u8 command;
        u16 value;
    };
    std::vector<Run> runs;
};

// This process's own player for the length of a scope (the local player the
// HUD serves), taken out again at its end.
struct LocalPlayerScope
{
    LocalPlayerScope() : players(getPlayerManager()), saved(CPlayer::localPlayer)
    {
        me = players ? players->AddPlayer(nullptr) : nullptr;
        if (me) {
            me->local = true;
            CPlayer::localPlayer = me;
        }
    }
    ~LocalPlayerScope()
    {
        CPlayer::localPlayer = saved;
        if (players && me)
            players->RemovePlayer(me);
    }
    LocalPlayerScope(const LocalPlayerScope&) = delete;
    LocalPlayerScope& operator=(const LocalPlayerScope&) = delete;

    CPlayerManager* players;
    CPlayer* saved;
    CPlayer* me = nullptr;
};

// The local player's character stands by a crate whose script put an
// interaction button over it: the button is in the frame (golden); a click
// posted to the device at the button sends its command to the crate, which
// the world runs, and the button goes after its click.
TEST_F(DrawingPassScene, GoldenCrateButtonAndAPostedClickRunsItsCommand)
{
    constexpr u32 kIcon = 0xFF30D050, kIconMark = 0xFF104020, kBack = 0xFF303030;
    ArgbImage icons = blank(64, 32, 0xFFFF00FF);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 32; x < 64; ++x) {
            const bool mark = x >= 42 && x < 54 && y >= 10 && y < 22;
            const bool inside = x >= 36 && x < 60 && y >= 4 && y < 28;
            icons.pixels[y * 64 + x] = mark ? kIconMark : inside ? kIcon : 0;
        }
    writePng(dir.file("GUI/InteractionIcons.png"), icons);
    writePng(dir.file("GUI/InteractionIconsBackground.png"), blank(32, 32, kBack));
    ArgbImage arrow = blank(4, 4);
    for (u32 i = 0; i < 4; ++i)
        arrow.pixels[i * 4] = arrow.pixels[i] = 0xFF000000;
    writePng(dir.file("GUI/arrow_cursor.png"), arrow);
    CFileMatcher::InitFiles();
    loadBaseMap();

    CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(252, 180));
    ASSERT_TRUE(character && crate);
    tick(40);
    g_view = DrawingView{Vec2f(232, 168), 1.0f};

    // The HUD as the program makes it, and this process's own player.
    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    ASSERT_EQ(getBlobHud(), hud.get());
    LocalPlayerScope local;
    CPlayer* me = local.me;
    ASSERT_NE(me, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, me);
    ASSERT_TRUE(character->isMyPlayer());
    EXPECT_EQ(crate->CreateGenericButton(1, "", Vec2f(0, -6), crate, 5, "Open", nullptr), nullptr)
        << "only the local player's blob has the HUD";

    CBitStream params;
    params.write_u16(4321);
    CButton* button = character->CreateGenericButton(1, "", Vec2f(0, -6), crate, 5, "Open", &params);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->command, 5 + 19);
    EXPECT_EQ(button->offset, Vec2f(0, -12));
    EXPECT_EQ(button->getOwner(), character);
    ASSERT_NE(button->icon, nullptr);
    // A button named by an icon token takes the token's file, frame and
    // frame size; a name the table does not hold gives no icon.
    bannertokens::addIconToken("$open$", "GUI/InteractionIcons.png", Vec2f(16, 16), 3, s32(0));
    CButton* tokenButton = character->CreateGenericButton(0, "$open$", Vec2f(0, -6), crate, 6, "Token", nullptr);
    ASSERT_NE(tokenButton, nullptr);
    EXPECT_NE(tokenButton->icon, nullptr);
    EXPECT_EQ(tokenButton->frame, 3);
    EXPECT_EQ(tokenButton->frameSize, core::vector2di(16, 16));
    CButton* unknownButton = character->CreateGenericButton(0, "$nothing$", Vec2f(0, -6), crate, 7, "None", nullptr);
    ASSERT_NE(unknownButton, nullptr);
    EXPECT_EQ(unknownButton->icon, nullptr);
    tokenButton->kill = unknownButton->kill = true;
    frame()->drop(); // the killed ones are handed over
    FlushDeferredDeletes(true);
    bannertokens::clearAll();

    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-crate-button");
    EXPECT_TRUE(golden.matched) << golden.report;
    const core::vector2di at = button->getScreenPos();
    EXPECT_EQ(at, core::vector2di(s32(crate->getPosition().X) - 232 + 80, s32(crate->getPosition().Y - 12) - 168 + 60));
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, u32(at.X), u32(at.Y)), kIconMark, 40))
        << std::hex << orvtest::pixelAt(*image, u32(at.X), u32(at.Y));
    // Not hovered, the button is drawn at three quarters of its colour's
    // alpha: its background's corner (under the icon's clear texels) over
    // the sky.
    u32 corner = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8)
        corner |= (((kBack >> shift & 0xFF) * 191 + (kSky >> shift & 0xFF) * 64 + 127) / 255) << shift;
    const u32 atCorner = orvtest::pixelAt(*image, u32(at.X - 15), u32(at.Y - 15));
    EXPECT_TRUE(orvtest::sameColour(atCorner, corner, 2)) << std::hex << atCorner << " for " << corner;
    image->drop();
    EXPECT_FALSE(button->hovered);
    EXPECT_EQ(hud->pickScale, 1.0f);

    CommandRecorder recorder;
    StatisticsHooks* savedStats = statisticsHooks();
    setStatisticsHooks(&recorder);
    button->addRef(); // kept, as a script would keep it
    irr::IrrlichtDevice* device = graphics->getDevice();
    orvtest::postMouse(device, irr::EMIE_MOUSE_MOVED, at.X, at.Y, 0);
    orvtest::postMouse(device, irr::EMIE_LMOUSE_PRESSED_DOWN, at.X, at.Y, irr::EMBSM_LEFT);
    frame()->drop();
    orvtest::postMouse(device, irr::EMIE_LMOUSE_LEFT_UP, at.X, at.Y, 0);
    setStatisticsHooks(savedStats);

    ASSERT_EQ(recorder.runs.size(), 1u);
    EXPECT_EQ(recorder.runs[0].blob, crate);
    EXPECT_EQ(recorder.runs[0].command, 5);
    EXPECT_EQ(recorder.runs[0].value, 4321);
    EXPECT_TRUE(button->kill) << "deleted after its click";
    // The next frame hands it over; the deletion pass drops it; the kept
    // handle still reads it.
    frame()->drop();
    EXPECT_TRUE(hud->buttons.empty());
    FlushDeferredDeletes(true);
    EXPECT_TRUE(button->dropped);
    EXPECT_EQ(button->getOwner(), nullptr);
    button->release();

    CActor::SetPlayerRef(&character->controllerPlayer, nullptr);
    hud.reset();
    EXPECT_EQ(getBlobHud(), nullptr);
}

} // namespace

// A chat line makes a bubble over the speaker: its text wrapped at the
// bubble's width, its tail under the box, drawn in the frame (golden).
// A chat line the network shows: a line under 140 characters makes a bubble
// over the sender's blob, one of 140 does not, nor any line with
// cl_chatbubbles off.
TEST_F(DrawingPassScene, AChatLineFromTheNetworkShowsOverItsSender)
{
    CFileMatcher::InitFiles();
    loadBaseMap();
    setChatBubbles(&chatBubbleMaker());
    CBlob* speaker = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    ASSERT_NE(speaker, nullptr);
    CPlayerManager* players = getPlayerManager();
    ASSERT_NE(players, nullptr);
    // Players without a connection answer connect id 0: the first one
    // listed is the sender the chat line names.
    CPlayer* sender = players->AddPlayer(nullptr);
    CPlayer* me = players->AddPlayer(nullptr);
    ASSERT_TRUE(me && sender);
    me->local = true;
    CPlayer* savedLocal = CPlayer::localPlayer;
    CPlayer::localPlayer = me;
    sender->blob = speaker;

    auto say = [&](const std::string& line) {
        core::stringw text(line.c_str());
        net.HandleChatLine(text, 0, sender->getConnectID());
    };
    say(std::string(140, 'x'));
    EXPECT_FALSE(speaker->isChatBubbleVisible()) << "140 characters: no bubble";
    graphics->cl_chatbubbles = false;
    say("hello");
    EXPECT_FALSE(speaker->isChatBubbleVisible()) << "bubbles off";
    graphics->cl_chatbubbles = true;
    say(std::string(139, 'x'));
    ASSERT_TRUE(speaker->isChatBubbleVisible());
    ASSERT_EQ(liveChatBubbles().size(), 1u);

    sender->blob = nullptr;
    CPlayer::localPlayer = savedLocal;
    players->RemovePlayer(sender);
    players->RemovePlayer(me);
}

TEST_F(DrawingPassScene, GoldenChatBubbleOverItsSpeaker)
{
    constexpr u32 kTail = 0xFF20C0C0;
    writePng(dir.file("GUI/BubbleBottom.png"), blank(6, 4, kTail));
    CFileMatcher::InitFiles();
    loadBaseMap();
    drawingPassHooks().drawChatBubbles = drawChatBubbles;
    setChatBubbles(&chatBubbleMaker());
    CBlob* speaker = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    ASSERT_NE(speaker, nullptr);
    speaker->chatBubbleFont = "irrlicht";
    tick(40);
    g_view = DrawingView{Vec2f(236, 150), 1.0f};

    speaker->Chat("hello there, this is a line of chat long enough to wrap onto a second line of the bubble");
    ASSERT_TRUE(speaker->isChatBubbleVisible());
    ASSERT_EQ(liveChatBubbles().size(), 1u);
    CChatBubble* bubble = liveChatBubbles()[0];
    ASSERT_NE(bubble->Font, nullptr);
    EXPECT_EQ(bubble->lifeTicks, 230 + 50);
    // Two lines, each no wider than the bubble's width.
    std::vector<core::stringw> lines;
    core::stringw rest = bubble->Text;
    for (s32 at = rest.findFirst(L'\n'); at >= 0; at = rest.findFirst(L'\n')) {
        lines.push_back(rest.subString(0, at));
        rest = rest.subString(at + 1, rest.size());
    }
    EXPECT_EQ(lines.size(), 2u) << core::stringc(bubble->Text).c_str() << " width " << bubble->TextWidth << " max " << speaker->maxChatBubbleLines;
    for (const core::stringw& line : lines)
        EXPECT_LE(s32(bubble->Font->getDimension(line.c_str()).Width), CChatBubble::kWrapWidth - 6);

    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-chat-bubble");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The box lies above the speaker, with its text (black) and its tail.
    const core::rect<s32> box = bubble->lastBox;
    ASSERT_FALSE(box.getArea() == 0);
    const core::vector2di feet(speaker->getPosition().X - 236 + 80, speaker->getPosition().Y - 150 + 60);
    EXPECT_LT(box.LowerRightCorner.Y, feet.Y);
    int text = 0, tail = 0;
    for (u32 y = 0; y < 120; ++y)
        for (u32 x = 0; x < 160; ++x) {
            const u32 p = orvtest::pixelAt(*image, x, y);
            const bool inBox = box.isPointInside(core::vector2di(s32(x), s32(y)));
            text += inBox && orvtest::sameColour(p, 0xFF000000, 8);
            tail += y >= u32(std::max(box.LowerRightCorner.Y, 0)) && orvtest::sameColour(p, kTail, 8);
        }
    EXPECT_GT(text, 20);
    EXPECT_GT(tail, 8);
    image->drop();

    // With the HUD's cursor shown near the box only the text is drawn; while
    // chat is hidden nothing is.
    static bool s_hidden = false;
    chatBubbleSeams().hudCursorShown = [] { return true; };
    chatBubbleSeams().chatHidden = [] { return s_hidden; };
    graphics->cursorPosition = box.UpperLeftCorner - core::vector2di(30, 30);
    for (const bool hidden : {false, true}) {
        s_hidden = hidden;
        irr::video::IImage* near = frame();
        int nearText = 0, nearTail = 0;
        for (u32 y = 0; y < 120; ++y)
            for (u32 x = 0; x < 160; ++x) {
                const u32 p = orvtest::pixelAt(*near, x, y);
                nearText += box.isPointInside(core::vector2di(s32(x), s32(y))) && orvtest::sameColour(p, 0xFF000000, 8);
                nearTail += orvtest::sameColour(p, kTail, 8);
            }
        EXPECT_EQ(nearTail, 0) << hidden;
        EXPECT_EQ(nearText > 20, !hidden);
        near->drop();
    }
    chatBubbleSeams() = ChatBubbleSeams{};

    // A new line ends the old bubble (the entity pass removes it).
    speaker->Chat("again");
    UpdateEntities(world->entities);
    ASSERT_EQ(liveChatBubbles().size(), 1u);
    EXPECT_NE(liveChatBubbles()[0], bubble);
    setChatBubbles(nullptr);
}

// A speaker that dies, or whose memory goes, while its bubble lives: the
// bubble lets go of it, is drawn where it was left, runs out its life and
// goes; no pointer reaches freed memory (ASan).
TEST_F(DrawingPassScene, ABubbleOutlivesItsSpeakerSafely)
{
    loadBaseMap();
    drawingPassHooks().drawChatBubbles = drawChatBubbles;
    setChatBubbles(&chatBubbleMaker());
    g_view = DrawingView{Vec2f(236, 150), 1.0f};
    for (const bool destroyOutright : {false, true}) {
        SCOPED_TRACE(destroyOutright ? "destroyed" : "killed");
        CBlob* speaker = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
        ASSERT_NE(speaker, nullptr);
        speaker->chatBubbleFont = "irrlicht";
        tick(2);
        speaker->Chat(std::string(5000, 'w') + "\x01\x02\x1b[2J\n\r\r\n" + std::string(3000, ' ') + "end");
        ASSERT_EQ(liveChatBubbles().size(), 1u);
        CChatBubble* bubble = liveChatBubbles()[0];
        EXPECT_LE(bubble->Text.size(), CChatBubble::kMaxTextLength + 8);
        if (destroyOutright)
            speaker->Destroy();
        else
            speaker->Kill();
        UpdateEntities(world->entities);
        ASSERT_EQ(liveChatBubbles().size(), 1u);
        EXPECT_EQ(bubble->Blob.get(), nullptr);
        frame()->drop();
        int passes = 0;
        while (!liveChatBubbles().empty() && passes < 400) {
            UpdateEntities(world->entities);
            ++passes;
        }
        EXPECT_TRUE(liveChatBubbles().empty());
        EXPECT_LE(passes, 280);
        frame()->drop();
    }

    // A bubble that runs out while its speaker lives clears the speaker's handle.
    CBlob* speaker = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    ASSERT_NE(speaker, nullptr);
    speaker->Chat("");
    ASSERT_TRUE(speaker->isChatBubbleVisible());
    EXPECT_EQ(liveChatBubbles()[0]->lifeTicks, 4 + 50);
    for (int i = 0; i < 54; ++i)
        UpdateEntities(world->entities);
    EXPECT_TRUE(liveChatBubbles().empty());
    EXPECT_FALSE(speaker->isChatBubbleVisible());
    setChatBubbles(nullptr);
}

// The local player's character holds wood in its inventory; its inventory
// menu opens on the HUD with one button for the wood, drawn in the frame;
// a click posted through the device over the button takes the wood out of
// the inventory into the character's hands, and the menu, closed by its
// click, goes at the deletion pass, clearing the inventory's pointer.
TEST_F(DrawingPassScene, AnInventoryMenuOpensAndAPostedClickTakesTheItemOut)
{
    CBlob* wood = nullptr;
    CBlob* character = characterWithWood(&wood);
    ASSERT_NE(character, nullptr);
    g_view = DrawingView{Vec2f(232, 168), 1.0f};

    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    LocalPlayerScope local;
    CPlayer* me = local.me;
    ASSERT_NE(me, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, me);
    ASSERT_TRUE(character->isMyPlayer());

    character->CreateInventoryMenu(Vec2f(80.7f, 60.2f));
    CGridMenu* menu = character->inventory->getGridMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(hud->menus, std::vector<CGridMenu*>{menu});
    EXPECT_EQ(menu->name, "Character");
    EXPECT_EQ(menu->getOwner(), character);
    EXPECT_EQ(menu->rect, irr::core::rect<s32>(64, 44, 96, 76)) << "2 x 2 cells of 16 around (80, 60)";
    ASSERT_EQ(menu->buttons.size(), 1u);
    CGridButton* button = menu->buttons[0];
    EXPECT_EQ(button->command, 4) << "taking the item out";
    EXPECT_EQ(button->caption, "Wood");
    EXPECT_FALSE(button->relay);
    EXPECT_TRUE(menu->deleteAfterClick) << "one item";

    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(button->screenPosition, core::vector2di(64, 44)) << "drawn in the frame";
    image->drop();

    irr::IrrlichtDevice* device = graphics->getDevice();
    orvtest::postMouse(device, irr::EMIE_MOUSE_MOVED, 70, 50, 0);
    frame()->drop();
    EXPECT_TRUE(button->hovered);
    EXPECT_EQ(hud->hoveredGridButton, button);
    orvtest::postMouse(device, irr::EMIE_LMOUSE_PRESSED_DOWN, 70, 50, irr::EMBSM_LEFT);
    frame()->drop();
    orvtest::postMouse(device, irr::EMIE_LMOUSE_LEFT_UP, 70, 50, 0);

    // The world: the wood is out of the inventory, in the character's hands.
    EXPECT_FALSE(character->inventory->isInInventory(wood));
    EXPECT_FALSE(wood->isInInventory());
    EXPECT_EQ(character->getCarriedBlob(), wood);
    // The menu closed by its click: handed over at the next frame, gone at
    // the deletion pass, which clears the inventory's pointer.
    frame()->drop();
    EXPECT_TRUE(hud->menus.empty());
    FlushDeferredDeletes(true);
    EXPECT_EQ(character->inventory->getGridMenu(), nullptr);
    EXPECT_EQ(hud->hoveredGridButton, nullptr);

    gridMetrics() = GridMetrics{};
    CActor::SetPlayerRef(&character->controllerPlayer, nullptr);
}

// The local player's character dies with its inventory menu open: the menu
// leaves the HUD in that same tick, before any frame, so nothing draws it or
// hovers or clicks it for the dead blob; the deletion pass then clears the
// inventory's pointer. A modal menu stays, as with every clearing of menus.
TEST_F(DrawingPassScene, AnOpenInventoryMenuGoesWithItsOwnersDeath)
{
    CBlob* character = characterWithWood();
    ASSERT_NE(character, nullptr);
    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    LocalPlayerScope local;
    ASSERT_NE(local.me, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, local.me);
    ASSERT_TRUE(character->isMyPlayer());
    CGridMenu* modal = new CGridMenu(hud.get(), nullptr, core::vector2di(1, 1), core::vector2di(20, 20), "Kept");
    modal->modal = true;
    character->CreateInventoryMenu(Vec2f(80, 60));
    CGridMenu* menu = character->inventory->getGridMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(hud->menus, (std::vector<CGridMenu*>{modal, menu}));
    irr::IrrlichtDevice* device = graphics->getDevice();
    orvtest::postMouse(device, irr::EMIE_MOUSE_MOVED, 70, 50, 0);
    frame()->drop();
    ASSERT_EQ(menu->buttons.size(), 1u);
    EXPECT_EQ(hud->hoveredGridButton, menu->buttons[0]);

    character->SetDead(true, 30);
    EXPECT_EQ(hud->menus, std::vector<CGridMenu*>{modal}) << "gone in the tick of the death";
    EXPECT_EQ(hud->hoveredGridButton, nullptr);
    orvtest::postMouse(device, irr::EMIE_MOUSE_MOVED, 71, 51, 0);
    frame()->drop();
    EXPECT_EQ(hud->hoveredGridButton, nullptr);
    FlushDeferredDeletes(true);
    EXPECT_EQ(character->inventory->getGridMenu(), nullptr);
    EXPECT_EQ(hud->menus, std::vector<CGridMenu*>{modal});
    hud->ClearMenus(true);
    FlushDeferredDeletes(true);
    gridMetrics() = GridMetrics{};
    CActor::SetPlayerRef(&character->controllerPlayer, nullptr);
}

// Engine command 6 (show inventory) opens the receiver's inventory menu at
// the mouse for the local player's own blob, and for nobody else's.
TEST_F(DrawingPassScene, AShowInventoryCommandOpensTheMenuForTheLocalPlayersBlob)
{
    CFileMatcher::InitFiles();
    loadBaseMap();
    SetGridMenusSize(16, 1, 14);
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* other = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(220, 180));
    CBlob* wood = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(240, 180));
    ASSERT_TRUE(character && other && wood);
    tick(10);
    ASSERT_TRUE(character->server_PutInInventory(wood));
    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    LocalPlayerScope local;
    ASSERT_NE(local.me, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, local.me);
    ASSERT_TRUE(character->isMyPlayer());
    CControls::localControls(0)->mouseScreenPos = irr::core::vector2di(80, 60);
    auto show = [](CBlob* receiver, u16 caller) {
        CBitStream params;
        params.write_u16(caller);
        params.ResetBitIndex();
        return receiver->HandleEngineCommand(6, params);
    };
    EXPECT_TRUE(show(character, other->getNetworkID()));
    EXPECT_EQ(character->inventory->getGridMenu(), nullptr) << "the caller is nobody's here";
    EXPECT_TRUE(show(character, character->getNetworkID()));
    CGridMenu* menu = character->inventory->getGridMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(hud->menus, std::vector<CGridMenu*>{menu});
    EXPECT_EQ(menu->getOwner(), character);
    ASSERT_EQ(menu->buttons.size(), 1u);
    EXPECT_EQ(menu->buttons[0]->caption, "Wood");
    EXPECT_EQ(menu->rect, irr::core::rect<s32>(64, 44, 96, 76)) << "2 x 2 cells of 16 around the mouse (80, 60)";
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(menu->buttons[0]->screenPosition, menu->rect.UpperLeftCorner) << "drawn in the frame";
    image->drop();
    character->ClearMenus();
    FlushDeferredDeletes(true);
    gridMetrics() = GridMetrics{};
    CControls::localControls(0)->mouseScreenPos = irr::core::vector2di(0, 0);
    CActor::SetPlayerRef(&character->controllerPlayer, nullptr);
}

// The local player's blob gets an inventory button over another blob whose
// inventory it can reach (here a character nobody plays): empty, it opens
// the menu (frame 20); with an item inside, frame 13; while the blob holds
// something the inventory takes, it puts it in (wire command 7 with the
// blob's net id). No button over the blob itself.
TEST_F(DrawingPassScene, InteractButtonsOfferTheInventoriesWithinReach)
{
    CFileMatcher::InitFiles();
    loadBaseMap();
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* crate = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(252, 180));
    CBlob* wood = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(240, 180));
    ASSERT_TRUE(character && crate && wood);
    ASSERT_NE(crate->inventory, nullptr);
    tick(10);
    std::unique_ptr<CHUD> hud = makeHud(*graphics);
    LocalPlayerScope local;
    CPlayer* me = local.me;
    ASSERT_NE(me, nullptr);
    character->SetPlayer(me);
    ASSERT_TRUE(character->isMyPlayer());
    ASSERT_NE(character->controls, nullptr);

    auto inventoryButtons = [&] {
        std::vector<CButton*> found;
        for (CButton* button : hud->buttons)
            if (button->getAttached() == crate && (button->opensInventory || button->command == 7))
                found.push_back(button);
        return found;
    };
    character->ShowInteractButtons();
    std::vector<CButton*> found = inventoryButtons();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0]->opensInventory);
    EXPECT_EQ(found[0]->frame, 20) << "an empty crate";
    EXPECT_EQ(found[0]->offset, crate->inventoryButtonPos) << "the offset as it is";
    for (CButton* button : hud->buttons)
        EXPECT_NE(button->getAttached(), character) << "no inventory button over the caller itself";

    character->ClearButtons();
    ASSERT_TRUE(crate->server_PutInInventory(wood));
    character->ShowInteractButtons();
    found = inventoryButtons();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->frame, 13) << "a crate with an item";

    character->ClearButtons();
    CBlob* plank = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(236, 180));
    ASSERT_NE(plank, nullptr);
    ASSERT_TRUE(character->server_AttachTo(plank, "PICKUP"));
    ASSERT_EQ(character->getCarriedBlob(), plank);
    character->ShowInteractButtons();
    found = inventoryButtons();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0]->opensInventory);
    EXPECT_EQ(found[0]->command, 7) << "puts the carried blob in";
    CBitStream params = found[0]->parameters;
    params.ResetBitIndex();
    EXPECT_EQ(params.read_u16(), character->getNetworkID());

    character->ClearButtons();
    FlushDeferredDeletes(true);
    character->SetPlayer(nullptr);
}

// An inventory menu made for a viewer sends the transfer command with the
// item, the viewer and the holder; an item put in later refills the open
// menu (wood stacks on wood, its id riding on the stack's top); a second
// menu opened with two items stays open after a click, and the first one
// stays open on the HUD, no longer the inventory's.
TEST_F(DrawingPassScene, AnInventoryMenuForAViewerRefillsAsItemsComeIn)
{
    CFileMatcher::InitFiles();
    loadBaseMap();
    CBlob* holder = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(236, 180));
    CBlob* viewer = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(250, 180));
    CBlob* first = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(240, 180));
    CBlob* second = server_CreateBlob("Entities/Wood.cfg", 0, Vec2f(244, 180));
    ASSERT_TRUE(holder && viewer && first && second);
    tick(5);
    ASSERT_TRUE(holder->server_PutInInventory(first));
    std::unique_ptr<CHUD> hud = makeHud(*graphics);

    holder->inventory->CreateInventoryMenu(core::vector2di(80, 60), viewer);
    CGridMenu* menu = holder->inventory->getGridMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(holder->inventory->getMenuViewer(), viewer);
    ASSERT_EQ(menu->buttons.size(), 1u);
    CGridButton* top = menu->buttons[0];
    EXPECT_EQ(top->command, 5);
    EXPECT_FALSE(top->relay);
    auto ids = [](CGridButton* b) { return orvtest::u16Values(b->parameters); };
    EXPECT_EQ(ids(top), (std::vector<u16>{first->getNetworkID(), viewer->getNetworkID(), holder->getNetworkID()}));

    ASSERT_TRUE(holder->server_PutInInventory(second));
    ASSERT_EQ(menu->buttons.size(), 2u) << "refilled";
    EXPECT_EQ(pendingDeferredDeletes(), 1u) << "the old button waits for the deletion pass";
    CGridButton* newTop = menu->cellAt(0, 0);
    ASSERT_NE(newTop, nullptr);
    EXPECT_EQ(ids(newTop).size(), 4u) << "the stacked wood's id rides on the top";
    EXPECT_TRUE(menu->deleteAfterClick);
    FlushDeferredDeletes(true);

    holder->inventory->CreateInventoryMenu(core::vector2di(80, 60), nullptr);
    CGridMenu* again = holder->inventory->getGridMenu();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, menu);
    EXPECT_FALSE(again->deleteAfterClick) << "two items";
    EXPECT_EQ(hud->menus.size(), 2u);
    ASSERT_FALSE(again->buttons.empty());
    EXPECT_EQ(again->buttons[0]->command, 4);
    hud->ClearMenus(true);
    FlushDeferredDeletes(true);
    EXPECT_EQ(holder->inventory->getGridMenu(), nullptr);
    hud.reset();
}

// ---- what the world's objects draw over their sprites ----------------------

// The world camera fixed where the golden scenes look, the program's hooks
// in place (blobs and paths find their screen points through the camera),
// the scheduler at a tick, a debug level and the game screen shown; put
// back at the end.
struct WorldObjectsScope
{
    WorldObjectsScope(CGraphics& graphics, int debugLevel, u64 tick)
        : app(getApplicationState()), scheduler(getTaskScheduler()), savedGameState(graphics.gameState),
          graphicsRef(graphics)
    {
        if (!app) {
            ownApp = std::make_unique<CApplicationState>();
            app = ownApp.get();
        }
        if (!scheduler) {
            ownScheduler = std::make_unique<CTaskScheduler>(30);
            scheduler = ownScheduler.get();
        }
        CCamera* camera = getCurrentCamera();
        EXPECT_NE(camera, nullptr);
        installDrawingPassHooks();
        if (camera)
            camera->setPosition(Vec2f(232, 168));
        graphics.interpolationFactor = 1.0f;
        graphics.gameState = 0;
        if (app) {
            savedDebug = app->g_debug;
            app->g_debug = debugLevel;
        }
        if (scheduler) {
            savedTick = scheduler->tickCount;
            scheduler->tickCount = tick;
        }
        CControls* controls = CControls::localControls(0);
        savedMouse = controls->mouseWorldPos;
        controls->mouseWorldPos = Vec2f(-1000, -1000);
    }
    ~WorldObjectsScope()
    {
        if (app)
            app->g_debug = savedDebug;
        if (scheduler)
            scheduler->tickCount = savedTick;
        graphicsRef.gameState = savedGameState;
        CControls::localControls(0)->mouseWorldPos = savedMouse;
    }
    void setTick(u64 tick)
    {
        if (scheduler)
            scheduler->tickCount = tick;
    }
    std::unique_ptr<CApplicationState> ownApp;
    std::unique_ptr<CTaskScheduler> ownScheduler;
    CApplicationState* app;
    CTaskScheduler* scheduler;
    int savedGameState;
    CGraphics& graphicsRef;
    int savedDebug = 0;
    u64 savedTick = 0;
    Vec2f savedMouse;
};

// The pixels whose colour differs between two frames of one size.
int differingPixels(irr::video::IImage& a, irr::video::IImage& b)
{
    int n = 0;
    const irr::core::dimension2d<u32> size = a.getDimension();
    for (u32 y = 0; y < size.Height; ++y)
        for (u32 x = 0; x < size.Width; ++x)
            n += !orvtest::sameColour(orvtest::pixelAt(a, x, y), orvtest::pixelAt(b, x, y), 2);
    return n;
}

// The pixels of a colour in the rows from y0 to y1 (the whole frame by default).
int countColourIn(irr::video::IImage& image, u32 colour, int tolerance, u32 y0, u32 y1)
{
    int n = 0;
    const irr::core::dimension2d<u32> size = image.getDimension();
    for (u32 y = y0; y < std::min(y1, size.Height); ++y)
        for (u32 x = 0; x < size.Width; ++x)
            n += orvtest::sameColour(orvtest::pixelAt(image, x, y), colour, tolerance);
    return n;
}

int countColour(irr::video::IImage& image, u32 colour, int tolerance = 8)
{
    int n = 0;
    const irr::core::dimension2d<u32> size = image.getDimension();
    for (u32 y = 0; y < size.Height; ++y)
        for (u32 x = 0; x < size.Width; ++x)
            n += orvtest::sameColour(orvtest::pixelAt(image, x, y), colour, tolerance);
    return n;
}

// A crate whose scripts failed blinks a red ring; the local player's frozen
// character blinks a ring and its screen shows the moderator's notice. Off
// the beat both rings are gone and the notice stays. With the mouse over
// the crate, each frame holds it where it was a tick ago, without speed.
TEST_F(DrawingPassScene, GoldenBlobNoticesFailedScriptsAndFrozenPlayer)
{
    loadBaseMap();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(216, 176));
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(248, 176));
    ASSERT_TRUE(crate && character);
    tick(40);
    WorldObjectsScope scope(*graphics, 0, 40);
    LocalPlayerScope local;
    ASSERT_NE(local.me, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, local.me);
    local.me->freeze = true;
    crate->brokenScripts = true;

    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-blob-notices");
    EXPECT_TRUE(golden.matched) << golden.report;
    const int red = countColour(*image, 0xFFFF0000), notice = countColour(*image, 0xFFFF1E1E, 30);
    EXPECT_GT(red, 20) << "the failed-script ring";
    EXPECT_GT(notice, 10) << "the frozen notice";
    image->drop();

    // Off the beat (tick 55: 55 % 20 = 15, 55 % 30 = 25): no rings, the notice stays.
    scope.setTick(55);
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(countColour(*image, 0xFFFF0000), 0);
    EXPECT_GT(countColour(*image, 0xFFFF1E1E, 30), 10);
    image->drop();

    // The frozen player seen from another screen: the ring only.
    CPlayer* other = getPlayerManager()->AddPlayer(nullptr);
    ASSERT_NE(other, nullptr);
    CActor::SetPlayerRef(&character->controllerPlayer, other);
    other->freeze = true;
    image = frame();
    EXPECT_EQ(countColour(*image, 0xFFFF1E1E, 30), 0);
    image->drop();
    CActor::SetPlayerRef(&character->controllerPlayer, nullptr);
    getPlayerManager()->RemovePlayer(other);

    // The mouse over the crate: it is held at its previous position, still.
    crate->shape->vars.oldpos = crate->getPosition() - Vec2f(3, 0);
    crate->shape->SetVelocity(Vec2f(2, -1));
    const Vec2f previous = crate->shape->vars.oldpos;
    CControls::localControls(0)->mouseWorldPos = crate->getPosition();
    frame()->drop();
    EXPECT_EQ(crate->getPosition(), previous);
    EXPECT_EQ(crate->shape->vars.vel, Vec2f(0, 0));
    EXPECT_EQ(crate->position, previous);
}

// At debug level 3 every blob has its two outlines, the blob under the
// mouse its label, and the physics world its shapes' outlines.
TEST_F(DrawingPassScene, GoldenBlobDebugRingsLabelAndPhysics)
{
    loadBaseMap();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(216, 176));
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(248, 176));
    ASSERT_TRUE(crate && character);
    tick(40);
    WorldObjectsScope scope(*graphics, 3, 40);
    CControls::localControls(0)->mouseWorldPos = character->getPosition();
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-blob-debug");
    EXPECT_TRUE(golden.matched) << golden.report;
    const int outline = countColour(*image, 0xFF5F5A5A, 4);
    EXPECT_GT(countColour(*image, 0xFFFFBED2, 4), 0) << "the character's free attachment point";

    // Level 0: none of it.
    scope.app->g_debug = 0;
    irr::video::IImage* plain = frame();
    EXPECT_LT(countColour(*plain, 0xFF5F5A5A, 4), outline) << "the shape outlines";
    EXPECT_GT(differingPixels(*image, *plain), 200) << "the label and the physics outlines";
    EXPECT_EQ(countColour(*plain, 0xFFFFBED2, 4), 0);
    plain->drop();
    image->drop();
}

// From debug level 2 the character's box2d attachment point (PICKUP, radius
// 4, 3 above it) has its circle, 0xFFFFBED2 while free and 0xFFC3826E while
// it holds a blob, and its name while the mouse lies within the circle.
TEST_F(DrawingPassScene, AttachmentPointsShowTheirCirclesAndTheNameUnderTheMouse)
{
    loadBaseMap();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(200, 176));
    CBlob* character = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(248, 176));
    ASSERT_TRUE(crate && character && character->attachment);
    tick(40);
    WorldObjectsScope scope(*graphics, 2, 40);
    const Vec2f point = character->getPosition() + Vec2f(0, -3);
    const u32 free = 0xFFFFBED2, held = 0xFFC3826E, white = 0xFFFFFFFF;
    struct Row
    {
        int level;
        Vec2f mouse;
        bool circle, name;
    } rows[] = {
        {2, point, true, true},
        {2, point + Vec2f(0, -20), true, false},
        {1, point, false, false},
    };
    for (const Row& row : rows) {
        scope.app->g_debug = row.level;
        CControls::localControls(0)->mouseWorldPos = row.mouse;
        irr::video::IImage* image = frame();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(countColour(*image, free, 4) > 0, row.circle) << row.level;
        EXPECT_EQ(countColour(*image, held, 4), 0);
        EXPECT_EQ(countColourIn(*image, white, 2, 60, 100) > 4, row.name) << row.level << " " << row.mouse.Y;
        image->drop();
    }
    scope.app->g_debug = 2;
    ASSERT_TRUE(character->server_AttachTo(crate, "PICKUP"));
    tick(1);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_GT(countColour(*image, held, 4), 0);
    image->drop();
}

// A bot's path: each segment an arrow between tile centres, the highlighted
// one in its own tint, the zone path in green; nothing at level 0.
TEST_F(DrawingPassScene, GoldenBotPath)
{
    loadBaseMap();
    WorldObjectsScope scope(*graphics, 1, 40);
    CBotPlayer* bot = AddBot("Henry");
    ASSERT_NE(bot, nullptr);
    bot->path = {TilePos{24, 20}, TilePos{27, 18}, TilePos{30, 18}, TilePos{33, 21}};
    bot->pathIndex = 1;
    bot->highPath = {TilePos{23, 15}, TilePos{34, 15}};
    // Only the bot draws: the map's physics outlines stay out of this frame.
    b2World* physics = world->map->physicsWorld;
    world->map->physicsWorld = nullptr;
    irr::video::IImage* image = frame();
    world->map->physicsWorld = physics;
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-bot-path");
    EXPECT_TRUE(golden.matched) << golden.report;
    EXPECT_GT(countColour(*image, 0xFFC8FF00, 4), 10) << "the path";
    EXPECT_GT(countColour(*image, 0xFF16FFFF, 4), 5) << "the highlighted segment";
    EXPECT_GT(countColour(*image, 0xFF169BFF, 4), 10) << "the zone path (its one segment highlighted)";
    image->drop();
    scope.app->g_debug = 0;
    image = frame();
    EXPECT_EQ(countColour(*image, 0xFFC8FF00, 4), 0);
    image->drop();
    bot->Destroy();
}

// The rules' global message with its replacement, at the top of the screen
// of a process with a local player; none while the player list shows.
TEST_F(DrawingPassScene, GoldenGlobalMessageWithAReplacement)
{
    loadBaseMap();
    WorldObjectsScope scope(*graphics, 0, 40);
    LocalPlayerScope local;
    CRules* saved = world->rules;
    auto rules = std::make_unique<CRules>();
    rules->loaded = true;
    rules->SetGlobalMessage("{team} wins");
    rules->AddGlobalMessageReplacement("team", "Red");
    world->rules = rules.get();
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-global-message");
    EXPECT_TRUE(golden.matched) << golden.report;
    EXPECT_GT(countColourIn(*image, 0xFFFFFFFF, 4, 0, 40), 20) << "in the top third";
    // Without the replacement the match itself is drawn.
    rules->RemoveGlobalMessageReplacements();
    irr::video::IImage* unreplaced = frame();
    EXPECT_GT(differingPixels(*image, *unreplaced), 20);
    unreplaced->drop();
    image->drop();
    rules->AddGlobalMessageReplacement("team", "Red");
    graphics->getWindowListOverlay()->playerListShowing = true;
    image = frame();
    EXPECT_EQ(countColourIn(*image, 0xFFFFFFFF, 4, 0, 40), 0) << "hidden under the player list";
    image->drop();
    graphics->getWindowListOverlay()->playerListShowing = false;
    world->rules = saved;
}

// The built-in scoreboard while its key is held: one team's panel with its
// players (names, users, score, kills, deaths, ping) and the spectators.
TEST_F(DrawingPassScene, GoldenScoreboard)
{
    loadBaseMap();
    WorldObjectsScope scope(*graphics, 0, 40);
    installScoreboard();
    std::unique_ptr<CGameSettings> ownGame;
    if (!getGameSettings())
        ownGame = std::make_unique<CGameSettings>();
    CGameSettings* game = getGameSettings();
    ASSERT_NE(game, nullptr);
    const bool savedReady = game->worldReady;
    game->worldReady = true;
    CRules* saved = world->rules;
    auto rules = std::make_unique<CRules>();
    rules->loaded = true;
    rules->showscoreboard = true;
    rules->current_state.set(GAME);
    auto team = std::make_unique<CTeam>(0, rules.get(), 0);
    team->name = L"Red";
    team->color = SColor(0xFFA03030);
    rules->teams.push_back(std::move(team));
    world->rules = rules.get();
    for (u32 i = 0; i < CGraphics::FontSlotCount; ++i)
        graphics->fontHalfHeights[i] = 4;
    LocalPlayerScope local;
    local.me->team = 0;
    local.me->characterName = "Ann";
    local.me->clantag = "[X]";
    local.me->username = "ann";
    local.me->stats[PS_SCORE] = 7;
    local.me->stats[PS_PING] = 3;
    CPlayer* other = getPlayerManager()->AddPlayer(nullptr);
    other->team = 200;
    other->characterName = "Bob";
    other->username = "bob";
    // The list scrolled to the top of this small screen for the frame.
    getPlayerManager()->listTop = 0;
    graphics->getWindowListOverlay()->playerListShowing = true;
    irr::video::IImage* image = frame();
    graphics->getWindowListOverlay()->playerListShowing = false;
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-scoreboard");
    EXPECT_TRUE(golden.matched) << golden.report;
    irr::video::IImage* without = frame();
    EXPECT_GT(differingPixels(*image, *without), 300) << "the panels and their rows";
    without->drop();
    image->drop();
    EXPECT_EQ(getPlayerManager()->listTop, 100) << "two players of one team never scroll";
    getPlayerManager()->RemovePlayer(other);
    world->rules = saved;
    game->worldReady = savedReady;
}

// The sprites' HUD quads: a layer set on the HUD is drawn over the ground
// that hides it in the world, and a crate drawn for the HUD by a script
// layer (moved, turned and tinted) shows beside itself; both gone without
// their draws. Outside the frame nothing is queued, hostile values draw
// nothing or draw as normal, and the copy follows the crate's interpolation.
CBlob* g_hudCrate = nullptr;
Vec2f g_hudOffset(24, -16);
f32 g_hudAngle = 45.0f;
s32 g_hudStyle = 0;
TEST_F(DrawingPassScene, GoldenHudQuadsOverTheWorld)
{
    loadBaseMap();
    CTaskScheduler scheduler(30);
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(236, 180));
    ASSERT_TRUE(crate && crate->sprite);
    CSpriteLayer* badge = crate->sprite->addSpriteLayer("badge", "Sprites/coins.png", 16, 16);
    ASSERT_NE(badge, nullptr);
    badge->SetOffset(Vec2f(0, 16)); // down in the ground
    badge->SetRelativeZ(-500.0f);
    badge->SetHUD(true);
    // The program's hooks: the camera's view (which the sprites' culling
    // uses), and a script layer of this test's own.
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    installDrawingPassHooks();
    camera->setPosition(Vec2f(232, 168));
    // Each tick drawn, as the program draws (the camera settles on its place).
    auto step = [&] {
        ++scheduler.tickCount;
        tick(1);
        frame()->drop();
    };
    for (int i = 0; i < 40; ++i)
        step();
    g_hudCrate = crate;
    g_hudOffset = Vec2f(24, -16);
    g_hudAngle = 45.0f;
    g_hudStyle = 0;
    drawingPassHooks().runScriptLayer = [](DrawLayer layer) {
        if (layer == DrawLayer::postHud && g_hudCrate)
            g_hudCrate->RenderForHUD(g_hudOffset, g_hudAngle, SColor(0xFF80FF80), g_hudStyle);
    };
    // Outside the frame's pass a HUD drawing queues nothing.
    crate->RenderForHUD(Vec2f(0, 0), 0.0f, SColor(0xFFFFFFFF), 0);
    EXPECT_TRUE(render2d::hudQueue.empty());

    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-hud-quads");
    EXPECT_TRUE(golden.matched) << golden.report;
    auto screen = [](Vec2f world) { return Vec2f(world.X - 232 + 80, world.Y - 168 + 60); };
    auto countNear = [&](irr::video::IImage& shot, u32 colour, Vec2f centre) {
        int n = 0;
        for (int dy = -7; dy <= 7; ++dy)
            for (int dx = -7; dx <= 7; ++dx)
                n += orvtest::sameColour(orvtest::pixelAt(shot, u32(centre.X + f32(dx)), u32(centre.Y + f32(dy))),
                                         colour, 10);
        return n;
    };
    const Vec2f at = crate->getPosition();
    const u32 tinted = 0xFF000000 | ((0xA0 * 0x80 / 255) << 16) | (0x68 << 8) | (0x30 * 0x80 / 255);
    EXPECT_GT(countNear(*image, kCoin, screen(at + Vec2f(0, 16))), 20) << "the badge over the ground";
    EXPECT_GT(countNear(*image, tinted, screen(at + Vec2f(24, -16))), 12) << "the crate's HUD copy, tinted";
    image->drop();

    // A style past the script's values draws as normal; numbers that are
    // not numbers draw nothing.
    g_hudStyle = 99;
    image = frame();
    EXPECT_GT(countNear(*image, tinted, screen(at + Vec2f(24, -16))), 12);
    image->drop();
    g_hudStyle = 0;
    g_hudOffset = Vec2f(NAN, 0);
    image = frame();
    EXPECT_EQ(countNear(*image, tinted, screen(at + Vec2f(24, -16))), 0);
    image->drop();
    g_hudOffset = Vec2f(0, 0);
    g_hudAngle = INFINITY;
    image = frame();
    EXPECT_EQ(countNear(*image, tinted, screen(at)), 0);
    image->drop();

    // The copy (straight above the crate) follows the crate half way
    // between its two ticks, as the crate itself does.
    g_hudOffset = Vec2f(0, -24);
    g_hudAngle = 0.0f;
    graphics->interpolationFactor = 0.5f;
    const Vec2f rest = crate->getPosition();
    crate->setPosition(rest + Vec2f(8, 0));
    step();
    const Vec2f first = crate->getPosition();
    crate->setPosition(rest + Vec2f(24, 0));
    ++scheduler.tickCount;
    tick(1);
    const Vec2f second = crate->getPosition();
    image = frame();
    ASSERT_NE(image, nullptr);
    const u32 row = u32(screen(Vec2f(0, (first.Y + second.Y) / 2 - 24)).Y);
    int left = -1;
    for (u32 x = 0; x < 160 && left < 0; ++x)
        if (orvtest::sameColour(orvtest::pixelAt(*image, x, row), tinted, 10))
            left = int(x);
    image->drop();
    EXPECT_GT(second.X - first.X, 12.0f);
    EXPECT_NEAR(f32(left), screen(Vec2f((first.X + second.X) / 2 - 4, 0)).X, 1.5f)
        << "first " << first.X << " second " << second.X;
    graphics->interpolationFactor = 0.0f;
    g_hudCrate = nullptr;
}

// A script texture on the crate's sprite (both forms), a particle thrown from
// it, and a curve it draws from a script layer of the frame.
CBlob* g_splineCrate = nullptr;

TEST_F(DrawingPassScene, ScriptTexturesParticlesAndCurvesOfASprite)
{
    loadBaseMap();
    CBlob* crate = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(216, 176));
    ASSERT_TRUE(crate && crate->sprite);
    tick(40);
    WorldObjectsScope scope(*graphics, 0, 40);
    CScriptTextureTable* table = getScriptTextureTable();
    ASSERT_NE(table, nullptr);
    auto solid = [&](const std::string& name, int w, int h, u32 colour) {
        ImageData* data = ImageData::Create(w, h);
        ASSERT_NE(data, nullptr);
        for (SColor& c : data->pixels)
            c = SColor(colour);
        ASSERT_TRUE(table->createFromData(name, *data));
        data->Release();
    };
    solid("magenta", 32, 8, 0xFFE040A0);
    solid("cyan", 16, 8, 0xFF00FFFF);
    CSprite& sprite = *crate->sprite;
    EXPECT_FALSE(sprite.SetTexture("no such texture", 8, 8));
    EXPECT_EQ(sprite.getTextureName(), "");
    ASSERT_TRUE(sprite.SetTexture("magenta", 8, 8));
    EXPECT_EQ(sprite.getTextureName(), "magenta");
    EXPECT_EQ(sprite.fileName, "_stx_magenta");
    // The first tick's frame of a new quad only places it.
    scope.setTick(41);
    frame()->drop();
    scope.setTick(42);
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    // 8 x 8 pixels of the texture where the crate is (camera at 232, 168).
    EXPECT_GE(countColour(*image, 0xFFE040A0, 4), 48);
    image->drop();
    // The one-argument form keeps the frame size: 8 x 8 of the 16 x 8 texture.
    ASSERT_TRUE(sprite.SetTexture("cyan"));
    EXPECT_EQ(sprite.getFrameWidth(), 8);
    scope.setTick(43);
    frame()->drop();
    scope.setTick(44);
    image = frame();
    EXPECT_EQ(countColour(*image, 0xFFE040A0, 4), 0);
    EXPECT_GE(countColour(*image, 0xFF00FFFF, 4), 48);
    EXPECT_LE(countColour(*image, 0xFF00FFFF, 4), 100);
    image->drop();

    // MakeParticle: a particle with the layer's texture and frame, thrown from
    // half a frame above the sprite.
    const s32 live = particlePool().livecount;
    sprite.MakeParticle(Vec2f(1, -2), 0.25f);
    ASSERT_EQ(particlePool().livecount, live + 1);
    CParticle* made = nullptr;
    for (s32 i = 0; i < CParticlePool::kCapacity && !made; ++i)
        if (particlePool().isLive(particlePool().slot(i)) && particlePool().slot(i)->timeout == 30)
            made = particlePool().slot(i);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->texture, static_cast<void*>(table->getTexture("cyan")));
    EXPECT_EQ(made->position, sprite.getWorldTranslation() - Vec2f(0, 4));
    EXPECT_EQ(made->velocity, Vec2f(1, -2));
    EXPECT_EQ(made->gravity, Vec2f(0, 0.25f));
    EXPECT_FLOAT_EQ(made->damping, 0.995f);
    EXPECT_FLOAT_EQ(made->stylestep, 0.5f) << "two columns of 8";
    EXPECT_FLOAT_EQ(made->framestep, 1.0f);
    EXPECT_EQ(made->framesize, 8);
    EXPECT_FLOAT_EQ(made->height, 4.0f);

    // DrawSpline from a script layer: a curve of 16 points in the colour;
    // outside the frame's pass nothing is drawn (and nothing breaks).
    sprite.DrawSpline(Vec2f(200, 150), Vec2f(260, 150), Vec2f(210, 190), Vec2f(250, 190), 16, 0, SColor(0xFFFFFF00));
    g_splineCrate = crate;
    drawingPassHooks().runScriptLayer = [](DrawLayer layer) {
        if (layer == DrawLayer::postWorld && g_splineCrate)
            g_splineCrate->sprite->DrawSpline(Vec2f(200, 150), Vec2f(260, 150), Vec2f(210, 190), Vec2f(250, 190),
                                              16, 0, SColor(0xFFFFFF00));
    };
    image = frame();
    ASSERT_NE(image, nullptr);
    // Its ends at (200, 150) and (260, 150): screen (48, 42) and (108, 42);
    // its lowest point (t = 0.5) at (230, 180): screen (78, 72).
    EXPECT_GE(countColour(*image, 0xFFFFFF00, 4), 60);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 78, 72), 0xFFFFFF00, 4) ||
                orvtest::sameColour(orvtest::pixelAt(*image, 78, 71), 0xFFFFFF00, 4));
    image->drop();
    g_splineCrate = nullptr;
    drawingPassHooks().runScriptLayer = nullptr;
    table->destroy("magenta");
    table->destroy("cyan");
}

// The net graph (n_graph 1) over a hosting session: its pane, the caption,
// the received, sent and lost bars with a label over the tall sent bar, and
// the rate texts; n_graph 2 draws the compact bars in the bottom-right
// corner; 0 draws nothing.
TEST_F(DrawingPassScene, GoldenNetGraph)
{
    s16 show = 1;
    CNetGraph graph;
    graph.showVariable = &show;
    for (int i = 0; i < 120; ++i) {
        graph.sentHistory.push_back(i == 60 ? 1800 : 200 + (i * 37) % 400);
        graph.receivedHistory.push_back(100 + (i * 53) % 300);
        graph.badHistory.push_back(i % 40 == 0 ? 6 : 0);
    }
    graph.sentRate = 12000;
    graph.receivedRate = 5000;
    graph.sentRateSum = 240000;
    graph.receivedRateSum = 100000;
    graph.sampleCount = 20;
    net.trafficSent = 420;
    net.trafficReceived = 0;
    g_view = DrawingView{Vec2f(80, 60), 1.0f};
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "overlay-net-graph");
    EXPECT_TRUE(golden.matched) << golden.report;
    EXPECT_GT(countColourIn(*image, 0xFF37FF37, 60, 80, 120), 40) << "the sent bars and texts";
    image->drop();

    show = 2;
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(graph.maxSamples, 15u);
    int corner = 0;
    for (u32 y = 85; y < 115; ++y)
        for (u32 x = 125; x < 155; ++x)
            corner += !orvtest::sameColour(orvtest::pixelAt(*image, x, y), kSky, 4);
    EXPECT_GT(corner, 400) << "the compact pane";
    EXPECT_LT(countColourIn(*image, 0xFFFFFFFF, 30, 0, 120), 5) << "no texts";
    image->drop();

    show = 0;
    image = frame();
    int drawn = 0;
    for (u32 y = 0; y < 120; ++y)
        for (u32 x = 0; x < 160; ++x)
            drawn += !orvtest::sameColour(orvtest::pixelAt(*image, x, y), kSky, 2);
    EXPECT_EQ(drawn, 0);
    image->drop();
}

// The star field of a map's full CreateSky: at midnight its stars show over
// the sky colour in their layer's tint, scrolled by the layer's speed; at
// noon none show; the same seed draws the same sky, another seed another.
TEST_F(DrawingPassScene, GoldenStarFieldAtMidnight)
{
    loadBaseMap();
    CMap& map = *world->map;
    map.SetDayTime(0.0f);
    map.CreateSky(SColor(0xFF101830));
    map.CreateSky(SColor(0xFFFF4040), Vec2f(0.25f, 0.25f), 7, "", 0);
    ASSERT_EQ(map.backgrounds.size(), 1u);
    ASSERT_EQ(skyStarField().vertices.size(), size_t(kStarCount));
    g_view = DrawingView{Vec2f(232, 120), 1.0f};
    // A star: red far above the sky colour's (every star's red is at least
    // 86, its green and blue at most 64 in this tint).
    auto isStar = [](u32 pixel) { return irr::video::SColor(pixel).getRed() > 70; };
    auto stars = [&](irr::video::IImage& shot) {
        int n = 0;
        for (u32 y = 0; y < 24; ++y)
            for (u32 x = 0; x < 160; ++x)
                n += isStar(orvtest::pixelAt(shot, x, y));
        return n;
    };
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-stars");
    EXPECT_TRUE(golden.matched) << golden.report;
    const int midnight = stars(*image);
    EXPECT_GT(midnight, 60) << "about a quarter of the field's 2000 stars lie on the screen, most below the castle";
    EXPECT_LT(midnight, 400);
    // The tint: every star is redder than it is green or blue.
    for (u32 y = 0; y < 24; ++y)
        for (u32 x = 0; x < 160; ++x) {
            const irr::video::SColor c(orvtest::pixelAt(*image, x, y));
            if (isStar(c.color))
                EXPECT_GT(c.getRed(), std::max(c.getGreen(), c.getBlue())) << x << "," << y;
        }

    // The view moves 16 pixels right: the stars move 4 pixels left with the
    // layer's quarter speed.
    g_view = DrawingView{Vec2f(248, 120), 1.0f};
    irr::video::IImage* moved = frame();
    ASSERT_NE(moved, nullptr);
    int same = 0, bright = 0;
    for (u32 y = 0; y < 24; ++y)
        for (u32 x = 0; x + 4 < 160; ++x) {
            const irr::video::SColor c(orvtest::pixelAt(*image, x + 4, y));
            if (!isStar(c.color))
                continue;
            ++bright;
            same += orvtest::sameColour(orvtest::pixelAt(*moved, x, y), c.color, 2);
        }
    EXPECT_GT(bright, 40);
    EXPECT_GE(same, bright - 2);
    moved->drop();
    g_view = DrawingView{Vec2f(232, 120), 1.0f};

    // The same seed again draws the same sky; another seed another one.
    map.CreateSky(SColor(0xFFFF4040), Vec2f(0.25f, 0.25f), 7, "", 0);
    ASSERT_EQ(map.backgrounds.size(), 1u);
    irr::video::IImage* again = frame();
    EXPECT_EQ(differingPixels(*image, *again), 0);
    again->drop();
    map.CreateSky(SColor(0xFFFF4040), Vec2f(0.25f, 0.25f), 8, "", 0);
    irr::video::IImage* other = frame();
    EXPECT_GT(differingPixels(*image, *other), 50);
    other->drop();

    // Noon: no star.
    map.SetDayTime(0.5f);
    irr::video::IImage* noon = frame();
    EXPECT_EQ(stars(*noon), 0);
    noon->drop();
    image->drop();
}

// A client waiting for the server's next map names it on the ticks of the
// blink; a process that hosts the server shows nothing.
TEST_F(DrawingPassScene, WaitingForTheNextMapBlinksOnAClient)
{
    loadBaseMap();
    WorldObjectsScope scope(*graphics, 0, 40);
    net.mapLoading = true;
    net.mapLoadingName = "Meadow";
    auto white = [&] {
        irr::video::IImage* image = frame();
        const int n = countColour(*image, 0xFFFFFFFF, 4);
        image->drop();
        return n;
    };
    processRole().hostsServer = false;
    const int plain = [&] {
        net.mapLoading = false;
        const int n = white();
        net.mapLoading = true;
        return n;
    }();
    const std::pair<u64, bool> ticks[] = {{40, true}, {50, true}, {51, false}, {59, false}, {60, true}};
    for (const auto& [at, shown] : ticks) {
        scope.setTick(at);
        EXPECT_EQ(white() > plain + 20, shown) << "tick " << at;
    }
    scope.setTick(40);
    net.mapLoadingName.clear();
    EXPECT_LE(white(), plain) << "no name, no notice";
    net.mapLoadingName = "Meadow";
    processRole().hostsServer = true;
    EXPECT_LE(white(), plain) << "the hosting process shows nothing";
    net.mapLoading = false;
}

// The map's physics step feeds the "Physics" graph's "ms" series once a tick
// while a driver draws; under the null driver it takes no sample.
TEST_F(DrawingPassScene, ThePhysicsStepFeedsItsTimeGraphOnlyWithADrawingDriver)
{
    loadBaseMap();
    ASSERT_NE(world->map->physicsWorld, nullptr);
    CTimeGraphOverlay* physics = CTimeGraphOverlay::find("Physics");
    ASSERT_NE(physics, nullptr);
    auto samples = [&] {
        auto it = physics->getSeries().find("ms");
        return it == physics->getSeries().end() ? size_t(0) : it->second.seconds.size();
    };
    graphics->v_driver = 0;
    const size_t before = samples();
    world->map->Update();
    EXPECT_EQ(samples(), before) << "no sample under the null driver";
    graphics->v_driver = 1;
    for (int i = 0; i < 3; ++i)
        world->map->Update();
    const size_t width = size_t(physics->rect.x2 - physics->rect.x1);
    EXPECT_EQ(samples(), std::min(before + 3, width));
    const auto& series = physics->getSeries().at("ms");
    EXPECT_GE(series.seconds.back(), 0.0f);
    EXPECT_EQ(series.colours.back(), CTimeGraphOverlay::sampleColour(series.seconds.back()));
}

// A time graph fed known samples, drawn by the frame's overlay pass: its dark
// box, its title, the label of its peak and the line green to red.
TEST_F(DrawingPassScene, GoldenTimeGraphOfKnownSamples)
{
    CTimeGraphOverlay* graph = CTimeGraphOverlay::find("Test graph");
    if (!graph)
        graph = CTimeGraphOverlay::create("Test graph", {4, 40, 124, 100}, 2000.0f);
    ASSERT_NE(graph, nullptr);
    struct Off
    {
        CTimeGraphOverlay* g;
        ~Off() { g->enabled = false; }
    } off{graph};
    // A full strip: 120 samples rising to 12 ms and falling again (the
    // oldest of the 130 drop out).
    for (int i = 0; i < 130; ++i) {
        const int step = i % 60;
        const double seconds = 0.0004 * (step < 30 ? step : 60 - step);
        graph->addSample("ms", CTimeGraphOverlay::sampleColour(seconds), f32(seconds));
    }
    ASSERT_EQ(graph->getSeries().at("ms").seconds.size(), 120u);
    graph->enabled = true;
    installDrawingPassHooks();
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "overlay-time-graph");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The box is dark over the sky.
    EXPECT_FALSE(orvtest::sameColour(orvtest::pixelAt(*image, 120, 45), kSky, 8));
    image->drop();

    graph->enabled = false;
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 120, 45), kSky, 8)) << "a disabled graph draws nothing";
    image->drop();
}

TEST(ScreenFlash, FadesFromItsBaseAlphaToNothingOverItsTime)
{
    struct Case
    {
        u8 alpha;
        f32 time;
        u64 start, now;
        u32 colour;
    };
    const Case cases[] = {
        {128, 0.75f, 1000, 1000, 0x80FF0000},  // at its start: the base alpha
        {128, 1.0f, 1000, 1500, 0x40FF0000},   // half way: half
        {128, 0.75f, 1000, 1750, 0},           // over
        {128, 0.75f, 1000, 2000, 0},           // long over
        {128, 0.75f, 2000, 1000, 0x80FF0000},  // a clock that went back
        {0, 0.75f, 1000, 1000, 0},             // no alpha
        {128, 0.0f, 1000, 1000, 0},            // no time
        {128, -1.0f, 1000, 1000, 0},           // a negative time
        {255, 1e30f, 0, 1000000, 0xFFFF0000},  // all but endless
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenFlashColourAt(0x00FF0000u | u32(c.alpha) << 24, c.alpha, c.time, c.start, c.now), c.colour)
            << int(c.alpha) << " " << c.time << " " << c.now - c.start;
    EXPECT_EQ(screenFlashColourAt(0x80FF0000, 128, std::nanf(""), 0, 0), 0u);
}

// A red flash half faded over the Base map: the frame is tinted by a quarter
// of red; once its time is over the frame is the map's own again.
TEST_F(DrawingPassScene, GoldenScreenFlashHalfFaded)
{
    loadBaseMap();
    g_view = DrawingView{Vec2f(232, 168), 1.0f};
    const u64 nowMs = u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
    // A long flash half way through, so that the frame's own time hardly moves it.
    graphics->screenFlashColour = 0x80FF0000;
    graphics->screenFlashAlpha = 128;
    graphics->screenFlashTime = 2000.0f;
    graphics->screenFlashStart = nowMs - 1000000;
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-screen-flash");
    EXPECT_TRUE(golden.matched) << golden.report;
    EXPECT_FALSE(orvtest::sameColour(orvtest::pixelAt(*image, 150, 2), kSky, 8)) << "the sky is tinted";
    image->drop();

    graphics->screenFlashTime = 0.75f;
    image = frame();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, 150, 2), kSky)) << "a faded flash draws nothing";
    image->drop();
    graphics->screenFlashStart = 0;
}

namespace {
// The Base game's fire, smoke and water images, copied into the scene's folder.
void copyBaseFloodImages(const ScratchDir& dir)
{
    for (const char* file : {"Sprites/LargeFire.png", "Sprites/LargeSmoke.png", "Sprites/FireFlash.png",
                             "Sprites/Water/WaterTiles.png"})
        filetest::writeFile(dir.file(file), readText(orvtest::sourceDir() + "/Base/" + file));
    CFileMatcher::InitFiles();
}

// Live particles whose texture is the given one.
int particlesWithTexture(const void* texture)
{
    int n = 0;
    CParticlePool& pool = particlePool();
    for (s32 i = 0; i < pool.highwater; ++i)
        n += pool.isLive(pool.slot(i)) && texture && pool.slot(i)->texture == texture;
    return n;
}
} // namespace

// The Base map's wooden pillar on fire and a pool of water beside it, drawn
// from the Base game's images: a flame two tiles wide over each burning
// tile, the pool's surface and body. Burning tiles start smoke and flashes
// once a tick, however many frames the tick draws.
TEST_F(DrawingPassScene, GoldenFireAndWater)
{
    copyBaseFloodImages(dir);
    installParticles();
    loadBaseMap();
    CMap& map = *world->map;
    ASSERT_TRUE(map.fire && map.water);
    ASSERT_NE(map.fire->texture, nullptr);
    ASSERT_NE(map.water->texture, nullptr);
    EXPECT_EQ(map.fire->texture, driver->findTexture("Sprites/LargeFire.png"));
    for (s32 y = 19; y <= 22; ++y)
        map.fire->setTile(30, y, true);
    for (s32 x = 33; x <= 37; ++x)
        for (s32 y = 21; y <= 22; ++y)
            map.water->setTile(x, y, true);
    WorldObjectsScope scope(*graphics, 0, 40);
    particlePool().Reset();
    clearParticleBatches();
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-fire-water");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The flames' outer red and the water's surface line show.
    EXPECT_GT(countColour(*image, 0xFFFFE66E, 12), 10) << "flames";
    int waterBlue = 0;
    for (u32 y = 0; y < 120; ++y)
        for (u32 x = 0; x < 160; ++x) {
            const SColor c(orvtest::pixelAt(*image, x, y));
            waterBlue += c.getBlue() > c.getRed() + 60 && c.getBlue() > c.getGreen() + 30;
        }
    EXPECT_GT(waterBlue, 5 * 2 * 8 * 8 / 2) << "the pool";
    // The pool's body and its surface, blended at the water's alpha.
    expectWaterBlendedAt(*image, 130, 70);
    expectWaterBlendedAt(*image, 120, 61);
    // Three ticks on, the flames show their next frames and the water's
    // surface has moved with its wave.
    scope.setTick(43);
    irr::video::IImage* later = frame();
    ASSERT_NE(later, nullptr);
    EXPECT_GT(differingPixels(*image, *later), 40);
    later->drop();
    image->drop();
    particlePool().Reset();
    clearParticleBatches();

    // Smoke and flashes: over a run of ticks some burning tiles start them,
    // each tick once.
    irr::video::ITexture* smoke = driver->findTexture("Sprites/LargeSmoke.png");
    int started = 0;
    for (u64 t = 41; t < 200 && started == 0; ++t) {
        scope.setTick(t);
        frame()->drop();
        started = particlePool().livecount;
        if (started > 0) {
            frame()->drop();
            EXPECT_EQ(particlePool().livecount, started) << "a second frame of tick " << t << " starts nothing";
        }
    }
    EXPECT_GT(started, 0);
    smoke = smoke ? smoke : driver->findTexture("Sprites/LargeSmoke.png");
    irr::video::ITexture* flash = driver->findTexture("Sprites/FireFlash.png");
    EXPECT_EQ(particlesWithTexture(smoke) + particlesWithTexture(flash), started);
}

// The Base map's own fire and water, in data without the layers' images:
// the layers have no texture and draw nothing (no placeholder boxes).
TEST_F(DrawingPassScene, FloodLayersWithoutTheirImagesDrawNothing)
{
    loadBaseMap();
    CMap& map = *world->map;
    EXPECT_TRUE(map.fire->isSet(40, 21));
    EXPECT_TRUE(map.water->isSet(45, 22));
    EXPECT_EQ(map.fire->texture, nullptr);
    EXPECT_EQ(map.water->texture, nullptr);
    render2d::discardQueues();
    map.fire->Render(ChunkLayerView{0.0f, 0.0f, 512.0f, 256.0f, 7});
    map.water->Render(ChunkLayerView{0.0f, 0.0f, 512.0f, 256.0f, 7});
    EXPECT_TRUE(render2d::worldQueue.vertices.empty());
}

// The flood layers draw only the tiles the view shows (water one tile
// beyond it): a map full of fire and water costs the visible tiles' quads,
// a view no number describes draws nothing, and bits beyond the map's
// tiles (a stream may carry them) are skipped.
TEST_F(DrawingPassScene, FloodLayersDrawOnlyTheVisibleTiles)
{
    copyBaseFloodImages(dir);
    loadBaseMap();
    CMap& map = *world->map;
    ASSERT_NE(map.fire->texture, nullptr);
    ASSERT_NE(map.water->texture, nullptr);
    map.fire->changeEachChunk([](MapChunk& chunk) { chunk.mask = ~u64(0); });
    map.water->changeEachChunk([](MapChunk& chunk) { chunk.mask = ~u64(0); });
    render2d::discardQueues();
    auto quadsOf = [&](CMapChunkLayer& layer, ChunkLayerView view) {
        layer.Render(view);
        const size_t vertices = render2d::worldQueue.vertices.size();
        render2d::discardQueues();
        return vertices / 4;
    };
    // Tiles 10..19 by 5..12: the chunks 1..2 by 0..1 hold them.
    ChunkLayerView view{80.0f, 40.0f, 159.0f, 103.0f, 7};
    EXPECT_EQ(quadsOf(*map.fire, view), size_t(2 * 8) * (2 * 8));
    // Water: tiles 9..20 by 4..13, chunks 1..2 by 0..1.
    EXPECT_EQ(quadsOf(*map.water, view), size_t(2 * 8) * (2 * 8));
    // The whole map and beyond: every tile once, none of the bits past the
    // map's 64 x 32 tiles (the grid's extra column and row of chunks).
    ChunkLayerView all{-1.0e9f, -1.0e9f, 1.0e9f, 1.0e9f, 7};
    EXPECT_EQ(quadsOf(*map.fire, all), size_t(64 * 32));
    EXPECT_EQ(quadsOf(*map.water, all), size_t(64 * 32));
    for (f32 bad : {NAN, INFINITY}) {
        ChunkLayerView odd{bad, 0.0f, 100.0f, 100.0f, 7};
        EXPECT_EQ(quadsOf(*map.fire, odd), 0u);
        EXPECT_EQ(quadsOf(*map.water, odd), 0u);
    }
    // The second look: a body quad for each wet tile and lines where the
    // water meets open air (none inside a map full of water, only along its
    // top row).
    CRules* saved = world->rules;
    auto rules = std::make_unique<CRules>();
    rules->map_water_render_style = 1;
    world->rules = rules.get();
    EXPECT_EQ(quadsOf(*map.water, all), size_t(64 * 32 + 64));
    world->rules = saved;
}

namespace {
// A small explosion's sheet: four frames of 16 x 16 in one column, an
// orange ring each.
ArgbImage explosionSheet()
{
    ArgbImage image = blank(16, 64);
    for (u32 f = 0; f < 4; ++f)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
                if (d <= 36 && d >= 9)
                    image.pixels[size_t(f * 16 + u32(y)) * 16 + size_t(x)] = 0xFFFF9020;
            }
    return image;
}

int liveWithColour(u32 colour)
{
    int n = 0;
    CParticlePool& pool = particlePool();
    for (s32 i = 0; i < pool.highwater; ++i)
        n += pool.isLive(pool.slot(i)) && pool.slot(i)->colour.color == colour;
    return n;
}

std::string joinedLines(const ConsoleCapture& capture)
{
    std::string all;
    for (const auto& line : capture.lines)
        all += line.text + "\n";
    return all;
}

int liveWithWaterMode(u8 mode)
{
    int n = 0;
    CParticlePool& pool = particlePool();
    for (s32 i = 0; i < pool.highwater; ++i)
        n += pool.isLive(pool.slot(i)) && pool.slot(i)->watermode == mode;
    return n;
}

// The local player's blob dying tints the screen 0xFA190000 and shakes the
// camera for 15 ticks at strength 5; another player's death, or a bot's, does
// neither.
TEST_F(DrawingPassScene, TheLocalPlayersDeathTintsTheScreenAndShakesTheCamera)
{
    loadBaseMap();
    CBlob* mine = server_CreateBlob("Entities/Character.cfg", 0, Vec2f(248, 176));
    CBlob* theirs = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(216, 176));
    CBlob* bots = server_CreateBlob("Entities/Character.cfg", 1, Vec2f(232, 176));
    ASSERT_TRUE(mine && theirs && bots);
    tick(10);
    WorldObjectsScope scope(*graphics, 0, 40);
    LocalPlayerScope local;
    ASSERT_NE(local.me, nullptr);
    CPlayer* other = getPlayerManager()->AddPlayer(nullptr);
    ASSERT_NE(other, nullptr);
    CActor::SetPlayerRef(&theirs->controllerPlayer, other);
    CActor::SetPlayerRef(&mine->controllerPlayer, local.me);
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    graphics->screenFlashStart = 0;
    graphics->screenFlashTime = 1000.0f; // the tint holds while the frame is drawn
    camera->shakeMagnitude = 0;
    camera->shakeTime = 0;
    theirs->SetDead(true, 30);
    local.me->bot = true;
    CActor::SetPlayerRef(&bots->controllerPlayer, local.me);
    bots->SetDead(true, 30);
    local.me->bot = false;
    EXPECT_EQ(graphics->screenFlashStart, 0u);
    EXPECT_EQ(camera->shakeMagnitude, 0);

    mine->SetDead(true, 30);
    EXPECT_EQ(graphics->screenFlashColour, 0xFA190000u);
    EXPECT_EQ(graphics->screenFlashAlpha, 0xFA);
    EXPECT_NE(graphics->screenFlashStart, 0u);
    EXPECT_EQ(camera->shakeMagnitude, 5);
    EXPECT_NEAR(camera->shakeTime, 15.0f, 0.05f) << "at the camera: the shake root of 1";
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    // The sky (0x6890C8) under the tint: almost its dark red.
    const u32 sky = orvtest::pixelAt(*image, 4, 4);
    const u32 r = (sky >> 16) & 0xFF, g = (sky >> 8) & 0xFF, b = sky & 0xFF;
    EXPECT_LE(r, 0x20u) << std::hex << sky;
    EXPECT_GE(r, 0x14u) << std::hex << sky;
    EXPECT_LE(g, 0x08u) << std::hex << sky;
    EXPECT_LE(b, 0x08u) << std::hex << sky;
    image->drop();
    graphics->screenFlashStart = 0;
    graphics->screenFlashTime = 0.75f;
    CActor::SetPlayerRef(&mine->controllerPlayer, nullptr);
    CActor::SetPlayerRef(&theirs->controllerPlayer, nullptr);
    CActor::SetPlayerRef(&bots->controllerPlayer, nullptr);
    getPlayerManager()->RemovePlayer(other);
}

// A tile change's pieces on a drawing client: rock 106 throws the same three
// rocks on every hit, dirt 31 one to three dirt pieces, grass five pieces,
// a worked stone a smoke puff above it when the new kind is not solid, old
// kind 196 a dust puff; every change but a placed block or one into air
// bursts the old kind's sheet frame into pixels; from 249 particles nothing.
TEST_F(DrawingPassScene, ATileChangeMakesItsPiecesPuffsAndDebris)
{
    // Each piece's texture of its own width, to tell them apart.
    const struct
    {
        const char* file;
        u32 width;
    } textures[] = {{"Sprites/rocks.png", 4},     {"Sprites/dirts.png", 8}, {"Sprites/grassparts.png", 16},
                    {"Sprites/Smoke.png", 32},    {"Sprites/dust.png", 64}};
    for (const auto& t : textures)
        writePng(dir.file(t.file), blank(t.width, 4, 0xFF808080));
    CFileMatcher::InitFiles();
    loadBaseMap();
    CMap& map = *world->map;
    WorldObjectsScope scope(*graphics, 0, 40);
    auto count = [](u32 width) {
        int n = 0;
        for (s32 i = 0; i < CParticlePool::kCapacity; ++i) {
            CParticle* p = particlePool().slot(i);
            n += particlePool().isLive(p) && p->texture && p->textureWidth == width ? 1 : 0;
        }
        return n;
    };
    auto pixels = [] {
        int n = 0;
        for (s32 i = 0; i < CParticlePool::kCapacity; ++i)
            n += particlePool().isLive(particlePool().slot(i)) && !particlePool().slot(i)->texture ? 1 : 0;
        return n;
    };
    auto fresh = [&] {
        particlePool().Reset();
        map.effectCooldown = 0;
    };
    const Vec2f corner(232, 168); // in the view, in the air
    auto rockSpeeds = [] {
        std::vector<std::pair<f32, f32>> out;
        for (s32 i = 0; i < CParticlePool::kCapacity; ++i) {
            CParticle* p = particlePool().slot(i);
            if (particlePool().isLive(p) && p->textureWidth == 4)
                out.emplace_back(p->velocity.X, p->velocity.Y);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    fresh();
    map.TileChangeEffect(0, 106, 1, corner);
    EXPECT_EQ(count(4), 3);
    EXPECT_GT(pixels(), 0) << "the old kind's sheet frame";
    const auto first = rockSpeeds();
    for (const auto& v : first) {
        EXPECT_GE(v.first, -2.0f);
        EXPECT_LT(v.first, 2.0f);
        EXPECT_LE(v.second, -2.0f);
        EXPECT_GT(v.second, -4.0f);
    }
    fresh();
    map.TileChangeEffect(0, 106, 1, corner);
    EXPECT_EQ(rockSpeeds(), first) << "the same three on every hit";

    fresh();
    map.TileChangeEffect(0, 31, 1, corner);
    EXPECT_GE(count(8), 1);
    EXPECT_LE(count(8), 3);
    fresh();
    map.TileChangeEffect(0, 25, 1, corner);
    EXPECT_EQ(count(16), 5);
    fresh();
    map.TileChangeEffect(26, 27, 1, corner); // a grass step: no pieces, no debris
    EXPECT_EQ(count(16), 0);
    EXPECT_EQ(pixels(), 0);
    fresh();
    map.TileChangeEffect(0, 63, 1, corner);
    EXPECT_EQ(count(32), 1);
    fresh();
    map.TileChangeEffect(0, 196, 1, corner);
    EXPECT_EQ(count(64), 1);
    fresh();
    map.TileChangeEffect(48, 0, 1, corner); // a block put into air
    EXPECT_EQ(pixels(), 0);
    fresh();
    map.TileChangeEffect(48, 106, 1, corner); // a placed block: no debris
    EXPECT_EQ(pixels(), 0);
    EXPECT_EQ(count(4), 3);

    // Two changes in one tick make their pieces, the third only its debris.
    fresh();
    map.TileChangeEffect(0, 106, 1, corner);
    map.TileChangeEffect(0, 106, 1, corner);
    map.TileChangeEffect(0, 106, 1, corner);
    EXPECT_EQ(count(4), 6);

    // From 249 live particles nothing at all.
    fresh();
    for (int i = 0; i < 249; ++i)
        ASSERT_NE(particlePool().Allocate(), nullptr);
    map.TileChangeEffect(0, 106, 1, corner);
    EXPECT_EQ(particlePool().livecount, 249);
    particlePool().Reset();
}

} // namespace

// The particles' emit effects in the drawn world of a client: a script's
// custom effect recolours its particle (and its failures are reported), an
// explosion chains into smaller ones, a falling drop leaves a blood trail, a
// drop that falls into water splashes, and a particle bound to the water
// lives only there. The frame shows them all.
TEST_F(DrawingPassScene, GoldenEmitEffectsInTheDrawnWorld)
{
    for (int i = 1; i <= 3; ++i)
        writePng(dir.file("Sprites/SmallExplosion" + std::to_string(i) + ".png"), explosionSheet());
    filetest::writeFile(dir.file("Scripts/Glow.as"), "void glow(CParticle@ p)\n{\n\tp.colour = SColor(255, 40, 230, 60);\n}\n");
    filetest::writeFile(dir.file("Scripts/Broken.as"), "void broken(CParticle@ p)\n{\n\tthis does not compile\n}\n");
    copyBaseFloodImages(dir);
    installParticles();
    loadBaseMap();
    auto scripts = std::make_unique<CScriptSystem>();
    ASSERT_NE(getScriptManager(), nullptr);
    CMap& map = *world->map;
    processRole().hostsServer = false;
    processRole().isClient = true;
    CCamera* camera = getCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->targetDistance = 1.0f;
    camera->setPosition(Vec2f(232, 150));
    camera->Update(1, 1.0f);
    engineRandom().Reset(62);
    // A pool on the grass, right of the pillar.
    for (s32 x = 33; x <= 37; ++x)
        for (s32 y = 21; y <= 22; ++y)
            map.water->setTile(x, y, true);

    // Custom effects: one that works, three that fail each their own way.
    SetupCustomEmitEffect("orv-glow", "Glow.as", "glow", 1, 0, 1000);
    SetupCustomEmitEffect("orv-nofile", "Missing.as", "glow", 1, 0, 1000);
    SetupCustomEmitEffect("orv-broken", "Broken.as", "broken", 1, 0, 1000);
    SetupCustomEmitEffect("orv-nofunction", "Glow.as", "nothere", 1, 0, 1000);
    auto still = [](Vec2f at, const std::string& effect) {
        CParticle* p = ParticlePixel(SColor(0xFFFFFFFF), true, at, Vec2f(0, 0));
        EXPECT_NE(p, nullptr);
        if (p) {
            p->mass = 0.0f;
            p->timeout = 400;
            p->emiteffect = CustomEmitEffectID(effect);
        }
        return p;
    };
    ASSERT_NE(still(Vec2f(222, 150), "orv-glow"), nullptr);
    ASSERT_NE(still(Vec2f(226, 150), "orv-nofile"), nullptr);
    ASSERT_NE(still(Vec2f(230, 150), "orv-broken"), nullptr);
    ASSERT_NE(still(Vec2f(234, 150), "orv-nofunction"), nullptr);

    // An explosion link of strength 7 in the air: four small explosions of
    // strength 5 around it, each of which makes one of strength 3 ahead of it
    // (they keep still, but their velocity points), which ends the chain.
    CParticle* blast = ParticlePixel(SColor(0xFFFFFFFF), true, Vec2f(258, 136), Vec2f(0, 0));
    ASSERT_NE(blast, nullptr);
    blast->mass = 0.0f;
    blast->timeout = 299;
    blast->emiteffect = 10;
    blast->emitstrength = 7.0f;
    // A drop with a blood trail, falling.
    CParticle* bleeding = ParticlePixel(SColor(0xFFFFFFFF), true, Vec2f(218, 124), Vec2f(0.5f, 0.0f));
    ASSERT_NE(bleeding, nullptr);
    bleeding->emiteffect = 15;
    bleeding->emitstrength = 1.0f;
    bleeding->timeout = 300;
    bleeding->gravity = Vec2f(0, 0.05f);
    // A drop falling fast into the pool, and two bound to the water.
    CParticle* diver = ParticlePixel(SColor(0xFFFFFF00), true, Vec2f(266, 160), Vec2f(0, 2.0f));
    ASSERT_NE(diver, nullptr);
    diver->timeout = 300;
    CParticle* swimmer = ParticlePixel(SColor(0xFF00FFFF), true, Vec2f(268, 178), Vec2f(0, 0));
    CParticle* stranded = ParticlePixel(SColor(0xFF00FFFE), true, Vec2f(268, 156), Vec2f(0, 0));
    ASSERT_TRUE(swimmer && stranded);
    for (CParticle* p : {swimmer, stranded}) {
        p->mass = 0.0f;
        p->timeout = 300;
        p->watermode = 51;
    }

    // Eight ticks: the links of 5 have ended with their animation, those of
    // 3 (made a tick later) show in their last frame. (Overlapping sprites
    // of different textures at one depth would draw in no fixed order.)
    int explosionsSeen = 0, explosionsLeft = 0, dropsSeen = 0;
    for (int i = 0; i < 8; ++i) {
        tick(1);
        int explosions = 0;
        for (s32 s = 0; s < particlePool().highwater; ++s) {
            CParticle* p = particlePool().slot(s);
            explosions += particlePool().isLive(p) && p->deadeffect == 10 && p->texture;
        }
        explosionsSeen = std::max(explosionsSeen, explosions);
        explosionsLeft = explosions;
        dropsSeen = std::max(dropsSeen, liveWithColour(0xff7e0000));
    }
    EXPECT_EQ(explosionsSeen, 8) << "four links of strength 5 and their four of 3";
    EXPECT_EQ(explosionsLeft, 4);
    EXPECT_EQ(blast->emiteffect, 255) << "a link fires once";
    EXPECT_GE(dropsSeen, 4) << "a drop of the trail each tick";
    EXPECT_EQ(liveWithColour(0xFF28E63C), 1) << "the working effect recoloured its particle";
    EXPECT_GE(liveWithWaterMode(50), 1) << "the splash's droplet";
    EXPECT_EQ(liveWithColour(0xFF00FFFF), 1) << "in water, a water-bound particle lives";
    EXPECT_EQ(liveWithColour(0xFF00FFFE), 0) << "out of water, it ends";

    const std::string lines = joinedLines(console);
    EXPECT_NE(lines.find("Script not found, unable to call Missing.as -> void glow(CParticle@ p)"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Failed to call script hook in Particle_EmitEffect Missing.as void glow(CParticle@ p)"),
              std::string::npos);
    EXPECT_NE(lines.find("Could not add script Broken.as (does the file exist?)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to call script hook in Particle_EmitEffect Broken.as void broken(CParticle@ p)"),
              std::string::npos);
    EXPECT_NE(lines.find("Failed to call script hook in Particle_EmitEffect Glow.as void nothere(CParticle@ p)"),
              std::string::npos);
    EXPECT_EQ(lines.find("Particle_EmitEffect Glow.as void glow("), std::string::npos) << "the working one never fails";
    // Each failing effect fires every tick; its lines are rate-bounded.
    size_t repeats = 0;
    for (const auto& line : console.lines)
        repeats += line.text.find("Particle_EmitEffect Missing.as") != std::string::npos;
    EXPECT_LT(repeats, 5u) << lines;

    g_view = DrawingView{Vec2f(232, 150), 2.0f};
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "scene-emit-effects");
    EXPECT_TRUE(golden.matched) << golden.report;
    expectWaterBlendedAt(*image, 152, 110);
    EXPECT_GT(countColour(*image, 0xFF28E63C, 8), 0) << "the recoloured particle";
    EXPECT_GT(countColour(*image, 0xFFFF9020, 8), 20) << "the explosions";
    image->drop();
}

// A server whose map script loads a tile sheet of its own: its client reads
// the map stream, runs the script's LoadMap hook (the server's code, here)
// and draws the world with that sheet, at the size the stream gave whatever
// the hook asked for. The same script sizing the map anywhere else is refused.
TEST_F(DrawingPassScene, AServersOwnTileSheetIsTheOneItsClientDrawsWith)
{
    constexpr u32 kOwnTiles = 0xFFE020E0;
    writePng(dir.file("Sprites/Server/tiles.png"), blank(128, 128, kOwnTiles));
    filetest::writeFile(dir.file("Scripts/OwnSheet.as"),
                        "bool LoadMap(CMap@ map, const string &in fileName)\n{\n"
                        "\tmap.CreateTileMap(map.tilemapwidth, map.tilemapheight, 8, \"Sprites/Server/tiles.png\");\n"
                        "\tmap.CreateTileMap(5, 5, 8, \"Sprites/Server/tiles.png\");\n\treturn true;\n}\n"
                        "void again()\n{\n\tgetMap().CreateTileMap(10, 10, 8, \"Sprites/world.png\");\n}\n");
    CFileMatcher::InitFiles();
    loadBaseMap();
    auto scripts = std::make_unique<CScriptSystem>();
    CScriptManager* manager = getScriptManager();
    ASSERT_NE(manager, nullptr);
    CScriptFile* file = manager->FindOrCreateScript("Scripts/OwnSheet.as");
    ASSERT_TRUE(file && !file->broken) << joinedLines(console);
    std::unique_ptr<CMap> serverMap(world->map);
    world->map = nullptr;
    ASSERT_TRUE(serverMap->AddScript("Scripts/OwnSheet.as"));
    serverMap->ApplyPendingScripts();
    // A pool the stream carries: the hook's CreateTileMap leaves it be.
    for (s32 x = 33; x <= 37; ++x)
        serverMap->water->setTile(x, 21, true);
    CBitStream stream;
    ASSERT_TRUE(serverMap->WriteToStream(stream));
    const u32 width = serverMap->tilemapwidth, height = serverMap->tilemapheight;

    // The client: its map starts with the game's own sheet.
    processRole().hostsServer = false;
    processRole().isClient = true;
    scriptorigin::setReceivedScriptsLoaded(true);
    auto clientMap = std::make_unique<CMap>();
    ASSERT_NE(clientMap->tileSheet, nullptr);
    void* ownSheet = clientMap->tileSheet;
    stream.ResetBitIndex();
    ASSERT_TRUE(clientMap->ReadFromStream(stream, true)) << joinedLines(console);
    EXPECT_NE(clientMap->tileSheet, ownSheet);
    EXPECT_EQ(clientMap->tilemapwidth, width);
    EXPECT_EQ(clientMap->tilemapheight, height);
    EXPECT_NE(joinedLines(console).find("CreateTileMap: refused 5x5 while a map is being loaded"), std::string::npos)
        << joinedLines(console);
    for (s32 x = 33; x <= 37; ++x)
        EXPECT_TRUE(clientMap->water->isSet(x, 21)) << x;
    world->map = clientMap.release();
    world->mapLoaded = true;

    const auto drawn = [&] {
        g_view = DrawingView{Vec2f(232, 168), 1.0f};
        irr::video::IImage* image = frame();
        EXPECT_NE(image, nullptr);
        if (!image)
            return std::pair<int, int>{0, 0};
        // The server's tiles in their light and shade, and the game's grass.
        int own = 0;
        const irr::core::dimension2d<u32> size = image->getDimension();
        for (u32 y = 0; y < size.Height; ++y)
            for (u32 x = 0; x < size.Width; ++x) {
                const u32 p = orvtest::pixelAt(*image, x, y);
                const u32 r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                own += r > 0x60 && b > 0x60 && g * 3 < r && g * 3 < b;
            }
        const std::pair<int, int> counts{own, countColour(*image, 0xFF3F8C38, 12)};
        image->drop();
        return counts;
    };
    const auto [own, grass] = drawn();
    EXPECT_GT(own, 2000) << "the server's tile sheet";
    EXPECT_EQ(grass, 0) << "the game's own sheet";

    // Out of the hook the server's code sizes nothing.
    EXPECT_TRUE(file->CallByDecl("void again()"));
    EXPECT_NE(joinedLines(console).find("The server's script may not call CMap::CreateTileMap: refused"),
              std::string::npos)
        << joinedLines(console);
    EXPECT_EQ(world->map->tilemapwidth, width);
    EXPECT_EQ(world->map->tilemapheight, height);
    EXPECT_GT(drawn().first, 2000) << "the server's tile sheet still";

    world->map->scripts.clear();
    serverMap->scripts.clear();
    scripts.reset();
}
