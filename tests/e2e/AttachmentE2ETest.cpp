// Carrying on the running server: a holder with a "PICKUP" socket picks up a
// parcel with a "PICKUP" plug, the parcel follows the holder, is dropped,
// picked up again and dies in the holder's hands; a point handle the script
// keeps outlives the parcel, and the instance report balances at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Both blobs are made straight after the map loads, 20 units apart. The "made" line prints "none"
// in place of a blob that could not be created, so a broken config shows up there before any
// carrying is tried.
const char* const kAutostart = R"as(
void Configure() {}
void InitializeGame()
{
	LoadMap("Maps/Meadow.orv");
	CBlob@ holder = server_CreateBlob("Entities/Carry/holder.cfg", 0, Vec2f(80, 40));
	CBlob@ parcel = server_CreateBlob("Entities/Carry/parcel.cfg", 0, Vec2f(100, 40));
	print("carry test: made " + (holder is null ? "none" : "holder") + " " + (parcel is null ? "none" : "parcel"));
}
)as";

// One tick counter drives the whole scenario: pickup at 5, jump at 10, socket sampled at 11 and
// compared at 12, drop at 20, second pickup and death at 25, last look at 150. The gaps matter,
// since following and dying are checked on a later tick than the call that causes them. The handle
// in kept is taken at tick 5, while the parcel lives, and is read again 125 ticks after
// server_Die.
const char* const kHolderScript = R"as(
int ticks = 0;
AttachmentPoint@ kept;
Vec2f socketBefore;

void line(CBlob@ this, const string &in what)
{
	CBlob@ carried = this.getCarriedBlob();
	print("carry test: " + what + " carried " + (carried is null ? "none" : carried.getName()));
}

void onTick(CBlob@ this)
{
	ticks++;
	CBlob@ parcel = getBlobByName("parcel");
	if (ticks == 5 && parcel !is null)
	{
		print("carry test: can be picked up " + parcel.canBePickedUp(this));
		print("carry test: pickup " + this.server_Pickup(parcel));
		@kept = parcel.getAttachmentPoint(0);
		line(this, "after pickup");
	}
	if (ticks == 10)
		this.setPosition(Vec2f(140, 20));
	// The carried blob follows in the world's attachment pass, after every
	// blob's own update: it stands where the socket was at the end of the
	// tick before.
	if (ticks == 11)
		socketBefore = this.getAttachmentPoint(0).getPosition();
	if (ticks == 12 && parcel !is null)
	{
		Vec2f p = parcel.getPosition();
		Vec2f s = socketBefore;
		print("carry test: follows " + int(p.x) + " " + int(p.y) + " socket " + int(s.x) + " " + int(s.y));
	}
	if (ticks == 20)
	{
		this.DropCarried();
		line(this, "after drop");
	}
	if (ticks == 25 && parcel !is null)
	{
		print("carry test: pickup again " + this.server_Pickup(parcel));
		parcel.server_Die();
	}
	if (ticks == 27)
		line(this, "after death");
	if (ticks == 150)
	{
		print("carry test: kept point blob " + (kept.getBlob() is null ? "none" : "some")
			+ " occupied " + (kept.getOccupied() is null ? "none" : "some")
			+ " at " + int(kept.getPosition().x) + " " + int(kept.getPosition().y));
		print("carry test: done");
	}
}

void onAttach(CBlob@ this, CBlob@ attached, AttachmentPoint @attachedPoint)
{
	print("carry test: holder attached " + attached.getName() + " on " + attachedPoint.name + " socket " + attachedPoint.socket);
}

void onDetach(CBlob@ this, CBlob@ detached, AttachmentPoint@ attachedPoint)
{
	print("carry test: holder detached " + detached.getName() + " from " + attachedPoint.name);
}
)as";

// The parcel reports attaching but not detaching, so the detach counts in the test come from the
// holder's hook alone.
const char* const kParcelScript = R"as(
void onAttach(CBlob@ this, CBlob@ attached, AttachmentPoint @attachedPoint)
{
	print("carry test: parcel attached to " + attached.getName() + " by " + attachedPoint.name + " socket " + attachedPoint.socket);
}
)as";

} // namespace

