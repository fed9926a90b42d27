// What scripts see of sprites: the fixture that uses every declaration of
// the sprite's interface runs on a blob's sprite, and every method and
// property the engine knows of the sprite's types is named in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Entity.h"
#include "app/InstanceReport.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/Animation.h"
#include "components/Sprite.h"
#include "components/SpriteLayer.h"
#include "effects/Controls.h"
#include "rules/Player.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "rules/Rules.h"
#include "console/RateBoundedLine.h"
#include "script/ScriptLibraryMemory.h"
#include "script/ScriptTestHost.h"
#include "support/TestPaths.h"

namespace {

using scripttest::ScriptHostTest;

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class SpriteScriptInterfaceTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        CNetObject::setAssignsIds(true);
    }
    void TearDown() override
    {
        CNetObject::setAssignsIds(false);
        if (world) {
            world->Stop();
            world.reset();
        }
        ScriptHostTest::TearDown();
    }
    void startWorld()
    {
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("spritefixture.cfg", readWhole(orvtest::dataFile("scripts/spritefixture.cfg")));
        write("SpriteInterfaceFixture.as", readWhole(orvtest::dataFile("scripts/SpriteInterfaceFixture.as")));
        start();
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(40, 20, 8, "");
        world->mapLoaded = true;
        world->LoadRules("Rules/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
    }

    // A blob whose sprite script prints "sprite reload" from onReload and
    // "sprite player info changed" from onPlayerInfoChanged.
    CBlob* makeTeamBlob()
    {
        std::string config = readWhole(orvtest::dataFile("scripts/spritefixture.cfg"));
        const std::string line = "@$sprite_scripts = SpriteInterfaceFixture.as";
        config.replace(config.find(line), line.size(), "@$sprite_scripts = Team.as");
        write("team.cfg", config);
        write("Team.as", "void onReload( CSprite@ this ) { print(\"sprite reload\"); }\n"
                         "void onPlayerInfoChanged( CSprite@ this ) { print(\"sprite player info changed\"); }\n");
        return server_CreateBlob("team.cfg", true);
    }

    void tickUntilGone(CBlob* blob)
    {
        for (int tick = 0; tick < 10 && std::count(CBlob::blobList.begin(), CBlob::blobList.end(), blob); ++tick)
            UpdateEntities(world->entities);
    }

    std::unique_ptr<CWorldTask> world;
};

TEST_F(SpriteScriptInterfaceTest, TheFixtureUsesEveryDeclarationAndItsChecksHold)
{
    startWorld();
    const long long layersBefore = CSpriteLayer::liveCount();
    const long long animationsBefore = Animation::liveCount();
    CBlob* blob = server_CreateBlob("spritefixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->sprite, nullptr);
    EXPECT_TRUE(console->has("Sprite interface fixture: 0 failed")) << console->joined();
    EXPECT_EQ(blob->sprite->gibs.size(), 2u);
    // The fixture added five layers and removed one; the removed one was
    // freed with the script's last handle to it.
    EXPECT_EQ(blob->sprite->getSpriteLayerCount(), 4);
    EXPECT_EQ(CSpriteLayer::liveCount(), layersBefore + 1 + 4);

    const std::string fixture = readWhole(orvtest::dataFile("scripts/SpriteInterfaceFixture.as"));
    for (const char* typeName : {"CSprite", "CSpriteLayer", "Animation", "SpriteConsts", "SpriteVars"}) {
        AngelScript::asITypeInfo* type = engine()->GetTypeInfoByName(typeName);
        ASSERT_NE(type, nullptr) << typeName;
        for (AngelScript::asUINT i = 0; i < type->GetMethodCount(); ++i) {
            std::string name = type->GetMethodByIndex(i)->GetName();
            // Property accessors are used as properties.
            if (name.rfind("get_", 0) == 0 || name.rfind("set_", 0) == 0)
                EXPECT_NE(fixture.find("." + name.substr(4)), std::string::npos) << typeName << "." << name;
            else
                EXPECT_NE(fixture.find("." + name + "("), std::string::npos) << typeName << "." << name;
        }
        for (AngelScript::asUINT i = 0; i < type->GetPropertyCount(); ++i) {
            const char* name = nullptr;
            type->GetProperty(i, &name);
            EXPECT_NE(fixture.find(std::string(".") + name + " ="), std::string::npos) << typeName << "." << name;
        }
    }
    // The declarations of the interface, counted from its list (overloads each).
    EXPECT_EQ(engine()->GetTypeInfoByName("Animation")->GetMethodCount(), 8u);
    EXPECT_EQ(engine()->GetTypeInfoByName("Animation")->GetPropertyCount(), 6u);
    EXPECT_EQ(engine()->GetTypeInfoByName("CSpriteLayer")->GetMethodCount(), 15u + 11u + 2u + 8u + 5u + 6u + 6u);
    EXPECT_EQ(engine()->GetTypeInfoByName("SpriteConsts")->GetPropertyCount(), 5u);
    EXPECT_EQ(engine()->GetTypeInfoByName("SpriteVars")->GetPropertyCount(), 5u);

    blob->SetDead(true, 1);
    tickUntilGone(blob);
    EXPECT_EQ(CSpriteLayer::liveCount(), layersBefore);
    EXPECT_EQ(Animation::liveCount(), animationsBefore);
}

TEST_F(SpriteScriptInterfaceTest, HandlesToLayersAndAnimationsStaySafeAfterTheBlobGoes)
{
    startWorld();
    CScriptFile* file = nullptr;
    write("Keep.as", R"as(
CSpriteLayer@ arm;
Animation@ wave;
void keep(CBlob@ b)
{
	CSprite@ s = b.getSprite();
	@arm = s.addSpriteLayer("arm", "Arm.png", 8, 8);
	@wave = arm.addAnimation("wave", 2, true);
	wave.AddFrame(3);
}
void useAfter()
{
	record(arm.getFrameWidth());
	arm.SetRelativeZ(2.0f);
	record(arm.getAnimation("wave") is wave ? 1 : 0);
	record(wave.getFrame(0));
}
void drop() { @arm = null; @wave = null; }
)as");
    file = manager().FindOrCreateScript("Keep.as");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getModule(), nullptr) << console->joined();
    const long long layersBefore = CSpriteLayer::liveCount();
    const long long animationsBefore = Animation::liveCount();
    const s32 deletedBefore = instanceCounter(CountedClass::CActor).deleted;
    CBlob* blob = server_CreateBlob("spritefixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    ASSERT_TRUE(file->CallByDeclArgs("void keep(CBlob@ b)", 1, blob));
    blob->SetDead(true, 1);
    tickUntilGone(blob);
    // The blob and its sprite are gone; the layer and the animation the
    // script holds are not.
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted, deletedBefore + 1);
    EXPECT_EQ(CSpriteLayer::liveCount(), layersBefore + 1);
    scripttest::recorded().clear();
    ASSERT_TRUE(file->CallByDeclArgs("void useAfter()", 0));
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{8, 1, 3}));
    ASSERT_TRUE(file->CallByDeclArgs("void drop()", 0));
    EXPECT_EQ(CSpriteLayer::liveCount(), layersBefore);
    EXPECT_EQ(Animation::liveCount(), animationsBefore);
}

