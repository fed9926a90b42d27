// Blobs on the running server: the autostart script creates two blobs from a
// config of ours, their script ticks, one sends a command that onCommand
// receives, that blob dies and is removed, and the instance report balances.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kAutostart = R"as(
void Configure()
{
	print("Orv autostart: Configure()");
}

void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CBlob@ first = server_CreateBlob("Entities/Beacon/beacon.cfg");
	CBlob@ second = server_CreateBlob("Entities/Beacon/beacon.cfg");
	if (first is null || second is null)
	{
		print("Orv blob test: no blob");
		return;
	}
	for (uint i = 0; i < 2; i++)
	{
		CBlob@ refused = server_CreateBlob(i == 0 ? "../autoconfig.cfg" : "/etc/os-release");
		print("Orv blob test: outside path gives " + (refused is null ? "null" : "a blob"));
	}
	print("Orv blob test: created " + first.getName() + " " + first.getNetworkID() + " and " + second.getNetworkID());
	print("Orv autostart: InitializeGame()");
}
)as";

const char* const kConfig = R"cfg(# A component-free blob of the blob end-to-end test.
$sprite_factory =
$shape_factory =
$movement_factory =
$brain_factory =
$attachment_factory =
$inventory_factory =
$name = beacon
@$scripts = beacon.as
f32 health = 1.0
$inventory_name = Beacon
$inventory_icon = -
u8 inventory_icon_frame = 0
u8 inventory_icon_frame_width = 0
u8 inventory_icon_frame_height = 0
u8 inventory_used_width = 1
u8 inventory_used_height = 1
u8 inventory_max_stacks = 1
)cfg";

// The oldest beacon pings itself at its fifth tick and dies of it; at the
// 150th tick, well past the removal delay, the blobs still ticking say which
// one the name finds.
const char* const kScript = R"as(
void onInit(CBlob@ this)
{
	this.addCommandID("ping");
	this.maxQuantity = 7;
	this.doTickScripts = true;
	print("Orv blob test: onInit " + this.getNetworkID() + " max " + this.maxQuantity);
}

void onTick(CBlob@ this)
{
	const int ticks = this.getTickSinceCreated();
	CBlob@ oldest = getBlobByName("beacon");
	const bool isOldest = oldest !is null && oldest.getNetworkID() == this.getNetworkID();
	if (ticks == 5)
	{
		print("Orv blob test: tick 5 of " + this.getNetworkID());
		if (isOldest)
		{
			CBitStream params;
			params.write_u16(4242);
			this.SendCommand(this.getCommandID("ping"), params);
		}
	}
	if (ticks == 150)
	{
		print("Orv blob test: at 150 of " + this.getNetworkID() + " the oldest is " + (oldest is null ? "none" : ("" + oldest.getNetworkID())));
	}
}

void onCommand(CBlob@ this, u8 cmd, CBitStream @params)
{
	if (cmd == this.getCommandID("ping"))
	{
		const u16 value = params.read_u16();
		print("Orv blob test: ping " + value + " on " + this.getNetworkID());
		this.server_Die();
	}
}

void onDie(CBlob@ this)
{
	print("Orv blob test: onDie " + this.getNetworkID());
}
)as";

TEST(BlobE2E, AScriptCreatesTicksCommandsAndRemovesBlobs)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Beacon"));
    writeFile(dir.file("Base/Entities/Beacon/beacon.cfg"), kConfig);
    writeFile(dir.file("Base/Entities/Beacon/beacon.as"), kScript);
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
    // 150 ticks at 30 a second; generous for the sanitizer build on a busy machine.
    const bool looked = orv.waitForLine("Orv blob test: at 150", defaultTimeout);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(looked) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    const long created = findLine(lines, "Orv blob test: created beacon ");
    ASSERT_GE(created, 0) << all;
    int first = 0, second = 0;
    ASSERT_EQ(std::sscanf(lines[created].c_str() + lines[created].find("created beacon "), "created beacon %d and %d",
                          &first, &second),
              2)
        << lines[created];
    EXPECT_NE(first, second);
    const std::string a = std::to_string(first), b = std::to_string(second);

    // Both were initialised (once each) and ticked.
    EXPECT_EQ(countLines(lines, "Orv blob test: onInit " + a + " max 7"), 1) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: onInit " + b + " max 7"), 1) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: tick 5 of " + a), 1) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: tick 5 of " + b), 1) << all;
    // The command reached onCommand with its parameter, once; only the first died.
    const long ping = findLine(lines, "Orv blob test: ping 4242 on " + a);
    EXPECT_GT(ping, findLine(lines, "Orv blob test: tick 5 of " + a)) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: ping "), 1) << all;
    EXPECT_GT(findLine(lines, "Orv blob test: onDie " + a), ping) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: onDie " + b), 0) << all;
    // Once the removal delay had passed, the name finds no live first blob any more.
    EXPECT_EQ(countLines(lines, "Orv blob test: at 150 of " + b + " the oldest is " + b), 1) << all;
    EXPECT_EQ(countLines(lines, "Orv blob test: at 150 of "), 1) << all;
    // Scripts cannot make blobs from files outside the data and mods folders.
    EXPECT_EQ(countLines(lines, "Orv blob test: outside path gives null"), 2) << all;
    EXPECT_EQ(countLines(lines, "Refused blob config '../autoconfig.cfg'"), 1) << all;
    EXPECT_EQ(countLines(lines, "Refused blob config '/etc/os-release'"), 1) << all;
    EXPECT_EQ(countLines(lines, "Loading blob config from ../autoconfig.cfg"), 0) << all;
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;

    // Every counted class is balanced, the actors among them.
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    // The case's 2 blobs and the 7 that Meadow holds (two tents, three crates, two wood),
    // and the throw-away blob the start-up preload builds for each blob config
    // (Base's five and the case's one).
    EXPECT_NE(report->find("Instance Report for: CActor\n15 CActor created.\n15 CActor deleted.\n"
                           "all instances of CActor destroyed. Good job! :)"),
              std::string::npos)
        << *report;
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}

} // namespace
