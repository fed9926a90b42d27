// Saves loaded back while the game goes on around sixteen joined players:
// a pile of crates of which one dies every tick, a character killed every
// forty, and an operator who saves the world and loads the save a few
// seconds later, round after round. Every client keeps up with the server
// through each load: none is dropped, none is ever sent a change of an
// object it lacks or told to delete one it does not have, and once the pile
// stops every client has the server's blobs under the server's ids.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/StopInOrder.h"
#include "support/TcpLineClient.h"

using namespace orvtest;
using namespace std::chrono_literals;

namespace saveloadrounds {

const std::string kSecret = "rounds-Basalt-9";

// The server's pile of about two dozen crates: every tick one dies and
// another is made; every fortieth tick a character dies. A line every
// fifteen ticks says the pile goes on. Every second each side (the server,
// and each client that runs the server's rules) counts its blobs.
const char* const kPile = R"as(
void onTick(CRules@ this)
{
	const uint t = getGameTime();
	if (t % 30 == 15)
	{
		CBlob@[] all;
		getBlobs(all);
		uint sum = 0;
		for (uint i = 0; i < all.length; i++)
			sum += all[i].getNetworkID();
		print((isServer() ? "server" : "client") + " census: " + all.length + " blobs, ids " + sum + ";");
	}
	if (!isServer() || this.get_bool("pile stops"))
		return;
	if (t % 15 == 0)
		print("pile: tick " + t);
	if (t % 40 == 0)
	{
		CBlob@[] characters;
		getBlobsByName("character", characters);
		if (characters.length > 0)
			characters[XORRandom(characters.length)].server_Die();
	}
	// Every tick a crate dies and another is made.
	CBlob@[] crates;
	getBlobsByName("crate", crates);
	if (crates.length > 0)
		crates[XORRandom(crates.length)].server_Die();
	if (crates.length < 24)
		server_CreateBlob("Entities/Crate.cfg", -1, Vec2f(100 + XORRandom(80), 20));
}
)as";

constexpr int kClients = 16;
constexpr int kRounds = 25;

TEST(SaveLoadRoundsE2E, SixteenClientsStayInStepThroughTwentyFiveLoadsOfASaveWhileCratesAndCharactersDie)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + kSecret +
                                              "\nsv_bots = 2\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n"
                                              "sv_maxplayers = 32\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Pile.as", kPile));
    const int port = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(port)});
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(orv.waitForLine("Map loaded: ")) << orv.output();
    TcpLineClient rcon(port);
    ASSERT_TRUE(rcon.connected);
    rcon.send(kSecret + "\r\n");
    ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();

    struct Client
    {
        TempDir dir;
        std::unique_ptr<OrvProcess> orv;
    };
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto client = std::make_unique<Client>();
        prepareServerDir(client->dir.path());
        writeFile(client->dir.file("autoconfig.cfg"), "cl_name = Rounder" + std::to_string(i) + "\n");
        client->orv = std::make_unique<OrvProcess>(
            client->dir.path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(port)}));
        clients.push_back(std::move(client));
    }
    const std::string joined = "Client: joined the server's game";
    for (auto& client : clients)
        ASSERT_TRUE(client->orv->waitForLine(joined)) << client->orv->output() << orv.output();

    // What a client must never print; and whether any has ended.
    const std::vector<std::string> faults = {"Bad delta", "Object to delete not found",
                                             "too much failed deltas", "Couldn't find inventory blob"};
    auto clientsInStep = [&](int round) {
        for (size_t i = 0; i < clients.size(); ++i) {
            const std::vector<std::string> lines = clients[i]->orv->outputLines();
            for (const std::string& fault : faults)
                if (countLines(lines, fault) > 0) {
                    ADD_FAILURE() << "round " << round << ": client " << i << " printed \"" << fault << "\"\n"
                                  << clients[i]->orv->output();
                    return false;
                }
            if (clients[i]->orv->waitForExit(0ms).has_value()) {
                ADD_FAILURE() << "round " << round << ": client " << i << " ended\n" << clients[i]->orv->output();
                return false;
            }
        }
        return true;
    };

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string save = "rounds" + std::to_string(round % 3);
        const size_t saved = size_t(countLines(orv.outputLines(), "World saved to "));
        rcon.send("/savemap " + save + "\r\n");
        ASSERT_TRUE(orv.waitForLines("World saved to ", saved + 1)) << orv.output();
        // The pile goes on for more than three seconds of game time between
        // the save and its load: crates saved, killed and removed meanwhile
        // (a dead blob goes 90 ticks after its death) leave their ids free
        // for the save's records, the last of them while their removal may
        // still be on its way to the clients.
        const size_t ticks = size_t(countLines(orv.outputLines(), "pile: tick "));
        ASSERT_TRUE(orv.waitForLines("pile: tick ", ticks + 8)) << orv.output();
        const size_t loaded = size_t(countLines(orv.outputLines(), "Map loaded: "));
        rcon.send("/loadmap " + save + "\r\n");
        ASSERT_TRUE(orv.waitForLines("Map loaded: ", loaded + 1)) << orv.output();
        for (auto& client : clients)
            ASSERT_TRUE(client->orv->waitForLines(joined, size_t(round) + 1))
                << client->orv->output() << orv.output();
        ASSERT_TRUE(clientsInStep(round));
    }
    // The pile stops; once the last deaths are through (removals, the bots'
    // respawns), every client has the server's blobs, under the server's ids.
    const size_t ticks = size_t(countLines(orv.outputLines(), "pile: tick "));
    ASSERT_TRUE(orv.waitForLines("pile: tick ", ticks + 1)) << orv.output();
    rcon.send("getRules().set_bool(\"pile stops\", true);\r\n");
    const auto census = [](const OrvProcess& side, const std::string& who) {
        const std::vector<std::string> lines = side.outputLines();
        const std::string mark = who + " census: ";
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            if (const size_t at = line->find(mark); at != std::string::npos)
                return line->substr(at + mark.size(), line->find(';', at) - at - mark.size());
        return std::string();
    };
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    bool agreed = false;
    std::string last;
    while (!agreed && std::chrono::steady_clock::now() < deadline) {
        const size_t seen = size_t(countLines(orv.outputLines(), "server census: "));
        ASSERT_TRUE(orv.waitForLines("server census: ", seen + 1)) << orv.output();
        const std::string now = census(orv, "server");
        agreed = now == last;
        for (size_t i = 0; agreed && i < clients.size(); ++i)
            agreed = census(*clients[i]->orv, "client") == now;
        last = now;
    }
    std::string seen = "server: " + last + "\n";
    for (size_t i = 0; i < clients.size(); ++i)
        seen += "client " + std::to_string(i) + ": " + census(*clients[i]->orv, "client") + "\n";
    EXPECT_TRUE(agreed) << seen;
    EXPECT_TRUE(clientsInStep(kRounds));
    EXPECT_EQ(countLines(orv.outputLines(), "Disconnecting peer"), 0) << orv.output();
    for (auto& client : clients)
        stopInOrder(*client->orv);
    stopInOrder(orv);
}

} // namespace saveloadrounds
