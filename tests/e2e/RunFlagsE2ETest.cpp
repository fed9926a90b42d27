// A blob script ticks only while every run condition it names holds: a table
// of conditions, each counted by its own script file on a blob that falls
// onto Meadow's ground and comes to rest there beside another blob.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/BlobConfigText.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {
// A round body: it comes to rest on the ground, as a polygon never fully does.
std::string blobConfig(const std::string& name, const std::string& scripts)
{
    return roundBlobConfig({.name = name,
                            .attachment = "generic_attachment",
                            .points = "PICKUP; 0; 0; 1; 0; 4",
                            .scripts = scripts,
                            .iconFrameSize = 0,
                            .usedCells = 0,
                            .maxStacks = 0});
}

struct FlagRow
{
    const char* name;   // the script file's name and its counter's
    const char* flags;  // Script::RunFlags it sets in onInit
    int falling;        // ticks counted while falling (ticks 3 to 9)
    int resting;        // ticks counted at rest on the ground (ticks 110 to 159)
};

const FlagRow kRows[] = {
    {"onground", "Script::tick_onground", 0, 50},
    {"notonground", "Script::tick_not_onground", 7, 0},
    {"both", "Script::tick_onground | Script::tick_not_onground", 0, 0},
    {"moving", "Script::tick_moving", 7, 0},
    {"notmoving", "Script::tick_not_moving", 0, 50},
    {"notattached", "Script::tick_not_attached", 7, 50},
    {"attached", "Script::tick_attached", 0, 0},
    {"notininventory", "Script::tick_not_ininventory", 7, 50},
    {"ininventory", "Script::tick_ininventory", 0, 0},
    // Without a tag, a neighbour with a shape that is not static counts.
    {"proximity", "Script::tick_blob_in_proximity", 7, 50},
    {"removed", "Script::remove_after_this", 0, 0},
};
} // namespace

TEST(RunFlagsE2E, ScriptsTickOnlyWhileTheirConditionsHold)
{
    TempDir dir;
    prepareServerDir(dir.path());
    std::filesystem::create_directories(dir.file("Base/Entities/Flags"));
    std::string scripts = "Clock.as";
    std::string report = "\tif (t == 160) {\n";
    for (const FlagRow& row : kRows) {
        const std::string name = row.name;
        scripts += "; Flag_" + name + ".as";
        writeFile(dir.file("Base/Entities/Flags/Flag_" + name + ".as"),
                  "void onInit(CBlob@ this) { this.getCurrentScript().runFlags |= " + std::string(row.flags) + "; }\n"
                  "void onTick(CBlob@ this)\n{\n"
                  "\tconst int t = this.get_s32(\"t\");\n"
                  "\tif (t >= 3 && t < 10) this.add_u32(\"falling_" + name + "\", 1);\n"
                  "\tif (t >= 110 && t < 160) this.add_u32(\"resting_" + name + "\", 1);\n"
                  "}\n");
        report += "\t\tprint(\"flag " + name + " \" + this.get_u32(\"falling_" + name + "\") + \" \" + this.get_u32(\"resting_" +
                  name + "\"));\n";
    }
    report += "\t\tprint(\"flags at rest \" + this.isOnGround() + \" \" + this.getVelocity().Length());\n\t}\n";
    writeFile(dir.file("Base/Entities/Flags/Clock.as"),
              "void onTick(CBlob@ this)\n{\n\tconst int t = this.get_s32(\"t\") + 1;\n\tthis.set_s32(\"t\", t);\n" + report +
                  "}\n");
    writeFile(dir.file("Base/Entities/Flags/faller.cfg"), blobConfig("faller", scripts));
    writeFile(dir.file("Base/Entities/Flags/neighbour.cfg"), blobConfig("neighbour", ""));
    writeFile(dir.file("Base/Scripts/server_autostart.as"),
              "void Configure() {}\n"
              "void InitializeGame()\n"
              "{\n"
              "\tLoadMap(\"Maps/Meadow.orv\");\n"
              // On open ground between the ladder and the wood tile: Meadow's
              // crates and wood lie further left.
              "\tserver_CreateBlob(\"Entities/Flags/neighbour.cfg\", 0, Vec2f(292, 40));\n"
              "\tserver_CreateBlob(\"Entities/Flags/faller.cfg\", 0, Vec2f(280, 40));\n"
              "}\n");
    // Past the 100th tick a server without players pauses unless told not to.
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\n");
    OrvProcess orv(dir.path(), withOwnPort());
    const bool done = orv.waitForLine("flags at rest");
    orv.interrupt();
    const auto status = orv.waitForExit();
    const std::string out = orv.output();
    ASSERT_TRUE(done) << out << orv.errorOutput();
    ASSERT_TRUE(status.has_value() && status->exitedWith(0)) << out << orv.errorOutput();
    // The faller really came to rest on the ground.
    EXPECT_NE(out.find("flags at rest true 0\x1b"), std::string::npos) << out;
    for (const FlagRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string expected =
            "flag " + std::string(row.name) + " " + std::to_string(row.falling) + " " + std::to_string(row.resting);
        // The line ends there (standard output colours it while a terminal
        // colour code follows).
        const bool found = out.find(expected + "\n") != std::string::npos || out.find(expected + "\x1b") != std::string::npos;
        EXPECT_TRUE(found) << expected << "\n" << out;
    }
}