// A script adding sprite layers, animations or frames without end: each
// meets the script memory budget, so the script is refused long before the
// process's memory goes, and what they held is given back with the blob.
TEST_F(SpriteScriptInterfaceTest, LayersAnimationsAndFramesAddedWithoutEndMeetTheScriptMemoryBudget)
{
    startWorld();
    struct Case
    {
        const char* name;
        const char* body; // given `CSprite@ s`
        const char* line;
    };
    const Case cases[] = {
        {"layers", "for (int i = 0; i < 100000000; i++) s.addSpriteLayer('l' + i, 8, 8);", "a sprite layer"},
        {"animations", "CSpriteLayer@ l = s.addSpriteLayer('a', 8, 8);"
                       " for (int i = 0; i < 100000000; i++) l.addAnimation('anim' + i, 1, true);",
         "an animation"},
        {"frames", "Animation@ a = s.addSpriteLayer('f', 8, 8).addAnimation('frames', 1, true);"
                   " for (int i = 0; i < 1000000000; i++) a.AddFrame(1);",
         "an animation's frames"},
    };
    write("After.as", "void after() { record(1); }");
    CScriptFile* after = manager().FindOrCreateScript("After.as");
    ASSERT_NE(after, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRefusalLines();
        const std::string name = "Greedy" + std::to_string(n++) + ".as";
        write(name, std::string("void fill(CBlob@ b) { CSprite@ s = b.getSprite(); ") + c.body + " record(-1); }");
        CScriptFile* file = manager().FindOrCreateScript(name);
        ASSERT_NE(file, nullptr);
        CBlob* blob = server_CreateBlob("spritefixture.cfg", true);
        ASSERT_NE(blob, nullptr);
        const size_t before = scriptMemoryHeld();
        setScriptMemoryBudget(before + (size_t(8) << 20));
        EXPECT_FALSE(file->CallByDeclArgs("void fill(CBlob@ b)", 1, blob)) << "refused: the script's exception";
        followScriptMemorySettings();
        EXPECT_TRUE(scripttest::recorded().empty());
        EXPECT_GE(linesWith(std::string("Out of script memory: ") + c.line), 1u) << console->joined();
        // Counted up to the budget (frames grow their room by doubling: the
        // last doubling past it is what is refused).
        EXPECT_GT(scriptMemoryHeld(), before + (size_t(3) << 20));
        // The call after lets go of the refused one's variables.
        ASSERT_TRUE(after->CallByDecl("void after()"));
        scripttest::recorded().clear();
        blob->SetDead(true, 1);
        tickUntilGone(blob);
        EXPECT_LT(scriptMemoryHeld(), before + (size_t(1) << 20));
    }
}

