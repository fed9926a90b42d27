// The inventory component on a server with scripts of our own: putting items
// in (hooks, stacking, the grid), taking them out (position, hooks, the
// ignore after taking out), taking and counting by name, and every way an
// item or its holder goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Entity.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "components/Inventory.h"
#include "map/Map.h"
#include "net/NetObject.h"
#include "rules/Player.h"
#include "rules/Rules.h"
#include "script/ScriptTestHost.h"

namespace {

using scripttest::recorded;

struct BlobSpec
{
    std::string name;
    s32 slotsWide = 0, slotsHigh = 0; // an inventory when both are above 0
    s32 usedWide = 1, usedHigh = 1;
    s32 maxStacks = 1;
    std::string scripts;
    std::string inventoryName;
    std::string points; // attachment points, when the blob has any
};

std::string configText(const BlobSpec& s)
{
    std::string text = "$sprite_factory =\n$shape_factory =\n$movement_factory =\n$brain_factory =\n";
    if (!s.points.empty())
        text += "$attachment_factory = generic_attachment\n@$attachment_scripts =\n@$attachment_points = " +
                s.points + "\n";
    else
        text += "$attachment_factory =\n";
    if (s.slotsWide > 0 && s.slotsHigh > 0)
        text += "$inventory_factory = generic_inventory\n@$inventory_scripts =\nu8 inventory_slots_width = " +
                std::to_string(s.slotsWide) + "\nu8 inventory_slots_height = " + std::to_string(s.slotsHigh) +
                "\n$inventory_menu = Things\n";
    else
        text += "$inventory_factory =\n";
    text += "$name = " + s.name + "\n@$scripts = " + s.scripts + "\nf32 health = 1\n$inventory_name = " +
            (s.inventoryName.empty() ? s.name : s.inventoryName) +
            "\n$inventory_icon = -\nu8 inventory_icon_frame = 0\nu8 inventory_icon_frame_width = 8\n"
            "u8 inventory_icon_frame_height = 8\nu8 inventory_used_width = " +
            std::to_string(s.usedWide) + "\nu8 inventory_used_height = " + std::to_string(s.usedHigh) +
            "\nu8 inventory_max_stacks = " + std::to_string(s.maxStacks) + "\n";
    return text;
}

// Records each hook of the blob's inventory traffic: 10 + its own net id
// times 100 for onAddToInventory, 20 onThisAddToInventory, 30
// onRemoveFromInventory, 40 onThisRemoveFromInventory.
const char* kTraceScript = R"(
void onAddToInventory(CBlob@ this, CBlob@ blob) { record(10); }
void onThisAddToInventory(CBlob@ this, CBlob@ inventoryBlob) { record(20); }
void onRemoveFromInventory(CBlob@ this, CBlob@ blob) { record(30); }
void onThisRemoveFromInventory(CBlob@ this, CBlob@ inventoryBlob) { record(40); }
)";

const char* kHands = "PICKUP; 0; -3; 0; 1; 4";
const char* kHandle = "PICKUP; 0; 0; 1; 0; 4";

