// The particle factories as the start-up root wires them to the graphics
// object, on the software renderer over a scratch data folder: g_kidssafe
// stops blood, the script texture table feeds the textured factories, gibs
// take the sheet coloured for their team, and a sprite layer bursts its
// current frame into one pixel particle per opaque pixel.
#include <gtest/gtest.h>

#include <ITexture.h>

#include <memory>
#include <string>
#include <vector>

#include "components/SpriteLayer.h"
#include "console/AppConsole.h"
#include "data/FileFixtures.h"
#include "data/FileMatcher.h"
#include "data/ImageReader.h"
#include "effects/ParticleFactories.h"
#include "effects/Particles.h"
#include "game/ParticleWiring.h"
#include "game/WorldMapServices.h"
#include "gfx/Graphics.h"
#include "gfx/script/ImageData.h"
#include "support/SoftwareDevice.h"

namespace {

// The gib sheet is painted in kKey, and kTeam1 is what the palette turns it into for team 1.
constexpr u32 kKey = 0xFFC03030, kTeam1 = 0xFF3040C0;

// ASSERT_TRUE returns from this helper alone, so a failed encode writes no file and the caller
// carries on.
void writePng(const std::string& path, const ArgbImage& image)
{
    std::vector<u8> bytes;
    std::string error;
    ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
    filetest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

ArgbImage filled(u32 w, u32 h, u32 colour)
{
    ArgbImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h, colour);
    return image;
}

// Reads the first texel through a read-only lock. A failed lock gives 0, which equals neither test
// colour, so the comparison fails instead of reading through null. The handle itself must not be
// null.
u32 firstPixel(void* handle)
{
    auto* texture = static_cast<irr::video::ITexture*>(handle);
    const u32* pixels = static_cast<const u32*>(texture->lock(irr::video::ETLM_READ_ONLY, 0));
    const u32 p = pixels ? pixels[0] : 0;
    texture->unlock();
    return p;
}

// The application console, which the graphics object's properties join.
struct PropertyConsole : CAppConsole
{
    std::vector<std::string> lines;
    // Unregisters the console so that no pointer to a destroyed object stays behind.
    ~PropertyConsole() override { setConsole(nullptr); }
    void writeLine(std::string_view text, SColor) override { lines.emplace_back(text); }
};

class WiredParticles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writePng(dir.file("Sprites/gib.png"), filled(16, 16, kKey));
        // One palette column per team: column 0 holds the colour to look for and column 1 its team
        // 1 replacement.
        ArgbImage palette;
        palette.width = 2;
        palette.height = 1;
        palette.pixels = {kKey, kTeam1};
        writePng(dir.file("Sprites/TeamPalette.png"), palette);
        // Two 4 x 4 frames side by side: frame 0 has 5 opaque
        // pixels (every third, alpha above 10), frame 1 has 16.
        ArgbImage sheet = filled(8, 4, 0xFF20A020);
        // Cell y * 4 + x of frame 0 is opaque when divisible by 3 and below 15: 0, 3, 6, 9 and 12,
        // five in all. The bound drops 15, which would be a sixth. The rest get alpha 5, under the
        // cutoff of 10; the right half keeps its full alpha.
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                sheet.pixels[y * 8 + x] = (y * 4 + x) % 3 == 0 && y * 4 + x < 15 ? 0xFF2020A0 : 0x05000000;
        writePng(dir.file("Sprites/sheet.png"), sheet);
        cwd = std::make_unique<filetest::ScopedChdir>(dir.path);
        // Comes after the change of folder, so that relative names such as Sprites/gib.png resolve
        // in the scratch folder.
        CFileMatcher::InitFiles();
        CFileMatcher::ClearModFiles();
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        connectWorldMapServices();
        installParticles();
        particlePool().Reset();
    }
    void TearDown() override
    {
        // Particles hold texture pointers, so the pool is emptied before the graphics object goes.
        // The working folder is restored last, while the scratch folder still exists.
        particlePool().Reset();
        graphics.reset();
        CFileMatcher::ClearModFiles();
        cwd.reset();
    }

    s32 live() const { return particlePool().livecount; }

    ScratchDir dir;
    PropertyConsole console;
    std::unique_ptr<filetest::ScopedChdir> cwd;
    orvtest::SoftwareDevice software{32, 32};
    std::unique_ptr<CGraphics> graphics;
};

