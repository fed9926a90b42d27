// World saves on the real server: a hostile or broken save never crashes the
// server nor takes its running map away; a map script cannot resize the map
// while a save's tiles go in; positions that are not finite numbers are
// refused when the save is read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"

using namespace orvtest;

namespace {

// Runs real server processes on world saves, both hand-built and written by the server itself. The
// first test builds a list of save files, gives each a fresh server folder whose autostart script
// loads a good map and then the case, and compares the printed lines and the exit code. The other
// two drive a running server through its TCP console: log in, save, load, and wait for the
// matching output line after each step, since the next step depends on it. Results are read from
// process output, so the tests rely on the exact wording of the server's messages.
struct SavedPoint
{
    f32 x = 16, y = 16, radius = 8;
};

// A world save written field by field: a map of w x h tiles (all of kind 0),
// its map scripts, and the respawn points; no blobs.
CBitStream handWrittenSave(u32 w, u32 h, const std::vector<std::string>& scripts, const std::vector<SavedPoint>& points)
{
    // The order and width of these writes are the save format, so a field moved or resized here
    // shifts everything the loader reads after it.
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    s.write_string("Hand");
    s.write_u32(w);
    s.write_u32(h);
    s.write_f32(0.0f);
    s.write_bool(false); // no legacy fields
    s.write_bool(false); // no water
    s.write_bool(false); // no fire
    s.write_u16(0);      // no sectors
    // The script count is one byte and the point count further down is two, so more than 255
    // scripts or 65535 points would wrap and no longer match the entries that follow.
    s.write_u8(u8(scripts.size()));
    for (const std::string& script : scripts)
        s.write_string(script);
    // Two bytes per tile, with the widening to size_t done before the multiplication so a large
    // map does not overflow 32 bits. An 8x6 map gives 96 zero bytes, and the same buffer is
    // written twice, as two arrays of equal size.
    std::vector<u8> bytes(size_t(w) * h * 2, 0);
    s.writeByteArray(bytes.data(), u32(bytes.size()));
    s.writeByteArray(bytes.data(), u32(bytes.size()));
    s.write_u16(u16(points.size()));
    for (const SavedPoint& p : points) {
        s.write_f32(p.x);
        s.write_f32(p.y);
        s.write_u8(0);
        s.write_u8(0);
        s.write_f32(p.radius);
        s.write_string("point");
    }
    s.write_u32(0);
    return s;
}

// The bytes of a stream as a file holds them.
std::string bytesOf(CBitStream& s)
{
    // Goes through a real file so that the result has whatever framing SaveToFile adds around the
    // stream. If the file cannot be read back, the result is an empty string.
    TempDir scratch;
    const std::string path = scratch.file("s.bin");
    EXPECT_TRUE(s.SaveToFile(path));
    return readFile(path).value_or("");
}

std::string compressed(CBitStream s)
{
    s.Compress(1);
    return bytesOf(s);
}

// One save file and the output it must cause. The name goes into the failure trace, and each
// expected entry is looked for as a substring, so a line may carry more text around it.
struct HostileSave
{
    const char* name;
    std::string bytes;
    // Lines the server prints for it, in any order.
    std::vector<std::string> expected;
};

std::vector<HostileSave> hostileSaves()
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    std::vector<HostileSave> cases;
    // The save itself is valid, so its map does replace the running one. The script's attempt at
    // 2000x2000 has to be refused, and the final size stays the saved 8x6.
    cases.push_back({"a map script that resizes the map in its LoadMap hook",
                     compressed(handWrittenSave(8, 6, {"Scripts/Resize.as"}, {})),
                     {"CreateTileMap: refused 2000x2000", "after load: 8x6"}});
    // The braces fill x, y and radius in that order, so NaN is in x here and minus infinity is in
    // y in the next case. The final 64x32 is the size of the map loaded before the case.
    cases.push_back({"a respawn point at NaN", compressed(handWrittenSave(8, 6, {}, {{nan, 16, 8}})),
                     {"Saved world Saves/Case.orv not loaded", "the running map stays", "after load: 64x32"}});
    cases.push_back({"a respawn point at infinity", compressed(handWrittenSave(8, 6, {}, {{16, -inf, 8}})),
                     {"Saved world Saves/Case.orv not loaded", "the running map stays", "after load: 64x32"}});
    // A fixed seed and unsigned wrap-around arithmetic give the same 3000 bytes on each run, so a
    // failure can be repeated. Each byte is taken from bits 16 to 23 of the seed.
    std::string random;
    u32 seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        random.push_back(char(seed >> 16));
    }
    cases.push_back({"random bytes", random, {"the running map stays", "after load: 64x32"}});
    const std::string whole = compressed(handWrittenSave(8, 6, {}, {{16, 16, 8}}));
    // Half of a valid compressed file, so the beginning is genuine and the data ends early.
    cases.push_back({"a save cut short", whole.substr(0, whole.size() / 2), {"the running map stays", "after load: 64x32"}});
    // Kept in a named variable because bytesOf takes a non-const reference, which a temporary
    // cannot bind to.
    CBitStream plain = handWrittenSave(8, 6, {}, {{16, 16, 8}});
    const std::string plainBytes = bytesOf(plain);
    cases.push_back({"a save whose map stream is cut short (stored, not compressed)",
                     plainBytes.substr(0, plainBytes.size() - 40) + std::string(1, '\0'),
                     {"the running map stays", "after load: 64x32"}});
    return cases;
}