class InventoryTest : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        CNetObject::setAssignsIds(true);
        write("Rules/gamemode.cfg", "gamemode_name = Test\n");
        write("Trace.as", kTraceScript);
        write("Yes.as", "bool canBePutInInventory(CBlob@ this, CBlob@ inventoryBlob) { record(1); return true; }\n");
        write("Yes2.as", "bool canBePutInInventory(CBlob@ this, CBlob@ inventoryBlob) { record(4); return true; }\n");
        write("No.as", "bool canBePutInInventory(CBlob@ this, CBlob@ inventoryBlob) { record(2); return false; }\n");
        write("Throws.as", "bool canBePutInInventory(CBlob@ this, CBlob@ inventoryBlob)\n"
                           "{ record(3); CBlob@ nothing; return nothing.isInInventory(); }\n");
        write("Keep.as", "CBlob@ kept;\nvoid onAddToInventory(CBlob@ this, CBlob@ blob) { @kept = blob; }\n"
                         "void poke() { record(kept.isInInventory() ? 1 : 0); record(kept.getQuantity()); }\n");
        blobConfig({"chest", 2, 2, 1, 1, 1, "Trace.as"});
        blobConfig({"pebble", 0, 0, 1, 1, 1, "Trace.as"});
        blobConfig({"boulder", 0, 0, 2, 2, 1, ""});
        blobConfig({"rod", 0, 0, 0, 3, 1, ""});
        blobConfig({"mat_arrows", 0, 0, 1, 1, 1, "", "Arrows"});
        blobConfig({"bag", 2, 2, 1, 1, 1, ""});
        blobConfig({"picky", 0, 0, 1, 1, 1, "Yes.as; Throws.as; No.as; Yes2.as"});
        blobConfig({"easy", 0, 0, 1, 1, 1, "Throws.as; Yes.as"});
        blobConfig({"keeper", 4, 4, 1, 1, 1, "Keep.as"});
        write("Private.as", "bool isInventoryAccessible(CBlob@ this, CBlob@ forBlob) { return false; }\n");
        // A carrier with hands and a 2 x 2 inventory, things it can carry,
        // and a locker that lets nobody else in.
        blobConfig({"porter", 2, 2, 1, 1, 1, "", "", kHands});
        blobConfig({"stone", 0, 0, 1, 1, 1, "", "", kHandle});
        blobConfig({"box", 2, 2, 1, 1, 1, "", "", kHandle});
        blobConfig({"slab", 0, 0, 2, 2, 1, "", "", kHandle});
        blobConfig({"locker", 2, 2, 1, 1, 1, "Private.as"});
        start();
        world = std::make_unique<CWorldTask>();
        world->Start();
        world->map = new CMap();
        world->map->CreateTileMap(40, 20, 8, "");
        world->mapLoaded = true;
        world->LoadRules("Rules/gamemode.cfg");
        ASSERT_NE(world->rules, nullptr);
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
    void blobConfig(const BlobSpec& spec) { write(spec.name + ".cfg", configText(spec)); }

    CBlob* make(const std::string& name, u16 quantity = 1, u16 maxQuantity = 1)
    {
        CBlob* blob = server_CreateBlob(name + ".cfg", true);
        EXPECT_NE(blob, nullptr) << console->joined();
        if (blob) {
            blob->quantity = blob->lastQuantity = quantity;
            blob->maxQuantity = maxQuantity;
        }
        return blob;
    }
    CBlob* arrows(u16 quantity) { return make("mat_arrows", quantity, 30); }
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            UpdateEntities(world->entities);
    }
    bool listed(CBlob* blob) const { return std::count(CBlob::blobList.begin(), CBlob::blobList.end(), blob) > 0; }
    bool anyInventoryLists(CBlob* blob) const
    {
        for (CBlob* b : CBlob::blobList)
            if (b != blob && b->inventory && b->inventory->isInInventory(blob))
                return true;
        return false;
    }

    std::unique_ptr<CWorldTask> world;
};

TEST_F(InventoryTest, TheFactoryIsRegisteredAndReadsItsSettings)
{
    EXPECT_EQ(getComponentRegistry().findComponentFactory(ComponentRegistry::Inventory, "generic_inventory"),
              &CreateInventory);
    CBlob* chest = make("chest");
    ASSERT_NE(chest->inventory, nullptr);
    EXPECT_EQ(chest->inventory->className, "CInventory");
    EXPECT_EQ(chest->inventory->getColumns(), 2);
    EXPECT_EQ(chest->inventory->getRows(), 2);
    EXPECT_EQ(chest->inventory->getMenuName(), "Things");
    EXPECT_EQ(make("pebble")->inventory, nullptr);
}

TEST_F(InventoryTest, PuttingInAndTakingOutRunTheHooksInOrderAndPlaceTheItemAtItsHolder)
{
    CBlob* chest = make("chest");
    CBlob* pebble = make("pebble");
    chest->setPosition(Vec2f(64, 40));
    pebble->setPosition(Vec2f(10, 10));
    recorded().clear();
    ASSERT_TRUE(chest->server_PutInInventory(pebble));
    EXPECT_EQ(recorded(), (std::vector<long long>{10, 20}));
    EXPECT_EQ(pebble->inventoryBlob, chest);
    EXPECT_FALSE(pebble->tickScripts);
    EXPECT_EQ(chest->inventory->getItem(0), pebble);
    EXPECT_FALSE(chest->inventory->isFull());
    // Held items travel with their holder.
    tick();
    EXPECT_EQ(pebble->position, Vec2f(0, 0)); // the chest has no shape: (0, 0)
    recorded().clear();
    ASSERT_TRUE(chest->server_PutOutInventory(pebble));
    EXPECT_EQ(recorded(), (std::vector<long long>{30, 40}));
    EXPECT_EQ(pebble->inventoryBlob, nullptr);
    EXPECT_TRUE(pebble->tickScripts);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
    // It ignores collisions with its holder for 18 ticks.
    EXPECT_EQ(pebble->ignoreCollisionBlob, chest);
    EXPECT_EQ(pebble->ignoreCollisionTicks, 18);
    // Not held any more: a second take-out finds nothing.
    EXPECT_FALSE(chest->server_PutOutInventory(pebble));
}

