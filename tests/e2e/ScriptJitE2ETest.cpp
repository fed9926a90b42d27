// The server runs the Base game mode with its scripts compiled to machine
// code: the compiled code lives in low-address anonymous pages that are
// read-execute, and none of those pages is writable and executable at once.
// (The endless tick hook that the watchdog aborts is TickTimeoutE2E's; it
// runs compiled too.)
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "jit/ScriptJIT.h"
#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kRules = R"as(
void onTick(CRules@ this)
{
	int sum = 0;
	for (int i = 0; i < 100; i++) sum += i & 7;
	if (getGameTime() == 60)
		print("jit check: ticking " + sum);
}
)as";

struct CodeMappings
{
    int executable = 0;        // r-x anonymous mappings in the low 2 GB
    int writableExecutable = 0; // rwx mappings in the low 2 GB
};

CodeMappings lowMappings(pid_t pid)
{
    CodeMappings m;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        const std::uintptr_t lo = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        if (lo >= 0x80000000u || !path.empty())
            continue;
        if (perms[1] == 'w' && perms[2] == 'x')
            ++m.writableExecutable;
        else if (perms[0] == 'r' && perms[2] == 'x')
            ++m.executable;
    }
    return m;
}

TEST(ScriptJitE2E, BaseRunsCompiledAndNoCodePageIsWritableAndExecutable)
{
    if (!CScriptJIT::isNativeAvailable())
        GTEST_SKIP() << "the script compiler is not in this build (the engine's private headers were not fetched)";
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "JitCheck.as", kRules));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("jit check: ticking 342")) << orv.output() << orv.errorOutput();
    const CodeMappings m = lowMappings(orv.pid());
    EXPECT_GT(m.executable, 0);
    EXPECT_EQ(m.writableExecutable, 0);
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
}

} // namespace
