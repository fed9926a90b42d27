// A blob's sprite drawn for the HUD by a rules script's onRender: the
// shorter form turns it as the blob's shape is turned, as the full form
// does with the same angle given, and unlike the full form with none.
#include <gtest/gtest.h>

#include <IImage.h>
#include <IVideoDriver.h>

#include <memory>
#include <string>

#include "blob/Blob.h"
#include "blob/BlobScriptWorld.h"
#include "components/Shape.h"
#include "data/ImageReader.h"
#include "game/WorldMapServices.h"
#include "game/WorldTask.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "map/Map.h"
#include "support/SoftwareDevice.h"
#include "support/TestPaths.h"

namespace {

constexpr u32 kBody = 0xFFA06830, kMark = 0xFF20C020;

class HudScript : public scripttest::ScriptHostTest
{
protected:
    void TearDown() override
    {
        drawingPassHooks() = DrawingPassHooks{};
        if (world)
            world->Stop();
        world.reset();
        graphics.reset();
        ScriptHostTest::TearDown();
    }

    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CWorldTask> world;
};

// The pixels of a 12 x 12 box centred on a screen point, as marks (1) and
// the rest (0).
std::string marksAround(irr::video::IImage& image, int cx, int cy)
{
    std::string pattern;
    for (int y = cy - 6; y < cy + 6; ++y)
        for (int x = cx - 6; x < cx + 6; ++x)
            pattern += orvtest::sameColour(orvtest::pixelAt(image, unsigned(x), unsigned(y)), kMark, 12) ? '1' : '0';
    return pattern;
}

TEST_F(HudScript, TheShorterFormsTurnTheSpriteAsItsShapeIsTurned)
{
    // A crate sheet with a mark along its left column only: a turn shows.
    ArgbImage sheet;
    sheet.width = sheet.height = 8;
    sheet.pixels.assign(64, kBody);
    for (u32 y = 0; y < 8; ++y)
        sheet.pixels[y * 8] = sheet.pixels[y * 8 + 1] = kMark;
    std::vector<u8> png;
    std::string error;
    ASSERT_TRUE(encodePngImage(sheet, true, png, error)) << error;
    write("Sprites/marked.png", std::string(png.begin(), png.end()));
    std::string crate = blobtest::readWhole(orvtest::sourceDir() + "/Base/Entities/Crate.cfg");
    const std::string empty = "$sprite_factory =\n";
    ASSERT_NE(crate.find(empty), std::string::npos);
    crate.replace(crate.find(empty), empty.size(),
                  "$sprite_factory = generic_sprite\n@$sprite_scripts =\n$sprite_texture = Sprites/marked.png\n"
                  "s32 sprite_frame_width = 8\ns32 sprite_frame_height = 8\nf32 sprite_offset_x = 0\n"
                  "f32 sprite_offset_y = 0\n$sprite_gibs_start = *start*\n$sprite_gibs_end = *end*\n"
                  "$sprite_animation_start = *start*\n$sprite_animation_end = *end*\n");
    write("Entities/Crate.cfg", crate);
    write("Rules/gamemode.cfg", "gamemode_name = Test\nscripts = Hud.as\n");
    write("Rules/Hud.as", "void onRender(CRules@ this)\n"
                          "{\n"
                          "\tCBlob@[] list;\n"
                          "\tif (!getBlobs(@list) || list.length() == 0)\n"
                          "\t\treturn;\n"
                          "\tlist[0].RenderForHUD(Vec2f(40, 0), RenderStyle::normal);\n"
                          "\tlist[0].RenderForHUD(Vec2f(-40, 0), 90.0f, SColor(255, 255, 255, 255), RenderStyle::normal);\n"
                          "\tlist[0].RenderForHUD(Vec2f(0, -40), 0.0f, SColor(255, 255, 255, 255), RenderStyle::normal);\n"
                          "}\n");
    graphics = software.startGraphics();
    ASSERT_NE(graphics, nullptr);
    graphics->presentFrames = false;
    graphics->gameState = 0; // the game screen: the rules draw
    start();
    world = std::make_unique<CWorldTask>();
    ASSERT_TRUE(world->Start());
    connectWorldMapServices();
    world->LoadRules("Rules/gamemode.cfg");
    ASSERT_NE(world->rules, nullptr);
    world->map = new CMap();
    world->map->CreateTileMap(40, 30, 8, "");
    world->mapLoaded = true;
    world->Update();
    // The map's centre, where the fallback view looks: (160, 120).
    CBlob* blob = server_CreateBlob("Entities/Crate.cfg", 0, Vec2f(160, 120));
    ASSERT_TRUE(blob && blob->sprite && blob->shape) << console->joined();
    blob->shape->SetStatic(true);
    for (int i = 0; i < 3; ++i) {
        world->Update();
        blob->UpdateSprite();
    }
    // Turned after the ticks (a crate's shape keeps upright as it ticks).
    blob->shape->SetAngleDegrees(90.0f);
    blob->UpdateSprite();
    ASSERT_NEAR(blob->shape->getAngleDegrees(), 90.0f, 0.01f);
    irr::video::IImage* image = orvtest::drawPassFrame(*graphics, 0xFF203040, true);
    ASSERT_NE(image, nullptr);
    // Screen centre (80, 60) is the crate; its copies 40 pixels to the
    // right (shorter form), left (full form, 90 degrees) and up (full form,
    // no turn).
    const std::string shorter = marksAround(*image, 120, 60), turned = marksAround(*image, 40, 60),
                      straight = marksAround(*image, 80, 20);
    image->drop();
    EXPECT_NE(shorter.find('1'), std::string::npos) << console->joined();
    EXPECT_EQ(shorter, turned);
    EXPECT_NE(shorter, straight);
}

} // namespace