TEST_F(InventoryTest, EveryPermissionHookRunsAndOnlyARealNoVetoes)
{
    CBlob* chest = make("chest");
    recorded().clear();
    // Yes, throws, no, yes: all four run; the no refuses.
    EXPECT_FALSE(make("picky")->canBePutInInventory(chest));
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 3, 2, 4}));
    recorded().clear();
    // A hook that throws does not veto, and the hooks after it still run.
    CBlob* easy = make("easy");
    EXPECT_TRUE(easy->canBePutInInventory(chest));
    EXPECT_EQ(recorded(), (std::vector<long long>{3, 1}));
    EXPECT_TRUE(chest->server_PutInInventory(easy));
}

TEST_F(InventoryTest, ItemsAndHoldersThatCanNeverTakePartAreRefused)
{
    CBlob* chest = make("chest");
    CBlob* pebble = make("pebble");
    // An item covering 0 x 3 cells never goes in.
    EXPECT_FALSE(make("rod")->canBePutInInventory(chest));
    EXPECT_FALSE(chest->server_PutInInventory(make("rod")));
    // A holder without an inventory, or one that is not live.
    EXPECT_FALSE(chest->canBePutInInventory(pebble));
    CBlob* dead = make("chest");
    dead->SetDead(true, 90);
    EXPECT_FALSE(pebble->canBePutInInventory(dead));
    EXPECT_FALSE(dead->server_PutInInventory(pebble));
    EXPECT_FALSE(chest->server_PutInInventory(nullptr));
    // An item the world has killed is neither held nor listed.
    CBlob* killed = make("pebble");
    killed->Kill();
    EXPECT_FALSE(chest->inventory->PutItem(killed));
    EXPECT_FALSE(anyInventoryLists(killed));
    EXPECT_EQ(killed->inventoryBlob, nullptr);
    // Not on a client.
    setServer(false);
    EXPECT_FALSE(chest->server_PutInInventory(pebble));
    setServer(true);
}

TEST_F(InventoryTest, NoInventoryEverEndsUpInsideItself)
{
    CBlob* chest = make("chest");
    CBlob* bag = make("bag");
    EXPECT_FALSE(chest->server_PutInInventory(chest));
    ASSERT_TRUE(chest->server_PutInInventory(bag));
    // The bag cannot take the chest it sits in, nor can a bag in the bag.
    EXPECT_FALSE(bag->server_PutInInventory(chest));
    CBlob* inner = make("bag");
    ASSERT_TRUE(bag->inventory->PutItem(inner));
    EXPECT_FALSE(inner->inventory->PutItem(chest));
    EXPECT_EQ(chest->inventory->getCount("chest"), 0);
}

TEST_F(InventoryTest, ArrowsMergeIntoTheStacksHeldAndWhatIsLeftGoesInWhenItFits)
{
    CBlob* chest = make("chest");
    CBlob* full = arrows(30);
    CBlob* part = arrows(25);
    ASSERT_TRUE(chest->server_PutInInventory(full));
    ASSERT_TRUE(chest->server_PutInInventory(part));
    CBlob* ten = arrows(10);
    ASSERT_TRUE(chest->server_PutInInventory(ten));
    EXPECT_EQ(full->quantity, 30);
    EXPECT_EQ(part->quantity, 30);
    EXPECT_EQ(ten->quantity, 5);
    EXPECT_EQ(chest->inventory->getItemsCount(), 3);
    EXPECT_EQ(chest->inventory->getItem(2), ten);
    EXPECT_EQ(chest->inventory->getCount("mat_arrows"), 65);
    // The inventory name counts too.
    EXPECT_EQ(chest->inventory->getCount("Arrows"), 65);
    // Five more fill the third stack: the new blob is used up and dies.
    CBlob* five = arrows(5);
    ASSERT_TRUE(chest->server_PutInInventory(five));
    EXPECT_EQ(ten->quantity, 10);
    EXPECT_EQ(five->quantity, 0);
    EXPECT_FALSE(chest->inventory->isInInventory(five));
    EXPECT_EQ(five->inventoryBlob, nullptr);
    ASSERT_EQ(five->messages.size(), 1u);
    EXPECT_EQ(five->messages[0].id, MSG_DIE);
    tick();
    EXPECT_TRUE(five->isDead());
    EXPECT_EQ(chest->inventory->getItemsCount(), 3);
}

