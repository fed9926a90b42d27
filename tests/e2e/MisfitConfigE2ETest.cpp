// A blob config that does not fit its own data on the running server (an
// odd count of vertex coordinates puts every later field out of step): it is
// refused once with one line, each of its blobs is refused without reading it
// again (a script gets null), and the server runs on without a flood of bad
// reads and exits cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kRules = R"as(
void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 30 || t == 31)
	{
		int made = 0;
		for (int i = 0; i < 40; i++)
		{
			CBlob@ crate = server_CreateBlob("Entities/TestCrate.cfg", -1, Vec2f(100 + i, 40));
			if (crate !is null)
				made++;
		}
		CBlob@ wood = server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(160, 40));
		print("misfit: tick " + t + " made " + made + " crates, wood " + (wood is null ? "none" : wood.getName()));
	}
	if (t == 60)
		print("misfit: ran on");
}
)as";

struct MisfitCase {
    const char* name;
    const char* vertices;
    const char* count;
    const char* port;
};

class MisfitConfig : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(MisfitConfig, IsRefusedOnceAndItsBlobsAreNull)
{
    const MisfitCase& param = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    std::string config = readFile(dir.file("Base/Entities/Crate.cfg")).value_or("");
    // A copy of its own, under a blob name of its own: the Base maps hold
    // crates of the real config, which keeps the name "crate".
    const size_t named = config.find("$name = crate");
    ASSERT_NE(named, std::string::npos) << config;
    config.replace(named, std::string("$name = crate").size(), "$name = testcrate");
    const std::string path = dir.file("Base/Entities/TestCrate.cfg");
    const std::string good = "@f32 verticesXY = 0; 0; 8; 0; 8; 8; 0; 8";
    const size_t at = config.find(good);
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, good.size(), std::string("@f32 verticesXY = ") + param.vertices);
    writeFile(path, config);
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Misfit.as", kRules));
    OrvProcess orv(dir.path(), withOwnPort());
    const bool ran = orv.waitForLine("misfit: ran on");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(ran) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    const std::string all = orv.output();
    EXPECT_EQ(countLines(lines, "Refused blob config Entities/TestCrate.cfg"), 1) << all;
    EXPECT_EQ(countLines(lines, std::string("an odd count of ") + param.count + " in verticesXY"), 1) << all;
    EXPECT_EQ(countLines(lines, "Bad CBitStream read"), 0) << all;
    // The other configs are not touched by the refusal.
    EXPECT_EQ(countLines(lines, "misfit: tick 30 made 0 crates, wood mat_wood"), 1) << all;
    EXPECT_EQ(countLines(lines, "misfit: tick 31 made 0 crates, wood mat_wood"), 1) << all;
    const auto report = readFile(dir.file("Logs/memoryleaks.txt"));
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(report->find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << *report;
}

INSTANTIATE_TEST_SUITE_P(VertexLists, MisfitConfig,
                         ::testing::Values(MisfitCase{"SevenValues", "0; 0; 8; 0; 8; 8; 0", "7", "50930"},
                                           MisfitCase{"OneValue", "5", "1", "50931"},
                                           MisfitCase{"ThreeValues", "0; 0; 8", "3", "50932"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
