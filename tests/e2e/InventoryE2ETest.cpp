// On a running server a script puts a blob into another blob's inventory and
// takes it out again: the inventory and item hooks run in order, the item is
// counted while inside and comes out at its holder; a holder that dies with
// an item inside lets it go; the instance report balances at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {
// Moves one blob, the pebble, into and out of another, the chest, and compares the printed trace
// with an expected order. The autostart script makes both blobs; the chest's script then acts by
// its own tick count, putting the pebble in at 5, taking it out at 10, and putting it in again and
// dying at 15. Hooks in both scripts print as they are called, so the output shows which side was
// told first. The test waits for the chest's onDie line, stops the server, and then reads the
// output and the instance report.
std::string config(const std::string& name, const std::string& inventory, const std::string& script)
{
    // The script is named by its bare file name; the test writes it to the same folder as the
    // config.
    return roundBlobConfig({.name = name, .inventory = inventory, .scripts = script, .mass = 10});
}

// At tick 10 the chest is moved to x 120 before the pebble is taken out. The pebble was made at x
// 40 and put in while the chest had not yet been moved, so "at 120" can only come from the
// holder's current place.
const char* kChestScript = R"(int ticks = 0;
void onTick(CBlob@ this)
{
	ticks++;
	CBlob@ pebble = getBlobByName("pebble");
	if (pebble is null)
		return;
	CInventory@ inv = this.getInventory();
	if (ticks == 5)
	{
		print("inventory test: put " + this.server_PutInInventory(pebble));
		print("inventory test: count " + inv.getCount("pebble") + " items " + inv.getItemsCount() + " inside " + pebble.isInInventory()
			+ " slots " + inv.getInventorySlots().x + "x" + inv.getInventorySlots().y);
	}
	if (ticks == 10)
	{
		this.setPosition(Vec2f(120, 40));
		print("inventory test: out " + this.server_PutOutInventory(pebble));
		print("inventory test: after count " + inv.getCount("pebble") + " inside " + pebble.isInInventory()
			+ " at " + int(pebble.getPosition().x));
	}
	if (ticks == 15)
	{
		print("inventory test: again " + this.server_PutInInventory(pebble));
		this.server_Die();
	}
}
void onDie(CBlob@ this)
{
	CBlob@ pebble = getBlobByName("pebble");
	print("inventory test: after death inside " + (pebble !is null && pebble.isInInventory()) + " items "
		+ this.getInventory().getItemsCount());
}
void onAddToInventory(CBlob@ this, CBlob@ blob)
{
	print("inventory test: chest got " + blob.getName());
}
void onRemoveFromInventory(CBlob@ this, CBlob@ blob)
{
	print("inventory test: chest let go of " + blob.getName());
}
)";

// Only the pebble's script defines canBePutInInventory, so the question is printed once for each
// attempt, before either add hook.
const char* kPebbleScript = R"(bool canBePutInInventory(CBlob@ this, CBlob@ inventoryBlob)
{
	print("inventory test: may pebble go into " + inventoryBlob.getName());
	return true;
}
void onThisAddToInventory(CBlob@ this, CBlob@ inventoryBlob)
{
	print("inventory test: pebble went into " + inventoryBlob.getName());
}
void onThisRemoveFromInventory(CBlob@ this, CBlob@ inventoryBlob)
{
	print("inventory test: pebble came out of " + inventoryBlob.getName());
}
)";
} // namespace

TEST(InventoryE2E, AScriptPutsABlobIntoAnInventoryAndTakesItOut)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Chest"));
    writeFile(dir.file("Base/Entities/Chest/chest.cfg"), config("chest", "generic_inventory", "Chest.as"));
    writeFile(dir.file("Base/Entities/Chest/pebble.cfg"), config("pebble", "", "Pebble.as"));
    writeFile(dir.file("Base/Entities/Chest/Chest.as"), kChestScript);
    writeFile(dir.file("Base/Entities/Chest/Pebble.as"), kPebbleScript);
    // The pebble is made before the chest, so the chest's onTick finds it from the first tick on.
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\nvoid InitializeGame() { LoadMap(\"Maps/Meadow.orv\"); "
              "server_CreateBlob(\"Entities/Chest/pebble.cfg\", 0, Vec2f(40, 40)); "
              "CBlob@ c = server_CreateBlob(\"Entities/Chest/chest.cfg\", 0, Vec2f(80, 40)); "
              "print(c is null ? \"no chest\" : \"inventory test: chest made\"); }\n");
    OrvProcess orv(dir.path(), withOwnPort());
    // The result is kept and asserted only after the server has been stopped, so a timed-out wait
    // still yields an exit status and the full output.
    const bool done = orv.waitForLine("inventory test: after death", defaultTimeout);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    // The hooks run inside the put and out calls, whose result is printed afterwards; hence "put
    // true" follows the three hook lines. After "chest made", the next five lines belong to tick
    // 5, four to tick 10 and the last four to tick 15.
    const std::vector<std::string> expected = {
        "inventory test: chest made",
        "inventory test: may pebble go into chest",
        "inventory test: chest got pebble",
        "inventory test: pebble went into chest",
        "inventory test: put true",
        "inventory test: count 1 items 1 inside true slots 2x2",
        "inventory test: chest let go of pebble",
        "inventory test: pebble came out of chest",
        "inventory test: out true",
        "inventory test: after count 0 inside false at 120",
        "inventory test: may pebble go into chest",
        "inventory test: chest got pebble",
        "inventory test: pebble went into chest",
        "inventory test: again true",
    };
    // Starts at -1 so that a match at index 0 counts as found.
    long at = -1;
    for (const std::string& line : expected) {
        // Searching from the line after the last match lets repeated entries, such as "may pebble
        // go into chest", match their second occurrence. A missing line leaves the position
        // unchanged, so the later ones are still checked.
        const long found = findLine(lines, line, at + 1);
        EXPECT_GT(found, at) << "missing or out of order: " << line << "\n" << all;
        if (found > at)
            at = found;
    }
    // The dying chest let the pebble go.
    EXPECT_EQ(countLines(lines, "inventory test: pebble came out of chest"), 2) << all;
    // Printed from onDie, so the inventory must already be empty when that hook runs.
    EXPECT_EQ(countLines(lines, "inventory test: after death inside false items 0"), 1) << all;
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;

    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    // The case's 2 blobs and the 7 that Meadow holds (two tents, three crates, two wood),
    // and the throw-away blob the start-up preload builds for each blob config
    // (Base's five and the case's two).
    EXPECT_NE(report->find("Instance Report for: CActor\n16 CActor created.\n16 CActor deleted.\n"
                           "all instances of CActor destroyed. Good job! :)"),
              std::string::npos)
        << *report;
    // The check above concerns CActor alone; this one covers every class named in the report.
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}