TEST_F(InventoryTest, AFullGridTakesNothingWithoutStackRoom)
{
    CBlob* chest = make("chest");
    ASSERT_TRUE(chest->server_PutInInventory(make("boulder")));
    EXPECT_TRUE(chest->inventory->isFull());
    EXPECT_FALSE(chest->inventory->canPutItem(make("pebble")));
    EXPECT_FALSE(chest->inventory->canPutItem(make("boulder")));
    EXPECT_FALSE(chest->server_PutInInventory(arrows(3)));
    // Taking the boulder out empties the grid again.
    CBlob* boulder = chest->inventory->getItem(0);
    ASSERT_TRUE(chest->server_PutOutInventory(boulder));
    EXPECT_FALSE(chest->inventory->isFull());
    EXPECT_TRUE(chest->inventory->canPutItem(make("pebble")));
}

TEST_F(InventoryTest, RemovingByNameTakesTheSmallestStacksFirst)
{
    struct Case
    {
        int quantity;
        int taken;
        int left30, left10; // -1: removed
    };
    for (const Case& c : {Case{35, 35, 5, -1}, Case{0, 0, 30, -1}, Case{40, 40, -1, -1}, Case{50, 40, -1, -1},
                          Case{4, 4, 30, 6}}) {
        CBlob* chest = make("chest");
        CBlob* thirty = arrows(30);
        CBlob* ten = arrows(10);
        ASSERT_TRUE(chest->inventory->PutItem(thirty));
        ASSERT_TRUE(chest->inventory->PutItem(ten));
        ASSERT_EQ(ten->quantity, 10); // no room to merge: 30 is full
        EXPECT_EQ(chest->inventory->server_RemoveItems("mat_arrows", c.quantity), c.taken) << c.quantity;
        auto state = [&](CBlob* b) { return chest->inventory->isInInventory(b) ? int(b->quantity) : -1; };
        EXPECT_EQ(state(thirty), c.left30) << c.quantity;
        EXPECT_EQ(state(ten), c.left10) << c.quantity;
        if (c.left10 < 0)
            EXPECT_TRUE(ten->isRemoved()) << c.quantity;
        chest->Remove();
        tick();
    }
    // Nothing is taken on a client.
    CBlob* chest = make("chest");
    ASSERT_TRUE(chest->inventory->PutItem(arrows(7)));
    setServer(false);
    EXPECT_EQ(chest->inventory->server_RemoveItems("mat_arrows", 3), 0);
    setServer(true);
    EXPECT_EQ(chest->inventory->getCount("mat_arrows"), 7);
}

TEST_F(InventoryTest, CountsAndTakesReachIntoNestedInventories)
{
    CBlob* chest = make("chest");
    CBlob* bag = make("bag");
    CBlob* empty = arrows(0);
    ASSERT_TRUE(chest->inventory->PutItem(empty));
    ASSERT_TRUE(chest->inventory->PutItem(bag));
    ASSERT_TRUE(bag->inventory->PutItem(arrows(12)));
    // A stack of 0 counts as one; the bag's arrows count though "bag" is no match.
    EXPECT_EQ(chest->inventory->getCount("mat_arrows"), 13);
    EXPECT_TRUE(chest->inventory->isInInventory("mat_arrows", 13));
    EXPECT_FALSE(chest->inventory->isInInventory("mat_arrows", 14));
    // By name finds blob names only; removing by name also inventory names.
    EXPECT_EQ(chest->inventory->getItem("Arrows"), nullptr);
    EXPECT_EQ(chest->inventory->getItem("mat_arrows"), empty);
    // Taking 5 uses the empty stack (1) and 4 from the bag.
    EXPECT_EQ(chest->inventory->server_RemoveItems("mat_arrows", 5), 5);
    EXPECT_EQ(bag->inventory->getCount("mat_arrows"), 8);
    EXPECT_EQ(chest->inventory->getCount("mat_arrows"), 8);
    EXPECT_EQ(chest->inventory->RemoveItemByName("Bag"), nullptr);
    EXPECT_EQ(chest->inventory->RemoveItemByName("bag"), bag);
}

TEST_F(InventoryTest, RemovingByIndexTakesThatItemAndKeepsTheOrderOfTheRest)
{
    CBlob* chest = make("chest");
    CBlob* a = make("pebble");
    CBlob* b = make("pebble");
    CBlob* c = make("pebble");
    for (CBlob* item : {a, b, c})
        ASSERT_TRUE(chest->inventory->PutItem(item));
    // Indices outside the list match nothing.
    for (s32 index : {-1, 3, 1000})
        EXPECT_FALSE(chest->inventory->RemoveItemAt(index)) << index;
    EXPECT_EQ(chest->inventory->getItemsCount(), 3);
    ASSERT_TRUE(chest->inventory->RemoveItemAt(1));
    ASSERT_EQ(chest->inventory->getItemsCount(), 2);
    EXPECT_EQ(chest->inventory->getItem(0), a);
    EXPECT_EQ(chest->inventory->getItem(1), c);
    EXPECT_EQ(b->inventoryBlob, nullptr);
}