// The scripts act and print; the test stages their files, lets the server run to the "done" line,
// stops it and then judges the collected output and the leak report. A changed text in a script's
// print must be changed in the matching check too.
TEST(AttachmentE2E, AHolderPicksUpCarriesAndDropsAParcel)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("Base/Scripts/server_autostart.as"), kAutostart);
    std::filesystem::create_directories(dir.file("Base/Entities/Carry"));
    // The two configs share the point name PICKUP, which the attach and detach lines print back.
    // Only the holder is given a movement.
    writeFile(dir.file("Base/Entities/Carry/holder.cfg"),
              roundBlobConfig({.name = "holder",
                               .movement = "generic_movement",
                               .attachment = "box2d_attachment",
                               .points = "PICKUP; 0; -3; 0; 1; 4",
                               .scripts = "holder.as"}));
    writeFile(dir.file("Base/Entities/Carry/parcel.cfg"),
              roundBlobConfig({.name = "parcel",
                               .attachment = "generic_attachment",
                               .points = "PICKUP; 0; 2; 1; 0; 2",
                               .scripts = "parcel.as"}));
    writeFile(dir.file("Base/Entities/Carry/holder.as"), kHolderScript);
    writeFile(dir.file("Base/Entities/Carry/parcel.as"), kParcelScript);
    OrvProcess orv(dir.path(), withOwnPort());
    // The result is kept rather than asserted at once, so the server is stopped and its exit
    // status checked even when the script never gets to its last tick.
    const bool done = orv.waitForLine("carry test: done", std::chrono::seconds(90));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(done) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "carry test: made holder parcel"), 1) << all;
    EXPECT_EQ(countLines(lines, "carry test: can be picked up true"), 1) << all;
    EXPECT_EQ(countLines(lines, "carry test: pickup true"), 1) << all;
    // Both blobs heard of the pair, each with its own point.
    EXPECT_EQ(countLines(lines, "carry test: holder attached parcel on PICKUP socket true"), 2) << all;
    // Two, because the pickups at ticks 5 and 25 each raise the hook.
    EXPECT_EQ(countLines(lines, "carry test: parcel attached to holder by PICKUP socket false"), 2) << all;
    // Printed in the same tick as server_Pickup, so the carried blob must be known as soon as that
    // call returns.
    EXPECT_EQ(countLines(lines, "carry test: after pickup carried parcel"), 1) << all;

    // Moved with the holder: the parcel sits on the socket.
    const long follows = findLine(lines, "carry test: follows ");
    // The index must be valid before it is used to read the line below.
    ASSERT_GE(follows, 0) << all;
    int px = 0, py = 0, sx = 0, sy = 0;
    // Scanning starts at the word "follows", past whatever stands before it in the line. All four
    // numbers must be read, or the comparisons below would work on the zeros set above.
    ASSERT_EQ(std::sscanf(lines[follows].c_str() + lines[follows].find("follows "), "follows %d %d socket %d %d", &px,
                          &py, &sx, &sy),
              4)
        << lines[follows];
    // The script cuts each coordinate to an int, so two nearly equal positions can differ by one:
    // 139.9 prints as 139 and 140.0 as 140.
    EXPECT_LE(std::abs(px - sx), 1) << lines[follows];
    EXPECT_LE(std::abs(py - sy), 1) << lines[follows];
    // Agreement alone would also hold if the holder had never moved. It started at x 80 and the
    // parcel at 100, so an x above 120 shows that the jump to 140 carried the parcel along.
    EXPECT_GT(px, 120) << lines[follows];

    EXPECT_EQ(countLines(lines, "carry test: after drop carried none"), 1) << all;
    // DropCarried runs the detach hook before it returns, so the hook's line comes ahead of the
    // one the script prints next.
    EXPECT_GT(findLine(lines, "carry test: after drop"), findLine(lines, "carry test: holder detached parcel from PICKUP"))
        << all;
    // The parcel is killed in the same tick as this pickup, so it dies while held.
    EXPECT_EQ(countLines(lines, "carry test: pickup again true"), 1) << all;
    // The parcel's death freed the socket.
    EXPECT_EQ(countLines(lines, "carry test: holder detached parcel from PICKUP"), 2) << all;
    // Read at tick 27, two ticks after server_Die, when the holder must no longer name the dead
    // parcel.
    EXPECT_EQ(countLines(lines, "carry test: after death carried none"), 1) << all;
    // The kept handle to the gone parcel's plug reads as a point without a blob.
    EXPECT_EQ(countLines(lines, "carry test: kept point blob none occupied none at 0 0"), 1) << all;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;

    // Read only after the process has ended, since the report's totals are those at exit. The 16
    // below is 2 + 7 + 7, so a blob added to Meadow or a new blob config in Base changes it.
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    // The case's 2 blobs and the 7 that Meadow holds (two tents, three crates, two wood),
    // and the throw-away blob the start-up preload builds for each blob config
    // (Base's five and the case's two).
    EXPECT_NE(report->find("Instance Report for: CActor\n16 CActor created.\n16 CActor deleted.\n"
                           "all instances of CActor destroyed. Good job! :)"),
              std::string::npos)
        << *report;
    // The check above covers CActor alone; this one covers every class the report lists.
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}
