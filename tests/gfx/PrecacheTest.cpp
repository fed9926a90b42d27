/*
 * Checks both directions of the precache list: reading a file and loading the textures it names,
 * and writing the driver's texture names back to a file. A graphics object over Irrlicht's null
 * driver takes the place of the real one; it notes each requested load and can pretend to have no
 * driver. Saving reads the driver's own texture cache, so that test fills the cache directly
 * instead of going through LoadTexture.
 */
#include <gtest/gtest.h>

#include <IVideoDriver.h>
#include <ITexture.h>
#include <IrrlichtDevice.h>
#include <SIrrCreationParameters.h>

#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "data/FileFixtures.h"
#include "gfx/Graphics.h"
#include "gfx/Precache.h"

// Declared by Irrlicht's umbrella header, which does not compile as C++20.
namespace irr {
extern "C" IRRLICHT_API IrrlichtDevice* IRRCALLCONV createDeviceEx(const SIrrlichtCreationParameters& parameters);
}

namespace {

// A graphics object over Irrlicht's null driver that records texture loads.
struct NullDriverGraphics : CGraphics
{
    NullDriverGraphics()
    {
        irr::SIrrlichtCreationParameters params;
        params.DriverType = irr::video::EDT_NULL;
        params.LoggingLevel = irr::ELL_NONE;
        device = irr::createDeviceEx(params);
    }
    // Gives back the reference that createDeviceEx returned.
    ~NullDriverGraphics() override { device->drop(); }
    irr::video::IVideoDriver* getVideoDriver() override { return withDriver ? device->getVideoDriver() : nullptr; }
    irr::video::ITexture* LoadTexture(const char* name, int flag) override
    {
        loaded.push_back(name);
        return nullptr;
    }
    // Goes straight to the driver, so the name enters its cache without appearing in `loaded`.
    void addTexture(const char* name)
    {
        device->getVideoDriver()->addTexture(irr::core::dimension2d<irr::u32>(2, 2), name);
    }

    irr::IrrlichtDevice* device = nullptr;
    bool withDriver = true;
    std::vector<std::string> loaded;
};

} // namespace

TEST(Precache, LoadsPngLinesOutsideMods)
{
    ScratchDir dir;
    ConsoleCapture console;
    NullDriverGraphics graphics;

    const std::string one = dir.write("one.cfg", "Sprites/a.png\n");
    PrecacheAll(one);
    // One line counts as 2 entries because the text is split at newlines and the empty piece after
    // the last one is counted too.
    EXPECT_EQ(console.count("Preparing to precache 2 entries.\n"), 1u);
    EXPECT_EQ(graphics.loaded, std::vector<std::string>{"Sprites/a.png"});

    graphics.loaded.clear();
    const std::string mixed = dir.write("mixed.cfg", "../Mods/x/a.png\n../mods/x/b.png\nSprites/C.PNG\nSounds/d.ogg\n"
                                                     "a.p\nSprites/e.png");
    PrecacheAll(mixed);
    // The "Mods" test is case-sensitive, so "../mods/x/b.png" passes, while the extension test
    // isn't, so "C.PNG" passes. The .ogg file and the too short "a.p" are left out.
    EXPECT_EQ(graphics.loaded, (std::vector<std::string>{"../mods/x/b.png", "Sprites/C.PNG", "Sprites/e.png"}));
    // Six lines with no newline at the end, so no empty entry is added.
    EXPECT_EQ(console.count("Preparing to precache 6 entries.\n"), 1u);
    EXPECT_EQ(console.count("Precaching files end."), 2u);

    graphics.loaded.clear();
    graphics.withDriver = false;
    PrecacheAll(one);
    EXPECT_TRUE(graphics.loaded.empty());

    PrecacheAll(dir.file("missing.cfg"));
    EXPECT_EQ(console.count("Failed to open precache \"" + dir.file("missing.cfg") + "\""), 1u);
}

TEST(Precache, SavesTheDriversTextureNames)
{
    ScratchDir dir;
    NullDriverGraphics graphics;
    const std::string path = dir.write("precache.cfg", "stale\n");

    // The null driver: the list is emptied.
    graphics.v_driver = 0;
    SavePrecache(path);
    EXPECT_EQ(ScratchDir::read(path), "");

    graphics.v_driver = 1;
    for (const char* name : {"/game/Base/Sprites/a.png", "/other/Base/Sprites/a.png", "Sprites/a.png",
                             "Sprites/b.png", "Maps/m.png", "old/x.png", "Old/y.png", "Mods/z.png", "nofolder.png",
                             "Sprites/v.0.png", "Sprites/c1.png"})
        graphics.addTexture(name);
    SavePrecache(path);
    // The driver keeps its textures sorted by name. The data folder is cut off,
    // and a name equal to the one written just before is written once.
    const std::string saved = ScratchDir::read(path);
    // '/' sorts before letters, so the two absolute paths come first; both shorten to
    // "Sprites/a.png" and the second is skipped. "Old/y.png" comes between them and the plain
    // "Sprites/a.png", which is therefore written again. Names under Maps, Mods and lower-case
    // "old", the one without a folder and "v.0.png" are left out.
    EXPECT_EQ(saved, "Sprites/a.png\nOld/y.png\nSprites/a.png\nSprites/b.png\nSprites/c1.png\n");
}
