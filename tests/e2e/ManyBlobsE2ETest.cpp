// Many blobs on the running server: a creation beyond the net ids fails
// cleanly (the script gets null, one line is printed, the server runs on);
// and a world of tens of thousands of blobs goes at exit within the
// harness's normal wait, leaving no instance.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

// Makes `count` wood blobs at tick 30 (kept inactive, so that they do not
// pile into one heap of contacts), then one more, and reports how many the
// script got.
std::string makeMany(int count)
{
    return R"as(

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	if (t == 30)
	{
		int made = 0;
		int refused = 0;
		for (int i = 0; i < )as" + std::to_string(count) + R"as(; i++)
		{
			CBlob@ b = server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(100 + (i % 300), 40));
			if (b is null)
			{
				refused++;
				continue;
			}
			made++;
			b.server_SetActive(false);
		}
		CBlob@ full = server_CreateBlob("Entities/Wood.cfg", -1, Vec2f(100, 40));
		if (full !is null)
			made++;
		else
			refused++;
		print("many: made " + made + " refused " + refused + " all " + (made + refused));
	}
	if (t == 32)
		print("many: ran on");
}
)as";
}

struct ServerRun {
    bool ran = false;
    std::vector<std::string> lines;
    std::string all;
    std::string report;
};

void runWith(int count, const char* port, ServerRun& run)
{
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "Many.as", makeMany(count)));
    OrvProcess orv(dir.path(), withOwnPort());
    run.ran = orv.waitForLine("many: ran on");
    orv.interrupt();
    // The whole world goes within the normal wait.
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << "no exit after the interrupt";
    EXPECT_TRUE(status->exitedWith(0)) << orv.errorOutput();
    run.lines = orv.outputLines();
    run.all = orv.output();
    run.report = readFile(dir.file("Logs/memoryleaks.txt")).value_or("");
}

} // namespace

TEST(ManyBlobsE2E, ACreationBeyondTheNetIdsGetsNullWithOneLine)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(runWith(70000, "50940", run));
    ASSERT_TRUE(run.ran) << run.all.substr(run.all.size() > 4000 ? run.all.size() - 4000 : 0);
    // No more blobs than there are ids; the rest are refused, not made.
    const std::string limitLine = "all 65529 net ids are in use";
    EXPECT_EQ(countLines(run.lines, limitLine), 1);
    EXPECT_EQ(countLines(run.lines, "Max objects limit"), 0);
    EXPECT_EQ(countLines(run.lines, "BAD THINGS"), 0);
    int made = -1, refused = -1;
    for (const std::string& line : run.lines) {
        const size_t at = line.find("many: made ");
        if (at != std::string::npos)
            std::sscanf(line.c_str() + at, "many: made %d refused %d", &made, &refused);
    }
    EXPECT_GT(made, 60000);
    EXPECT_LE(made, 65529);
    EXPECT_EQ(made + refused, 70001);
    EXPECT_EQ(countLines(run.lines, "many: made " + std::to_string(made) + " refused " + std::to_string(refused) +
                                        " all 70001"),
              1);
    EXPECT_NE(run.report.find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << run.report;
}

TEST(ManyBlobsE2E, AWorldOfThirtyThousandBlobsGoesAtExit)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(runWith(30000, "50941", run));
    ASSERT_TRUE(run.ran) << run.all;
    EXPECT_EQ(countLines(run.lines, "many: made 30001 refused 0 all 30001"), 1) << run.all;
    EXPECT_EQ(countLines(run.lines, "net ids are in use"), 0);
    EXPECT_NE(run.report.find("all instances of CActor destroyed. Good job! :)"), std::string::npos) << run.report;
}