TEST_F(InventoryTest, MovingAnInventoryToOneThatRefusesLeavesEveryItemInTheWorld)
{
    CBlob* chest = make("keeper");
    CBlob* small = make("bag");
    CBlob* a = make("boulder");
    CBlob* b = make("pebble");
    ASSERT_TRUE(chest->inventory->PutItem(make("pebble")));
    chest->MoveInventoryTo(small);
    EXPECT_EQ(small->inventory->getItemsCount(), 1);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
    // A 2x2 boulder fills the bag: nothing more goes in.
    ASSERT_TRUE(chest->inventory->PutItem(a));
    ASSERT_TRUE(chest->inventory->PutItem(b));
    CBlob* full = make("bag");
    ASSERT_TRUE(full->inventory->PutItem(make("boulder")));
    chest->MoveInventoryTo(full);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
    EXPECT_EQ(full->inventory->getItemsCount(), 1);
    EXPECT_EQ(a->inventoryBlob, nullptr);
    EXPECT_EQ(b->inventoryBlob, nullptr);
}

TEST_F(InventoryTest, MovingAnInventoryFromAScriptLetsGoOfTheOtherBlob)
{
    write("Mover.as", "void blobs(u16 a, u16 b) { getBlobByNetworkID(a).MoveInventoryTo(getBlobByNetworkID(b)); }\n"
                      "void inventories(u16 a, u16 b)\n"
                      "{ getBlobByNetworkID(a).getInventory().server_MoveInventoryTo("
                      "getBlobByNetworkID(b).getInventory()); }\n");
    CScriptFile* file = manager().FindOrCreateScript("Mover.as");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    CBlob* chest = make("chest");
    CBlob* bag = make("bag");
    const s32 chestRefs = chest->scriptRefCount(), bagRefs = bag->scriptRefCount();
    for (const char* decl : {"void blobs(u16, u16)", "void inventories(u16, u16)"}) {
        ASSERT_TRUE(chest->inventory->PutItem(make("pebble"))) << decl;
        AngelScript::asIScriptFunction* move = file->getModule()->GetFunctionByDecl(decl);
        ASSERT_NE(move, nullptr) << decl;
        AngelScript::asIScriptContext* context = engine()->CreateContext();
        context->Prepare(move);
        context->SetArgWord(0, chest->netId);
        context->SetArgWord(1, bag->netId);
        EXPECT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED) << decl << console->joined();
        context->Release();
        EXPECT_EQ(chest->inventory->getItemsCount(), 0) << decl;
        // Every handle the call took on either blob went back.
        EXPECT_EQ(chest->scriptRefCount(), chestRefs) << decl;
        EXPECT_EQ(bag->scriptRefCount(), bagRefs) << decl;
    }
    EXPECT_EQ(bag->inventory->getItemsCount(), 2);
}

// Each way a held blob, or its holder, goes away; the item is never left listed.
TEST_F(InventoryTest, ABlobThatGoesAwayIsNeverLeftInAnInventory)
{
    enum Way { Killed, Died, Removed, Deleted, HolderKilled, HolderRemoved, HolderDeleted };
    for (Way way : {Killed, Died, Removed, Deleted, HolderKilled, HolderRemoved, HolderDeleted}) {
        CBlob* chest = make("chest");
        CBlob* pebble = make("pebble");
        ASSERT_TRUE(chest->server_PutInInventory(pebble)) << way;
        CBlob* other = make("pebble");
        ASSERT_TRUE(chest->server_PutInInventory(other)) << way;
        switch (way) {
        case Killed: pebble->SendMessage(MSG_DIE, CBitStream(), false); tick(); break;
        case Died: pebble->SetDead(true, 90); break;
        case Removed: pebble->Remove(); break;
        case Deleted: pebble->Destroy(); break;
        case HolderKilled: chest->SendMessage(MSG_DIE, CBitStream(), false); tick(); break;
        case HolderRemoved: chest->Remove(); tick(); break;
        case HolderDeleted: chest->Destroy(); break;
        }
        const bool holderGone = way >= HolderKilled;
        if (!holderGone) {
            // The other item stays; a removed item is dropped at the latest by the next tick.
            tick();
            EXPECT_EQ(chest->inventory->getItems(), std::vector<CBlob*>{other}) << way;
            EXPECT_EQ(chest->inventory->getCount("pebble"), 1) << way;
            if (way != Deleted)
                EXPECT_EQ(pebble->inventoryBlob, nullptr) << way;
        } else {
            EXPECT_EQ(other->inventoryBlob, nullptr) << way;
            EXPECT_FALSE(anyInventoryLists(other)) << way;
            EXPECT_TRUE(other->tickScripts) << way;
        }
        tick(3);
        if (way != Deleted)
            EXPECT_FALSE(anyInventoryLists(pebble)) << way;
        for (CBlob* b : std::vector<CBlob*>(CBlob::blobList))
            b->Remove();
        tick(2);
    }
}

