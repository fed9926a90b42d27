// The window system's libraries are loaded at the first call of one of their
// functions (src/gfx/WindowSystemLink.cpp): before it the process maps none
// of them; the call loads them and reaches the real function with its
// arguments and its result intact.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>


extern "C" {
// Two functions of X11 that need no display server, declared here so that
// the test needs no X11 headers.
char* XDisplayName(const char* name);
void* XOpenDisplay(const char* name);
}

namespace {

bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

} // namespace

TEST(WindowSystemLink, TheLibrariesLoadAtTheFirstCallAndTheCallGoesThrough)
{
#ifndef ORV_WINDOW_SYSTEM_ON_FIRST_USE
    GTEST_SKIP() << "this build links the shared Irrlicht, which brings the window system's libraries at launch";
#else
    EXPECT_FALSE(mapped("libX11.so")) << "no window system function has been called yet";
    EXPECT_FALSE(mapped("libGL.so"));

    // XDisplayName gives back the name it is handed when that is not empty.
    const char* name = ":orv-window-system-test";
    EXPECT_EQ(XDisplayName(name), name);
    EXPECT_TRUE(mapped("libX11.so"));
    EXPECT_TRUE(mapped("libGL.so"));
    EXPECT_TRUE(mapped("libXxf86vm.so"));

    // Bound now: later calls go straight through, whichever function.
    EXPECT_EQ(XOpenDisplay(name), nullptr) << "no such display";
    EXPECT_EQ(XDisplayName(name), name);
#endif
}