TEST(WorldSaveE2E, HostileSavesNeitherCrashTheServerNorTakeItsMap)
{
    // Each case gets its own folder and its own server process, so a save that harms one server
    // cannot affect the next case.
    for (const HostileSave& c : hostileSaves()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        // Only the first case names this script in its save, and the path there is relative to
        // Base. Writing it for each case keeps the setup identical.
        writeFile(dir.file("Base/Scripts/Resize.as"),
                  "bool LoadMap(CMap@ map, const string &in fileName) {\n"
                  "  map.CreateTileMap(2000, 2000, 8, \"Sprites/world.png\");\n"
                  "  return true;\n"
                  "}\n");
        std::filesystem::create_directories(dir.file("Base/Saves"));
        writeFile(dir.file("Base/Saves/Case.orv"), c.bytes);
        // Proves that the server still runs its game loop after the load, which the size line
        // alone would not show. The counter equals 30 once, so the line is printed a single time.
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "TickCount.as",
                                       "int ticks = 0;\n"
                                       "void onTick(CRules@ this) { if (++ticks == 30) print(\"rules ticked 30\"); }\n"));
        // Meadow is loaded first so that a running map exists when the case is tried. If the case
        // is refused, getMap still reports 64x32; losing the map would print "no map" instead, and
        // the expected size would be missing.
        writeFile(dir.file("Base/Scripts/server_autostart.as"),
                  "void Configure() {}\n"
                  "void InitializeGame() {\n"
                  "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
                  "  LoadMap(\"Maps/Meadow.orv\");\n"
                  "  LoadMap(\"Saves/Case.orv\");\n"
                  "  CMap@ m = getMap();\n"
                  "  if (m is null) print(\"after load: no map\");\n"
                  "  else print(\"after load: \" + m.tilemapwidth + \"x\" + m.tilemapheight);\n"
                  "}\n");
        OrvProcess orv(dir.path(), withOwnPort());
        // Waits for the prefix only, so a wrong size or a lost map ends the wait at once and is
        // reported by the comparison below rather than by a timeout.
        ASSERT_TRUE(orv.waitForLine("after load: ")) << orv.output() << orv.errorOutput();
        ASSERT_TRUE(orv.waitForLine("rules ticked 30")) << orv.output() << orv.errorOutput();
        // Taken after both waits, so the messages printed during the load are already in it.
        const std::string out = orv.output();
        for (const std::string& line : c.expected)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        orv.interrupt();
        const auto status = orv.waitForExit();
        // Must be an ASSERT, because the next line dereferences the optional, which is empty when
        // the process did not exit in time.
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
    }
}

// What savemap NAME wrote in a run, loadmap NAME loads in the same run: a
// world of the Base map, and one too large to compress.
TEST(WorldSaveE2E, WhatSavemapWroteLoadmapLoadsInTheSameRun)
{
    struct Case
    {
        const char* name;
        const char* resize; // script run before the save
        const char* loaded;
    };
    const Case cases[] = {
        {"Small", "", "Map loaded: Saves/Small.orv (64x32 tiles)"},
        {"Big", "getMap().CreateTileMap(1300, 1300, 8, \"world.png\");", "Map loaded: Saves/Big.orv (1300x1300 tiles)"},
    };
    const std::string secret = "world-save-Quartz-7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + secret +
                                                  "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
        // The port is chosen here rather than left to the server because the console client has to
        // connect to the same one.
        const int thisPort = freePort();
        OrvProcess orv(dir.path(), {"port", std::to_string(thisPort)});
        // The save must not be requested before this map is up, since the Small case expects its
        // 64x32 size back.
        ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Meadow.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
        ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output();
        TcpLineClient client(thisPort);
        ASSERT_TRUE(client.connected);
        client.send(secret + "\r\n");
        // Commands are sent only after the login is confirmed, so none of them can arrive on a
        // connection that is not logged in yet.
        ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();
        // Tests the first character: an empty string begins with its terminating zero, so the
        // Small case sends nothing and saves the map as it is.
        if (*c.resize)
            client.send(std::string(c.resize) + "\r\n");
        client.send(std::string("/savemap ") + c.name + "\r\n");
        // The load below reads the file this save writes, so it has to wait for the message that
        // the save is done.
        ASSERT_TRUE(orv.waitForLine(std::string("World saved to Saves/") + c.name + ".orv")) << orv.output();
        client.send(std::string("/loadmap ") + c.name + "\r\n");
        EXPECT_TRUE(orv.waitForLine(c.loaded)) << orv.output();
        // Base ships a tile sheet; a server without a drawing driver loads
        // no texture and says nothing of one.
        EXPECT_EQ(orv.output().find("Please reinstall"), std::string::npos) << orv.output();
        EXPECT_EQ(orv.output().find("tilesheet"), std::string::npos) << orv.output();
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    }
}