TEST_F(InventoryTest, AMapRestartWithItemsInsideLeavesNothingBehind)
{
    CBlob* chest = make("chest");
    CBlob* bag = make("bag");
    ASSERT_TRUE(chest->inventory->PutItem(bag));
    ASSERT_TRUE(bag->inventory->PutItem(make("pebble")));
    ASSERT_TRUE(chest->inventory->PutItem(make("pebble")));
    // The world stops with everything still held; each blob goes in turn.
    world->Stop();
    world.reset();
    EXPECT_TRUE(CBlob::blobList.empty());
}

TEST_F(InventoryTest, AScriptKeepingAHandleToAnItemThatGoesAwayIsSafe)
{
    CBlob* keeper = make("keeper");
    CBlob* pebble = make("pebble");
    ASSERT_TRUE(keeper->server_PutInInventory(pebble));
    pebble->quantity = 7;
    pebble->Remove();
    tick(3);
    EXPECT_FALSE(listed(pebble));
    EXPECT_EQ(keeper->inventory->getItemsCount(), 0);
    CScriptFile* file = manager().FindOrCreateScript("Keep.as");
    ASSERT_NE(file, nullptr);
    AngelScript::asIScriptFunction* poke = file->getModule()->GetFunctionByDecl("void poke()");
    ASSERT_NE(poke, nullptr);
    recorded().clear();
    AngelScript::asIScriptContext* context = engine()->CreateContext();
    context->Prepare(poke);
    EXPECT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
    context->Release();
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 7}));
}

// ---- The engine commands that move items between inventories and hands ---------------

// Runs engine command `cmd` on `receiver` as the server does, with the
// given net ids as parameters and, when asked, one stray byte after them.
bool command(CBlob* receiver, u8 cmd, std::vector<u16> ids, bool strayByte = false)
{
    CBitStream params;
    for (u16 id : ids)
        params.write_u16(id);
    if (strayByte)
        params.write_u8(9);
    CBitStream stream;
    stream.write_u16(receiver->netId);
    stream.write_u32(params.getBitsUsed());
    stream.write_u8(cmd);
    stream.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
    stream.SetBitIndex(56);
    return receiver->HandleEngineCommand(cmd, stream);
}

TEST_F(InventoryTest, TakingOutPutsTheCarriedBlobAwayAndTheItemInHand)
{
    CBlob* porter = make("porter");
    CBlob* chest = make("chest");
    CBlob* box = make("box");
    CBlob* pebble = make("pebble");
    CBlob* stone = make("stone");
    ASSERT_TRUE(chest->server_PutInInventory(box));
    ASSERT_TRUE(chest->server_PutInInventory(pebble));
    ASSERT_TRUE(porter->server_Pickup(stone));
    // Take the box out, and the pebble named after the caller with it; a
    // stray byte after the ids is reported once and the take-out completes.
    EXPECT_TRUE(command(chest, 4, {box->netId, porter->netId, pebble->netId}, true));
    EXPECT_EQ(linesWith("CMD_PUTOUTINVENTORY: buffer not at end, but cannot read more blobs"), 1u);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
    EXPECT_EQ(pebble->inventoryBlob, nullptr);
    EXPECT_EQ(stone->inventoryBlob, porter);
    EXPECT_EQ(porter->getCarriedBlob(), box);
    EXPECT_EQ(box->inventoryBlob, nullptr);

    // With nothing carried the ids after the caller are not read.
    ASSERT_TRUE(chest->server_PutInInventory(pebble));
    CBlob* other = make("pebble");
    ASSERT_TRUE(chest->server_PutInInventory(other));
    porter->DropCarried();
    ASSERT_EQ(porter->getCarriedBlob(), nullptr);
    ASSERT_TRUE(porter->server_PutOutInventory(stone));
    CBlob* rock = make("stone");
    ASSERT_TRUE(chest->server_PutInInventory(rock));
    EXPECT_TRUE(command(chest, 4, {rock->netId, porter->netId, other->netId}));
    EXPECT_EQ(porter->getCarriedBlob(), rock);
    EXPECT_EQ(other->inventoryBlob, chest);
}

