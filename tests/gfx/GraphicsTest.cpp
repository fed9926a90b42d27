// The graphics object's server duties: its settings for the script host, the
// script time-out watchdog and the once-a-frame change watch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/TaskScheduler.h"
#include "console/GameProperty.h"
#include "data/ConfigFile.h"
#include "data/ContentCache.h"
#include "gfx/Graphics.h"
#include "gfx/HangWatchdog.h"
#include "script/ScriptTestHost.h"
#include "script/ScriptTypesEnvironment.h"

namespace {

// The autoconfig file that the graphics object's properties read.
struct Autoconfig
{
    explicit Autoconfig(const std::string& text)
    {
        std::istringstream in(text);
        file.Parse(in);
        setAutoconfigData(&file);
    }
    ~Autoconfig() { setAutoconfigData(nullptr); }
    ConfigFile file;
};

TEST(Graphics, TheWatchdogRunsOnlyWhenTheTimeOutIsOnAtConstruction)
{
    {
        Autoconfig settings("g_timeoutscripts = 2.5\n");
        CGraphics graphics;
        ASSERT_NE(graphics.getWatchdog(), nullptr);
        EXPECT_TRUE(graphics.getWatchdog()->running());
        EXPECT_FLOAT_EQ(graphics.getWatchdog()->period(), 2.5f);
        EXPECT_FLOAT_EQ(scriptTimeoutSeconds(), 2.5f);
    }
    {
        Autoconfig settings("g_timeoutscripts = 0\n");
        CGraphics graphics;
        EXPECT_EQ(graphics.getWatchdog(), nullptr);
        // Switching it on later changes the calls' bookkeeping, not the watchdog.
        graphics.g_timeoutscripts = 1;
        EXPECT_FLOAT_EQ(scriptTimeoutSeconds(), 1.0f);
        EXPECT_EQ(graphics.getWatchdog(), nullptr);
    }
    // Without the graphics object the script host reads the defaults.
    EXPECT_FLOAT_EQ(scriptTimeoutSeconds(), 0.0f);
}

TEST(Graphics, TheOldScriptSettingsComeFromItsProperties)
{
    Autoconfig settings("g_allowdeprecated = 0\ng_warndeprecated = 1\ng_locale_warnings = 1\n");
    {
        CGraphics graphics;
        EXPECT_FALSE(graphics.g_allowdeprecated);
        EXPECT_TRUE(graphics.g_warndeprecated);
        EXPECT_TRUE(graphics.g_locale_warnings);
        EXPECT_FALSE(scriptAllowDeprecated());
        EXPECT_TRUE(scriptWarnDeprecated());
    }
    EXPECT_TRUE(scriptAllowDeprecated());
    EXPECT_FALSE(scriptWarnDeprecated());
}

TEST(Graphics, TheDeviceStartSwitchesTheFileReloaderOff)
{
    Autoconfig settings("g_reloadfiles_count = 5\ng_reloadfiles_wait = 3\nv_driver = 2\n");
    CGraphics graphics;
    graphics.v_driver = 2;
    ASSERT_TRUE(graphics.Start());
    EXPECT_EQ(graphics.g_reloadfiles_count, 0);
    EXPECT_EQ(graphics.g_reloadfiles_wait, 0);
    EXPECT_EQ(graphics.v_driver, 0);
}

class GraphicsWatch : public scripttest::ScriptHostTest
{
};

// The frame update runs the change watch only while a server is hosted and
// both reloader settings are at least 1.
TEST_F(GraphicsWatch, TheFrameUpdateRunsTheChangeWatchOnAServer)
{
    write("Rules/Test/gamemode.cfg", "gamemode_name = Test\nscripts = x.as\n");
    start();
    CTaskScheduler scheduler(30);
    scheduler.tickCount = 10;
    CContentCache cache;
    CGraphics graphics;
    ASSERT_TRUE(graphics.Start());
    const std::string path = "Rules/Test/gamemode.cfg";
    const u32 recorded = cache.RecordFileStamp(path);
    std::filesystem::last_write_time(root / path,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(30));
    auto frames = [&] {
        for (int i = 0; i < 4; ++i)
            graphics.Update();
    };

    setServer(false);
    graphics.g_reloadfiles_count = 1;
    graphics.g_reloadfiles_wait = 1;
    frames();
    EXPECT_EQ(cache.fileStamps.at(path), recorded) << "a client does not watch";

    setServer(true);
    graphics.g_reloadfiles_wait = 0;
    frames();
    EXPECT_EQ(cache.fileStamps.at(path), recorded) << "the watch is off";

    graphics.g_reloadfiles_wait = 3; // tick 10 is not a multiple of 3
    frames();
    EXPECT_EQ(cache.fileStamps.at(path), recorded);

    graphics.g_reloadfiles_wait = 5;
    frames();
    EXPECT_NE(cache.fileStamps.at(path), recorded);
    EXPECT_TRUE(console->has("Loading rules Rules/Test/gamemode.cfg")) << console->joined();
}

// A tick hook stuck in a loop is aborted by the watchdog; the ticks go on and
// the other scripts keep running, the looping one is broken.
TEST_F(GraphicsWatch, TheWatchdogAbortsALoopingHookAndTheTicksGoOn)
{
    write("Scripts/loop.as", "void onTick() { if (spin) { while (true) {} } record(1); }\nbool spin = false;\n"
                             "void arm() { spin = true; }\n");
    write("Scripts/steady.as", "void onTick() { record(2); }\n");
    start();
    Autoconfig settings("g_timeoutscripts = 0.5\n");
    CGraphics graphics;
    ASSERT_NE(graphics.getWatchdog(), nullptr);
    CScriptFile* loop = manager().FindOrCreateScript("loop");
    CScriptFile* steady = manager().FindOrCreateScript("steady");
    auto tick = [&] {
        loop->CallByDecl("void onTick()");
        steady->CallByDecl("void onTick()");
    };
    tick();
    ASSERT_TRUE(loop->CallByDecl("void arm()"));
    tick(); // returns only once the watchdog has aborted the loop
    tick();
    EXPECT_TRUE(loop->broken);
    EXPECT_FALSE(steady->broken);
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2, 2, 2}));
    EXPECT_TRUE(console->has("ERROR Scripts/loop.as:1:29: Timeout occurred while in function \"void onTick()\""))
        << console->joined();
    EXPECT_EQ(manager().scriptRunning.load(), 0);
}

// Only a call that has run through a whole period is aborted, not one that
// happens to be running when a period ends: calls shorter than the period,
// made one after the other through four periods (so that a call is running
// whenever a period ends), all run to their end.
TEST_F(GraphicsWatch, CallsShorterThanThePeriodRunToTheirEnd)
{
    write("Scripts/busy.as", "void work() { int i = 0; while (i < 20000) { i++; } record(i); }\n");
    start();
    Autoconfig settings("g_timeoutscripts = 0.25\n");
    CGraphics graphics;
    ASSERT_NE(graphics.getWatchdog(), nullptr);
    CScriptFile* busy = manager().FindOrCreateScript("busy");
    ASSERT_NE(busy, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    size_t calls = 0;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(busy->CallByDecl("void work()")) << "call " << calls << "\n" << console->joined();
        ++calls;
    }
    EXPECT_FALSE(busy->broken);
    EXPECT_EQ(scripttest::recorded(), std::vector<long long>(calls, 20000));
    EXPECT_EQ(console->joined().find("Timeout occurred"), std::string::npos) << console->joined();
    std::printf("[ figure ] %zu calls in 1.1 s\n", calls);
}

} // namespace
