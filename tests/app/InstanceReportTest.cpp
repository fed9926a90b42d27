/*
 * Checks that constructions and destructions are counted per class and that the report turns those
 * counts into text. The counters are shared by the whole process, so the counting tests take a
 * snapshot first and compare differences. The report tests build their expected text from the live
 * counters with block(), which only matches while no counted object is made or destroyed between
 * the report and the comparison.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/InstanceReport.h"
#include "rules/Player.h"
#include "support/OrvProcess.h"

namespace instance_report_test {

namespace {

// Reads in binary so that line ends compare byte for byte; a file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A class counted like the reported ones, copyable.
struct Track
{
    // The implicit copy constructor of Track copies this member too, so a copy counts as a
    // construction of its own.
    CountedInstance<CountedClass::CTrack> counted;
};

struct FailingActor
{
    // Already built when the constructor's body runs. If the body throws, ~FailingActor does not
    // run, but this member is still destroyed, which keeps the two counts balanced.
    CountedInstance<CountedClass::CActor> counted;
    explicit FailingActor(bool fail)
    {
        if (fail)
            throw std::runtime_error("construction failed");
    }
};

std::string block(const std::string& label, int created, int deleted)
{
    // For ("CTrack", 3, 3) this gives the header, "3 CTrack created.", "3 CTrack deleted.", the
    // closing line and an empty line; for (3, 2) it stops after the deleted line.
    std::string text = "Instance Report for: " + label + "\n" + std::to_string(created) + " " + label +
                       " created.\n" + std::to_string(deleted) + " " + label + " deleted.\n";
    if (created == deleted)
        text += "all instances of " + label + " destroyed. Good job! :)\n\n";
    return text;
}

TEST(InstanceReportTest, CountsEveryConstructionAndDestruction)
{
    // Held by value: a reference would follow the live counter and make every difference 0.
    const InstanceCounter tracks = instanceCounter(CountedClass::CTrack);
    const InstanceCounter actors = instanceCounter(CountedClass::CActor);
    {
        Track a;
        Track copy(a);
        auto* leaked = new Track;
        delete leaked;
    }
    // The three are a, its copy and the one made with new.
    EXPECT_EQ(instanceCounter(CountedClass::CTrack).created - tracks.created, 3);
    EXPECT_EQ(instanceCounter(CountedClass::CTrack).deleted - tracks.deleted, 3);

    // A failed construction counts on both sides.
    EXPECT_THROW(FailingActor(true), std::runtime_error);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).created - actors.created, 1);
    EXPECT_EQ(instanceCounter(CountedClass::CActor).deleted - actors.deleted, 1);
}

// The players are counted: the game's CPlayer, not a class of the test's own.
TEST(InstanceReportTest, EveryPlayerIsCounted)
{
    const InstanceCounter before = instanceCounter(CountedClass::CPlayer);
    {
        CPlayer first;
        auto* second = new CPlayer();
        EXPECT_EQ(instanceCounter(CountedClass::CPlayer).created - before.created, 2);
        EXPECT_EQ(instanceCounter(CountedClass::CPlayer).deleted - before.deleted, 0);
        delete second;
    }
    EXPECT_EQ(instanceCounter(CountedClass::CPlayer).created - before.created, 2);
    EXPECT_EQ(instanceCounter(CountedClass::CPlayer).deleted - before.deleted, 2);
}

TEST(InstanceReportTest, ReportHasOneBlockPerClassInOrder)
{
    // One player left alive: its block shows the difference and no closing line.
    auto* alive = new CPlayer();
    const std::string report = buildInstanceReport();
    const char* labels[] = {"asScript", "ScriptData", "CActor", "CControls", "CPlayer",
                            "CParticle", "PlayTrackDef", "PlayDef", "CTrack"};
    size_t at = 0;
    for (const char* label : labels) {
        const std::string header = std::string("Instance Report for: ") + label + "\n";
        // Searching from the end of the previous header makes a class that is out of order count
        // as missing.
        const size_t found = report.find(header, at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found + header.size();
    }
    const InstanceCounter& players = instanceCounter(CountedClass::CPlayer);
    const size_t playerBlock = report.find("Instance Report for: CPlayer\n");
    const size_t nextBlock = report.find("Instance Report for: CParticle\n");
    const std::string playerText = report.substr(playerBlock, nextBlock - playerBlock);
    // rfind with position 0 matches at the very start only, so this is a prefix test.
    EXPECT_EQ(playerText.rfind(block("CPlayer", players.created, players.deleted), 0), 0u);
    EXPECT_EQ(playerText.find("all instances of"), std::string::npos);
    // Holds only if every player made earlier in this process has been destroyed.
    EXPECT_EQ(players.created - players.deleted, 1);
    delete alive;

    // The untouched classes report 0 and 0 and end the file with two empty lines.
    const std::string balanced = buildInstanceReport();
    EXPECT_NE(balanced.find(block("PlayDef", 0, 0)), std::string::npos);
    const InstanceCounter& tracks = instanceCounter(CountedClass::CTrack);
    // The last block ends in an empty line of its own; the extra newline here is the second one.
    EXPECT_NE(balanced.find(block("CTrack", tracks.created, tracks.deleted) + "\n"), std::string::npos);
    EXPECT_TRUE(balanced.ends_with("Good job! :)\n\n\n"));
}

TEST(InstanceReportTest, WritingTruncatesAndAnUnopenablePathWritesNothing)
{
    const orvtest::TempDir dir;
    const std::string path = dir.file("memoryleaks.txt");
    {
        std::ofstream old(path);
        // Old content far longer than the report: any of it left behind would break the comparison
        // below.
        old << std::string(20000, 'x');
    }
    WriteInstanceReport(path.c_str());
    EXPECT_EQ(readFile(path), buildInstanceReport());

    const std::string missing = dir.file("no-such-dir/memoryleaks.txt");
    WriteInstanceReport(missing.c_str());
    // The missing directory is not created, and the call returns without throwing.
    EXPECT_FALSE(std::ifstream(missing).good());
}

} // namespace

} // namespace instance_report_test