// Counts lines, not occurrences: a line holding the text twice adds one. An empty text is found in
// every line.
size_t linesWith(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Bots and joined players in game when a world save is loaded: each of them
// gets a character again on the loaded map, load after load.
TEST(WorldSaveE2E, AfterALoadedSaveEveryPlayerInGameGetsACharacterAgain)
{
    TempDir dir;
    prepareServerDir(dir.path());
    const std::string secret = "world-save-Basalt-3";
    writeFile(dir.file("autoconfig.cfg"), "sv_tcpr = 1\nsv_rconpassword = " + secret +
                                              "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\nsv_bots = 4\n"
                                              "sv_maxplayers = 8\n");
    const int thisPort = freePort();
    OrvProcess orv(dir.path(), {"port", std::to_string(thisPort)});
    ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output() << orv.errorOutput();
    // All four bots must be in the game before the visitors join, so the later spawn counts start
    // from a settled crowd.
    ASSERT_TRUE(orv.waitForLines("spawned as character of team", 4)) << orv.output();
    // Reads the output afresh on each call. With an empty name it counts the spawn lines of all
    // players, because the remaining text begins with the space before "spawned".
    const auto spawns = [&](const std::string& who) {
        return linesWith(orv.outputLines(), who + " spawned as character of team");
    };
    // Two of our clients join.
    const std::vector<std::string> visitors = {"Visitor", "Wayfarer"};
    // Declared before the client processes, so it is destroyed after them, and a client's folder
    // outlives the client even when an ASSERT leaves the test early.
    std::vector<std::unique_ptr<TempDir>> clientDirs;
    std::vector<std::unique_ptr<OrvProcess>> clients;
    for (const std::string& name : visitors) {
        clientDirs.push_back(std::make_unique<TempDir>());
        prepareServerDir(clientDirs.back()->path());
        writeFile(clientDirs.back()->file("autoconfig.cfg"), "cl_name = " + name + "\n");
        clients.push_back(std::make_unique<OrvProcess>(
            clientDirs.back()->path(), withOwnPort({"join", "127.0.0.1:" + std::to_string(thisPort)})));
        ASSERT_TRUE(clients.back()->waitForLine("Client: joined the server's game")) << clients.back()->output();
        // The join asks to spawn: the rules give the player a team and a
        // character a respawn time later, not at the end of the round.
        EXPECT_TRUE(orv.waitForLine(name + " spawned as character of team", std::chrono::seconds(30))) << orv.output();
    }

    TcpLineClient rcon(thisPort);
    ASSERT_TRUE(rcon.connected);
    rcon.send(secret + "\r\n");
    ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();
    // Saved once, with the bots and both visitors in the game; the three rounds below all load
    // this same file.
    rcon.send("/savemap Crowd\r\n");
    ASSERT_TRUE(orv.waitForLine("World saved to Saves/Crowd.orv")) << orv.output();
    for (size_t load = 1; load <= 3; ++load) {
        SCOPED_TRACE(load);
        // Counts are taken before the load is requested, because spawn lines from earlier rounds
        // stay in the output. With 6 lines so far, the round waits for a total of 12.
        const size_t before = spawns("");
        std::vector<size_t> visitorsBefore;
        for (const std::string& name : visitors)
            visitorsBefore.push_back(spawns(name));
        rcon.send("/loadmap Crowd\r\n");
        // The line of each earlier load is still in the output, so round 2 has to wait for the
        // second one and round 3 for the third.
        ASSERT_TRUE(orv.waitForLines("Map loaded: Saves/Crowd.orv", load)) << orv.output();
        // Four bots and the two joined players.
        EXPECT_TRUE(orv.waitForLines(" spawned as character of team", before + 6)) << orv.output();
        // The total alone could be reached by one player spawning twice, so each visitor must also
        // have at least one new spawn line of their own.
        for (size_t i = 0; i < visitors.size(); ++i)
            EXPECT_TRUE(orv.waitForLines(visitors[i] + " spawned as character of team", visitorsBefore[i] + 1))
                << visitors[i] << orv.output();
        EXPECT_EQ(linesWith(orv.outputLines(), "Wrong team index"), 0u) << orv.output();
    }
    EXPECT_EQ(linesWith(orv.outputLines(), "Wrong team index"), 0u) << orv.output();
    // The clients are stopped while the server still runs, so their exit codes show a normal
    // shutdown and not the loss of the server.
    for (auto& client : clients) {
        client->interrupt();
        const auto status = client->waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << client->output() << client->errorOutput();
    }
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
}

} // namespace