// AddFrames past the budget: the first frame refused ends the call. The
// frames after it are not let in while the refusal's exception is on its
// way out (then the budget no longer refuses anything): were they, a call of
// a long array would take its frames' next doubling of room past the budget.
TEST_F(SpriteScriptInterfaceTest, FramesAfterTheFirstRefusedInOneCallAreRefusedToo)
{
    startWorld();
    resetRefusalLines();
    write("GreedyFrames.as",
          "void fill(CBlob@ b)\n"
          "{\n"
          "    Animation@ a = b.getSprite().addSpriteLayer('f', 8, 8).addAnimation('frames', 1, true);\n"
          "    int[] many(1 << 20, 1);\n"
          "    try { a.AddFrames(many); } catch { record(-1); }\n"
          "    record(a.getFramesCount());\n"
          "}\n");
    CScriptFile* file = manager().FindOrCreateScript("GreedyFrames.as");
    ASSERT_NE(file, nullptr);
    CBlob* blob = server_CreateBlob("spritefixture.cfg", true);
    ASSERT_NE(blob, nullptr);
    const size_t before = scriptMemoryHeld();
    // The array (4 MiB), its copy for the call (4 MiB) and 1.5 MiB more: the
    // frames' room grows to 2^19 frames (1 MiB), its doubling is refused.
    setScriptMemoryBudget(before + (size_t(19) << 19));
    scripttest::recorded().clear();
    const bool ran = file->CallByDeclArgs("void fill(CBlob@ b)", 1, blob);
    followScriptMemorySettings();
    ASSERT_TRUE(ran);
    EXPECT_GE(linesWith("Out of script memory: an animation's frames"), 1u) << console->joined();
    ASSERT_EQ(scripttest::recorded().size(), 2u);
    EXPECT_EQ(scripttest::recorded()[0], -1) << "the refusal is the script's exception";
    EXPECT_EQ(scripttest::recorded()[1], 1 << 19) << "the frames end at the room the budget gave";
    scripttest::recorded().clear();
    blob->SetDead(true, 1);
    tickUntilGone(blob);
    EXPECT_LT(scriptMemoryHeld(), before + (size_t(1) << 20));
}

TEST_F(SpriteScriptInterfaceTest, ATeamChangeReloadsTheSpriteUnlessAScriptTextureWasSet)
{
    startWorld();
    CBlob* blob = makeTeamBlob();
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(blob->sprite, nullptr);
    console->lines.clear();
    blob->setTeamNum(3);
    EXPECT_TRUE(console->has("sprite reload")) << console->joined();
    EXPECT_FALSE(console->has("sprite player info changed")) << console->joined();

    EXPECT_FALSE(blob->sprite->SetTexture("made by a script"));
    console->lines.clear();
    // The blob leaves a sprite with a script texture alone on a team change;
    // a change of its player's info reaches the scripts instead of a reload.
    blob->setTeamNum(4);
    EXPECT_FALSE(console->has("sprite reload")) << console->joined();
    EXPECT_FALSE(console->has("sprite player info changed")) << console->joined();
    blob->sprite->PlayerInfoChanged();
    EXPECT_TRUE(console->has("sprite player info changed")) << console->joined();
    EXPECT_FALSE(console->has("sprite reload")) << console->joined();
}

// Linking a player: the sprite hears of the player's info, its onReload runs
// when the blob's character numbers change, and the player's controls lose
// their camera and button locks.
TEST_F(SpriteScriptInterfaceTest, LinkingAPlayerTellsTheSpriteAndReleasesTheControlsLocks)
{
    startWorld();
    CBlob* blob = makeTeamBlob();
    ASSERT_TRUE(blob && blob->sprite);
    // A sprite that keeps its texture on a player change (as after SetTexture).
    EXPECT_FALSE(blob->sprite->SetTexture("made by a script"));
    struct Row
    {
        bool numbersChange;
        bool reload;
    } rows[] = {{true, true}, {false, false}};
    for (const Row& row : rows) {
        CPlayer player;
        CControls* controls = player.controls;
        ASSERT_NE(controls, nullptr);
        controls->setCameraLock(true);
        controls->setButtonsLock(true);
        player.head = row.numbersChange ? u16(blob->headNum + 1) : blob->headNum;
        player.classNum = blob->classNum;
        player.sex = blob->sexNum;
        player.hat = blob->hatNum;
        player.skin = blob->skinNum;
        console->lines.clear();
        blob->SetPlayer(&player);
        EXPECT_TRUE(console->has("sprite player info changed")) << console->joined();
        EXPECT_EQ(console->has("sprite reload"), row.reload) << console->joined();
        EXPECT_FALSE(controls->isCameraLocked());
        EXPECT_FALSE(controls->isButtonsLocked());
        blob->SetPlayer(nullptr);
    }
}

} // namespace
