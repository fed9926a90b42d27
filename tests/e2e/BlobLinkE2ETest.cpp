// Players and blobs meeting on the running server: the Base rules spawn two
// bots as characters; a rules script of ours moves the first bot to a blob of
// our own (with a shape) beside a second one, so that the character lets go
// first, the new blob and the rules hear of the link, and the two new blobs'
// contact reaches their collision hooks once, in the order of the forms. At
// exit the instance report balances.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

const char* const kRules = R"as(
bool moved = false;

void onSetPlayer(CRules@ this, CBlob@ blob, CPlayer@ player)
{
	print("link e2e: rules onSetPlayer " + blob.getName() + " " + (player is null ? "none" : player.getUsername()));
}

void onRespawn(CRules@ this, CRespawnQueueActor@ queue, CPlayer@ player, CBlob@ blob)
{
	if (moved || player is null || player.getUsername() != "Bot")
		return;
	moved = true;
	Vec2f at = blob.getPosition() + Vec2f(0, -40);
	CBlob@ linker = server_CreateBlob("Entities/Link/linker.cfg", player.getTeamNum(), at);
	CBlob@ neighbour = server_CreateBlob("Entities/Link/linker.cfg", player.getTeamNum(), at + Vec2f(5, 0));
	if (linker is null || neighbour is null)
	{
		print("link e2e: no blob");
		return;
	}
	print("link e2e: character " + blob.getNetworkID() + " linker " + linker.getNetworkID() + " neighbour " + neighbour.getNetworkID());
	const bool set = linker.server_SetPlayer(player);
	print("link e2e: set " + (set ? "yes" : "no") + ", player's blob " + player.getBlob().getNetworkID()
	      + ", character's player " + (blob.getPlayer() is null ? "none" : "still"));
}
)as";

const char* const kLinker = R"as(
void onSetPlayer(CBlob@ this, CPlayer@ player)
{
	print("link e2e: blob onSetPlayer " + this.getNetworkID() + " " + (player is null ? "none" : player.getUsername()));
}

void say(CBlob@ this, CBlob@ blob, int form)
{
	if (blob !is null)
		print("link e2e: onCollision" + form + " " + this.getNetworkID() + " with " + blob.getNetworkID());
}
void onCollision(CBlob@ this, CBlob@ blob, bool solid) { say(this, blob, 3); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal) { say(this, blob, 4); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1) { say(this, blob, 5); }
void onCollision(CBlob@ this, CBlob@ blob, bool solid, Vec2f normal, Vec2f point1, Vec2f point2) { say(this, blob, 6); }
)as";

// The 8 by 8 box of the shape tests, named "linker", with the script above.
std::string linkerConfig()
{
    std::string text = readFile(dataFile("blobs/box.cfg")).value_or("");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$name = box", "$name = linker"},
                                   {"@$scripts =", "@$scripts = Linker.as"}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

TEST(BlobLinkE2E, BotsAreLinkedAndMovedAndTheirBlobsMeet)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_bots = 2\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "LinkE2E.as", kRules));
    std::filesystem::create_directories(dir.file("Base/Entities/Link"));
    writeFile(dir.file("Base/Entities/Link/linker.cfg"), linkerConfig());
    writeFile(dir.file("Base/Entities/Link/Linker.as"), kLinker);

    OrvProcess orv(dir.path(), withOwnPort());
    const bool linked = orv.waitForLine("link e2e: set ", std::chrono::seconds(90));
    const bool met = linked && orv.waitForLine("link e2e: onCollision6", std::chrono::seconds(30));
    // A few seconds more: a contact that goes on is not delivered again.
    if (met)
        orv.waitForLine("no such line", std::chrono::seconds(3));
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(linked) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(met) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    // The bots were spawned linked to characters of their own.
    EXPECT_GE(findLine(lines, "Bot spawned as character of team 0"), 0) << all;
    EXPECT_GE(findLine(lines, "Bot~2 spawned as character of team 1"), 0) << all;
    const long ids = findLine(lines, "link e2e: character ");
    ASSERT_GE(ids, 0) << all;
    int character = 0, linker = 0, neighbour = 0;
    ASSERT_EQ(std::sscanf(lines[size_t(ids)].c_str() + lines[size_t(ids)].find("character "),
                          "character %d linker %d neighbour %d", &character, &linker, &neighbour),
              3)
        << lines[size_t(ids)];
    const std::string c = std::to_string(character), l = std::to_string(linker), n = std::to_string(neighbour);
    // The new blob's hook, then the character lets go (rules with none), then the rules see the new link.
    const long blobHook = findLine(lines, "link e2e: blob onSetPlayer " + l + " Bot");
    const long released = findLine(lines, "link e2e: rules onSetPlayer character none");
    const long rulesHook = findLine(lines, "link e2e: rules onSetPlayer linker Bot");
    ASSERT_GE(blobHook, 0) << all;
    EXPECT_GT(released, blobHook) << all;
    EXPECT_GT(rulesHook, released) << all;
    EXPECT_EQ(countLines(lines, "link e2e: set yes, player's blob " + l + ", character's player none"), 1) << all;
    // The two linkers met: each side once, the forms in order.
    for (const auto& [self, other] : {std::pair{l, n}, std::pair{n, l}}) {
        long previous = -1;
        for (int form = 3; form <= 6; ++form) {
            const std::string line = "link e2e: onCollision" + std::to_string(form) + " " + self + " with " + other;
            EXPECT_EQ(countLines(lines, line), 1) << line << "\n" << all;
            const long at = findLine(lines, line);
            EXPECT_GT(at, previous) << line;
            previous = at;
        }
    }
    EXPECT_EQ(countLines(lines, "rror"), 0) << all;

    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << *report;
    EXPECT_EQ(report->find("were not destroyed"), std::string::npos) << *report;
}

} // namespace