TEST_F(WiredParticles, KidsSafeStopsBloodButNotSparks)
{
    const SColor red(0xFFFF0000);
    EXPECT_NE(ParticleBlood(red, Vec2f(5, 5), Vec2f(0, 0)), nullptr);
    // Setting the flag by console command tests its registration as a property too; if it stays
    // off, the console's lines are printed with the failure.
    console.Execute(core::stringw(L"/g_kidssafe 1"));
    ASSERT_TRUE(graphics->g_kidssafe) << [&] {
        std::string all;
        for (const auto& line : console.lines)
            all += line + "\n";
        return all;
    }();
    const s32 before = live();
    EXPECT_EQ(ParticleBlood(red, Vec2f(5, 5), Vec2f(0, 0)), nullptr);
    EXPECT_EQ(ParticleBloodSplat(Vec2f(5, 5), false), nullptr);
    EXPECT_EQ(live(), before) << "the gate refuses before a slot is taken";
    EXPECT_NE(ParticleSpark(red, Vec2f(5, 5), Vec2f(0, 0)), nullptr);
    console.Execute(core::stringw(L"/g_kidssafe 0"));
    EXPECT_NE(ParticleBlood(red, Vec2f(5, 5), Vec2f(0, 0)), nullptr);
}

TEST_F(WiredParticles, TheScriptTextureTableFeedsTheTexturedFactories)
{
    CScriptTextureTable* table = getScriptTextureTable();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->createBySize("smoke", 32, 64));
    // With the trailing true the name is a key of the script texture table, not a file path. A
    // frame is 32 high, so a texture 64 high has 2 rows and the frame step is 1 / 2.
    CParticle* p = ParticleAnimated("smoke", 2, false, Vec2f(4, 4), Vec2f(0, 0), 0, 1, 0, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->texture, table->getTexture("smoke"));
    EXPECT_EQ(p->framesize, 32);
    EXPECT_FLOAT_EQ(p->framestep, 0.5f) << "two rows of the 32 x 64 texture";
    CParticle* gib = makeGibParticle("smoke", 0, 1, "", 255, 16, 16, 0, Vec2f(4, 4), Vec2f(0, 0), true);
    ASSERT_NE(gib, nullptr);
    EXPECT_EQ(gib->texture, table->getTexture("smoke"));
    // A name the table lacks: the slot goes back, nothing comes out.
    const s32 before = live();
    EXPECT_EQ(ParticleAnimated("nothing", 2, false, Vec2f(4, 4), Vec2f(0, 0), 0, 1, 0, true), nullptr);
    EXPECT_EQ(live(), before);
}

TEST_F(WiredParticles, GibsTakeTheSheetColouredForTheirTeam)
{
    // Same sheet and size, different team: 0 keeps the painted colour and 1 gets the recoloured
    // sheet.
    CParticle* plain = makeGibParticle("Sprites/gib.png", 0, 0, "", 255, 8, 8, 0, Vec2f(4, 4), Vec2f(0, 0));
    CParticle* blue = makeGibParticle("Sprites/gib.png", 0, 0, "", 255, 8, 8, 1, Vec2f(4, 4), Vec2f(0, 0));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(firstPixel(plain->texture), kKey);
    EXPECT_EQ(firstPixel(blue->texture), kTeam1);
    // The whole sheet is 16 wide, while the frame size is the 8 asked for in the call.
    EXPECT_EQ(blue->textureWidth, 16u);
    EXPECT_EQ(blue->framesize, 8);
}

TEST_F(WiredParticles, ASpriteLayerBurstsItsCurrentFrame)
{
    auto* layer = new CSpriteLayer();
    ASSERT_TRUE(layer->ReloadSprite("Sprites/sheet.png", 4, 4));
    layer->SetFrame(0);
    // Every pixel taken (probability 0): frame 0 holds five opaque pixels.
    const s32 before = live();
    ParticlesFromSprite(layer, Vec2f(10, 10), Vec2f(0, 0), 0, 0);
    EXPECT_EQ(live() - before, 5);
    // Frame 1 is opaque throughout.
    layer->SetFrame(1);
    const s32 second = live();
    ParticlesFromSprite(layer, Vec2f(10, 10), Vec2f(0, 0), 0, 0);
    EXPECT_EQ(live() - second, 16);
    // Probability 1000 makes nothing; neither does the null driver.
    const s32 third = live();
    ParticlesFromSprite(layer, Vec2f(10, 10), Vec2f(0, 0), 0, 1000);
    graphics->v_driver = 0;
    ParticlesFromSprite(layer, Vec2f(10, 10), Vec2f(0, 0), 0, 0);
    // The driver is set to 1 before the null layer is tried, so that call makes nothing because of
    // its layer and not the driver. The count taken earlier covers all three calls together.
    graphics->v_driver = 1;
    ParticlesFromSprite(nullptr, Vec2f(10, 10), Vec2f(0, 0), 0, 0);
    EXPECT_EQ(live(), third);
    layer->Release();
}

} // namespace
