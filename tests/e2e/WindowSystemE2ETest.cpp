// A dedicated server never calls the window system (the null driver opens no
// window) nor makes a TrueType font: it runs its ticks without ever mapping
// X11, OpenGL or FreeType, which the program loads only at their first use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"
#include "support/OutputLines.h"

using namespace orvtest;

namespace {

const char* const kRules = R"as(
void onTick(CRules@ this)
{
	if (getGameTime() == 60)
		print("window system check: ticking");
}
)as";

std::string mapsOf(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

TEST(WindowSystemE2E, ADedicatedServerTicksWithoutMappingX11OpenGLOrFreeType)
{
    TempDir dir;
    prepareServerDir(dir.path());
    ASSERT_TRUE(addBaseRulesScript(dir.path(), "WindowSystemCheck.as", kRules));
    OrvProcess orv(dir.path(), withOwnPort());
    ASSERT_TRUE(orv.waitForLine("window system check: ticking")) << orv.output() << orv.errorOutput();
    const std::string maps = mapsOf(orv.pid());
    EXPECT_EQ(maps.find("libfreetype.so"), std::string::npos) << maps;
#ifdef ORV_WINDOW_SYSTEM_ON_FIRST_USE
    // (A build with the shared Irrlicht maps these at launch.)
    EXPECT_EQ(maps.find("libX11.so"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libGL.so"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libGLX"), std::string::npos) << maps;
#endif
    orv.interrupt();
    const auto status = orv.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exitedWith(0)) << orv.output();
}

} // namespace
