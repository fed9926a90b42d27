// File names read from saves and rules configs, and the files savemap
// writes, on the real server: a name that leads outside the data and mods
// folders opens nothing (one console line, the entry dropped), and savemap
// never writes through a link planted below Saves/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/BitStream.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/TcpLineClient.h"

using namespace orvtest;
namespace fs = std::filesystem;

namespace {

// A compressed world save of an 8 x 6 map with no respawn points and one
// blob record whose config name is `blobName`, as the file holds it.
std::string saveWithBlobNamed(const std::string& blobName)
{
    // The fields are written by hand, not through the map's own writer, so that the blob name can
    // be any text. The order must match what the loader reads: map, respawn points, blob count,
    // then the blob record.
    CBitStream s;
    s.write_u32(3850);
    s.write_string("");
    s.write_string("Hand");
    s.write_u32(8);
    s.write_u32(6);
    s.write_f32(0.0f);
    s.write_bool(false); // no legacy fields
    s.write_bool(false); // no water
    s.write_bool(false); // no fire
    s.write_u16(0);      // no sectors
    s.write_u8(0);       // no map scripts
    // One layer takes 8 x 6 tiles of 2 bytes, 96 bytes in all, and the same zero bytes are written
    // for two layers.
    std::vector<u8> tiles(8 * 6 * 2, 0);
    s.writeByteArray(tiles.data(), u32(tiles.size()));
    s.writeByteArray(tiles.data(), u32(tiles.size()));
    s.write_u16(0); // no respawn points
    s.write_u32(1); // one blob
    s.write_u16(0);
    s.write_string(blobName);
    s.write_u16(0);
    s.write_u16(0);
    s.write_u16(0);
    s.write_u32(0); // config hash: none known
    for (int i = 0; i < 64; ++i)
        s.write_u8(0);
    s.Compress(1);
    // The bytes go through a scratch file because the stream is saved by path. The folder lives
    // until the return value has been read. A failed save is reported with EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    TempDir scratch;
    const std::string path = scratch.file("s.bin");
    EXPECT_TRUE(s.SaveToFile(path));
    return readFile(path).value_or("");
}

// A blob config outside the data folder that would load: a crate.
const char* const kOutsideConfig = "$name = intruder\n@$scripts =\nf32 health = 1.0\n";

TEST(SaveFilesE2E, SavedBlobConfigsOutsideTheDataFoldersAreRefused)
{
    struct Case
    {
        const char* name;
        std::string blob;
        std::string shown; // the name as the refusal line shows it
    };
    // Names count from Base, so "../outside.cfg" leads to the crate config written beside Base.
    // That file exists, so its refusal cannot be mistaken for a missing file. For control
    // characters the shown part stops before the escape byte, which leaves open how the server
    // prints the rest.
    const Case cases[] = {
        {"an absolute path", "/etc/passwd", "/etc/passwd"},
        {"a device", "/dev/zero", "/dev/zero"},
        {"a ../ escape", "../outside.cfg", "../outside.cfg"},
        {"a deep ../ escape", "Entities/../../../outside.cfg", "Entities/../../../outside.cfg"},
        {"control characters", "Entities/\x1b[31mred\n.cfg", "Entities/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        writeFile(dir.file("outside.cfg"), kOutsideConfig);
        fs::create_directories(dir.file("Base/Saves"));
        writeFile(dir.file("Base/Saves/Case.orv"), saveWithBlobNamed(c.blob));
        // The print comes after LoadMap returns, so once the test sees "after load" the lines
        // about the saved blob are already in the output it copies.
        writeFile(dir.file("Base/Scripts/server_autostart.as"),
                  "void Configure() {}\n"
                  "void InitializeGame() {\n"
                  "  LoadRules(\"Rules/Base/gamemode.cfg\");\n"
                  "  LoadMap(\"Saves/Case.orv\");\n"
                  "  print(\"after load\");\n"
                  "}\n");
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("after load")) << orv.output() << orv.errorOutput();
        const std::string out = orv.output();
        // The quote after the name is left out on purpose, because `shown` may be just the start
        // of the name.
        EXPECT_NE(out.find("Saved world Saves/Case.orv: blob config '" + c.shown), std::string::npos) << out;
        // The count of 1 is the single blob record that the save holds.
        EXPECT_NE(out.find("refused (outside the data and mods folders); 1 saved blob(s) lost"), std::string::npos)
            << out;
        // Losing the blob must not lose the world: the map still loads at its full 8x6 size.
        EXPECT_NE(out.find("Map loaded: Saves/Case.orv (8x6 tiles)"), std::string::npos) << out;
        // The loader's own line must be missing too, which shows that the name was turned down
        // before a load began.
        EXPECT_EQ(out.find("Loading blob config from " + c.shown), std::string::npos) << out;
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
    }
}

// A blob config named by a rules script for a respawn (not through a blob
// creation of its own): refused where any blob config is loaded, with one
// line, and no blob is made of it; the server plays on.
TEST(SaveFilesE2E, RespawnConfigsOutsideTheDataFoldersAreRefused)
{
    struct Case
    {
        const char* name;
        std::string config;
    };
    // OUTSIDE_ABSOLUTE is a marker, replaced in the loop because the temporary folder's path is
    // not known here. All three names lead to the same existing file: in
    // "Entities/../../outside.cfg" the first ".." undoes Entities and the second leaves Base.
    const Case cases[] = {
        {"an absolute path", "OUTSIDE_ABSOLUTE"},
        {"a ../ escape", "../outside.cfg"},
        {"a deep ../ escape", "Entities/../../outside.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        // The one bot gives the script a player to queue without a client having to join.
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_bots = 1\n");
        writeFile(dir.file("outside.cfg"), kOutsideConfig);
        const std::string config = c.config == "OUTSIDE_ABSOLUTE" ? dir.file("outside.cfg") : c.config;
        // Ticks are counted from when the bot is found. The respawn is queued on tick 5 and the
        // end marker printed on tick 40, which gives the server 35 ticks to try the config. The
        // name is pasted into a script string, so a new case must not hold quotes or backslashes.
        ASSERT_TRUE(addBaseRulesScript(dir.path(), "QueueOutside.as",
                                       "int ticks = 0;\n"
                                       "void onTick(CRules@ this) {\n"
                                       "  CPlayer@ p = getPlayerByUsername(\"Bot\");\n"
                                       "  if (p is null) return;\n"
                                       "  ticks++;\n"
                                       "  if (ticks == 5) getRespawn().QueueOnRandom(p, 0, \"generic\", \"" + config + "\", 0.0f);\n"
                                       "  if (ticks == 40) print(\"respawn case done\");\n"
                                       "}\n"));
        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("respawn case done")) << orv.output() << orv.errorOutput();
        const std::string out = orv.output();
        EXPECT_NE(out.find("Refused blob config '" + config + "': outside the data and mods folders"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Loading blob config from " + config), std::string::npos) << out;
        // This is the blob name inside the outside config, so it would give away a blob made from
        // it.
        EXPECT_EQ(out.find("intruder"), std::string::npos) << out;
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
    }
}

TEST(SaveFilesE2E, TeamFilesOutsideTheDataFoldersAreSkipped)
{
    struct Case
    {
        const char* name;
        std::string entry;
        std::string shown;
    };
    // Team names count from the folder of gamemode.cfg, Base/Rules/Base, so three ".." reach the
    // folder that holds outside.cfg. The "Teams/" name needs a fourth to undo its own first part.
    // The absolute path differs on each run, so just its leading slash is checked.
    const Case cases[] = {
        {"an absolute path", "OUTSIDE_ABSOLUTE", "/"},
        {"a ../ escape", "../../../outside.cfg", "../../../outside.cfg"},
        {"a plain name that climbs", "Teams/../../../../outside.cfg", "Teams/../../../../outside.cfg"},
        {"control characters", "Re\x1b[2Jd.cfg", "Re"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
        writeFile(dir.file("outside.cfg"), "name = Intruder\nteamcolor = 0xFF00FF00\n");
        // A file with this odd name really exists, so the refusal must come from the name and not
        // from a failed open.
        writeFile(dir.file("Base/Rules/Base/Re\x1b[2Jd.cfg"), "name = Intruder\n");
        const std::string entry = c.entry == "OUTSIDE_ABSOLUTE" ? dir.file("outside.cfg") : c.entry;
        const std::string cfgPath = dir.file("Base/Rules/Base/gamemode.cfg");
        std::string cfg = readFile(cfgPath).value_or("");
        // Should the base config's team line ever change, the test stops here; replacing at npos
        // would throw instead.
        const size_t at = cfg.find("teams = Red.cfg; Blue.cfg");
        ASSERT_NE(at, std::string::npos);
        cfg.replace(at, std::string("teams = Red.cfg; Blue.cfg").size(), "teams = Red.cfg; " + entry + "; Blue.cfg");
        writeFile(cfgPath, cfg);
        OrvProcess orv(dir.path(), withOwnPort());
        // The refused entry sits between the two good ones and keeps its place in the numbering:
        // Red is 0, the refused entry 1 and Blue 2. Waiting for the last team also means that the
        // whole list has been read.
        ASSERT_TRUE(orv.waitForLine("Loaded team 2 'Blue'")) << orv.output() << orv.errorOutput();
        const std::string out = orv.output();
        EXPECT_NE(out.find("Refused team file '" + c.shown), std::string::npos) << out;
        EXPECT_NE(out.find("Loaded team 0 'Red'"), std::string::npos) << out;
        // Both planted files use this name, so it would appear if either had been loaded as a
        // team.
        EXPECT_EQ(out.find("Intruder"), std::string::npos) << out;
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << out << orv.errorOutput();
    }
}

// savemap NAME with hostile names and links planted below Saves/: nothing
// outside the data folder is written or changed.
TEST(SaveFilesE2E, SavemapNeverWritesOutsideSaves)
{
    struct Case
    {
        const char* name;
        const char* command; // the name given to savemap
        const char* expected;
    };
    // The two links are met while saving, with different results: the file link is replaced and
    // the save succeeds, while the folder link makes it fail. The last two names are turned down
    // as names. From Base/Saves, "../../outside/x" would land in the `outside` folder made below.
    const Case cases[] = {
        {"a link to a file outside", "Victim", "World saved to Saves/Victim.orv"},
        {"a link to a folder outside", "Deep/x", "Could not save map file Saves/Deep/x.orv"},
        {"an absolute path", "/tmp/orv-savemap-absolute", "savemap: the name must be a plain relative name"},
        {"a ../ escape", "../../outside/x", "savemap: the name must be a plain relative name"},
    };
    const std::string secret = "save-files-Garnet-3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        prepareServerDir(dir.path());
        // The remote console has to be on, with a password, for the test to send commands. Shuffle
        // is off because the test waits for Meadow by name.
        writeFile(dir.file("autoconfig.cfg"),
                  "sv_tcpr = 1\nsv_rconpassword = " + secret + "\nsv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
        fs::create_directories(dir.file("Base/Saves"));
        fs::create_directories(dir.file("outside"));
        writeFile(dir.file("victim.txt"), "precious");
        fs::create_symlink(dir.file("victim.txt"), dir.file("Base/Saves/Victim.orv"));
        fs::create_directory_symlink(dir.file("outside"), dir.file("Base/Saves/Deep"));
        // The port is picked here because the test's own client needs the number as well as the
        // server.
        const int thisPort = freePort();
        OrvProcess orv(dir.path(), {"port", std::to_string(thisPort)});
        ASSERT_TRUE(orv.waitForLine("Map loaded: Maps/Meadow.orv (64x32 tiles)")) << orv.output() << orv.errorOutput();
        ASSERT_TRUE(orv.waitForLine("TCPR started successfully")) << orv.output();
        TcpLineClient client(thisPort);
        ASSERT_TRUE(client.connected);
        // The password is the first line on the connection, and the test waits for the server to
        // accept it before sending a command.
        client.send(secret + "\r\n");
        ASSERT_TRUE(orv.waitForLine("is now authenticated.")) << orv.output();
        client.send(std::string("/savemap ") + c.command + "\r\n");
        EXPECT_TRUE(orv.waitForLine(c.expected)) << orv.output();
        // The echo follows savemap on the same connection, so its output marks the point after
        // which the files can be checked.
        client.send("/echo after savemap\r\n");
        ASSERT_TRUE(orv.waitForLine("after savemap")) << orv.output();
        // A write that followed the link would have changed this text.
        EXPECT_EQ(readFile(dir.file("victim.txt")).value_or(""), "precious");
        EXPECT_TRUE(fs::is_empty(dir.file("outside")));
        EXPECT_FALSE(fs::exists("/tmp/orv-savemap-absolute.orv"));
        // The command is a C string, so it is wrapped to compare the text and not the pointers.
        if (std::string(c.command) == "Victim") {
            // The link itself was replaced by the save, which loads back.
            EXPECT_FALSE(fs::is_symlink(dir.file("Base/Saves/Victim.orv")));
            // Loading the save back at Meadow's 64x32 size shows that a usable world replaced the
            // link.
            client.send("/loadmap Victim\r\n");
            EXPECT_TRUE(orv.waitForLine("Map loaded: Saves/Victim.orv (64x32 tiles)")) << orv.output();
        }
        orv.interrupt();
        const auto status = orv.waitForExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    }
}

} // namespace