TEST_F(InventoryTest, TakeOutCommandsThatNameTheWrongThingsChangeNothingButTheLostCaller)
{
    CBlob* porter = make("porter");
    CBlob* chest = make("chest");
    CBlob* pebble = make("pebble");
    CBlob* loose = make("pebble");
    ASSERT_TRUE(chest->server_PutInInventory(pebble));
    struct Case
    {
        std::vector<u16> ids;
        std::string line;
    };
    const Case cases[] = {
        {{999, porter->netId}, "CMD_PUTOUTINVENTORY: invalid blob 999"},
        {{loose->netId, porter->netId}, "CMD_PUTOUTINVENTORY: client has blob in wrong inventory pebble"},
        {{porter->netId, porter->netId}, "CMD_PUTOUTINVENTORY: client has blob in wrong inventory porter"},
    };
    for (const Case& c : cases) {
        console->lines.clear();
        EXPECT_TRUE(command(chest, 4, c.ids));
        EXPECT_NE(console->joined().find(c.line), std::string::npos) << c.line << "\n" << console->joined();
        EXPECT_EQ(pebble->inventoryBlob, chest) << c.line;
        EXPECT_EQ(porter->getCarriedBlob(), nullptr) << c.line;
    }
    // A short command reads nothing and does nothing.
    EXPECT_FALSE(command(chest, 4, {pebble->netId}));
    EXPECT_EQ(pebble->inventoryBlob, chest);
    // A lost caller (id 0) still takes the item out of the inventory.
    console->lines.clear();
    EXPECT_TRUE(command(chest, 4, {pebble->netId, 0}));
    EXPECT_NE(console->joined().find("CMD_PUTOUTINVENTORY: invalid caller 0 for blob pebble"), std::string::npos);
    EXPECT_EQ(pebble->inventoryBlob, nullptr);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
    // A holder that checks carefully keeps its items from whoever it refuses.
    CBlob* locker = make("locker");
    ASSERT_TRUE(locker->server_PutInInventory(pebble));
    locker->checkInventoryAccessibleCarefully = true;
    EXPECT_TRUE(command(locker, 4, {pebble->netId, porter->netId}));
    EXPECT_EQ(pebble->inventoryBlob, locker);
}

TEST_F(InventoryTest, TransferMovesAnItemIntoTheCallersInventoryOrElseIntoItsHands)
{
    CBlob* porter = make("porter");
    CBlob* chest = make("chest");
    CBlob* pebble = make("pebble");
    CBlob* stone = make("stone");
    ASSERT_TRUE(chest->server_PutInInventory(pebble));
    ASSERT_TRUE(chest->server_PutInInventory(stone));
    // Room with the caller: the item goes into its inventory.
    EXPECT_TRUE(command(chest, 5, {pebble->netId, porter->netId, chest->netId}));
    EXPECT_EQ(pebble->inventoryBlob, porter);
    // No room (a 2 x 2 slab fills it): what the caller carries goes to the
    // source and the item into its hands.
    ASSERT_TRUE(porter->server_PutOutInventory(pebble));
    ASSERT_TRUE(porter->server_PutInInventory(make("slab")));
    CBlob* carried = make("box");
    ASSERT_TRUE(porter->server_Pickup(carried));
    EXPECT_TRUE(command(porter, 5, {stone->netId, porter->netId, chest->netId}));
    EXPECT_EQ(porter->getCarriedBlob(), stone);
    EXPECT_EQ(carried->inventoryBlob, chest);
    EXPECT_EQ(stone->inventoryBlob, nullptr);
    // An item in no inventory is named as being in "null"; nothing moves.
    console->lines.clear();
    EXPECT_TRUE(command(porter, 5, {pebble->netId, porter->netId, chest->netId}));
    EXPECT_NE(console->joined().find("CMD_TRANSFERINVENTORY: client has blob in wrong inventory chest [" +
                                     std::to_string(chest->netId) + "] instead of null"),
              std::string::npos)
        << console->joined();
    EXPECT_EQ(pebble->inventoryBlob, nullptr);
    EXPECT_EQ(porter->getCarriedBlob(), stone);
    // A careful source that refuses the caller keeps its item.
    CBlob* locker = make("locker");
    CBlob* kept = make("pebble");
    ASSERT_TRUE(locker->server_PutInInventory(kept));
    locker->checkInventoryAccessibleCarefully = true;
    console->lines.clear();
    EXPECT_TRUE(command(porter, 5, {kept->netId, porter->netId, locker->netId}));
    EXPECT_EQ(kept->inventoryBlob, locker);
}

