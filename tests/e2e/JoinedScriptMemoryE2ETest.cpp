// The memory a joined server's scripts may take on its client, whatever
// store they fill. Each row is a server whose client-side rules script fills
// one store a tick until it is refused: a store the script memory budget
// counts meets its "Out of script memory" line once and the client plays
// on; a store no count names is stopped by the client's heap line, which
// leaves the server with that reason and ends the client failed (as does
// a line its operator set, cl_heapmemory); a sound server's large world
// trips neither. The client's resident memory stays
// under 1 GiB throughout, and one Ctrl+C ends a client still playing.
//
// The client's budget is lowered (cl_scriptmemory 24) so that each row
// trips in a few ticks. A row may fill on the server instead, from its own
// script under its own lowered budget (g_scriptmemory): the server plays on,
// and so does its client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/ClientEnd.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"
#include "support/ResidentMemory.h"
#include "support/ServerWithClient.h"
#include "support/StopInOrder.h"

namespace joined_script_memory_e2e_test {

using namespace orvtest;

namespace {

enum class Outcome
{
    Refused,  // the budget's line; the client plays on
    Backstop, // the heap line; the client leaves and ends with status 1
    Plays,    // nothing refused
    // Nothing refused while the server builds its world after the join,
    // and after.
    PlaysThroughTheHeap,
};

struct MemoryRow
{
    const char* name;
    // Globals of the client's script, and the body of fill(), called once a
    // tick until a call of it is aborted.
    const char* globals;
    const char* fill;
    Outcome outcome;
    // The server's own part (a world it makes), in its onTick; "" for none.
    const char* serverTick = "";
    // The client's settings beside the lowered budget.
    const char* clientSettings = "";
    // What the filling script does first on the tick after its store was
    // refused, before it says so (a store of small pieces leaves no room for
    // the line): what it lets go.
    const char* afterRefusal = "";
    // The server's own script fills (under its own budget, serverSettings),
    // and its client only plays.
    bool fillOnServer = false;
    const char* serverSettings = "";
    // Whether the refusal is the only one: a store filled by small requests
    // fills the budget to the byte, and until what the script let go has
    // been collected the other scripts' requests are refused too.
    bool oneRefusal = true;
};

// A text of 4,000 bytes, and one of 64 KiB.
const char* const kTexts = R"(
string text4000 = makeText(4000);
string text64k = makeText(65536);
string makeText(int length)
{
    string s = "x";
    while (int(s.length) < length)
        s += s;
    return s.substr(0, length);
}
int made = 0;
)";

// Chains of objects, kept in an array made at the start: past the budget
// the script calls no registered function that asks for memory (the array's
// index asks for none), so only the refusal of the objects' own memory can
// stop it. Dropped (nothing asked for) once refused.
const char* const kObjects = "class N { N@ a; } array<N@>@ kept = array<N@>(100000); int chains = 0;";
const char* const kChains =
    "for (int c = 0; c < 100 && chains < 100000; c++) { N@ head; "
    "for (int i = 0; i < 200; i++) { N n; @n.a = head; @head = n; } @kept[chains++] = head; }";
const char* const kLetGo = "@kept = null;";

const MemoryRow kRows[] = {
    {"TextsInAnArray", "array<string> kept;", "for (int i = 0; i < 2000; i++) kept.insertLast(text4000 + '');",
     Outcome::Refused},
    {"TextsInADictionary", "dictionary kept;", "for (int i = 0; i < 2000; i++) kept.set('' + made++, text4000);",
     Outcome::Refused},
    {"ConfigFileValues", "ConfigFile cfg;", "for (int i = 0; i < 2000; i++) cfg.add_string('k' + made++, text4000);",
     Outcome::Refused},
    {"InteractionButtons", "",
     "CBlob@ b = getLocalPlayerBlob(); if (b is null) return; "
     "for (int i = 0; i < 50; i++) b.CreateGenericButton(0, Vec2f(0, 0), b, 0, text64k);",
     Outcome::Refused},
    {"GridMenus", "",
     "for (int i = 0; i < 100; i++) { CGridMenu@ m = CreateGridMenu(Vec2f(0, 0), null, Vec2f(1, 1), '' + made++); "
     "if (m is null) print('memory rows: no menu'); }",
     Outcome::Refused},
    {"TextureNames", "", "for (int i = 0; i < 200; i++) Texture::createBySize(text64k + made++, 1, 1);",
     Outcome::Refused},
    {"Meshes", "array<SMesh@> kept; array<Vertex> vertices(60000);",
     "for (int i = 0; i < 10; i++) { SMesh m; m.SetVertex(vertices); kept.insertLast(m); }", Outcome::Refused},
    // Grid buttons' captions: a store no count names.
    {"UncountedCaptions", "CGridMenu@ menu; string text1m = makeText(1 << 20);",
     "if (menu is null) @menu = CreateGridMenu(Vec2f(0, 0), null, Vec2f(64, 16), 'captions'); "
     "for (int i = 0; i < 20; i++) menu.AddButton('', text1m, 0);",
     Outcome::Backstop},
    // Images of file names that are not there: each object and its name.
    {"ImagesOfFileNames", "array<CFileImage@> kept;",
     "for (int i = 0; i < 5000; i++) kept.insertLast(CFileImage('none' + made++));", Outcome::Refused, "", "",
     "kept.resize(kept.length / 2);"},
    // File matchers kept: a store no count names.
    {"KeptFileMatchers", "array<CFileMatcher@> kept;",
     "for (int i = 0; i < 5000; i++) kept.insertLast(CFileMatcher('.as'));", Outcome::Backstop},
    // The operator's own line, far below what the client holds.
    {"TheOperatorsLine", "", "", Outcome::Backstop, "", "cl_heapmemory = 1\n"},
    // Script objects: the engine makes them for the script's own
    // instruction, outside a registered call, on the client and, under its
    // own budget, on the server.
    {"ScriptObjects", kObjects, kChains, Outcome::Refused, "", "", kLetGo, false, "", false},
    {"ServersOwnScriptObjects", kObjects, kChains, Outcome::Refused, "", "", kLetGo, true, "g_scriptmemory = 64\n",
     false},
    {"SoundLargeWorld", "", "", Outcome::Plays,
     "if (serverStep == 5) getMap().CreateTileMap(1000, 1000, 8, 'world.png'); "
     "if (serverStep > 10 && blobs < 2000) { for (int i = 0; i < 200; i++) { "
     "server_CreateBlob('Entities/Crate.cfg', -1, Vec2f(8 + (blobs % 900) * 8, 8 + (blobs / 900) * 64)); blobs++; } "
     "if (blobs >= 2000) print('memory rows: world made'); }"},
    // One heap of 8,000 crates the server builds while the client plays,
    // 100 a tick (held still, so that the heap's physics do not take the
    // test's time).
    {"AHeapOfCrates", "", "", Outcome::PlaysThroughTheHeap,
     "if (getPlayersCount() == 0 || blobs >= 8000) return; "
     "for (int i = 0; i < 100; i++) { "
     "CBlob@ b = server_CreateBlob('Entities/Crate.cfg', -1, Vec2f(100 + (blobs % 40) * 4, 40 + (blobs / 40 % 20) * 4)); "
     "if (b !is null) b.getShape().SetStatic(true); blobs++; } "
     "if (blobs >= 8000) print('memory rows: heap made');"},
};

std::string clientScript(const MemoryRow& row)
{
    return std::string(kTexts) + row.globals + "\nconst bool fillOnServer = " + (row.fillOnServer ? "true" : "false") +
           ";" + R"(
int step = 0;
int refusedAt = 0;
int serverStep = 0;
int blobs = 0;
bool filling = false;
bool stopped = false;
void fill()
{
)" + row.fill + R"(
}
void onTick(CRules@ this)
{
    if (filling && !stopped) {
        // The last call was aborted: the store was refused.
        )" + row.afterRefusal + R"(
        stopped = true;
        refusedAt = step;
    }
    if (isServer()) {
        serverStep++;
        )" + row.serverTick + R"(
        if (!fillOnServer)
            return;
    }
    step++;
    if (step % 15 == 0)
        print("memory rows: ticking at " + step);
    if (stopped) {
        if (refusedAt > 0) {
            print("memory rows: refused at " + refusedAt);
            refusedAt = 0;
        }
        return;
    }
    if (step < 10 || isServer() != fillOnServer)
        return;
    filling = true;
    fill();
    filling = false;
}
)";
}

