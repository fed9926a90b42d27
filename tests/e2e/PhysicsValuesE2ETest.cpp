// Values the physics library asserts on, reaching a shape from a blob config
// or from a script on the running server: each one is refused or replaced
// by a usable value with a line naming it, and the server runs on and exits
// cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

struct BadValueCase {
    const char* name;
    // A line of the crate's config replaced by another (empty: none).
    const char* configLine;
    const char* badConfigLine;
    // A statement run on the crate's shape `s` once it has a body.
    const char* script;
    // The part of the console line that names the value.
    const char* expected;
    const char* port;
};

std::string rules(const std::string& statement)
{
    return R"as(
CBlob@ crate;
f32 big = 1e38f;

void onTick(CRules@ this)
{
	const u32 t = getGameTime();
	const f32 inf = big * big;
	const f32 nan = inf - inf;
	if (t == 30)
	{
		@crate = server_CreateBlob("Entities/TestCrate.cfg", -1, Vec2f(100, 40));
		print("bad values: made " + (crate is null ? "none" : crate.getName()));
	}
	if (crate is null)
		return;
	if (t == 35)
	{
		CShape@ s = crate.getShape();
		)as" + statement + R"as(;
		print("bad values: handed in");
	}
	if (t == 70)
	{
		const Vec2f p = crate.getPosition();
		print("bad values: ran on, position usable " + (p.x == p.x && p.y == p.y && p.x - p.x == 0 && p.y - p.y == 0));
	}
}
)as";
}

class PhysicsValues : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(PhysicsValues, AreCheckedBeforeTheyReachThePhysicsLibrary)
{
    const BadValueCase& param = GetParam();
    TempDir dir;
    prepareServerDir(dir.path());
    writeFile(dir.file("autoconfig.cfg"), "sv_canpause = 0\nsv_mapcycle_shuffle = 0\n");
    // The crate's config under a file and a blob name of its own: the Base
    // maps hold crates of the real one, which keeps the name "crate".
    std::string config = readFile(dir.file("Base/Entities/Crate.cfg")).value_or("");
    const size_t named = config.find("$name = crate");
    ASSERT_NE(named, std::string::npos) << config;
    config.replace(named, std::string("$name = crate").size(), "$name = testcrate");
    if (param.configLine[0] != '\0') {
        const size_t at = config.find(param.configLine);
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, std::string(param.configLine).size(), param.badConfigLine);
    }
    writeFile(dir.file("Base/Entities/TestCrate.cfg"), config);
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "BadValues.as", rules(param.script)));
    OrvProcess orv(dir.path(), withOwnPort());
    const bool ran = orv.waitForLine("bad values: ran on");
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value()) << orv.output();
    EXPECT_TRUE(status->exitedWith(0)) << orv.output() << orv.errorOutput();
    ASSERT_TRUE(ran) << orv.output() << orv.errorOutput();

    const std::vector<std::string> lines = orv.outputLines();
    EXPECT_EQ(countLines(lines, "bad values: made testcrate"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "bad values: handed in"), 1) << orv.output();
    EXPECT_EQ(countLines(lines, "bad values: ran on, position usable true"), 1) << orv.output();
    // Replaced once: the value is usable from then on, so the line does not
    // repeat each tick. A bad config value is read twice: by the throw-away
    // blob of the start-up preload, and by the crate made.
    const long reads = param.configLine[0] != '\0' ? 2 : 1;
    EXPECT_EQ(countLines(lines, param.expected), reads) << orv.output();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, PhysicsValues, ::testing::Values(
    BadValueCase{"ConfigNegativeDrag", "f32 shape_drag = 0.1", "f32 shape_drag = -1", "", "drag -1.000000 is not usable", "50900"},
    BadValueCase{"ConfigNegativeMass", "f32 shape_mass = 20", "f32 shape_mass = -5", "", "mass -5.000000 is not usable", "50901"},
    BadValueCase{"ConfigNegativeRadius", "f32 shape_radius = 4", "f32 shape_radius = -3", "", "radius -3.000000 is not usable", "50902"},
    BadValueCase{"ConfigNegativeFriction", "f32 shape_friction = 0.5", "f32 shape_friction = -1", "", "friction -1.000000 is not usable", "50903"},
    BadValueCase{"ConfigNegativeElasticity", "f32 shape_elasticity = 0", "f32 shape_elasticity = -2", "", "elasticity -2.000000 is not usable", "50904"},
    BadValueCase{"ScriptNegativeDrag", "", "", "s.setDrag(-1)", "drag -1.000000 is not usable", "50905"},
    BadValueCase{"ScriptNegativeFriction", "", "", "s.setFriction(-1)", "friction -1.000000 is not usable", "50906"},
    BadValueCase{"ScriptNegativeElasticity", "", "", "s.setElasticity(-3)", "elasticity -3.000000 is not usable", "50907"},
    BadValueCase{"ScriptNegativeMass", "", "", "s.SetMass(-5)", "mass -5.000000 refused", "50908"},
    BadValueCase{"ScriptInfiniteMass", "", "", "s.SetMass(inf)", "mass inf refused", "50909"},
    BadValueCase{"ScriptWrittenMass", "", "", "s.getConsts().mass = -7", "mass -7.000000 is not usable", "50910"},
    BadValueCase{"ScriptWrittenRadius", "", "", "s.getConsts().radius = nan", "radius ", "50911"},
    BadValueCase{"ScriptPosition", "", "", "s.SetPosition(Vec2f(nan, 10))", "position (", "50912"},
    BadValueCase{"ScriptWrittenPosition", "", "", "s.getVars().pos = Vec2f(inf, 10)", "position (inf, 10.000000) is not usable", "50913"},
    BadValueCase{"ScriptVelocity", "", "", "s.SetVelocity(Vec2f(0, inf))", "velocity (0.000000, inf) refused", "50914"},
    BadValueCase{"ScriptWrittenVelocity", "", "", "s.getVars().vel = Vec2f(nan, 0)", "velocity (", "50915"},
    BadValueCase{"ScriptAngularVelocity", "", "", "s.SetAngularVelocity(inf)", "angular velocity inf refused", "50916"},
    BadValueCase{"ScriptWrittenAngularVelocity", "", "", "s.getVars().angvel = inf", "angular velocity inf is not usable", "50917"},
    BadValueCase{"ScriptForce", "", "", "crate.AddForce(Vec2f(inf, 0))", "force (inf, 0.000000) refused", "50918"},
    BadValueCase{"ScriptOffset", "", "", "s.SetOffset(Vec2f(inf, 0))", "offset (inf, 0.000000) refused", "50919"},
    BadValueCase{"ScriptWaterDrag", "", "", "s.getVars().waterDragScale = -4", "water drag scale -4.000000 is not usable", "50920"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