TEST_F(InventoryTest, PuttingTheCarriedBlobIntoAnotherInventoryAsksThatInventory)
{
    CBlob* porter = make("porter");
    CBlob* chest = make("chest");
    CBlob* locker = make("locker");
    CBlob* stone = make("stone");
    ASSERT_TRUE(porter->server_Pickup(stone));
    // The locker refuses others whether it checks carefully or not.
    EXPECT_TRUE(command(locker, 7, {porter->netId}));
    EXPECT_EQ(porter->getCarriedBlob(), stone);
    EXPECT_EQ(locker->inventory->getItemsCount(), 0);
    EXPECT_TRUE(command(chest, 7, {porter->netId}));
    EXPECT_EQ(stone->inventoryBlob, chest);
    EXPECT_EQ(porter->getCarriedBlob(), nullptr);
    // Nothing carried: nothing happens; an unknown caller is named.
    EXPECT_TRUE(command(chest, 7, {porter->netId}));
    EXPECT_EQ(chest->inventory->getItemsCount(), 1);
    console->lines.clear();
    EXPECT_TRUE(command(chest, 7, {4321}));
    EXPECT_NE(console->joined().find("CMD_PUTIN_OTHER_INVENTORY: invalid caller 4321"), std::string::npos);
}

TEST_F(InventoryTest, TheCarriedBlobGoesIntoAContainerInsideTheInventory)
{
    CBlob* porter = make("porter");
    CBlob* box = make("box");
    CBlob* stone = make("stone");
    ASSERT_TRUE(porter->server_PutInInventory(box));
    ASSERT_TRUE(porter->server_Pickup(stone));
    EXPECT_TRUE(command(porter, 16, {box->netId, stone->netId, porter->netId}));
    EXPECT_EQ(stone->inventoryBlob, box);
    EXPECT_EQ(porter->getCarriedBlob(), nullptr);
    // A container that is not in the source's inventory is reported.
    CBlob* chest = make("chest");
    CBlob* pebble = make("stone");
    ASSERT_TRUE(porter->server_Pickup(pebble));
    console->lines.clear();
    EXPECT_TRUE(command(porter, 16, {chest->netId, pebble->netId, porter->netId}));
    EXPECT_NE(console->joined().find("client has blob in wrong inventory porter [" + std::to_string(porter->netId) +
                                     "] instead of null"),
              std::string::npos)
        << console->joined();
    EXPECT_EQ(porter->getCarriedBlob(), pebble);
    // The source id reads with the short reader: a cut command is refused.
    EXPECT_FALSE(command(porter, 16, {box->netId, pebble->netId}));
    EXPECT_EQ(porter->getCarriedBlob(), pebble);
}

TEST_F(InventoryTest, AClientStoresOnlyWhatItsBlobHasAtHand)
{
    CBlob* porter = make("porter");
    CBlob* box = make("box");
    CBlob* stone = make("stone");
    CBlob* far = make("stone");
    far->setPosition(Vec2f(500, 0));
    ASSERT_TRUE(porter->server_PutInInventory(box));
    ASSERT_TRUE(porter->server_Pickup(stone));
    CPlayer client;
    client.peer = reinterpret_cast<_ENetPeer*>(std::uintptr_t(64));
    client.username = "eve";
    CActor::SetPlayerRef(&porter->controllerPlayer, &client);
    auto send = [&](u16 stored) {
        CBitStream params;
        params.write_u16(box->netId);
        params.write_u16(stored);
        params.write_u16(porter->netId);
        CBitStream message;
        message.write_u16(porter->netId);
        message.write_u32(params.getBitsUsed());
        message.write_u8(16);
        message.writeBitStream(&params, 0, static_cast<s32>(params.getBitsUsed()));
        message.ResetBitIndex();
        return ReceiveBlobCommand(message, client.peer);
    };
    // A blob across the map is not the client's to store.
    EXPECT_TRUE(send(far->netId));
    EXPECT_NE(console->joined().find("Refused command 16 from eve"), std::string::npos) << console->joined();
    EXPECT_EQ(far->inventoryBlob, nullptr);
    // Nor is what a blob that another player controls carries.
    CPlayer other;
    other.peer = reinterpret_cast<_ENetPeer*>(std::uintptr_t(128));
    other.username = "alice";
    CActor::SetPlayerRef(&porter->controllerPlayer, &other);
    console->lines.clear();
    EXPECT_TRUE(send(stone->netId));
    EXPECT_NE(console->joined().find("Refused command 16 from eve"), std::string::npos) << console->joined();
    EXPECT_EQ(stone->inventoryBlob, nullptr);
    EXPECT_EQ(porter->getCarriedBlob(), stone);
    // What its own blob carries is.
    CActor::SetPlayerRef(&porter->controllerPlayer, &client);
    EXPECT_TRUE(send(stone->netId));
    EXPECT_EQ(stone->inventoryBlob, box);
    CActor::ReleasePlayerRef(&porter->controllerPlayer);
}

} // namespace