// The refusal's console line (the script's exception report repeats its
// text on a line of its own).
const char* const kRefusal = "] Out of script memory";

class JoinedScriptMemory : public ::testing::TestWithParam<MemoryRow>
{
};

TEST_P(JoinedScriptMemory, TheClientsMemoryStaysBoundedWhateverItsServersScriptFills)
{
    const MemoryRow& row = GetParam();
    bool added = false;
    ServerWithClient game(true, [&](const TempDir& dir) {
        added = addBaseRulesScript(dir.path(), "MemoryRow.as", clientScript(row));
        const std::string settings = dir.file("autoconfig.cfg");
        writeFile(settings, readFile(settings).value_or("") + row.serverSettings);
    });
    ASSERT_TRUE(added);
    writeFile(game.clientDir.file("autoconfig.cfg"), std::string("cl_scriptmemory = 24\n") + row.clientSettings);
    OrvProcess& server = game.server;
    ASSERT_TRUE(server.waitForLine("Map loaded: ")) << server.output() << server.errorOutput();
    if (row.outcome == Outcome::Plays) {
        ASSERT_TRUE(server.waitForLine("memory rows: world made")) << server.output();
    }
    OrvProcess& client = game.startClient();
    long peakKiB = 0;
    ASSERT_TRUE(waitForLineSampling(client, "Client: joined the server's game", peakKiB)) << client.output();

    switch (row.outcome) {
    case Outcome::Refused: {
        OrvProcess& filler = row.fillOnServer ? server : client;
        ASSERT_TRUE(waitForLineSampling(filler, "memory rows: refused at", peakKiB)) << filler.output();
        // It plays on: a second of ticks after the refusal (the client's
        // too, where its server's own script was refused).
        for (OrvProcess* playing : {&filler, &client}) {
            const size_t ticksBefore = size_t(countLines(playing->outputLines(), "memory rows: ticking at"));
            EXPECT_TRUE(playing->waitForLines("memory rows: ticking at", ticksBefore + 2)) << playing->output();
        }
        const long refusals = countLines(filler.outputLines(), kRefusal);
        if (row.oneRefusal)
            EXPECT_EQ(refusals, 1) << filler.output();
        else
            EXPECT_GE(refusals, 1) << filler.output();
        if (row.fillOnServer) {
            EXPECT_EQ(countLines(client.outputLines(), "Out of script memory"), 0) << client.output();
            EXPECT_EQ(countLines(client.outputLines(), "THE END"), 0) << client.output();
        }
        break;
    }
    case Outcome::Backstop: {
        ASSERT_TRUE(waitForLineSampling(client, "THE END", peakKiB)) << client.output();
        expectClientEndsOnItsOwn(client);
        const std::vector<std::string> lines = client.outputLines();
        EXPECT_EQ(countLines(lines, "] Out of script memory: the client holds"), 1) << client.output();
        EXPECT_EQ(countLines(lines, "the server's scripts are stopped and the client leaves the server"), 1)
            << client.output();
        EXPECT_LT(peakKiB, 1024L * 1024) << "resident KiB " << peakKiB;
        // The server saw the client leave.
        EXPECT_TRUE(server.waitForLine("Player Peasant left the game")) << server.output();
        break;
    }
    case Outcome::PlaysThroughTheHeap: {
        ASSERT_TRUE(server.waitForLine("memory rows: heap made")) << server.output();
        // The client has the whole heap in its world, and plays on.
        const long ticks = countLines(client.outputLines(), "memory rows: ticking at");
        while (countLines(client.outputLines(), "memory rows: ticking at") < ticks + 4)
            ASSERT_TRUE(waitForLineSampling(client, "memory rows: ticking at", peakKiB)) << client.output();
        EXPECT_EQ(countLines(client.outputLines(), "Out of script memory"), 0) << client.output();
        EXPECT_FALSE(client.waitForExit(std::chrono::milliseconds(0)).has_value()) << client.output();
        break;
    }
    case Outcome::Plays: {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(waitForLineSampling(client, "memory rows: ticking at " + std::to_string(15 * (i + 4)), peakKiB))
                << client.output();
        EXPECT_EQ(countLines(client.outputLines(), "Out of script memory"), 0) << client.output();
        break;
    }
    }
    EXPECT_LT(peakKiB, 1024L * 1024) << "resident KiB " << peakKiB;

    if (row.outcome != Outcome::Backstop) {
        const auto stopped = std::chrono::steady_clock::now();
        stopInOrder(client);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
    stopInOrder(server);
}

INSTANTIATE_TEST_SUITE_P(Rows, JoinedScriptMemory, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace joined_script_memory_e2e_test
