// Minimap colours from the map scripts' CalculateMinimapColour hook.
#include <gtest/gtest.h>

#include <memory>

#include "FakeMapVideo.h"
#include "map/Map.h"
#include "script/ScriptTestHost.h"

namespace {

// Checks how tile colours supplied by map scripts combine with the built-in minimap palette. SetUp
// writes three small scripts, starts the script host, registers this function as testColour and
// builds a 4 x 4 map with one tile of kind 300 and one of ground. A test then attaches scripts
// through useScripts, whose minimap update finds out whether one has the hook, and reads single
// tiles back.
SColor scriptColour(u32 argb) { return SColor(argb); }

class MapMinimapScripts : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        write("Colour.as", "void CalculateMinimapColour( CMap@ this, u32 offset, TileType tile, SColor &out col )"
                           "{ col = testColour(0xFF000000 + tile); }");
        // Indexing an empty array raises a script exception, so this hook never finishes.
        write("Throws.as", "void CalculateMinimapColour( CMap@ this, u32 offset, TileType tile, SColor &out col )"
                           "{ array<int> a; a[1] = 0; }");
        write("Plain.as", "void onTick( CMap@ this ) {}");
        start();
        using namespace AngelScript;
        engine()->RegisterGlobalFunction("SColor testColour(uint)", asFUNCTION(scriptColour), asCALL_CDECL);
        map = std::make_unique<CMap>();
        map->CreateTileMap(4, 4, 8, "Sprites/world.png");
        map->SetTile(1 + 1 * 4, 300);
        map->SetTile(2 + 3 * 4, tile_ground);
    }
    void TearDown() override
    {
        // The map goes first, while the script host its scripts belong to still stands.
        map.reset();
        ScriptHostTest::TearDown();
    }
    void useScripts(std::initializer_list<const char*> names)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        for (const char* name : names)
            ASSERT_TRUE(map->AddScript(name)) << name;
        map->ApplyPendingScripts();
        // The first full rebuild looks for a colouring script.
        map->UpdateMinimap();
    }
    u32 colour(u32 x, u32 y) { return map->getMinimapColour(x + y * 4).color; }

    FakeMapVideo video;
    std::unique_ptr<CMap> map;
};

TEST_F(MapMinimapScripts, HookColoursKindsBeyondTheBuiltInOnes)
{
    useScripts({"Plain.as", "Colour.as"});
    EXPECT_TRUE(map->minimapScriptColour);
    // 300 is 0x12C, which the hook adds to opaque black.
    EXPECT_EQ(colour(1, 1), 0xFF00012Cu);
    EXPECT_EQ(colour(2, 3), 0xFFC4873Au) << "built-in kinds keep the palette";
    map->legacyTileMinimap = false;
    EXPECT_EQ(colour(2, 3), 0xFF000010u);
}

TEST_F(MapMinimapScripts, LastScriptThatFinishesWinsAndAThrowingHookGivesMagenta)
{
    useScripts({"Colour.as", "Throws.as"});
    EXPECT_EQ(colour(1, 1), 0xFF00012Cu);
    // With the colouring script gone no hook finishes, so the colour falls back to magenta.
    map->scripts.erase(map->scripts.begin());
    EXPECT_EQ(colour(1, 1), 0xFFFF00FFu);
}

TEST_F(MapMinimapScripts, ScriptWithoutTheHookLeavesThePalette)
{
    useScripts({"Plain.as"});
    EXPECT_FALSE(map->minimapScriptColour);
    EXPECT_EQ(colour(1, 1), 0x00EDCCA6u);
}

} // namespace
